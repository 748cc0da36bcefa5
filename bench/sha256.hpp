#pragma once
// SHA-256 (FIPS 180-4) over a stream of byte strings, for the extract
// command's digest of what it read. Written here rather than taken from a
// cryptography library, so that extract loads nothing the checks do not:
// its peak memory is then that of a check.

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace bench {

class Sha256 {
  public:
    Sha256();

    void Update(std::string_view bytes);
    // The digest of everything added, in lower-case hexadecimal. Ends the
    // stream: nothing may be added afterwards.
    std::string HexDigest();

  private:
    void Compress(const unsigned char* block);

    std::array<std::uint32_t, 8> state_;
    std::array<unsigned char, 64> block_{};  // the bytes not yet compressed
    std::size_t filled_ = 0;                 // how many of block_ hold them
    std::uint64_t length_ = 0;               // bytes added in all
};

}  // namespace bench
