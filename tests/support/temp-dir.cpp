// A temporary directory for one test, removed with everything in it at the end.
#include "support/temp-dir.hpp"

#include <stdlib.h>
#include <unistd.h>

#include <fstream>
#include <sstream>
#include <stdexcept>

namespace testing_support {

// Creates a uniquely named directory under the system's temporary path and resolves file names
// against it. WorkIn() remembers the directory to return to, which the destructor restores before
// deleting the tree.
TempDir::TempDir() {
    std::string pattern = (std::filesystem::temp_directory_path() / "newsbot-test-XXXXXX").string();
    // mkdtemp replaces the X characters in place, so pattern then holds the real name.
    if (mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
    path_ = pattern;
}

TempDir::~TempDir() {
    // The error code overloads keep file system errors from throwing out of the destructor.
    std::error_code ec;
    if (!previous_.empty()) std::filesystem::current_path(previous_, ec);
    std::filesystem::remove_all(path_, ec);
}

void TempDir::Write(std::string_view name, std::string_view content) const {
    std::ofstream out(path_ / name, std::ios::binary);
    out.write(content.data(), static_cast<std::streamsize>(content.size()));
}

std::string TempDir::Read(std::string_view name) const {
    std::ifstream in(path_ / name, std::ios::binary);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

bool TempDir::Exists(std::string_view name) const { return std::filesystem::exists(path_ / name); }

void TempDir::WorkIn() {
    // A repeated call keeps the first saved directory.
    if (previous_.empty()) previous_ = std::filesystem::current_path();
    std::filesystem::current_path(path_);
}

}  // namespace testing_support
