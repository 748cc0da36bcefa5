#pragma once
// The file system's immutable attribute, which stops writes even by root.

#include <filesystem>

namespace testing_support {

// Sets or clears the immutable attribute of a file or directory; false when
// the file system or the process's rights do not allow it.
bool SetImmutable(const std::filesystem::path& path, bool on);

}  // namespace testing_support
