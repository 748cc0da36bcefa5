// Generated texts and markup for the message and rendering benchmarks: picks
// from fixed lists of words, elements, texts and links by a seeded Random.
#include "markup-generator.hpp"

#include <vector>

#include "random.hpp"

namespace bench {
namespace {

// The umlauts and ß take two bytes each in UTF-8, so "Größe" counts as 7 where its size is taken,
// not 5.
constexpr std::string_view kWords[] = {
    "Die",    "Arbeiten", "beginnen", "am",       "Montag", "für",      "Schüler",
    "Eltern", "Größe",    "Straße",   "Übergabe", "und",    "Programm", "Ausflug",
    "mit",    "der",      "Klasse",   "7b",       "neue",   "Termine",  "im"};

// Elements the rendering treats in its own way, and a few it does not name.
constexpr std::string_view kContainers[] = {
    "p",    "h1",      "h4",       "ol",  "ul",   "li",     "pre",   "blockquote",
    "div",  "table",   "tr",       "td",  "b",    "strong", "i",     "em",
    "s",    "del",     "code",     "tt",  "u",    "ins",    "a",     "span",
    "font", "section", "template", "svg", "math", "select", "option"};
constexpr std::string_view kVoids[] = {"br", "hr", "img", "input", "wbr"};
// Among the pieces are a bare "&" and "<", a reference with no exact name of its own and two bytes
// that are not valid UTF-8, so what RandomTags builds from them need not be valid UTF-8 either.
constexpr std::string_view kText[] = {
    "Die Arbeiten ", "beginnen.",         " &amp; ",  "&lt;b&gt;", "&nbsp;",    "\t",
    "\r\n",          "Gr&ouml;&szlig;e ", "&#x2028;", "  ",        "&notit; ",  "*fett* _x_ ",
    "\xc2\xa0",      "\xff\xfe",          "&",        "<",         "Übergabe ", "\xe3\x80\x80"};
constexpr std::string_view kHrefs[] = {"https://www.talbrunn.de/a",
                                       "/aktuelles/x",
                                       "",
                                       "matrix:u/alice:example.org",
                                       "https://matrix.to/#/#raum:example.org",
                                       "https://matrix.to/#/!r:example.org/$e"};

// An "a", "ol" or "code" whose own chance fails still reaches the last branch, so it may get the
// plain class and title instead. Other names skip the earlier draws, so the name decides how many
// numbers are taken from random.
void OpenTag(std::string& out, Random& random, std::string_view name) {
    out += '<';
    out += name;
    if (name == "a" && random.Chance(70)) {
        out += " href=\"";
        out += random.Pick(kHrefs);
        out += '"';
    } else if (name == "ol" && random.Chance(50)) {
        // The cast stands before the subtraction so that a small draw goes below zero instead of
        // wrapping: a draw of 3 gives start="-7".
        out += " start=\"" + std::to_string(static_cast<long>(random.Below(2000)) - 10) + "\"";
    } else if (name == "code" && random.Chance(50)) {
        out += " class=\"language-cpp\"";
    } else if (random.Chance(10)) {
        out += " class=\"c\" title='a&quot;b'";
    }
    out += '>';
}

}  // namespace

// The size is tested before each word, so the text ends at most 21 bytes over `bytes`; for 0 it is
// just the opening indentation and the last line feed.
std::string ScrapedText(std::size_t bytes) {
    // The seed is set anew in each call and `bytes` only decides where to stop, so a shorter text,
    // less its last line feed, is the beginning of a longer one.
    Random random(0x7E47);
    std::string out = "\n\t\t\t";
    std::size_t line = 0;
    while (out.size() < bytes) {
        std::string_view word = random.Pick(kWords);
        out += word;
        // Counts the word and the space after it, but not the extras below, so a line can run
        // longer than the limit: at 70, "im" makes 73 and ends the line.
        line += word.size() + 1;
        std::size_t roll = random.Below(50);
        if (roll == 0)
            out += " & ";
        else if (roll == 1)
            out += " <3 ";
        else if (roll == 2)
            out += " \"Zitat\"";
        if (line > 72) {
            out += "\n\t\t\t";
            line = 0;
        } else {
            out += ' ';
        }
    }
    out += '\n';
    return out;
}

std::string Nested(std::string_view open, std::string_view close, std::size_t depth) {
    std::string out;
    // The exact length, the 1 being the "x": two of "<b>" and "</b>" take 2 * (3 + 4) + 1 = 15
    // bytes.
    out.reserve(depth * (open.size() + close.size()) + 1);
    for (std::size_t i = 0; i < depth; ++i) out += open;
    out += 'x';
    for (std::size_t i = 0; i < depth; ++i) out += close;
    return out;
}

std::string RandomTags(std::size_t bytes) {
    Random random(0x7A65);
    std::string out;
    out.reserve(bytes + 256);
    // The views point into the constant lists above, not into `out`, so they stay valid when `out`
    // grows.
    std::vector<std::string_view> open;
    // Depth stays moderate: deep nesting has benchmarks of its own, and the
    // parser's tree building slows with the depth of block elements.
    constexpr std::size_t kMaxDepth = 48;
    while (out.size() < bytes) {
        std::size_t roll = random.Below(100);
        // At full depth a roll below 30 falls through to the end tags, so the nesting shrinks
        // again.
        if (roll < 30 && open.size() < kMaxDepth) {
            std::string_view name = random.Pick(kContainers);
            OpenTag(out, random, name);
            open.push_back(name);
        } else if (roll < 60) {
            std::string_view name;
            // Only this path takes a name off the stack. The stray tags below leave it as it is,
            // so it follows what was written, not the tree a parser makes of it.
            if (!open.empty() && random.Chance(80)) {
                name = open.back();
                open.pop_back();
            } else {
                name = random.Pick(kContainers);  // stray or misnested
            }
            out += "</";
            out += name;
            out += '>';
        } else if (roll < 90) {
            out += random.Pick(kText);
        } else if (roll < 96) {
            out += '<';
            out += random.Pick(kVoids);
            out += '>';
        } else if (roll < 98) {
            out += "<!-- Kommentar -->";
        } else {
            out += "<script>if (a < b) x = '<p>';</script>";
        }
    }
    // Elements still open here stay without end tags.
    return out;
}

}  // namespace bench
