#pragma once
// The preview for people: per check, a block of lines that fits a terminal
// of 80 columns (texts from the page keep their own lines). Texts from the
// page are shown with control characters and bytes that are not UTF-8 as
// escapes, so a page cannot drive the terminal, and each is cut at
// kShownTextLimitBytes.

#include <cstddef>
#include <string>
#include <string_view>

#include "preview/preview.hpp"

namespace preview {

inline constexpr std::size_t kShownTextLimitBytes = 64u << 10;

// One check's block, ending in a line end.
std::string HumanText(const PagePreview& preview);

// A text for one line of the terminal: line ends shown as \n as well.
std::string ShowInline(std::string_view text, std::size_t limitBytes = kShownTextLimitBytes);

}  // namespace preview
