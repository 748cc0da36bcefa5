#include "matrix-bot/stack-frame.hpp"

#include <cxxabi.h>
#include <dlfcn.h>
#include <link.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <memory>

namespace matrixbot {

namespace {

std::string Hex(std::uintptr_t value) {
    char buffer[2 * sizeof value + 1];
    std::snprintf(buffer, sizeof buffer, "%jx", static_cast<std::uintmax_t>(value));
    return buffer;
}

// The C++ name of the symbol `name`, or `name` itself where it is none
// (main, a C function) or cannot be demangled.
std::string Demangled(const char* name) {
    int status = 0;
    const std::unique_ptr<char, decltype(&std::free)> demangled(
        abi::__cxa_demangle(name, nullptr, nullptr, &status), &std::free);
    return status == 0 && demangled ? std::string(demangled.get()) : std::string(name);
}

}  // namespace

std::string FrameLine(void* address) {
    const auto at = reinterpret_cast<std::uintptr_t>(address);
    std::string line;
    Dl_info info{};
    link_map* map = nullptr;
    if (dladdr1(address, &info, reinterpret_cast<void**>(&map), RTLD_DL_LINKMAP) != 0 &&
        info.dli_fname != nullptr && info.dli_fname[0] != '\0') {
        line = info.dli_fname;
        if (info.dli_sname != nullptr || (map != nullptr && map->l_addr != 0)) {
            line += '(';
            std::uintptr_t base = 0;
            if (info.dli_sname != nullptr) {
                line += Demangled(info.dli_sname);
                base = reinterpret_cast<std::uintptr_t>(info.dli_saddr);
            } else {
                // No symbol: the offset within the object, as the load bias
                // makes it an address in the ELF file.
                base = map->l_addr;
            }
            line += at >= base ? "+0x" + Hex(at - base) : "-0x" + Hex(base - at);
            line += ')';
        }
    }
    line += "[0x" + Hex(at) + "]\n";
    return line;
}

}  // namespace matrixbot
