/*
 * Turns the text of a CSS selector list into a compact program and tests document elements against
 * it. Parsing is a recursive descent that throws std::invalid_argument on the first error and
 * leaves each complex selector stored right to left. Matching begins at the candidate element and
 * works leftwards through the combinators, towards ancestors and earlier siblings. A Matcher keeps
 * the partial answers in its Caches, keyed by node pointer and not dropped while it lives, so the
 * tree must stay unchanged between its calls. The program itself is constant once parsed, and what
 * varies during matching lives in the caches.
 */
#include "modules/selector.hpp"

#include <algorithm>
#include <cstdint>
#include <stdexcept>
#include <unordered_map>
#include <utility>
#include <vector>

namespace html {
namespace selector_detail {

// Exists stands for a bare [name] and ignores the value; the others compare the attribute's text
// with it in ValueMatches.
enum class AttrOp { Exists, Equals, Includes, DashMatch, Prefix, Suffix, Substring };

// The four Nth forms read a and b of their Simple; the others take no argument and leave both at
// zero.
enum class Pseudo {
    FirstChild,
    LastChild,
    OnlyChild,
    FirstOfType,
    LastOfType,
    OnlyOfType,
    NthChild,
    NthLastChild,
    NthOfType,
    NthLastOfType,
    Empty,
    Root,
};

// One simple selector; classes and ids are kept as the attribute tests
// [class~=v] and [id=v], which is what they mean.
struct Simple {
    enum class Kind { Universal, Type, Attribute, Pseudo };
    Kind kind = Kind::Universal;
    // Flips the final result in SimpleMatches, so :not([x=y]) also accepts an element that has no
    // x at all.
    bool negated = false;   // inside :not()
    std::string name;       // element or attribute name as written
    std::string lowerName;  // the same in ASCII lower case, for HTML elements
    AttrOp op = AttrOp::Exists;
    // Held with escapes already decoded and quotes removed. It may be empty, as in [x=""], which
    // Equals can still match.
    std::string value;
    Pseudo pseudo = Pseudo::Root;
    // A part that is not written stays 0: "5" gives a=0, b=5, and "2n" gives a=2, b=0.
    std::int64_t a = 0, b = 0;  // an+b of the :nth-*() forms
};

using Compound = std::vector<Simple>;

enum class Combinator { Descendant, Child, Adjacent, Sibling };

// One complex selector, stored right to left: compounds[0] is the subject and
// combinators[i] joins compounds[i] to compounds[i + 1] on its left.
struct Complex {
    // Holds at least one entry after parsing, and exactly one more than combinators.
    std::vector<Compound> compounds;
    std::vector<Combinator> combinators;
    std::vector<int> memoSlots;  // per combinator: its cache for " " and "~", else -1
};

struct Program {
    std::string source;
    std::vector<Complex> list;
    // Slots are numbered across the whole list, not per complex selector, so one Caches object
    // serves them all without clashes.
    int slotCount = 0;
};

// Partial results of matching one selector in one document, keyed by node.
struct Caches {
    // For a descendant combinator, keyed by the subject's parent: whether that
    // element or one of its ancestors matches the selector's left-hand part.
    // For a general sibling combinator, the same along earlier siblings.
    std::vector<std::unordered_map<const myhtml_tree_node*, bool>> slots;
    // 1-based positions among element siblings (all, or of the same type),
    // counted from the start or from the end.
    std::unordered_map<const myhtml_tree_node*, std::int64_t> childFromStart, childFromEnd,
        typeFromStart, typeFromEnd;
};

namespace {

bool IsWhitespace(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f'; }
bool IsDigit(char c) { return c >= '0' && c <= '9'; }
bool IsHexDigit(char c) { return IsDigit(c) || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'); }
// Any byte from 0x80 up counts as a letter, so UTF-8 names pass through byte by byte without being
// decoded. The cast matters because char may be signed, which would make those bytes negative.
bool IsNameStart(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_' ||
           static_cast<unsigned char>(c) >= 0x80;
}
bool IsNameChar(char c) { return IsNameStart(c) || IsDigit(c) || c == '-'; }
// Works without the locale and leaves bytes outside A-Z alone, so multi-byte characters survive.
char AsciiLower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

std::string AsciiLower(std::string_view s) {
    std::string out(s);
    for (char& c : out) c = AsciiLower(c);
    return out;
}

// Expects a code point that can be encoded; ParseEscape replaces the others first. Each branch
// puts the high bits in the lead byte and six bits in each following one. For example, U+00E9
// gives 0xC0|3 = 0xC3 and 0x80|0x29 = 0xA9.
void AppendUtf8(std::string& out, std::uint32_t cp) {
    if (cp < 0x80) {
        out += static_cast<char>(cp);
    } else if (cp < 0x800) {
        out += static_cast<char>(0xC0 | (cp >> 6));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    } else if (cp < 0x10000) {
        out += static_cast<char>(0xE0 | (cp >> 12));
        out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | (cp >> 18));
        out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    }
}

// Recursive descent over the selector text; every method advances pos_.
class Parser {
  public:
    // Keeps a view only, so the text must outlive the parser; Run copies it into the program.
    explicit Parser(std::string_view text) : text_(text) {}

    // Needs at least one complex selector, and one after each comma: empty text and "a," both end
    // in an error from ParseCompound.
    Program Run() {
        Program program;
        program.source = std::string(text_);
        for (;;) {
            program.list.push_back(ParseComplex());
            if (AtEnd()) break;
            ++pos_;  // ParseComplex stops only at the end or at a comma
        }
        for (Complex& complex : program.list) {
            for (Combinator combinator : complex.combinators) {
                bool cached =
                    combinator == Combinator::Descendant || combinator == Combinator::Sibling;
                // Only " " and "~" can lead to many candidates, so only they get a slot. ">" and
                // "+" have a single candidate and get -1. In "a b > c ~ d" the combinators, read
                // from the right, receive 0, -1 and 1.
                complex.memoSlots.push_back(cached ? program.slotCount++ : -1);
            }
        }
        return program;
    }

  private:
    // The message reports pos_ as a zero-based byte offset, so callers that want to blame an
    // earlier spot move pos_ back first.
    [[noreturn]] void Fail(std::string_view what) const {
        throw std::invalid_argument("invalid CSS selector \"" + std::string(text_) + "\": " +
                                    std::string(what) + " at offset " + std::to_string(pos_));
    }

    bool AtEnd() const { return pos_ >= text_.size(); }
    // Returns '\0' beyond the end, which lets callers compare characters without bounds checks. A
    // real zero byte in the text looks the same, so code that must tell them apart also asks
    // AtEnd.
    char Peek(std::size_t ahead = 0) const {
        return pos_ + ahead < text_.size() ? text_[pos_ + ahead] : '\0';
    }
    // The result tells ParseComplex whether there was a gap, which is the only sign of a
    // descendant combinator.
    bool SkipWhitespace() {
        std::size_t start = pos_;
        while (!AtEnd() && IsWhitespace(text_[pos_])) ++pos_;
        return pos_ != start;
    }
    std::string Shown(char c) const {
        if (c == '\0' && AtEnd()) return "the end";
        return std::string("'") + c + "'";
    }

    Complex ParseComplex() {
        SkipWhitespace();
        std::vector<Compound> leftToRight;
        std::vector<Combinator> combinators;
        leftToRight.push_back(ParseCompound());
        for (;;) {
            // The gap is noted but not yet taken as a combinator: in "a , b" or "a > b" the space
            // before the sign means nothing by itself.
            bool spaced = SkipWhitespace();
            if (AtEnd() || Peek() == ',') break;
            char c = Peek();
            if (c == '>' || c == '+' || c == '~') {
                ++pos_;
                combinators.push_back(c == '>'   ? Combinator::Child
                                      : c == '+' ? Combinator::Adjacent
                                                 : Combinator::Sibling);
                SkipWhitespace();
            } else if (spaced) {
                combinators.push_back(Combinator::Descendant);
            } else {
                // Reached when ParseCompound stopped at a character it cannot use, such as the '*'
                // in "a*" or a stray ')'.
                Fail("unexpected " + Shown(c));
            }
            leftToRight.push_back(ParseCompound());
        }
        Complex complex;
        // Both lists are reversed together so that their indexes still line up. "a > b c" is read
        // as a, b, c with Child, Descendant, and stored as c, b, a with Descendant, Child;
        // combinators[0] then joins c to b.
        complex.compounds.assign(leftToRight.rbegin(), leftToRight.rend());
        complex.combinators.assign(combinators.rbegin(), combinators.rend());
        return complex;
    }

    Compound ParseCompound() {
        Compound compound;
        Simple simple;
        // A type name or '*' is accepted only in first place. The moved-from object can be reused
        // because ParseOther resets it before filling it.
        if (ParseTypeOrUniversal(simple)) compound.push_back(std::move(simple));
        while (ParseOther(simple, false)) compound.push_back(std::move(simple));
        // Catches a missing side of a combinator, as in "> a" or "a >", as well as empty list
        // entries.
        if (compound.empty()) Fail("expected a selector but found " + Shown(Peek()));
        // Cheap tests first: names, then attributes, then positions.
        std::stable_partition(compound.begin(), compound.end(),
                              [](const Simple& s) { return s.kind != Simple::Kind::Pseudo; });
        return compound;
    }

    // Returns false with neither pos_ nor `out` changed when no name or '*' starts here, so the
    // caller can go on to ParseOther.
    bool ParseTypeOrUniversal(Simple& out) {
        if (Peek() == '|') Fail("namespace prefixes are not supported");
        if (Peek() == '*') {
            ++pos_;
            if (Peek() == '|') Fail("namespace prefixes are not supported");
            out = Simple{};
            out.kind = Simple::Kind::Universal;
            return true;
        }
        if (!StartsIdent()) return false;
        out = Simple{};
        out.kind = Simple::Kind::Type;
        out.name = ParseIdent();
        out.lowerName = AsciiLower(out.name);
        if (Peek() == '|' && Peek(1) != '=') Fail("namespace prefixes are not supported");
        return true;
    }

    // Parses an id, class, attribute or pseudo-class selector if one starts here.
    bool ParseOther(Simple& out, bool insideNot) {
        // Clears whatever an earlier selector left behind, even when the result is false.
        out = Simple{};
        switch (Peek()) {
            case '#':
                ++pos_;
                // An id needs only name characters, while a class must start like an identifier:
                // "#1a" is accepted and ".1a" is refused.
                if (!IsNameChar(Peek()) && !StartsEscape()) Fail("expected a name after '#'");
                out.kind = Simple::Kind::Attribute;
                out.name = out.lowerName = "id";
                out.op = AttrOp::Equals;
                out.value = ParseNameChars();
                return true;
            case '.':
                ++pos_;
                if (!StartsIdent()) Fail("expected a class name after '.'");
                out.kind = Simple::Kind::Attribute;
                out.name = out.lowerName = "class";
                out.op = AttrOp::Includes;
                out.value = ParseIdent();
                return true;
            case '[':
                ParseAttribute(out);
                return true;
            case ':':
                ParsePseudo(out, insideNot);
                return true;
            default:
                return false;
        }
    }

    void ParseAttribute(Simple& out) {
        ++pos_;  // '['
        SkipWhitespace();
        if (Peek() == '|' || (Peek() == '*' && Peek(1) == '|'))
            Fail("namespace prefixes are not supported");
        if (!StartsIdent()) Fail("expected an attribute name");
        out.kind = Simple::Kind::Attribute;
        out.name = ParseIdent();
        out.lowerName = AsciiLower(out.name);
        // A '|' followed by '=' is the dash-match operator, as in [lang|=en]; any other '|' here
        // would be a namespace separator.
        if (Peek() == '|' && Peek(1) != '=') Fail("namespace prefixes are not supported");
        SkipWhitespace();
        if (Peek() == ']') {
            ++pos_;
            out.op = AttrOp::Exists;
            return;
        }
        // Two-character operators are recognised by their first character only after Peek(1) has
        // shown the '='.
        char c = Peek();
        if (c == '=') {
            out.op = AttrOp::Equals;
            ++pos_;
        } else if (Peek(1) == '=' && (c == '~' || c == '|' || c == '^' || c == '$' || c == '*')) {
            out.op = c == '~'   ? AttrOp::Includes
                     : c == '|' ? AttrOp::DashMatch
                     : c == '^' ? AttrOp::Prefix
                     : c == '$' ? AttrOp::Suffix
                                : AttrOp::Substring;
            pos_ += 2;
        } else {
            Fail("expected an attribute operator or ']' but found " + Shown(c));
        }
        SkipWhitespace();
        if (Peek() == '"' || Peek() == '\'') {
            out.value = ParseString();
        } else if (StartsIdent()) {
            // An unquoted value must be an identifier, so [x=1] is refused while [x="1"] is
            // accepted.
            out.value = ParseIdent();
        } else {
            Fail("expected an attribute value (a name or a quoted string)");
        }
        SkipWhitespace();
        // Anything after the value other than white space ends here, including a flag as in [x=y
        // i].
        if (Peek() != ']') Fail("expected ']' but found " + Shown(Peek()));
        ++pos_;
    }

    void ParsePseudo(Simple& out, bool insideNot) {
        ++pos_;  // ':'
        if (Peek() == ':') Fail("pseudo-elements are not supported");
        if (!StartsIdent()) Fail("expected a pseudo-class name after ':'");
        // Remembered so that an unknown name can be reported at its colon, which sits one byte
        // before it.
        std::size_t nameStart = pos_;
        std::string name = AsciiLower(ParseIdent());
        out.kind = Simple::Kind::Pseudo;
        // The parenthesis must follow the name directly. With a space between them, ":not (a)" is
        // handled as a name without an argument and rejected.
        if (Peek() == '(') {
            ++pos_;
            if (name == "nth-child" || name == "nth-last-child" || name == "nth-of-type" ||
                name == "nth-last-of-type") {
                out.pseudo = name == "nth-child"        ? Pseudo::NthChild
                             : name == "nth-last-child" ? Pseudo::NthLastChild
                             : name == "nth-of-type"    ? Pseudo::NthOfType
                                                        : Pseudo::NthLastOfType;
                ParseNth(out);
                return;
            }
            if (name == "not") {
                if (insideNot) Fail(":not() cannot be nested");
                SkipWhitespace();
                // Both calls reset `out`, replacing the Pseudo kind set above with that of the
                // inner selector. The negated flag must therefore be set after them, not before.
                if (!ParseTypeOrUniversal(out) && !ParseOther(out, true))
                    Fail(":not() needs a simple selector");
                out.negated = true;
                SkipWhitespace();
                // Stops at the '.' of ":not(a.b)" and at the ',' of ":not(a, b)", since one Simple
                // can hold only one test.
                if (Peek() != ')') Fail(":not() takes a single simple selector");
                ++pos_;
                return;
            }
            pos_ = nameStart - 1;  // point at the ':'
            Fail("unsupported pseudo-class :" + name + "()");
        }
        static const std::pair<std::string_view, Pseudo> plain[] = {
            {"first-child", Pseudo::FirstChild},
            {"last-child", Pseudo::LastChild},
            {"only-child", Pseudo::OnlyChild},
            {"first-of-type", Pseudo::FirstOfType},
            {"last-of-type", Pseudo::LastOfType},
            {"only-of-type", Pseudo::OnlyOfType},
            {"empty", Pseudo::Empty},
            {"root", Pseudo::Root},
        };
        for (const auto& [known, pseudo] : plain) {
            if (name == known) {
                out.pseudo = pseudo;
                return;
            }
        }
        pos_ = nameStart - 1;  // point at the ':'
        if (name == "before" || name == "after" || name == "first-line" || name == "first-letter")
            Fail("pseudo-elements are not supported");
        // These names are known but need parentheses, so they get a more helpful message than an
        // unknown name.
        if (name == "not" || name.starts_with("nth-")) Fail(":" + name + " needs an argument");
        Fail("unsupported pseudo-class :" + name);
    }

    // The an+b argument of the :nth-*() forms, up to and including ')'.
    void ParseNth(Simple& out) {
        SkipWhitespace();
        // Tests for a whole word without advancing pos_. The check of the following character
        // keeps "oddly" or "odd\..." from passing as "odd". The subtraction relies on pos_ not
        // being past the end.
        auto matchWord = [&](std::string_view word) {
            if (text_.size() - pos_ < word.size()) return false;
            if (AsciiLower(text_.substr(pos_, word.size())) != word) return false;
            char after = Peek(word.size());
            return !IsNameChar(after) && after != '\\';
        };
        if (matchWord("odd")) {
            pos_ += 3;
            out.a = 2;
            out.b = 1;
        } else if (matchWord("even")) {
            pos_ += 4;
            out.a = 2;
            out.b = 0;
        } else {
            // The sign and number are read before it is known whether they are a or b; the 'n'
            // decides. "-n+3" gives sign -1 and the implied number 1, so a=-1, then b=3, which
            // selects positions 1 to 3.
            std::int64_t sign = 1;
            if (Peek() == '+' || Peek() == '-') {
                sign = Peek() == '-' ? -1 : 1;
                ++pos_;
            }
            bool hasDigits = IsDigit(Peek());
            std::int64_t number = hasDigits ? ParseInteger() : 1;
            if (Peek() == 'n' || Peek() == 'N') {
                ++pos_;
                out.a = sign * number;
                SkipWhitespace();
                if (Peek() == '+' || Peek() == '-') {
                    std::int64_t bSign = Peek() == '-' ? -1 : 1;
                    ++pos_;
                    SkipWhitespace();
                    if (!IsDigit(Peek())) Fail("expected a number in the an+b argument");
                    out.b = bSign * ParseInteger();
                }
            } else {
                // Also rejects a sign separated from its number, as in "+ 3", because no white
                // space is skipped after the first sign.
                if (!hasDigits) Fail("expected an an+b argument, odd or even");
                out.b = sign * number;
            }
        }
        SkipWhitespace();
        if (Peek() != ')') Fail("expected ')' after the an+b argument but found " + Shown(Peek()));
        ++pos_;
    }

    // Decimal digits, saturated far beyond any sibling count.
    std::int64_t ParseInteger() {
        constexpr std::int64_t limit = 1'000'000'000'000;
        std::int64_t value = 0;
        while (IsDigit(Peek())) {
            // Clamping at every step keeps value * 10 + 9 near 10^13 at most, well inside 64 bits.
            // The remaining digits are still consumed, so parsing continues after the number.
            value = std::min(limit, value * 10 + (Peek() - '0'));
            ++pos_;
        }
        return value;
    }

    // A backslash at the end of the text or before a line break does not start an escape.
    // ParseString deals with those two cases itself.
    bool StartsEscape(std::size_t at) const {
        return at + 1 < text_.size() && text_[at] == '\\' && text_[at + 1] != '\n' &&
               text_[at + 1] != '\r' && text_[at + 1] != '\f';
    }
    bool StartsEscape() const { return StartsEscape(pos_); }

    // Accepts an optional hyphen followed by a name start or an escape, or two hyphens with
    // anything after them. So "-a" and "--1" start a name, but "-1" and a lone "-" do not.
    bool StartsIdent() const {
        std::size_t at = pos_;
        if (at < text_.size() && text_[at] == '-') {
            ++at;
            if (at < text_.size() && text_[at] == '-') return true;
        }
        if (at >= text_.size()) return false;
        return IsNameStart(text_[at]) || StartsEscape(at);
    }

    std::string ParseIdent() {
        if (!StartsIdent()) Fail("expected a name");
        return ParseNameChars();
    }

    // Name characters and escapes, as many as there are.
    std::string ParseNameChars() {
        // May return an empty string, so callers check the first character beforehand. The '\0'
        // that Peek gives at the end is no name character and stops the loop.
        std::string out;
        for (;;) {
            if (IsNameChar(Peek())) {
                out += text_[pos_++];
            } else if (StartsEscape()) {
                ParseEscape(out);
            } else {
                return out;
            }
        }
    }

    // A backslash escape (CSS Syntax): up to six hex digits and one optional
    // white space, or any other single character taken literally.
    void ParseEscape(std::string& out) {
        // The caller must have made sure that a character follows the backslash.
        ++pos_;  // '\'
        if (!IsHexDigit(Peek())) {
            // Takes one byte only. If it begins a multi-byte character, the caller's loop copies
            // the remaining bytes as ordinary ones.
            out += text_[pos_++];
            return;
        }
        std::uint32_t cp = 0;
        // Six digits reach at most 0xFFFFFF, which fits in cp. In "\31 23" the space ends the
        // number, so the result is "1" followed by "23"; without it, "\3123" would be one code
        // point.
        for (int i = 0; i < 6 && IsHexDigit(Peek()); ++i, ++pos_) {
            char c = Peek();
            cp = cp * 16 +
                 static_cast<std::uint32_t>(IsDigit(c) ? c - '0' : AsciiLower(c) - 'a' + 10);
        }
        // CR and LF together count as the single optional white space.
        if (Peek() == '\r' && Peek(1) == '\n') {
            pos_ += 2;
        } else if (IsWhitespace(Peek())) {
            ++pos_;
        }
        // Zero, surrogates and values beyond Unicode become the replacement character, so
        // AppendUtf8 gets only what it can encode.
        if (cp == 0 || (cp >= 0xD800 && cp <= 0xDFFF) || cp > 0x10FFFF) cp = 0xFFFD;
        AppendUtf8(out, cp);
    }

    std::string ParseString() {
        // Only the same quote character closes the string; the other kind is plain content.
        char quote = text_[pos_++];
        std::string out;
        for (;;) {
            if (AtEnd()) Fail("unterminated string");
            char c = text_[pos_];
            if (c == quote) {
                ++pos_;
                return out;
            }
            if (c == '\n' || c == '\r' || c == '\f') Fail("line break in a string");
            if (c != '\\') {
                out += c;
                ++pos_;
            } else if (pos_ + 1 >= text_.size()) {
                // Moves past the final backslash so that the reported offset is the end of the
                // text.
                ++pos_;
                Fail("unterminated string");
            } else if (char next = text_[pos_ + 1]; next == '\n' || next == '\f') {
                pos_ += 2;  // an escaped line break continues the string
            } else if (next == '\r') {
                // Peek(2) is the character after the CR, so an escaped CR LF is skipped as one
                // line break.
                pos_ += Peek(2) == '\n' ? 3 : 2;
            } else {
                ParseEscape(out);
            }
        }
    }

    std::string_view text_;
    std::size_t pos_ = 0;
};

// Gives a null Node when the parent is not an element, such as the document, which ends an upward
// walk at the topmost element.
Node ParentElement(Node node) {
    Node parent = node.Parent();
    return parent && parent.IsElement() ? parent : Node();
}
// Skips text, comments and other nodes, since CSS counts only elements as siblings.
Node PrevElement(Node node) {
    for (Node s = node.PrevSibling(); s; s = s.PrevSibling())
        if (s.IsElement()) return s;
    return {};
}
Node NextElement(Node node) {
    for (Node s = node.NextSibling(); s; s = s.NextSibling())
        if (s.IsElement()) return s;
    return {};
}
Node PrevOfType(Node node) {
    for (Node s = node.PrevSibling(); s; s = s.PrevSibling())
        if (s.SameType(node)) return s;
    return {};
}
Node NextOfType(Node node) {
    for (Node s = node.NextSibling(); s; s = s.NextSibling())
        if (s.SameType(node)) return s;
    return {};
}

// 1-based position of `node` along `step` (previous or next siblings of some
// kind). Fills the cache for every node it passes, so that counting all
// children of a parent costs time linear in their number.
std::int64_t Position(Node node, Node (*step)(Node),
                      std::unordered_map<const myhtml_tree_node*, std::int64_t>& cache) {
    // Nodes whose position is still unknown, nearest first. Asking for the fifth child first
    // collects 5, 4, 3, 2, 1 and then numbers them from the far end; a later call for the sixth
    // stops at once at the cached 5 and stores 6.
    std::vector<Node> chain;
    std::int64_t position = 0;
    for (Node cur = node; cur; cur = step(cur)) {
        if (auto it = cache.find(cur.Raw()); it != cache.end()) {
            position = it->second;
            break;
        }
        chain.push_back(cur);
    }
    // Runs from the farthest node back to `node`, continuing from the cached position or from 0.
    // Each cache must be used with one `step` only, or positions of different kinds would mix.
    for (std::size_t i = chain.size(); i-- > 0;) cache.emplace(chain[i].Raw(), ++position);
    return position;
}

// Tests whether position = a*n + b for some n >= 0. With a=-1 and b=3, position 2 gives diff -1
// and n=1, a match; position 4 gives diff 1 and n=-1, none.
bool NthMatches(std::int64_t a, std::int64_t b, std::int64_t position) {
    // Handled apart because the division below is undefined for a zero a.
    if (a == 0) return position == b;
    std::int64_t diff = position - b;
    return diff % a == 0 && diff / a >= 0;
}

bool HasWhitespace(std::string_view s) { return std::any_of(s.begin(), s.end(), IsWhitespace); }

// Compares bytes exactly, so values are case-sensitive here whatever the attribute.
bool ValueMatches(AttrOp op, std::string_view actual, std::string_view wanted) {
    switch (op) {
        case AttrOp::Exists:
            return true;
        case AttrOp::Equals:
            return actual == wanted;
        case AttrOp::Includes: {
            // No single word of the list can be empty or contain white space, so the scan would be
            // pointless.
            if (wanted.empty() || HasWhitespace(wanted)) return false;
            std::size_t i = 0;
            while (i < actual.size()) {
                while (i < actual.size() && IsWhitespace(actual[i])) ++i;
                std::size_t start = i;
                while (i < actual.size() && !IsWhitespace(actual[i])) ++i;
                // The length check drops the empty word left after trailing white space.
                if (i > start && actual.substr(start, i - start) == wanted) return true;
            }
            return false;
        }
        case AttrOp::DashMatch:
            // "en" matches "en" and "en-GB" but not "english". The size is tested before the
            // character after the prefix is read.
            return actual == wanted ||
                   (actual.starts_with(wanted) && actual.size() > wanted.size() &&
                    actual[wanted.size()] == '-');
        case AttrOp::Prefix:
            // An empty string is a prefix of everything, but CSS has it match nothing; the same
            // holds for the suffix and substring tests.
            return !wanted.empty() && actual.starts_with(wanted);
        case AttrOp::Suffix:
            return !wanted.empty() && actual.ends_with(wanted);
        case AttrOp::Substring:
            return !wanted.empty() && actual.find(wanted) != std::string_view::npos;
    }
    return false;
}

// Comments do not count as content, but a text node of white space does, because any character
// makes its data non-empty.
bool IsEmpty(Node element) {
    for (Node child = element.FirstChild(); child; child = child.NextSibling()) {
        NodeKind kind = child.Kind();
        if (kind == NodeKind::Element) return false;
        if (kind == NodeKind::Text && !child.Data().empty()) return false;
    }
    return true;
}

bool PseudoMatches(const Simple& simple, Node element, Caches& caches) {
    switch (simple.pseudo) {
        // The first, last and only tests need just the nearest sibling, so they skip the position
        // caches that the Nth forms fill.
        case Pseudo::FirstChild:
            return !PrevElement(element);
        case Pseudo::LastChild:
            return !NextElement(element);
        case Pseudo::OnlyChild:
            return !PrevElement(element) && !NextElement(element);
        case Pseudo::FirstOfType:
            return !PrevOfType(element);
        case Pseudo::LastOfType:
            return !NextOfType(element);
        case Pseudo::OnlyOfType:
            return !PrevOfType(element) && !NextOfType(element);
        case Pseudo::NthChild:
            return NthMatches(simple.a, simple.b,
                              Position(element, PrevElement, caches.childFromStart));
        case Pseudo::NthLastChild:
            return NthMatches(simple.a, simple.b,
                              Position(element, NextElement, caches.childFromEnd));
        case Pseudo::NthOfType:
            return NthMatches(simple.a, simple.b,
                              Position(element, PrevOfType, caches.typeFromStart));
        case Pseudo::NthLastOfType:
            return NthMatches(simple.a, simple.b,
                              Position(element, NextOfType, caches.typeFromEnd));
        case Pseudo::Empty:
            return IsEmpty(element);
        // The parent must be the document node itself; an element with no parent is not a root.
        case Pseudo::Root: {
            Node parent = element.Parent();
            return parent && parent.Kind() == NodeKind::Document;
        }
    }
    return false;
}

bool SimpleMatches(const Simple& simple, Node element, bool isHtml, Caches& caches) {
    bool result = false;
    switch (simple.kind) {
        case Simple::Kind::Universal:
            result = true;
            break;
        case Simple::Kind::Type:
            // HTML elements are compared with the lower-case spelling, others with the name
            // exactly as the selector wrote it.
            result = element.Name() == (isHtml ? simple.lowerName : simple.name);
            break;
        case Simple::Kind::Attribute: {
            auto value = element.Attr(isHtml ? simple.lowerName : simple.name);
            // A missing attribute fails every operator, even Equals with an empty value.
            result = value && ValueMatches(simple.op, *value, simple.value);
            break;
        }
        case Simple::Kind::Pseudo:
            result = PseudoMatches(simple, element, caches);
            break;
    }
    // Acts as an exclusive or: negation is applied once, after the whole test, for each kind
    // alike.
    return result != simple.negated;
}

bool CompoundMatches(const Compound& compound, Node element, Caches& caches) {
    bool isHtml = element.IsHtmlElement();
    for (const Simple& simple : compound)
        if (!SimpleMatches(simple, element, isHtml, caches)) return false;
    return true;
}

// Declared early because MatchesFrom and AnyAlong call each other.
bool MatchesFrom(const Complex& complex, std::size_t index, Node element, Caches& caches);

// Whether `start` or an element reached from it by `step` matches the part of
// `complex` left of combinator `index`. Every node passed gets its answer
// cached, so each element is tried at most once per combinator.
bool AnyAlong(const Complex& complex, std::size_t index, Node start, Node (*step)(Node),
              Caches& caches) {
    // The slot is not -1 here, as MatchesFrom calls this only for the two combinators that Run
    // gave one. The reference stays valid through the recursion, which uses the slots of later
    // combinators and does not resize the vector.
    auto& memo = caches.slots[static_cast<std::size_t>(complex.memoSlots[index])];
    std::vector<Node> chain;
    bool found = false;
    for (Node cur = start; cur; cur = step(cur)) {
        // A cached answer already covers this node and everything beyond it, so the walk can stop.
        if (auto it = memo.find(cur.Raw()); it != memo.end()) {
            found = it->second;
            break;
        }
        chain.push_back(cur);
    }
    // From the farthest node back to `start`: once one matches, all nearer
    // nodes have a match along their way too.
    for (std::size_t i = chain.size(); i-- > 0;) {
        // For "ul a" with the link in a div inside a ul, the chain is div, ul, body, html. The
        // tests run from html to ul, which matches; div then gets true without a test. A null
        // start leaves the chain empty and the answer false.
        if (!found) found = MatchesFrom(complex, index + 1, chain[i], caches);
        memo.emplace(chain[i].Raw(), found);
    }
    return found;
}

// Whether `element` matches compounds[index] and, through the combinators,
// everything left of it. Recurses only once per compound of the selector.
bool MatchesFrom(const Complex& complex, std::size_t index, Node element, Caches& caches) {
    if (!CompoundMatches(complex.compounds[index], element, caches)) return false;
    // The leftmost compound has no combinator, so this must come before combinators[index] is
    // read.
    if (index + 1 == complex.compounds.size()) return true;
    switch (complex.combinators[index]) {
        case Combinator::Child: {
            Node parent = ParentElement(element);
            return parent && MatchesFrom(complex, index + 1, parent, caches);
        }
        case Combinator::Adjacent: {
            Node previous = PrevElement(element);
            return previous && MatchesFrom(complex, index + 1, previous, caches);
        }
        case Combinator::Descendant:
            // All ancestors have to be considered, not just the nearest fit: in "a > b c" the
            // closest b may have the wrong parent while one higher up has the right one.
            return AnyAlong(complex, index, ParentElement(element), ParentElement, caches);
        case Combinator::Sibling:
            return AnyAlong(complex, index, PrevElement(element), PrevElement, caches);
    }
    return false;
}

}  // namespace
}  // namespace selector_detail

// Throws std::invalid_argument if the text is not a supported selector, so a Selector made here
// holds a complete program.
Selector Selector::Parse(std::string_view text) {
    return Selector(
        std::make_shared<const selector_detail::Program>(selector_detail::Parser(text).Run()));
}

// Builds fresh caches for this one call and discards them. To test many elements of an unchanged
// document, keep one Matcher instead.
bool Selector::Matches(Node element) const { return Matcher(*this).Matches(element); }

const std::string& Selector::Source() const { return program_->source; }

Matcher::Matcher(const Selector& selector)
    : program_(selector.program_), caches_(std::make_unique<selector_detail::Caches>()) {
    // AnyAlong indexes the slots without a bounds check, so there must be one map per number that
    // Run handed out.
    caches_->slots.resize(static_cast<std::size_t>(program_->slotCount));
}

// Defined here because destroying the caches needs the complete Caches type.
Matcher::~Matcher() = default;

bool Matcher::Matches(Node element) {
    // Null nodes and nodes other than elements match nothing, so the matching functions can assume
    // a real element.
    if (!element || !element.IsElement()) return false;
    // One match in the list is enough. The alternatives share the position caches, while their
    // combinator slots stay separate.
    for (const selector_detail::Complex& complex : program_->list)
        if (selector_detail::MatchesFrom(complex, 0, element, *caches_)) return true;
    return false;
}

}  // namespace html
