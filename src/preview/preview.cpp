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

// The preview's run side: the page fetched (or the saved page handed over),
// the stored title read without writing, and each intent recorded, acting on
// none of them.
class Recorder final : public pages::RunSide {
  public:
    Recorder(PagePreview& out, PageSource& source, const std::string& storePath)
        : out_(out), source_(source), storePath_(storePath) {}

    http::Response& Fetch(const std::string& address) override {
        response_ = FetchOrHandOver(address);
        Fill(response_);
        return response_;
    }

    database::TitleLookup ReadStored(std::string_view pageKey) override {
        database::TitleLookup stored = database::ReadTitleReadOnly(storePath_, pageKey);
        NoteStored(stored);
        return stored;
    }

    void CarryOut(const pages::Intent& intent) override {
        // The bot's process ends at a stop; nothing after it happens.
        if (out_.outcome == PagePreview::Outcome::Exit1) return;
        // The bot's first write shows whether the store takes writes; here
        // only what can be seen without writing is checked.
        if (!writeChecked_ && pages::Writes(intent)) {
            writeChecked_ = true;
            if (auto refused = database::RefusesWritesReadOnly(storePath_)) {
                out_.outcome = PagePreview::Outcome::Exit1;
                out_.error = *refused;
                return;
            }
        }
        std::visit(*this, intent);
    }

    void operator()(const pages::Log& log) {
        std::string line = log.line;
        if (!line.empty() && line.back() == '\n') line.pop_back();
        out_.log.push_back(std::move(line));
    }
    void operator()(const pages::StoreTitle& store) { out_.store = store.title; }
    void operator()(const pages::Announce& announce) {
        if (announce.line) (*this)(pages::Log{*announce.line});
        out_.messages.push_back(announce.message);
        if (announce.resumes) out_.resumes = announce.message.header;
    }
    void operator()(const pages::AlreadyAnnounced& known) {
        out_.skipped.push_back(known.message.header);
    }
    void operator()(const pages::Pause&) {}
    void operator()(const pages::Stop& stop) {
        out_.outcome = PagePreview::Outcome::Exit1;
        out_.error = stop.line;
    }
    void operator()(const pages::End& end) {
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
                if (!out_.log.empty()) out_.error = out_.log.back();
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

  private:
    // A saved page is handed over to the response rather than copied: a
    // check fetches its page once, and a page held twice would add its size
    // to the run's peak memory.
    http::Response FetchOrHandOver(const std::string& address) {
        if (!source_.file) return pages::FetchPage(address);
        out_.file = source_.file;
        // A saved page stands for a complete answer with status 200.
        http::Response response;
        response.failure = http::Failure::None;
        response.status = 200;
        response.body = std::move(source_.body);
        return response;
    }

    void Fill(const http::Response& response) {
        if (response.status != 0 && !out_.file) out_.status = response.status;
        if (pages::NoResponse(response)) {
            out_.outcome = PagePreview::Outcome::NoResponse;
            out_.error = response.error;
            return;
        }
        out_.bytes = response.body.size();
        NoteEncoding(out_, response);
    }

    void NoteStored(const database::TitleLookup& lookup) {
        out_.storeRead = true;
        if (lookup.prepareError) {
            out_.storedError = lookup.prepareError;
        } else if (lookup.result.outcome == database::TitleQuery::Outcome::Row) {
            out_.stored = lookup.result.title;
        } else if (lookup.result.outcome == database::TitleQuery::Outcome::Failure) {
            out_.storedError = lookup.result.error;
        }
    }

    PagePreview& out_;
    PageSource& source_;
    const std::string& storePath_;
    bool writeChecked_ = false;
    http::Response response_;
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
