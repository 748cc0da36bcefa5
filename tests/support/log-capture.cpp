// Collecting the logger's records for a test, without their time prefix.
#include "support/log-capture.hpp"

#include <algorithm>

#include "modules/logger/log.hpp"

namespace testing_support {

// Collects log records by installing a sink in the logger: each record is stored whole, and the
// time prefix is cut off only in copies.
std::string WithoutTimePrefix(std::string_view record) {
    // Clamped because substr throws when the start lies past the end: a 5-byte record gives an
    // empty string.
    return std::string(record.substr(std::min(record.size(), kLogTimePrefixBytes)));
}

LogCapture::LogCapture(std::vector<std::string>* lines) {
    // The sink keeps `this` and `lines`, so the caller's vector must outlive the capture.
    logger::SetSink([this, lines](std::string_view record) {
        records_.emplace_back(record);
        if (lines) lines->push_back(WithoutTimePrefix(record));
    });
}

LogCapture::~LogCapture() { logger::SetSink({}); }

std::vector<std::string> LogCapture::Lines() const {
    std::vector<std::string> lines;
    for (const std::string& record : records_) lines.push_back(WithoutTimePrefix(record));
    return lines;
}

}  // namespace testing_support
