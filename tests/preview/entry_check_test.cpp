// The lines the preview writes about page entries the bot passes over.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "pages/checks.hpp"
#include "preview/entry-check.hpp"

namespace {

using testing::ElementsAre;
using testing::IsEmpty;

// The entries are checked against the bot's real checks, so the names and the number of checks in
// the expected lines follow from BuiltInChecks().
std::vector<std::string> Problems(const char* yaml) {
    const auto r = config::DecodeConfig(yaml);
    EXPECT_TRUE(r.has_value()) << r.error();
    // EXPECT lets the function go on, and r must not be dereferenced without a value.
    if (!r) return {};
    return preview::EntryProblems(r->config.Pages, r->pageKeys, pages::BuiltInChecks());
}

TEST(EntryProblems, NoneForACompleteFile) {
    EXPECT_THAT(Problems("pages:\n"
                         "  - page: school\n"
                         "    update_time: [07:00]\n"
                         "    room_id: '!s:x'\n"
                         "  - {page: talbrunn, update_time: [08:00], room_id: '!t:x'}\n"
                         "  - {page: school, update_time: [13:00]}\n"),
                IsEmpty())
        << "a third entry needs no room_id: no check posts to its room";
    // An empty file has no entries, and their absence is not reported here.
    EXPECT_THAT(Problems(""), IsEmpty());
}

// Lines come entry by entry, and within one in the order page, update_time, room_id, unknown keys.
// The misspelt update_times costs two lines, one for the missing key and one for the unknown one.
// Unquoted, !t:x is a YAML tag with no value behind it, so room_id is empty. Rooms go by position:
// the second entry's belongs to the talbrunn check although its page names no check.
TEST(EntryProblems, OneLineEach) {
    EXPECT_THAT(
        Problems("pages:\n"
                 "  - page: school\n"
                 "    update_times: [07:00]\n"
                 "  - page: talbrun\n"
                 "    update_time: []\n"
                 "    room_id: !t:x\n"
                 "  - room_id: '!x:x'\n"
                 "    update_time: [07:00]\n"),
        ElementsAre(
            "config.yaml: page entry 1 (line 2) has no update_time, so the bot never runs it",
            "config.yaml: page entry 1 (line 2) has no room_id, so the messages of the school "
            "check go to no room",
            "config.yaml: page entry 1 (line 2): unknown key \"update_times\" on line 3, which "
            "the bot ignores (known: page, update_time, room_id)",
            "config.yaml: page entry 2 (line 4): page \"talbrun\" names no check, so the bot "
            "never runs it (page: school or talbrunn)",
            "config.yaml: page entry 2 (line 4) has no update_time, so the bot never runs it",
            "config.yaml: page entry 2 (line 4): room_id is empty, so the messages of the "
            "talbrunn check go to no room (a room ID begins with \"!\" and must be written in "
            "quotes)",
            "config.yaml: page entry 3 (line 7) has no page, so the bot never runs it (page: "
            "school or talbrunn)"));
}

// 00:00 and 23:59 are the ends of the range and pass; 24:00 and 12:60 lie just outside. The
// unquoted 7:00 is quoted as written, not as the number 420 that YAML 1.1 makes of it, and '
// 07:30' keeps its blank. The second room continues after "example.org", so it is not taken for
// the example's.
TEST(EntryProblems, TimesThatNeverMatchAndTheExamplesRooms) {
    EXPECT_THAT(
        Problems("pages:\n"
                 "  - page: school\n"
                 "    update_time: [07:00, 7:00, ' 07:30', '0730', '24:00', '12:60', '23:59', "
                 "'00:00', '07:00:30']\n"
                 "    room_id: '!schoolnews:example.org'\n"
                 "  - page: talbrunn\n"
                 "    update_time: [08:15]\n"
                 "    room_id: '!townnews:example.org.test'\n"
                 "  - page: school\n"
                 "    update_time: [13:00]\n"
                 "    room_id: '!third:example.org'\n"),
        ElementsAre(
            "config.yaml: page entry 1 (line 2): update_time \"7:00\" is not HH:MM (two digits "
            "each, 00:00 to 23:59), so it never matches",
            "config.yaml: page entry 1 (line 2): update_time \" 07:30\" is not HH:MM (two "
            "digits each, 00:00 to 23:59), so it never matches",
            "config.yaml: page entry 1 (line 2): update_time \"0730\" is not HH:MM (two digits "
            "each, 00:00 to 23:59), so it never matches",
            "config.yaml: page entry 1 (line 2): update_time \"24:00\" is not HH:MM (two digits "
            "each, 00:00 to 23:59), so it never matches",
            "config.yaml: page entry 1 (line 2): update_time \"12:60\" is not HH:MM (two digits "
            "each, 00:00 to 23:59), so it never matches",
            "config.yaml: page entry 1 (line 2): room_id \"!schoolnews:example.org\" is the "
            "example's: put the ID of your room there"))
        << "the third entry's room is no check's; 07:00:30 matches at 07:00, as the bot "
           "compares hour and minute only";
}

// The entry itself spells out only page; update_time and room_id come through "<<" and count as
// present. The top-level key d gets no line, as only page entries are looked at here.
TEST(EntryProblems, MergedKeysCount) {
    EXPECT_THAT(Problems("d: &d {update_time: [07:00], room_id: '!s:x'}\n"
                         "pages:\n"
                         "  - {<<: *d, page: school}\n"),
                IsEmpty());
}

}  // namespace
