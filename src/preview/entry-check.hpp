#pragma once
// What config.yaml holds that the bot passes over without a word: page
// entries that can never run, or whose messages cannot reach a room, and
// keys it does not know. The bot itself keeps loading such files as it
// always has; the preview tells of them.

#include <string>
#include <vector>

#include "modules/config/config.hpp"
#include "pages/check.hpp"

namespace preview {

// One line per problem (no line end), in entry order: an entry whose page
// names none of `checks`, one without update_time (absent, null or an empty
// list), each time of update_time that no tick can match (not HH:MM), one
// without room_id or with an empty one where a check takes its room from the
// entry (PageCheck's roomEntry), such a room_id left as the example's (on
// example.org), and each key of an entry that the bot does not know. `keys` are the entries' keys
// as the decoder found them, one per entry of `pages`. Nothing for a file without such entries.
std::vector<std::string> EntryProblems(const std::vector<config::PageItem>& pages,
                                       const std::vector<config::PageEntryKeys>& keys,
                                       const std::vector<pages::PageCheck>& checks);

}  // namespace preview
