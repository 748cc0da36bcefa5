#pragma once
// What the store-once and outage scenarios read back after a run: the rows
// of `announced` for a page, and the sends among the homeserver's requests.

#include <sqlite3.h>

#include <string>
#include <vector>

#include "harness.hpp"

namespace e2e {

// The rows of `announced` for the page through `conn`, "title link" each
// ("-": no link), in the order they were written.
inline std::vector<std::string> AnnouncedRows(sqlite3* conn, const char* page) {
    std::vector<std::string> rows;
    sqlite3_stmt* stmt = nullptr;
    sqlite3_prepare_v2(conn,
                       "SELECT page_title || ' ' || coalesce(page_link, '-') FROM announced "
                       "WHERE page_id = ? ORDER BY rowid",
                       -1, &stmt, nullptr);
    sqlite3_bind_text(stmt, 1, page, -1, SQLITE_STATIC);
    while (sqlite3_step(stmt) == SQLITE_ROW)
        rows.emplace_back(reinterpret_cast<const char*>(sqlite3_column_text(stmt, 0)));
    sqlite3_finalize(stmt);
    return rows;
}

// The same through a read-only connection of its own on `db`.
inline std::vector<std::string> AnnouncedRows(const fs::path& db, const char* page) {
    std::vector<std::string> rows;
    sqlite3* conn = nullptr;
    if (sqlite3_open_v2(db.c_str(), &conn, SQLITE_OPEN_READONLY, nullptr) == SQLITE_OK)
        rows = AnnouncedRows(conn, page);
    sqlite3_close(conn);
    return rows;
}

// The sends (PUT) among `requests`, in their order.
inline std::vector<Request> Sends(const std::vector<Request>& requests) {
    std::vector<Request> sends;
    for (const auto& r : requests)
        if (r.method == "PUT") sends.push_back(r);
    return sends;
}

}  // namespace e2e
