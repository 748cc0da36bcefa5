// The preview's report as JSON: one object per check.
#include "preview/json-output.hpp"

#include "message/content.hpp"
#include "modules/text/json-writer.hpp"

namespace preview {
namespace {

// Only an absent value becomes null; a text that is present but empty is still written as a JSON
// string.
std::string OrNull(const std::optional<std::string>& text) {
    return text ? text::json::Quote(*text) : "null";
}

// The digits go out without quotes, so a reader of the JSON gets a number; callers must add the
// result with Raw, not String.
template <typename T>
std::string NumberOrNull(const std::optional<T>& value) {
    return value ? std::to_string(*value) : "null";
}

// The words of an outcome as "outcome" gives them.
const char* OutcomeName(PagePreview::Outcome outcome) {
    switch (outcome) {
        case PagePreview::Outcome::Posts:
            return "posts";
        case PagePreview::Outcome::NothingNew:
            return "nothing new";
        case PagePreview::Outcome::NoResponse:
            return "no response";
        case PagePreview::Outcome::NoRoom:
            return "no room";
        case PagePreview::Outcome::TooComplex:
            return "page too complex";
        case PagePreview::Outcome::TooLarge:
            return "page too large";
        case PagePreview::Outcome::Exit1:
            return "exit status 1";
    }
    // Reached only by a value outside the enumerators, since each of them returns above.
    return "";
}

}  // namespace

std::string JsonLine(const PagePreview& p) {
    text::json::ArrayWriter log;
    for (const auto& line : p.log) log.String(line);
    text::json::ArrayWriter messages;
    // The event content is already JSON, so it is added with Raw; String would wrap it in quotes
    // and turn the object into a text.
    for (const auto& m : p.messages)
        messages.Raw(text::json::ObjectWriter()
                         .String("room", m.room)
                         .Raw("content", message::EventContent(m))
                         .Finish());
    text::json::ArrayWriter skipped;
    for (const auto& title : p.skipped) skipped.String(title);
    // For the other three outcomes "error" is null whatever `p.error` holds.
    const bool failed = p.outcome == PagePreview::Outcome::NoResponse ||
                        p.outcome == PagePreview::Outcome::TooComplex ||
                        p.outcome == PagePreview::Outcome::TooLarge ||
                        p.outcome == PagePreview::Outcome::Exit1;
    // A null "stored" has three possible causes: the store was not read, it holds no title, or it
    // could not be read. Only the last also sets "stored_error". The order of the calls is the
    // order of the keys promised in the header.
    return text::json::ObjectWriter()
        .String("check", p.check)
        .String("address", p.address)
        .Raw("file", OrNull(p.file))
        .Raw("status", NumberOrNull(p.status))
        .Raw("bytes", NumberOrNull(p.bytes))
        .Raw("encoding", OrNull(p.encoding))
        .Raw("stored", OrNull(p.stored))
        .Raw("stored_error", OrNull(p.storedError))
        .Raw("log", log.Finish())
        .Raw("messages", messages.Finish())
        .Raw("skipped", skipped.Finish())
        .Raw("resumes", OrNull(p.resumes))
        .Raw("store", OrNull(p.store))
        .String("outcome", OutcomeName(p.outcome))
        .Raw("error", failed ? text::json::Quote(p.error) : "null")
        .Finish();
}

}  // namespace preview
