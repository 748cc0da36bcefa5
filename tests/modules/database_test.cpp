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
std::vector<std::string> Titles(
    const tl::expected<std::vector<database::AnnouncedItem>, std::string>& read) {
    // A failed read marks the test as failed and gives an empty list, so callers can compare the
    // result without checking the read first.
    std::vector<std::string> titles;
    EXPECT_TRUE(read) << read.error();
    if (!read) return titles;
    for (const auto& item : *read) titles.push_back(item.title);
    return titles;
}

// Gives each test a store path in a fresh directory and collects what is logged meanwhile, so that
// an empty records means nothing was logged. The members' order matters: capture holds a pointer
// to records and is declared after it, so it is destroyed first.
class DatabaseTest : public testing::Test {
  protected:
    void SetUp() override { capture.emplace(&records); }

    // The store under test, in the test's own directory.
    std::string Path() const { return (dir.Path() / "data.db").string(); }
    void TearDown() override { capture.reset(); }

    // Runs SQL through a connection of the test's own.
    void Sql(const std::string& sql) {
        // The handle lives for this call alone, so the statement runs on a connection separate
        // from the one under test. A failing ASSERT leaves just this function; the test is marked
        // as failed but its next lines still run.
        auto handle = database::Handle(Path());
        auto err = database::Exec(handle, sql);
        ASSERT_TRUE(err) << err.error();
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
    // Preparing the query already needs the table, so success here proves that InitDatabase made
    // it. A key without a row then gives nullopt, which is a result and not an error.
    auto prepared = database::TitleQuery::Prepare(handle);
    ASSERT_TRUE(prepared) << prepared.error();
    database::TitleQuery& query = *prepared;
    EXPECT_EQ(query.Run("school"), std::nullopt);
}

TEST_F(DatabaseTest, LaterStartsKeepTheStoredTitles) {
    database::InitDatabase(Path());
    {
        auto handle = database::Handle(Path());
        ASSERT_TRUE(database::InsertTitle(handle, "school", "Sommerfest"));
    }
    // The first handle is closed by the end of its block, so this is a true second start on a file
    // that has both the table and a row. It must neither replace the table nor log anything.
    database::InitDatabase(Path());
    EXPECT_TRUE(records.empty());
    auto handle = database::Handle(Path());
    auto prepared = database::TitleQuery::Prepare(handle);
    ASSERT_TRUE(prepared) << prepared.error();
    database::TitleQuery& query = *prepared;
    EXPECT_EQ(query.Run("school"), "Sommerfest");
}

TEST_F(DatabaseTest, NotADatabaseIsLoggedAndStartUpGoesOn) {
    // These bytes lack the header of an SQLite file, so the first statement fails. InitDatabase
    // has to log that one failure, with the statement it tried, and return normally.
    dir.Write("data.db", std::string(4096, 'x'));
    database::InitDatabase(Path());
    ASSERT_EQ(records.size(), 1u);
    EXPECT_EQ(records[0],
              "\"file is not a database\": CREATE TABLE IF NOT EXISTS pages (page_id VARCHAR(255), "
              "page_title TEXT);\n");

    // Without the table, preparing the title query fails with SQLite's text.
    dir.Write("data.db", "");
    // An empty file counts as a valid database without tables, so the error changes from a file
    // that cannot be read to a table that is missing.
    auto handle = database::Handle(Path());
    EXPECT_EQ(TitleQuery::Prepare(handle).error(), "no such table: pages");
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
    // All titles go to one key: the first pass finds no row and inserts, and the five later ones
    // update that row. This is why the count below must be 1, and why the empty title, last in the
    // list, is the one left for the typeof check. The title with a NUL is built with its length of
    // 10, as it would otherwise end at "nul".
    for (const auto& title : titles) {
        auto handle = database::Handle(Path());
        auto prepared = database::TitleQuery::Prepare(handle);
        ASSERT_TRUE(prepared) << prepared.error();
        database::TitleQuery& query = *prepared;
        auto before = query.Run("school");
        ASSERT_TRUE(before) << before.error();
        // Tests whether there is a row, not whether the title is empty. A stored empty title still
        // counts as a row and must be updated.
        if (!*before) {
            ASSERT_TRUE(database::InsertTitle(handle, "school", title));
        } else {
            ASSERT_TRUE(database::UpdateTitle(handle, "school", title));
        }
        // Runs the same prepared query again after the write, so a result kept from the first run
        // would show up here.
        auto after = query.Run("school");
        ASSERT_TRUE(after && *after) << (after ? "no row" : after.error());
        EXPECT_EQ(**after, title);
    }
    // The empty title is stored as empty text, not as NULL.
    auto handle = database::Handle(Path());
    sqlite3* db = *handle.Connection();
    sqlite3_stmt* stmt = nullptr;
    ASSERT_EQ(sqlite3_prepare_v2(db, "SELECT typeof(page_title), count(*) FROM pages", -1, &stmt,
                                 nullptr),
              SQLITE_OK);
    // Declared after the handle and therefore destroyed before it, so the statement is gone by the
    // time the connection goes.
    database::Statement guard(stmt);
    ASSERT_EQ(sqlite3_step(stmt), SQLITE_ROW);
    EXPECT_STREQ(reinterpret_cast<const char*>(sqlite3_column_text(stmt, 0)), "text");
    EXPECT_EQ(sqlite3_column_int(stmt, 1), 1);
}

TEST_F(DatabaseTest, PageKeysAreSeparateAndExact) {
    database::InitDatabase(Path());
    auto handle = database::Handle(Path());
    ASSERT_TRUE(database::InsertTitle(handle, "school", "A"));
    ASSERT_TRUE(database::InsertTitle(handle, "talbrunn", "B"));
    ASSERT_TRUE(database::UpdateTitle(handle, "school", "C"));
    auto prepared = database::TitleQuery::Prepare(handle);
    ASSERT_TRUE(prepared) << prepared.error();
    database::TitleQuery& query = *prepared;
    EXPECT_EQ(query.Run("school"), "C");
    EXPECT_EQ(query.Run("talbrunn"), "B");
    // Keys are compared with case, and the quote in the next key is part of the value: were it
    // read as SQL, the condition would hold for each row and a title would come back.
    EXPECT_EQ(query.Run("School"), std::nullopt);
    EXPECT_EQ(query.Run("school' OR '1'='1"), std::nullopt);
}

TEST_F(DatabaseTest, TwoRowsForOneKeyAreBothUpdated) {
    database::InitDatabase(Path());
    // The table has no unique key, so nothing prevents two rows for one page. Which of them a
    // query returns is left open, and the check below accepts both.
    Sql("INSERT INTO pages VALUES ('school', 'first'), ('school', 'second')");
    auto handle = database::Handle(Path());
    auto prepared = database::TitleQuery::Prepare(handle);
    ASSERT_TRUE(prepared) << prepared.error();
    database::TitleQuery& query = *prepared;
    auto got = query.Run("school");
    EXPECT_TRUE(got == "first" || got == "second");
    ASSERT_TRUE(database::UpdateTitle(handle, "school", "new"));
    // Deletes the rewritten rows through another connection. If the update had changed just one of
    // the two, the other would survive and the query would still find it.
    Sql("DELETE FROM pages WHERE page_title = 'new'");
    EXPECT_EQ(query.Run("school"), std::nullopt) << "both rows were rewritten";
}

TEST_F(DatabaseTest, NullTitleIsAFailureNotAnEmptyTitle) {
    database::InitDatabase(Path());
    Sql("INSERT INTO pages VALUES ('talbrunn', NULL)");
    auto handle = database::Handle(Path());
    auto prepared = database::TitleQuery::Prepare(handle);
    ASSERT_TRUE(prepared) << prepared.error();
    database::TitleQuery& query = *prepared;
    // NULL must be kept apart from both neighbouring results, no row (nullopt) and an empty title
    // (empty text). The wording of the error is left open; it just must not be empty.
    auto got = query.Run("talbrunn");
    ASSERT_FALSE(got);
    EXPECT_FALSE(got.error().empty());
}

TEST_F(DatabaseTest, WriteFailuresCarrySqliteText) {
    // InitDatabase is not called, so the store has no tables and the insert must return SQLite's
    // message to the caller.
    auto handle = database::Handle(Path());
    EXPECT_EQ(database::InsertTitle(handle, "school", "x"),
              tl::make_unexpected(std::string("no such table: pages")));
}

using testing_support::SetImmutable;

// The rows of `pages` in the store at `path`, as "key=title,...".
std::string TableRows(const std::string& path) {
    auto handle = database::Handle(path);
    auto connection = handle.Connection();
    if (!connection) return "?";
    sqlite3* db = *connection;
    sqlite3_stmt* stmt = nullptr;
    // Without rows group_concat gives one row holding NULL, which becomes the empty string below.
    // An empty table is thus told apart from a store that cannot be read, which gives "?".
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
    // Splits the causes by user: root is not held back by permission bits, so the chmod cases
    // would pass the check, while setting the immutable flag needs root.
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
        // Each cause starts from a new store with one known row. This relies on the undo of the
        // cause before it, since neither the removal nor the new store would work in a locked
        // directory.
        std::filesystem::remove(work / "data.db");
        database::InitDatabase(Path());
        Sql("INSERT INTO pages VALUES ('school', 'Alt')");
        if (!c.applies || !c.make()) continue;
        ++tried;
        tl::expected<void, std::string> got;
        {
            auto handle = database::Handle(Path());
            // The key has no row in the store, so a trial write that was not rolled back would
            // appear in TableRows as a second entry beside school=Alt.
            got = database::CheckWritable(handle, "talbrunn");
        }
        // Undone before anything is checked, so that the store can be read again and the directory
        // removed even when a check fails. No ASSERT may stand between make and this line, as it
        // would leave the test with the cause still in place.
        c.undo();
        if (c.want) {
            EXPECT_EQ(got, tl::make_unexpected(std::string(c.want))) << c.name;
        } else {
            EXPECT_TRUE(got) << c.name << ": " << got.error();
        }
        EXPECT_EQ(TableRows(Path()), "school=Alt") << c.name;
        EXPECT_FALSE(dir.Exists("data.db-journal")) << c.name;
    }
    // An ordinary user reaches three with the writable store and the two file modes. Root reaches
    // three with the writable store and the two immutable cases, so it needs a file system that
    // supports the flag.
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
             // The relative name lands in the small tmpfs because the child has changed into it.
             // Flushing after each block makes the lack of space show at once, which ends the
             // loop; 64k holds at most 16 blocks of 4096 bytes, less what the store already uses.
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
        // Empties the output buffers before the fork, so the child holds no copy of pending text
        // that could be printed twice.
        std::fflush(nullptr);
        const pid_t child = fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            close(pipeFds[0]);
            // The child's one way to report, since a failed EXPECT there would be recorded in its
            // own copy of the test. It does not return: _exit ends the child without running
            // destructors, which would otherwise remove the directory the parent still uses.
            auto say = [&](const std::string& text) {
                (void)!write(pipeFds[1], text.data(), text.size());
                _exit(0);
            };
            // The order matters. The child first gets mounts of its own, then marks them private
            // so that nothing spreads back to the parent, and only then mounts the tmpfs and
            // enters it. The mount disappears together with the child, so the next cause can use
            // the same directory.
            if (unshare(CLONE_NEWNS) != 0 ||
                mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0 ||
                mount("tmpfs", mountPoint.c_str(), "tmpfs", 0, "size=64k") != 0 ||
                chdir(mountPoint.c_str()) != 0)
                say("skip");
            logger::SetSink({});
            database::InitDatabase(database::kStorePath);
            {
                auto handle = database::Handle(database::kStorePath);
                if (!database::InsertTitle(handle, "school", "Alt")) say("cannot seed");
                // The check has to pass before the cause is made, otherwise a refusal afterwards
                // would prove nothing about the cause.
                if (!database::CheckWritable(handle, "school")) say("refused before the cause");
            }
            // The seeding handle is closed by now. A read-only remount is refused while a file on
            // the mount is open for writing.
            if (!c.make(mountPoint)) say("skip");
            auto handle = database::Handle(database::kStorePath);
            const auto checked = database::CheckWritable(handle, "school");
            say(checked ? "passed" : checked.error());
        }
        // The parent must close its copy of the write end, or the read loop would wait for an end
        // of input that does not come.
        close(pipeFds[1]);
        std::string got;
        char buf[256];
        for (ssize_t n; (n = read(pipeFds[0], buf, sizeof buf)) > 0;)
            got.append(buf, static_cast<std::size_t>(n));
        close(pipeFds[0]);
        int status = 0;
        waitpid(child, &status, 0);
        // Ends the whole test, so the causes after this one are not tried either.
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
        ASSERT_TRUE(database::InsertTitle(handle, "talbrunn", "Alt"));
        // B is recorded before A so that sorting by title would give a different list from the
        // order of recording.
        for (const char* title : {"B", "A", "it's; \"x\""})
            ASSERT_TRUE(database::RecordAnnounced(handle, "talbrunn", title));
        ASSERT_TRUE(database::RecordAnnounced(handle, "school", "S"));
        auto got = database::ReadAnnounced(handle, "talbrunn");
        ASSERT_TRUE(got) << got.error();
        EXPECT_EQ(Titles(got), (std::vector<std::string>{"B", "A", "it's; \"x\""}));
    }
    std::fflush(nullptr);
    // No handle is open at this point. An SQLite connection must not be carried across a fork, so
    // the child opens its own.
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        auto handle = database::Handle(Path());
        if (!database::BeginWrite(handle) || !database::UpdateTitle(handle, "talbrunn", "Neu") ||
            !database::ForgetAnnounced(handle, "talbrunn"))
            _exit(1);
        // SIGKILL cannot be caught, so neither a rollback nor the handle's destructor runs and the
        // transaction stays open on disk. The parent checks for death by a signal, which tells
        // this from the exit code 1 of a step that failed.
        raise(SIGKILL);
        _exit(2);
    }
    int status = 0;
    waitpid(child, &status, 0);
    ASSERT_TRUE(WIFSIGNALED(status)) << status;

    auto handle = database::Handle(Path());
    auto prepared = database::TitleQuery::Prepare(handle);
    ASSERT_TRUE(prepared) << prepared.error();
    database::TitleQuery& query = *prepared;
    // Both changes of the killed child must be gone together: the old title is back and its three
    // rows are still there. The same deletion is then committed and has to stay, without touching
    // the row of school.
    EXPECT_EQ(query.Run("talbrunn"), "Alt");
    EXPECT_EQ(database::ReadAnnounced(handle, "talbrunn")->size(), 3u);
    ASSERT_TRUE(database::BeginWrite(handle));
    ASSERT_TRUE(database::ForgetAnnounced(handle, "talbrunn"));
    ASSERT_TRUE(database::CommitWrite(handle));
    EXPECT_TRUE(database::ReadAnnounced(handle, "talbrunn")->empty());
    EXPECT_EQ(Titles(database::ReadAnnounced(handle, "school")), std::vector<std::string>{"S"});

    // The write check tries the writes of `announced` too, making the table
    // when start-up could not (and rolling it back with its row).
    ASSERT_TRUE(database::Exec(handle, "DROP TABLE announced"));
    EXPECT_TRUE(database::CheckWritable(handle, "talbrunn"));
    // The earlier title must have survived the trial write, and reading the announcements must
    // give an empty list and not an error, although the table was dropped before the check.
    EXPECT_EQ(query.Run("talbrunn"), "Alt");
    EXPECT_TRUE(database::ReadAnnounced(handle, "talbrunn")->empty());
}

}  // namespace
