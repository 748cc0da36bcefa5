// Character references and the NUL character, decoded as the HTML standard
// says, in the tokens the parser hands over.
#include "modules/html/html-references.hpp"

// myhtml.h together with tree.h gives access to the tree and its tokens;
// api.h would clash with these two.
#include <mycore/incoming.h>
#include <myhtml/myhtml.h>
#include <myhtml/tree.h>

#include <algorithm>
#include <cstdint>
#include <cstring>

#include "modules/html/html-input.hpp"
#include "modules/text/text.hpp"
#include "modules/text/utf8.hpp"

namespace html {
namespace {

bool IsAsciiDigit(char c) { return c >= '0' && c <= '9'; }
bool IsAsciiHexDigit(char c) {
    return IsAsciiDigit(c) || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
}
bool IsAsciiAlphanumeric(char c) {
    return IsAsciiDigit(c) || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}
int HexValue(char c) {
    if (IsAsciiDigit(c)) return c - '0';
    return (c | 0x20) - 'a' + 10;
}

constexpr std::string_view kReplacementCharacter = "\xEF\xBF\xBD";

// The C1 controls that a numeric reference maps to the windows-1252
// characters at those bytes (the standard's numeric character reference end
// state); 0 where the code point stays as it is.
constexpr std::uint16_t kC1Replacements[32] = {
    0x20AC, 0,      0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021,  // 0x80
    0x02C6, 0x2030, 0x0160, 0x2039, 0x0152, 0,      0x017D, 0,       // 0x88
    0,      0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014,  // 0x90
    0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0,      0x017E, 0x0178,  // 0x98
};

// Larger than any code point; numbers beyond it stop growing here.
constexpr std::uint32_t kBeyondUnicode = 0x110000;

std::uint32_t NumericReferenceCharacter(std::uint32_t number) {
    if (number == 0 || number >= kBeyondUnicode || (number >= 0xD800 && number <= 0xDFFF))
        return 0xFFFD;
    if (number >= 0x80 && number <= 0x9F && kC1Replacements[number - 0x80] != 0)
        return kC1Replacements[number - 0x80];
    return number;
}

// Where decoded characters go: appended to a string, or compared with the
// string the parser made, which then needs no replacing when it is the same.
struct AppendTo {
    std::string& out;
    void Add(std::string_view bytes) { out.append(bytes); }
    void Add(char c) { out += c; }
    static bool Going() { return true; }
};

struct CompareWith {
    std::string_view expected;
    std::size_t at = 0;  // how much of it has been matched
    bool same = true;
    void Add(std::string_view bytes) {
        if (same && expected.size() - at >= bytes.size() &&
            std::memcmp(expected.data() + at, bytes.data(), bytes.size()) == 0)
            at += bytes.size();
        else
            same = false;
    }
    void Add(char c) { Add(std::string_view(&c, 1)); }
    bool Going() const { return same; }
    bool Matched() const { return same && at == expected.size(); }
};

// "&#" at `at`: the numeric reference, or the "&#" ("&#x") as written when
// no digit follows. Returns the position after what it read.
template <class Out>
std::size_t DecodeNumeric(std::string_view raw, std::size_t at, Out& out) {
    std::size_t p = at + 2;
    const bool hex = p < raw.size() && (raw[p] == 'x' || raw[p] == 'X');
    if (hex) ++p;
    const std::size_t digits = p;
    std::uint32_t number = 0;
    for (; p < raw.size() && (hex ? IsAsciiHexDigit(raw[p]) : IsAsciiDigit(raw[p])); ++p) {
        const std::uint32_t digit = static_cast<std::uint32_t>(HexValue(raw[p]));
        number = std::min(number * (hex ? 16 : 10) + digit, kBeyondUnicode);
    }
    if (p == digits) {
        out.Add(raw.substr(at, p - at));
        return p;
    }
    if (p < raw.size() && raw[p] == ';') ++p;
    std::string character;  // at most four bytes: no allocation
    text::utf8::AppendUtf8(character, NumericReferenceCharacter(number));
    out.Add(character);
    return p;
}

// The longest name of the table that `rest` begins with, or nullptr. A name
// with its ";" is looked for among `recent` first (any name equal to the
// letters, digits and ";" that `rest` begins with is the one the table holds)
// and kept there once found.
const NamedReference* LongestName(std::string_view rest, RecentNames* recent) {
    // Names are letters and digits, some with a final ";".
    std::size_t run = 0;
    while (run < rest.size() && IsAsciiAlphanumeric(rest[run])) ++run;
    const bool whole = run < rest.size() && rest[run] == ';';
    if (whole && recent) {
        for (const NamedReference* name : recent->names)
            if (name && name->name == rest.substr(0, run + 1)) return name;
    }
    const auto table = NamedReferences();
    auto find = [&](std::size_t length) -> const NamedReference* {
        const std::string_view name = rest.substr(0, length);
        auto it = std::lower_bound(
            table.begin(), table.end(), name,
            [](const NamedReference& a, std::string_view b) { return a.name < b; });
        return it != table.end() && it->name == name ? &*it : nullptr;
    };
    if (whole) {
        if (const NamedReference* found = find(run + 1)) {
            if (recent) {
                recent->names[recent->next] = found;
                recent->next = (recent->next + 1) % RecentNames::kNames;
            }
            return found;
        }
    }
    for (std::size_t length = run; length > 0; --length)
        if (const NamedReference* found = find(length)) return found;
    return nullptr;
}

// "&" and a letter or digit at `at`: the named reference, or the bytes as
// written. Returns the position after what it read.
template <class Out>
std::size_t DecodeNamed(std::string_view raw, std::size_t at, ReferenceSite site, Out& out,
                        RecentNames* recent) {
    const NamedReference* found = LongestName(raw.substr(at + 1), recent);
    if (!found) {
        out.Add('&');
        return at + 1;
    }
    const std::size_t end = at + 1 + found->name.size();
    if (site == ReferenceSite::AttributeValue && found->name.back() != ';' && end < raw.size() &&
        (raw[end] == '=' || IsAsciiAlphanumeric(raw[end]))) {
        out.Add(raw.substr(at, end - at));
        return end;
    }
    out.Add(found->text);
    return end;
}

// The input between `begin` and `begin + length`, read from the parser's
// incoming buffers: a view into one buffer when it lies in one, else a copy
// into `scratch`.
std::string_view InputBetween(myhtml_tree_t* tree, std::size_t begin, std::size_t length,
                              std::string& scratch) {
    // Buffers hold consecutive slices of the input, positions count in the
    // whole input, and tokens lie in the latest buffers: the search goes back
    // from the last.
    mycore_incoming_buffer_t* buffer = tree->incoming_buf;
    while (buffer && buffer->prev && buffer->offset > begin) buffer = buffer->prev;
    if (!buffer || buffer->offset > begin) return {};
    const std::size_t end = begin + length;
    if (end <= buffer->offset + buffer->size)
        return std::string_view(buffer->data + (begin - buffer->offset), length);
    scratch.clear();
    for (std::size_t at = begin; buffer && at < end; buffer = buffer->next) {
        if (at < buffer->offset || at >= buffer->offset + buffer->size) continue;
        const std::size_t stop = std::min(end, buffer->offset + buffer->size);
        scratch.append(buffer->data + (at - buffer->offset), stop - at);
        at = stop;
    }
    return scratch;
}

// The first `c` at or after `at`, or raw.size().
std::size_t NextByte(std::string_view raw, std::size_t at, char c) {
    const void* found = std::memchr(raw.data() + at, c, raw.size() - at);
    return found ? static_cast<std::size_t>(static_cast<const char*>(found) - raw.data())
                 : raw.size();
}

// Called from within the parser, so nothing may be thrown: a string the
// parser cannot grow keeps what fits, as the parser's own strings do.
void Replace(mycore_string_t& str, const std::string& text) {
    mycore_string_clean(&str);
    mycore_string_append(&str, text.data(), text.size());
}

bool IsAnnotationXmlForHtml(myhtml_tree_node_t* node) {
    for (auto* attr = myhtml_node_attribute_first(node); attr; attr = myhtml_attribute_next(attr)) {
        size_t keyLength = 0;
        const char* key = myhtml_attribute_key(attr, &keyLength);
        if (!key || std::string_view(key, keyLength) != "encoding") continue;
        size_t valueLength = 0;
        const char* value = myhtml_attribute_value(attr, &valueLength);
        const std::string lower =
            text::AsciiLower(std::string_view(value ? value : "", value ? valueLength : 0));
        return lower == "text/html" || lower == "application/xhtml+xml";
    }
    return false;
}

// Whether the tree builder reads a character token by the rules for foreign
// content: the current node is an SVG or MathML element that is neither a
// MathML text integration point nor an HTML integration point.
bool CharactersAreForeign(myhtml_tree_t* tree) {
    const myhtml_tree_list_t* open = tree->open_elements;
    if (!open || open->length == 0) return false;
    myhtml_tree_node_t* node = open->list[open->length - 1];
    switch (node->ns) {
        case MyHTML_NAMESPACE_MATHML:
            switch (node->tag_id) {
                case MyHTML_TAG_MI:
                case MyHTML_TAG_MO:
                case MyHTML_TAG_MN:
                case MyHTML_TAG_MS:
                case MyHTML_TAG_MTEXT:
                    return false;
                case MyHTML_TAG_ANNOTATION_XML:
                    return !IsAnnotationXmlForHtml(node);
                default:
                    return true;
            }
        case MyHTML_NAMESPACE_SVG:
            return node->tag_id != MyHTML_TAG_FOREIGNOBJECT && node->tag_id != MyHTML_TAG_DESC &&
                   node->tag_id != MyHTML_TAG_TITLE;
        default:
            return false;
    }
}

// `raw` decoded as DecodeCharacters says, into `out`; stops early once `out`
// is done with (a comparison that failed).
template <class Out>
void DecodeInto(std::string_view raw, ReferenceSite site, NulCharacter nul, RecentNames* recent,
                Out& out) {
    std::size_t nextNul = NextByte(raw, 0, '\0');
    for (std::size_t at = 0; at < raw.size() && out.Going();) {
        if (nextNul < at) nextNul = NextByte(raw, at, '\0');
        const std::size_t next = std::min(NextByte(raw, at, '&'), nextNul);
        out.Add(raw.substr(at, next - at));
        if (next == raw.size()) break;
        if (raw[next] == '\0') {
            if (nul == NulCharacter::Replace) out.Add(kReplacementCharacter);
            at = next + 1;
        } else if (next + 1 < raw.size() && raw[next + 1] == '#') {
            at = DecodeNumeric(raw, next, out);
        } else if (next + 1 < raw.size() && IsAsciiAlphanumeric(raw[next + 1])) {
            at = DecodeNamed(raw, next, site, out, recent);
        } else {
            out.Add('&');
            at = next + 1;
        }
    }
}

// Replaces `str` with `raw` decoded, unless the parser already made it
// that: most pages' references are ones it reads right, and comparing costs
// no copy.
void DecodeAndReplace(mycore_string_t& str, std::string_view raw, ReferenceSite site,
                      NulCharacter nul, RecentNames& recent) {
    CompareWith compare{std::string_view(str.data ? str.data : "", str.data ? str.length : 0)};
    DecodeInto(raw, site, nul, &recent, compare);
    if (compare.Matched()) return;
    Replace(str, DecodeCharacters(raw, site, nul, &recent));
}

}  // namespace

bool HoldsReferenceOrNul(std::string_view raw) {
    return NextByte(raw, 0, '&') < raw.size() || NextByte(raw, 0, '\0') < raw.size();
}

std::string DecodeCharacters(std::string_view raw, ReferenceSite site, NulCharacter nul,
                             RecentNames* recent) {
    std::string out;
    out.reserve(raw.size());
    AppendTo append{out};
    DecodeInto(raw, site, nul, recent, append);
    return out;
}

ReferenceMarks::ReferenceMarks(std::string_view input) : size_(input.size()) {
    for (char c : {'&', '\0'}) {
        for (std::size_t at = NextByte(input, 0, c); at < input.size();
             at = NextByte(input, at + 1, c)) {
            if (bits_.empty()) bits_.resize(input.size() / 64 + 1, 0);
            bits_[at / 64] |= std::uint64_t{1} << (at % 64);
            ++count_;
        }
    }
}

void ReadCharactersAgain(myhtml_tree_t* tree, myhtml_token_node_t* token,
                         const ReferenceMarks& marks, RecentNames& recent) {
    // HoldsCharactersToReadAgain has picked the token: a text token of a
    // kind read again whose input is marked, or one with attributes.
    if (token->tag_id == MyHTML_TAG__TEXT) {
        const bool data = (token->type & MyHTML_TOKEN_TYPE_DATA) != 0;
        const bool cdata = (token->type & MyHTML_TOKEN_TYPE_CDATA) != 0;
        std::string scratch;
        const std::string_view raw =
            InputBetween(tree, token->raw_begin, token->raw_length, scratch);
        if (!HoldsReferenceOrNul(raw)) return;
        // A CDATA section (only read in foreign content) is taken as
        // written. In data, the tokenizer passes a NUL on and the tree
        // builder drops it, or makes it U+FFFD in foreign content; in RCDATA
        // the tokenizer makes it U+FFFD. The token keeps the parser's mark
        // for a NUL, which now only makes the tree builder leave out a text
        // that has become empty.
        if (cdata)
            Replace(token->str, RawTextCharacters(raw));
        else
            DecodeAndReplace(
                token->str, raw, ReferenceSite::Text,
                data && !CharactersAreForeign(tree) ? NulCharacter::Drop : NulCharacter::Replace,
                recent);
        return;
    }
    for (myhtml_token_attr_t* attr = token->attr_first; attr; attr = attr->next) {
        if (attr->raw_value_length == 0 ||
            !marks.AnyIn(attr->raw_value_begin, attr->raw_value_length))
            continue;
        std::string scratch;
        const std::string_view raw =
            InputBetween(tree, attr->raw_value_begin, attr->raw_value_length, scratch);
        if (!HoldsReferenceOrNul(raw)) continue;
        DecodeAndReplace(attr->value, raw, ReferenceSite::AttributeValue, NulCharacter::Replace,
                         recent);
    }
}

}  // namespace html
