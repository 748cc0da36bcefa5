#pragma once
// How many bytes the process's heap holds in use now.

#include <cstddef>

namespace html {

// The bytes of every block malloc has handed out and not taken back, in
// every arena, those it mapped on their own included. Meant for differences:
// the bytes something took while it ran are the value after it less the
// value before. Costs a walk over the allocator's lists of free blocks, so
// call it now and then, not per allocation.
std::size_t BytesInUse();

}  // namespace html
