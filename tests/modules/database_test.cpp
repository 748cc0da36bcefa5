#include "modules/database.hpp"

#include <gtest/gtest.h>
#include <sqlite3.h>

#include "modules/log.hpp"
#include "support/temp-dir.hpp"

namespace {

using database::TitleQuery;

class DatabaseTest : public testing::Test {
protected:
    void SetUp() override {
        dir.WorkIn();
        logger::SetSink([this](std::string_view r) { records.emplace_back(r); });
    }
    void TearDown() override { logger::SetSink({}); }

    // Runs SQL through a connection of the test's own.
    void Sql(const std::string& sql) {
        auto handle = database::GetDatabase();
        auto err = database::Exec(handle, sql);
        ASSERT_FALSE(err) << *err;
    }

    testing_support::TempDir dir;
    std::vector<std::string> records;
};

TEST_F(DatabaseTest, FirstStartCreatesTheEmptyTableQuietly) {
    { auto handle = database::GetDatabase(); }
    EXPECT_FALSE(dir.Exists("data.db")) << "making a handle must not touch the file";

    database::InitDatabase();
    EXPECT_TRUE(records.empty());
    ASSERT_TRUE(dir.Exists("data.db"));

    auto handle = database::GetDatabase();
    TitleQuery query(handle);
    ASSERT_TRUE(query.ok()) << query.error();
    EXPECT_EQ(query.Run("school").outcome, TitleQuery::Outcome::NoRow);
}

TEST_F(DatabaseTest, LaterStartsKeepTheStoredTitles) {
    database::InitDatabase();
    {
        auto handle = database::GetDatabase();
        ASSERT_FALSE(database::InsertTitle(handle, "school", "Sommerfest"));
    }
    database::InitDatabase();
    EXPECT_TRUE(records.empty());
    auto handle = database::GetDatabase();
    TitleQuery query(handle);
    auto got = query.Run("school");
    EXPECT_EQ(got.outcome, TitleQuery::Outcome::Row);
    EXPECT_EQ(got.title, "Sommerfest");
}

TEST_F(DatabaseTest, NotADatabaseIsLoggedAndStartUpGoesOn) {
    dir.Write("data.db", std::string(4096, 'x'));
    database::InitDatabase();
    ASSERT_EQ(records.size(), 1u);
    EXPECT_EQ(records[0].substr(20),
              "\"file is not a database\": CREATE TABLE IF NOT EXISTS pages (page_id VARCHAR(255), "
              "page_title TEXT);\n");

    // Without the table, preparing the title query fails with SQLite's text.
    dir.Write("data.db", "");
    auto handle = database::GetDatabase();
    TitleQuery query(handle);
    EXPECT_FALSE(query.ok());
    EXPECT_EQ(query.error(), "no such table: pages");
}

TEST_F(DatabaseTest, TitlesRoundTripExactly) {
    database::InitDatabase();
    const std::string titles[] = {
        "it's \"quoted\"",
        "semi; colon'); DROP TABLE pages; --",
        "line\nends\r\nand\ttabs ",
        "Grüße \xff\xfe raw bytes",
        std::string("nul\0inside", 10),
        "",
    };
    for (const auto& title : titles) {
        auto handle = database::GetDatabase();
        TitleQuery query(handle);
        ASSERT_TRUE(query.ok());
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
    auto handle = database::GetDatabase();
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
    database::InitDatabase();
    auto handle = database::GetDatabase();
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
    database::InitDatabase();
    Sql("INSERT INTO pages VALUES ('school', 'first'), ('school', 'second')");
    auto handle = database::GetDatabase();
    TitleQuery query(handle);
    auto got = query.Run("school");
    EXPECT_EQ(got.outcome, TitleQuery::Outcome::Row);
    EXPECT_TRUE(got.title == "first" || got.title == "second") << got.title;
    ASSERT_FALSE(database::UpdateTitle(handle, "school", "new"));
    Sql("DELETE FROM pages WHERE page_title = 'new'");
    EXPECT_EQ(query.Run("school").outcome, TitleQuery::Outcome::NoRow) << "both rows were rewritten";
}

TEST_F(DatabaseTest, NullTitleIsAFailureNotAnEmptyTitle) {
    database::InitDatabase();
    Sql("INSERT INTO pages VALUES ('talbrunn', NULL)");
    auto handle = database::GetDatabase();
    TitleQuery query(handle);
    auto got = query.Run("talbrunn");
    EXPECT_EQ(got.outcome, TitleQuery::Outcome::Failure);
    EXPECT_FALSE(got.error.empty());
}

TEST_F(DatabaseTest, WriteFailuresCarrySqliteText) {
    auto handle = database::GetDatabase();
    auto err = database::InsertTitle(handle, "school", "x");
    ASSERT_TRUE(err);
    EXPECT_EQ(*err, "no such table: pages");
}

}  // namespace
