// Shared reads of the index databases: the connection, result rows and the statement runner.
#pragma once

#include <cstddef>
#include <cstdint>
#include <map>
#include <stdexcept>
#include <string>
#include <vector>

struct sqlite3;
struct sqlite3_stmt;

namespace tq {

// One SQLite connection, closed when the owner goes.
class Connection {
public:
    Connection() = default;
    ~Connection();
    Connection(const Connection&) = delete;
    Connection& operator=(const Connection&) = delete;
    sqlite3* handle = nullptr;
};

// A statement that could not be prepared or failed while stepping. The dispatch turns it into an
// error answer, so a broken or locked index never reads as an empty success.
class QueryError : public std::runtime_error {
public:
    enum class Kind {
        failed,
        busy,       // the database stayed locked by another connection (the index module rebuilding it)
                    // past the busy timeout
        timed_out,  // the call ran past query_time_budget_ms (QueryBounds)
        too_large,  // the call's rows ran past query_row_budget_bytes, or one value past max_index_value_bytes
    };
    explicit QueryError(const std::string& message, Kind kind = Kind::failed)
        : std::runtime_error(message), kind_(kind) {}
    bool busy() const { return kind_ == Kind::busy; }
    bool timed_out() const { return kind_ == Kind::timed_out; }
    bool too_large() const { return kind_ == Kind::too_large; }

private:
    Kind kind_;
};

// Queries run on the proxy's main thread, where ping and the editor relay wait for them: one call's
// statements together may run this long, then the call is answered with query_timed_out_text.
inline constexpr int query_time_budget_ms = 800;
int query_time_budget();
// Tests of the bound itself may shorten it; a negative value restores the default.
void set_query_time_budget_for_tests(int milliseconds);
inline constexpr const char* query_timed_out_text =
    "The query took too long and was stopped; narrow it (fewer or longer search terms, a smaller limit).";

// The rows one call reads may hold this much in all (their text, column names and the maps that
// hold them, counted as they are read); then the call is answered with query_too_large_text. Real
// answers are paged or capped far below it.
inline constexpr std::size_t query_row_budget_bytes = std::size_t{64} << 20;
std::size_t query_row_budget();
// Tests of the bound itself may lower it; a negative value restores the default.
void set_query_row_budget_for_tests(long long bytes);
// No text or blob the offline connection makes or reads may be longer, so that no single step of a
// statement (which the deadline cannot stop) builds a huge value. Index values are names, paths,
// source lines and short texts.
inline constexpr int max_index_value_bytes = 4 << 20;
inline constexpr const char* query_too_large_text =
    "The result was too large and was not kept; narrow the query (fewer or longer search terms, a smaller limit).";

// The bounds of the offline call running on this thread, for its lifetime: its deadline, which every
// statement stops at (SQLite's progress handler, installed by watch) and which is checked before
// each statement and after each row, and its row budget.
class QueryBounds {
public:
    QueryBounds();
    ~QueryBounds();
    QueryBounds(const QueryBounds&) = delete;
    QueryBounds& operator=(const QueryBounds&) = delete;
    // Throws QueryError(timed_out) when the deadline of the running call has passed.
    static void check_deadline();
    // Makes every statement on the connection stop at the running call's deadline, caps the length
    // of its values at max_index_value_bytes and refuses the functions whose one call can run long.
    static void watch(sqlite3* db);

private:
    bool owner_ = false;
};

// How long a query waits for a database another connection holds locked; then it answers
// index_rebuilding_text.
inline constexpr int default_busy_timeout_ms = 2000;
int busy_timeout_ms();
// Tests wait less; a negative value restores the default.
void set_busy_timeout_for_tests(int milliseconds);
inline constexpr const char* index_rebuilding_text =
    "The index is being rebuilt (the database is locked by its writer); try again in a few seconds.";
// True for SQLite's "busy" and "locked" results, extended codes included.
bool is_busy_result(int code);

struct Row {
    std::map<std::string, std::string> text;  // every column; NULL as empty text
    std::map<std::string, double> reals;      // columns whose value is REAL, exactly

    std::string get(const std::string& column, const std::string& fallback = {}) const;
    int get_int(const std::string& column, int fallback) const;
    std::int64_t get_int64(const std::string& column, std::int64_t fallback) const;
    double get_double(const std::string& column, double fallback) const;
};

// One statement parameter: text, or a 64-bit integer.
struct QueryParam {
    enum class Kind { text, integer } kind = Kind::text;
    std::string text;
    std::int64_t integer = 0;

    static QueryParam of_text(std::string value) { return {Kind::text, std::move(value), 0}; }
    static QueryParam of_integer(std::int64_t value) { return {Kind::integer, {}, value}; }
};

// Steps the statement to its end and returns its rows, taking what they hold from bytes_left. Throws
// QueryError on a failing step, past the running call's deadline (checked after every row), and
// when the rows do not fit (too_large).
std::vector<Row> collect_rows(sqlite3_stmt* statement, sqlite3* db, std::size_t& bytes_left);

// Runs one statement with text parameters and returns every row. A statement that does not
// compile is reported on standard error; it and a failing step throw QueryError.
std::vector<Row> run_query(sqlite3* db, const std::string& sql, const std::vector<std::string>& params = {});
std::vector<Row> run_query_typed(sqlite3* db, const std::string& sql, const std::vector<QueryParam>& params);
// Like run_query_typed, but reports a failure (prepare, bind or step) through the result and the
// message instead of standard error; rows gathered before a failing step are dropped.
bool try_run_query(sqlite3* db, const std::string& sql, const std::vector<QueryParam>& params,
                   std::vector<Row>& rows, std::string& message);

// One statement prepared once and run many times with text parameters (a walk that asks the same
// question of every node pays the preparation once). Failures are reported as run_query reports them.
class PreparedQuery {
public:
    PreparedQuery(sqlite3* db, const std::string& sql);
    ~PreparedQuery();
    PreparedQuery(const PreparedQuery&) = delete;
    PreparedQuery& operator=(const PreparedQuery&) = delete;
    std::vector<Row> run(const std::vector<std::string>& params);

private:
    sqlite3* db_;
    sqlite3_stmt* statement_ = nullptr;
};

bool table_exists(sqlite3* db, const std::string& name);
// meta.value for the key; empty when the table or the key is missing.
std::string meta_value(sqlite3* db, const std::string& key);
std::string to_upper(std::string text);

}  // namespace tq
