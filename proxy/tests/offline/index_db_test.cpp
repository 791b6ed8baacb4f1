// Result rows, their getters and the schema probes.
#include <gtest/gtest.h>

#include <sqlite3.h>

#include "offline/index_db.h"
#include "offline_fixture.h"

namespace offline_test {
namespace {

class index_db : public ::testing::Test {
protected:
    void SetUp() override {
        exec_sql_file(file(), "CREATE TABLE meta (key TEXT, value TEXT); INSERT INTO meta VALUES ('source_indexer_version', '3');"
                              "CREATE TABLE t (r REAL, i INTEGER, s TEXT, n TEXT);"
                              "INSERT INTO t VALUES (0.1, 7, '4000000000', NULL);");
        ASSERT_EQ(sqlite3_open_v2(file().c_str(), &connection.handle, SQLITE_OPEN_READONLY, nullptr), SQLITE_OK);
    }
    fs::path file() const { return dir.path() / "t.db"; }
    scratch_dir dir;
    tq::Connection connection;
};

TEST_F(index_db, RowGetters) {
    const auto rows = tq::run_query(connection.handle, "SELECT r, i, s, n, 'x' AS r2, '  -12abc' AS t FROM t");
    ASSERT_EQ(rows.size(), 1u);
    const tq::Row& row = rows.front();
    EXPECT_EQ(row.get_double("r", 9), 0.1);
    EXPECT_EQ(row.get("r"), "0.1");
    EXPECT_EQ(row.get_double("i", 9), 7.0);
    EXPECT_EQ(row.get_int("r", 9), 0);
    EXPECT_EQ(row.get("n", "d"), "");
    EXPECT_EQ(row.get_int("n", 9), 9);
    EXPECT_EQ(row.get("absent", "d"), "d");
    EXPECT_EQ(row.get_int("s", 9), 9);
    EXPECT_EQ(row.get_int64("s", 9), 4000000000LL);
    EXPECT_EQ(row.get_int("t", 9), -12);
    EXPECT_EQ(row.get_double("r2", 9), 9);
}

TEST_F(index_db, BindsTextAndIntegers) {
    const auto typed = tq::run_query_typed(connection.handle, "SELECT ? + 1 AS a, typeof(?) AS b",
                                           {tq::QueryParam::of_integer(41), tq::QueryParam::of_text("x")});
    EXPECT_EQ(typed.front().get("a"), "42");
    EXPECT_EQ(typed.front().get("b"), "text");
    // Missing parameters stay NULL, surplus ones are ignored.
    EXPECT_EQ(tq::run_query(connection.handle, "SELECT ? IS NULL AS a", {}).front().get("a"), "1");
    EXPECT_EQ(tq::run_query(connection.handle, "SELECT ? AS a", {"1", "2"}).front().get("a"), "1");
}

TEST_F(index_db, FailingStatementsReportAndThrow) {
    testing::internal::CaptureStderr();
    EXPECT_THROW(tq::run_query(connection.handle, "SELECT * FROM missing_table WHERE x = '" + std::string(300, 'y') + "'"),
                 tq::QueryError);
    const std::string report = testing::internal::GetCapturedStderr();
    EXPECT_EQ(report.rfind("[query error] no such table: missing_table\n  SQL: SELECT * FROM missing_table", 0), 0u) << report;
    EXPECT_EQ(report.size(), std::string("[query error] no such table: missing_table\n  SQL: \n").size() + 200);
    // The connection refuses writes.
    EXPECT_THROW(tq::run_query(connection.handle, "UPDATE t SET i = 8"), tq::QueryError);
    EXPECT_EQ(tq::run_query(connection.handle, "SELECT i FROM t").front().get("i"), "7");
}

TEST_F(index_db, SchemaProbes) {
    EXPECT_TRUE(tq::table_exists(connection.handle, "meta"));
    EXPECT_FALSE(tq::table_exists(connection.handle, "Meta"));
    EXPECT_EQ(tq::meta_value(connection.handle, "source_indexer_version"), "3");
    EXPECT_EQ(tq::meta_value(connection.handle, "other"), "");
    EXPECT_EQ(tq::to_upper("abz\xC3\xA9Q"), "ABZ\xC3\xA9Q");

    scratch_dir empty;
    exec_sql_file(empty.path() / "e.db", "CREATE TABLE x (a);");
    tq::Connection other;
    ASSERT_EQ(sqlite3_open_v2((empty.path() / "e.db").c_str(), &other.handle, SQLITE_OPEN_READONLY, nullptr), SQLITE_OK);
    testing::internal::CaptureStderr();
    EXPECT_EQ(tq::meta_value(other.handle, "source_indexer_version"), "");
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
}

}  // namespace
}  // namespace offline_test
