// The Encoding Standard's decoders that pages need (the single-byte
// encodings, UTF-16BE/LE, x-user-defined, replacement) and the decoding of a
// page within limits.
#include <algorithm>
#include <array>

#include "modules/charset/charset-tables.hpp"
#include "modules/charset/charset.hpp"

namespace charset {
namespace {

// The stopwatch of the decoding's time limit (see timing/clock.hpp).
using Clock = std::chrono::steady_clock;

constexpr char32_t kReplacement = 0xFFFD;

// Writes the code point as UTF-8 at `out`; returns the byte after it.
char* PutUtf8(char32_t cp, char* out) {
    if (cp < 0x80) {
        *out++ = static_cast<char>(cp);
    } else if (cp < 0x800) {
        *out++ = static_cast<char>(0xC0 | (cp >> 6));
        *out++ = static_cast<char>(0x80 | (cp & 0x3F));
    } else if (cp < 0x10000) {
        *out++ = static_cast<char>(0xE0 | (cp >> 12));
        *out++ = static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        *out++ = static_cast<char>(0x80 | (cp & 0x3F));
    } else {
        *out++ = static_cast<char>(0xF0 | (cp >> 18));
        *out++ = static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
        *out++ = static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        *out++ = static_cast<char>(0x80 | (cp & 0x3F));
    }
    return out;
}

// The UTF-8 form of each byte 0x80-0xFF of a single-byte encoding: its
// length, then its bytes.
using HighUtf8 = std::array<std::array<char, 4>, 128>;

HighUtf8 ToUtf8(const HighHalf& high) {
    HighUtf8 out{};
    for (std::size_t i = 0; i < high.size(); ++i) {
        const char32_t cp = high[i] == 0 ? kReplacement : high[i];
        char* end = PutUtf8(cp, out[i].data() + 1);
        out[i][0] = static_cast<char>(end - out[i].data() - 1);
    }
    return out;
}

// A decoder that takes its input in pieces: the state between two pieces is
// its own. Every Feed appends UTF-8 to `out`.
class Decoder {
  public:
    explicit Decoder(Encoding encoding) : encoding_(encoding) {
        if (const HighHalf* high = kEncodings[static_cast<int>(encoding)].high)
            high_ = ToUtf8(*high);
    }

    // The most UTF-8 bytes that `n` bytes of input can give (and the end).
    static std::size_t MostOutput(std::size_t n) { return 3 * n + 8; }

    void Feed(std::string_view in, std::string& out) {
        const std::size_t from = out.size();
        out.resize(from + MostOutput(in.size()));
        char* begin = out.data() + from;
        char* end = begin;
        switch (encoding_) {
            case Encoding::Utf16Be:
            case Encoding::Utf16Le:
                end = Utf16(in, end, encoding_ == Encoding::Utf16Be);
                break;
            case Encoding::XUserDefined:
                for (char c : in) {
                    const auto b = static_cast<unsigned char>(c);
                    end = PutUtf8(b < 0x80 ? b : 0xF780 + b - 0x80, end);
                }
                break;
            case Encoding::Replacement:
                // The whole input is one error; an empty one is nothing.
                if (!in.empty() && !replaced_) end = PutUtf8(kReplacement, end);
                replaced_ = replaced_ || !in.empty();
                break;
            default:
                if (high_) {
                    end = SingleByte(in, end);
                } else {
                    end = std::copy(in.begin(), in.end(), end);
                }
        }
        out.resize(from + static_cast<std::size_t>(end - begin));
    }

    // The end of the input: a UTF-16 code unit or surrogate pair left open
    // is one error.
    void Finish(std::string& out) {
        if (leadByte_ || leadSurrogate_) {
            char buffer[4];
            out.append(buffer, PutUtf8(kReplacement, buffer));
        }
        leadByte_.reset();
        leadSurrogate_.reset();
    }

  private:
    char* SingleByte(std::string_view in, char* out) const {
        const HighUtf8& high = *high_;
        for (char c : in) {
            const auto b = static_cast<unsigned char>(c);
            if (b < 0x80) {
                *out++ = c;
            } else {
                const std::array<char, 4>& seq = high[b - 0x80];
                // Copying all three bytes and then counting the real length
                // avoids a branch per length.
                out[0] = seq[1];
                out[1] = seq[2];
                out[2] = seq[3];
                out += seq[0];
            }
        }
        return out;
    }

    // The Encoding Standard's shared UTF-16 decoder.
    char* Utf16(std::string_view in, char* out, bool bigEndian) {
        for (char c : in) {
            const auto byte = static_cast<unsigned char>(c);
            if (!leadByte_) {
                leadByte_ = byte;
                continue;
            }
            const char16_t unit = bigEndian ? static_cast<char16_t>((*leadByte_ << 8) | byte)
                                            : static_cast<char16_t>((byte << 8) | *leadByte_);
            leadByte_.reset();
            if (leadSurrogate_) {
                const char16_t lead = *leadSurrogate_;
                leadSurrogate_.reset();
                if (unit >= 0xDC00 && unit <= 0xDFFF) {
                    out = PutUtf8(0x10000 + ((lead - 0xD800) << 10) + (unit - 0xDC00), out);
                    continue;
                }
                // A lead surrogate without its trail is an error; the unit
                // after it is read on its own.
                out = PutUtf8(kReplacement, out);
            }
            if (unit >= 0xD800 && unit <= 0xDBFF) {
                leadSurrogate_ = unit;
            } else if (unit >= 0xDC00 && unit <= 0xDFFF) {
                out = PutUtf8(kReplacement, out);
            } else {
                out = PutUtf8(unit, out);
            }
        }
        return out;
    }

    Encoding encoding_;
    std::optional<HighUtf8> high_;
    std::optional<unsigned char> leadByte_;
    std::optional<char16_t> leadSurrogate_;
    bool replaced_ = false;
};

}  // namespace

bool Decodes(Encoding encoding) {
    switch (encoding) {
        case Encoding::Utf16Be:
        case Encoding::Utf16Le:
        case Encoding::XUserDefined:
        case Encoding::Replacement:
            return true;
        default:
            return kEncodings[static_cast<int>(encoding)].high != nullptr;
    }
}

tl::expected<Decoded, GaveUp> DecodeForParse(std::string_view bytes, std::string_view contentType,
                                             const DecodeLimits& limits) {
    const auto started = Clock::now();
    const Sniffed sniffed = Sniff(bytes, contentType);
    DecodeLimits rest = limits;
    if (rest.time != std::chrono::nanoseconds::max()) rest.time -= Clock::now() - started;
    return DecodeForParse(bytes, sniffed, rest).map([&](Decoded decoded) {
        decoded.spent = Clock::now() - started;
        return decoded;
    });
}

tl::expected<Decoded, GaveUp> DecodeForParse(std::string_view bytes, const Sniffed& sniffed,
                                             const DecodeLimits& limits) {
    const auto started = Clock::now();
    Decoded decoded;
    decoded.source = sniffed.source;
    decoded.skip = sniffed.bomBytes;
    if (!Decodes(sniffed.encoding)) {
        // UTF-8, or a multi-byte legacy encoding read as UTF-8 in its place.
        if (sniffed.encoding != Encoding::Utf8) decoded.notDecoded = Name(sniffed.encoding);
        decoded.spent = Clock::now() - started;
        return decoded;
    }
    decoded.encoding = Name(sniffed.encoding);
    decoded.converted = true;
    const std::string_view in = bytes.substr(sniffed.bomBytes);
    // Most of a page is ASCII markup: about its own size, and more as needed.
    decoded.utf8.reserve(std::min(in.size() + in.size() / 8 + 64, limits.memoryBytes));
    Decoder decoder(sniffed.encoding);
    const std::size_t chunk = std::max<std::size_t>(limits.chunkBytes, 2);
    for (std::size_t at = 0; at < in.size(); at += chunk) {
        // Reserving for the chunk first keeps what the string holds in step
        // with what it may hold.
        const std::size_t need = decoded.utf8.size() + Decoder::MostOutput(chunk);
        if (need > decoded.utf8.capacity())
            decoded.utf8.reserve(std::max(need, decoded.utf8.capacity() * 3 / 2));
        decoder.Feed(in.substr(at, chunk), decoded.utf8);
        if (decoded.utf8.capacity() > limits.memoryBytes)
            return tl::make_unexpected(GaveUp{GaveUp::Reason::Memory, decoded.utf8.size()});
        if (Clock::now() - started >= limits.time)
            return tl::make_unexpected(GaveUp{GaveUp::Reason::Time, decoded.utf8.size()});
    }
    decoder.Finish(decoded.utf8);
    decoded.heldBytes = decoded.utf8.capacity();
    decoded.spent = Clock::now() - started;
    return decoded;
}

}  // namespace charset
