// The selector parser: CSS selector text into the matcher's program.
#include <algorithm>
#include <cstdint>
#include <memory>
#include <stdexcept>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "modules/selector/selector-program.hpp"
#include "modules/selector/selector.hpp"
#include "modules/text/text.hpp"
#include "modules/text/utf8.hpp"

namespace selector {
namespace detail {
namespace {

// Turns selector text into the Program that the matcher runs. Selector::Parse makes a Parser and
// calls Run once; Run reads one Complex per comma-separated part, each built from compounds, and
// each compound from simple selectors. The parsing methods share one cursor, pos_, and each leaves
// it just past what it consumed, so they depend on being called at the right character. Once the
// text is read, a second pass fills in the fields derived for the matcher. Bad input ends in
// std::invalid_argument, so a half-built Program does not get out.
bool IsDigit(char c) { return c >= '0' && c <= '9'; }
bool IsHexDigit(char c) { return IsDigit(c) || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'); }
bool IsNameStart(char c) {
    // Every byte of a multi-byte UTF-8 character is 0x80 or above, so non-ASCII names pass byte by
    // byte without decoding. The cast matters where char is signed: such bytes would be negative
    // there.
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_' ||
           static_cast<unsigned char>(c) >= 0x80;
}
// The '\0' that Peek gives at the end of the text is not a name character, so loops over names
// stop there without a check of their own.
bool IsNameChar(char c) { return IsNameStart(c) || IsDigit(c) || c == '-'; }

// Which attribute of an element's facts an attribute selector that names
// `attributeName` reads, if any.
FactName FactOf(std::string_view attributeName) {
    // The comparison is exact, so the caller picks the spelling: [CLASS] gives Class for the
    // lower-cased name used on HTML elements, but None for the name as written.
    if (attributeName == "class") return FactName::Class;
    if (attributeName == "id") return FactName::Id;
    return FactName::None;
}

// Recursive descent over the selector text; every method advances pos_.
class Parser {
  public:
    explicit Parser(std::string_view text) : text_(text) {}

    Program Run() {
        Program program;
        program.source = std::string(text_);
        for (;;) {
            // An empty part fails inside this call, so "", "a," and "a,,b" are all rejected rather
            // than giving an empty Complex.
            program.list.push_back(ParseComplex());
            if (AtEnd()) break;
            ++pos_;  // ParseComplex stops only at the end or at a comma
        }
        // The simple selector inside :not() is stored in the compound itself, with negated set, so
        // this pass prepares it as well.
        for (Complex& complex : program.list) {
            for (Compound& compound : complex.compounds) {
                for (Simple& simple : compound) {
                    // An empty value or one with white space, as in [class~="a b"], can't be one
                    // word of a list; ValueMatches relies on this flag to refuse it.
                    simple.valueIsWord =
                        !simple.value.empty() &&
                        std::none_of(simple.value.begin(), simple.value.end(), IsWhitespace);
                    if (simple.kind == Simple::Kind::Attribute) {
                        simple.htmlFact = FactOf(simple.lowerName);
                        simple.otherFact = FactOf(simple.name);
                        // CompoundMatches reads the class list for such a test without asking
                        // whether the element is HTML, so both spellings must name the class
                        // attribute. [CLASS~=x] therefore stays on the general path.
                        simple.isClassWord = simple.op == AttrOp::Includes && simple.valueIsWord &&
                                             simple.htmlFact == FactName::Class &&
                                             simple.otherFact == FactName::Class;
                    }
                }
            }
            for (Combinator combinator : complex.combinators) {
                bool cached =
                    combinator == Combinator::Descendant || combinator == Combinator::Sibling;
                // One slot is pushed per combinator, in the same order, so memoSlots[i] belongs to
                // combinators[i]. Numbers run on across the whole list, as all its parts share one
                // Caches: in "a b, c ~ d" the two combinators get different slots. Child and
                // adjacent steps look at a single element and keep no memo, hence -1.
                complex.memoSlots.push_back(cached ? program.slotCount++ : -1);
            }
        }
        return program;
    }

  private:
    [[noreturn]] void Fail(std::string_view what) const {
        // The offset is a byte offset taken from pos_ as it stands, so a caller that wants to
        // point elsewhere moves pos_ first.
        throw std::invalid_argument("invalid CSS selector \"" + std::string(text_) + "\": " +
                                    std::string(what) + " at offset " + std::to_string(pos_));
    }

    bool AtEnd() const { return pos_ >= text_.size(); }
    char Peek(std::size_t ahead = 0) const {
        // Past the end this gives '\0', which lets callers look ahead without a bounds check. A
        // real NUL byte looks the same, so code that must tell them apart asks AtEnd too.
        return pos_ + ahead < text_.size() ? text_[pos_ + ahead] : '\0';
    }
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
            // White space is a combinator only if another compound follows directly: in "a > b"
            // the '>' wins, and in "a , b" or at the end of the text the space means nothing.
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
                // Reached when a compound stops at a character that can't continue it, as in "a*"
                // or "a]".
                Fail("unexpected " + Shown(c));
            }
            leftToRight.push_back(ParseCompound());
        }
        Complex complex;
        // Matching starts at the subject, so both lists are reversed: "a > b c" becomes compounds
        // c, b, a with combinators Descendant, Child. combinators[i] then links compounds[i] to
        // compounds[i + 1], and there is one compound more than combinators.
        complex.compounds.assign(leftToRight.rbegin(), leftToRight.rend());
        complex.combinators.assign(combinators.rbegin(), combinators.rend());
        return complex;
    }

    Compound ParseCompound() {
        Compound compound;
        Simple simple;
        if (ParseTypeOrUniversal(simple)) compound.push_back(std::move(simple));
        while (ParseOther(simple, false)) compound.push_back(std::move(simple));
        // This also catches a combinator with nothing on one side, as in "> a" or "a >".
        if (compound.empty()) Fail("expected a selector but found " + Shown(Peek()));
        // Cheap tests first: names, then attributes, then positions.
        std::stable_partition(compound.begin(), compound.end(),
                              [](const Simple& s) { return s.kind != Simple::Kind::Pseudo; });
        return compound;
    }

    bool ParseTypeOrUniversal(Simple& out) {
        if (Peek() == '|') Fail("namespace prefixes are not supported");
        if (Peek() == '*') {
            ++pos_;
            if (Peek() == '|') Fail("namespace prefixes are not supported");
            out = Simple{};
            out.kind = Simple::Kind::Universal;
            return true;
        }
        // Nothing has been consumed at this point, so the caller can go on to ParseOther, as for
        // ".x" or ":not(.x)".
        if (!StartsIdent()) return false;
        out = Simple{};
        out.kind = Simple::Kind::Type;
        out.name = ParseIdent();
        out.lowerName = text::AsciiLower(out.name);
        if (Peek() == '|' && Peek(1) != '=') Fail("namespace prefixes are not supported");
        return true;
    }

    // Parses an id, class, attribute or pseudo-class selector if one starts here.
    bool ParseOther(Simple& out, bool insideNot) {
        // Callers pass the same object again after moving from it, so each selector must start
        // from a fresh Simple, or flags such as negated would carry over.
        out = Simple{};
        switch (Peek()) {
            case '#':
                ++pos_;
                // An id needs only name characters, so "#1a" is accepted, while a class must start
                // like an identifier and ".1a" fails.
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
        out.lowerName = text::AsciiLower(out.name);
        // A '|' followed by '=' is the dash-match operator, as in [lang|=en], and is left for the
        // operator step below.
        if (Peek() == '|' && Peek(1) != '=') Fail("namespace prefixes are not supported");
        SkipWhitespace();
        if (Peek() == ']') {
            ++pos_;
            out.op = AttrOp::Exists;
            return;
        }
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
            out.value = ParseIdent();
        } else {
            // An unquoted value must be an identifier: [x=1] ends here, while [x="1"] is fine.
            Fail("expected an attribute value (a name or a quoted string)");
        }
        SkipWhitespace();
        // Only white space may follow the value, so a flag as in [x=y i] is rejected here.
        if (Peek() != ']') Fail("expected ']' but found " + Shown(Peek()));
        ++pos_;
    }

    void ParsePseudo(Simple& out, bool insideNot) {
        ++pos_;  // ':'
        if (Peek() == ':') Fail("pseudo-elements are not supported");
        if (!StartsIdent()) Fail("expected a pseudo-class name after ':'");
        std::size_t nameStart = pos_;
        // Lower-casing here makes the comparisons below case-insensitive: ":First-Child" works.
        std::string name = text::AsciiLower(ParseIdent());
        out.kind = Simple::Kind::Pseudo;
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
                // Both calls overwrite `out`, including the Pseudo kind set above, so :not(.x)
                // ends up as a class test. For the same reason negated can be set only afterwards.
                if (!ParseTypeOrUniversal(out) && !ParseOther(out, true))
                    Fail(":not() needs a simple selector");
                out.negated = true;
                SkipWhitespace();
                // Both ":not(.a.b)" and ":not(a, b)" stop here, since one simple selector has been
                // read and something other than ')' follows.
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
        if (name == "not" || name.starts_with("nth-")) Fail(":" + name + " needs an argument");
        Fail("unsupported pseudo-class :" + name);
    }

    // The an+b argument of the :nth-*() forms, up to and including ')'.
    void ParseNth(Simple& out) {
        SkipWhitespace();
        auto matchWord = [&](std::string_view word) {
            // pos_ does not pass the end of the text, so this subtraction can't wrap around.
            if (text_.size() - pos_ < word.size()) return false;
            if (text::AsciiLower(text_.substr(pos_, word.size())) != word) return false;
            char after = Peek(word.size());
            // The word must end here, so "oddx" is not taken for "odd".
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
            std::int64_t sign = 1;
            if (Peek() == '+' || Peek() == '-') {
                sign = Peek() == '-' ? -1 : 1;
                ++pos_;
            }
            bool hasDigits = IsDigit(Peek());
            // Without digits the factor is 1: "-n+3" gives a = -1 and b = 3, which NthMatches
            // accepts for positions 1 to 3 (position 2: diff -1, quotient 1) and refuses for 4
            // (quotient -1).
            std::int64_t number = hasDigits ? ParseInteger() : 1;
            if (Peek() == 'n' || Peek() == 'N') {
                ++pos_;
                out.a = sign * number;
                SkipWhitespace();
                if (Peek() == '+' || Peek() == '-') {
                    std::int64_t bSign = Peek() == '-' ? -1 : 1;
                    ++pos_;
                    // White space is allowed around this sign, as in "2n + 1", but not after a
                    // leading one: "+ 3" fails.
                    SkipWhitespace();
                    if (!IsDigit(Peek())) Fail("expected a number in the an+b argument");
                    out.b = bSign * ParseInteger();
                }
            } else {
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
            // Clamping at every digit keeps the product near 10^13 at most, well inside 64 bits,
            // however many digits follow. They are all still consumed, and negating the result or
            // subtracting it from a position can't overflow either.
            value = std::min(limit, value * 10 + (Peek() - '0'));
            ++pos_;
        }
        return value;
    }

    bool StartsEscape(std::size_t at) const {
        // A backslash that ends the text or stands before a line break starts no escape, so
        // ParseEscape can count on a character after it.
        return at + 1 < text_.size() && text_[at] == '\\' && text_[at + 1] != '\n' &&
               text_[at + 1] != '\r' && text_[at + 1] != '\f';
    }
    bool StartsEscape() const { return StartsEscape(pos_); }

    // Consumes nothing. "-x", "--" and "-\31" start an identifier; "-" alone and "-1" do not.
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
        ++pos_;  // '\'
        if (!IsHexDigit(Peek())) {
            // This takes one byte. If it begins a multi-byte UTF-8 character, the remaining bytes
            // are 0x80 or above and the caller's loop copies them as ordinary characters.
            out += text_[pos_++];
            return;
        }
        std::uint32_t cp = 0;
        for (int i = 0; i < 6 && IsHexDigit(Peek()); ++i, ++pos_) {
            char c = Peek();
            cp = cp * 16 +
                 static_cast<std::uint32_t>(IsDigit(c) ? c - '0' : text::AsciiLower(c) - 'a' + 10);
        }
        // The white space ends the number, so that a hex digit can follow as text: "\31 a" is
        // "1a", whereas "\31a" is a single code point. CR LF counts as one white space.
        if (Peek() == '\r' && Peek(1) == '\n') {
            pos_ += 2;
        } else if (IsWhitespace(Peek())) {
            ++pos_;
        }
        // Zero, surrogates and values beyond Unicode have no valid UTF-8 form and become U+FFFD.
        // Six digits reach at most 0xFFFFFF, so cp can't overflow.
        if (cp == 0 || (cp >= 0xD800 && cp <= 0xDFFF) || cp > 0x10FFFF) cp = 0xFFFD;
        text::utf8::AppendUtf8(out, cp);
    }

    std::string ParseString() {
        // Must be called on the opening quote. Only the same quote character closes the string;
        // the other kind is ordinary text.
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
                // Steps over the final backslash so that the reported offset is the end of the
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

    // Only a view: the caller's text must outlive the Parser. The Program keeps its own copy in
    // source.
    std::string_view text_;
    std::size_t pos_ = 0;
};

}  // namespace
}  // namespace detail

Selector Selector::Parse(std::string_view text) {
    // The finished Program is const from here on. Matchers rely on that: they remember answers by
    // the address of a Simple and by slot number, and a changed program would make those answers
    // wrong.
    return Selector(std::make_shared<const detail::Program>(detail::Parser(text).Run()));
}

// The text exactly as passed to Parse, before names are lower-cased or escapes decoded. The
// reference is valid only while the program lives.
const std::string& Selector::Source() const { return program_->source; }

}  // namespace selector
