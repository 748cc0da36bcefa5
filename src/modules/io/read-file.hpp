#pragma once
// Reading a whole file of bounded size, opened so that a FIFO or a device in
// its place can neither block the reader nor fill the memory.

#include <cstddef>
#include <string>
#include <tl/expected.hpp>

#include "modules/io/error.hpp"

namespace io {

// Reads the whole regular file at `path` (symlinks followed), of at most
// `maxBytes`. The checks run on the opened descriptor, so the file cannot be
// swapped between checking and reading; the file is read to its end, however
// its size changed since it was opened (it is 0 for some kernel files), but
// no further than one byte past the limit, enough to tell that it is exceeded.
tl::expected<std::string, Error> ReadBoundedFile(const char* path, std::size_t maxBytes);

}  // namespace io
