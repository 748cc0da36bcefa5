#pragma once
// The page-state store: one SQLite file (the programs' kStorePath) with two
// tables, `pages`, which keeps the title of the newest item seen per page key,
// and `announced`, the announcements in progress.

#include <optional>
#include <string>
#include <string_view>
#include <tl/expected.hpp>
#include <utility>
#include <vector>

#include "modules/database/busy-wait.hpp"
#include "modules/io/c-handle.hpp"

struct sqlite3;
struct sqlite3_stmt;

namespace database {

// What the handles below call when they go (sqlite3_close_v2,
// sqlite3_finalize), declared here without SQLite's header.
void CloseConnection(sqlite3* db) noexcept;
void FinalizeStatement(sqlite3_stmt* stmt) noexcept;

// The schema statement, run once at start-up.
inline constexpr const char* kSchema =
    "CREATE TABLE IF NOT EXISTS pages (page_id VARCHAR(255), page_title TEXT);";

// The table of announcements in progress: items a run has announced (the
// town) or is about to announce (the school, and the town's first run) while
// the stored title does not cover them yet, so that a run that ends early is
// neither repeated nor lost by the next one. An item is its title and its
// link as found on the page; a row without a link (NULL: the school's, and
// every row a store of an earlier version holds) stands for an item of that
// title. Created beside `pages` at start-up.
inline constexpr const char* kAnnouncedSchema =
    "CREATE TABLE IF NOT EXISTS announced (page_id VARCHAR(255), page_title TEXT, page_link "
    "TEXT);";
// Adds the link to a table `announced` made by an earlier version, whose rows
// keep a NULL link. One statement, so it lands whole or not at all.
inline constexpr const char* kAnnouncedLinkMigration =
    "ALTER TABLE announced ADD COLUMN page_link TEXT;";

// A database handle of its own for one caller. Making it does not touch the
// file: the connection is opened by the first statement that runs through it
// (read-write, created if missing, serialized threading, busy timeout 5000 ms,
// locking mode NORMAL, synchronous NORMAL) and closed with the handle.
class Handle {
  public:
    explicit Handle(std::string path);
    // A handle whose connection opens the file read-only and never creates
    // it; otherwise as above. `immutable`: the file is read as it stands,
    // without locks and without its -wal and -shm files (for a WAL-mode file,
    // whose reader would otherwise create them).
    static Handle ReadOnly(std::string path, bool immutable = false);

    // The open connection, opening it on first use; the error text when it
    // cannot be opened.
    tl::expected<sqlite3*, std::string> Connection();

    // From now on, every write through this handle that finds the store
    // busy is tried again as `wait` says, instead of failing after the busy
    // timeout of 5000 ms: for the writes that record a message already sent.
    void WaitOutBusy(BusyWait wait);
    const std::optional<BusyWait>& BusyRetry() const { return busyWait_; }

  private:
    std::string path_;
    int flags_;  // of sqlite3_open_v2
    io::Handle<sqlite3, CloseConnection> db_;
    std::optional<BusyWait> busyWait_;
};

// A prepared statement. Move-only; finalized on destruction.
class Statement {
  public:
    Statement() = default;
    explicit Statement(sqlite3_stmt* stmt) : stmt_(stmt) {}

    sqlite3_stmt* Get() const { return stmt_.get(); }

  private:
    io::Handle<sqlite3_stmt, FinalizeStatement> stmt_;
};

// The error text of the connection's last failure: SQLite's message, followed
// by ": " and the system's error text where the operating system reported one.
std::string ErrorText(sqlite3* db);

// Where the two programs keep the store: data.db in the working directory.
// The programs pass it down; nothing below them names it.
inline constexpr const char* kStorePath = "./data.db";

// Makes sure the tables of the store at `path` exist (`pages`, then
// `announced` when `pages` could be made) and that `announced` has its link
// column. A failure is logged as "<quoted error>: <statement>" and start-up
// goes on.
void InitDatabase(const std::string& path);

// The statements below give nothing back when they worked, and SQLite's
// error text when they did not.

// Makes sure `announced` exists and has its link column. The writes of
// `announced` and the write check run it first, so that a table start-up
// could not make shows the real cause.
tl::expected<void, std::string> EnsureAnnounced(Handle& handle);

// Runs SQL without parameters. Retried while busy when the handle waits out
// a busy store.
tl::expected<void, std::string> Exec(Handle& handle, std::string_view sql);

// The title query "SELECT page_title FROM pages WHERE page_id = ?", prepared
// once per page check.
class TitleQuery {
  public:
    // Prepares the query; the error text when it cannot be.
    static tl::expected<TitleQuery, std::string> Prepare(Handle& handle);

    // The title of the first row for the page key, none when no row exists,
    // or the error text (a NULL title cannot be read as text and counts as a
    // failure).
    tl::expected<std::optional<std::string>, std::string> Run(std::string_view pageKey);

  private:
    explicit TitleQuery(Statement stmt) : stmt_(std::move(stmt)) {}
    Statement stmt_;
};

// One row of `announced`: an item's title and its link (none: any item of
// that title).
struct AnnouncedItem {
    std::string title;
    std::optional<std::string> link{};
    bool operator==(const AnnouncedItem&) const = default;
};

// The items recorded in `announced` for the page key, in the order they were
// recorded; the error text on failure. A store without the table (made by an
// earlier version, and read-only) has none; one without the link column
// gives rows without a link.
tl::expected<std::vector<AnnouncedItem>, std::string> ReadAnnounced(Handle& handle,
                                                                    std::string_view pageKey);

// What the store holds for a page: its title, and its rows of `announced`.
struct StoredState {
    std::optional<std::string> title{};      // none: the page has no row yet
    std::vector<AnnouncedItem> announced{};  // in the order they were recorded
};

// Why a page's stored state could not be read, and how far the read came.
struct ReadFailure {
    enum class Step {
        Open,   // the store could not be opened or the title query not prepared
        Title,  // the title query failed, or the rows of `announced` after it
    };
    Step step = Step::Open;
    std::string text;  // SQLite's text, or what refused the file
};

// A page's stored state read through `handle`: the title query prepared and
// run once ("SELECT page_title FROM pages WHERE page_id = ?"; a NULL title
// cannot be read as text and is a failure), then the page's rows of
// `announced` (none when that table is missing).
tl::expected<StoredState, ReadFailure> ReadStoredState(Handle& handle, std::string_view pageKey);

// The stored state of a page key (see ReadStoredState) in the database file
// at `path`, read without creating, locking for writing or changing
// anything: the file is opened read-only (a lock held by a writer is waited
// for up to 5000 ms, as the bot does). A WAL-mode file is read from a private
// copy of it and its -wal (see wal-copy.hpp), so that the rows still in the
// -wal are read and nothing beside the file is created or changed; without a
// -wal it is read as it stands, without locks. A missing file or a missing
// table `pages` holds no title; a file that is neither a regular file nor a
// directory, or cannot be opened or read, fails at Step::Open (for a
// directory, with SQLite's text, as the bot stops with).
tl::expected<StoredState, ReadFailure> ReadStoredStateReadOnly(const std::string& path,
                                                               std::string_view pageKey);

// Whether the coming writes of a run for `pageKey` can be made: a real write
// that changes nothing (a row added to each table inside a transaction that
// is rolled back), so that whatever would refuse them (file or directory modes, a
// read-only mount, attributes, a full disk) shows now. SQLite's text for the
// failed write.
tl::expected<void, std::string> CheckWritable(Handle& handle, std::string_view pageKey);

// SQLite's text for a write refused by a read-only database.
std::string ReadOnlyText();

// What can be told about writing to the database file at `path` without
// writing: ReadOnlyText() when the file (if it exists) or its directory
// cannot be written by this process (access(2)).
tl::expected<void, std::string> CheckWritableReadOnly(const std::string& path);

// Adds a row (page key, title).
tl::expected<void, std::string> InsertTitle(Handle& handle, std::string_view pageKey,
                                            std::string_view title);

// Sets the title of every row of the page key.
tl::expected<void, std::string> UpdateTitle(Handle& handle, std::string_view pageKey,
                                            std::string_view title);

// Records an item in `announced` for the page key (without a link: NULL).
tl::expected<void, std::string> RecordAnnounced(
    Handle& handle, std::string_view pageKey, std::string_view title,
    std::optional<std::string_view> link = std::nullopt);

// Deletes the page key's rows of `announced`.
tl::expected<void, std::string> ForgetAnnounced(Handle& handle, std::string_view pageKey);

// Begins a transaction that takes the write lock at once, and commits it. A
// transaction the process leaves unfinished is rolled back by SQLite when the
// file is next opened.
tl::expected<void, std::string> BeginWrite(Handle& handle);
tl::expected<void, std::string> CommitWrite(Handle& handle);

}  // namespace database
