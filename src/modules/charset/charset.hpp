#pragma once
// The character encoding of a fetched page, found as the HTML standard's
// encoding sniffing finds it, and the page converted to UTF-8 for the parser:
// a byte order mark; else the charset parameter of the response's
// Content-Type; else a <meta> in the first 1024 bytes; else UTF-8. Labels and
// decoders are the Encoding Standard's.
//
// A page in UTF-8 (declared, or not declared at all) is used as it is, not
// copied and not checked: bytes that are not UTF-8 reach the parser as they
// are, which passes them through. The multi-byte legacy encodings (GBK,
// gb18030, Big5, EUC-JP, ISO-2022-JP, Shift_JIS, EUC-KR) are recognised but
// not decoded: a page declared in one is read as UTF-8, as it was before
// pages were decoded at all (see Decoded::notDecoded).

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <tl/expected.hpp>

#include "modules/charset/charset-encodings.hpp"

namespace charset {

// How many bytes at the start of a page the prescan for <meta> reads.
inline constexpr std::size_t kPrescanBytes = 1024;
// How many bytes of the page are decoded between two reads of the limits.
inline constexpr std::size_t kDecodeChunkBytes = 64 * 1024;

// The encoding's name as the Encoding Standard writes it ("windows-1252",
// "UTF-8", "ISO-8859-15", "Shift_JIS").
std::string_view Name(Encoding encoding);

// The Encoding Standard's "get an encoding": the label without leading and
// trailing ASCII white space, compared without ASCII case; nullopt for a
// label it does not know.
std::optional<Encoding> ForLabel(std::string_view label);

// The charset parameter of a Content-Type field value, as the MIME type
// parser of the Fetch standard reads it ("text/html; charset=\"latin1\""
// gives latin1); nullopt when the value is no MIME type or has no charset.
std::optional<std::string> CharsetParameter(std::string_view contentType);

// The HTML standard's prescan of the first kPrescanBytes of `bytes` for a
// <meta charset> or a <meta http-equiv="Content-Type" content="...;
// charset=...">, skipping comments and the attributes of other tags. A
// UTF-16 encoding found there reads as UTF-8, x-user-defined as
// windows-1252. nullopt when none is found in that window.
std::optional<Encoding> Prescan(std::string_view bytes);

// Where the encoding came from.
enum class Source { Bom, Header, Meta, Default };

struct Sniffed {
    Encoding encoding = Encoding::Utf8;
    Source source = Source::Default;
    std::size_t bomBytes = 0;  // the byte order mark's length, with Source::Bom
};

// The encoding sniffing: a byte order mark (UTF-8, UTF-16BE, UTF-16LE); else
// the charset of `contentType` (the response's Content-Type; empty when
// there is none), when it names a known encoding; else the prescan; else
// UTF-8.
Sniffed Sniff(std::string_view bytes, std::string_view contentType);

// Whether the encoding is decoded (the single-byte encodings, UTF-16BE/LE,
// x-user-defined, replacement) or read as UTF-8 (UTF-8 itself and the
// multi-byte legacy encodings).
bool Decodes(Encoding encoding);

// What decoding a page may take; the parse's limits less what decoding
// spent are left for the parse.
struct DecodeLimits {
    std::chrono::nanoseconds time = std::chrono::nanoseconds::max();
    std::size_t memoryBytes = SIZE_MAX;          // the capacity of the converted text
    std::size_t chunkBytes = kDecodeChunkBytes;  // input decoded between two reads of the limits
};

// Why decoding gave up, and how far it had got.
struct GaveUp {
    enum class Reason { Time, Memory };
    Reason reason = Reason::Time;
    std::size_t convertedBytes = 0;  // of the page in UTF-8 when it stopped
};

struct Decoded {
    std::string_view encoding = "UTF-8";  // the name of the encoding the page is read in
    Source source = Source::Default;
    // The name of a declared multi-byte legacy encoding, when the page is
    // read as UTF-8 in its place.
    std::optional<std::string_view> notDecoded{};
    bool converted = false;  // `utf8` holds the page; otherwise the input is used as it is
    std::string utf8{};      // the page in UTF-8, when converted
    std::size_t skip = 0;    // unconverted: the byte order mark to leave out
    std::chrono::nanoseconds spent{0};  // how long sniffing and decoding took
    std::size_t heldBytes = 0;          // the memory the converted text holds

    // The page for the parser: `utf8`, or `bytes` (the input given to
    // DecodeForParse) without its byte order mark.
    std::string_view Text(std::string_view bytes) const {
        return converted ? std::string_view(utf8) : bytes.substr(skip);
    }
};

// Sniffs the page's encoding (see Sniff) and converts the page to UTF-8
// where it is in another, in chunks of limits.chunkBytes, giving up once
// that has taken longer than limits.time or the converted text holds more
// than limits.memoryBytes (the converted text is then dropped). A page in
// UTF-8 is not copied.
tl::expected<Decoded, GaveUp> DecodeForParse(std::string_view bytes, std::string_view contentType,
                                             const DecodeLimits& limits = {});

// The same conversion for an encoding sniffed already: `sniffed` is what
// Sniff found in `bytes`; only the conversion counts against `limits`.
tl::expected<Decoded, GaveUp> DecodeForParse(std::string_view bytes, const Sniffed& sniffed,
                                             const DecodeLimits& limits = {});

}  // namespace charset
