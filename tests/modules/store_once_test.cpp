// The store's part in announcing each item once: items recorded with their
// links (and a store of the earlier version read and migrated), writes that
// wait out a busy store, the lock that keeps a second bot out of a working
// directory, and the read-only look at a WAL-mode store.

#include <gtest/gtest.h>
#include <signal.h>
#include <sqlite3.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "modules/database/busy-wait.hpp"
#include "modules/database/database.hpp"
#include "modules/database/dir-lock.hpp"
#include "modules/database/wal-copy.hpp"
#include "support/log-capture.hpp"
#include "support/temp-dir.hpp"

namespace {

namespace fs = std::filesystem;
using database::AnnouncedItem;

// A connection of the test's own on the store at `path`, apart from the
// handles.
class Other {
  public:
    explicit Other(const std::string& path) {
        if (sqlite3_open_v2(path.c_str(), &db_, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE,
                            nullptr) != SQLITE_OK)
            ADD_FAILURE() << "cannot open data.db";
    }
    ~Other() { sqlite3_close_v2(db_); }
    Other(const Other&) = delete;
    Other& operator=(const Other&) = delete;

    void Sql(const std::string& sql) {
        char* error = nullptr;
        if (sqlite3_exec(db_, sql.c_str(), nullptr, nullptr, &error) != SQLITE_OK) {
            ADD_FAILURE() << sql << ": " << (error ? error : "?");
            sqlite3_free(error);
        }
    }

  private:
    sqlite3* db_ = nullptr;
};

class StoreOnce : public testing::Test {
  protected:
    void SetUp() override { capture.emplace(&records); }
    void TearDown() override { capture.reset(); }

    // The store under test, in the test's own directory.
    std::string Path() const { return (dir.Path() / "data.db").string(); }

    testing_support::TempDir dir;
    std::vector<std::string> records;
    std::optional<testing_support::LogCapture> capture;
};

// The earlier version's store: `announced` without links. Start-up adds the
// column in one statement; the old rows read as items without a link, new
// rows keep theirs (an empty link is not none).
TEST_F(StoreOnce, EarlierStoreIsMigratedAndItsRowsKeepTheirMeaning) {
    {
        Other old(Path());
        old.Sql(
            "CREATE TABLE pages (page_id VARCHAR(255), page_title TEXT);"
            "CREATE TABLE announced (page_id VARCHAR(255), page_title TEXT);"
            "INSERT INTO pages VALUES ('talbrunn', 'Alt');"
            "INSERT INTO announced VALUES ('talbrunn', 'Stellenausschreibung');");
    }
    {
        // Read before the migration, as a read-only store of that version is.
        auto readOnly = database::Handle::ReadOnly(Path());
        auto got = database::ReadAnnounced(readOnly, "talbrunn");
        ASSERT_TRUE(got) << got.error();
        EXPECT_EQ(got.value(), std::vector<AnnouncedItem>{{"Stellenausschreibung"}});
    }
    database::InitDatabase(Path());
    EXPECT_TRUE(records.empty()) << records.front();

    auto handle = database::Handle(Path());
    ASSERT_TRUE(database::RecordAnnounced(handle, "talbrunn", "Stellenausschreibung", "/a/2"));
    ASSERT_TRUE(database::RecordAnnounced(handle, "talbrunn", "Ohne Link", ""));
    auto got = database::ReadAnnounced(handle, "talbrunn");
    ASSERT_TRUE(got) << got.error();
    EXPECT_EQ(got.value(), (std::vector<AnnouncedItem>{{"Stellenausschreibung", std::nullopt},
                                                       {"Stellenausschreibung", "/a/2"},
                                                       {"Ohne Link", ""}}));
    database::InitDatabase(Path());  // a later start changes nothing
    EXPECT_TRUE(records.empty());
    EXPECT_EQ(database::ReadAnnounced(handle, "talbrunn")->size(), 3u);
}

// A store that start-up could not give the table `announced` (one of the
// version before it, read-only): reading finds no rows, and every write,
// the write check first, stops with what refused the table.
TEST_F(StoreOnce, AStoreWithoutTheTableNamesWhatRefusedIt) {
    {
        Other old(Path());
        old.Sql(
            "CREATE TABLE pages (page_id VARCHAR(255), page_title TEXT);"
            "INSERT INTO pages VALUES ('school', 'Alt');");
    }
    auto handle = database::Handle::ReadOnly(Path());
    auto got = database::ReadAnnounced(handle, "school");
    ASSERT_TRUE(got) << got.error();
    EXPECT_TRUE(got->empty());
    const auto readOnly = tl::make_unexpected(std::string("attempt to write a readonly database"));
    EXPECT_EQ(database::CheckWritable(handle, "school"), readOnly);
    EXPECT_EQ(database::EnsureAnnounced(handle), readOnly);
    EXPECT_EQ(database::RecordAnnounced(handle, "school", "Neu"), readOnly);
    EXPECT_EQ(database::ForgetAnnounced(handle, "school"), readOnly);

    // The same store writable again: the first write makes the table.
    auto writable = database::Handle(Path());
    ASSERT_TRUE(database::ForgetAnnounced(writable, "school"));
    ASSERT_TRUE(database::RecordAnnounced(writable, "school", "Neu"));
    EXPECT_EQ(database::ReadAnnounced(writable, "school").value(),
              std::vector<AnnouncedItem>{{"Neu"}});
}

// A pause that counts and, at the `releaseAt`th, runs `release`.
struct CountingPause {
    int count = 0;
    int releaseAt = -1;
    std::function<void()> release{};

    timing::Pause Pause() {
        return [this](timing::Nanos) {
            if (++count == releaseAt && release) release();
        };
    }
};

database::BusyWait SmallWait(CountingPause& pause) {
    return {.limit = std::chrono::milliseconds(1000),
            .interval = std::chrono::milliseconds(100),
            .pause = pause.Pause()};
}

// A write that records a send waits out another connection's write lock
// (a reserved lock, an exclusive one), through the injected pause; a
// lock never given up ends the wait at its limit with SQLite's text.
TEST_F(StoreOnce, WritesAfterASendWaitOutABusyStore) {
    database::InitDatabase(Path());
    {
        auto handle = database::Handle(Path());
        ASSERT_TRUE(database::InsertTitle(handle, "talbrunn", "Alt"));
    }
    struct Case {
        const char* name;
        const char* hold;  // run by the other connection
        std::function<tl::expected<void, std::string>(database::Handle&)> write;
    };
    const auto record = [](database::Handle& h) {
        return database::RecordAnnounced(h, "talbrunn", "A", "/a");
    };
    const auto store = [](database::Handle& h) {
        return database::BeginWrite(h)
            .and_then([&] { return database::UpdateTitle(h, "talbrunn", "A"); })
            .and_then([&] { return database::ForgetAnnounced(h, "talbrunn"); })
            .and_then([&] { return database::CommitWrite(h); });
    };
    const Case cases[] = {
        {"a writer's reserved lock, an autocommit write", "BEGIN IMMEDIATE", record},
        {"a writer's exclusive lock, an autocommit write", "BEGIN EXCLUSIVE", record},
        {"a writer's exclusive lock, a transaction", "BEGIN EXCLUSIVE", store},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Other other(Path());
        other.Sql(c.hold);
        CountingPause pause{.releaseAt = 4};
        pause.release = [&] { other.Sql("ROLLBACK"); };
        auto handle = database::Handle(Path());
        handle.WaitOutBusy(SmallWait(pause));
        const auto written = c.write(handle);
        EXPECT_TRUE(written) << written.error();
        EXPECT_EQ(pause.count, 4);
    }
    {
        SCOPED_TRACE("a lock never given up");
        Other other(Path());
        other.Sql("BEGIN EXCLUSIVE");
        CountingPause pause;
        auto handle = database::Handle(Path());
        handle.WaitOutBusy(SmallWait(pause));
        EXPECT_EQ(record(handle), tl::make_unexpected(std::string("database is locked")));
        EXPECT_EQ(pause.count, 10);  // 1000 ms in pauses of 100 ms
    }
    auto handle = database::Handle(Path());
    auto prepared = database::TitleQuery::Prepare(handle);
    ASSERT_TRUE(prepared) << prepared.error();
    database::TitleQuery& query = *prepared;
    EXPECT_EQ(query.Run("talbrunn"), "A");
}

// One lock per directory: a second taker is refused with the record the bot
// ends with, also after SQLite has opened and closed data.db in this process
// (which drops the POSIX locks of every descriptor of that file), and may
// take it once the first is released.
TEST_F(StoreOnce, OneLockPerDirectory) {
    std::optional<tl::expected<database::DirLock, std::string>> first =
        database::LockDirectoryOf(Path());
    ASSERT_TRUE(first->has_value()) << first->error();
    database::InitDatabase(Path());
    {
        auto handle = database::Handle(Path());
        ASSERT_TRUE(database::InsertTitle(handle, "school", "x"));
    }
    auto second = database::LockDirectoryOf(Path());
    ASSERT_FALSE(second);
    EXPECT_EQ(second.error(), database::kAlreadyRunningLine);
    // Another directory is another lock.
    testing_support::TempDir elsewhere;
    EXPECT_TRUE(database::LockDirectoryOf((elsewhere.Path() / "data.db").string()));

    first.reset();
    EXPECT_TRUE(database::LockDirectoryOf(Path()));
}

// A data.db that is a symbolic link is the store of the directory its file
// lies in: a bot on either side of the link keeps the other out, with the same
// record, whichever starts first, however the link is written (relative,
// absolute, through another link, to a file not made yet).
TEST_F(StoreOnce, OneLockPerStoreThroughSymbolicLinks) {
    testing_support::TempDir holder;
    testing_support::TempDir middle;
    const fs::path real = holder.Path() / "data.db";
    const std::string linked = Path();  // data.db of the fixture's directory
    const struct {
        const char* name;
        std::function<void()> link;
    } cases[] = {
        {"absolute", [&] { fs::create_symlink(real, linked); }},
        {"relative",
         [&] { fs::create_symlink(fs::relative(real, fs::path(linked).parent_path()), linked); }},
        {"through a link in a third directory",
         [&] {
             fs::create_symlink(real, middle.Path() / "data.db");
             fs::create_symlink(middle.Path() / "data.db", linked);
         }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        for (const bool fileExists : {false, true}) {
            SCOPED_TRACE(fileExists ? "to a store" : "to a store not made yet");
            fs::remove(real);
            fs::remove(linked);
            fs::remove(middle.Path() / "data.db");
            if (fileExists) database::InitDatabase(real.string());
            c.link();
            const std::optional<std::string> behind = database::StoreFileBehind(linked);
            ASSERT_TRUE(behind);
            ASSERT_EQ(fs::weakly_canonical(*behind), fs::weakly_canonical(real));
            {
                auto holding = database::LockDirectoryOf(real.string());
                ASSERT_TRUE(holding) << holding.error();
                auto linking = database::LockDirectoryOf(linked);
                ASSERT_FALSE(linking);
                EXPECT_EQ(linking.error(), database::kAlreadyRunningLine);
            }
            {
                auto linking = database::LockDirectoryOf(linked);
                ASSERT_TRUE(linking) << linking.error();
                auto holding = database::LockDirectoryOf(real.string());
                ASSERT_FALSE(holding);
                EXPECT_EQ(holding.error(), database::kAlreadyRunningLine);
            }
        }
    }
    // A link into its own directory takes that directory's lock once.
    fs::remove(linked);
    fs::create_symlink("other.db", linked);
    EXPECT_TRUE(database::LockDirectoryOf(linked));
    // Links that go round are not followed for ever; SQLite refuses them.
    fs::remove(linked);
    fs::create_symlink(linked, linked);
    EXPECT_EQ(database::StoreFileBehind(linked), std::nullopt);
    EXPECT_TRUE(database::LockDirectoryOf(linked));
    fs::remove(linked);
    fs::create_symlink("a.db", linked);
    fs::create_symlink("b.db", fs::path(linked).parent_path() / "a.db");
    EXPECT_EQ(database::StoreFileBehind(linked, 1), std::nullopt);
    EXPECT_EQ(database::StoreFileBehind(linked, 2).value_or("-"),
              (fs::path(linked).parent_path() / "b.db").string());
}

// Makes the store at `path` a WAL-mode file whose rows stay in its -wal, as a
// writer that was killed leaves them (with its -shm).
void KilledWalWriter(const std::string& path, const std::string& title) {
    std::fflush(nullptr);
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        sqlite3* db = nullptr;
        sqlite3_open(path.c_str(), &db);
        const std::string sql =
            "PRAGMA journal_mode = WAL; PRAGMA wal_autocheckpoint = 0;"
            "CREATE TABLE pages (page_id VARCHAR(255), page_title TEXT);"
            "CREATE TABLE announced (page_id VARCHAR(255), page_title TEXT, page_link TEXT);"
            "INSERT INTO pages VALUES ('talbrunn', '" +
            title + "'); INSERT INTO announced VALUES ('talbrunn', 'B', '/b');";
        if (sqlite3_exec(db, sql.c_str(), nullptr, nullptr, nullptr) != SQLITE_OK) _exit(1);
        raise(SIGKILL);
        _exit(2);
    }
    int status = 0;
    waitpid(child, &status, 0);
    ASSERT_TRUE(WIFSIGNALED(status)) << status;
}

// Every file of the directory with its bytes.
std::map<std::string, std::string> Files(const testing_support::TempDir& dir) {
    std::map<std::string, std::string> files;
    for (const auto& entry : fs::directory_iterator(dir.Path()))
        files[entry.path().filename().string()] = dir.Read(entry.path().filename().string());
    return files;
}

// The read-only look reads the rows still in the -wal, from a private copy:
// data.db, its -wal and its -shm keep their bytes, nothing appears beside
// them, and the copy is gone afterwards. Beyond the copy's limit the look
// says so rather than read the file without its -wal.
TEST_F(StoreOnce, TheReadOnlyLookReadsTheRowsInTheWal) {
    KilledWalWriter(Path(), "Neu");
    ASSERT_TRUE(dir.Exists("data.db-wal"));
    ASSERT_GT(fs::file_size(dir.Path() / "data.db-wal"), 0u);
    testing_support::TempDir tmp;
    const char* oldTmp = std::getenv("TMPDIR");
    const std::string savedTmp = oldTmp ? oldTmp : "";
    setenv("TMPDIR", tmp.Path().c_str(), 1);
    const auto before = Files(dir);

    const auto got = database::ReadStoredStateReadOnly(Path(), "talbrunn");
    ASSERT_TRUE(got) << got.error().text;
    EXPECT_EQ(got->title, "Neu");
    EXPECT_EQ(got->announced, (std::vector<AnnouncedItem>{{"B", "/b"}}));
    EXPECT_EQ(Files(dir), before);
    EXPECT_TRUE(fs::is_empty(tmp.Path()));

    auto tooLarge = database::CopyWithWal(Path(), 1024);
    ASSERT_FALSE(tooLarge);
    EXPECT_EQ(tooLarge.error(),
              "data.db and data.db-wal hold over 0 MiB together: too large to copy for reading");
    auto large = database::CopyWithWal(Path());
    ASSERT_TRUE(large) << large.error();
    EXPECT_FALSE(large->Path().empty());
    EXPECT_EQ(Files(dir), before);

    if (oldTmp) {
        setenv("TMPDIR", savedTmp.c_str(), 1);
    } else {
        unsetenv("TMPDIR");
    }
}

// A busy retry counts the pauses alone, so that a pause that passes no time
// still ends the wait.
TEST(BusyWait, GivesUpAfterTheLimitInPauses) {
    int tries = 0;
    CountingPause pause;
    const int rc = database::RetryWhileBusy(SmallWait(pause), [&] {
        ++tries;
        return SQLITE_BUSY;
    });
    EXPECT_EQ(rc, SQLITE_BUSY);
    EXPECT_EQ(tries, 11);
    EXPECT_EQ(pause.count, 10);
    tries = 0;
    EXPECT_EQ(database::RetryWhileBusy(SmallWait(pause),
                                       [&] { return ++tries < 3 ? SQLITE_BUSY : SQLITE_DONE; }),
              SQLITE_DONE);
    EXPECT_EQ(tries, 3);
}

}  // namespace
