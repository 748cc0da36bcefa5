// The input as the HTML standard reads it before tokenizing, and the raw-text
// elements' contents.
#include "modules/html/html-input.hpp"

#include <algorithm>

#include "modules/text/text.hpp"

namespace html {
namespace {

bool IsAsciiAlpha(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }

bool IsReferenceNameByte(char c) { return IsAsciiAlpha(c) || (c >= '0' && c <= '9') || c == '#'; }

// The parser reads up to nine bytes ahead after "<!" to tell a comment,
// DOCTYPE or CDATA section from a bogus comment, even when a ">" comes
// first; no cut comes this close after a "<!" (but "<!--" is settled once
// read).
constexpr std::size_t kDeclarationLookAheadBytes = 16;
// Inside a DOCTYPE it reads a keyword ("PUBLIC", "SYSTEM") whole, even past
// the ">" that ends the DOCTYPE.
constexpr std::size_t kKeywordLookAheadBytes = 8;
// How far before the least chunk end the scan for cut points starts, to
// learn whether a DOCTYPE is open. Bytes further back count as maybe inside
// one until the next ">".
constexpr std::size_t kLookBehindBytes = 256;
// The white space of the tokenizer, which ends an attribute's name or
// unquoted value.
constexpr const char* kBlanks = " \t\n\f";

// Whether the cut ends a character reference: an "&", then only letters,
// digits and "#" up to the cut.
bool EndsReference(std::string_view input, std::size_t cut) {
    std::size_t name = cut;
    while (name > 0 && IsReferenceNameByte(input[name - 1])) --name;
    return name > 0 && input[name - 1] == '&';
}

bool IsDoctypeStart(std::string_view input, std::size_t at) {
    std::string_view keyword = input.substr(at + 2, 7);
    return keyword.size() == 7 &&
           std::equal(keyword.begin(), keyword.end(), "doctype",
                      [](char a, char b) { return text::AsciiLower(a) == b; });
}

// What the bytes read so far tell about markup declarations, for telling
// whether a cut would split the parser's look-ahead in one.
struct Declarations {
    std::size_t lastOther = std::string_view::npos;   // the last "<!" not starting "<!--"
    bool doctype = false;                             // the last declaration is a DOCTYPE
    std::size_t doctypeEnd = std::string_view::npos;  // the ">" that ended it
    bool assumed = false;  // `doctype` stands for one that may have begun before the bytes read

    // Takes in input[at].
    void Read(std::string_view input, std::size_t at) {
        if (input[at] == '>') {
            if (doctype && doctypeEnd == std::string_view::npos) doctypeEnd = at;
            assumed = false;
            return;
        }
        if (input[at] != '<' || at + 1 >= input.size() || input[at + 1] != '!') return;
        if (input.substr(at, 4) != "<!--") lastOther = at;
        // A "<!" inside an open DOCTYPE (in a quoted identifier) is part of it.
        if (doctype && doctypeEnd == std::string_view::npos) return;
        doctype = IsDoctypeStart(input, at);
        doctypeEnd = std::string_view::npos;
        assumed = false;
    }

    // Whether a cut before input[cut] (all bytes before it read) would split
    // the look-ahead in a declaration.
    bool Split(std::size_t cut) const {
        if (lastOther != std::string_view::npos && cut - lastOther < kDeclarationLookAheadBytes)
            return true;
        return doctype &&
               (doctypeEnd == std::string_view::npos || cut - doctypeEnd <= kKeywordLookAheadBytes);
    }
};

// Whether input[cut] can begin a chunk: a "<" that starts a tag, an end tag
// or a markup declaration, or an "&" right after a ">". The tokenizer is then
// not inside a tag name, and whatever token it is in (text, a comment, an
// attribute value, raw text) it carries across the cut as in one piece,
// unless the cut ends a character reference or splits the look-ahead of a
// markup declaration.
bool StartsChunk(std::string_view input, std::size_t cut) {
    if (cut == 0 || cut + 2 >= input.size()) return false;
    if (input[cut] == '&') return input[cut - 1] == '>';
    if (input[cut] != '<') return false;
    char next = input[cut + 1];
    if (next == '/') next = input[cut + 2];
    return IsAsciiAlpha(next) || next == '!';
}

// The first of `chars` in input[from, to), or npos.
std::size_t FindAny(std::string_view input, const char* chars, std::size_t from, std::size_t to) {
    return from < to ? input.substr(0, to).find_first_of(chars, from) : std::string_view::npos;
}

bool IsStartTag(std::string_view input, std::size_t at) {
    return input[at] == '<' && at + 1 < input.size() && IsAsciiAlpha(input[at + 1]);
}

}  // namespace

std::string_view NormaliseLineEnds(std::string_view bytes, std::string& storage) {
    std::size_t cr = bytes.find('\r');  // memchr
    if (cr == std::string_view::npos) return bytes;
    storage.clear();
    storage.reserve(bytes.size());
    std::size_t from = 0;
    // Copies the runs between CRs whole; each CR becomes an LF, and drops
    // the LF that follows it.
    while (cr != std::string_view::npos) {
        storage.append(bytes.data() + from, cr - from);
        storage += '\n';
        from = cr + 1;
        if (from < bytes.size() && bytes[from] == '\n') ++from;
        cr = bytes.find('\r', from);
    }
    storage.append(bytes.data() + from, bytes.size() - from);
    return storage;
}

std::size_t NextChunkEnd(std::string_view input, std::size_t begin, std::size_t minBytes,
                         std::size_t searchBytes) {
    std::size_t from = std::min(begin + (minBytes == 0 ? 1 : minBytes), input.size());
    // Past the first mark a start tag will do whose only fault is that it
    // ends a character reference; past the second any start tag.
    std::size_t rest = input.size() - from;
    std::size_t first = searchBytes < rest ? from + searchBytes : input.size();
    std::size_t second = searchBytes < rest / 2 ? from + 2 * searchBytes : input.size();
    std::size_t third = searchBytes < rest / 4 ? from + 4 * searchBytes : input.size();
    std::size_t at = from > kLookBehindBytes ? from - kLookBehindBytes : 0;
    Declarations declarations;
    declarations.doctype = at > 0;  // maybe inside one, till the next ">"
    declarations.assumed = at > 0;
    // Past the third mark a blank will do, where every "<", ">" and "&"
    // before it has been read: markup without tags (a tag of millions of
    // attributes, a long text) is cut between its words. A DOCTYPE only
    // assumed open (one that began over the look-behind ago, or none) does
    // not hold it back: that cut, like those past the second mark, is one
    // where the tree may differ. Marks are looked for a window at a time, so
    // that a page without them is not scanned to its end for every chunk.
    const std::size_t window = 4 * std::max<std::size_t>(searchBytes, 1);
    while (at < input.size()) {
        const std::size_t horizon = std::min(input.size(), std::max(at, third) + window);
        const std::size_t mark = FindAny(input, "<>&", at, horizon);
        if (third < input.size()) {
            Declarations known = declarations;
            if (known.assumed) known.doctype = false;
            const std::size_t stretchEnd = mark == std::string_view::npos ? horizon : mark;
            for (std::size_t blank = FindAny(input, kBlanks, std::max(at, third), stretchEnd);
                 blank != std::string_view::npos;
                 blank = FindAny(input, kBlanks, blank + 1, stretchEnd)) {
                if (!known.Split(blank) && !EndsReference(input, blank)) return blank;
            }
        }
        if (mark == std::string_view::npos) {
            at = horizon;
            continue;
        }
        // Only "<", ">" and "&" matter to either.
        if (mark >= from && StartsChunk(input, mark)) {
            bool split = declarations.Split(mark);
            if (!split && !EndsReference(input, mark)) return mark;
            if (mark >= first && IsStartTag(input, mark) && (mark >= second || !split)) return mark;
        }
        declarations.Read(input, mark);
        at = mark + 1;
    }
    return input.size();
}

std::size_t StartTagEnd(std::string_view input, std::size_t nameEnd) {
    enum class State {
        Name,
        BeforeName,
        AttrName,
        AfterName,
        BeforeValue,
        Quoted,
        Unquoted,
        AfterQuoted,
        SelfClosing
    };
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
                if (c == '/')
                    state = State::SelfClosing;
                else if (isSpace(c))
                    state = state == State::Name ? State::BeforeName : State::AfterName;
                else if (c == '=' && state != State::Name)
                    state = State::BeforeValue;
                else if (state == State::AfterName)
                    state = State::AttrName;
                break;
            case State::BeforeName:
                if (c == '>') return i + 1;
                if (c == '/')
                    state = State::SelfClosing;
                else if (!isSpace(c))
                    state = State::AttrName;  // "=" too starts a name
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
                if (c == '/')
                    state = State::SelfClosing;
                else
                    state = isSpace(c) ? State::BeforeName : State::AttrName;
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
            same = text::AsciiLower(input[at + 2 + i]) == name[i];
        if (!same || end == input.size()) continue;
        char c = input[end];
        if (c == '\t' || c == '\n' || c == '\f' || c == ' ' || c == '/' || c == '>') return at;
    }
    return input.size();
}

std::string RawTextCharacters(std::string_view raw) {
    return text::ReplaceByte(raw, '\0', "\xEF\xBF\xBD");
}

}  // namespace html
