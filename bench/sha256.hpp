#pragma once
// SHA-256 over a stream of byte strings, through OpenSSL's EVP interface.

#include <string>
#include <string_view>

#include "modules/io/c-handle.hpp"

struct evp_md_ctx_st;

namespace bench {

// OpenSSL's free function for a digest context, behind a declaration of the
// code's own so that this header needs none of OpenSSL's.
void FreeDigestContext(evp_md_ctx_st* ctx) noexcept;

// Move-only.
class Sha256 {
  public:
    // Throws std::runtime_error when OpenSSL cannot set up the digest.
    Sha256();

    void Update(std::string_view bytes);
    // The digest of everything added, in lower-case hexadecimal. Ends the
    // stream: nothing may be added afterwards.
    std::string HexDigest();

  private:
    io::Handle<evp_md_ctx_st, FreeDigestContext> ctx_;
};

}  // namespace bench
