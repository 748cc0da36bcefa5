#pragma once
// SHA-256 over a stream of byte strings, through OpenSSL's EVP interface.

#include <string>
#include <string_view>

struct evp_md_ctx_st;

namespace bench {

class Sha256 {
  public:
    // Throws std::runtime_error when OpenSSL cannot set up the digest.
    Sha256();
    Sha256(Sha256&& other) noexcept;
    Sha256& operator=(Sha256&& other) noexcept;
    Sha256(const Sha256&) = delete;
    Sha256& operator=(const Sha256&) = delete;
    ~Sha256();

    void Update(std::string_view bytes);
    // The digest of everything added, in lower-case hexadecimal. Ends the
    // stream: nothing may be added afterwards.
    std::string HexDigest();

  private:
    evp_md_ctx_st* ctx_ = nullptr;
};

}  // namespace bench
