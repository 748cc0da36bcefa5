// The encoding sniffing and the decoders: tables of cases whose expectations
// come from the HTML standard and the Encoding Standard. Debian's html5lib
// finds the same encodings for the prescan cases but four, where it reads the
// standard otherwise (marked "html5lib: ...").
#include "modules/charset/charset.hpp"

#include <gtest/gtest.h>

#include <string>

namespace {

using charset::Encoding;
using charset::Source;

std::string Padded(std::string head, std::size_t size) {
    head.resize(size, ' ');
    return head;
}

TEST(CharsetSniff, TakesTheBomThenTheHeaderThenTheMetaElseUtf8) {
    struct Case {
        std::string bytes;
        std::string contentType;
        std::string_view encoding;
        Source source;
    };
    const std::string latinMeta = "<meta charset=\"iso-8859-15\"><p>x";
    const Case cases[] = {
        // The byte order mark beats the header, the header beats the meta.
        {"\xEF\xBB\xBF" + latinMeta, "text/html; charset=windows-1250", "UTF-8", Source::Bom},
        {"\xFF\xFE<\0p\0", "text/html; charset=utf-8", "UTF-16LE", Source::Bom},
        {"\xFE\xFF\0<\0p", "", "UTF-16BE", Source::Bom},
        {latinMeta, "text/html; charset=windows-1250", "windows-1250", Source::Header},
        {latinMeta, "text/html", "ISO-8859-15", Source::Meta},
        {latinMeta, "", "ISO-8859-15", Source::Meta},
        {"<p>no declaration", "text/html", "UTF-8", Source::Default},
        {"", "", "UTF-8", Source::Default},
        // Labels: case, blanks and quotes in the header.
        {"", "text/html; charset=ISO-8859-1", "windows-1252", Source::Header},
        {"", "text/html;charset=\"Latin1\"", "windows-1252", Source::Header},
        {"", "TEXT/HTML ; CHARSET = latin1", "UTF-8", Source::Default},  // "charset " is no name
        {"", "text/html; charset= latin1", "windows-1252", Source::Header},
        {"", "text/html; charset=\" latin1 \"", "windows-1252", Source::Header},
        {"", "text/html; charset=\"lat\\in1\"", "windows-1252", Source::Header},
        {"", "text/html; charset=us-ascii; charset=utf-8", "windows-1252", Source::Header},
        {"", "text/html; x=\";charset=koi8-r\"; charset=l2", "ISO-8859-2", Source::Header},
        {"", "text/html; charset=utf-16", "UTF-16LE", Source::Header},
        {"", "text/html; charset=x-user-defined", "x-user-defined", Source::Header},
        {"", "text/html; charset=iso-2022-kr", "replacement", Source::Header},
        {"", "html; charset=latin1", "UTF-8", Source::Default},  // no MIME type
        // An unknown label in the header leaves it to the meta, then UTF-8.
        {"", "text/html; charset=klingon", "UTF-8", Source::Default},
        {latinMeta, "text/html; charset=klingon", "ISO-8859-15", Source::Meta},
        // The meta's labels.
        {"<META CHARSET=' WINDOWS-1252\t'>", "", "windows-1252", Source::Meta},
        {"<meta charset=latin2>", "", "ISO-8859-2", Source::Meta},
        {"<meta http-equiv=\"Content-Type\" content=\"text/html; charset=iso-8859-1\">", "",
         "windows-1252", Source::Meta},
        {"<meta content=\"text/html; charset='koi8-r'\" http-equiv=content-type>", "", "KOI8-R",
         Source::Meta},
        {"<meta content=\"text/html; charset=koi8-r\">", "", "UTF-8",
         Source::Default},  // no pragma
        {"<meta http-equiv=refresh content=\"charset=koi8-r\">", "", "UTF-8", Source::Default},
        // html5lib: nothing (it stops at the first "charset" not followed by "=").
        {"<meta content=\"charsetcharset = x-cp1251;\" http-equiv=content-type>", "",
         "windows-1251", Source::Meta},
        // UTF-16 from a meta means UTF-8; x-user-defined means windows-1252.
        {"<meta charset=utf-16le>", "", "UTF-8", Source::Meta},
        {"<meta charset=x-user-defined>", "", "windows-1252", Source::Meta},
        // An unknown label is passed over: a later meta counts, else UTF-8.
        {"<meta charset=klingon>", "", "UTF-8", Source::Default},
        {"<meta charset=klingon><meta charset=latin1>", "", "windows-1252", Source::Meta},
        // A charset attribute beats a content one; a repeated attribute counts once.
        // html5lib: KOI8-R (it stops at the content attribute).
        {"<meta http-equiv=content-type content='charset=koi8-r' charset=l2>", "", "ISO-8859-2",
         Source::Meta},
        {"<meta charset=l2 charset=koi8-r>", "", "ISO-8859-2", Source::Meta},
        // Comments, other tags' attributes and declarations are skipped.
        {"<!-- <meta charset=koi8-r> --><meta charset=l2>", "", "ISO-8859-2", Source::Meta},
        {"<!--><meta charset=l2>", "", "ISO-8859-2", Source::Meta},  // html5lib: nothing
        {"<div title='<meta charset=koi8-r>'><meta charset=l2>", "", "ISO-8859-2", Source::Meta},
        // "<?" runs to the first ">", the one of the meta inside it.
        {"<!doctype html><?x <meta charset=koi8-r>?><meta charset=l2>", "", "ISO-8859-2",
         Source::Meta},
        {"<metal charset=l2>", "", "UTF-8", Source::Default},
        {"<meta/charset=l2>", "", "ISO-8859-2", Source::Meta},  // html5lib: nothing
        {"<meta charset=l2", "", "UTF-8", Source::Default},     // the input ends in the tag
        // The window: a meta inside the first 1024 bytes is seen, one after it not.
        {Padded("<p>", 1000) + "<meta charset=l2>", "", "ISO-8859-2", Source::Meta},
        {Padded("<p>", 1010) + "<meta charset=l2>", "", "UTF-8", Source::Default},
        {Padded("<p>", 1024) + "<meta charset=l2>", "", "UTF-8", Source::Default},
        {"<!-- " + Padded("", 1030) + "--><meta charset=l2>", "", "UTF-8", Source::Default},
    };
    for (const Case& c : cases) {
        const charset::Sniffed sniffed = charset::Sniff(c.bytes, c.contentType);
        EXPECT_EQ(charset::Name(sniffed.encoding), c.encoding)
            << c.bytes.substr(0, 80) << " | " << c.contentType;
        EXPECT_EQ(sniffed.source, c.source) << c.bytes.substr(0, 80) << " | " << c.contentType;
    }
}

TEST(CharsetLabels, MapAsTheEncodingStandardDoes) {
    struct Case {
        std::string_view label;
        std::optional<std::string_view> encoding;
    };
    const Case cases[] = {
        {"utf8", "UTF-8"},
        {"unicode-1-1-utf-8", "UTF-8"},
        {"ascii", "windows-1252"},
        {"us-ascii", "windows-1252"},
        {"iso-8859-1", "windows-1252"},
        {"ISO_8859-1:1987", "windows-1252"},
        {"latin1", "windows-1252"},
        {"cp819", "windows-1252"},
        {"iso-8859-9", "windows-1254"},
        {"latin9", std::nullopt},  // not a label; l9 is
        {"l9", "ISO-8859-15"},
        {"iso-8859-11", "windows-874"},
        {"x-mac-ukrainian", "x-mac-cyrillic"},
        {"koi8-ru", "KOI8-U"},
        {"sjis", "Shift_JIS"},
        {"gb2312", "GBK"},
        {"hz-gb-2312", "replacement"},
        {"replacement", std::nullopt},
        {"utf-16", "UTF-16LE"},
        {"unicodefffe", "UTF-16BE"},
        {" \t\n\f\rutf-8\r\n", "UTF-8"},
        {"\vutf-8", std::nullopt},  // vertical tab is no ASCII white space
        {"utf-8\xC2\xA0", std::nullopt},
        {"", std::nullopt},
        {"utf-8 x", std::nullopt},
    };
    for (const Case& c : cases) {
        const std::optional<Encoding> found = charset::ForLabel(c.label);
        ASSERT_EQ(found.has_value(), c.encoding.has_value()) << c.label;
        if (found) {
            EXPECT_EQ(charset::Name(*found), *c.encoding) << c.label;
        }
    }
}

TEST(CharsetDecode, DecodesAsTheEncodingStandardDoes) {
    struct Case {
        Encoding encoding;
        std::string bytes;
        std::string utf8;
    };
    const Case cases[] = {
        // windows-1252's 0x80-0x9F, the five the standard maps to C1 controls included.
        {Encoding::Windows1252, "\x80\x81\x82\x8D\x8F\x90\x9D\x9F",
         "€\u0081‚\u008D\u008F\u0090\u009DŸ"},
        {Encoding::Windows1252,
         "Gr\xF6\xDF"
         "e \x84Sch\xFCler\x93 \x96 5 \x80",
         "Größe „Schüler“ – 5 €"},
        {Encoding::Windows1252, "\xA0\xFF", "\u00A0ÿ"},
        // ISO-8859-15's euro sign; its 0x80-0x9F are the C1 controls.
        {Encoding::Iso8859_15, "\xA4 \xBC \x80", "€ Œ \u0080"},
        {Encoding::Iso8859_2, "\xB1\xE6", "ąć"},
        {Encoding::Koi8U, "\xAE\xBE", "ўЎ"},
        {Encoding::Windows1255, "\xCA", "\u05BA"},
        // Bytes a single-byte encoding leaves undefined become U+FFFD.
        {Encoding::Windows1253, "\xAA\xD2\xFF", "\uFFFD\uFFFD\uFFFD"},
        {Encoding::Iso8859_3, "a\xA5z", "a\uFFFDz"},
        {Encoding::Windows874, "\xDB\x81", "\uFFFD\u0081"},
        // UTF-16: surrogate pairs; unpaired surrogates and an odd last byte are errors.
        {Encoding::Utf16Le, std::string("A\0\xE4\0", 4), "Aä"},
        {Encoding::Utf16Be, std::string("\0A\0\xE4", 4), "Aä"},
        {Encoding::Utf16Le, std::string("\x3D\xD8\x00\xDE", 4), "😀"},
        {Encoding::Utf16Be, std::string("\xD8\x3D\xDE\x00", 4), "😀"},
        {Encoding::Utf16Le,
         std::string("\x3D\xD8"
                     "A\0",
                     4),
         "\uFFFDA"},
        {Encoding::Utf16Le, std::string("\x3D\xD8\x3D\xD8\x00\xDE", 6), "\uFFFD😀"},
        {Encoding::Utf16Le,
         std::string("\x00\xDE"
                     "A\0",
                     4),
         "\uFFFDA"},
        {Encoding::Utf16Le, "\x3D\xD8", "\uFFFD"},
        {Encoding::Utf16Le, std::string("A\0B", 3), "A\uFFFD"},
        {Encoding::Utf16Le, std::string("\x3D\xD8\x00", 3),
         "\uFFFD"},  // an open pair and an odd byte: one error
        {Encoding::Utf16Le, "", ""},
        // x-user-defined and replacement.
        {Encoding::XUserDefined, "a\x80\xFF", "a\uF780\uF7FF"},
        {Encoding::Replacement, "anything at all", "\uFFFD"},
        {Encoding::Replacement, "", ""},
        // Multi-byte legacy encodings are not decoded: the bytes stay.
        {Encoding::ShiftJis, "\x82\xA0", "\x82\xA0"},
    };
    for (const Case& c : cases) {
        // Declared in the response's header, which the bytes cannot overrule
        // (none starts with a byte order mark); "replacement" is no label of
        // its own encoding.
        const std::string label = c.encoding == Encoding::Replacement
                                      ? "hz-gb-2312"
                                      : std::string(charset::Name(c.encoding));
        const charset::Decoded decoded =
            charset::DecodeForParse(c.bytes, "text/html; charset=" + label).value();
        EXPECT_EQ(decoded.source, Source::Header) << label;
        EXPECT_EQ(decoded.Text(c.bytes), c.utf8) << label << " " << c.bytes;
    }
}

TEST(CharsetDecodeForParse, UsesAUtf8PageAsItIs) {
    const std::string page =
        "<p>Gr\xC3\xB6\xC3\x9F"
        "e \xFF</p>";  // an invalid byte too
    const charset::Decoded plain =
        charset::DecodeForParse(page, "text/html; charset=utf-8").value();
    EXPECT_FALSE(plain.converted);
    EXPECT_EQ(plain.heldBytes, 0u);
    EXPECT_EQ(plain.Text(page).data(), page.data());  // not copied
    EXPECT_EQ(plain.Text(page), page);
    EXPECT_EQ(plain.encoding, "UTF-8");
    EXPECT_EQ(plain.source, Source::Header);

    const std::string bom = "\xEF\xBB\xBF" + page;
    const charset::Decoded marked = charset::DecodeForParse(bom, "").value();
    EXPECT_FALSE(marked.converted);
    EXPECT_EQ(marked.Text(bom).data(), bom.data() + 3);
    EXPECT_EQ(marked.source, Source::Bom);

    const std::string japanese = "<meta charset=shift_jis><p>\x82\xA0";
    const charset::Decoded legacy = charset::DecodeForParse(japanese, "").value();
    EXPECT_FALSE(legacy.converted);
    EXPECT_EQ(legacy.encoding, "UTF-8");
    EXPECT_EQ(legacy.notDecoded, "Shift_JIS");
    EXPECT_EQ(legacy.Text(japanese), japanese);
}

TEST(CharsetDecodeForParse, ConvertsInChunksLeavingTheBomOut) {
    std::string page = "\xFF\xFE";
    std::string expected;
    for (int i = 0; i < 1000; ++i) {
        page += std::string("<\0p\0>\0\xE4\0\x3D\xD8\x00\xDE", 12);
        expected += "<p>ä😀";
    }
    page += "\x3D\xD8";  // an unpaired lead surrogate at the end
    expected += "\uFFFD";
    // Chunks of odd sizes split code units and surrogate pairs.
    for (std::size_t chunk : {1u, 3u, 7u, 1000u, 64u * 1024}) {
        const auto decoded = charset::DecodeForParse(page, "", {.chunkBytes = chunk});
        ASSERT_TRUE(decoded) << chunk;
        EXPECT_TRUE(decoded->converted);
        EXPECT_EQ(decoded->encoding, "UTF-16LE");
        EXPECT_EQ(decoded->Text(page), expected) << chunk;
        EXPECT_GE(decoded->heldBytes, expected.size());
    }
}

TEST(CharsetDecodeForParse, GivesUpPastItsLimits) {
    const std::string page = "<meta charset=latin1>" + std::string(100'000, '\xE4');
    const auto whole = charset::DecodeForParse(page, "");
    ASSERT_TRUE(whole);
    EXPECT_EQ(whole->utf8.size(), 21 + 200'000u);

    const auto tooLarge =
        charset::DecodeForParse(page, "", {.memoryBytes = 50'000, .chunkBytes = 4096});
    ASSERT_FALSE(tooLarge);
    EXPECT_EQ(tooLarge.error().reason, charset::GaveUp::Reason::Memory);
    EXPECT_LT(tooLarge.error().convertedBytes, 60'000u);  // it stopped within a chunk or so

    const auto tooLong = charset::DecodeForParse(
        page, "", {.time = std::chrono::nanoseconds(0), .chunkBytes = 4096});
    ASSERT_FALSE(tooLong);
    EXPECT_EQ(tooLong.error().reason, charset::GaveUp::Reason::Time);
    EXPECT_LE(tooLong.error().convertedBytes, 2 * 4096u + 100);  // after the first chunk
}

}  // namespace
