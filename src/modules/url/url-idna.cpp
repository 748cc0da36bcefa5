// The ASCII form of a host name, through libidn2.
#include "modules/url/url-idna.hpp"

#include <idn2.h>

#include "modules/io/c-handle.hpp"

namespace url {

std::optional<std::string> ToAscii(const std::string& host) {
    char* raw = nullptr;
    const int rc = idn2_to_ascii_8z(host.c_str(), &raw, IDN2_NFC_INPUT | IDN2_NONTRANSITIONAL);
    io::Handle<char, idn2_free> output(raw);
    if (rc != IDN2_OK || output == nullptr) return std::nullopt;
    return std::string(output.get());
}

}  // namespace url
