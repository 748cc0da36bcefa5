// Gzip members in stored deflate blocks (RFC 1952, RFC 1951), for test
// servers that send compressed bodies.
#include "support/gzip.hpp"

#include <array>
#include <cstdint>

namespace testing_support {
namespace {

std::uint32_t Crc32(std::string_view data) {
    // Built once, on the first call, with one entry for each byte value, so the loop below
    // advances the checksum by a byte at a time instead of a bit.
    static const auto table = [] {
        std::array<std::uint32_t, 256> t{};
        for (std::uint32_t i = 0; i < 256; ++i) {
            std::uint32_t c = i;
            for (int k = 0; k < 8; ++k) c = (c & 1) ? 0xEDB88320u ^ (c >> 1) : c >> 1;
            t[i] = c;
        }
        return t;
    }();
    std::uint32_t crc = 0xFFFFFFFFu;
    for (unsigned char b : data) crc = table[(crc ^ b) & 0xFF] ^ (crc >> 8);
    return crc ^ 0xFFFFFFFFu;
}

void AppendLe32(std::string& out, std::uint32_t v) {
    for (int i = 0; i < 4; ++i) out += static_cast<char>((v >> (8 * i)) & 0xFF);
}

}  // namespace

std::string GzipStored(std::string_view data) {
    // RFC 1952 header: magic, deflate, no flags, no time, no extra flags, unknown OS.
    std::string out("\x1f\x8b\x08\x00\x00\x00\x00\x00\x00\xff", 10);
    std::string_view rest = data;
    // The body runs at least once, so empty data still gets the final block that deflate requires.
    // 70000 bytes become a block of 65535 with flag 0 and one of 4465 with flag 1.
    do {
        // A stored block's length field has 16 bits, hence the cap of 65535.
        std::size_t n = rest.size() < 65535 ? rest.size() : 65535;
        bool last = n == rest.size();
        // RFC 1951 stored block: BFINAL/BTYPE=00, then LEN and its complement.
        out += static_cast<char>(last ? 1 : 0);
        auto len = static_cast<std::uint16_t>(n);
        auto nlen = static_cast<std::uint16_t>(~len);
        out += static_cast<char>(len & 0xFF);
        out += static_cast<char>(len >> 8);
        out += static_cast<char>(nlen & 0xFF);
        out += static_cast<char>(nlen >> 8);
        out.append(rest.substr(0, n));
        rest.remove_prefix(n);
    } while (!rest.empty());
    AppendLe32(out, Crc32(data));
    // Gzip defines this field as the length modulo 2^32, so the narrowing cast matches the format.
    AppendLe32(out, static_cast<std::uint32_t>(data.size()));
    return out;
}

}  // namespace testing_support
