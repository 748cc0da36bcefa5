// The preview's lines on page entries that can never run or keys the bot
// does not know.
#include "preview/entry-check.hpp"

#include <algorithm>
#include <array>
#include <string_view>

#include "pages/checks.hpp"
#include "preview/human-output.hpp"

namespace preview {
namespace {

// The keys of a page entry that the bot reads.
constexpr std::array<std::string_view, 3> kEntryKeys = {"page", "update_time", "room_id"};

// Tells whether the key was found in the entry, whatever its value; the decoded value alone could
// not tell a missing key from an empty one.
bool Has(const config::PageEntryKeys& keys, std::string_view name) {
    return std::any_of(keys.keys.begin(), keys.keys.end(),
                       [&](const config::EntryKey& k) { return k.name == name; });
}

bool IsDigit(char c) { return c >= '0' && c <= '9'; }

// The size test comes first and guards both index reads. With a limit of 24, "23" passes, while
// "24" and the single digit "7" do not.
bool TwoDigitsBelow(std::string_view part, int limit) {
    return part.size() == 2 && IsDigit(part[0]) && IsDigit(part[1]) &&
           (part[0] - '0') * 10 + (part[1] - '0') < limit;
}

// Whether a tick can ever match `time` as the bot compares them: the text
// before the first ':' equals the tick's hour (two digits) and the text
// after it, up to a second ':', its minute.
bool CanMatch(std::string_view time) {
    // "07:30:15" passes, as only "30" is taken for the minute; "7:00" and "24:00" fail on the
    // hour. Without a second colon the whole rest is the minute.
    const std::size_t colon = time.find(':');
    if (colon == std::string_view::npos) return false;
    const std::string_view rest = time.substr(colon + 1);
    return TwoDigitsBelow(time.substr(0, colon), 24) &&
           TwoDigitsBelow(rest.substr(0, rest.find(':')), 60);
}

}  // namespace

// `pages` and `keys` are matched by index. The tests on page, times, room and keys are independent
// of each other, so one entry can give several lines.
std::vector<std::string> EntryProblems(const std::vector<config::PageItem>& pages,
                                       const std::vector<config::PageEntryKeys>& keys,
                                       const std::vector<pages::PageCheck>& checks) {
    std::vector<std::string> lines;
    for (std::size_t i = 0; i < pages.size(); ++i) {
        const config::PageItem& entry = pages[i];
        // Stands in for an entry past the end of `keys`. It is a named object because `found` is a
        // reference and needs something that lives through the whole pass.
        const config::PageEntryKeys none;
        const config::PageEntryKeys& found = i < keys.size() ? keys[i] : none;
        const std::string where = "config.yaml: page entry " + std::to_string(i + 1) +
                                  (found.line ? " (line " + std::to_string(found.line) + ")" : "");
        const bool known =
            std::any_of(checks.begin(), checks.end(),
                        [&](const pages::PageCheck& c) { return c.key == entry.Page; });
        // The missing key is tested first, so an entry without a page gets this line alone and not
        // also the one about an unknown name.
        if (!Has(found, "page"))
            lines.push_back(where + " has no page, so the bot never runs it (page: " +
                            pages::CheckNames(checks) + ")");
        else if (!known)
            lines.push_back(where + ": page \"" + ShowInline(entry.Page, 200) +
                            "\" names no check, so the bot never runs it (page: " +
                            pages::CheckNames(checks) + ")");
        if (entry.UpdateTime.empty())
            lines.push_back(where + " has no update_time, so the bot never runs it");
        for (const std::string& time : entry.UpdateTime)
            if (!CanMatch(time))
                lines.push_back(where + ": update_time \"" + ShowInline(time, 200) +
                                "\" is not HH:MM (two digits each, 00:00 to 23:59), so it never "
                                "matches");
        // Only the entries whose room a check posts to need a room_id.
        std::string posting;
        // roomEntry counts from 0: a check with roomEntry 1 posts to what the lines call page
        // entry 2, whichever page that entry names. Checks sharing an entry are joined with " and
        // "; an empty result turns off the room tests below.
        for (const pages::PageCheck& c : checks)
            if (c.roomEntry == i) posting += (posting.empty() ? "" : " and ") + std::string(c.key);
        if (!posting.empty() && !Has(found, "room_id"))
            lines.push_back(where + " has no room_id, so the messages of the " + posting +
                            " check go to no room");
        else if (!posting.empty() && entry.RoomID.empty())
            lines.push_back(where + ": room_id is empty, so the messages of the " + posting +
                            " check go to no room (a room ID begins with \"!\" and must be "
                            "written in quotes)");
        // The part of a room ID after the colon is a server name, so "!abc:example.org" matches
        // and "!abc:matrix.example.org" does not. An empty ID cannot match, so it gets only the
        // line above.
        if (!posting.empty() && entry.RoomID.ends_with(":example.org"))
            lines.push_back(where + ": room_id \"" + ShowInline(entry.RoomID, 200) +
                            "\" is the example's: put the ID of your room there");
        // The message spells out the known keys itself, so a change to kEntryKeys has to be made
        // in that text as well.
        for (const config::EntryKey& key : found.keys)
            if (std::find(kEntryKeys.begin(), kEntryKeys.end(), key.name) == kEntryKeys.end())
                lines.push_back(where + ": unknown key \"" + ShowInline(key.name, 200) +
                                "\" on line " + std::to_string(key.line) +
                                ", which the bot ignores (known: page, update_time, room_id)");
    }
    return lines;
}

}  // namespace preview
