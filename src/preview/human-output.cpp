// The preview's report for people: one block per check, texts escaped for a
// terminal.
#include "preview/human-output.hpp"

#include <cstdio>

#include "message/content.hpp"
#include "modules/text/quote.hpp"
#include "modules/text/text.hpp"
#include "modules/text/utf8.hpp"

namespace preview {
namespace {

// Always gives four characters, the byte as two lower-case digits: 27 becomes `\x1b`. With the
// closing null that is five of the eight bytes in `buf`.
std::string Hex(unsigned char byte) {
    char buf[8];
    std::snprintf(buf, sizeof buf, "\\x%02x", byte);
    return buf;
}

// The bidirectional embeddings, overrides and isolates: they reorder what a
// terminal shows after them, so a page could make a text look like another.
bool IsBidiControl(char32_t cp) {
    // Both ranges include their ends: five code points in the first, four in the second.
    return (cp >= 0x202a && cp <= 0x202e) || (cp >= 0x2066 && cp <= 0x2069);
}

std::string UnicodeEscape(char32_t cp) {
    char buf[12];
    std::snprintf(buf, sizeof buf, "\\u%04x", static_cast<unsigned>(cp));
    return buf;
}

// Escapes what a terminal would act on; keeps line ends when `keepLines`.
std::string Show(std::string_view text, bool keepLines, std::size_t limitBytes) {
    std::string out;
    // The limit counts bytes of the input, not of the result, which can be longer because one
    // control byte grows to four characters. The cut may fall inside a multi-byte character; what
    // is left of it is then no valid unit and is shown as `\x` escapes.
    const std::size_t shown = text.size() < limitBytes ? text.size() : limitBytes;
    std::string_view rest = text.substr(0, shown);
    while (!rest.empty()) {
        const text::utf8::Unit unit = text::utf8::NextUnit(rest);
        rest.remove_prefix(unit.bytes.size());
        const char32_t cp = unit.cp;
        // This test has to come first: in an invalid unit `cp` is the raw byte, not a code point.
        // A stray 0xe9 would otherwise reach the last branch and go to the terminal as it is.
        if (!unit.valid) {
            out += Hex(static_cast<unsigned char>(cp));
            continue;
        }
        if (cp == '\n' && keepLines) {
            out += '\n';
        } else if (cp == '\n') {
            out += "\\n";
        } else if (cp == '\t') {
            out += '\t';
        } else if (cp < 0x20 || cp == 0x7f) {
            // Line ends and tabs are below 0x20 too, so their branches must stay above this one.
            // What remains here includes the escape character and the carriage return.
            out += Hex(static_cast<unsigned char>(cp));
        } else if ((cp >= 0x80 && cp < 0xa0) || IsBidiControl(cp)) {
            out += UnicodeEscape(cp);
        } else {
            out.append(unit.bytes);
        }
    }
    // The count is of input bytes: a text of 70000 bytes under the default limit of 65536 ends
    // with a note of 4464 more.
    if (shown < text.size())
        out += " [" + std::to_string(text.size() - shown) + " more bytes not shown]";
    return out;
}

// A text from the page as an indented block, one terminal line per line.
std::string Block(std::string_view text) {
    // Escaping comes before the indent, so the line ends still there are the text's own: `a`, line
    // end, `b` becomes two lines of four spaces and a letter. An empty text still gives one line,
    // holding just the indent.
    return "    " + text::ReplaceByte(Show(text, true, kShownTextLimitBytes), '\n', "\n    ") +
           "\n";
}

// The log's quoting, with the bidirectional controls escaped as well (the
// log keeps them: its format is the bot's own).
std::string Quoted(const std::string& title) {
    // The title is cut before it is quoted, so a cut cannot take off the closing quote and the
    // limit applies to the title's own bytes.
    const std::string quoted = text::Quote(
        title.size() > kShownTextLimitBytes ? title.substr(0, kShownTextLimitBytes) : title);
    std::string out;
    std::string_view rest = quoted;
    while (!rest.empty()) {
        const text::utf8::Unit unit = text::utf8::NextUnit(rest);  // the quoted text is valid UTF-8
        rest.remove_prefix(unit.bytes.size());
        if (unit.valid && IsBidiControl(unit.cp))
            out += UnicodeEscape(unit.cp);
        else
            out.append(unit.bytes);
    }
    return out;
}

}  // namespace

std::string ShowInline(std::string_view text, std::size_t limitBytes) {
    return Show(text, false, limitBytes);
}

std::string HumanText(const PagePreview& p) {
    std::string out = "== " + p.check + ": " + p.topic + "\n";
    if (p.outcome == PagePreview::Outcome::NoRoom) {
        // The test for an empty log keeps `p.log[0]` from reading past an empty vector. Returning
        // here also matters: with `bytes` unset, the code below would report "no response" for a
        // check that has no room.
        out += "room:    none; the bot logs: " + ShowInline(p.log.empty() ? "" : p.log[0]) + "\n\n";
        return out;
    }
    out += "page:    " + p.address;
    if (p.file) out += "\n         read from " + ShowInline(*p.file);
    out += "\n         ";
    // PreviewCheck leaves the status unset for a saved page, so such a page shows just its size
    // and not the 200 that stands in for an answer.
    if (p.status) out += "status " + std::to_string(*p.status) + ", ";
    out += p.bytes ? std::to_string(*p.bytes) + " bytes\n" : "no response\n";
    if (p.encoding) out += "         in " + *p.encoding + " (" + p.encodingSource + ")\n";
    // `storeRead` tells a run that never reached the store, which gets no line here, from one that
    // found no title in it.
    if (p.storeRead) {
        if (p.storedError) {
            out += "stored:  cannot be read: " + ShowInline(*p.storedError) + "\n";
        } else if (p.stored) {
            out += "stored:  " + Quoted(*p.stored) + "\n";
        } else {
            out += "stored:  nothing stored yet\n";
        }
    }
    for (const auto& line : p.log) out += "log:     " + ShowInline(line) + "\n";
    for (const auto& title : p.skipped)
        out += "skips:   " + Quoted(title) + " (announced by an earlier run that ended early)\n";
    if (p.resumes)
        out += "resumes: " + Quoted(*p.resumes) +
               " (stored by an earlier run that ended before announcing it)\n";
    std::size_t index = 0;
    for (const auto& m : p.messages) {
        const message::MessageContent content =
            message::ComposeMessage(m.topic, m.header, m.content, m.url);
        out += "\nmessage " + std::to_string(++index) + " of " + std::to_string(p.messages.size()) +
               ", to room " + ShowInline(m.room) + "\n";
        out += "  as text:\n" + Block(content.body);
        // `+` binds tighter than `?:`, so the block belongs to the second branch alone and a
        // message without HTML gets just the one line.
        out += content.formattedBody.empty() ? "  as HTML: (none; the text is all)\n"
                                             : "  as HTML:\n" + Block(content.formattedBody);
    }
    if (!p.messages.empty()) out += "\n";
    // "nothing" is printed when the store was read but the run would write no title; a run that
    // did neither gets no line.
    if (p.storeRead || p.store)
        out += "stores:  " + (p.store ? Quoted(*p.store) : std::string("nothing")) + "\n";
    // There is no default branch, so a compiler that checks enum switches can point here when an
    // outcome is added.
    switch (p.outcome) {
        case PagePreview::Outcome::Posts:
            out += "outcome: posts " + std::to_string(p.messages.size()) +
                   (p.messages.size() == 1 ? " message\n" : " messages\n");
            break;
        case PagePreview::Outcome::NothingNew:
            out += "outcome: nothing new\n";
            break;
        case PagePreview::Outcome::NoResponse:
            out += "outcome: no response (" + ShowInline(p.error) +
                   "); the bot ends this run and goes on\n";
            break;
        // NoRoom has already returned above; the case is listed to keep the switch complete.
        case PagePreview::Outcome::NoRoom:
            break;
        case PagePreview::Outcome::TooComplex:
        case PagePreview::Outcome::TooLarge:
            out += "outcome: " + ShowInline(p.error) + "; the bot ends this run and goes on\n";
            break;
        case PagePreview::Outcome::Exit1:
            out += "outcome: the bot would stop here with exit status 1: " + ShowInline(p.error) +
                   "\n";
            break;
    }
    // The extra line end leaves a blank line between the blocks of two checks.
    return out + "\n";
}

}  // namespace preview
