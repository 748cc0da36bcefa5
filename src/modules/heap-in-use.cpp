#include "modules/heap-in-use.hpp"

#include <malloc.h>

#if defined(__has_feature)
#if __has_feature(address_sanitizer)
#define NEWSBOT_HEAP_OF_ASAN 1
#endif
#endif
#if defined(__SANITIZE_ADDRESS__)
#define NEWSBOT_HEAP_OF_ASAN 1
#endif

#ifdef NEWSBOT_HEAP_OF_ASAN
#include <sanitizer/allocator_interface.h>
#endif

namespace heap {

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

}  // namespace heap
