// Any bytes as config.yaml: decoding must never crash, hang or leak.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "modules/config/config.hpp"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    auto result = config::DecodeConfig(std::string_view(reinterpret_cast<const char*>(data), size));
    if (!result && result.error().empty()) __builtin_trap();
    return 0;
}
