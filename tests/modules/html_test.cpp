// Document and Node: the parse in chunks and within its limits, line ends,
// raw text and character references read as the HTML standard reads them.
#include "modules/html/html.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstddef>
#include <limits>
#include <optional>
#include <random>
#include <stdexcept>
#include <string>
#include <vector>

#include "modules/html/heap-in-use.hpp"
#include "modules/html/html-input.hpp"
#include "modules/html/html-references.hpp"
#include "support/fixtures.hpp"

namespace {

using namespace std::string_literals;
using html::Document;
using html::Node;
using html::NodeKind;

constexpr auto kNoLimit = std::chrono::nanoseconds::max();
constexpr std::size_t kOneChunk = std::numeric_limits<std::size_t>::max();

using testing_support::ReadHtmlFixture;

// Why a parse within limits gave up; nullopt when it did not.
std::optional<html::ParseGaveUp> ReasonOf(const Document::Limited& parsed) {
    if (parsed) return std::nullopt;
    return parsed.error().reason;
}

// How many chunks the parser was given, whether or not it gave up.
std::size_t ChunksOf(const Document::Limited& parsed) {
    return parsed ? parsed->Chunks() : parsed.error().chunks;
}

// One line per node, indented by depth: kind, name, namespace, attributes
// in order, and data, so that two trees compare as texts.
std::string Serialise(const Document& doc) {
    std::string out;
    int depth = 0;
    for (Node node = doc.Root(); node;) {
        out.append(static_cast<std::size_t>(depth), ' ');
        switch (node.Kind()) {
            case NodeKind::Document:
                out += "#document";
                break;
            case NodeKind::Doctype:
                out += "<!doctype>";
                break;
            case NodeKind::Text:
                out += "\"" + std::string(node.Data()) + "\"";
                break;
            case NodeKind::Comment:
                out += "<!--" + std::string(node.Data()) + "-->";
                break;
            case NodeKind::Element:
                out += "<" + std::string(node.Name()) + (node.IsHtmlElement() ? "" : " foreign");
                for (std::string_view name : {"id", "class", "title", "href", "alt", "x"})
                    if (auto value = node.Attr(name))
                        out += " " + std::string(name) + "=\"" + std::string(*value) + "\"";
                out += ">";
                break;
        }
        out += '\n';
        if (Node child = node.FirstChild()) {
            node = child;
            ++depth;
            continue;
        }
        while (node && !node.NextSibling()) {
            node = node.Parent();
            --depth;
        }
        if (node) node = node.NextSibling();
    }
    return out;
}

std::string SerialiseChunked(std::string_view input, std::size_t chunkBytes) {
    auto doc = Document::ParseWithin(input, kNoLimit, chunkBytes);
    if (!doc) throw std::logic_error("gave up without a limit");
    return Serialise(*doc);
}

// Every point where the input is split when chunks are as small as can be.
std::vector<std::size_t> CutPoints(std::string_view input) {
    std::vector<std::size_t> cuts;
    for (std::size_t at = html::NextChunkEnd(input, 0, 1); at < input.size();
         at = html::NextChunkEnd(input, at, 1))
        cuts.push_back(at);
    return cuts;
}

// The text of the first element with this name, found depth first.
std::string TextOf(const Document& doc, std::string_view name) {
    std::vector<Node> stack{doc.Root()};
    while (!stack.empty()) {
        Node node = stack.back();
        stack.pop_back();
        if (node.IsElement() && node.Name() == name) {
            std::string text;
            for (Node child = node.FirstChild(); child; child = child.NextSibling())
                text += child.Kind() == NodeKind::Text ? std::string(child.Data()) : "<elem>";
            return text;
        }
        for (Node child = node.LastChild(); child; child = child.PrevSibling())
            stack.push_back(child);
    }
    return "(none)";
}

// The "title" or else the "href" of the first element with this name.
std::string AttrOf(const Document& doc, std::string_view name) {
    std::vector<Node> stack{doc.Root()};
    while (!stack.empty()) {
        Node node = stack.back();
        stack.pop_back();
        if (node.IsElement() && node.Name() == name) {
            if (auto title = node.Attr("title")) return std::string(*title);
            if (auto href = node.Attr("href")) return std::string(*href);
            return "(none)";
        }
        for (Node child = node.LastChild(); child; child = child.PrevSibling())
            stack.push_back(child);
    }
    return "(none)";
}

// Inputs that meet the tokenizer's states at chunk boundaries.
const std::vector<std::string> kTrickyInputs = {
    "<p>x<noscript><p>Bitte JavaScript &amp; Cookies aktivieren</p></noscript>y</p>",
    "<!DOCTYPE html><html><head><title>a &amp; <b></b></title><style>p<a>{x:&amp;}</style>"
    "<script>if (a<b) x=\"</p>\";<b><i></script></head><body>",
    "<p>a&amp<b>b&copy<i>c&#65<u>d&#x42<s>e&notin<q>f&notit<a>g&<b>h</b>",
    "<a title=\"x<y\" href='a<b&amp;c<d'>q</a><img alt=a<b src=x><b><i>",
    "<!-- a <b><i> -- <!-- c --! <-- -- > --><!--><!---><!-- --!><!-- x --<>-->z<b><i>",
    "<script><!--<script></script>x</script>y<script><!-- a --<b><i></script><b><i>",
    "<script>a<!--b<script>c</scr<ipt>d</script>e</script>f<b><i>",
    "<textarea><b><i>&amp;</i></b></textarea><title>&lt;<b></b></title><xmp>&amp;<b><i></xmp>"
    "<iframe>&amp;<b><i></iframe><noembed>&amp;<x><y></noembed><noframes>&amp;<y><z></noframes>",
    "<table><tr><td>a<noscript>&amp;<b><i></noscript><td>b</table>"
    "<svg><noscript>&amp;<b>x</b></noscript><desc><p>q</svg>",
    "<p><b><i>x<plaintext>&amp;<b><i></plaintext><p><b></b>",
    "<pre>\r\n&copy\r&#10;<b>x</b><i>\r</i></pre><p>\xC3\xA4<b>\xE2\x82\xAC</"
    "b><i>\xF0\x9F\x98\x80</i>"
    "<b>\xFF</b>",
    "<div><p><b><i>x</p>y</b>z</i><table><b>t<tr><td>c</b></table>",
    "<select><option>a<noscript>b&amp;</noscript><optgroup>c</select>",
    "<math><mi>x</mi><annotation-xml encoding=\"text/html\"><p>&amp;</p></annotation-xml></math>",
    "<p>a</p   ><p/ ><br/><b c d=e f='g' h=\"i\"/><x-y z>w</x-y></  p><",
    "<template><p>a<noscript>&amp;<b><i></noscript></template><p>",
    "<!x><p><i><!-><p><i><!--><p><i><!DOC<p><i><!DOCTYPE<p><i><![CDA<p><i>",
    "<!DOCTYPE html PUBLIC \"-//W3C//DTD<x\" \"http://<y\"><p><b>a",
    "<!DOCTYPE a P><b><c><!DOCTYPE a SYSTEM><b><c>",
    "<svg><![CDATA[a<b>]]<c><d>]]>d<![CDATA[<x><y>]]></svg>",
    "<title>x&amp<b>&copy<c><d>&#65<e><f></title>",
    "<noscript>a<</noscript><noscript>&amp;<b><i></noscript >b<noscript>&</noscript/>c"
    "<noscript>x</NOSCRIPT>d<noscript></noscriptx><b></noscript>e<noscript>\v</noscript\v><b>",
    "<b><i><ul><!-<li>",  // the input ends while "<!" reads ahead
    "<b><i><ul><!<li>",
    "<b><i><!x>ab",
    "<b><i><!DOCTY",
    "<b><i><!-",
    "<b><i><!--",
    "<b><i><!--x",
    "<b><i><ul><a b=\"<li>",
    "<b><i><!-- a <b><i> x",
    "<b><i><script><!--<script><b><i> x",
    "<b><i><title> a <b><i> &amp; x",
    std::string("<p>a\0b<b>\0</b><i><script>\0<b><i></script><noscript>\0<b><i></noscript>"s),
    "<div title='>&amp;<b><i>' x>&amp<b>y</b>&notin;<i>&#x41<u>&#65;</u></i>&",
    "<title>a>&amp<b>&amp;</title><textarea>>&copy;<i>&lt</textarea><b>&amp;",
    "<!x><b><!x><b><!--x--><i>&amp;<b><!-- <!x> --><u><!---><s><!DOCTYPE x><p>q",
    "<p><!DOCTYPE html SYSTEM \"<b>\"><i><b><i><u><s><p><q><!DOCTYPE x PUBLIC '<i>'><b><i>",
    "<svg><![CDATA[<b>&amp;<i>]]><b>&amp;<i></svg><style>>&amp;<b><!-- <i></style><b>",
};

TEST(Chunks, TreeIsTheSameForEveryChunkSize) {
    std::size_t split = 0;
    for (const std::string& input : kTrickyInputs) {
        SCOPED_TRACE(input);
        if (!CutPoints(input).empty()) ++split;
        std::string whole = SerialiseChunked(input, kOneChunk);
        for (std::size_t chunk = 1; chunk <= input.size(); ++chunk)
            ASSERT_EQ(SerialiseChunked(input, chunk), whole) << "least chunk " << chunk;
    }
    EXPECT_GT(split, kTrickyInputs.size() / 2);  // most are actually split
}

TEST(Chunks, FixturePagesGiveTheSameTreeInSmallChunks) {
    for (const char* name : {"town.html", "school.html"}) {
        std::string page = ReadHtmlFixture(name);
        std::string whole = SerialiseChunked(page, kOneChunk);
        for (std::size_t chunk : {std::size_t{1}, std::size_t{61}, std::size_t{1000}})
            EXPECT_EQ(SerialiseChunked(page, chunk), whole) << name << " in chunks of " << chunk;
    }
}

// Random documents from pieces that trouble a tokenizer, split at every cut
// point: a differential check of the cut rule against one-piece parsing.
TEST(Chunks, RandomDocumentsGiveTheSameTreeAtEveryCutPoint) {
    static const char* const pieces[] = {
        "<p>",
        "</p>",
        "<b>",
        "</b>",
        "<i>",
        "<div class=a>",
        "</div>",
        "<table>",
        "<td>",
        "<tr>",
        "<br/>",
        "<a href='x<y'>",
        "</a>",
        "<noscript>",
        "</noscript>",
        "<script>",
        "</script>",
        "<style>",
        "</style>",
        "<title>",
        "</title>",
        "<textarea>",
        "</textarea>",
        "<xmp>",
        "</xmp>",
        "<svg>",
        "</svg>",
        "<math>",
        "<plaintext>",
        "<!--",
        "-->",
        "--!>",
        "<!",
        "<!DOCTYPE html>",
        "<![CDATA[",
        "]]>",
        "&amp;",
        "&amp",
        "&copy",
        "&#65",
        "&#x42;",
        "&",
        "&notit",
        "#",
        ";",
        "<",
        ">",
        "/",
        "=",
        "\"",
        "'",
        "a",
        "Z",
        "1",
        " ",
        "\n",
        "\t",
        "\r",
        "\r\n",
        "\xC3\xA4",
        "\xE2\x82\xAC",
        "\xFF",
        std::string_view("\0", 1).data(),
        "<!-",
        "</",
        "<?",
        "<template>",
        "</template>",
        "<select>",
        "<option>",
        "<pre>",
        "<iframe>",
        "</iframe>",
        "<li>",
        "<ul>",
        "<!DOCTYPE a P",
        "SYSTEM",
        " PUBLIC",
        "<?x>",
        "<!x>",
        "<div title='",
        "<div a=\"&amp;\">",
        "&#0000",
        "&notin;",
        "&x",
        "<!---->",
        "<u>",
        "<s>",
    };
    constexpr std::size_t count = sizeof(pieces) / sizeof(pieces[0]);
    std::mt19937 random(20240611);
    std::uniform_int_distribution<std::size_t> pick(0, count - 1);
    std::uniform_int_distribution<int> length(5, 120);
    for (int doc = 0; doc < 10000; ++doc) {
        std::string input;
        for (int n = length(random); n > 0; --n) {
            std::size_t i = pick(random);
            if (pieces[i][0] == '\0')
                input += '\0';
            else
                input += pieces[i];
        }
        SCOPED_TRACE(input);
        ASSERT_EQ(SerialiseChunked(input, 1), SerialiseChunked(input, kOneChunk));
    }
}

TEST(Chunks, CutsAvoidReferencesAndDeclarations) {
    struct Case {
        std::string input;
        std::vector<std::size_t> cuts;
    };
    const Case cases[] = {
        {"<div><div><p>x</p></div>", {5, 10, 14, 18}},
        {"x&amp;<b><i></i></b>", {6, 9, 12, 16}},
        {"<b>a&amp<i>", {}},  // the reference may go on after the cut
        {"<b>&#65<i>x", {3}},
        {"<b>&amp;<i>x", {3, 8}},
        {"<b title=\"x><i>", {12}},  // in a value, carried across
        {"<b>< b><i>", {7}},
        {"<b></b>< i>", {3}},
        {"<!x><b><i><u><s><p><q>", {16, 19}},  // "<!" reads ahead
        {"<!-- <b> --><i><u>", {5, 12, 15}},   // "<!--" does not
        {"<!DOCTYPE a P><b><i><u><s><p><q><a><x>", {23, 26, 29, 32, 35}},
        {"<!doctype a \"<!x\" P><b><i><u><s>", {29}},
        {"<p>", {}},
    };
    for (const Case& c : cases) EXPECT_EQ(CutPoints(c.input), c.cuts) << c.input;
}

// A page with no cut point is cut anyway: first before a start tag that only
// ends a character reference, later before any start tag.
TEST(Chunks, PagesWithoutCutPointsAreCutAtStartTags) {
    std::string refs, declarations;
    for (int i = 0; i < 20; ++i) refs += "<p>x&amp";
    for (int i = 0; i < 20; ++i) declarations += "<div><!x>";
    EXPECT_EQ(html::NextChunkEnd(refs, 0, 1), refs.size());
    EXPECT_EQ(html::NextChunkEnd(refs, 0, 1, 20), 24u);
    EXPECT_EQ(html::NextChunkEnd(declarations, 0, 1), 5u);  // before the first "<!x>"
    EXPECT_EQ(html::NextChunkEnd(declarations, 5, 1), declarations.size());
    EXPECT_EQ(html::NextChunkEnd(declarations, 5, 1, 20), 54u);
}

TEST(Chunks, LeastChunkSizeIsKept) {
    std::string deep;
    for (int i = 0; i < 100; ++i) deep += "<div>";
    EXPECT_EQ(html::NextChunkEnd(deep, 0, 1), 5u);
    EXPECT_EQ(html::NextChunkEnd(deep, 0, 12), 15u);
    EXPECT_EQ(html::NextChunkEnd(deep, 15, 5), 20u);
    EXPECT_EQ(html::NextChunkEnd(deep, 0, 499), 500u);  // no cut point: the rest
}

TEST(LineEnds, CrLfAndLoneCrBecomeLf) {
    const std::pair<std::string, std::string> cases[] = {
        {"a\r\nb\rc\n\r\r\nd\r", "a\nb\nc\n\n\nd\n"},
        {"\r", "\n"},
        {"\r\n", "\n"},
        {"\n\r", "\n\n"},
        {"\r\r\n\n", "\n\n\n"},
        {"x\r\ny", "x\ny"},
        {"", ""},
        {"no line end", "no line end"},
        {"a\nb\n", "a\nb\n"},
    };
    for (const auto& [bytes, want] : cases) {
        std::string storage = "untouched";
        std::string_view got = html::NormaliseLineEnds(bytes, storage);
        EXPECT_EQ(got, want) << ::testing::PrintToString(bytes);
        // Without a CR the bytes themselves come back, and nothing is copied.
        if (bytes.find('\r') == std::string::npos) {
            EXPECT_EQ(got.data(), bytes.data());
            EXPECT_EQ(storage, "untouched");
        }
    }

    // A lone CR straight before a character reference used to be lost.
    Document doc = Document::Parse("<pre>\r&copy\n&#10;</pre><p title='a\rb\r\nc'>x\ry</p>");
    EXPECT_EQ(TextOf(doc, "pre"), "\xC2\xA9\n\n");  // the LF right after <pre> is dropped
    EXPECT_EQ(TextOf(doc, "p"), "x\ny");
    EXPECT_NE(Serialise(doc).find("title=\"a\nb\nc\""), std::string::npos);
}

TEST(RawText, ElementsReadAsRawTextKeepTheirReferences) {
    struct Case {
        const char* input;
        const char* element;
        std::string text;
    };
    const Case cases[] = {
        {"x<noscript><p>Bitte JavaScript &amp; Cookies aktivieren</p></noscript>", "noscript",
         "<p>Bitte JavaScript &amp; Cookies aktivieren</p>"},
        {"<head><noscript>&lt;b&gt; &copy</noscript></head>", "noscript", "&lt;b&gt; &copy"},
        {"<table><noscript>&amp;<td></noscript></table>", "noscript", "&amp;<td>"},
        {"<style>a::after{content:\"&amp;\"}</style>", "style", "a::after{content:\"&amp;\"}"},
        {"<xmp>&amp;<b></xmp>", "xmp", "&amp;<b>"},
        {"<iframe>&amp;</iframe>", "iframe", "&amp;"},
        {"<noembed>&amp;</noembed>", "noembed", "&amp;"},
        {"<noframes>&amp;</noframes>", "noframes", "&amp;"},
        {"<noscript>a&amp;</NoScript>b", "noscript", "a&amp;"},
        {"<noscript>a&amp;</noscriptx>&amp;", "noscript", "a&amp;</noscriptx>&amp;"},
        {"<noscript>a\v&amp;</noscript\v>&amp;", "noscript", "a\v&amp;</noscript\v>&amp;"},
        {"<noscript>a\r\n&amp;\rb", "noscript", "a\n&amp;\nb"},  // to the end of the input
        {"<noscript attr='>'>&amp;</noscript>", "noscript", "&amp;"},
        {"<noscript a=\">\" b = '>' d/ e\"=x>&amp;</noscript>", "noscript", "&amp;"},
        {"<noscript a=>&amp;</noscript>", "noscript", "&amp;"},
        {"<noscript a=x>y>&amp;</noscript>", "noscript", "y>&amp;"},
        {"<noscript/>&amp;</noscript>", "noscript", "&amp;"},
        // Left as they were: script data and plaintext were right already;
        // textarea and title are RCDATA; foreign elements are not raw text.
        {"<script>a &amp; <b></script>", "script", "a &amp; <b>"},
        {"<plaintext>&amp;<b></plaintext>", "plaintext", "&amp;<b></plaintext>"},
        {"<textarea>&amp;<b></textarea>", "textarea", "&<b>"},
        {"<title>&amp;<b></title>", "title", "&<b>"},
        {"<svg><style>&amp;</style></svg>", "style", "&"},
        {"<select><noscript>&amp;</noscript></select>", "select", "&"},
    };
    for (const Case& c : cases) {
        Document doc = Document::Parse(c.input);
        EXPECT_EQ(TextOf(doc, c.element), c.text) << c.input;
    }
}

TEST(RawText, NulBecomesReplacementCharacter) {
    Document doc = Document::Parse("<noscript>a\0&amp;\xFF</noscript>"s);
    EXPECT_EQ(TextOf(doc, "noscript"), "a\xEF\xBF\xBD&amp;\xFF");
}

TEST(RawText, ReadAcrossChunks) {
    std::string input = "<b></b><noscript>";
    for (int i = 0; i < 50; ++i) input += "<p><b>&amp;</b></p>";
    input += "</noscript><i></i>";
    std::string expected = input.substr(17, 50 * 19);
    for (std::size_t chunk : {std::size_t{1}, std::size_t{30}, std::size_t{200}, kOneChunk}) {
        auto doc = Document::ParseWithin(input, kNoLimit, chunk);
        ASSERT_TRUE(doc);
        EXPECT_EQ(TextOf(*doc, "noscript"), expected) << "chunks of " << chunk;
    }
}

// Character references and NUL characters, expected as the HTML standard
// reads them (each checked against html5lib, scripting enabled). `text` is
// the children of the first `element`, `attr` its "title" or "href".
TEST(References, DecodedAndNulTreatedAsTheStandardReadsThem) {
    struct Case {
        std::string input;
        const char* element;
        std::string text;
        std::string attr = "(none)";
    };
    const Case cases[] = {
        // A legacy name without ";" before "=" or a letter or digit stays
        // as written in an attribute value, and is decoded in text.
        {"<a href=\"/aktuelles/suche?ort=1&sect=2&para=3&ltr\">x</a>", "a", "x",
         "/aktuelles/suche?ort=1&sect=2&para=3&ltr"},
        {"<a href=\"/x?a&copysr\">x</a>", "a", "x", "/x?a&copysr"},
        {"<a href=\"?a=1&amp;b=2&reg=3&times=4&deg=5&not=6&para7&sect;\">x</a>", "a", "x",
         "?a=1&b=2&reg=3&times=4&deg=5&not=6&para7\xC2\xA7"},
        {"<p title=\"&amp&ampx&amp=&lt;=&copy1&notin&notin;&#65x&#x41=&nGt;\">x</p>", "p", "x",
         "&&ampx&amp=<=&copy1&notin\xE2\x88\x89"
         "AxA=\xE2\x89\xAB\xE2\x83\x92"},
        {"<p title=a&ltb&gt;c&gt>x</p>", "p", "x", "a&ltb>c>"},
        {"<p title=\"&&;a&zzzz;&#;&#x\">x</p>", "p", "x", "&&;a&zzzz;&#;&#x"},
        {"<p>A&notin<b>b</b>", "p", "A\xC2\xACin<elem>"},
        {"<p>&parallel", "p", "\xC2\xB6llel"},
        {"<p>&notit;&notin;&not=&noti&copysr", "p",
         "\xC2\xACit;\xE2\x88\x89\xC2\xAC=\xC2\xACi\xC2\xA9sr"},
        {"<p>&AElig&aacutex&LT&GT;&amp;amp;&Amp;&zzzz;&", "p",
         "\xC3\x86\xC3\xA1x<>&amp;&Amp;&zzzz;&"},
        // Numeric references: U+FFFD for 0, surrogates and beyond Unicode;
        // C1 controls as windows-1252; a ";" optional; no digit, as written.
        {"<p>&#65;&#x41;&#X41&#0;&#x110000;&#xD800;&#9999999999;&#x80;&#x81;&#150;&#x1F600", "p",
         "AAA\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD\xE2\x82\xAC\xC2\x81"
         "\xE2\x80\x93\xF0\x9F\x98\x80"},
        {"<p>&#;&#x;&#xg&#a&#", "p", "&#;&#x;&#xg&#a&#"},
        // RCDATA decodes as text does; a CDATA section is taken as written.
        {"<title>a&notin<c>&para\0x</title>"s, "title", "a\xC2\xACin<c>\xC2\xB6\xEF\xBF\xBDx"},
        {"<textarea>&ltr&#0;\0</textarea>"s, "textarea", "<r\xEF\xBF\xBD\xEF\xBF\xBD"},
        {"<svg><![CDATA[a&amp;\0b]]></svg>"s, "svg",
         "a&amp;\xEF\xBF\xBD"
         "b"},
        // NUL: dropped from text in HTML content, and nothing else with it.
        {"<p class=\"post-excerpt\">Anmeldung\0\0\n\0bis Freitag</p>"s, "p",
         "Anmeldung\nbis Freitag"},
        {"<p>\0a\0\0b\0&amp;\0</p>"s, "p", "ab&"},
        {"<p>\0\0\0</p>"s, "p", ""},
        {"<p>\0 \0<b>\0x</b>\0</p>"s, "p", " <elem>"},
        {"<table>\0a&amp;<tr><td>b\0&notin</td></tr></table>"s, "td", "b\xC2\xACin"},
        {"<select><option>a\0&amp;b</option></select>"s, "option", "a&b"},
        {"<math><mi>a\0b</mi></math>"s, "mi", "ab"},
        {"<math><annotation-xml encoding=\"text/html\">x\0y</annotation-xml></math>"s,
         "annotation-xml", "xy"},
        // ... and U+FFFD in foreign content, attribute values, comments,
        // script data and raw text.
        {"<svg>a\0b&amp;c<g>h\0</g></svg>"s, "svg",
         "a\xEF\xBF\xBD"
         "b&c<elem>"},
        {"<svg><desc>d\0e</desc></svg>"s, "desc", "de"},
        {"<p title=\"a\0b&amp;\0\">x</p>"s, "p", "x",
         "a\xEF\xBF\xBD"
         "b&\xEF\xBF\xBD"},
        {"<script>a\0b&amp;</script>"s, "script",
         "a\xEF\xBF\xBD"
         "b&amp;"},
        {"<style>a\0&amp;</style>"s, "style", "a\xEF\xBF\xBD&amp;"},
        {"<p>\xC3\xA4&auml;&ouml\xE2\x82\xAC&euro;\xFF&amp;</p>", "p",
         "\xC3\xA4\xC3\xA4\xC3\xB6\xE2\x82\xAC\xE2\x82\xAC\xFF&"},
    };
    for (const Case& c : cases) {
        for (std::size_t chunk : {std::size_t{1}, kOneChunk}) {
            auto doc = Document::ParseWithin(c.input, kNoLimit, chunk);
            ASSERT_TRUE(doc);
            EXPECT_EQ(TextOf(*doc, c.element), c.text) << c.input << " in chunks of " << chunk;
            std::string attr = AttrOf(*doc, c.element);
            EXPECT_EQ(attr, c.attr) << c.input << " in chunks of " << chunk;
        }
    }
}

TEST(References, CommentsGetReplacementCharacters) {
    Document doc = Document::Parse("<p>x<!--a\0b&amp;--></p>"s);
    std::string tree = Serialise(doc);
    EXPECT_NE(tree.find("<!--a\xEF\xBF\xBD"
                        "b&amp;-->"),
              std::string::npos)
        << tree;
}

// References and NULs in long texts and attribute values that the input is
// split across: each chunk is as small as can be.
TEST(References, ReadAcrossChunks) {
    std::string input = "<p>";
    std::string text, href;
    for (int i = 0; i < 40; ++i) {
        input += "<b></b>x&notin\0&ltr&#x41"s;
        text += "<elem>x\xC2\xACin<rA";
        href += "?a&ltr=1&amp;";
    }
    input += "<a href='" + std::string(200, 'y');
    for (int i = 0; i < 40; ++i) input += "?a&ltr=1&amp;<b>";
    input += "'>q</a></p>";
    std::string hrefExpected = std::string(200, 'y');
    for (int i = 0; i < 40; ++i) hrefExpected += "?a&ltr=1&<b>";
    for (std::size_t chunk : {std::size_t{1}, std::size_t{7}, kOneChunk}) {
        auto doc = Document::ParseWithin(input, kNoLimit, chunk);
        ASSERT_TRUE(doc);
        EXPECT_EQ(TextOf(*doc, "p"), text + "<elem>") << "chunks of " << chunk;
        EXPECT_EQ(AttrOf(*doc, "a"), hrefExpected) << "chunks of " << chunk;
    }
}

TEST(References, TableIsTheStandardsAndSorted) {
    auto table = html::NamedReferences();
    EXPECT_EQ(table.size(), 2231u);
    EXPECT_TRUE(std::is_sorted(table.begin(), table.end(),
                               [](const auto& a, const auto& b) { return a.name < b.name; }));
    EXPECT_EQ(html::DecodeCharacters("&CounterClockwiseContourIntegral;&nGt;",
                                     html::ReferenceSite::Text, html::NulCharacter::Drop),
              "\xE2\x88\xB3\xE2\x89\xAB\xE2\x83\x92");
}

// White space before the first text of a page, even after comments, is
// dropped (or, in head, kept there), and text merged into that node later
// stays whole. The parser used to write such a merge past the end of its
// string block (the sanitizer build reports the overlapping copy; a plain
// build corrupted the next string, here the white space kept in head).
// Expected trees as an independent HTML5 parser builds them.
TEST(FirstText, WhiteSpaceBeforeItIsSplitOffAndLaterTextMergesIntact) {
    struct Case {
        std::string input;
        std::string body;  // the serialised children of body
    };
    const std::string longText(300, 'b');
    const Case cases[] = {
        {"           p</l>[Clopred x", "  \"p[Clopred x\"\n"},
        {std::string(86, '\f') + "\xD5\xFF</x>y", "  \"\xD5\xFFy\"\n"},
        {" \t\n\r\n\f a</x>b</y>c", "  \"abc\"\n"},
        {std::string(200, ' ') + "a</x>" + longText, "  \"a" + longText + "\"\n"},
        {"<!-- c -->  \n a</l>b<p>q", "  \"ab\"\n  <p>\n   \"q\"\n"},
        {"  a<p>b</p>", "  \"a\"\n  <p>\n   \"b\"\n"},
        {"  <!DOCTYPE html>  a</x>b", "  \"ab\"\n"},
        {"<head>  a</x>b", "  \"ab\"\n"},
        {"<html> \n a</x>b</y>c", "  \"abc\"\n"},
    };
    for (const Case& c : cases) {
        for (std::size_t chunk : {std::size_t{1}, kOneChunk}) {
            std::string tree = SerialiseChunked(c.input, chunk);
            const std::string bodyOpen = "  <body>\n";
            auto at = tree.find(bodyOpen);
            ASSERT_NE(at, std::string::npos) << tree;
            std::string body;
            for (std::size_t line = at + bodyOpen.size(); line < tree.size();) {
                std::size_t end = tree.find('\n', line) + 1;
                body += tree.substr(line + 1, end - line - 1);  // one level less deep
                line = end;
            }
            EXPECT_EQ(body, c.body) << c.input << " in chunks of " << chunk;
        }
    }
    // The white space kept in head is not overwritten by the merge.
    EXPECT_EQ(Serialise(Document::Parse("<head>           p</l>[Clopred x")),
              "#document\n <html>\n  <head>\n   \"           \"\n  <body>\n"
              "   \"p[Clopred x\"\n");
    // The comment stays a child of the document, before html.
    EXPECT_EQ(Serialise(Document::Parse("<!--c--> a</x>b")),
              "#document\n <!--c-->\n <html>\n  <head>\n  <body>\n   \"ab\"\n");
}

// The input ending inside a tag: the unfinished tag is dropped, whatever
// part of it was read (an eof-in-tag parse error); the input ending right
// after "<" or "</" keeps those as text. Raw text, RCDATA, script data,
// plain text and comments hold no tags. Expected trees as an independent
// HTML5 parser builds them (scripting enabled); `tree` is everything inside
// the html element.
TEST(EndOfInput, InsideATagTheTagIsDropped) {
    struct Case {
        std::string input;
        std::string tree;
    };
    const std::string bx = "  <head>\n  <body>\n   <b>\n    \"x\"\n";
    const Case cases[] = {
        // In each state of a start or end tag.
        {"<b>x<article", bx},
        {"<b>x</b", bx},
        {"<b>x<a ", bx},
        {"<b>x<a href", bx},
        {"<b>x<a href ", bx},
        {"<b>x<a href=", bx},
        {"<b>x<a href=\"y", bx},
        {"<b>x<a href='y", bx},
        {"<b>x<a href=y", bx},
        {"<b>x<a href=\"y\"", bx},
        {"<b>x<a href=\"y\"/", bx},
        {"<b>x<a x=\"c\"d", bx},
        {"<b>x</b x=\"y", bx},
        {"<b>x<a\r\n", bx},
        {"<b>x<a x=\"\0"s, bx},
        // Quoted values holding "<" and ">", a reference in an unquoted one.
        {"<b>x<a title=\"<b>\" href='>' x=&amp", bx},
        // "<" and "</" at the end are text, white space or not.
        {"<b>x<", "  <head>\n  <body>\n   <b>\n    \"x<\"\n"},
        {"<b> <", "  <head>\n  <body>\n   <b>\n    \" <\"\n"},
        {"<p>a\0<"s, "  <head>\n  <body>\n   <p>\n    \"a<\"\n"},
        {"<b>x</", "  <head>\n  <body>\n   <b>\n    \"x</\"\n"},
        {"<", "  <head>\n  <body>\n   \"<\"\n"},
        {"</", "  <head>\n  <body>\n   \"</\"\n"},
        {"</body><", "  <head>\n  <body>\n   \"<\"\n"},
        // In tables (where text is moved before the table) and foreign content.
        {"<table><tr><td>x<a href",
         "  <head>\n  <body>\n   <table>\n    <tbody>\n     <tr>\n      <td>\n       \"x\"\n"},
        {"<table><", "  <head>\n  <body>\n   \"<\"\n   <table>\n"},
        {"<table>x<a", "  <head>\n  <body>\n   \"x\"\n   <table>\n"},
        {"<svg><g>x<rect x", "  <head>\n  <body>\n   <svg foreign>\n    <g foreign>\n     \"x\"\n"},
        {"</html>x<a x", "  <head>\n  <body>\n   \"x\"\n"},
        // Not tags.
        {"<title>x</ti", "  <head>\n   <title>\n    \"x</ti\"\n  <body>\n"},
        {"<textarea>x<", "  <head>\n  <body>\n   <textarea>\n    \"x<\"\n"},
        {"<script>a<", "  <head>\n   <script>\n    \"a<\"\n  <body>\n"},
        {"<style>a<b c", "  <head>\n   <style>\n    \"a<b c\"\n  <body>\n"},
        {"<noscript>a<b c", "  <head>\n   <noscript>\n    \"a<b c\"\n  <body>\n"},
        {"<plaintext>a<b", "  <head>\n  <body>\n   <plaintext>\n    \"a<b\"\n"},
        {"<p>a<!-- b <a x", "  <head>\n  <body>\n   <p>\n    \"a\"\n    <!-- b <a x-->\n"},
    };
    for (const Case& c : cases) {
        for (std::size_t chunk : {std::size_t{1}, kOneChunk}) {
            EXPECT_EQ(SerialiseChunked(c.input, chunk), "#document\n <html>\n" + c.tree)
                << c.input << " in chunks of " << chunk;
        }
    }
}

TEST(ParseWithin, OneChunkAlwaysRuns) {
    auto doc = Document::ParseWithin("<p>short</p>", std::chrono::nanoseconds(0));
    ASSERT_TRUE(doc);
    EXPECT_EQ(TextOf(*doc, "p"), "short");
    EXPECT_FALSE(Document::ParseWithin("<p></p><p></p>", std::chrono::nanoseconds(0), 1));
}

TEST(ParseWithin, ParseIsTheSameAsUnlimited) {
    std::string page = ReadHtmlFixture("town.html");
    auto limited = Document::ParseWithin(page, html::kPageParseTimeLimit);
    ASSERT_TRUE(limited);
    EXPECT_EQ(Serialise(*limited), Serialise(Document::Parse(page)));
    EXPECT_EQ(Serialise(Document::Parse("")), "#document\n <html>\n  <head>\n  <body>\n");
}

// Tree building grows with the square of the nesting: in one piece this
// page takes minutes. The limit is read between chunks, so parsing stops
// soon after it. The document and all it holds are released (the sanitizer
// build checks for leaks).
TEST(ParseWithin, GivesUpOnADeepPage) {
    std::string deep;
    deep.reserve(200'000 * 5);
    for (int i = 0; i < 200'000; ++i) deep += "<div>";
    const auto started = std::chrono::steady_clock::now();
    auto doc = Document::ParseWithin(deep, std::chrono::milliseconds(200));
    EXPECT_FALSE(doc);
    EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(60));
}

}  // namespace

namespace {

std::string Repeat(std::string_view piece, std::size_t bytes) {
    std::string out;
    out.reserve(bytes + piece.size());
    while (out.size() < bytes) out += piece;
    return out;
}

// Pages built to take long in tree building (deep nesting, many open
// formatting elements, foster parenting) with something in every tag or
// between tags that a careless cut rule would avoid.
const std::vector<std::pair<std::string, std::string>> kHostilePages = {
    {"", "<div>"},
    {"", "<div>x"},
    {"", "<div a=\"&amp;\">"},
    {"", "<div title='>"},
    {"", "<div>&amp;"},
    {"", "<div>&amp"},
    {"", "<!--x--><div>"},
    {"", "<div><!x>"},
    {"", "<b><i><u>"},
    {"", "<b>x<i>y</b>z</i>"},
    {"", "<a>x<b>y"},
    {"<table>", "<tr><td><p>x<table>"},
    {"<table>", "x<div>"},
    {"", "<p><ul><li><div>"},
    {"<!DOCTYPE html PUBLIC \"a\">", "<div>&#0000"},
    {"<svg>", "<g>"},
};

TEST(ParseWithin, HostilePagesAreSplitIntoSmallChunks) {
    for (const auto& [head, piece] : kHostilePages) {
        std::string page = head + Repeat(piece, 1'000'000);
        std::size_t largest = 0;
        for (std::size_t at = 0, end; at < page.size(); at = end) {
            end = html::NextChunkEnd(page, at, html::kParseChunkBytes);
            largest = std::max(largest, end - at);
        }
        EXPECT_LE(largest, html::kParseChunkBytes + 2 * html::kCutPointSearchBytes + piece.size())
            << piece;
    }
}

// Each page ends soon after the limit: its chunks stay short while they are
// costly, so none runs long at any depth. The deeply nested ones (minutes in
// one piece) give up; foster-parented or mis-nested ones may finish in time.
TEST(ParseWithin, GivesUpOnHostilePages) {
    for (const auto& [head, piece] : kHostilePages) {
        std::string page = head + Repeat(piece, 1'500'000);
        const auto started = std::chrono::steady_clock::now();
        const bool parsed = Document::ParseWithin(page, std::chrono::milliseconds(200)).has_value();
        EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(30)) << piece;
        if (head.empty() && piece.starts_with("<div")) {
            EXPECT_FALSE(parsed) << piece;
        }
    }
}

}  // namespace

namespace {

// Pages built to take much memory per byte: the parse gives up once it has
// taken more than its memory limit, with the memory as the reason, and
// gives back what it took. Within a larger limit the same pages parse.
TEST(ParseWithin, GivesUpOnPagesThatTakeTooMuchMemory) {
    EXPECT_EQ(html::kPageParseMemoryLimitBytes, 256u << 20);
    const std::vector<std::pair<std::string, std::string>> shapes = {
        {"", "<p>"},      {"<div class=post-item><i", " a"},
        {"", "<i>x</i>"}, {"<table>", "<td>"},
        {"", "<br>"},     {"<i", " a=b"},
        {"", "<!---->"},
    };
    constexpr std::size_t kLimitBytes = 4u << 20;
    for (const auto& [head, piece] : shapes) {
        const std::string page = head + Repeat(piece, 2'000'000);
        const std::size_t before = html::BytesInUse();
        {
            Document::Limited parsed =
                Document::ParseWithin(page, {std::chrono::hours(1), kLimitBytes});
            EXPECT_FALSE(parsed) << head << piece;
            EXPECT_EQ(ReasonOf(parsed), html::ParseGaveUp::Memory) << head << piece;
        }
        const std::size_t after = html::BytesInUse();
        EXPECT_LT(after, before + (1u << 20)) << head << piece << ": the parse's memory is kept";
        Document::Limited parsed = Document::ParseWithin(page, {std::chrono::hours(1), 1u << 30});
        EXPECT_TRUE(parsed) << head << piece;
    }
    // The time limit keeps its own reason.
    Document::Limited timed = Document::ParseWithin(Repeat("<div>", 1'000'000),
                                                    {std::chrono::milliseconds(50), 1u << 30});
    EXPECT_FALSE(timed);
    EXPECT_EQ(ReasonOf(timed), html::ParseGaveUp::Time);
}

}  // namespace

namespace {

// A start tag of many attributes, or text, holds no "<", ">" or "&" to cut
// before: it is cut between its words all the same, so that memory and time
// are read often. Duplicates of an attribute are dropped as the standard
// says (and html5lib agrees); the first keeps its value, whichever chunk the
// rest land in.
TEST(ParseWithin, LongTagsAndTextsAreCutBetweenWords) {
    struct Case {
        std::string head, piece, tail, body;
    };
    const std::vector<Case> cases = {
        {"<i x=1", " x", ">t", "   <i x=\"1\">\n    \"t\"\n"},
        {"<i x=b", " x=c", ">t", "   <i x=\"b\">\n    \"t\"\n"},
        {"<i x='", "a b ", "'>", "   <i x=\"" + Repeat("a b ", 1'200'000) + "\">\n"},
        {"<p>", "word ", "", "   <p>\n    \"" + Repeat("word ", 1'200'000) + "\"\n"},
    };
    for (const Case& c : cases) {
        const std::string page = c.head + Repeat(c.piece, 1'200'000) + c.tail;
        std::size_t largest = 0, chunks = 0;
        for (std::size_t at = 0, end; at < page.size(); at = end, ++chunks) {
            end = html::NextChunkEnd(page, at, html::kParseChunkBytes);
            largest = std::max(largest, end - at);
        }
        EXPECT_GT(chunks, 50u) << c.piece;
        EXPECT_LE(largest, html::kParseChunkBytes + 4 * html::kCutPointSearchBytes + c.piece.size())
            << c.piece;
        const std::string tree = Serialise(Document::Parse(page));
        const std::string want = "#document\n <html>\n  <head>\n  <body>\n" + c.body;
        // Compared as a flag: the trees are megabytes long.
        EXPECT_TRUE(tree == want)
            << c.piece << ": " << tree.size() << " bytes, not " << want.size() << "; from byte "
            << std::mismatch(tree.begin(), tree.end(), want.begin(), want.end()).first -
                   tree.begin();
    }
}

}  // namespace

namespace {

constexpr html::ParseChunking kOneLargeChunk{kOneChunk, kOneChunk, kOneChunk,
                                             html::kParseTokensPerLimitRead};

// The limits are read between tokens too: a page of costly markup given to
// the parser in one chunk stops soon after either limit, and what the
// tokenizer held when it stopped is released cleanly (the sanitizer build
// checks). After the limit the tokenizer reads the rest of the chunk without
// the tree builder, through raw text, script data, RCDATA and foreign
// content alike.
TEST(ParseWithin, GivesUpInsideOneLargeChunk) {
    const std::vector<std::string> pieces = {
        "<div>",
        "<div><style>a{}</style>",
        "<div><script>x<y</script>",
        "<div><textarea>x</textarea>",
        "<div><title>&amp;</title>",
        "<div><xmp>x</xmp>",
        "<div><svg><g>",
        "<div><plaintext>",
    };
    for (const std::string& piece : pieces) {
        const std::string page = Repeat(piece, 1'000'000);
        const auto started = std::chrono::steady_clock::now();
        Document::Limited parsed =
            Document::ParseWithin(page, {std::chrono::milliseconds(100), 1u << 30}, kOneLargeChunk);
        // In one piece the nested divs take hours.
        EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(30)) << piece;
        EXPECT_EQ(ChunksOf(parsed), 1u) << piece;
        if (piece != "<div><plaintext>") {
            EXPECT_FALSE(parsed) << piece;
            EXPECT_EQ(ReasonOf(parsed), html::ParseGaveUp::Time) << piece;
        }
    }
    // The memory limit the same way, inside one chunk of many elements.
    const std::size_t before = html::BytesInUse();
    {
        Document::Limited parsed = Document::ParseWithin(
            Repeat("<p>", 2'000'000), {std::chrono::hours(1), 4u << 20}, kOneLargeChunk);
        EXPECT_FALSE(parsed);
        EXPECT_EQ(ReasonOf(parsed), html::ParseGaveUp::Memory);
        EXPECT_EQ(ChunksOf(parsed), 1u);
    }
    EXPECT_LT(html::BytesInUse(), before + (1u << 20)) << "the parse's memory is kept";
}

// How many tokens go by between two reads of the limits: with a read at
// every token, a limit already passed stops the first chunk at its first
// token; with the usual interval a short page in one chunk always parses.
TEST(ParseWithin, LimitsAreReadEveryFewTokens) {
    const std::string page = Repeat("<p>x</p>", 400);  // 1,200 tokens
    html::ParseChunking everyToken = kOneLargeChunk;
    everyToken.tokensPerLimitRead = 1;
    EXPECT_FALSE(Document::ParseWithin(page, {std::chrono::nanoseconds(0), 1u << 30}, everyToken)
                     .has_value());
    EXPECT_TRUE(
        Document::ParseWithin("<p>x</p>", {std::chrono::nanoseconds(0), 1u << 30}, kOneLargeChunk)
            .has_value());
    EXPECT_TRUE(
        Document::ParseWithin(page, {std::chrono::hours(1), 1u << 30}, everyToken).has_value());
}

// The first chunk is large enough for an ordinary page of a few tens of KB;
// later chunks grow from it (deterministically without a time limit) up to
// the most, and a smaller first size is kept where it is given.
TEST(ParseWithin, FirstChunkTakesAnOrdinaryPageWhole) {
    const std::string page = ReadHtmlFixture("town.html");
    ASSERT_LT(page.size(), html::kParseFirstChunkBytes);
    Document::Limited whole = Document::ParseWithin(page, html::ParseLimits{});
    ASSERT_TRUE(whole.has_value());
    EXPECT_EQ(whole->Chunks(), 1u);

    const std::string large = Repeat(page, 8 * html::kParseChunkBytesMost);
    Document::Limited grown =
        Document::ParseWithin(large, {kNoLimit, 1u << 30}, html::ParseChunking{});
    ASSERT_TRUE(grown.has_value());
    // 64, 128 and 256 KiB, then the most.
    EXPECT_LE(grown->Chunks(), 3 + large.size() / html::kParseChunkBytesMost);
    EXPECT_GE(grown->Chunks(), large.size() / (html::kParseChunkBytesMost + 8 * 1024));

    html::ParseChunking small{1024, 1024, 4096, html::kParseTokensPerLimitRead};
    Document::Limited fine = Document::ParseWithin(page, {kNoLimit, 1u << 30}, small);
    ASSERT_TRUE(fine.has_value());
    EXPECT_GT(fine->Chunks(), page.size() / (4096 + 2 * html::kCutPointSearchBytes));
    EXPECT_EQ(Serialise(*fine), Serialise(*whole));
}

}  // namespace
