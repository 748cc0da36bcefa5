// The configuration: decoding config.yaml, and LoadConfig (in death tests'
// children, which alone change their working directory and Cfg).

#include "modules/config/config.hpp"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdio>
#include <cstdlib>

#include "modules/config/config-file.hpp"
#include "support/temp-dir.hpp"

namespace {

// The error text of a decoding; empty when it worked.
std::string ErrorOf(const tl::expected<config::DecodedConfig, std::string>& decoded) {
    // A success and a failure with an empty text look alike here, so tests that expect an error
    // also check has_value() or compare with a text that is not empty.
    return decoded ? std::string() : decoded.error();
}

using config::Config;
using config::PageItem;

// Builds the expected side of a comparison. Leaving out the bot gives an empty account, which is
// what a file without a bot section must decode to. Both arguments are taken by value and moved
// into place, so a test can pass braced lists.
Config Pages(std::vector<PageItem> pages, config::Bot bot = {}) {
    Config c;
    c.Pages = std::move(pages);
    c.Bot = std::move(bot);
    return c;
}

// One accepted file and the whole configuration it must give. Because want is compared as a whole,
// a field left empty in it is a claim too: the file must decode to an empty field there.
struct DecodeCase {
    const char* name;
    const char* yaml;
    Config want;
};

TEST(ConfigDecode, AcceptedFiles) {
    // In the expected values a page entry reads page, times, room id, and a bot reads homeserver,
    // user, password. The case "scalars are taken as written" holds the rule for text fields:
    // 0x1F, 12345 and true stay as typed, 1.50 keeps its last zero and ' 07:30' its leading space,
    // while ~ and null become empty text. It also puts bot before pages, so the order of the two
    // sections does not matter.
    const DecodeCase cases[] = {
        {"empty file", "", {}},
        {"comments and blank lines only", "# nothing here\n\n   \n# still nothing\n", {}},
        {"complete file",
         "pages:\n"
         "  - page: school\n"
         "    update_time: [07:00, 13:30]\n"
         "    room_id: '!school:example.org'\n"
         "  - page: talbrunn\n"
         "    update_time:\n"
         "      - 08:15\n"
         "      - 18:00\n"
         "    room_id: '!town:example.org'\n"
         "bot:\n"
         "  homeserver_url: https://matrix.example.org\n"
         "  user: newsbot\n"
         "  password: 's3cret: \"x\"'\n",
         Pages({{"school", {"07:00", "13:30"}, "!school:example.org"},
                {"talbrunn", {"08:15", "18:00"}, "!town:example.org"}},
               {"https://matrix.example.org", "newsbot", "s3cret: \"x\""})},
        {"flow, block and quoted lists agree (flow)",
         "pages: [{page: school, update_time: [07:00, 13:30]}]",
         Pages({{"school", {"07:00", "13:30"}, ""}})},
        {"flow, block and quoted lists agree (block)",
         "pages:\n- page: school\n  update_time:\n  - 07:00\n  - 13:30\n",
         Pages({{"school", {"07:00", "13:30"}, ""}})},
        {"flow, block and quoted lists agree (quoted)",
         "pages:\n- page: school\n  update_time: ['07:00', \"13:30\"]\n",
         Pages({{"school", {"07:00", "13:30"}, ""}})},
        {"scalars are taken as written",
         "bot: {homeserver_url: 0x1F, user: 12345, password: true}\n"
         "pages: [{page: yes, update_time: [7:05, 1.50, ~, ' 07:30'], room_id: null}]",
         Pages({{"yes", {"7:05", "1.50", "", " 07:30"}, ""}}, {"0x1F", "12345", "true"})},
        {"unknown keys at every level are skipped",
         "interval: 5\npages:\n- page: school\n  colour: red\n  nested: {a: [1, 2]}\nbot:\n  user: "
         "u\n  "
         "extra: [x]\n",
         Pages({{"school", {}, ""}}, {"", "u", ""})},
        {"keys are case-sensitive",
         "Pages: [{page: school}]\nBot: {user: u}\nbot: {User: v}\n",
         {}},
        {"unquoted room id reads as a tag and gives empty text",
         "pages:\n- page: school\n  room_id: !abc:example.org\n", Pages({{"school", {}, ""}})},
        {"null values give empty fields", "pages:\nbot:\n", {}},
        {"null page entry gives an empty entry", "pages: [~, {page: talbrunn}]",
         Pages({{}, {"talbrunn", {}, ""}})},
        {"unknown page key loads", "pages: [{page: School}, {page: 'talbrunn '}]",
         Pages({{"School", {}, ""}, {"talbrunn ", {}, ""}})},
        {"anchors and aliases",
         "pages: [{page: school, update_time: &t [07:00]}, {page: talbrunn, update_time: *t}]",
         Pages({{"school", {"07:00"}, ""}, {"talbrunn", {"07:00"}, ""}})},
        {"block scalars keep their line ends", "bot:\n  password: |\n    line1\n    line2\n",
         Pages({}, {"", "", "line1\nline2\n"})},
    };
    for (const auto& c : cases) {
        auto got = config::DecodeConfig(c.yaml);
        // This has to be an ASSERT because the next line reads through got, which holds no
        // configuration after a failure. It ends the whole test, so the cases after the first
        // refused file are not tried.
        ASSERT_TRUE(got.has_value()) << c.name << ": " << ErrorOf(got);
        EXPECT_EQ(got->config, c.want) << c.name;
    }
}

// One refused file and its exact error. The text is compared in full, so the line numbers, the
// wording and the order of several errors are all fixed by the tables that use this.
struct FailCase {
    const char* name;
    const char* yaml;
    const char* error;
};

TEST(ConfigDecode, RejectedFiles) {
    const FailCase cases[] = {
        {"single time as a scalar", "pages:\n  - page: school\n    update_time: 07:30\n",
         "yaml: unmarshal errors:\n  line 3: cannot unmarshal !!str `07:30` into list of texts"},
        {"all type errors are collected, with their lines",
         "pages:\n  - page: [a]\n    room_id: {a: 1}\n  - 5\nbot: 5\n",
         "yaml: unmarshal errors:\n"
         "  line 2: cannot unmarshal !!seq into text\n"
         "  line 3: cannot unmarshal !!map into text\n"
         "  line 4: cannot unmarshal !!int `5` into page entry\n"
         "  line 5: cannot unmarshal !!int `5` into bot account"},
        {"top level not a mapping", "- a\n- b\n",
         "yaml: unmarshal errors:\n  line 1: cannot unmarshal !!seq into configuration"},
        {"pages as a mapping", "pages: {page: school}\n",
         "yaml: unmarshal errors:\n  line 1: cannot unmarshal !!map into list of page entries"},
        {"bool where a list is expected", "pages: [{update_time: true}]",
         "yaml: unmarshal errors:\n  line 1: cannot unmarshal !!bool `true` into list of texts"},
        {"mapping value in a scalar", "pages: a: b\n",
         "yaml: line 1: mapping values are not allowed in this context"},
        {"unterminated quote at the end", "bot:\n  user: \"abc\n",
         "yaml: line 3: found unexpected end of stream"},
        {"tab indentation", "pages:\n\t- page: school\n",
         "yaml: line 2: found character that cannot start any token"},
        {"an anchor defined again keeps the reader's words and both lines",
         "a: &x 1\nb: 2\nc: &x 3\n",
         "yaml: line 3: found duplicate anchor; first occurrence at line 1, second occurrence"},
    };
    for (const auto& c : cases) {
        auto got = config::DecodeConfig(c.yaml);
        EXPECT_FALSE(got.has_value()) << c.name;
        // ErrorOf stands in for got.error(), which must not be called on a result that holds a
        // value. A file accepted by mistake then shows up as an empty text against the wanted one,
        // and the loop goes on.
        EXPECT_EQ(ErrorOf(got), c.error) << c.name;
    }
}

// A key given twice in one mapping is a type error in its place among the
// others, whatever the key and however it is quoted; the first place stands in
// it. Merged keys keep their rule (an own key wins without complaint).
TEST(ConfigDecode, KeysGivenTwiceInOneMappingAreRefused) {
    const FailCase cases[] = {
        {"room_id twice in one entry",
         "pages:\n"
         "  - page: school\n"
         "    room_id: '!a:x'\n"
         "    room_id: '!b:x'\n",
         "yaml: unmarshal errors:\n  line 4: mapping key \"room_id\" already defined at line 3"},
        {"pages twice, among other type errors in file order",
         "pages:\n"
         "  - page: [a]\n"
         "bot: {user: u, \"user\": v}\n"
         "pages:\n"
         "  - page: school\n"
         "bot: 5\n",
         "yaml: unmarshal errors:\n"
         "  line 2: cannot unmarshal !!seq into text\n"
         "  line 3: mapping key \"user\" already defined at line 3\n"
         "  line 4: mapping key \"pages\" already defined at line 1\n"
         "  line 6: mapping key \"bot\" already defined at line 3"},
        {"a key the bot does not know, three times", "interval: 1\ninterval: 2\ninterval: 3\n",
         "yaml: unmarshal errors:\n"
         "  line 2: mapping key \"interval\" already defined at line 1\n"
         "  line 3: mapping key \"interval\" already defined at line 1"},
        {"in a merged mapping, once however often it is merged",
         "d: &d\n"
         "  room_id: '!a:x'\n"
         "  room_id: '!b:x'\n"
         "pages:\n"
         "  - {<<: *d, page: school}\n"
         "  - {<<: *d, page: talbrunn}\n",
         "yaml: unmarshal errors:\n  line 3: mapping key \"room_id\" already defined at line 2"},
        {"in an entry reached twice through an alias, once",
         "pages:\n"
         "  - &e {page: school, page: talbrunn}\n"
         "  - *e\n",
         "yaml: unmarshal errors:\n  line 2: mapping key \"page\" already defined at line 2"},
    };
    for (const auto& c : cases) {
        auto got = config::DecodeConfig(c.yaml);
        EXPECT_FALSE(got.has_value()) << c.name;
        EXPECT_EQ(ErrorOf(got), c.error) << c.name;
    }
    // The same key in two mappings, or merged over, is no repeat.
    for (const char* yaml : {
             "pages:\n  - {page: school, room_id: '!a:x'}\n  - {page: talbrunn, room_id: '!b:x'}\n",
             "d: &d {room_id: '!d:x'}\npages:\n  - {<<: *d, room_id: '!own:x'}\n",
             "a: &a {page: school}\nb: &b {page: talbrunn}\npages:\n  - <<: [*a, *b]\n",
         }) {
        // Only acceptance is checked, not the decoded values. The three texts cover room_id in two
        // separate entries, an own room_id beside a merged one, and a page key that comes from two
        // merged mappings at once.
        auto got = config::DecodeConfig(yaml);
        EXPECT_TRUE(got.has_value()) << yaml << ": " << ErrorOf(got);
    }
}

// The time stamp that opens a log record, with its trailing space. The death tests search stderr
// for a match anywhere, so the ^ here and the $ at the end of each expected text are what rule out
// further output before or after the record. The rest of those texts is a pattern as well: the
// dots in ./config.yaml match any character.
constexpr const char* kPrefix = R"(^[0-9]{4}/[0-9]{2}/[0-9]{2} [0-9]{2}:[0-9]{2}:[0-9]{2} )";

// In a child process, which alone changes its working directory and Cfg.
TEST(LoadConfigDeathTest, FillsCfgFromTheWorkingDirectory) {
    testing_support::TempDir dir;
    dir.Write("config.yaml", "pages: [{page: school, update_time: ['07:00'], room_id: '!r:x'}]\n");
    // The child's Cfg is lost when it exits, so the comparison runs inside the child and its
    // verdict travels over stderr. The anchors reject "not filled" and also any log line printed
    // beside "filled". The explicit exit is needed because EXPECT_EXIT fails when its statement
    // runs to the end.
    EXPECT_EXIT(
        {
            dir.WorkIn();
            config::LoadConfig();
            const bool filled = config::Cfg == Pages({{"school", {"07:00"}, "!r:x"}});
            std::fprintf(stderr, filled ? "filled\n" : "not filled\n");
            std::exit(0);
        },
        testing::ExitedWithCode(0), "^filled\n$");
}

TEST(LoadConfigDeathTest, MissingFile) {
    testing_support::TempDir dir;
    // The statement has no exit of its own: LoadConfig must end the process with code 1, and the
    // test fails if it returns. The message names open as the step that failed, unlike the tests
    // below, whose messages name read.
    EXPECT_EXIT(
        {
            dir.WorkIn();  // in the child only
            config::LoadConfig();
        },
        testing::ExitedWithCode(1),
        std::string(kPrefix) +
            "failed to load yaml file open ./config.yaml: no such file or directory\n$");
}

TEST(LoadConfigDeathTest, UnreadableFile) {
    testing_support::TempDir dir;
    // A directory can be opened for reading on Linux but not read as a file, so the refusal names
    // read and not open. Unlike missing permission bits, this cause also works when the tests run
    // as root.
    std::filesystem::create_directory(dir.Path() / "config.yaml");
    EXPECT_EXIT(
        {
            dir.WorkIn();  // in the child only
            config::LoadConfig();
        },
        testing::ExitedWithCode(1),
        std::string(kPrefix) + "failed to load yaml file read ./config.yaml: is a directory\n$");
}

TEST(LoadConfigDeathTest, TypeErrorsMakeOneMultiLineRecord) {
    testing_support::TempDir dir;
    dir.Write("config.yaml", "pages:\n  - page: school\n    update_time: 07:30\n  - page: [x]\n");
    EXPECT_EXIT(
        {
            dir.WorkIn();  // in the child only
            config::LoadConfig();
        },
        testing::ExitedWithCode(1),
        std::string(kPrefix) +
            "failed to unmarshal config yaml: unmarshal errors:\n"
            "  line 3: cannot unmarshal !!str `07:30` into list of texts\n"
            "  line 4: cannot unmarshal !!seq into text\n$");
}

TEST(LoadConfigDeathTest, SyntaxError) {
    testing_support::TempDir dir;
    // The same text is refused in ConfigDecode.RejectedFiles; here its error has to arrive in the
    // log with the line number kept.
    dir.Write("config.yaml", "pages: a: b\n");
    EXPECT_EXIT(
        {
            dir.WorkIn();  // in the child only
            config::LoadConfig();
        },
        testing::ExitedWithCode(1),
        std::string(kPrefix) +
            "failed to unmarshal config yaml: line 1: mapping values are not allowed in this "
            "context\n$");
}

}  // namespace

namespace {

// Puts one scalar where the list of pages belongs, so that the type error has to name the kind the
// reader gave it. Quotes make '12' a text and are left out of the message, 1.2.3 is no number, and
// an explicit tag is shown as given with its value not decoded. The kind matters for the message
// alone: yes counts as a bool here, yet stays "yes" where a text is wanted.
TEST(ConfigDecode, TypeErrorsNameTheScalarKind) {
    const std::pair<const char*, const char*> cases[] = {
        {"x", "!!str `x`"},           {"12", "!!int `12`"},
        {"-0x1F", "!!int `-0x1F`"},   {"017", "!!int `017`"},
        {"1.5e3", "!!float `1.5e3`"}, {".inf", "!!float `.inf`"},
        {"yes", "!!bool `yes`"},      {"'12'", "!!str `12`"},
        {"1.2.3", "!!str `1.2.3`"},   {"!!binary aGk=", "!!binary `aGk=`"},
    };
    for (const auto& [value, kind] : cases) {
        auto got = config::DecodeConfig(std::string("pages: ") + value + "\n");
        EXPECT_EQ(ErrorOf(got),
                  std::string("yaml: unmarshal errors:\n  line 1: cannot unmarshal ") + kind +
                      " into list of page entries")
            << value;
    }
}

}  // namespace

namespace {

// The alias bomb: one list of n times, one page entry that refers to it, and a
// page list that refers to that entry n times (n = 20000 is about 180 KB and
// would expand to 400 million texts). Each line starts with indent.
std::string AliasBomb(int n, const std::string& indent = "") {
    std::string yaml = indent + "t: &t [07:00";
    // Both loops start at 1 because the first item is already written with the opening bracket.
    // With n = 3 the first line becomes t: &t [07:00, 07:00, 07:00] and the last one pages: [*e,
    // *e, *e]. An n below 1 still gives one item in each list.
    for (int i = 1; i < n; ++i) yaml += ", 07:00";
    yaml += "]\n" + indent + "e: &e {page: school, update_time: *t}\n" + indent + "pages: [*e";
    for (int i = 1; i < n; ++i) yaml += ", *e";
    yaml += "]\n";
    return yaml;
}

// A list of times shared by three entries: 14 nodes in the file, 22 visited.
constexpr const char* kSharedTimes =
    "t: &t ['07:00', '12:00', '18:00']\n"
    "pages: [{update_time: *t}, {update_time: *t}, {update_time: *t}]\n";

TEST(ConfigDecode, ExcessiveAliasingIsRefused) {
    // Runs with the default limits. The refusal has to come while the aliases are being followed,
    // since a check after decoding would first build all the texts. The doubled "yaml: " is part
    // of the expected error.
    auto got = config::DecodeConfig(AliasBomb(20000));
    EXPECT_FALSE(got.has_value());
    EXPECT_EQ(ErrorOf(got), "yaml: yaml: document contains excessive aliasing");
}

TEST(ConfigDecode, AliasLimitNeedsBothTheNodeCountAndTheRatio) {
    const std::vector<std::string> times = {"07:00", "12:00", "18:00"};
    // The entries name no page and no room, so both stay empty, and each entry holds the full list
    // of times: an alias gives the same result as writing the list out again.
    const Config shared = Pages({{"", times, ""}, {"", times, ""}, {"", times, ""}});
    // The limits are the node count, then the ratio of visited nodes to nodes in the file. With 22
    // visited out of 14, the ratio 1 allows 14 and the ratio 10 allows 140. Decoding is refused
    // when both are exceeded: {21, 1} fails because 22 is over 21 and over 14, while {22, 1}
    // passes because reaching the node count is still allowed.
    struct Case {
        const char* name;
        config::AliasLimits limits;
        bool ok;
    } cases[] = {
        {"default limits", {}, true},
        {"within the node count, over the ratio", {100, 1}, true},
        {"over the node count, within the ratio", {1, 10}, true},
        {"over both", {1, 1}, false},
        {"just within the node count", {22, 1}, true},
        {"one over both", {21, 1}, false},
    };
    for (const auto& c : cases) {
        auto got = config::DecodeConfig(kSharedTimes, c.limits);
        EXPECT_EQ(got.has_value(), c.ok) << c.name << ": " << ErrorOf(got);
        if (c.ok) {
            EXPECT_EQ(got->config, shared) << c.name;
        } else {
            // The constant must be the complete error text, including its leading words, as it is
            // compared with the decoder's output unchanged.
            EXPECT_EQ(ErrorOf(got), config::kExcessiveAliasingError) << c.name;
        }
    }
}

TEST(ConfigDecode, FilesWithoutAliasesNeverReachTheAliasLimit) {
    // With a ratio of 1 the budget is the file's own node count.
    const char* yaml =
        "pages:\n"
        "  - page: school\n"
        "    update_time: [07:00, 13:30, ~]\n"
        "    room_id: '!r:x'\n"
        "  - ~\n"
        "  - {page: talbrunn, colour: red, update_time: [08:15]}\n"
        "bot: {homeserver_url: h, user: u, password: p, extra: [1, 2, 3]}\n"
        "junk: {a: [1, 2], b: c}\n";
    // A node count of 0 is exceeded at once, which leaves the ratio as the one limit that still
    // counts. Without aliases no node is visited more often than it stands in the file, so a ratio
    // of 1 must be enough, with null entries and unknown keys in the text as well.
    auto got = config::DecodeConfig(yaml, {0, 1});
    EXPECT_TRUE(got.has_value()) << ErrorOf(got);
    // The limits may decide between success and refusal, but must not change what is decoded.
    EXPECT_EQ(got->config, config::DecodeConfig(yaml)->config);
}

TEST(ConfigDecode, AliasesTheDecoderDoesNotFollowCostNothing) {
    // A self-referencing list and a bomb under keys that name no field.
    std::string yaml =
        "x: &a [*a, *a]\nbomb:\n" + AliasBomb(2000, "  ") + "pages: [{page: school}]\n";
    // The indent of two spaces puts the bomb's t, e and pages below the key bomb, so its page list
    // is not the one the decoder reads. Following the list x would never end, as it contains
    // itself. Success under limits this tight shows that neither was expanded.
    auto got = config::DecodeConfig(yaml, {1, 1});
    EXPECT_TRUE(got.has_value()) << ErrorOf(got);
    EXPECT_EQ(got->config, Pages({{"school", {}, ""}}));
}

TEST(ReadConfigFile, RefusesFilesOverTheLimit) {
    testing_support::TempDir dir;
    dir.Write("limit", std::string(64, 'x'));
    // The limit is inclusive: 64 bytes are returned whole, and one byte more is an error instead
    // of a shortened text.
    dir.Write("over", std::string(65, 'x'));
    EXPECT_EQ(config::ReadConfigFile((dir.Path() / "limit").c_str(), 64), std::string(64, 'x'));
    // Kept in a variable because the path is needed twice, for the call and inside the expected
    // message.
    std::string over = (dir.Path() / "over").string();
    EXPECT_EQ(config::ReadConfigFile(over.c_str(), 64),
              tl::make_unexpected("read " + over + ": file too large"));
}

TEST(ReadConfigFile, StopsReadingAFileLongerThanItsSize) {
    // Kernel files report a size of 0 and still have content: the read itself
    // must stop one byte past the limit.
    EXPECT_EQ(config::ReadConfigFile("/proc/self/maps", 16),
              tl::make_unexpected(std::string("read /proc/self/maps: file too large")));
    const auto whole = config::ReadConfigFile("/proc/self/maps");
    ASSERT_TRUE(whole) << whole.error();
    // Shows that the refusal above was a real stop: the file is longer than the 17 bytes that a
    // read with a limit of 16 may take.
    EXPECT_GT(whole->size(), 17u);
}

TEST(ReadConfigFile, AcceptsAFileOfExactlyTheDefaultLimit) {
    testing_support::TempDir dir;
    // ReadConfigFile returns raw bytes and decodes nothing, so any filler will do. Together with
    // RefusesAFileOverSixteenMebibytes this fixes both sides of the default limit: this size
    // passes and one more byte fails.
    dir.Write("config.yaml", std::string(config::kConfigMaxBytes, '#'));
    const auto bytes = config::ReadConfigFile((dir.Path() / "config.yaml").c_str());
    ASSERT_TRUE(bytes) << bytes.error();
    EXPECT_EQ(bytes->size(), config::kConfigMaxBytes);
}

TEST(LoadConfigDeathTest, RefusesWhatIsNotARegularFile) {
    const std::string notRegular =
        std::string(kPrefix) + "failed to load yaml file read ./config.yaml: not a regular file\n$";
    {
        // Opening a FIFO without a writer must not wait for one.
        testing_support::TempDir dir;
        // A plain open for reading would block until a writer came, and the child would then hang
        // the test instead of failing it.
        ASSERT_EQ(::mkfifo((dir.Path() / "config.yaml").c_str(), 0600), 0);
        EXPECT_EXIT(
            {
                dir.WorkIn();  // in the child only
                config::LoadConfig();
            },
            testing::ExitedWithCode(1), notRegular);
    }
    {
        testing_support::TempDir dir;
        // The link is followed, so the type of its target decides. /dev/zero delivers bytes
        // without end and reports no useful size, so it has to be refused by its type.
        std::filesystem::create_symlink("/dev/zero", dir.Path() / "config.yaml");
        EXPECT_EXIT(
            {
                dir.WorkIn();  // in the child only
                config::LoadConfig();
            },
            testing::ExitedWithCode(1), notRegular);
    }
}

TEST(LoadConfigDeathTest, RefusesAFileOverSixteenMebibytes) {
    testing_support::TempDir dir;
    // The size is taken from the constant, so the test moves along with the limit. The record
    // blames the size and not the content, which would be a valid comment.
    dir.Write("config.yaml", std::string(config::kConfigMaxBytes + 1, '#'));
    EXPECT_EXIT(
        {
            dir.WorkIn();  // in the child only
            config::LoadConfig();
        },
        testing::ExitedWithCode(1),
        std::string(kPrefix) + "failed to load yaml file read ./config.yaml: file too large\n$");
}

TEST(LoadConfigDeathTest, AliasBomb) {
    testing_support::TempDir dir;
    // The default limits must also hold on the way through LoadConfig, with the refusal ending the
    // process like any other decoding error.
    dir.Write("config.yaml", AliasBomb(20000));
    EXPECT_EXIT(
        {
            dir.WorkIn();  // in the child only
            config::LoadConfig();
        },
        testing::ExitedWithCode(1),
        std::string(kPrefix) +
            "failed to unmarshal config yaml: yaml: document contains excessive "
            "aliasing\n$");
}

}  // namespace
