#pragma once
// Collects what the logger writes while it lives, and puts the logger's
// default sink (standard error) back when it goes.

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace testing_support {

// The length of a record's time prefix, "2006/01/02 15:04:05 ".
inline constexpr std::size_t kLogTimePrefixBytes = 20;

// A record without its time prefix.
std::string WithoutTimePrefix(std::string_view record);

class LogCapture {
  public:
    // Keeps every record as written; with `lines`, also appends each record
    // without its time prefix there (for a fixture that keeps them itself).
    explicit LogCapture(std::vector<std::string>* lines = nullptr);
    ~LogCapture();
    LogCapture(const LogCapture&) = delete;
    LogCapture& operator=(const LogCapture&) = delete;

    // The records as written, time prefix and all.
    const std::vector<std::string>& Records() const { return records_; }
    // The records without their time prefix.
    std::vector<std::string> Lines() const;

  private:
    std::vector<std::string> records_;
};

}  // namespace testing_support
