// The pieces of an end-to-end scenario: private namespaces, child environments,
// the fake server and its request log, the zone of the first tick, data.db rows.
#include "harness.hpp"

#include <fcntl.h>
#include <net/if.h>
#include <regex.h>
#include <sched.h>
#include <sqlite3.h>
#include <sys/ioctl.h>
#include <sys/mount.h>
#include <sys/socket.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <nlohmann/json.hpp>
#include <sstream>
#include <stdexcept>

#ifndef NEWSBOT_E2E_SERVER
#error "NEWSBOT_E2E_SERVER must name the fake server's binary"
#endif

namespace e2e {
namespace {

// Sets up the surroundings in which a test runs its child processes, and reads back what they did.
// Failed system calls become exceptions that carry the text of errno, while small move-only owners
// give back descriptors and SQLite handles on every way out of a scope. The private namespaces
// have to be entered before the mounting helpers are used, because those act on whatever mount
// namespace the process is in. The fake server is steered through files in its own directory:
// `ready`, `held-*`, `go-*` and the request log. Each database helper opens a connection of its
// own and closes it before returning, so no handle is held between calls.
std::runtime_error SystemError(const std::string& what) {
    return std::runtime_error(what + ": " + std::strerror(errno));
}

// A file descriptor closed on destruction.
class Fd {
  public:
    // Takes ownership of the result of a call such as socket(). A negative value is reported with
    // the current errno, so the failing call belongs directly in the argument.
    explicit Fd(int fd, const std::string& what) : fd_(fd) {
        if (fd_ < 0) throw SystemError(what);
    }
    // The source is left with -1, which its destructor skips, so the descriptor is closed once.
    Fd(Fd&& other) noexcept : fd_(std::exchange(other.fd_, -1)) {}
    Fd& operator=(Fd&&) = delete;
    Fd(const Fd&) = delete;
    Fd& operator=(const Fd&) = delete;
    ~Fd() {
        if (fd_ >= 0) close(fd_);
    }
    int Get() const { return fd_; }

  private:
    int fd_;
};

void BringLoopbackUp() {
    Fd sock(socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0), "socket");
    ifreq ifr{};
    std::strncpy(ifr.ifr_name, "lo", IFNAMSIZ - 1);
    if (ioctl(sock.Get(), SIOCGIFFLAGS, &ifr) != 0) throw SystemError("SIOCGIFFLAGS lo");
    // Adds IFF_UP to the flags just read, since SIOCSIFFLAGS sets the whole set and would
    // otherwise clear the others.
    ifr.ifr_flags = static_cast<short>(ifr.ifr_flags | IFF_UP);
    if (ioctl(sock.Get(), SIOCSIFFLAGS, &ifr) != 0) throw SystemError("SIOCSIFFLAGS lo");
}

class Database {
  public:
    Database(const fs::path& path, int flags) {
        if (sqlite3_open_v2(path.c_str(), &db_, flags, nullptr) != SQLITE_OK) {
            // SQLite usually hands out a handle even when opening fails. The message belongs to
            // that handle and is copied before the close; the close has to happen here because no
            // destructor runs for a constructor that throws.
            std::string error = db_ ? sqlite3_errmsg(db_) : "out of memory";
            sqlite3_close_v2(db_);
            throw std::runtime_error("cannot open " + path.string() + ": " + error);
        }
    }
    // A moved-from object holds null, and sqlite3_close_v2 does nothing with null.
    Database(Database&& other) noexcept : db_(std::exchange(other.db_, nullptr)) {}
    Database& operator=(Database&&) = delete;
    Database(const Database&) = delete;
    Database& operator=(const Database&) = delete;
    ~Database() { sqlite3_close_v2(db_); }
    sqlite3* Get() const { return db_; }

  private:
    sqlite3* db_ = nullptr;
};

// A prepared statement, finalized on destruction. Declared after its Database in the functions
// below, it is destroyed before the connection closes.
class Statement {
  public:
    Statement(const Database& db, const char* sql) {
        if (sqlite3_prepare_v2(db.Get(), sql, -1, &stmt_, nullptr) != SQLITE_OK)
            throw std::runtime_error(std::string(sql) + ": " + sqlite3_errmsg(db.Get()));
    }
    Statement(Statement&& other) noexcept : stmt_(std::exchange(other.stmt_, nullptr)) {}
    Statement& operator=(Statement&&) = delete;
    Statement(const Statement&) = delete;
    Statement& operator=(const Statement&) = delete;
    ~Statement() { sqlite3_finalize(stmt_); }
    sqlite3_stmt* Get() const { return stmt_; }

    // Parameters count from 1. SQLITE_TRANSIENT makes SQLite copy the text at once, so the view
    // need not live until the statement is stepped.
    void Bind(int index, std::string_view text) {
        if (sqlite3_bind_text(stmt_, index, text.data(), static_cast<int>(text.size()),
                              SQLITE_TRANSIENT) != SQLITE_OK)
            throw std::runtime_error("sqlite3_bind_text failed");
    }

  private:
    sqlite3_stmt* stmt_ = nullptr;
};

// Gives NULL a visible form, so that a comparison can tell it from an empty string. The type is
// asked first because reading a column as text may convert it.
std::string ColumnText(sqlite3_stmt* stmt, int column) {
    if (sqlite3_column_type(stmt, column) == SQLITE_NULL) return "<NULL>";
    // The text is fetched before its length: sqlite3_column_bytes then counts the bytes of this
    // UTF-8 form, and a NUL inside the value does not cut it short.
    const auto* text = reinterpret_cast<const char*>(sqlite3_column_text(stmt, column));
    return std::string(text ? text : "",
                       static_cast<std::size_t>(sqlite3_column_bytes(stmt, column)));
}

}  // namespace

long long MonotonicNanos() {
    timespec ts{};
    clock_gettime(CLOCK_MONOTONIC, &ts);
    // The seconds are widened before the multiplication; 2 s and 5 ns give 2000000005.
    return static_cast<long long>(ts.tv_sec) * 1'000'000'000 + ts.tv_nsec;
}

// A file that cannot be opened reads as empty instead of throwing. Requests() relies on this: with
// no log file yet, it returns no requests.
std::string ReadFile(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

void WriteFile(const fs::path& path, std::string_view content) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(content.data(), static_cast<std::streamsize>(content.size()));
    // Flushing here brings out write errors, such as a full disk, which the stream's destructor
    // would swallow. Empty content still creates the file, as Release() needs.
    if (!out.flush()) throw std::runtime_error("cannot write " + path.string());
}

std::vector<std::string> ChildEnvironment() {
    std::vector<std::string> env = {"PATH=/usr/sbin:/usr/bin:/sbin:/bin"};
    for (const char* name : {"ASAN_OPTIONS", "UBSAN_OPTIONS", "LSAN_OPTIONS"}) {
        // An unset variable is left out, while one set to nothing is passed on as "NAME=".
        if (const char* value = std::getenv(name)) env.push_back(std::string(name) + "=" + value);
    }
    return env;
}

// Splits failures in two: a missing privilege comes back as a reason the caller can report, and
// anything unexpected throws. Children started afterwards inherit the namespaces.
std::string EnterPrivateNamespaces() {
    if (geteuid() != 0)
        return "the end-to-end tests need root: they run the bot in private mount and network "
               "namespaces (unshare --mount --net)";
    if (unshare(CLONE_NEWNS | CLONE_NEWNET) != 0) {
        // Even root gets EPERM where it lacks the capability, as in many containers.
        if (errno == EPERM)
            return std::string("cannot make namespaces here: ") + std::strerror(errno);
        throw SystemError("unshare");
    }
    // A new mount namespace copies the host's mounts along with their propagation. Where / is
    // shared, later mounts would still reach the host unless the whole tree is made private first.
    if (mount("none", "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0)
        throw SystemError("making / private");
    BringLoopbackUp();
    return "";
}

// The target must exist already, and its former content is hidden while the mount lasts. Without
// MS_REC, mounts below `source` are not carried along.
void BindOver(const fs::path& source, const fs::path& target) {
    if (mount(source.c_str(), target.c_str(), nullptr, MS_BIND, nullptr) != 0)
        throw SystemError("bind " + source.string() + " over " + target.string());
}

// `dir` must exist. A size of 1 << 20 gives the options "size=1048576,mode=0755".
SmallDisk::SmallDisk(const fs::path& dir, std::size_t bytes) : dir_(dir) {
    const std::string data = "size=" + std::to_string(bytes) + ",mode=0755";
    if (mount("newsbot-e2e", dir.c_str(), "tmpfs", MS_NOSUID | MS_NODEV, data.c_str()) != 0)
        throw SystemError("mount a tmpfs over " + dir.string());
}

// MNT_DETACH takes the mount out of the tree at once even if a process still has files open on it;
// a plain unmount would fail as busy. The result is ignored, as a destructor should not throw.
SmallDisk::~SmallDisk() { umount2(dir_.c_str(), MNT_DETACH); }

void SmallDisk::Fill() {
    const fs::path filler = dir_ / "filler";
    const int fd = open(filler.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0600);
    if (fd < 0) throw SystemError("open " + filler.string());
    // Ever smaller pieces, down to one byte, until not even that fits.
    const std::string block(64 * 1024, 'x');
    // A short write counts as progress, and the next try meets the full disk. Every failure halves
    // the piece, whatever its cause, so the loop ends at the 17th: 16 halvings take 65536 to 1,
    // and one more takes it to 0.
    for (std::size_t piece = block.size(); piece > 0;) {
        if (write(fd, block.data(), piece) < 0) piece /= 2;
    }
    close(fd);
}

// Removing a filler that is not there is no error, so this may be called without Fill().
void SmallDisk::Free() { fs::remove(dir_ / "filler"); }

std::optional<std::string> Request::Header(std::string_view name) const {
    for (const auto& [key, value] : headers) {
        // The lengths are compared first because a string_view need not end in NUL, and because
        // strncasecmp over a shorter length would take "Host" for "Hostname".
        if (key.size() == name.size() && strncasecmp(key.data(), name.data(), key.size()) == 0)
            return value;
    }
    return std::nullopt;
}

namespace {

std::vector<std::string> ServerArgs(const fs::path& dir, const FakeServer::Options& options) {
    std::vector<std::string> args = {NEWSBOT_E2E_SERVER,
                                     "--dir",
                                     dir.string(),
                                     "--address",
                                     options.address,
                                     "--login-status",
                                     std::to_string(options.loginStatus),
                                     "--page-status",
                                     std::to_string(options.pageStatus)};
    // For these options zero means off, and the flag is left out altogether. Durations are passed
    // as a count of milliseconds.
    for (const auto& [flag, value] :
         {std::pair{"--refuse-login", options.refuseLogin},
          std::pair{"--hold-login", options.holdLogin}, std::pair{"--hold-send", options.holdSend},
          std::pair{"--hold-logout", options.holdLogout},
          std::pair{"--unavailable-sends-for",
                    static_cast<int>(options.unavailableSendsFor.count())},
          std::pair{"--rate-limit-send", static_cast<int>(options.rateLimitSend.count())},
          std::pair{"--stall-handshake", options.stallHandshake},
          std::pair{"--reset-handshake", options.resetHandshake}}) {
        if (value == 0) continue;
        args.push_back(flag);
        args.push_back(std::to_string(value));
    }
    if (!options.schoolPage.empty()) {
        args.push_back("--school-page");
        args.push_back(options.schoolPage.string());
    }
    if (!options.townPage.empty()) {
        args.push_back("--town-page");
        args.push_back(options.townPage.string());
    }
    // These are passed even when zero, unlike the group above.
    for (auto [flag, value] : {std::pair{"--unavailable-sends", options.unavailableSends},
                               std::pair{"--login-redirect", options.loginRedirect},
                               std::pair{"--logout-status", options.logoutStatus}}) {
        args.push_back(flag);
        args.push_back(std::to_string(value));
    }
    if (!options.retryAfter.empty()) {
        args.push_back("--retry-after");
        args.push_back(options.retryAfter);
    }
    if (!options.loginLocation.empty()) {
        args.push_back("--login-location");
        args.push_back(options.loginLocation);
    }
    // Tests whether the option is set, not whether it is empty: an empty type is passed on as an
    // empty argument, which differs from giving no flag.
    if (options.schoolType) {
        args.push_back("--school-type");
        args.push_back(*options.schoolType);
    }
    if (options.townType) {
        args.push_back("--town-type");
        args.push_back(*options.townType);
    }
    return args;
}

// Called from the constructor's initializer list, so the directory is made here, before the
// process whose output files go into it.
Process StartServer(const fs::path& dir, const FakeServer::Options& options) {
    fs::create_directories(dir);
    return Process(ServerArgs(dir, options), ChildEnvironment(), dir, dir / "server.out",
                   dir / "server.err");
}

}  // namespace

FakeServer::FakeServer(const fs::path& dir, const Options& options)
    : dir_(dir), process_(StartServer(dir, options)) {
    // The wait also ends when the server exits, so a failed start is reported at once rather than
    // after 30 seconds.
    bool ready = WaitFor([&] { return fs::exists(dir_ / "ready") || !process_.Running(); },
                         std::chrono::seconds(30));
    // A successful wait may mean that the process died, so the ready file itself decides. What the
    // server wrote to stderr goes into the message.
    if (!ready || !fs::exists(dir_ / "ready"))
        throw std::runtime_error("the fake server on " + options.address +
                                 " did not start: " + ReadFile(dir_ / "server.err"));
}

bool FakeServer::WaitHeld(std::string_view what, int n, std::chrono::milliseconds timeout) const {
    // For the first send the mark is `held-send-1`, and Release() answers it with `go-send-1`.
    const fs::path mark = dir_ / ("held-" + std::string(what) + "-" + std::to_string(n));
    return WaitFor([&] { return fs::exists(mark); }, timeout);
}

void FakeServer::Release(std::string_view what, int n) const {
    WriteFile(dir_ / ("go-" + std::string(what) + "-" + std::to_string(n)), "");
}

// Reads the whole log anew on each call, so a later call can return more. A malformed line or a
// missing field throws instead of being skipped.
std::vector<Request> FakeServer::Requests() const {
    std::vector<Request> requests;
    for (const auto& line : Lines(ReadFile(dir_ / "requests.jsonl"))) {
        if (line.empty()) continue;
        auto j = nlohmann::json::parse(line);
        Request r;
        r.seq = j.at("seq").get<long long>();
        r.monoNanos = j.at("mono_ns").get<long long>();
        r.host = j.at("host").get<std::string>();
        r.method = j.at("method").get<std::string>();
        r.target = j.at("target").get<std::string>();
        r.path = j.at("path").get<std::string>();
        // Each header is a name and value pair in an array; order and repeated names are kept.
        for (const auto& h : j.at("headers")) r.headers.emplace_back(h.at(0), h.at(1));
        r.body = j.at("body").get<std::string>();
        requests.push_back(std::move(r));
    }
    return requests;
}

// Finds the offset that turns the UTC time of day into the wanted one. At 20:00:00 UTC with
// 03:12:05 wanted (11525 s), 11525 - 72000 wraps to 25925 s, which gives the zone "TST-7:12:05",
// the offset "+0712" and the next day's date.
Zone ZoneShowing(std::chrono::system_clock::time_point at, int secondsOfDay) {
    constexpr long long kDay = 86400;
    long long t = std::chrono::floor<std::chrono::seconds>(at.time_since_epoch()).count();
    // Adding a day before the second remainder keeps the result in 0 to 86399, as % yields
    // negative values for negative operands.
    long long utcOfDay = ((t % kDay) + kDay) % kDay;
    long long offset = ((secondsOfDay - utcOfDay) % kDay + kDay) % kDay;
    // Picks the nearer direction, so offsets lie above -12 h and up to +12 h. For 07:00 wanted at
    // 12:00 UTC, 68400 s becomes -18000 s, or "TST+5:00:00".
    if (offset > kDay / 2) offset -= kDay;
    long long abs = offset < 0 ? -offset : offset;

    char buf[64];
    // POSIX counts the offset westward: "TST-7" is seven hours east of UTC.
    std::snprintf(buf, sizeof buf, "TST%c%lld:%02lld:%02lld", offset < 0 ? '+' : '-', abs / 3600,
                  abs / 60 % 60, abs % 60);
    Zone zone;
    zone.tz = buf;
    std::snprintf(buf, sizeof buf, "%c%02lld%02lld", offset < 0 ? '-' : '+', abs / 3600,
                  abs / 60 % 60);
    zone.offset = buf;
    // Shifting the moment and reading it as UTC gives the local date without touching this
    // process's own TZ.
    std::time_t local = static_cast<std::time_t>(t + offset);
    std::tm tm{};
    gmtime_r(&local, &tm);
    std::strftime(buf, sizeof buf, "%Y-%m-%d", &tm);
    zone.date = buf;
    return zone;
}

// Adds a row on every call: the table made here has no unique key, so seeding a page twice leaves
// two rows. Outside an explicit transaction the insert is committed once the step reports
// SQLITE_DONE.
void SeedTitle(const fs::path& db, std::string_view page, std::string_view title) {
    Database conn(db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE);
    if (sqlite3_exec(conn.Get(),
                     "CREATE TABLE IF NOT EXISTS pages (page_id VARCHAR(255), page_title TEXT);",
                     nullptr, nullptr, nullptr) != SQLITE_OK)
        throw std::runtime_error(sqlite3_errmsg(conn.Get()));
    Statement insert(conn, "INSERT INTO pages (page_id, page_title) VALUES (?, ?)");
    insert.Bind(1, page);
    insert.Bind(2, title);
    if (sqlite3_step(insert.Get()) != SQLITE_DONE)
        throw std::runtime_error(sqlite3_errmsg(conn.Get()));
}

// Works like SeedTitle but leaves the table `pages` alone; a test that needs both rows calls both.
void SeedAnnounced(const fs::path& db, std::string_view page, std::string_view title) {
    Database conn(db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE);
    if (sqlite3_exec(
            conn.Get(),
            "CREATE TABLE IF NOT EXISTS announced (page_id VARCHAR(255), page_title TEXT);",
            nullptr, nullptr, nullptr) != SQLITE_OK)
        throw std::runtime_error(sqlite3_errmsg(conn.Get()));
    Statement insert(conn, "INSERT INTO announced (page_id, page_title) VALUES (?, ?)");
    insert.Bind(1, page);
    insert.Bind(2, title);
    if (sqlite3_step(insert.Get()) != SQLITE_DONE)
        throw std::runtime_error(sqlite3_errmsg(conn.Get()));
}

std::vector<std::pair<std::string, std::string>> StoredTitles(const fs::path& db) {
    // Opened without the create flag, so a missing database throws instead of appearing as a new
    // empty one. A missing table throws too, when the query is prepared.
    Database conn(db, SQLITE_OPEN_READONLY);
    Statement query(conn, "SELECT page_id, page_title FROM pages ORDER BY rowid");
    std::vector<std::pair<std::string, std::string>> rows;
    int rc;
    while ((rc = sqlite3_step(query.Get())) == SQLITE_ROW)
        rows.emplace_back(ColumnText(query.Get(), 0), ColumnText(query.Get(), 1));
    // The loop ends on an error as well as after the last row; without this check a locked
    // database would pass for a short table.
    if (rc != SQLITE_DONE) throw std::runtime_error(sqlite3_errmsg(conn.Get()));
    return rows;
}

std::optional<std::vector<std::string>> MatchWhole(const std::string& pattern,
                                                   const std::string& text) {
    regex_t re;
    // The added group makes the anchors hold for every alternative: "a|b" becomes "^(a|b)$",
    // whereas "^a|b$" would accept "ax".
    if (int rc = regcomp(&re, ("^(" + pattern + ")$").c_str(), REG_EXTENDED); rc != 0) {
        char error[256];
        regerror(rc, &re, error, sizeof error);
        throw std::runtime_error("bad pattern " + pattern + ": " + error);
    }
    // re_nsub includes the added group. For "x([0-9]+)" it is 2, which makes three slots and
    // leaves one returned group.
    std::vector<regmatch_t> groups(re.re_nsub + 1);
    const bool matched = regexec(&re, text.c_str(), groups.size(), groups.data(), 0) == 0;
    regfree(&re);
    if (!matched) return std::nullopt;
    // Group 0 is the whole text and group 1 the added outer group.
    std::vector<std::string> out;
    for (std::size_t i = 2; i < groups.size(); ++i) {
        const regmatch_t& g = groups[i];
        // A group that took no part in the match has offset -1 and yields an empty string, so
        // later groups keep their positions.
        out.push_back(g.rm_so < 0 ? std::string()
                                  : text.substr(static_cast<std::size_t>(g.rm_so),
                                                static_cast<std::size_t>(g.rm_eo - g.rm_so)));
    }
    return out;
}

// Lets literal text stand inside a pattern for MatchWhole: "a.b" becomes "a\.b". Other characters
// stay bare, since POSIX leaves a backslash before an ordinary character undefined.
std::string RegexEscape(std::string_view text) {
    std::string out;
    for (char c : text) {
        if (std::string_view(".[]()*+?{}|^$\\").find(c) != std::string_view::npos) out += '\\';
        out += c;
    }
    return out;
}

// Inner empty lines are kept, but an ending newline adds none: "a\n\nb\n" gives "a", "" and "b",
// and empty text gives no lines. A carriage return stays part of its line.
std::vector<std::string> Lines(std::string_view text) {
    std::vector<std::string> lines;
    while (!text.empty()) {
        auto end = text.find('\n');
        lines.emplace_back(text.substr(0, end));
        if (end == std::string_view::npos) break;
        text.remove_prefix(end + 1);
    }
    return lines;
}

}  // namespace e2e
