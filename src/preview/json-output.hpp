#pragma once
// The preview for scripts: one compact JSON object per check, on one line.

#include <string>

#include "preview/preview.hpp"

namespace preview {

// {"check", "address", "file", "status", "bytes", "encoding", "stored",
//  "stored_error", "log": [lines], "messages": [{"room", "content"}],
//  "skipped": [titles], "resumes", "store", "outcome", "error"}, in this order;
// absent values are null. "encoding" is the name of the character set the page is
// read in (null without a response); "content" is the
// event content exactly as the bot would send it;
// "skipped" the titles not posted because an earlier run announced them;
// "resumes" the title of a stored announcement that is posted now. "outcome"
// is "posts", "nothing new", "no response", "no room", "page too complex",
// "page too large" or "exit status 1"; "error" is set with "no response",
// the two "page too" outcomes and "exit status 1". No line end.
std::string JsonLine(const PagePreview& preview);

}  // namespace preview
