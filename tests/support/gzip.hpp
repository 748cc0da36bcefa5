#pragma once
// Gzip for test servers that send compressed bodies.

#include <string>
#include <string_view>

namespace testing_support {

// A valid gzip member holding `data` in stored (uncompressed) deflate blocks:
// enough to check that a client decodes Content-Encoding: gzip.
std::string GzipStored(std::string_view data);

}  // namespace testing_support
