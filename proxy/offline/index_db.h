// Shared reads of the index databases: the connection, result rows and the statement runner.
#pragma once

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
// error answer, so a broken or locked index never reads as an empty success. `busy`: the database
// stayed locked by another connection (the index module rebuilding it) past the busy timeout.
class QueryError : public std::runtime_error {
public:
    explicit QueryError(const std::string& message, bool busy = false, bool timed_out = false)
        : std::runtime_error(message), busy_(busy), timed_out_(timed_out) {}
    bool busy() const { return busy_; }
    // The call ran past query_time_budget_ms (QueryDeadline).
    bool timed_out() const { return timed_out_; }

private:
    bool busy_;
    bool timed_out_;
};

// Queries run on the proxy's main thread, where ping and the editor relay wait for them: one call's
// statements together may run this long, then the call is answered with query_timed_out_text.
inline constexpr int query_time_budget_ms = 800;
int query_time_budget();
// Tests of the bound itself may shorten it; a negative value restores the default.
void set_query_time_budget_for_tests(int milliseconds);
inline constexpr const char* query_timed_out_text =
    "The query took too long and was stopped; narrow it (fewer or longer search terms, a smaller limit).";

// The deadline of the offline call running on this thread, for its lifetime: every statement
// stops when it passes (SQLite's progress handler, installed by watch_deadline).
class QueryDeadline {
public:
    QueryDeadline();
    ~QueryDeadline();
    QueryDeadline(const QueryDeadline&) = delete;
    QueryDeadline& operator=(const QueryDeadline&) = delete;
    // Throws QueryError(timed_out) when the deadline of the running call has passed.
    static void check();
    // Makes every statement on the connection stop at the running call's deadline.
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
