// What the preview adds about config.yaml: hints after a failure record, and
// warnings on a file the bot loads.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "matrix-bot/account-warnings.hpp"
#include "preview/config-warnings.hpp"

namespace {

using testing::ElementsAre;
using testing::IsEmpty;

// The hints for a file whose text is `yaml`, decoded as the bot decodes it.
std::vector<std::string> HintsFor(const std::string& yaml) {
    // Hints belong to a file the bot cannot load, so the text goes through the bot's own decoder
    // first, and the decoder's error is handed on together with the text itself.
    const auto r = config::DecodeConfig(yaml);
    // EXPECT rather than ASSERT, because an ASSERT cannot return from a function with a result. If
    // the yaml loads after all, the test is marked as failed and an empty error is passed on, as
    // error() may be read only when r holds no value.
    EXPECT_FALSE(r) << yaml;
    return preview::ConfigFailureHints(std::nullopt, yaml, r ? "" : r.error());
}

TEST(ConfigFailureHints, SayWhatToDo) {
    struct Case {
        const char* what;
        // Set when the file could not be read, and yaml is then left out of the call. With nullopt
        // the yaml was read and has to fail in decoding.
        std::optional<std::string> readError;
        std::string yaml;
        // Compared as a whole and in order; an empty list means that this failure gets no hint.
        std::vector<std::string> hints;
    };
    const std::string missing =
        "config.yaml is missing: copy the example and fill in your rooms, times and bot "
        "account: cp config.example.yaml config.yaml in a checkout, or cp "
        "/usr/share/doc/newsbot/config.example.yaml config.yaml where the package is installed";
    const Case cases[] = {
        {"missing file", "open ./config.yaml: no such file or directory", "", {missing}},
        {"a directory", "read ./config.yaml: is a directory", "", {}},
        {"a tab before a key",
         std::nullopt,
         "pages:\n\t- page: school\n",
         {"tabs cannot indent YAML: line 2"}},
        {"a tab after blanks",
         std::nullopt,
         "bot:\n  user: newsbot\n  \tpassword: x\n",
         {"tabs cannot indent YAML: line 3"}},
        {"a syntax error without tabs", std::nullopt, "pages: [\n", {}},
        {"a tab in a value only", std::nullopt, "bot:\n  user:\tnewsbot\npages: [\n", {}},
        {"a list of lists of times",
         std::nullopt,
         "pages:\n  - page: school\n    update_time:\n      - [07:00, 13:30]\n",
         {"config.yaml: page entry 1 (line 2): update_time holds a list on line 4, where a "
          "time belongs: write the times in one list, update_time: [07:00, 13:30]"}},
        {"another type error", std::nullopt, "pages:\n  - page: [school]\n", {}},
    };
    for (const Case& c : cases) {
        // With a read error there is neither text nor decoding error, so the hint has to come from
        // the read error alone.
        if (c.readError) {
            EXPECT_EQ(preview::ConfigFailureHints(c.readError, "", ""), c.hints) << c.what;
        } else {
            EXPECT_EQ(HintsFor(c.yaml), c.hints) << c.what;
        }
    }
}

TEST(MissingSchemeFix, OnlyForAHostWithAPort) {
    const std::pair<const char*, std::optional<std::string>> cases[] = {
        {"localhost:8448", "https://localhost:8448"},
        {"127.0.0.1:8448", "https://127.0.0.1:8448"},
        {"matrix.example.net:443/base", "https://matrix.example.net:443/base"},
        {"[::1]:8448", "https://[::1]:8448"},
        {"matrix.example.net", std::nullopt},  // https:// is assumed
        {"https://localhost:8448", std::nullopt},
        {"http://localhost:8448", std::nullopt},
        {"localhost:", std::nullopt},
        {"localhost:84x8", std::nullopt},
        {"/path:8448", std::nullopt},
        {"", std::nullopt},
    };
    for (const auto& [url, fix] : cases) EXPECT_EQ(preview::MissingSchemeFix(url), fix) << url;
}

// The default mode lets the owner alone read the file, so a test about something else gets no line
// on permissions.
std::vector<std::string> WarningsFor(const std::string& yaml, unsigned mode = 0600) {
    const auto r = config::DecodeConfig(yaml);
    EXPECT_TRUE(r) << r.error();
    // Without a value *r must not be read. The empty list returned here would satisfy IsEmpty, but
    // the EXPECT above has already marked the test as failed.
    if (!r) return {};
    return preview::ConfigWarnings(*r, mode);
}

TEST(ConfigWarnings, NoneForAFilledInFile) {
    EXPECT_THAT(WarningsFor("pages: []\n"
                            "bot:\n"
                            "  homeserver_url: https://matrix.newsbot.test\n"
                            "  user: newsbot\n"
                            "  password: secret\n"),
                IsEmpty());
    // Empty text loads as a configuration without a password, so a mode that lets others read
    // (0644) has nothing to give away.
    EXPECT_THAT(WarningsFor("", 0644), IsEmpty()) << "no password: the mode does not matter";
}

TEST(ConfigWarnings, OneLineEach) {
    EXPECT_THAT(
        WarningsFor("pages: []\n"
                    "bots:\n"
                    "  user: newsbot\n"
                    "bot:\n"
                    "  homeserver_url: localhost:8448\n"
                    "  pasword: x\n"
                    "  password: change me\n",
                    0640),
        ElementsAre("homeserver_url \"localhost:8448\" has a port but no scheme: write "
                    "https://localhost:8448",
                    "config.yaml: unknown key \"bots\" on line 2, which the bot ignores (known: "
                    "pages, bot)",
                    "config.yaml: unknown key \"pasword\" under bot on line 6, which the bot "
                    "ignores (known: homeserver_url, user, password)",
                    "config.yaml: bot.password is still the example's \"change me\": put the bot "
                    "account's password there",
                    "config.yaml is readable by group or others and holds the bot's password: "
                    "chmod 600 config.yaml"));
    // The address has no port, so the missing scheme gets no line of its own; the absent user and
    // password get none either.
    EXPECT_THAT(WarningsFor("bot:\n  homeserver_url: matrix.example.org\n"),
                ElementsAre("config.yaml: bot.homeserver_url \"matrix.example.org\" is the "
                            "example's: put your homeserver's address there"));
}

TEST(ConfigWarnings, MergedKeysCount) {
    EXPECT_THAT(WarningsFor("defaults: &d {homeserver_url: https://h.test, passwd: x}\n"
                            "bot:\n"
                            "  <<: *d\n"
                            "  user: newsbot\n"),
                ElementsAre("config.yaml: unknown key \"defaults\" on line 1, which the bot "
                            "ignores (known: pages, bot)",
                            "config.yaml: unknown key \"passwd\" under bot on line 1, which the "
                            "bot ignores (known: homeserver_url, user, password)"));
}

// The two warnings the bot logs at start-up as well.
TEST(AccountWarnings, AFileOthersMayReadAndPlainHttpToAnotherMachine) {
    const std::string readable =
        "config.yaml is readable by group or others and holds the bot's password: chmod 600 "
        "config.yaml";
    struct Case {
        std::string url;
        std::string password;
        // The permission bits of config.yaml; with nullopt there is no warning about them, even
        // with a password.
        std::optional<unsigned> mode;
        std::vector<std::string> warnings;
    };
    const auto clear = [](const std::string& url, const std::string& fix) {
        return "homeserver_url \"" + url +
               "\" is plain http to another machine: the password would travel in clear (write " +
               fix + ")";
    };
    // The read bits 0040 and 0004 count, and only with a password: 0640 and 0604 warn, 0620 does
    // not. Plain http warns with or without a password unless the host is this machine: 127.x.x.x,
    // [::1], localhost in any case, or a name ending in .localhost. localhost.example.net merely
    // begins that way and does warn.
    const Case cases[] = {
        {"https://matrix.newsbot.test", "x", 0600, {}},
        {"https://matrix.newsbot.test", "x", 0400, {}},
        {"https://matrix.newsbot.test", "x", 0640, {readable}},
        {"https://matrix.newsbot.test", "x", 0604, {readable}},
        {"https://matrix.newsbot.test", "x", 0620, {}},  // written, not read, by the group
        {"https://matrix.newsbot.test", "", 0644, {}},
        {"https://matrix.newsbot.test", "x", std::nullopt, {}},
        {"http://matrix.newsbot.test",
         "x",
         0644,
         {readable, clear("http://matrix.newsbot.test", "https://matrix.newsbot.test")}},
        {"HTTP://Matrix.Newsbot.Test:8008/base",
         "",
         0600,
         {clear("HTTP://Matrix.Newsbot.Test:8008/base", "https://Matrix.Newsbot.Test:8008/base")}},
        {"http://10.0.0.1:8008",
         "",
         0600,
         {clear("http://10.0.0.1:8008", "https://10.0.0.1:8008")}},
        {"http://127.0.0.1:8008", "x", 0600, {}},
        {"http://127.3.4.5", "x", 0600, {}},
        {"http://localhost:8008", "x", 0600, {}},
        {"http://LocalHost", "x", 0600, {}},
        {"http://matrix.localhost", "x", 0600, {}},
        {"http://[::1]:8008", "x", 0600, {}},
        {"http://[::2]:8008", "", 0600, {clear("http://[::2]:8008", "https://[::2]:8008")}},
        {"http://localhost.example.net",
         "",
         0600,
         {clear("http://localhost.example.net", "https://localhost.example.net")}},
        {"localhost:8448", "", 0600, {}},  // the preview's own warning tells this one
        {"matrix.newsbot.test", "", 0600, {}},
        {"", "", 0600, {}},
    };
    // On a failure the mode is printed in decimal, so 0640 shows as 416; an absent mode shows as
    // 0.
    for (const Case& c : cases)
        EXPECT_EQ(matrixbot::AccountWarnings(
                      {.HomeserverUrl = c.url, .User = "u", .Password = c.password}, c.mode),
                  c.warnings)
            << c.url << " " << (c.mode ? *c.mode : 0);
}

}  // namespace
