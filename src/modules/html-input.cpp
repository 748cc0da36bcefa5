#include "modules/html-input.hpp"

namespace html {
namespace {

bool IsAsciiAlpha(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }

char AsciiLower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

// The longest tag that counts as plain; a longer one rules a point out.
constexpr std::size_t kPlainTagMaxBytes = 256;
// How many bytes of plain tags must come straight before a cut point. The
// parser reads at most nine bytes ahead (after "<!", or from a keyword inside
// a DOCTYPE), so whatever comes before them is complete at the cut.
constexpr std::size_t kPlainRunBytes = 16;

// The start of the plain tag that ends with the '>' at input[close], or npos.
// A plain tag is "<" or "</", a letter, then anything but "<", ">", "&" and
// "!", with each kind of quote an even number of times.
std::size_t PlainTagStart(std::string_view input, std::size_t close) {
    std::size_t floor = close > kPlainTagMaxBytes ? close - kPlainTagMaxBytes : 0;
    std::size_t quotes = 0, apostrophes = 0;
    for (std::size_t i = close; i-- > floor;) {
        char c = input[i];
        if (c == '&' || c == '!' || c == '>') return std::string_view::npos;
        if (c == '"') ++quotes;
        if (c == '\'') ++apostrophes;
        if (c == '<') {
            std::size_t name = input[i + 1] == '/' ? i + 2 : i + 1;
            bool plain = name < close && IsAsciiAlpha(input[name]) && quotes % 2 == 0 &&
                         apostrophes % 2 == 0;
            return plain ? i : std::string_view::npos;
        }
    }
    return std::string_view::npos;
}

bool IsCutPoint(std::string_view input, std::size_t cut) {
    if (cut < 3 || cut + 1 >= input.size()) return false;
    if (input[cut] != '<' || input[cut - 1] != '>') return false;
    char next = input[cut + 1];
    if (!IsAsciiAlpha(next) && next != '/') return false;
    // Plain tags, one after another, for kPlainRunBytes back (or to the start).
    std::size_t at = cut;
    while (cut - at < kPlainRunBytes && at > 0) {
        if (input[at - 1] != '>') return false;
        std::size_t tag = PlainTagStart(input, at - 1);
        if (tag == std::string_view::npos) return false;
        at = tag;
    }
    return true;
}

}  // namespace

std::string NormaliseLineEnds(std::string_view bytes) {
    std::string out;
    out.reserve(bytes.size());
    for (std::size_t i = 0; i < bytes.size(); ++i) {
        if (bytes[i] != '\r') {
            out += bytes[i];
            continue;
        }
        out += '\n';
        if (i + 1 < bytes.size() && bytes[i + 1] == '\n') ++i;
    }
    return out;
}

std::size_t NextChunkEnd(std::string_view input, std::size_t begin, std::size_t minBytes) {
    std::size_t cut = begin + (minBytes == 0 ? 1 : minBytes);
    for (; cut < input.size(); ++cut) {
        cut = input.find("><", cut - 1);
        if (cut == std::string_view::npos) return input.size();
        ++cut;  // at the '<'
        if (IsCutPoint(input, cut)) return cut;
    }
    return input.size();
}

std::size_t StartTagEnd(std::string_view input, std::size_t nameEnd) {
    enum class State { Name, BeforeName, AttrName, AfterName, BeforeValue, Quoted, Unquoted,
                       AfterQuoted, SelfClosing };
    auto isSpace = [](char c) { return c == '\t' || c == '\n' || c == '\f' || c == ' '; };
    State state = State::Name;
    char quote = 0;
    for (std::size_t i = nameEnd; i < input.size(); ++i) {
        char c = input[i];
        switch (state) {
            case State::Name:
            case State::AttrName:
            case State::AfterName:
                if (c == '>') return i + 1;
                if (c == '/') state = State::SelfClosing;
                else if (isSpace(c)) state = state == State::Name ? State::BeforeName : State::AfterName;
                else if (c == '=' && state != State::Name) state = State::BeforeValue;
                else if (state == State::AfterName) state = State::AttrName;
                break;
            case State::BeforeName:
                if (c == '>') return i + 1;
                if (c == '/') state = State::SelfClosing;
                else if (!isSpace(c)) state = State::AttrName;  // "=" too starts a name
                break;
            case State::BeforeValue:
                if (c == '>') return i + 1;
                if (c == '"' || c == '\'') {
                    quote = c;
                    state = State::Quoted;
                } else if (!isSpace(c)) {
                    state = State::Unquoted;
                }
                break;
            case State::Quoted:
                if (c == quote) state = State::AfterQuoted;
                break;
            case State::Unquoted:
                if (c == '>') return i + 1;
                if (isSpace(c)) state = State::BeforeName;
                break;
            case State::AfterQuoted:
            case State::SelfClosing:
                if (c == '>') return i + 1;
                if (c == '/') state = State::SelfClosing;
                else state = isSpace(c) ? State::BeforeName : State::AttrName;
                break;
        }
    }
    return std::string_view::npos;
}

std::size_t RawTextEnd(std::string_view input, std::size_t begin, std::string_view name) {
    for (std::size_t at = input.find("</", begin); at != std::string_view::npos;
         at = input.find("</", at + 1)) {
        std::size_t end = at + 2 + name.size();
        if (end > input.size()) break;
        bool same = true;
        for (std::size_t i = 0; i < name.size() && same; ++i)
            same = AsciiLower(input[at + 2 + i]) == name[i];
        if (!same || end == input.size()) continue;
        char c = input[end];
        if (c == '\t' || c == '\n' || c == '\f' || c == ' ' || c == '/' || c == '>') return at;
    }
    return input.size();
}

std::string RawTextCharacters(std::string_view raw) {
    std::string out;
    out.reserve(raw.size());
    for (char c : raw) {
        if (c == '\0')
            out += "\xEF\xBF\xBD";
        else
            out += c;
    }
    return out;
}

}  // namespace html
