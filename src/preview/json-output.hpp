#pragma once
// The preview for scripts: one compact JSON object per check, on one line.

#include <string>

#include "preview/preview.hpp"

namespace preview {

// {"check", "address", "file", "status", "bytes", "stored", "stored_error",
//  "log": [lines], "messages": [{"room", "content"}], "store", "outcome",
//  "error"}; absent values are null. "content" is the event content exactly
// as the bot would send it. "outcome" is "posts", "nothing new",
// "no response", "no room" or "exit status 1". No line end.
std::string JsonLine(const PagePreview& preview);

// The words of an outcome as "outcome" gives them.
const char* OutcomeName(PagePreview::Outcome outcome);

}  // namespace preview
