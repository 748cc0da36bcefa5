#pragma once
// The preview's standard output, written so that a failed write is noticed:
// a full disk, a closed standard output, a reader that has gone away.

#include <string>
#include <string_view>
#include <tl/expected.hpp>

namespace preview {

// Whether standard output is an open descriptor. Checked before the preview
// opens anything, so that no file or socket it opens can take descriptor 1.
bool StandardOutputOpen();

// Writes all of `text` to standard output; the system's error text when a
// write fails.
tl::expected<void, std::string> WriteOut(std::string_view text);

// The one line the preview writes to standard error when its output cannot
// be written: "newsbot-preview: cannot write the output: <why>".
std::string OutputFailureLine(std::string_view why);

}  // namespace preview
