#pragma once
// The page checks both programs know, in the order the bot tries them and
// the preview runs them.

#include <string>
#include <vector>

#include "pages/check.hpp"

namespace pages {

// The built-in rows: "school", then "talbrunn".
std::vector<PageCheck> BuiltInChecks();

// The rows' page keys for a line of text: "a or b", "a, b or c".
std::string CheckNames(const std::vector<PageCheck>& checks);

}  // namespace pages
