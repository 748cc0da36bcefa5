// Merge keys in config.yaml (YAML 1.1 "<<"): what the decoder makes of them,
// and the keys of each page entry it hands back.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "modules/config/config.hpp"

namespace {

// The error text of a decoding; empty when it worked.
std::string ErrorOf(const tl::expected<config::DecodedConfig, std::string>& decoded) {
    // error() may only be read when there is no value, so the check comes first. On success the
    // result is an empty string, which never equals one of the expected error texts.
    return decoded ? std::string() : decoded.error();
}

using config::Config;
using config::PageItem;

// One accepted document and what it must decode to. Each expected page lists its name, update
// times and room id in that order; a field that neither the entry nor a merge sets is expected
// empty.
struct MergeCase {
    const char* name;
    const char* yaml;
    std::vector<PageItem> pages;
    // Left out by the cases that only concern pages, which then expect an empty bot section. The
    // others give homeserver, user and password in that order.
    config::Bot bot{};
};

// Precedence is settled key by key, not mapping by mapping. In the list case, page comes from *a,
// since its "school" beats the "talbrunn" of *b; room_id comes from *b, which beats *c; and
// update_time comes from *c, the one mapping that has it.
TEST(ConfigMerge, AcceptedMerges) {
    const MergeCase cases[] = {
        {"one mapping through an alias",
         "defaults: &d {update_time: [07:00], room_id: '!r:x'}\n"
         "pages:\n"
         "  - <<: *d\n"
         "    page: school\n",
         {{"school", {"07:00"}, "!r:x"}}},
        {"an inline mapping",
         "pages:\n"
         "  - <<: {page: school, room_id: '!r:x'}\n",
         {{"school", {}, "!r:x"}}},
        {"the entry's own keys win, before or after the merge key",
         "d: &d {page: talbrunn, update_time: [07:00], room_id: '!d:x'}\n"
         "pages:\n"
         "  - page: school\n"
         "    <<: *d\n"
         "    room_id: '!own:x'\n",
         {{"school", {"07:00"}, "!own:x"}}},
        {"an own null value wins too",
         "d: &d {page: school, update_time: [07:00]}\n"
         "pages:\n"
         "  - <<: *d\n"
         "    update_time:\n",
         {{"school", {}, ""}}},
        {"a list: earlier mappings win over later ones",
         "a: &a {page: school}\n"
         "b: &b {page: talbrunn, room_id: '!b:x'}\n"
         "c: &c {room_id: '!c:x', update_time: [09:00]}\n"
         "pages:\n"
         "  - <<: [*a, *b, *c]\n",
         {{"school", {"09:00"}, "!b:x"}}},
        {"nested: a merged mapping merges another",
         "base: &base {update_time: [07:00], room_id: '!base:x'}\n"
         "school: &school {<<: *base, page: school}\n"
         "pages:\n"
         "  - <<: *school\n"
         "    room_id: '!own:x'\n",
         {{"school", {"07:00"}, "!own:x"}}},
        {"at the top level and in the bot section",
         "shared: &bot {homeserver_url: https://hs.example, user: newsbot}\n"
         "top: &top {pages: [{page: school}]}\n"
         "<<: *top\n"
         "bot:\n"
         "  <<: *bot\n"
         "  password: pw\n",
         {{"school", {}, ""}},
         {"https://hs.example", "newsbot", "pw"}},
        {"a quoted << is an ordinary key, skipped",
         "d: &d {page: school}\n"
         "pages:\n"
         "  - '<<': *d\n"
         "    room_id: '!r:x'\n",
         {{"", {}, "!r:x"}}},
        {"an explicit !!merge tag",
         "d: &d {page: school}\n"
         "pages:\n"
         "  - !!merge <<: *d\n",
         {{"school", {}, ""}}},
        {"one defaults mapping shared by two entries",
         "d: &d {update_time: [07:00, 13:30]}\n"
         "pages:\n"
         "  - {<<: *d, page: school, room_id: '!s:x'}\n"
         "  - {<<: *d, page: talbrunn, room_id: '!t:x'}\n",
         {{"school", {"07:00", "13:30"}, "!s:x"}, {"talbrunn", {"07:00", "13:30"}, "!t:x"}}},
    };
    for (const MergeCase& c : cases) {
        const auto r = config::DecodeConfig(c.yaml);
        // Stops the whole test at the first refused document, because r->config below needs a
        // value.
        ASSERT_TRUE(r.has_value()) << c.name << ": " << ErrorOf(r);
        // The comparison covers the whole Config, so it starts from a default one and fills in
        // just the two parts a case describes.
        Config want;
        want.Pages = c.pages;
        want.Bot = c.bot;
        EXPECT_EQ(r->config, want) << c.name;
    }
}

TEST(ConfigMerge, RefusedMergesNameTheirLines) {
    const struct {
        const char* name;
        const char* yaml;
        // Compared as a whole, so the heading, the two-space indent and the order of the lines
        // count too.
        const char* error;
    } cases[] = {
        {"an alias to a scalar",
         "s: &s school\n"
         "pages:\n"
         "  - <<: *s\n",
         "yaml: unmarshal errors:\n"
         "  line 1: cannot unmarshal !!str `school` into mapping or list of mappings to merge"},
        {"a list with a scalar in it",
         "a: &a {page: school}\n"
         "pages:\n"
         "  - <<: [*a, 5]\n",
         "yaml: unmarshal errors:\n"
         "  line 3: cannot unmarshal !!int `5` into mapping to merge"},
        {"a null value",
         "pages:\n"
         "  - <<:\n"
         "    page: school\n",
         "yaml: unmarshal errors:\n"
         "  line 2: cannot unmarshal !!null `` into mapping or list of mappings to merge"},
        {"a merged value of the wrong type keeps the line it is written on",
         "d: &d\n"
         "  page: school\n"
         "  update_time: 07:00\n"
         "pages:\n"
         "  - <<: *d\n"
         "    room_id: [x]\n",
         "yaml: unmarshal errors:\n"
         "  line 3: cannot unmarshal !!str `07:00` into list of texts\n"
         "  line 6: cannot unmarshal !!seq into text"},
        {"a mapping that merges itself",
         "pages:\n"
         "  - &e\n"
         "    page: school\n"
         "    <<: *e\n",
         "yaml: unmarshal errors:\n"
         "  line 4: merge keys nested more than 32 deep"},
    };
    for (const auto& c : cases) {
        const auto r = config::DecodeConfig(c.yaml);
        // Needs no ASSERT: ErrorOf copes with a document that was wrongly accepted, and the
        // remaining cases still run.
        EXPECT_FALSE(r.has_value()) << c.name;
        EXPECT_EQ(ErrorOf(r), c.error) << c.name;
    }
}

TEST(ConfigMerge, WinningValuesAloneAreDecoded) {
    // The merged update_time would be a type error, but the entry's own wins.
    const auto r = config::DecodeConfig(
        "d: &d {update_time: 07:00, page: school}\n"
        "pages:\n"
        "  - <<: *d\n"
        "    update_time: [08:00]\n");
    ASSERT_TRUE(r.has_value()) << ErrorOf(r);
    // The page name still comes from the merged mapping; just the overridden key is replaced.
    EXPECT_EQ(r->config.Pages, (std::vector<PageItem>{{"school", {"08:00"}, ""}}));
}

TEST(ConfigMerge, DepthLimitCanBeSmaller) {
    const char* yaml =
        "a: &a {page: school}\n"
        "b: &b {<<: *a}\n"
        "c: &c {<<: *b}\n"
        "pages:\n"
        "  - <<: *c\n";
    config::AliasLimits limits;
    limits.maxMergeDepth = 3;
    EXPECT_TRUE(config::DecodeConfig(yaml, limits).has_value());
    limits.maxMergeDepth = 2;
    const auto r = config::DecodeConfig(yaml, limits);
    EXPECT_FALSE(r.has_value());
    EXPECT_EQ(ErrorOf(r), "yaml: unmarshal errors:\n  line 2: merge keys nested more than 2 deep");
}

// The chain is 31 merges deep, from the page entry into l30 down to l1 into l0. That stays within
// the default depth of 32, so it is the aliasing budget that must stop it; a longer chain could
// run into the depth error instead.
TEST(ConfigMerge, MergesThatMultiplyAreExcessiveAliasing) {
    // Each level merges the one below twice: 2^30 visits without the budget.
    std::string yaml = "l0: &l0 {page: school}\n";
    // The first round writes "l1: &l1 {<<: [*l0, *l0]}". Each anchor has to be defined before the
    // next line refers to it.
    for (int i = 1; i <= 30; ++i)
        yaml += "l" + std::to_string(i) + ": &l" + std::to_string(i) + " {<<: [*l" +
                std::to_string(i - 1) + ", *l" + std::to_string(i - 1) + "]}\n";
    yaml += "pages: [{<<: *l30}]\n";
    const auto r = config::DecodeConfig(yaml);
    EXPECT_FALSE(r.has_value());
    EXPECT_EQ(ErrorOf(r), config::kExcessiveAliasingError);
}

// Merged keys are listed where the merge key stood, between page and update_times, but with the
// line they were written on, here 1. The "<<" itself is not listed, while keys that fill no page
// field, such as colour, are.
TEST(ConfigMerge, PageEntryKeysListEveryKeyWithItsLine) {
    const auto r = config::DecodeConfig(
        "d: &d {room_id: '!r:x', colour: blue}\n"
        "pages:\n"
        "  - page: school\n"
        "    <<: *d\n"
        "    update_times: [07:00]\n"
        "  - {}\n");
    ASSERT_TRUE(r.has_value()) << ErrorOf(r);
    // Guards the indexing below. The empty entry counts as well, so positions here match those of
    // the entries in the document.
    ASSERT_EQ(r->pageKeys.size(), 2u);
    EXPECT_EQ(r->pageKeys[0].line, 3u);
    EXPECT_EQ(r->pageKeys[0].keys,
              (std::vector<config::EntryKey>{
                  {"page", 3}, {"room_id", 1}, {"colour", 1}, {"update_times", 5}}));
    EXPECT_EQ(r->pageKeys[1].line, 6u);
    EXPECT_TRUE(r->pageKeys[1].keys.empty());
}

}  // namespace
