// The store on its own: its tables, statements and write checks, each test
// with a store of its own in a temporary directory.

#include "modules/database/database.hpp"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <linux/fs.h>
#include <sched.h>
#include <signal.h>
#include <sqlite3.h>
#include <sys/ioctl.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>

#include "modules/logger/log.hpp"
#include "support/immutable.hpp"
#include "support/log-capture.hpp"
#include "support/temp-dir.hpp"

namespace {

using database::TitleQuery;

// The titles of the rows read from `announced`.
std::vector<std::string> Titles(const database::AnnouncedTitles& read) {
    std::vector<std::string> titles;
    for (const auto& item : read.items) titles.push_back(item.title);
    return titles;
}

class DatabaseTest : public testing::Test {
  protected:
    void SetUp() override { capture.emplace(&records); }

    // The store under test, in the test's own directory.
    std::string Path() const { return (dir.Path() / "data.db").string(); }
    void TearDown() override { capture.reset(); }

    // Runs SQL through a connection of the test's own.
    void Sql(const std::string& sql) {
        auto handle = database::Handle(Path());
        auto err = database::Exec(handle, sql);
        ASSERT_FALSE(err) << *err;
    }

    testing_support::TempDir dir;
    std::vector<std::string> records;  // without their time prefix
    std::optional<testing_support::LogCapture> capture;
};

TEST_F(DatabaseTest, FirstStartCreatesTheEmptyTableQuietly) {
    { auto handle = database::Handle(Path()); }
    EXPECT_FALSE(dir.Exists("data.db")) << "making a handle must not touch the file";

    database::InitDatabase(Path());
    EXPECT_TRUE(records.empty());
    ASSERT_TRUE(dir.Exists("data.db"));

    auto handle = database::Handle(Path());
    TitleQuery query(handle);
    ASSERT_TRUE(query.Ok()) << query.Error();
    EXPECT_EQ(query.Run("school").outcome, TitleQuery::Outcome::NoRow);
}

TEST_F(DatabaseTest, LaterStartsKeepTheStoredTitles) {
    database::InitDatabase(Path());
    {
        auto handle = database::Handle(Path());
        ASSERT_FALSE(database::InsertTitle(handle, "school", "Sommerfest"));
    }
    database::InitDatabase(Path());
    EXPECT_TRUE(records.empty());
    auto handle = database::Handle(Path());
    TitleQuery query(handle);
    auto got = query.Run("school");
    EXPECT_EQ(got.outcome, TitleQuery::Outcome::Row);
    EXPECT_EQ(got.title, "Sommerfest");
}

TEST_F(DatabaseTest, NotADatabaseIsLoggedAndStartUpGoesOn) {
    dir.Write("data.db", std::string(4096, 'x'));
    database::InitDatabase(Path());
    ASSERT_EQ(records.size(), 1u);
    EXPECT_EQ(records[0],
              "\"file is not a database\": CREATE TABLE IF NOT EXISTS pages (page_id VARCHAR(255), "
              "page_title TEXT);\n");

    // Without the table, preparing the title query fails with SQLite's text.
    dir.Write("data.db", "");
    auto handle = database::Handle(Path());
    TitleQuery query(handle);
    EXPECT_FALSE(query.Ok());
    EXPECT_EQ(query.Error(), "no such table: pages");
}

TEST_F(DatabaseTest, TitlesRoundTripExactly) {
    database::InitDatabase(Path());
    const std::string titles[] = {
        "it's \"quoted\"",
        "semi; colon'); DROP TABLE pages; --",
        "line\nends\r\nand\ttabs ",
        "Grüße \xff\xfe raw bytes",
        std::string("nul\0inside", 10),
        "",
    };
    for (const auto& title : titles) {
        auto handle = database::Handle(Path());
        TitleQuery query(handle);
        ASSERT_TRUE(query.Ok());
        auto before = query.Run("school");
        if (before.outcome == TitleQuery::Outcome::NoRow) {
            ASSERT_FALSE(database::InsertTitle(handle, "school", title));
        } else {
            ASSERT_FALSE(database::UpdateTitle(handle, "school", title));
        }
        auto after = query.Run("school");
        ASSERT_EQ(after.outcome, TitleQuery::Outcome::Row) << after.error;
        EXPECT_EQ(after.title, title);
    }
    // The empty title is stored as empty text, not as NULL.
    auto handle = database::Handle(Path());
    std::string error;
    sqlite3* db = handle.Connection(error);
    sqlite3_stmt* stmt = nullptr;
    ASSERT_EQ(sqlite3_prepare_v2(db, "SELECT typeof(page_title), count(*) FROM pages", -1, &stmt,
                                 nullptr),
              SQLITE_OK);
    database::Statement guard(stmt);
    ASSERT_EQ(sqlite3_step(stmt), SQLITE_ROW);
    EXPECT_STREQ(reinterpret_cast<const char*>(sqlite3_column_text(stmt, 0)), "text");
    EXPECT_EQ(sqlite3_column_int(stmt, 1), 1);
}

TEST_F(DatabaseTest, PageKeysAreSeparateAndExact) {
    database::InitDatabase(Path());
    auto handle = database::Handle(Path());
    ASSERT_FALSE(database::InsertTitle(handle, "school", "A"));
    ASSERT_FALSE(database::InsertTitle(handle, "talbrunn", "B"));
    ASSERT_FALSE(database::UpdateTitle(handle, "school", "C"));
    TitleQuery query(handle);
    EXPECT_EQ(query.Run("school").title, "C");
    EXPECT_EQ(query.Run("talbrunn").title, "B");
    EXPECT_EQ(query.Run("School").outcome, TitleQuery::Outcome::NoRow);
    EXPECT_EQ(query.Run("school' OR '1'='1").outcome, TitleQuery::Outcome::NoRow);
}

TEST_F(DatabaseTest, TwoRowsForOneKeyAreBothUpdated) {
    database::InitDatabase(Path());
    Sql("INSERT INTO pages VALUES ('school', 'first'), ('school', 'second')");
    auto handle = database::Handle(Path());
    TitleQuery query(handle);
    auto got = query.Run("school");
    EXPECT_EQ(got.outcome, TitleQuery::Outcome::Row);
    EXPECT_TRUE(got.title == "first" || got.title == "second") << got.title;
    ASSERT_FALSE(database::UpdateTitle(handle, "school", "new"));
    Sql("DELETE FROM pages WHERE page_title = 'new'");
    EXPECT_EQ(query.Run("school").outcome, TitleQuery::Outcome::NoRow)
        << "both rows were rewritten";
}

TEST_F(DatabaseTest, NullTitleIsAFailureNotAnEmptyTitle) {
    database::InitDatabase(Path());
    Sql("INSERT INTO pages VALUES ('talbrunn', NULL)");
    auto handle = database::Handle(Path());
    TitleQuery query(handle);
    auto got = query.Run("talbrunn");
    EXPECT_EQ(got.outcome, TitleQuery::Outcome::Failure);
    EXPECT_FALSE(got.error.empty());
}

TEST_F(DatabaseTest, WriteFailuresCarrySqliteText) {
    auto handle = database::Handle(Path());
    auto err = database::InsertTitle(handle, "school", "x");
    ASSERT_TRUE(err);
    EXPECT_EQ(*err, "no such table: pages");
}

using testing_support::SetImmutable;

// The rows of `pages` in the store at `path`, as "key=title,...".
std::string TableRows(const std::string& path) {
    auto handle = database::Handle(path);
    std::string error;
    sqlite3* db = handle.Connection(error);
    sqlite3_stmt* stmt = nullptr;
    if (sqlite3_prepare_v2(db, "SELECT group_concat(page_id || '=' || page_title, ',') FROM pages",
                           -1, &stmt, nullptr) != SQLITE_OK)
        return "?";
    database::Statement guard(stmt);
    if (sqlite3_step(stmt) != SQLITE_ROW) return "?";
    const auto* text = reinterpret_cast<const char*>(sqlite3_column_text(stmt, 0));
    return text ? text : "";
}

// The write check against every cause this machine lets a test make: each
// refuses the check with SQLite's text, and a writable store passes it and
// keeps its rows and files as they were.
TEST_F(DatabaseTest, WriteCheckMeetsEveryCauseOfARefusedWrite) {
    const bool root = geteuid() == 0;
    const auto work = dir.Path();
    struct Cause {
        const char* name;
        bool applies;
        std::function<bool()> make;  // false: cannot be made here
        std::function<void()> undo;
        const char* want;  // the check's text; nullptr: it passes
    };
    const Cause causes[] = {
        {"writable", true, [] { return true; }, [] {}, nullptr},
        {"file mode 0444", !root, [&] { return chmod((work / "data.db").c_str(), 0444) == 0; },
         [&] { chmod((work / "data.db").c_str(), 0644); }, "attempt to write a readonly database"},
        {"directory mode 0555", !root, [&] { return chmod(work.c_str(), 0555) == 0; },
         [&] { chmod(work.c_str(), 0755); }, "unable to open database file: permission denied"},
        {"immutable file", root, [&] { return SetImmutable(work / "data.db", true); },
         [&] { SetImmutable(work / "data.db", false); }, "attempt to write a readonly database"},
        {"immutable directory", root, [&] { return SetImmutable(work, true); },
         [&] { SetImmutable(work, false); },
         "unable to open database file: no such file or directory"},
    };
    int tried = 0;
    for (const Cause& c : causes) {
        std::filesystem::remove(work / "data.db");
        database::InitDatabase(Path());
        Sql("INSERT INTO pages VALUES ('school', 'Alt')");
        if (!c.applies || !c.make()) continue;
        ++tried;
        std::optional<std::string> got;
        {
            auto handle = database::Handle(Path());
            got = database::CannotWrite(handle, "talbrunn");
        }
        c.undo();
        if (c.want) {
            EXPECT_EQ(got, std::optional<std::string>(c.want)) << c.name;
        } else {
            EXPECT_EQ(got, std::nullopt) << c.name << ": " << got.value_or("");
        }
        EXPECT_EQ(TableRows(Path()), "school=Alt") << c.name;
        EXPECT_FALSE(dir.Exists("data.db-journal")) << c.name;
    }
    EXPECT_GE(tried, 3);
    EXPECT_TRUE(records.empty());
}

// Causes that need a file system of their own: a full disk (every file and
// directory writable, no space left) and a read-only mount. Each runs in a
// child process with a mount namespace of its own and a small tmpfs, so it
// needs root.
TEST_F(DatabaseTest, WriteCheckMeetsAFullDiskAndAReadOnlyMount) {
    if (geteuid() != 0) GTEST_SKIP() << "needs root for a tmpfs in a mount namespace";
    struct Cause {
        const char* name;
        std::function<bool(const std::string& mountPoint)> make;  // in the child
        const char* want;
    };
    const Cause causes[] = {
        {"full disk",
         [](const std::string&) {
             std::ofstream fill("fill", std::ios::binary);
             const std::string block(4096, 'x');
             while (fill.write(block.data(), block.size()) && fill.flush()) {
             }
             return true;
         },
         "database or disk is full"},
        {"read-only mount",
         [](const std::string& mountPoint) {
             return mount(nullptr, mountPoint.c_str(), nullptr, MS_REMOUNT | MS_RDONLY, nullptr) ==
                    0;
         },
         "attempt to write a readonly database"},
    };
    const std::string mountPoint = (dir.Path() / "small").string();
    std::filesystem::create_directory(mountPoint);
    for (const Cause& c : causes) {
        int pipeFds[2];
        ASSERT_EQ(pipe(pipeFds), 0);
        std::fflush(nullptr);
        const pid_t child = fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            close(pipeFds[0]);
            auto say = [&](const std::string& text) {
                (void)!write(pipeFds[1], text.data(), text.size());
                _exit(0);
            };
            if (unshare(CLONE_NEWNS) != 0 ||
                mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0 ||
                mount("tmpfs", mountPoint.c_str(), "tmpfs", 0, "size=64k") != 0 ||
                chdir(mountPoint.c_str()) != 0)
                say("skip");
            logger::SetSink({});
            database::InitDatabase(database::kStorePath);
            {
                auto handle = database::Handle(database::kStorePath);
                if (database::InsertTitle(handle, "school", "Alt")) say("cannot seed");
                if (database::CannotWrite(handle, "school")) say("refused before the cause");
            }
            if (!c.make(mountPoint)) say("skip");
            auto handle = database::Handle(database::kStorePath);
            say(database::CannotWrite(handle, "school").value_or("passed"));
        }
        close(pipeFds[1]);
        std::string got;
        char buf[256];
        for (ssize_t n; (n = read(pipeFds[0], buf, sizeof buf)) > 0;)
            got.append(buf, static_cast<std::size_t>(n));
        close(pipeFds[0]);
        int status = 0;
        waitpid(child, &status, 0);
        if (got == "skip") GTEST_SKIP() << "cannot make " << c.name << " here";
        EXPECT_EQ(got, c.want) << c.name;
    }
}

// The table of announcements in progress is made beside `pages` at start-up;
// its rows are kept per page key in the order recorded, and a transaction
// that a killed process left unfinished leaves nothing behind.
TEST_F(DatabaseTest, AnnouncedRowsAndAnUnfinishedTransaction) {
    database::InitDatabase(Path());
    EXPECT_TRUE(records.empty());
    {
        auto handle = database::Handle(Path());
        ASSERT_FALSE(database::InsertTitle(handle, "talbrunn", "Alt"));
        for (const char* title : {"B", "A", "it's; \"x\""})
            ASSERT_FALSE(database::RecordAnnounced(handle, "talbrunn", title));
        ASSERT_FALSE(database::RecordAnnounced(handle, "school", "S"));
        auto got = database::ReadAnnounced(handle, "talbrunn");
        ASSERT_FALSE(got.error);
        EXPECT_EQ(Titles(got), (std::vector<std::string>{"B", "A", "it's; \"x\""}));
    }
    std::fflush(nullptr);
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        auto handle = database::Handle(Path());
        if (database::BeginWrite(handle) || database::UpdateTitle(handle, "talbrunn", "Neu") ||
            database::ForgetAnnounced(handle, "talbrunn"))
            _exit(1);
        raise(SIGKILL);
        _exit(2);
    }
    int status = 0;
    waitpid(child, &status, 0);
    ASSERT_TRUE(WIFSIGNALED(status)) << status;

    auto handle = database::Handle(Path());
    TitleQuery query(handle);
    EXPECT_EQ(query.Run("talbrunn").title, "Alt");
    EXPECT_EQ(database::ReadAnnounced(handle, "talbrunn").items.size(), 3u);
    ASSERT_FALSE(database::BeginWrite(handle));
    ASSERT_FALSE(database::ForgetAnnounced(handle, "talbrunn"));
    ASSERT_FALSE(database::CommitWrite(handle));
    EXPECT_TRUE(database::ReadAnnounced(handle, "talbrunn").items.empty());
    EXPECT_EQ(Titles(database::ReadAnnounced(handle, "school")), std::vector<std::string>{"S"});

    // The write check tries the writes of `announced` too, making the table
    // when start-up could not (and rolling it back with its row).
    ASSERT_FALSE(database::Exec(handle, "DROP TABLE announced"));
    EXPECT_EQ(database::CannotWrite(handle, "talbrunn"), std::nullopt);
    EXPECT_EQ(query.Run("talbrunn").title, "Alt");
    EXPECT_TRUE(database::ReadAnnounced(handle, "talbrunn").items.empty());
}

}  // namespace
