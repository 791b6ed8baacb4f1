// Result rows, their getters and the schema probes.
#include <gtest/gtest.h>

#include <sqlite3.h>

#include <chrono>
#include <thread>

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

// pause(ms): a statement function that sleeps, standing for a step the progress handler does not
// reach (an expensive value in few virtual-machine steps).
void pause_function(sqlite3_context* context, int, sqlite3_value** values) {
    std::this_thread::sleep_for(std::chrono::milliseconds(sqlite3_value_int(values[0])));
    sqlite3_result_int(context, 1);
}

// The call's deadline is checked after every row: a statement whose rows each take long stops at
// the first row past it, though the progress handler never ran.
TEST_F(index_db, RowsStopAtTheCallsDeadline) {
    ASSERT_EQ(sqlite3_create_function(connection.handle, "pause", 1, SQLITE_UTF8, nullptr, pause_function, nullptr, nullptr),
              SQLITE_OK);
    tq::QueryBounds::watch(connection.handle);
    tq::set_query_time_budget_for_tests(20);
    {
        const tq::QueryBounds bounds;
        try {
            tq::run_query(connection.handle, "SELECT pause(40) AS p FROM (VALUES (1), (2), (3))");
            ADD_FAILURE() << "the rows were collected past the deadline";
        } catch (const tq::QueryError& error) {
            EXPECT_TRUE(error.timed_out()) << error.what();
        }
    }
    tq::set_query_time_budget_for_tests(-1);
    // Outside a call there is no deadline.
    EXPECT_EQ(tq::run_query(connection.handle, "SELECT pause(1) AS p FROM (VALUES (1), (2))").size(), 2u);
}

// Rows take from one budget for the whole call: statements that each fit are refused together as
// too large. The budget counts what the rows keep: text, names and the maps that hold them.
TEST_F(index_db, RowsOfACallShareOneBudget) {
    struct step {
        const char* sql;
        bool refused;
    };
    const step steps[] = {
        {"SELECT printf('%.*c', 3000, 'a') AS t", false},
        {"SELECT printf('%.*c', 3000, 'a') AS t", false},
        {"SELECT printf('%.*c', 3000, 'a') AS t", true},  // 9000 bytes of text in all, past the 8000
    };
    tq::set_query_row_budget_for_tests(8000);
    {
        const tq::QueryBounds bounds;
        for (const step& each : steps) {
            SCOPED_TRACE(each.sql);
            try {
                EXPECT_EQ(tq::run_query(connection.handle, each.sql).size(), 1u);
                EXPECT_FALSE(each.refused);
            } catch (const tq::QueryError& error) {
                EXPECT_TRUE(each.refused);
                EXPECT_TRUE(error.too_large()) << error.what();
            }
        }
    }
    // Many empty rows cost their maps even with no text.
    EXPECT_THROW(tq::run_query(connection.handle, "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n "
                                                  "WHERE i < 1000) SELECT '' AS e FROM n"),
                 tq::QueryError);
    tq::set_query_row_budget_for_tests(-1);
    EXPECT_EQ(tq::run_query(connection.handle, "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n "
                                               "WHERE i < 1000) SELECT '' AS e FROM n").size(), 1000u);
}

}  // namespace
}  // namespace offline_test
