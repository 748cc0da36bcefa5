#pragma once
// A temporary directory for one test, removed with everything in it at the end.
// WorkIn() makes it the working directory for the rest of the test and goes
// back on destruction.

#include <filesystem>
#include <string>
#include <string_view>

namespace testing_support {

class TempDir {
  public:
    TempDir();
    ~TempDir();
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;

    const std::filesystem::path& Path() const { return path_; }
    // Writes a file below the directory.
    void Write(std::string_view name, std::string_view content) const;
    std::string Read(std::string_view name) const;
    bool Exists(std::string_view name) const;
    void WorkIn();

  private:
    std::filesystem::path path_;
    std::filesystem::path previous_;
};

}  // namespace testing_support
