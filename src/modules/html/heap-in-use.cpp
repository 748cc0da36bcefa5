// The heap's bytes in use: glibc's own count, or AddressSanitizer's when it
// serves malloc itself.
#include "modules/html/heap-in-use.hpp"

#include <malloc.h>

#include <cstddef>

#if defined(__has_feature)
#if __has_feature(address_sanitizer)
#define NEWSBOT_HEAP_OF_ASAN 1
#endif
#endif
#if defined(__SANITIZE_ADDRESS__)
#define NEWSBOT_HEAP_OF_ASAN 1
#endif

#ifdef NEWSBOT_HEAP_OF_ASAN
// From AddressSanitizer's runtime (GCC's and clang's); GCC ships no header.
extern "C" std::size_t __sanitizer_get_current_allocated_bytes();
#endif

namespace html {

std::size_t BytesInUse() {
#ifdef NEWSBOT_HEAP_OF_ASAN
    // AddressSanitizer serves malloc itself; glibc's arenas then hold nothing.
    return __sanitizer_get_current_allocated_bytes();
#else
    // glibc: blocks in use in the arenas, and those mapped on their own.
    const struct mallinfo2 info = mallinfo2();
    return info.uordblks + info.hblkhd;
#endif
}

}  // namespace html
