// The intents' shared parts: which of them write, and whether a title is
// among a page's records.

#include "pages/intents.hpp"

#include <algorithm>

namespace pages {

bool Writes(const Intent& intent) {
    return std::holds_alternative<StoreTitle>(intent) || std::holds_alternative<Announce>(intent);
}

bool Recorded(const std::vector<database::AnnouncedItem>& announced, std::string_view title) {
    return std::any_of(
        announced.begin(), announced.end(),
        [title](const database::AnnouncedItem& item) { return item.title == title; });
}

}  // namespace pages
