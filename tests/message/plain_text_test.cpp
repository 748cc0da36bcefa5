// The plain-text rendering of a message's HTML form.
#include <gtest/gtest.h>

#include <string>
#include <string_view>

#include "message/plain-text.hpp"

namespace {

using message::RenderPlainText;

// One input and its rendering; the views point to literals, so an array of cases owns no text.
struct Case {
    std::string_view name;
    // A fragment or a document, given to the parser as it stands. Several cases leave out end tags
    // or nest them wrongly on purpose, so the expected text depends on the HTML parser's repairs.
    std::string_view html;
    // The result after both ends are trimmed, which is why a lone <p> or <hr> shows no line feeds
    // around it.
    std::string_view text;
};

void Check(const Case& c) {
    // Prints the HTML with the name, since the two rendered texts alone don't show which markup
    // led to them.
    EXPECT_EQ(RenderPlainText(c.html), c.text) << c.name << ": " << c.html;
}

// Line feeds in text are dropped, not turned into blanks: "a\nb" gives "ab". Words on separate
// source lines therefore run together unless a blank or <br> stands between them.
TEST(PlainText, TextAndWhiteSpace) {
    // In the case with blanks between blocks, each paragraph is trimmed on its own, the LF between
    // them is dropped and the two blanks beside it stay, which gives "a", a line of two blanks,
    // and "b". Trimming covers Unicode white space such as U+00A0 and U+3000, but not the
    // zero-width space U+200B.
    static const Case cases[] = {
        {"empty document", "", ""},
        {"line feeds in text are dropped", "a\nb", "ab"},
        {"CR LF and CR are line feeds, dropped too", "a\r\nb\rc", "abc"},
        {"tab becomes four blanks", "a\tb", "a    b"},
        {"tab in an attribute too", "<a href=\"x\ty\">t</a>", "t (x    y)"},
        {"Unicode White_Space trimmed at both ends",
         "\u00a0\u3000\u2028 a \u00a0b\u202f\u205f\u1680\u2000\u200a\u0085\v\f", "a \u00a0b"},
        {"zero-width space is no white space", "\u200bx\u200b", "\u200bx\u200b"},
        {"invalid UTF-8 passes through", "\xffz\xc2", "\xffz\xc2"},
        {"blanks between blocks remain", " <p> a </p> \n <p> b </p> ", "a\n  \nb"},
        {"comments and doctype render as nothing", "<!DOCTYPE html>a<!-- c -->b", "ab"},
        {"an unclosed comment swallows the rest", "a<!-- b<br>c", "a"},
        {"references decoded, legacy ones without semicolon",
         "&lt;b&gt; &amp; &reg &copy; &notit; &#x41;&#66;&#x80;",
         "<b> & \u00ae \u00a9 \u00acit; AB\u20ac"},
        {"stray markup characters are text", "a < b && c > d", "a < b && c > d"},
    };
    for (const auto& c : cases) Check(c);
}

// A block puts a line feed before and after its content, and neighbours don't share one. Two
// paragraphs give "\na\n" and "\nb\n", hence an empty line between them, with the outer feeds
// trimmed.
TEST(PlainText, BlocksAndBreaks) {
    // A heading joins its children as they are. For the <h2> case that is "## ", then " a ", "b",
    // " " and "**c**": the paragraph inside loses its line feeds, the blanks of the heading stay,
    // and only the bold text is trimmed by its own rule.
    static const Case cases[] = {
        {"paragraph between line feeds", "a<p>b</p>c", "a\nb\nc"},
        {"two paragraphs: empty line between", "<p>a</p><p>b</p>", "a\n\nb"},
        {"nested divs", "<div>a<div>b</div>c</div>", "a\nb\nc"},
        {"table cells run together", "<table><tr><td>a</td><td>b</td></tr><tr><td>c</td></table>x",
         "abc\nx"},
        {"span, li outside a list, img: their content", "a<span>b</span><li>c</li>d<img src=x>e",
         "abcde"},
        {"head elements render their content", "<title>T</title>body", "Tbody"},
        {"template content is no part of the document", "<template><b>x</b></template>y", "y"},
        {"br", "a<br>b<br><br>c", "a\nb\n\nc"},
        {"trailing br trimmed", "a<br><br>", "a"},
        {"hr: its line feeds plus the run's", "a<hr>b", "a\n\n---\n\nb"},
        {"hr alone", "<hr>", "---"},
        {"headings", "<h1>A</h1><h6>F</h6>", "# A\n\n###### F"},
        {"heading: plain join, not trimmed, no block line feeds",
         "x<h2> a <p>b</p> <b> c </b></h2>y", "x\n##  a b **c**\ny"},
        {"empty heading keeps its blank", "<h4></h4>x", "#### \nx"},
        {"line break in a heading", "<h4><br>T </h4>x", "#### \nT \nx"},
    };
    for (const auto& c : cases) Check(c);
}

// Marks are put around the trimmed content, without merging neighbours or skipping empty ones:
// "<b> </b>" gives "****". Markdown characters in the text aren't escaped, so they can't be told
// from marks in the result.
TEST(PlainText, InlineMarks) {
    // In the misnested case the parser closes the <i> with the <b> and opens a new one for "c", so
    // two italic runs are rendered. Elements with raw text, such as noscript and style, keep tags
    // and references as written, whereas a textarea has its references decoded.
    static const Case cases[] = {
        {"bold, trimmed inside", "<b> bold </b><strong>s</strong>", "**bold****s**"},
        {"italic", "<i>i</i> <em>e</em>", "_i_ _e_"},
        {"strike", "<s>a</s><strike>b</strike><del>c</del>", "~~a~~~~b~~~~c~~"},
        {"code", "<code>x</code><tt>y</tt>", "`x``y`"},
        {"underline has no mark", "<u>u</u><ins>i</ins>", "ui"},
        {"empty bold", "x <b> </b> y", "x **** y"},
        {"misnested tags repaired", "<b>a<i>b</b>c</i>", "**a_b_**_c_"},
        {"Markdown characters pass", "*a* _b_ #c `d`", "*a* _b_ #c `d`"},
        {"raw text: noscript with scripting on", "<noscript><b>n</b></noscript>", "<b>n</b>"},
        {"raw text: noscript keeps its references",
         "x<noscript><p>Bitte JavaScript &amp; Cookies aktivieren</p></noscript>",
         "x<p>Bitte JavaScript &amp; Cookies aktivieren</p>"},
        {"raw text: style and xmp keep their references", "<style>&amp;</style><xmp>&lt;</xmp>",
         "&amp;&lt;"},
        {"raw text: script", "<script>if (a < b) x();</script>", "if (a < b) x();"},
        {"character data: textarea", "<textarea>&lt;t&gt;</textarea>", "<t>"},
    };
    for (const auto& c : cases) Check(c);
}

// The quote's content is rendered and trimmed first, then every line of it gets "> ", empty lines
// included.
TEST(PlainText, Blockquotes) {
    // For the nested case the inner quote yields "> b" and "> c"; the outer one prefixes these
    // again to "> > b" and "> > c". An empty quote still gives one line with the mark and its
    // blank.
    static const Case cases[] = {
        {"every line quoted", "<blockquote>a<br>b</blockquote>", "> a\n> b"},
        {"empty quote", "x<blockquote> </blockquote>y", "x\n> \ny"},
        {"empty lines quoted too", "<blockquote><p>a</p><p>b</p></blockquote>", "> a\n> \n> b"},
        {"content trimmed", "<blockquote><br> a <br></blockquote>", "> a"},
        {"nested", "<blockquote>a<blockquote>b<br>c</blockquote>d</blockquote>",
         "> a\n> > b\n> > c\n> d"},
        {"code block quoted", "<blockquote><pre>a\nb</pre></blockquote>", "> ```\n> a\n> b\n> ```"},
    };
    for (const auto& c : cases) Check(c);
}

// The width W is the number of digits of the last number, found from the start and the count of
// child nodes, not of items. Five items with six blanks around them are 11 nodes, so W is 2 and
// the first line is "1.  a". Continuation lines are indented by W + 2.
TEST(PlainText, Lists) {
    // A minus sign counts neither for W nor for the padding. From -10 with two nodes the last
    // number is -9, so W is 1: "-10. a" is not padded and its second line is indented by 3. From
    // -2 with 13 nodes the last is 10, W is 2 and the result is "-2.  a". A start must fit a
    // signed 64-bit integer, else counting begins at 1, yet the numbers after the highest start go
    // on without wrapping.
    static const Case cases[] = {
        {"unordered", "<ul><li>a</li><li>b</li></ul>", "* a\n* b"},
        {"ordered, a block", "x<ol><li>a</li><li>b</li></ol>y", "x\n1. a\n2. b\ny"},
        {"ten items: width 2", "<ol><li>a<li>b<li>c<li>d<li>e<li>f<li>g<li>h<li>i<li>j</ol>",
         "1.  a\n2.  b\n3.  c\n4.  d\n5.  e\n6.  f\n7.  g\n8.  h\n9.  i\n10. j"},
        {"start", "<ol start=\"9\"><li>a</li><li>b</li></ol>", "9.  a\n10. b"},
        {"start with a plus sign", "<ol start=\"+3\"><li>a</li></ol>", "3. a"},
        {"every child node counts for the width",
         "<ol> <li>a</li> <li>b</li> <li>c</li> <li>d</li> <li>e</li> </ol>",
         "1.  a\n2.  b\n3.  c\n4.  d\n5.  e"},
        {"other children left out", "<ul>t<li>a</li><br><p>p</p><li>b</li></ul>", "* a\n* b"},
        {"continuation lines and nested lists indented",
         "<ol><li>a<br>b<ul><li>c<br>d</li><li>e</li></ul></li><li>f</li></ol>",
         "1. a\n   b\n   * c\n     d\n   * e\n2. f"},
        {"width indents continuation lines", "<ol start=\"10\"><li>a<br>b</li></ol>",
         "10. a\n    b"},
        {"list in a quote", "<blockquote><ul><li>a<br>b</li></ul></blockquote>", "> * a\n>   b"},
        {"quote in a list", "<ul><li><blockquote>a<br>b</blockquote></li></ul>", "* > a\n  > b"},
        {"empty item", "<ul><li></li><li>b</li></ul>", "* \n* b"},
        {"list without children renders as nothing", "a<ul></ul>b<ol start=\"5\"></ol>", "a\n\nb"},
        {"list without items", "<ol>x</ol>", ""},
        {"start 0", "<ol start=\"0\"><li>a<li>b</ol>", "0. a\n1. b"},
        {"negative start: W from the last number, signs not counted",
         "<ol start=\"-3\"><li>a<li>b<li>c<li>d<li>e</ol>", "-3. a\n-2. b\n-1. c\n0. d\n1. e"},
        {"wider first number: no padding, W + 2 indent", "<ol start=\"-10\"><li>a<br>b<li>c</ol>",
         "-10. a\n   b\n-9. c"},
        {"negative to the end: digits of the last number", "<ol start=\"-100\"><li>a<li>b</ol>",
         "-100. a\n-99. b"},
        {"padding by digits: 13 child nodes from -2, W is 2 (of 10)",
         "<ol start=\"-2\"><li>a</li><br><br><br><br><br><br><br><br><br><br><br><li>b</ol>",
         "-2.  a\n-1.  b"},
        {"start not a number counts from 1",
         "<ol start=\"x\"><li>a</ol><ol start=\"3x\"><li>b</ol>", "1. a\n\n1. b"},
        {"empty start counts from 1", "<ol start=\"\"><li>a</ol>", "1. a"},
        {"numbers beyond 64 bits", "<ol start=\"9223372036854775807\"><li>a<li>b</ol>",
         "9223372036854775807. a\n9223372036854775808. b"},
        {"lowest start", "<ol start=\"-9223372036854775808\"><li>a<li>b</ol>",
         "-9223372036854775808. a\n-9223372036854775807. b"},
        {"start out of range counts from 1", "<ol start=\"9223372036854775808\"><li>a</ol>",
         "1. a"},
    };
    for (const auto& c : cases) Check(c);
}

// Below <pre>, line feeds are kept at any depth and blocks add none of their own. The closing
// fence needs a line feed before it; one that already ends the content is used and not doubled,
// while empty content still leaves an empty line.
TEST(PlainText, CodeBlocks) {
    // A <code> that is the first child stands for the whole block: it may give the language, and
    // what follows it is left out. After other text it is an ordinary code span with backticks. In
    // the case with "\r&copy" the CR becomes a line feed, and the parser drops it as the first one
    // in <pre>.
    static const Case cases[] = {
        {"line feeds remain", "<pre>a\nb</pre>", "```\na\nb\n```"},
        {"leading line feed dropped by the parser, trailing one kept", "<pre>\nx\n</pre>",
         "```\nx\n```"},
        {"CR LF in pre", "<pre>a\r\nb</pre>", "```\na\nb\n```"},
        {"lone CR before a character reference", "<pre>\r&copy\n&#10;</pre>", "```\n\u00a9\n\n```"},
        {"lone CRs in pre", "<pre>x\ra\r&amp;\r</pre>", "```\nx\na\n&\n```"},
        {"language from the code child", "<pre><code class=\"language-go\">x := 1\n</code></pre>",
         "```go\nx := 1\n```"},
        {"class without the language prefix", "<pre><code class=\"go\">x</code></pre>",
         "```\nx\n```"},
        {"further children of pre left out", "<pre><code>a</code>b</pre>", "```\na\n```"},
        {"code not first: a code span", "<pre>x<code>y</code></pre>", "```\nx`y`\n```"},
        {"empty", "<pre></pre>", "```\n\n```"},
        {"blocks get no line feeds, elements keep their rules",
         "<pre><b> b\n</b><div>d</div>  </pre>", "```\n**b**d  \n```"},
        {"a block", "a<pre>x</pre>b", "a\n```\nx\n```\nb"},
        {"line feeds below pre at any depth", "<pre><span>a\nb</span></pre>", "```\na\nb\n```"},
    };
    for (const auto& c : cases) Check(c);
}

// The target is added in parentheses only if it differs from the trimmed text. The target itself
// isn't trimmed, so " u" and "u" count as different.
TEST(PlainText, Links) {
    // The comparison comes before any quoting: in the last case the text "a\nb" equals the target
    // with its line feed, and the "> " marks are added afterwards. In an attribute "&reg=3" stays
    // as it is, because a reference without a semicolon isn't decoded before '='.
    static const Case cases[] = {
        {"no href", "<a>t</a>", "t"},
        {"empty href", "<a href=\"\">t</a>", "t"},
        {"text equal to the target", "<a href=\"https://x.org/\">https://x.org/</a>",
         "https://x.org/"},
        {"text and target", "<a href=\"https://x.org/\">X</a>", "X (https://x.org/)"},
        {"references decoded in the target", "<a href=\"/?a=1&amp;b=2&reg=3&copy;\">l</a>",
         "l (/?a=1&b=2&reg=3\u00a9)"},
        {"text trimmed before comparing", "<a href=\"u\"> u </a>", "u"},
        {"target not trimmed", "<a href=\" u\">u</a>", "u ( u)"},
        {"empty text", "x <a href=\"u\"></a>", "x  (u)"},
        {"formatted text", "<a href=\"u\"><b>t</b></a>", "**t** (u)"},
        {"text over lines, quoted", "<blockquote><a href=\"u\">a<br>b</a></blockquote>",
         "> a\n> b (u)"},
        {"quoted text equal to a target with a line feed",
         "<blockquote><a href=\"a&#10;b\">a<br>b</a></blockquote>", "> a\n> b"},
    };
    for (const auto& c : cases) Check(c);
}

// The kind of target decides the output. A user gives the link's text, a room alias replaces the
// text, an event gives its permalink alone, and a room ID gives text and permalink, or only the
// permalink if the text is the ID.
TEST(PlainText, MatrixLinks) {
    // Both spellings lead to the same form: "matrix:r/room:example.org" and the permalink with
    // "%23room%3Aexample.org" both give "#room:example.org", once the sigil is added or the
    // escapes are decoded. Queries such as "?via=x" are dropped. A link that breaks the scheme, by
    // a wrong event kind, an empty identifier or a bad escape, falls back to the ordinary "t
    // (target)" with its target unchanged.
    static const Case cases[] = {
        {"matrix: user", "<a href=\"matrix:u/alice:example.org\">Alice</a>", "Alice"},
        {"matrix: user, long kind, event disregarded",
         "<a href=\"matrix:user/alice:example.org/e/x\">Alice</a>", "Alice"},
        {"matrix: room alias", "<a href=\"matrix:r/room:example.org?action=join\">Room</a>",
         "#room:example.org"},
        {"matrix: room alias, escaped", "<a href=\"matrix:room/room%3Aexample.org\">R</a>",
         "#room:example.org"},
        {"matrix: room ID equal to the text",
         "<a href=\"matrix:roomid/abc:example.org\">!abc:example.org</a>",
         "https://matrix.to/#/!abc:example.org"},
        {"matrix: room ID", "<a href=\"matrix:roomid/abc:example.org\">Room</a>",
         "Room (https://matrix.to/#/!abc:example.org)"},
        {"matrix: event", "<a href=\"matrix:r/room:example.org/e/ev\">E</a>",
         "https://matrix.to/#/#room:example.org/$ev"},
        {"matrix: event in a room ID, long form", "<a href=\"matrix:roomid/abc:x/event/ev\">E</a>",
         "https://matrix.to/#/!abc:x/$ev"},
        {"matrix: scheme in capitals", "<a href=\"MATRIX:r/room:example.org\">R</a>",
         "#room:example.org"},
        {"matrix: wrong event kind", "<a href=\"matrix:r/room:x/x/ev\">t</a>",
         "t (matrix:r/room:x/x/ev)"},
        {"matrix: empty event", "<a href=\"matrix:r/room:x/e/\">t</a>", "t (matrix:r/room:x/e/)"},
        {"matrix: empty identifier", "<a href=\"matrix:u/\">t</a>", "t (matrix:u/)"},
        {"matrix: unknown kind", "<a href=\"matrix:group/g:x\">t</a>", "t (matrix:group/g:x)"},
        {"matrix: three segments", "<a href=\"matrix:r/room:x/e\">t</a>", "t (matrix:r/room:x/e)"},
        {"matrix: authority makes a leading empty segment", "<a href=\"matrix://h/r/room:x\">t</a>",
         "t (matrix://h/r/room:x)"},
        {"matrix: broken escape", "<a href=\"matrix:r/room%zz\">t</a>", "t (matrix:r/room%zz)"},
        {"permalink: user", "<a href=\"https://matrix.to/#/@alice:example.org\">Alice</a>",
         "Alice"},
        {"permalink: room alias", "<a href=\"https://matrix.to/#/#room:example.org\">Room</a>",
         "#room:example.org"},
        {"permalink: escaped alias", "<a href=\"https://matrix.to/#/%23room%3Aexample.org\">R</a>",
         "#room:example.org"},
        {"permalink: room ID equal to the text",
         "<a href=\"https://matrix.to/#/!r:example.org?via=example.org\">!r:example.org</a>",
         "https://matrix.to/#/!r:example.org"},
        {"permalink: room ID", "<a href=\"https://matrix.to/#/!r:example.org\">Room</a>",
         "Room (https://matrix.to/#/!r:example.org)"},
        {"permalink: event", "<a href=\"https://matrix.to/#/!r:x/%24ev%3Ax?via=x\">this</a>",
         "https://matrix.to/#/!r:x/$ev:x"},
        {"permalink: event alone", "<a href=\"https://matrix.to/#/$ev:x\">E</a>",
         "E (https://matrix.to/#/$ev:x)"},
        {"permalink: host ending in the permalink host, port and case ignored",
         "<a href=\"http://www.Matrix.TO:8080/#/#r:x\">R</a>", "#r:x"},
        {"permalink: no sigil", "<a href=\"https://matrix.to/#/room\">t</a>",
         "t (https://matrix.to/#/room)"},
        {"permalink: sigil alone", "<a href=\"https://matrix.to/#/@\">t</a>",
         "t (https://matrix.to/#/@)"},
        {"permalink: no identifier", "<a href=\"https://matrix.to/#/\">t</a>",
         "t (https://matrix.to/#/)"},
        {"permalink: no fragment", "<a href=\"https://matrix.to/\">t</a>",
         "t (https://matrix.to/)"},
        {"permalink: four parts", "<a href=\"https://matrix.to/#/#r:x/$e/x\">t</a>",
         "t (https://matrix.to/#/#r:x/$e/x)"},
        {"permalink: second part without sigil", "<a href=\"https://matrix.to/#/#r:x/e\">t</a>",
         "t (https://matrix.to/#/#r:x/e)"},
        {"other host", "<a href=\"https://matrix.to.example/#/#r:x\">t</a>",
         "t (https://matrix.to.example/#/#r:x)"},
        {"the permalink host in the path only", "<a href=\"https://x.org/matrix.to#/#r:x\">t</a>",
         "t (https://x.org/matrix.to#/#r:x)"},
    };
    for (const auto& c : cases) Check(c);
}

// The renderer keeps its own stack; a deep tree must neither overflow the
// C++ stack nor lose its marks. Spans, del and ins are chosen because the
// parser handles them in constant time per level.
TEST(PlainText, DeepNestingDoesNotOverflowTheStack) {
    constexpr int levels = 33'334;  // three elements each: 100,002 deep
    std::string html, expected;
    // The blanks and the line feed between the tags make text nodes at every level, which must
    // vanish from the result.
    for (int i = 0; i < levels; ++i) html += "<span> <del>\n<ins>";
    html += "x";
    for (int i = 0; i < levels; ++i) html += "</ins></del> </span>";
    // Only <del> has a mark, so each level adds one "~~" on either side; span and ins add nothing.
    for (int i = 0; i < levels; ++i) expected += "~~";
    expected += "x";
    for (int i = 0; i < levels; ++i) expected += "~~";
    // The blanks around an inner <del> are trimmed by the one enclosing it, those around the
    // outermost by the trim of the whole text. Two levels would give "~~~~x~~~~".
    EXPECT_EQ(RenderPlainText(html), expected);
}

TEST(PlainText, DeepQuotesAndLists) {
    constexpr int levels = 1'000;
    std::string quotes, quoted;
    // Both strings grow in the same pass, so the number of marks matches the number of quotes. The
    // end tags are left out; the parser closes the elements at the end of the input.
    for (int i = 0; i < levels; ++i) quotes += "<blockquote>", quoted += "> ";
    quotes += "a<br>b";
    // Both lines carry the full run of marks, since each quote prefixes every line of what it
    // contains.
    EXPECT_EQ(RenderPlainText(quotes), quoted + "a\n" + quoted + "b");

    std::string lists, listed = "* a";
    // Each list opens inside the item before it, as no <li> is closed.
    for (int i = 0; i < levels; ++i) lists += "<ul><li>a";
    // Starts at 1 because the line of the outermost item is already in the string.
    for (int i = 1; i < levels; ++i) {
        listed += '\n';
        // A nested line moves in by the two characters of "* " per level: three levels would give
        // "* a", "  * a" and "    * a". The blanks grow with the square of the depth, to 999,000
        // for 1,000 levels, so a larger count soon costs much memory.
        listed.append(2 * i, ' ');
        listed += "* a";
    }
    EXPECT_EQ(RenderPlainText(lists), listed);
}

}  // namespace
