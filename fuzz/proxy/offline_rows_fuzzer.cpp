// Rows of an index as the offline engine collects them: any values (text that is no UTF-8, blobs
// with NUL bytes, numbers, NULL, a column name given twice), under any row budget and any cap on
// the length of one value. The rows either come whole, as read without bounds, or the call is
// refused as too large: never more than the budget is taken, and never is a fitting result refused.
#include <sqlite3.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <limits>
#include <string>
#include <vector>

#include "offline/index_db.h"

namespace {

struct statement {
  sqlite3_stmt* handle = nullptr;
  ~statement() { sqlite3_finalize(handle); }
};

constexpr const char* select_rows = "SELECT c0 AS x, c1 AS y, c2 AS x, c3 FROM t";

// What collect_rows returns and what it took from the budget; `refused` when it threw too_large.
struct collected {
  std::vector<tq::Row> rows;
  std::size_t used = 0;
  bool refused = false;
};

void prepare(sqlite3* db, statement& select) {
  if (sqlite3_prepare_v2(db, select_rows, -1, &select.handle, nullptr) != SQLITE_OK) std::abort();
}

collected collect(sqlite3* db, const statement& select, std::size_t budget) {
  collected result;
  std::size_t left = budget;
  try {
    result.rows = tq::collect_rows(select.handle, db, left);
  } catch (const tq::QueryError& error) {
    if (!error.too_large()) std::abort();
    result.refused = true;
  }
  if (left > budget) std::abort();
  result.used = budget - left;
  return result;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 2) return 0;
  // Two bytes of knobs: the row budget and the cap on one value's length (none at 255).
  const std::size_t budget = data[0] == 255 ? std::numeric_limits<std::size_t>::max() : std::size_t{data[0]} * 24;
  const int value_cap = data[1] == 255 ? -1 : data[1];

  sqlite3* db = nullptr;
  if (sqlite3_open(":memory:", &db) != SQLITE_OK) std::abort();
  struct closer {
    sqlite3* db;
    ~closer() { sqlite3_close(db); }
  } close{db};
  if (sqlite3_exec(db, "CREATE TABLE t(c0, c1, c2, c3)", nullptr, nullptr, nullptr) != SQLITE_OK) std::abort();
  statement insert;
  if (sqlite3_prepare_v2(db, "INSERT INTO t VALUES (?, ?, ?, ?)", -1, &insert.handle, nullptr) != SQLITE_OK) std::abort();

  // Then values, four to a row: a kind byte, a length byte and that many bytes.
  std::size_t longest = 0;
  std::size_t at = 2;
  int column = 0;
  while (at + 2 <= size) {
    const std::uint8_t kind = data[at] % 5;
    const std::size_t length = std::min<std::size_t>(data[at + 1], size - at - 2);
    const char* bytes = reinterpret_cast<const char*>(data + at + 2);
    at += 2 + length;
    const int slot = column + 1;
    if (kind == 0) sqlite3_bind_null(insert.handle, slot);
    if (kind == 1) sqlite3_bind_int64(insert.handle, slot, static_cast<std::int64_t>(length) * 1000003 - 77);
    if (kind == 2) sqlite3_bind_double(insert.handle, slot, static_cast<double>(length) / 7.0);
    if (kind == 3) sqlite3_bind_text(insert.handle, slot, bytes, static_cast<int>(length), SQLITE_TRANSIENT);
    if (kind == 4) sqlite3_bind_blob(insert.handle, slot, bytes, static_cast<int>(length), SQLITE_TRANSIENT);
    if (kind >= 3) longest = std::max(longest, length);
    if (++column == 4) {
      if (sqlite3_step(insert.handle) != SQLITE_DONE) std::abort();
      sqlite3_reset(insert.handle);
      sqlite3_clear_bindings(insert.handle);
      column = 0;
    }
  }

  // Both prepared before the cap, which bounds the statement's text too.
  statement unbounded_select, bounded_select;
  prepare(db, unbounded_select);
  prepare(db, bounded_select);
  const collected unbounded = collect(db, unbounded_select, std::numeric_limits<std::size_t>::max());
  if (unbounded.refused) std::abort();
  // The budget counts at least the text and names that the rows keep.
  std::size_t kept = 0;
  for (const tq::Row& row : unbounded.rows) {
    for (const auto& [name, text] : row.text) kept += name.size() + text.size();
  }
  if (unbounded.used < kept) std::abort();

  if (value_cap >= 0) sqlite3_limit(db, SQLITE_LIMIT_LENGTH, value_cap);
  const collected bounded = collect(db, bounded_select, budget);
  if (bounded.refused) {
    // Refused only for a reason: the rows cost more than the budget, or a value is past the cap
    // (a stored record longer than the cap counts too: SQLite reads it as one).
    const bool over_cap = value_cap >= 0 && longest * 4 + 64 > static_cast<std::size_t>(value_cap);
    if (unbounded.used <= budget && !over_cap) std::abort();
  } else {
    if (bounded.used != unbounded.used || bounded.used > budget) std::abort();
    if (bounded.rows.size() != unbounded.rows.size()) std::abort();
    for (std::size_t i = 0; i < bounded.rows.size(); ++i) {
      if (bounded.rows[i].text != unbounded.rows[i].text) std::abort();
    }
  }
  return 0;
}
