#pragma once
// Reading config.yaml: a regular file of bounded size (io::ReadBoundedFile),
// so that a FIFO or a device in its place can neither block the start nor
// fill the memory.

#include <cstddef>
#include <string>
#include <tl/expected.hpp>

namespace config {

// The largest config.yaml that is read; a larger one is refused.
constexpr std::size_t kConfigMaxBytes = 16 * 1024 * 1024;

// The whole file at path. On failure, the failed operation as the system
// describes it: "open <path>: no such file or directory", "read <path>: is a
// directory", and for anything but a regular file (symlinks followed) "read
// <path>: not a regular file", for a file of more than maxBytes "read <path>:
// file too large".
tl::expected<std::string, std::string> ReadConfigFile(const char* path,
                                                      std::size_t maxBytes = kConfigMaxBytes);

}  // namespace config
