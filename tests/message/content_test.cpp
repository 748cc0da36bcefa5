// The composition of a news item's event content and its JSON.
#include "message/content.hpp"

#include <gtest/gtest.h>

#include <string_view>

namespace {

using message::ComposeMessage;
using message::ContentJson;
using message::MessageContent;

// Contains plain ASCII without markup, so it looks the same in both forms and differences in a
// case come from its other texts.
constexpr std::string_view kTown = "Talbrunn - Aktuelles";

// The fields are views of string literals, which live as long as the program. A view made from a
// literal ends at its first NUL, so a text with a NUL in it would need an explicit length.
struct Case {
    std::string_view name;
    // In the order of ComposeMessage's parameters. They are raw texts, not HTML: a '<' or '&' in
    // them is meant as that character.
    std::string_view topic, header, content, url;
    std::string_view json;
};

TEST(Content, ComposedJson) {
    static const Case
        cases[] =
            {
                {"worked example: one line each", kTown, "Neues Rathaus", "Die Arbeiten beginnen.",
                 "/aktuelles/neues-rathaus",
                 R"({"msgtype":"m.text","body":"Thema: Talbrunn - Aktuelles \n#### Neues Rathaus\nDie Arbeiten beginnen.\n/aktuelles/neues-rathaus","format":"org.matrix.custom.html","formatted_body":"Thema: Talbrunn - Aktuelles \u003ch4\u003eNeues Rathaus\u003c/h4\u003eDie Arbeiten beginnen.\u003cbr\u003e/aktuelles/neues-rathaus"})"},
                {"worked example: text from an indented page", kTown, "Neues Rathaus",
                 "\n\tDie Arbeiten\n\tbeginnen.\n", "/aktuelles/neues-rathaus",
                 R"({"msgtype":"m.text","body":"Thema: Talbrunn - Aktuelles \n#### Neues Rathaus\n\n    Die Arbeiten\n    beginnen.\n\n/aktuelles/neues-rathaus","format":"org.matrix.custom.html","formatted_body":"Thema: Talbrunn - Aktuelles \u003ch4\u003eNeues Rathaus\u003c/h4\u003e\u003cbr\u003e\tDie Arbeiten\u003cbr\u003e\tbeginnen.\u003cbr\u003e\u003cbr\u003e/aktuelles/neues-rathaus"})"},
                {"school topic", "Nordwald-Schule - Aktuelles", "Sportfest", "Am Freitag.",
                 "https://www.nordwald-schule.de/sportfest",
                 R"({"msgtype":"m.text","body":"Thema: Nordwald-Schule - Aktuelles \n#### Sportfest\nAm Freitag.\nhttps://www.nordwald-schule.de/sportfest","format":"org.matrix.custom.html","formatted_body":"Thema: Nordwald-Schule - Aktuelles \u003ch4\u003eSportfest\u003c/h4\u003eAm Freitag.\u003cbr\u003ehttps://www.nordwald-schule.de/sportfest"})"},
                {"empty header", kTown, "", "Text.", "/a",
                 R"({"msgtype":"m.text","body":"Thema: Talbrunn - Aktuelles \n#### \nText.\n/a","format":"org.matrix.custom.html","formatted_body":"Thema: Talbrunn - Aktuelles \u003ch4\u003e\u003c/h4\u003eText.\u003cbr\u003e/a"})"},
                {"empty content", kTown, "Titel", "", "/a",
                 R"({"msgtype":"m.text","body":"Thema: Talbrunn - Aktuelles \n#### Titel\n\n/a","format":"org.matrix.custom.html","formatted_body":"Thema: Talbrunn - Aktuelles \u003ch4\u003eTitel\u003c/h4\u003e\u003cbr\u003e/a"})"},
                {"empty url", kTown, "Titel", "Text. ", "",
                 R"({"msgtype":"m.text","body":"Thema: Talbrunn - Aktuelles \n#### Titel\nText.","format":"org.matrix.custom.html","formatted_body":"Thema: Talbrunn - Aktuelles \u003ch4\u003eTitel\u003c/h4\u003eText. \u003cbr\u003e"})"},
                {"everything empty", "", "", "", "",
                 R"({"msgtype":"m.text","body":"Thema:  \n####","format":"org.matrix.custom.html","formatted_body":"Thema:  \u003ch4\u003e\u003c/h4\u003e\u003cbr\u003e"})"},
                {"title on a line of its own, final blank kept", kTown,
                 "\nTitel ", "Text.", "/a", R"({"msgtype":"m.text","body":"Thema: Talbrunn - Aktuelles \n#### \nTitel \nText.\n/a","format":"org.matrix.custom.html","formatted_body":"Thema: Talbrunn - Aktuelles \u003ch4\u003e\u003cbr\u003eTitel \u003c/h4\u003eText.\u003cbr\u003e/a"})"},
                {"CR LF line ends", kTown, "Titel", "Zeile 1\r\nZeile 2\r\n", "/a",
                 R"({"msgtype":"m.text","body":"Thema: Talbrunn - Aktuelles \n#### Titel\nZeile 1\nZeile 2\n\n/a","format":"org.matrix.custom.html","formatted_body":"Thema: Talbrunn - Aktuelles \u003ch4\u003eTitel\u003c/h4\u003eZeile 1\r\u003cbr\u003eZeile 2\r\u003cbr\u003e\u003cbr\u003e/a"})"},
                {"lone CR", kTown, "Titel", "a\rb", "/a",
                 R"({"msgtype":"m.text","body":"Thema: Talbrunn - Aktuelles \n#### Titel\nab\n/a","format":"org.matrix.custom.html","formatted_body":"Thema: Talbrunn - Aktuelles \u003ch4\u003eTitel\u003c/h4\u003ea\rb\u003cbr\u003e/a"})"},
                {"tab in the title", kTown, "Neues\tRathaus", "Text.", "/a",
                 R"({"msgtype":"m.text","body":"Thema: Talbrunn - Aktuelles \n#### Neues    Rathaus\nText.\n/a","format":"org.matrix.custom.html","formatted_body":"Thema: Talbrunn - Aktuelles \u003ch4\u003eNeues\tRathaus\u003c/h4\u003eText.\u003cbr\u003e/a"})"},
                {"no-break spaces: removed at the end only", kTown, "\u00a0Titel\u00a0",
                 "Die\u00a0Arbeiten", "/a\u00a0\u00a0",
                 "{\"msgtype\":\"m.text\",\"body\":\"Thema: Talbrunn - Aktuelles \\n#### "
                 "\u00a0Titel\u00a0\\nDie\u00a0Arbeiten\\n/"
                 "a\",\"format\":\"org.matrix.custom.html\",\"formatted_body\":\"Thema: "
                 "Talbrunn - Aktuelles "
                 "\\u003ch4\\u003e\u00a0Titel\u00a0\\u003c/"
                 "h4\\u003eDie\u00a0Arbeiten\\u003cbr\\u003e/a\u00a0\u00a0\"}"},
                {"invalid UTF-8 in the title", kTown, "Caf\xe9 \xff\xc3", "Text.", "/a",
                 R"({"msgtype":"m.text","body":"Thema: Talbrunn - Aktuelles \n#### Caf\ufffd \ufffd\ufffd\nText.\n/a","format":"org.matrix.custom.html","formatted_body":"Thema: Talbrunn - Aktuelles \u003ch4\u003eCaf\ufffd \ufffd\ufffd\u003c/h4\u003eText.\u003cbr\u003e/a"})"},
                {"Markdown characters unchanged", kTown, "*Neu* _und_ #1 `x`", "Text.", "/a",
                 R"({"msgtype":"m.text","body":"Thema: Talbrunn - Aktuelles \n#### *Neu* _und_ #1 `x`\nText.\n/a","format":"org.matrix.custom.html","formatted_body":"Thema: Talbrunn - Aktuelles \u003ch4\u003e*Neu* _und_ #1 `x`\u003c/h4\u003eText.\u003cbr\u003e/a"})"},
                // The texts are escaped before they fill the template.
                {"'<' and '&' in the title stay characters", kTown, "a < b & c ", "Text.", "/a",
                 R"({"msgtype":"m.text","body":"Thema: Talbrunn - Aktuelles \n#### a \u003c b \u0026 c \nText.\n/a","format":"org.matrix.custom.html","formatted_body":"Thema: Talbrunn - Aktuelles \u003ch4\u003ea \u0026lt; b \u0026amp; c \u003c/h4\u003eText.\u003cbr\u003e/a"})"},
                {"'<!--' in the text swallows nothing", kTown, "Titel", "Neu <!-- alt", "/a",
                 R"({"msgtype":"m.text","body":"Thema: Talbrunn - Aktuelles \n#### Titel\nNeu \u003c!-- alt\n/a","format":"org.matrix.custom.html","formatted_body":"Thema: Talbrunn - Aktuelles \u003ch4\u003eTitel\u003c/h4\u003eNeu \u0026lt;!-- alt\u003cbr\u003e/a"})"},
                {"a reference name in the link's query stays", kTown, "Titel", "Text.",
                 "/suche?a=1&reg=2",
                 R"({"msgtype":"m.text","body":"Thema: Talbrunn - Aktuelles \n#### Titel\nText.\n/suche?a=1\u0026reg=2","format":"org.matrix.custom.html","formatted_body":"Thema: Talbrunn - Aktuelles \u003ch4\u003eTitel\u003c/h4\u003eText.\u003cbr\u003e/suche?a=1\u0026amp;reg=2"})"},
                {"markup and references in the text are shown", kTown, "Preis &euro; 5",
                 "<b>fett</b> &amp;", "/a",
                 R"({"msgtype":"m.text","body":"Thema: Talbrunn - Aktuelles \n#### Preis \u0026euro; 5\n\u003cb\u003efett\u003c/b\u003e \u0026amp;\n/a","format":"org.matrix.custom.html","formatted_body":"Thema: Talbrunn - Aktuelles \u003ch4\u003ePreis \u0026amp;euro; 5\u003c/h4\u003e\u0026lt;b\u0026gt;fett\u0026lt;/b\u0026gt; \u0026amp;amp;\u003cbr\u003e/a"})"},
                {"'>' in the topic", "A > B", "Titel", "Text.", "/a",
                 R"({"msgtype":"m.text","body":"Thema: A \u003e B \n#### Titel\nText.\n/a","format":"org.matrix.custom.html","formatted_body":"Thema: A \u0026gt; B \u003ch4\u003eTitel\u003c/h4\u003eText.\u003cbr\u003e/a"})"},
                {"a tag name in the title is no element", kTown, "</h4><h1>x", "Text.", "/a",
                 R"({"msgtype":"m.text","body":"Thema: Talbrunn - Aktuelles \n#### \u003c/h4\u003e\u003ch1\u003ex\nText.\n/a","format":"org.matrix.custom.html","formatted_body":"Thema: Talbrunn - Aktuelles \u003ch4\u003e\u0026lt;/h4\u0026gt;\u0026lt;h1\u0026gt;x\u003c/h4\u003eText.\u003cbr\u003e/a"})"},
            };
    // A failed case doesn't end the loop, so one run reports every case that differs.
    for (const auto& c : cases) {
        // No limit is passed, and the texts are far shorter than the default one, so nothing is
        // cut and no mark appears. The case name in the failure output is what tells the cases
        // apart.
        EXPECT_EQ(ContentJson(ComposeMessage(c.topic, c.header, c.content, c.url)), c.json)
            << c.name;
    }
}

// Looks at the record before it becomes JSON, so that a wrong field can be told from a wrong
// escape.
TEST(Content, RecordFields) {
    MessageContent message = ComposeMessage(kTown, "Titel", "a\nb", "/a");
    EXPECT_EQ(message.msgType, "m.text");
    // The line feeds are real ones here, and the one inside the text is kept as a line end.
    EXPECT_EQ(message.body, "Thema: Talbrunn - Aktuelles \n#### Titel\na\nb\n/a");
    EXPECT_EQ(message.format, "org.matrix.custom.html");
    EXPECT_EQ(message.formattedBody, "Thema: Talbrunn - Aktuelles <h4>Titel</h4>a<br>b<br>/a");
}

// The braces fill the record in the order msgType, body, format, formattedBody, so a change in the
// order of its fields would silently change what these cases mean.
TEST(Content, JsonLeavesOutEmptyFormat) {
    // With format and formattedBody both empty, both keys are left out rather than written with
    // empty values.
    EXPECT_EQ(ContentJson({"m.text", "plain", "", ""}), R"({"msgtype":"m.text","body":"plain"})");
    // An empty body, in contrast, is still written: msgtype and body are present even without any
    // text.
    EXPECT_EQ(ContentJson({"m.text", "", "", ""}), R"({"msgtype":"m.text","body":""})");
    // With a format set, both keys follow the body, in this order, and the markup is escaped by
    // the JSON step alone.
    EXPECT_EQ(
        ContentJson({"m.text", "b", "org.matrix.custom.html", "<b>b</b>"}),
        R"({"msgtype":"m.text","body":"b","format":"org.matrix.custom.html","formatted_body":"\u003cb\u003eb\u003c/b\u003e"})");
}

}  // namespace
