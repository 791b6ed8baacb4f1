#include "offline/index_db.h"

#include <sqlite3.h>

#include <atomic>
#include <chrono>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <string_view>
#include <optional>

#include "platform/platform.h"
#include "src/text_utils.h"

namespace tq {

namespace {
std::atomic<int> busy_timeout_override{-1};
std::atomic<int> query_budget_override{-1};
std::atomic<long long> row_budget_override{-1};

using deadline_clock = std::chrono::steady_clock;
// One call at a time runs on a thread; a nested scope keeps the outer bounds.
thread_local std::optional<deadline_clock::time_point> current_deadline;
thread_local std::optional<std::size_t> current_row_bytes_left;

bool deadline_passed() { return current_deadline && deadline_clock::now() >= *current_deadline; }

// Checked every this many virtual-machine steps. With no value longer than max_index_value_bytes a
// step takes at most about a millisecond, so a statement stops soon after the deadline.
constexpr int deadline_check_steps = 100;

int stop_at_deadline(void*) { return deadline_passed() ? 1 : 0; }

// printf and format repeat one character up to the width or precision the statement gives, one at a
// time and within one step, however short the value they may return: a view of the index could hold
// the proxy for seconds with a single call. Offline statements never call them.
int refuse_long_running_functions(void*, int action, const char*, const char* function, const char*, const char*) {
    if (action != SQLITE_FUNCTION || function == nullptr) return SQLITE_OK;
    const std::string name = dravik_proxy::to_lower_ascii(function);
    return name == "printf" || name == "format" ? SQLITE_DENY : SQLITE_OK;
}

QueryError timed_out_error() { return QueryError(query_timed_out_text, QueryError::Kind::timed_out); }
QueryError too_large_error() { return QueryError(query_too_large_text, QueryError::Kind::too_large); }

// The error for a result code of SQLite other than OK, ROW and DONE.
QueryError result_error(sqlite3* db, int rc) {
    const int primary = rc & 0xFF;
    if (primary == SQLITE_INTERRUPT && deadline_passed()) return timed_out_error();
    if (primary == SQLITE_TOOBIG) return too_large_error();
    return QueryError(sqlite3_errmsg(db), is_busy_result(rc) ? QueryError::Kind::busy : QueryError::Kind::failed);
}
}  // namespace

int query_time_budget() {
    const int override = query_budget_override.load();
    return override >= 0 ? override : query_time_budget_ms;
}

void set_query_time_budget_for_tests(int milliseconds) { query_budget_override.store(milliseconds); }

std::size_t query_row_budget() {
    const long long override = row_budget_override.load();
    return override >= 0 ? static_cast<std::size_t>(override) : query_row_budget_bytes;
}

void set_query_row_budget_for_tests(long long bytes) { row_budget_override.store(bytes); }

QueryBounds::QueryBounds() {
    if (current_deadline) return;
    current_deadline = deadline_clock::now() + std::chrono::milliseconds(query_time_budget());
    current_row_bytes_left = query_row_budget();
    owner_ = true;
}

QueryBounds::~QueryBounds() {
    if (!owner_) return;
    current_deadline.reset();
    current_row_bytes_left.reset();
}

void QueryBounds::check_deadline() {
    if (deadline_passed()) throw timed_out_error();
}

void QueryBounds::watch(sqlite3* db) {
    sqlite3_limit(db, SQLITE_LIMIT_LENGTH, max_index_value_bytes);
    sqlite3_set_authorizer(db, refuse_long_running_functions, nullptr);
    sqlite3_progress_handler(db, deadline_check_steps, stop_at_deadline, nullptr);
}

int busy_timeout_ms() {
    const int override = busy_timeout_override.load();
    return override >= 0 ? override : default_busy_timeout_ms;
}

void set_busy_timeout_for_tests(int milliseconds) { busy_timeout_override.store(milliseconds); }

bool is_busy_result(int code) {
    const int primary = code & 0xFF;
    return primary == SQLITE_BUSY || primary == SQLITE_LOCKED;
}

Connection::~Connection() {
    if (handle) sqlite3_close(handle);
}

std::string Row::get(const std::string& column, const std::string& fallback) const {
    const auto found = text.find(column);
    return found == text.end() ? fallback : found->second;
}

int Row::get_int(const std::string& column, int fallback) const {
    const auto found = text.find(column);
    if (found == text.end() || found->second.empty()) return fallback;
    return dravik_proxy::parse_c_int(found->second).value_or(fallback);
}

std::int64_t Row::get_int64(const std::string& column, std::int64_t fallback) const {
    const auto found = text.find(column);
    if (found == text.end() || found->second.empty()) return fallback;
    return dravik_proxy::parse_c_long_long(found->second).value_or(fallback);
}

double Row::get_double(const std::string& column, double fallback) const {
    if (const auto real = reals.find(column); real != reals.end()) return real->second;
    const auto found = text.find(column);
    if (found == text.end() || found->second.empty()) return fallback;
    const char* begin = found->second.c_str();
    char* end = nullptr;
    errno = 0;
    const double value = std::strtod(begin, &end);
    if (end == begin || errno == ERANGE) return fallback;
    return value;
}

namespace {

struct statement_guard {
    sqlite3_stmt* statement = nullptr;
    ~statement_guard() { sqlite3_finalize(statement); }
};

void bind_params(sqlite3_stmt* statement, const std::vector<QueryParam>& params, sqlite3* db) {
    const int slots = sqlite3_bind_parameter_count(statement);
    for (int i = 0; i < static_cast<int>(params.size()) && i < slots; ++i) {
        const QueryParam& param = params[static_cast<std::size_t>(i)];
        int rc = SQLITE_OK;
        if (param.kind == QueryParam::Kind::integer) {
            rc = sqlite3_bind_int64(statement, i + 1, param.integer);
        } else {
            // Up to the first NUL, as the C text it stands for.
            rc = sqlite3_bind_text(statement, i + 1, param.text.c_str(), -1, SQLITE_TRANSIENT);
        }
        if (rc != SQLITE_OK) throw result_error(db, rc);
    }
}

// What a row's map keeps for one column besides its name and text: the node and the two strings.
constexpr std::size_t column_overhead_bytes = 2 * sizeof(std::string) + 4 * sizeof(void*);

// Takes `bytes` from what the rows may still hold; throws too_large_error when they do not fit.
void spend_row_bytes(std::size_t& left, std::size_t bytes) {
    if (bytes > left) throw too_large_error();
    left -= bytes;
}

}  // namespace

std::vector<Row> collect_rows(sqlite3_stmt* statement, sqlite3* db, std::size_t& bytes_left) {
    std::vector<Row> rows;
    const int columns = sqlite3_column_count(statement);
    int rc = SQLITE_ROW;
    while ((rc = sqlite3_step(statement)) == SQLITE_ROW) {
        // A step the progress handler does not reach (a few expensive steps per row) still stops here.
        QueryBounds::check_deadline();
        spend_row_bytes(bytes_left, sizeof(Row));
        Row row;
        for (int c = 0; c < columns; ++c) {
            const char* name = sqlite3_column_name(statement, c);
            const std::string column = name ? name : "";
            if (sqlite3_column_type(statement, c) == SQLITE_FLOAT) {
                spend_row_bytes(bytes_left, column.size() + column_overhead_bytes);
                row.reals[column] = sqlite3_column_double(statement, c);
            }
            const auto* value = reinterpret_cast<const char*>(sqlite3_column_text(statement, c));
            // Paid before the copy; text made valid UTF-8 below may grow, and pays the difference.
            const std::size_t length = value ? std::strlen(value) : 0;
            spend_row_bytes(bytes_left, column.size() + length + column_overhead_bytes);
            // Index rows come from source files of any encoding; answers must be valid UTF-8.
            std::string text = value ? dravik_proxy::to_valid_utf8(std::string_view(value, length)) : std::string();
            if (text.size() > length) spend_row_bytes(bytes_left, text.size() - length);
            row.text[column] = std::move(text);
        }
        rows.push_back(std::move(row));
    }
    if (rc != SQLITE_DONE) throw result_error(db, rc);
    return rows;
}

namespace {

// The rows of a statement, within what the running call (or, outside one, the statement) may hold.
std::vector<Row> collect_bounded_rows(sqlite3_stmt* statement, sqlite3* db) {
    std::size_t own_budget = query_row_budget();
    return collect_rows(statement, db, current_row_bytes_left ? *current_row_bytes_left : own_budget);
}

std::vector<Row> run_statement(sqlite3* db, const std::string& sql, const std::vector<QueryParam>& params) {
    // A statement too small for the progress handler to look in still checks before it starts.
    QueryBounds::check_deadline();
    statement_guard guard;
    if (const int rc = sqlite3_prepare_v2(db, sql.c_str(), -1, &guard.statement, nullptr); rc != SQLITE_OK) {
        QueryError error = result_error(db, rc);
        // Reading the schema of a database its writer holds locked is no broken statement.
        if (error.busy() || error.timed_out() || error.too_large()) throw error;
        platform::write_stderr("[query error] " + std::string(error.what()) + "\n  SQL: " + sql.substr(0, 200) + "\n");
        throw error;
    }
    bind_params(guard.statement, params, db);
    return collect_bounded_rows(guard.statement, db);
}

std::vector<QueryParam> text_params(const std::vector<std::string>& params) {
    std::vector<QueryParam> typed;
    typed.reserve(params.size());
    for (const auto& text : params) typed.push_back(QueryParam::of_text(text));
    return typed;
}

}  // namespace

std::vector<Row> run_query(sqlite3* db, const std::string& sql, const std::vector<std::string>& params) {
    return run_statement(db, sql, text_params(params));
}

std::vector<Row> run_query_typed(sqlite3* db, const std::string& sql, const std::vector<QueryParam>& params) {
    return run_statement(db, sql, params);
}

bool try_run_query(sqlite3* db, const std::string& sql, const std::vector<QueryParam>& params,
                   std::vector<Row>& rows, std::string& message) {
    rows.clear();
    message.clear();
    statement_guard guard;
    if (const int rc = sqlite3_prepare_v2(db, sql.c_str(), -1, &guard.statement, nullptr); rc != SQLITE_OK) {
        QueryError error = result_error(db, rc);
        if (error.busy() || error.timed_out() || error.too_large()) throw error;
        message = error.what();
        return false;
    }
    try {
        QueryBounds::check_deadline();
        bind_params(guard.statement, params, db);
        rows = collect_bounded_rows(guard.statement, db);
    } catch (const QueryError& error) {
        // A locked index is answered as being rebuilt, and a call past its bounds as such, not as a
        // broken query.
        if (error.busy() || error.timed_out() || error.too_large()) throw;
        rows.clear();
        message = error.what();
        return false;
    }
    return true;
}

PreparedQuery::PreparedQuery(sqlite3* db, const std::string& sql) : db_(db) {
    if (const int rc = sqlite3_prepare_v2(db, sql.c_str(), -1, &statement_, nullptr); rc != SQLITE_OK) {
        QueryError error = result_error(db, rc);
        sqlite3_finalize(statement_);
        statement_ = nullptr;
        if (error.busy() || error.timed_out() || error.too_large()) throw error;
        platform::write_stderr("[query error] " + std::string(error.what()) + "\n  SQL: " + sql.substr(0, 200) + "\n");
        throw error;
    }
}

PreparedQuery::~PreparedQuery() { sqlite3_finalize(statement_); }

std::vector<Row> PreparedQuery::run(const std::vector<std::string>& params) {
    QueryBounds::check_deadline();
    sqlite3_reset(statement_);
    sqlite3_clear_bindings(statement_);
    bind_params(statement_, text_params(params), db_);
    return collect_bounded_rows(statement_, db_);
}

bool table_exists(sqlite3* db, const std::string& name) {
    return !run_query(db, "SELECT name FROM sqlite_master WHERE type='table' AND name = ? LIMIT 1", {name}).empty();
}

std::string meta_value(sqlite3* db, const std::string& key) {
    if (!table_exists(db, "meta")) return {};
    const auto rows = run_query(db, "SELECT value FROM meta WHERE key = ? LIMIT 1", {key});
    return rows.empty() ? std::string() : rows.front().get("value");
}

std::string to_upper(std::string text) {
    for (char& c : text) {
        if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    }
    return text;
}

}  // namespace tq
