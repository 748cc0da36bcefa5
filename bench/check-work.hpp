#pragma once
// The page checks' selector work on a parsed page, as the benchmarks time it.

#include <cstddef>

#include "modules/html/html.hpp"

namespace bench {

// Finds the town items and reads the four values of each; the item count.
std::size_t SelectTown(const html::Document& page);

// Finds the school entries and reads their title, summary and link; the
// entry count.
std::size_t SelectSchool(const html::Document& page);

}  // namespace bench
