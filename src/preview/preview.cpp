// The preview's run of one check: its run side, which records the intents
// instead of carrying them out, and the reading of a saved page.

#include "preview/preview.hpp"

#include <utility>
#include <variant>

#include "modules/charset/charset.hpp"
#include "modules/database/database.hpp"
#include "modules/io/read-file.hpp"
#include "pages/site.hpp"

namespace preview {
namespace {

// Where the encoding a page is read in was found, as the report says it.
std::string EncodingSource(const pages::PageRead& read) {
    std::string source;
    switch (read.source) {
        case charset::Source::Bom:
            source = "from the byte order mark";
            break;
        case charset::Source::Header:
            source = "from the Content-Type header";
            break;
        case charset::Source::Meta:
            source = "from a meta element";
            break;
        case charset::Source::Default:
            source = "none declared";
            break;
    }
    if (read.notDecoded) source += ": " + std::string(*read.notDecoded) + ", which is not decoded";
    return source;
}

// The preview's run side: the page fetched (or the saved page handed over),
// the stored title read without writing, and each intent recorded, acting on
// none of them.
class Recorder final : public pages::RunSide {
  public:
    Recorder(PagePreview& out, PageSource& source, const std::string& storePath)
        : out_(out), source_(source), storePath_(storePath) {}

    http::Result& Fetch(const std::string& address) override {
        response_ = FetchOrHandOver(address);
        Fill(response_);
        return response_;
    }

    pages::Stored ReadStored(std::string_view pageKey) override {
        pages::Stored stored = database::ReadStoredStateReadOnly(storePath_, pageKey);
        NoteStored(stored);
        return stored;
    }

    void CarryOut(const pages::Intent& intent) override {
        // The bot's process ends at a stop; nothing after it happens.
        if (out_.outcome == PagePreview::Outcome::Exit1) return;
        // The bot's write check, or its first write, shows whether the store
        // takes writes; here only what can be seen without writing is checked.
        if (!writeChecked_ &&
            (std::holds_alternative<pages::CheckWritable>(intent) || pages::Writes(intent))) {
            writeChecked_ = true;
            if (auto writable = database::CheckWritableReadOnly(storePath_); !writable) {
                out_.outcome = PagePreview::Outcome::Exit1;
                out_.error = writable.error();
                return;
            }
        }
        std::visit(Visit{*this}, intent);
    }

  private:
    // Hands each intent to the matching Do.
    struct Visit {
        Recorder& recorder;
        template <typename Intent>
        void operator()(const Intent& intent) const {
            recorder.Do(intent);
        }
    };

    void Do(const pages::Log& log) { Note(log.line); }
    void Do(const pages::PageRead& read) {
        out_.bytes = read.bytes;
        out_.encoding = std::string(read.encoding);
        out_.encodingSource = EncodingSource(read);
    }
    void Do(const pages::CheckWritable&) {}
    void Do(const pages::StoreTitle& store) { out_.store = store.title; }
    void Do(const pages::Announce& announce) {
        if (announce.line) Note(*announce.line);
        out_.messages.push_back(announce.message);
        if (announce.resumes) out_.resumes = announce.message.header;
    }
    void Do(const pages::AlreadyAnnounced& known) { out_.skipped.push_back(known.message.header); }
    void Do(const pages::Pause&) {}
    void Do(const pages::Stop& stop) {
        out_.outcome = PagePreview::Outcome::Exit1;
        out_.error = stop.line;
    }
    void Do(const pages::End& end) {
        if (end.line) Note(*end.line);
        using Reason = pages::End::Reason;
        switch (end.reason) {
            case Reason::NoRoom:
                out_.outcome = PagePreview::Outcome::NoRoom;
                return;
            case Reason::Unparsed:
                // The run's last line tells the limit.
                out_.outcome = end.gaveUp == html::ParseGaveUp::Memory
                                   ? PagePreview::Outcome::TooLarge
                                   : PagePreview::Outcome::TooComplex;
                out_.error = Line(end.line.value_or(std::string()));
                return;
            case Reason::Decided:
                if (!out_.messages.empty()) out_.outcome = PagePreview::Outcome::Posts;
                return;
            case Reason::NoResponse:  // noted with the fetch
            case Reason::Stopped:
            case Reason::NoItems:
                return;
        }
    }

    // A log record as the report shows it: without its line end.
    static std::string Line(std::string line) {
        if (!line.empty() && line.back() == '\n') line.pop_back();
        return line;
    }
    void Note(const std::string& line) { out_.log.push_back(Line(line)); }

    // A saved page is handed over to the response rather than copied: a
    // check fetches its page once, and a page held twice would add its size
    // to the run's peak memory.
    http::Result FetchOrHandOver(const std::string& address) {
        if (!source_.file) return pages::FetchPage(address);
        out_.file = source_.file;
        // A saved page stands for a complete answer with status 200.
        http::Response response;
        response.status = 200;
        response.body = std::move(source_.body);
        return response;
    }

    void Fill(const http::Result& response) {
        const long status = response ? response->status : response.error().status;
        if (status != 0 && !out_.file) out_.status = status;
        if (pages::NoResponse(response)) {
            out_.outcome = PagePreview::Outcome::NoResponse;
            out_.error = response.error().text;
        }
    }

    void NoteStored(const pages::Stored& stored) {
        out_.storeRead = true;
        if (!stored) {
            out_.storedError = stored.error().text;
        } else {
            out_.stored = stored->title;
        }
    }

    PagePreview& out_;
    PageSource& source_;
    const std::string& storePath_;
    bool writeChecked_ = false;
    http::Result response_;
};

}  // namespace

tl::expected<std::string, std::string> ReadPageFile(const std::string& path,
                                                    std::size_t limitBytes) {
    return io::ReadBoundedFile(path.c_str(), limitBytes).map_error([](const io::Error& error) {
        using Reason = io::Error::Reason;
        return error.reason == Reason::IsDirectory ? std::string("not a regular file") : error.text;
    });
}

PagePreview PreviewCheck(const pages::PageCheck& check, PageSource source,
                         const std::vector<config::PageItem>& pages, const std::string& storePath) {
    PagePreview out;
    out.check = std::string(check.key);
    out.topic = check.topic;
    out.address = check.address;
    Recorder recorder(out, source, storePath);
    pages::RunCheck(check, pages, recorder);
    return out;
}

}  // namespace preview
