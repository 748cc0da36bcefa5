#include "preview/preview.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <utility>

#include "modules/charset/charset.hpp"
#include "modules/config/config.hpp"
#include "modules/database/database.hpp"
#include "modules/io/system-error.hpp"
#include "pages/site.hpp"

namespace preview {
namespace {

constexpr const char* kDatabasePath = "./data.db";

// Takes the decision's steps as they come, acting on none of them.
class Recorder {
  public:
    explicit Recorder(PagePreview& out) : out_(out) {}

    pages::StepSink Sink() {
        return [this](const pages::Step& step) { Take(step); };
    }

  private:
    void Take(const pages::Step& step) {
        using Kind = pages::Step::Kind;
        // The bot's process ends at a fatal step; nothing after it happens.
        if (out_.outcome == PagePreview::Outcome::Exit1) return;
        // The bot's first write shows whether the store takes writes; here
        // only what can be seen without writing is checked.
        if (!writeChecked_ && (step.kind == Kind::Insert || step.kind == Kind::Update ||
                               step.kind == Kind::CheckWritable || step.kind == Kind::Begin ||
                               step.kind == Kind::Record || step.kind == Kind::Forget)) {
            writeChecked_ = true;
            if (auto refused = database::RefusesWritesReadOnly(kDatabasePath)) {
                out_.outcome = PagePreview::Outcome::Exit1;
                out_.error = *refused;
                return;
            }
        }
        switch (step.kind) {
            case Kind::Log: {
                std::string line = step.text;
                if (!line.empty() && line.back() == '\n') line.pop_back();
                out_.log.push_back(std::move(line));
                return;
            }
            case Kind::Insert:
            case Kind::Update:
                out_.store = step.text;
                return;
            case Kind::Send:
                out_.messages.push_back(step.message);
                if (step.resumes) out_.resumes = step.message.header;
                return;
            case Kind::Skip:
                out_.skipped.push_back(step.message.header);
                return;
            case Kind::Begin:
            case Kind::Commit:
            case Kind::Record:
            case Kind::Forget:
            case Kind::CheckWritable:  // checked above
            case Kind::Pause:
                return;
            case Kind::Fatal:
                out_.outcome = PagePreview::Outcome::Exit1;
                out_.error = step.text;
                return;
        }
    }

    PagePreview& out_;
    bool writeChecked_ = false;
};

// A saved page is handed over to the response rather than copied: a check
// fetches its page once, and a page held twice would add its size to the
// run's peak memory.
http::Response Fetch(const std::string& address, PageSource& source, PagePreview& out) {
    if (!source.file) return pages::FetchPage(address);
    out.file = source.file;
    // A saved page stands for a complete answer with status 200.
    http::Response response;
    response.failure = http::Failure::None;
    response.status = 200;
    response.body = std::move(source.body);
    return response;
}

// The encoding the run reads the page in, found as the run finds it (a
// saved page has no header: its byte order mark or a meta tells).
void NoteEncoding(PagePreview& out, const http::Response& response) {
    const charset::Sniffed sniffed = charset::Sniff(response.body, response.ContentType());
    const bool decodes = charset::Decodes(sniffed.encoding);
    out.encoding = decodes ? charset::Name(sniffed.encoding) : "UTF-8";
    switch (sniffed.source) {
        case charset::Source::Bom:
            out.encodingSource = "from the byte order mark";
            break;
        case charset::Source::Header:
            out.encodingSource = "from the Content-Type header";
            break;
        case charset::Source::Meta:
            out.encodingSource = "from a meta element";
            break;
        case charset::Source::Default:
            out.encodingSource = "none declared";
            break;
    }
    if (!decodes && sniffed.encoding != charset::Encoding::Utf8)
        out.encodingSource +=
            ": " + std::string(charset::Name(sniffed.encoding)) + ", which is not decoded";
}

void Fill(PagePreview& out, const http::Response& response) {
    if (response.status != 0 && !out.file) out.status = response.status;
    if (pages::NoResponse(response)) {
        out.outcome = PagePreview::Outcome::NoResponse;
        out.error = response.error;
        return;
    }
    out.bytes = response.body.size();
    NoteEncoding(out, response);
}

void NoteStored(PagePreview& out, const database::TitleLookup& lookup) {
    out.storeRead = true;
    if (lookup.prepareError) {
        out.storedError = lookup.prepareError;
    } else if (lookup.result.outcome == database::TitleQuery::Outcome::Row) {
        out.stored = lookup.result.title;
    } else if (lookup.result.outcome == database::TitleQuery::Outcome::Failure) {
        out.storedError = lookup.result.error;
    }
}

// A page that was not parsed: either the bot would stop (a fatal step came)
// or parsing ran out of time or memory, which its last line tells.
void Unparsed(PagePreview& out) {
    if (out.outcome == PagePreview::Outcome::NothingNew) {
        out.outcome = PagePreview::Outcome::TooComplex;
        if (!out.log.empty()) out.error = out.log.back();
        if (out.error.starts_with(pages::kTooLargeLineStart))
            out.outcome = PagePreview::Outcome::TooLarge;
    }
}

void Finish(PagePreview& out) {
    if (out.outcome != PagePreview::Outcome::NothingNew) return;
    if (!out.messages.empty()) out.outcome = PagePreview::Outcome::Posts;
}

}  // namespace

FileRead ReadPageFile(const std::string& path, std::size_t limitBytes) {
    FileRead read;
    // Non-blocking, so that a FIFO cannot hold the preview; refused below.
    const int fd = open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) {
        read.error = io::SystemErrorText(errno);
        return read;
    }
    struct stat st {};
    if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        read.error = "not a regular file";
    } else if (static_cast<unsigned long long>(st.st_size) > limitBytes) {
        read.error = "file too large";
    } else {
        std::string body(static_cast<std::size_t>(st.st_size), '\0');
        std::size_t got = 0;
        while (got < body.size()) {
            const ssize_t n = ::read(fd, body.data() + got, body.size() - got);
            if (n < 0 && errno == EINTR) continue;
            if (n <= 0) break;
            got += static_cast<std::size_t>(n);
        }
        if (got == body.size()) {
            read.ok = true;
            read.body = std::move(body);
        } else {
            read.error = "the file changed while it was read";
        }
    }
    close(fd);
    return read;
}

PagePreview PreviewCheck(const pages::PageCheck& check, PageSource source) {
    PagePreview out;
    out.check = std::string(check.key);
    out.topic = check.topic;
    out.address = check.address;
    Recorder recorder(out);
    const pages::RunSides sides{
        .sink = recorder.Sink(),
        .fetch =
            [&](const std::string& address) {
                http::Response response = Fetch(address, source, out);
                Fill(out, response);
                return response;
            },
        .withStored =
            [&out](std::string_view key,
                   const std::function<void(const database::TitleLookup&)>& decide) {
                const database::TitleLookup stored =
                    database::ReadTitleReadOnly(kDatabasePath, key);
                NoteStored(out, stored);
                decide(stored);
            },
    };
    switch (pages::RunCheck(check, config::Cfg.Pages, sides)) {
        case pages::RunEnd::NoRoom:
            out.outcome = PagePreview::Outcome::NoRoom;
            break;
        case pages::RunEnd::Unparsed:
            Unparsed(out);
            break;
        case pages::RunEnd::Decided:
            Finish(out);
            break;
        case pages::RunEnd::Response:
        case pages::RunEnd::NoItems:
            break;
    }
    return out;
}

}  // namespace preview
