// The real binary, started in a temporary working directory.

#include <gtest/gtest.h>
#include <sqlite3.h>

#include <regex>

#include "support/process.hpp"
#include "support/temp-dir.hpp"

namespace {

using namespace std::chrono_literals;
using testing_support::Process;
using testing_support::TempDir;

// The bot started in `dir` with the test's environment; its output goes to `logs`.
Process StartBot(const TempDir& dir, const TempDir& logs) {
    // The bot runs inside `dir`, where the tests put config.yaml and look for data.db. Its output
    // goes to a second directory, so that `dir` holds nothing the test harness wrote.
    return Process({NEWSBOT_BINARY}, testing_support::InheritedEnvironment(), dir.Path(),
                   logs.Path() / "stdout", logs.Path() / "stderr");
}

std::string Stderr(const TempDir& logs) { return logs.Read("stderr"); }

// Made to be polled while the bot starts: a missing file, a locked database or a missing table all
// give false, and the caller asks again.
bool HasPagesTable(const std::filesystem::path& db) {
    sqlite3* conn = nullptr;
    bool found = false;
    // Read-only, so that the poll cannot create data.db itself and then find its own file.
    if (sqlite3_open_v2(db.c_str(), &conn, SQLITE_OPEN_READONLY, nullptr) == SQLITE_OK) {
        sqlite3_stmt* stmt = nullptr;
        if (sqlite3_prepare_v2(conn, "SELECT count(*) FROM sqlite_master WHERE name = 'pages'", -1,
                               &stmt, nullptr) == SQLITE_OK &&
            sqlite3_step(stmt) == SQLITE_ROW)
            found = sqlite3_column_int(stmt, 0) == 1;
        // The statement must go before the connection, as sqlite3_close refuses while one is open.
        // Finalizing null, after a failed prepare, does nothing.
        sqlite3_finalize(stmt);
    }
    // Also needed after a failed open, which usually still hands out a connection.
    sqlite3_close(conn);
    return found;
}

TEST(Startup, MissingConfigEndsWithItsLineAndNoDatabase) {
    TempDir dir, logs;
    Process bot = StartBot(dir, logs);
    // Stops the test here if the bot has not ended, so the log read below is complete.
    ASSERT_EQ(bot.WaitForExit(10s), 1);
    // regex_match must cover the whole text, so a second log line would fail the test too.
    EXPECT_TRUE(std::regex_match(
        Stderr(logs),
        std::regex("[0-9]{4}/[0-9]{2}/[0-9]{2} [0-9]{2}:[0-9]{2}:[0-9]{2} failed to load yaml file "
                   "open \\./config\\.yaml: no such file or directory\n")))
        << Stderr(logs);
    EXPECT_FALSE(dir.Exists("data.db"));
}

TEST(Startup, MalformedConfigEndsBeforeTheDatabase) {
    TempDir dir, logs;
    dir.Write("config.yaml", "pages:\n  - page: school\n    update_time: 07:30\n");
    Process bot = StartBot(dir, logs);
    ASSERT_EQ(bot.WaitForExit(10s), 1);
    EXPECT_NE(Stderr(logs).find("failed to unmarshal config yaml: unmarshal errors:\n  line 3: "),
              std::string::npos)
        << Stderr(logs);
    EXPECT_FALSE(dir.Exists("data.db"));
}

// The school's news must not go to the room of a second room_id that the
// file gives by mistake: the bot refuses the file.
TEST(Startup, KeyGivenTwiceEndsBeforeTheDatabase) {
    TempDir dir, logs;
    dir.Write("config.yaml",
              "pages:\n"
              "  - page: school\n"
              "    update_time: [07:00]\n"
              "    room_id: '!school:x'\n"
              "    room_id: '!town:x'\n");
    Process bot = StartBot(dir, logs);
    ASSERT_EQ(bot.WaitForExit(10s), 1);
    EXPECT_TRUE(std::regex_match(
        Stderr(logs),
        std::regex("[0-9]{4}/[0-9]{2}/[0-9]{2} [0-9]{2}:[0-9]{2}:[0-9]{2} failed to unmarshal "
                   "config yaml: unmarshal errors:\n  line 5: mapping key \"room_id\" already "
                   "defined at line 4\n")))
        << Stderr(logs);
    EXPECT_FALSE(dir.Exists("data.db"));
}

// An empty file is a valid config: the bot creates its table, logs nothing and stays up with no
// pages to check.
TEST(Startup, EmptyConfigCreatesTheTableAndKeepsRunning) {
    TempDir dir, logs;
    dir.Write("config.yaml", "");
    Process bot = StartBot(dir, logs);
    ASSERT_TRUE(
        testing_support::WaitFor([&] { return HasPagesTable(dir.Path() / "data.db"); }, 10s));
    EXPECT_TRUE(bot.Running());
    EXPECT_EQ(Stderr(logs), "");
}

// What puts the password at risk is told once at start-up, one warning
// record each; the bot then runs as before.
TEST(Startup, WarnsOnceOfAReadableConfigWithAPasswordAndOfPlainHttp) {
    TempDir dir, logs;
    dir.Write("config.yaml",
              "bot:\n  homeserver_url: http://matrix.newsbot.test\n  password: secret\n");
    // Sets mode 0644 outright, so the umask of the test run does not decide whether the warning
    // comes. It must be done before the bot starts and looks at the file.
    std::filesystem::permissions(
        dir.Path() / "config.yaml",
        std::filesystem::perms::owner_read | std::filesystem::perms::owner_write |
            std::filesystem::perms::group_read | std::filesystem::perms::others_read);
    Process bot = StartBot(dir, logs);
    // The table serves as the sign that start-up got this far. The log is read right after it
    // appears, so both warnings must be written before the table is created.
    ASSERT_TRUE(
        testing_support::WaitFor([&] { return HasPagesTable(dir.Path() / "data.db"); }, 10s));
    EXPECT_TRUE(bot.Running());
    const std::string stamp = "[0-9]{4}/[0-9]{2}/[0-9]{2} [0-9]{2}:[0-9]{2}:[0-9]{2} ";
    // Fixes the order of the two warnings as well, and a third record would break the match.
    EXPECT_TRUE(std::regex_match(
        Stderr(logs),
        std::regex(stamp +
                   "warning: config\\.yaml is readable by group or others and holds the bot's "
                   "password: chmod 600 config\\.yaml\n" +
                   stamp +
                   "warning: homeserver_url \"http://matrix\\.newsbot\\.test\" is plain http to "
                   "another machine: the password would travel in clear \\(write "
                   "https://matrix\\.newsbot\\.test\\)\n")))
        << Stderr(logs);
}

// The counterpart of the test above: the password is still there, but mode 0600 removes the cause
// of the first warning and the loopback address that of the second.
TEST(Startup, SilentWithAPrivateConfigAndHttpToLoopback) {
    TempDir dir, logs;
    dir.Write("config.yaml", "bot:\n  homeserver_url: http://127.0.0.1:8008\n  password: secret\n");
    std::filesystem::permissions(
        dir.Path() / "config.yaml",
        std::filesystem::perms::owner_read | std::filesystem::perms::owner_write);
    Process bot = StartBot(dir, logs);
    ASSERT_TRUE(
        testing_support::WaitFor([&] { return HasPagesTable(dir.Path() / "data.db"); }, 10s));
    EXPECT_TRUE(bot.Running());
    EXPECT_EQ(Stderr(logs), "");
}

}  // namespace
