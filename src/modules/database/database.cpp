// The store: SQLite handles and statements over the tables `pages` and
// `announced`, opened at the path the programs give.

#include "modules/database/database.hpp"

#include <fcntl.h>
#include <sqlite3.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <functional>
#include <initializer_list>
#include <utility>

#include "modules/database/wal-copy.hpp"
#include "modules/io/file-descriptor.hpp"
#include "modules/io/system-error.hpp"
#include "modules/logger/log.hpp"
#include "modules/text/text.hpp"

namespace database {
namespace {

// The connection's busy timeout, for every statement that does not wait out
// a busy store with retries.
constexpr int kBusyTimeoutMs = 5000;
constexpr int kReadWriteFlags = SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_FULLMUTEX;
constexpr int kReadOnlyFlags = SQLITE_OPEN_READONLY | SQLITE_OPEN_FULLMUTEX;
constexpr const char* kTitleQuery = "SELECT page_title FROM pages WHERE page_id = ?";
constexpr const char* kTitleInsert = "INSERT INTO pages (page_id, page_title) VALUES (?, ?)";
constexpr const char* kTitleUpdate = "UPDATE pages SET page_title = ? WHERE page_id = ?";
constexpr const char* kAnnouncedQuery =
    "SELECT page_title, page_link FROM announced WHERE page_id = ? ORDER BY rowid";
// The same for a table of an earlier version, which has no links.
constexpr const char* kAnnouncedQueryWithoutLinks =
    "SELECT page_title, NULL FROM announced WHERE page_id = ? ORDER BY rowid";
constexpr const char* kAnnouncedInsert =
    "INSERT INTO announced (page_id, page_title, page_link) VALUES (?, ?, ?)";
constexpr const char* kAnnouncedDelete = "DELETE FROM announced WHERE page_id = ?";

// Binds a text; an empty text is bound as empty text, never as NULL.
int BindText(sqlite3_stmt* stmt, int index, std::string_view text) {
    static const char empty[] = "";
    return sqlite3_bind_text(stmt, index, text.empty() ? empty : text.data(),
                             static_cast<int>(text.size()), SQLITE_TRANSIENT);
}

// Prepares a statement; the error text on failure.
tl::expected<Statement, std::string> Prepare(Handle& handle, const char* sql) {
    auto db = handle.Connection();
    if (!db) return tl::make_unexpected(std::move(db.error()));
    sqlite3_stmt* stmt = nullptr;
    if (sqlite3_prepare_v2(*db, sql, -1, &stmt, nullptr) != SQLITE_OK) {
        std::string error = ErrorText(*db);
        sqlite3_finalize(stmt);
        return tl::make_unexpected(std::move(error));
    }
    return Statement(stmt);
}

// The result code of the handle's last failure, for telling a busy store
// from the rest; SQLITE_CANTOPEN when it has no connection.
int LastCode(Handle& handle) {
    auto db = handle.Connection();
    return db ? sqlite3_errcode(*db) : SQLITE_CANTOPEN;
}

// Runs `attempt` once, or, when the handle waits out a busy store, again
// while it finds the store busy.
int Attempt(Handle& handle, const std::function<int()>& attempt) {
    if (!handle.BusyRetry()) return attempt();
    return RetryWhileBusy(*handle.BusyRetry(), attempt);
}

// Runs a write statement with text parameters (nullopt: NULL) to completion.
tl::expected<void, std::string> Write(
    Handle& handle, const char* sql,
    std::initializer_list<std::optional<std::string_view>> values) {
    if (auto db = handle.Connection(); !db) return tl::make_unexpected(std::move(db.error()));
    std::string error;
    const int rc = Attempt(handle, [&] {
        auto stmt = Prepare(handle, sql);
        if (!stmt) {
            error = std::move(stmt.error());
            return LastCode(handle);
        }
        int index = 0;
        for (const auto& value : values) {
            ++index;
            const int bound = value ? BindText(stmt->Get(), index, *value)
                                    : sqlite3_bind_null(stmt->Get(), index);
            if (bound != SQLITE_OK) {
                error = ErrorText(sqlite3_db_handle(stmt->Get()));
                return bound;
            }
        }
        const int stepped = sqlite3_step(stmt->Get());
        if (stepped != SQLITE_DONE) error = ErrorText(sqlite3_db_handle(stmt->Get()));
        return stepped;
    });
    if (rc == SQLITE_DONE) return {};
    return tl::make_unexpected(std::move(error));
}

// The count a `SELECT count(*) ...` with one text parameter (or none) gives,
// or the error text. Retried while busy like the writes, so that what a
// write reads first waits as long as the write.
tl::expected<int, std::string> Count(Handle& handle, const char* sql,
                                     std::optional<std::string_view> value) {
    int count = 0;
    std::string error;
    const int rc = Attempt(handle, [&] {
        auto stmt = Prepare(handle, sql);
        if (!stmt) {
            error = std::move(stmt.error());
            return LastCode(handle);
        }
        if (value && BindText(stmt->Get(), 1, *value) != SQLITE_OK) {
            error = ErrorText(sqlite3_db_handle(stmt->Get()));
            return SQLITE_ERROR;
        }
        const int stepped = sqlite3_step(stmt->Get());
        if (stepped == SQLITE_ROW) {
            count = sqlite3_column_int(stmt->Get(), 0);
            error.clear();
        } else {
            error = ErrorText(sqlite3_db_handle(stmt->Get()));
        }
        return stepped;
    });
    if (rc == SQLITE_ROW) return count;
    return tl::make_unexpected(error.empty() ? std::string(sqlite3_errstr(rc)) : std::move(error));
}

// Whether the table `announced` has its link column, or the error text.
tl::expected<bool, std::string> HasLinkColumn(Handle& handle) {
    return Count(handle,
                 "SELECT count(*) FROM pragma_table_info('announced') WHERE name = 'page_link'",
                 std::nullopt)
        .map([](int count) { return count != 0; });
}

// Whether the file holds the table `name`, or the error text.
tl::expected<bool, std::string> HasTable(Handle& handle, const char* name) {
    return Count(handle, "SELECT count(*) FROM sqlite_master WHERE type = 'table' AND name = ?",
                 name)
        .map([](int count) { return count != 0; });
}

// Whether the file's header says it is in WAL mode (its read and write
// format versions, bytes 18 and 19, are 2). A short or unreadable file is not.
bool IsWalFile(const std::string& path) {
    const io::FileDescriptor file(open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC));
    if (file.Get() < 0) return false;
    unsigned char header[20] = {};
    const ssize_t got = pread(file.Get(), header, sizeof header, 0);
    return got == static_cast<ssize_t>(sizeof header) && header[18] == 2 && header[19] == 2;
}

// A URI that opens `path` as immutable: SQLite then takes no lock and opens
// neither the -wal nor the -shm file, so nothing is created beside it.
std::string ImmutableUri(const std::string& path) {
    std::string uri = "file:";
    for (const char c : path) {
        if (c == '%' || c == '?' || c == '#') {
            text::AppendPercentEscape(uri, static_cast<unsigned char>(c));
        } else {
            uri += c;
        }
    }
    return uri + "?immutable=1";
}

}  // namespace

Handle::Handle(std::string path) : path_(std::move(path)), flags_(kReadWriteFlags) {}

Handle Handle::ReadOnly(std::string path, bool immutable) {
    Handle handle(immutable ? ImmutableUri(path) : std::move(path));
    handle.flags_ = kReadOnlyFlags | (immutable ? SQLITE_OPEN_URI : 0);
    return handle;
}

void CloseConnection(sqlite3* db) noexcept { sqlite3_close_v2(db); }

void FinalizeStatement(sqlite3_stmt* stmt) noexcept { sqlite3_finalize(stmt); }

tl::expected<sqlite3*, std::string> Handle::Connection() {
    if (db_ != nullptr) return db_.get();
    sqlite3* db = nullptr;
    int rc = sqlite3_open_v2(path_.c_str(), &db, flags_, nullptr);
    if (rc != SQLITE_OK) {
        std::string error = db ? ErrorText(db) : sqlite3_errstr(rc);
        sqlite3_close_v2(db);
        return tl::make_unexpected(std::move(error));
    }
    // A handle that waits out a busy store does its waiting itself.
    sqlite3_busy_timeout(db, busyWait_ ? 0 : kBusyTimeoutMs);
    // Pragmas that read nothing from the file; a damaged file shows up at the
    // first real statement instead.
    const auto pragmas = [db] {
        return sqlite3_exec(db, "PRAGMA locking_mode = NORMAL; PRAGMA synchronous = NORMAL;",
                            nullptr, nullptr, nullptr);
    };
    if ((busyWait_ ? RetryWhileBusy(*busyWait_, pragmas) : pragmas()) != SQLITE_OK) {
        std::string error = ErrorText(db);
        sqlite3_close_v2(db);
        return tl::make_unexpected(std::move(error));
    }
    db_.reset(db);
    return db_.get();
}

void Handle::WaitOutBusy(BusyWait wait) {
    busyWait_ = std::move(wait);
    if (db_ != nullptr) sqlite3_busy_timeout(db_.get(), 0);
}

std::string ErrorText(sqlite3* db) {
    if (db == nullptr) return "out of memory";
    std::string text = sqlite3_errmsg(db);
    // Only I/O and open failures come from the operating system; for other
    // codes the saved errno is stale.
    int code = sqlite3_errcode(db);
    int err = sqlite3_system_errno(db);
    if (err != 0 && (code == SQLITE_CANTOPEN || code == SQLITE_IOERR || code == SQLITE_FULL)) {
        text += ": " + io::SystemErrorText(err);
    }
    return text;
}

tl::expected<void, std::string> Exec(Handle& handle, std::string_view sql) {
    auto db = handle.Connection();
    if (!db) return tl::make_unexpected(std::move(db.error()));
    std::string text(sql);
    if (Attempt(handle, [&] {
            return sqlite3_exec(*db, text.c_str(), nullptr, nullptr, nullptr);
        }) != SQLITE_OK)
        return tl::make_unexpected(ErrorText(*db));
    return {};
}

void InitDatabase(const std::string& path) {
    Handle db(path);
    if (auto made = Exec(db, kSchema); !made)
        return logger::Printf("%q: %s\n", {made.error(), kSchema});
    if (auto made = Exec(db, kAnnouncedSchema); !made)
        return logger::Printf("%q: %s\n", {made.error(), kAnnouncedSchema});
    const auto migrated =
        HasLinkColumn(db).and_then([&](bool hasLinks) -> tl::expected<void, std::string> {
            if (hasLinks) return {};
            return Exec(db, kAnnouncedLinkMigration);
        });
    if (!migrated) logger::Printf("%q: %s\n", {migrated.error(), kAnnouncedLinkMigration});
}

tl::expected<void, std::string> EnsureAnnounced(Handle& handle) {
    return Exec(handle, kAnnouncedSchema)
        .and_then([&] { return HasLinkColumn(handle); })
        .and_then([&](bool hasLinks) -> tl::expected<void, std::string> {
            if (hasLinks) return {};
            return Exec(handle, kAnnouncedLinkMigration);
        });
}

tl::expected<TitleQuery, std::string> TitleQuery::Prepare(Handle& handle) {
    return database::Prepare(handle, kTitleQuery).map([](Statement stmt) {
        return TitleQuery(std::move(stmt));
    });
}

tl::expected<std::optional<std::string>, std::string> TitleQuery::Run(std::string_view pageKey) {
    sqlite3_stmt* stmt = stmt_.Get();
    sqlite3* db = sqlite3_db_handle(stmt);
    sqlite3_reset(stmt);
    if (BindText(stmt, 1, pageKey) != SQLITE_OK) return tl::make_unexpected(ErrorText(db));
    tl::expected<std::optional<std::string>, std::string> result;
    int rc = sqlite3_step(stmt);
    if (rc == SQLITE_DONE) {
        result = std::nullopt;
    } else if (rc != SQLITE_ROW) {
        result = tl::make_unexpected(ErrorText(db));
    } else if (sqlite3_column_type(stmt, 0) == SQLITE_NULL) {
        result = tl::make_unexpected(std::string("page_title is NULL: cannot read it as text"));
    } else {
        const auto* text = reinterpret_cast<const char*>(sqlite3_column_text(stmt, 0));
        result =
            std::string(text ? text : "", static_cast<std::size_t>(sqlite3_column_bytes(stmt, 0)));
    }
    sqlite3_reset(stmt);
    return result;
}

tl::expected<std::vector<AnnouncedItem>, std::string> ReadAnnounced(Handle& handle,
                                                                    std::string_view pageKey) {
    const auto hasTable = HasTable(handle, "announced");
    if (!hasTable) return tl::make_unexpected(hasTable.error());
    if (!*hasTable) return std::vector<AnnouncedItem>{};
    const auto hasLinks = HasLinkColumn(handle);
    if (!hasLinks) return tl::make_unexpected(hasLinks.error());
    auto stmt = Prepare(handle, *hasLinks ? kAnnouncedQuery : kAnnouncedQueryWithoutLinks);
    if (!stmt) return tl::make_unexpected(std::move(stmt.error()));
    sqlite3* db = sqlite3_db_handle(stmt->Get());
    if (BindText(stmt->Get(), 1, pageKey) != SQLITE_OK) return tl::make_unexpected(ErrorText(db));
    std::vector<AnnouncedItem> items;
    int rc;
    while ((rc = sqlite3_step(stmt->Get())) == SQLITE_ROW) {
        AnnouncedItem item;
        const auto* text = reinterpret_cast<const char*>(sqlite3_column_text(stmt->Get(), 0));
        item.title.assign(text ? text : "",
                          static_cast<std::size_t>(sqlite3_column_bytes(stmt->Get(), 0)));
        if (sqlite3_column_type(stmt->Get(), 1) != SQLITE_NULL) {
            const auto* link = reinterpret_cast<const char*>(sqlite3_column_text(stmt->Get(), 1));
            item.link.emplace(link ? link : "",
                              static_cast<std::size_t>(sqlite3_column_bytes(stmt->Get(), 1)));
        }
        items.push_back(std::move(item));
    }
    if (rc != SQLITE_DONE) return tl::make_unexpected(ErrorText(db));
    return items;
}

tl::expected<void, std::string> RecordAnnounced(Handle& handle, std::string_view pageKey,
                                                std::string_view title,
                                                std::optional<std::string_view> link) {
    return EnsureAnnounced(handle).and_then([&] {
        return Write(handle, kAnnouncedInsert, {pageKey, title, link});
    });
}

tl::expected<void, std::string> ForgetAnnounced(Handle& handle, std::string_view pageKey) {
    return EnsureAnnounced(handle).and_then(
        [&] { return Write(handle, kAnnouncedDelete, {pageKey}); });
}

tl::expected<void, std::string> BeginWrite(Handle& handle) {
    return Exec(handle, "BEGIN IMMEDIATE");
}

tl::expected<void, std::string> CommitWrite(Handle& handle) { return Exec(handle, "COMMIT"); }

tl::expected<void, std::string> InsertTitle(Handle& handle, std::string_view pageKey,
                                            std::string_view title) {
    return Write(handle, kTitleInsert, {pageKey, title});
}

tl::expected<void, std::string> UpdateTitle(Handle& handle, std::string_view pageKey,
                                            std::string_view title) {
    return Write(handle, kTitleUpdate, {title, pageKey});
}

tl::expected<StoredState, ReadFailure> ReadStoredState(Handle& handle, std::string_view pageKey) {
    auto query = TitleQuery::Prepare(handle);
    if (!query)
        return tl::unexpected(ReadFailure{ReadFailure::Step::Open, std::move(query.error())});
    auto title = query->Run(pageKey);
    if (!title)
        return tl::unexpected(ReadFailure{ReadFailure::Step::Title, std::move(title.error())});
    StoredState state;
    state.title = std::move(*title);
    // A store from before the table `announced` existed has no rows in it.
    auto announced = ReadAnnounced(handle, pageKey);
    if (!announced)
        return tl::unexpected(ReadFailure{ReadFailure::Step::Title, std::move(announced.error())});
    state.announced = std::move(*announced);
    return state;
}

tl::expected<StoredState, ReadFailure> ReadStoredStateReadOnly(const std::string& path,
                                                               std::string_view pageKey) {
    const auto failure = [](std::string text) {
        return tl::unexpected(ReadFailure{ReadFailure::Step::Open, std::move(text)});
    };
    struct stat st {};
    if (stat(path.c_str(), &st) != 0) {
        if (errno == ENOENT) return StoredState{};
        return failure(path + ": " + io::SystemErrorText(errno));
    }
    // Opening a FIFO or a device could block or never end. A directory is
    // left to SQLite, which refuses it with the text the bot stops with.
    if (!S_ISREG(st.st_mode) && !S_ISDIR(st.st_mode)) return failure(path + ": not a regular file");
    // A WAL-mode file whose -wal holds frames is read from a private copy:
    // the copy may be opened as usual, in a directory of its own.
    const bool wal = S_ISREG(st.st_mode) && IsWalFile(path);
    WalCopy copied;
    if (wal) {
        auto copy = CopyWithWal(path);
        if (!copy) return failure("cannot read " + path + " with its -wal: " + copy.error());
        copied = std::move(*copy);
    }
    // For a directory the bot's own flags give the bot's text; opening fails
    // before anything could be created.
    Handle handle = S_ISDIR(st.st_mode)      ? Handle(path)
                    : !copied.Path().empty() ? Handle(copied.Path())
                                             : Handle::ReadOnly(path, wal);
    const auto hasPages = HasTable(handle, "pages");
    if (!hasPages) return failure(hasPages.error());
    if (!*hasPages) return StoredState{};
    return ReadStoredState(handle, pageKey);
}

tl::expected<void, std::string> CheckWritable(Handle& handle, std::string_view pageKey) {
    auto connection = handle.Connection();
    if (!connection) return tl::make_unexpected(std::move(connection.error()));
    sqlite3* db = *connection;
    if (sqlite3_exec(db, "BEGIN IMMEDIATE", nullptr, nullptr, nullptr) != SQLITE_OK)
        return tl::make_unexpected(ErrorText(db));
    // Adding a row makes SQLite write its journal beside the file, so the
    // directory and the free space are tried as well as the file. A table
    // `announced` that start-up could not make is made here (and rolled
    // back), so that what refused it shows rather than its absence.
    const auto written =
        Write(handle, kTitleInsert, {pageKey, ""})
            .and_then([&] { return EnsureAnnounced(handle); })
            .and_then([&] {
                return Write(handle, kAnnouncedInsert, {pageKey, "", std::nullopt});
            });
    // A failed write may have ended the transaction already; nothing to do
    // about a failed rollback of a transaction that wrote nothing lasting.
    sqlite3_exec(db, "ROLLBACK", nullptr, nullptr, nullptr);
    return written;
}

std::string ReadOnlyText() { return sqlite3_errstr(SQLITE_READONLY); }

tl::expected<void, std::string> CheckWritableReadOnly(const std::string& path) {
    const std::size_t slash = path.rfind('/');
    const std::string dir = slash == std::string::npos ? "." : path.substr(0, slash + 1);
    // The journal is created and removed in the directory on every write.
    if (access(dir.c_str(), W_OK | X_OK) != 0) return tl::make_unexpected(ReadOnlyText());
    if (access(path.c_str(), W_OK) != 0 && errno != ENOENT)
        return tl::make_unexpected(ReadOnlyText());
    return {};
}

}  // namespace database
