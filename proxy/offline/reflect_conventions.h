// What the reflection namespaces (cppreflect, network, decision, risk) share: answer writers,
// the page size, query hashes, paging cursors and 17-digit floating values.
#pragma once

#include <cstdint>
#include <functional>
#include <initializer_list>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "offline/args.h"
#include "offline/index_db.h"

namespace tq {

using ordered_json = nlohmann::ordered_json;

// Two-space indentation, UTF-8 as it is, one line feed after it.
std::string document_text(const ordered_json& document);
void emit_document(const ordered_json& document);
void emit_result(const ordered_json& document);
void emit_error(const std::string& message);
void emit_missing_table(const std::string& table);
void emit_cursor_error(const std::string& message);

// The option `limit` (default 50) clamped to 1..200.
int page_limit(const Args& args);

std::uint32_t string_hash(const std::string& text);
std::uint32_t combine_hash(std::uint32_t h, std::uint32_t x);
std::uint32_t query_hash(const std::vector<std::string>& texts);
std::uint32_t query_hash_with_number(const std::string& t1, double x, const std::string& t2);

std::string base64_encode(const std::string& bytes);

struct CursorState {
    std::uint32_t qh = 0;
    std::int32_t p = 0;
    std::int32_t tc = -1;
};

std::string encode_cursor(std::uint32_t qh, std::int32_t p, std::int32_t tc);
// False with the message when the cursor is not one this engine could have made.
bool decode_cursor(const std::string& cursor, CursorState& state, std::string& message);

struct CursorRead {
    bool ok = true;
    bool given = false;
    std::int32_t page = 0;
    std::int32_t total = -1;
};
// The call's cursor checked against the expected hash; on refusal the cursor error answer is
// written and ok is false.
CursorRead read_cursor(const Args& args, std::uint32_t expected_hash);

// One page of a paged listing: the page size, the cursor read and the offset of the page.
struct Page {
    std::uint32_t qh = 0;
    int limit = 50;
    CursorRead cursor;

    // Page size times page index; 64-bit, so no cursor can overflow it.
    std::int64_t offset() const { return static_cast<std::int64_t>(limit) * cursor.page; }
    std::string limit_text() const { return std::to_string(limit); }
    std::string offset_text() const { return std::to_string(offset()); }
    // The filter parameters followed by the page's LIMIT and OFFSET values.
    std::vector<std::string> params_with(std::vector<std::string> params) const {
        params.push_back(limit_text());
        params.push_back(offset_text());
        return params;
    }
};
// Reads the page size and the cursor for a listing whose filters hash to qh. False after the
// cursor error answer has been written.
bool begin_page(const Args& args, std::uint32_t qh, Page& page);
// Adds "total_estimate" (first page of an action that keeps a total: count is set) and
// "next_cursor" (a full page) to the document.
void finish_page(ordered_json& document, const Page& page, std::size_t rows,
                 const std::function<std::int64_t()>& count = {});

// A JSON string standing for the value with 17 significant digits (null when not finite), made
// bare by expand_float_placeholders; its marker holds a per-process key no stored text can know.
std::string float_placeholder(double value);
std::string expand_float_placeholders(const std::string& serialised);

// One object per row with the named columns as texts, keys in the order given.
ordered_json text_objects(const std::vector<Row>& rows, std::initializer_list<const char*> columns);

// First column of the first row as a 64-bit integer; 0 without rows.
std::int64_t query_int(sqlite3* db, const std::string& sql, const std::vector<std::string>& params = {});
std::string trim(const std::string& text);

// The wall clock in Unix seconds (time windows of decision and risk), replaceable by tests; an
// empty function restores the real clock.
std::int64_t unix_now();
void set_unix_now_for_tests(std::function<std::int64_t()> clock);

}  // namespace tq
