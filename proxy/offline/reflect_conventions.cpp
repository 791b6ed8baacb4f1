/*
 * Serialises answers to the current query stream and provides the paging the listing actions
 * share. A listing hashes its filters, begin_page checks the caller's cursor against that hash,
 * and finish_page issues the next cursor with the same hash, so a cursor continues only the
 * listing it came from. Floating values travel through the JSON document as marked strings, which
 * emit_result turns into bare numbers after serialising. Documents holding such strings must
 * therefore go out through emit_result and not emit_document.
 */
#include "offline/reflect_conventions.h"

#include <array>
#include <chrono>
#include <climits>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <random>

#include "offline/query_output.h"

namespace tq {

std::string document_text(const ordered_json& document) {
    return document.dump(2, ' ', false, nlohmann::json::error_handler_t::replace) + "\n";
}

void emit_document(const ordered_json& document) { out() << document_text(document); }

// Expansion works on the finished text, because the JSON library would write a double with its own
// choice of digits.
void emit_result(const ordered_json& document) { out() << expand_float_placeholders(document_text(document)); }

void emit_error(const std::string& message) {
    ordered_json answer;
    answer["success"] = false;
    answer["error"] = message;
    emit_document(answer);
}

void emit_missing_table(const std::string& table) {
    emit_error(table + " not in EngineSource.db. Build the project + rebuild_reflection_index in-editor.");
}

// The separate error_code lets a caller tell a bad cursor, cured by starting again without one,
// from other failures.
void emit_cursor_error(const std::string& message) {
    ordered_json answer;
    answer["success"] = false;
    answer["error"] = message;
    answer["error_code"] = "INVALID_CURSOR";
    emit_document(answer);
}

int page_limit(const Args& args) {
    const int limit = args.get_int("limit", 50);
    return limit < 1 ? 1 : (limit > 200 ? 200 : limit);
}

namespace {

const std::array<std::uint32_t, 256>& crc_msb_table() {
    static const std::array<std::uint32_t, 256> table = [] {
        std::array<std::uint32_t, 256> t{};
        for (std::uint32_t i = 0; i < 256; ++i) {
            std::uint32_t c = i << 24;
            // Each step shifts one bit out at the top and mixes in the constant when that bit was
            // set. For i = 1 the bit reaches the top after seven shifts, so t[1] is 0x04C11DB7
            // itself.
            for (int k = 0; k < 8; ++k) c = (c & 0x80000000u) ? (c << 1) ^ 0x04C11DB7u : c << 1;
            t[i] = c;
        }
        return t;
    }();
    return table;
}

// Hashes the bit pattern, not the numeric value: the low half plus 23 times the high half, modulo
// 2^32. 0.0 and -0.0 compare equal but hash differently.
std::uint32_t number_hash(double x) {
    std::uint64_t bits = 0;
    std::memcpy(&bits, &x, sizeof bits);
    return static_cast<std::uint32_t>(bits) + 23u * static_cast<std::uint32_t>(bits >> 32);
}

constexpr const char* cursor_decode_failed = "Cursor decode failed; restart pagination without `cursor`.";

int base64_value(char c) {
    if (c >= 'A' && c <= 'Z') return c - 'A';
    if (c >= 'a' && c <= 'z') return c - 'a' + 26;
    if (c >= '0' && c <= '9') return c - '0' + 52;
    if (c == '+') return 62;
    if (c == '/') return 63;
    return -1;
}

// Lenient: line breaks skipped, the first '=' ends the data, left-over bits dropped.
bool base64_decode_lenient(const std::string& text, std::string& bytes) {
    std::uint32_t buffer = 0;
    int bits = 0;
    for (const char c : text) {
        if (c == '\r' || c == '\n') continue;
        if (c == '=') break;
        const int value = base64_value(c);
        if (value < 0) return false;
        // Old bits running off the top of the buffer do no harm, since only the lowest ones are
        // still needed. For "QUI=" the values 16 and 20 give 12 bits, of which the upper 8 are
        // 'A'; 8 then completes 'B', and the last 2 bits are dropped.
        buffer = (buffer << 6) | static_cast<std::uint32_t>(value);
        bits += 6;
        if (bits >= 8) {
            bits -= 8;
            bytes.push_back(static_cast<char>((buffer >> bits) & 0xFF));
        }
    }
    return true;
}

// A JSON number converted toward zero, when it lies in [low, high].
bool whole_number_in(const nlohmann::json& value, double low, double high, double& result) {
    if (!value.is_number()) return false;
    const double truncated = std::trunc(value.get<double>());
    // The range is tested after truncation, so 2.9 is read as 2 and -0.5 still passes a lower
    // bound of 0. The negated form also refuses a NaN.
    if (!(truncated >= low && truncated <= high)) return false;
    result = truncated;
    return true;
}

}  // namespace

// ASCII letters are folded to upper case, so filters that differ only in case share their cursors;
// other bytes count as they are. Empty text hashes to 0. Any change to this function or its table
// makes cursors already handed out fail the filter check.
std::uint32_t string_hash(const std::string& text) {
    const auto& table = crc_msb_table();
    std::uint32_t h = 0;
    for (const char ch : text) {
        auto b = static_cast<unsigned char>(ch);
        if (b >= 'a' && b <= 'z') b = static_cast<unsigned char>(b - 32);
        h = (h >> 8) ^ table[(h ^ b) & 0xFF];
        // The second step per character mixes in a zero byte, as if each character were 16 bits
        // wide with an empty upper half.
        h = (h >> 8) ^ table[h & 0xFF];
    }
    return h;
}

// Mixes x into h using unsigned arithmetic that wraps on purpose. The two arguments are not
// interchangeable, and each line uses the results of the lines before it, so their order is part
// of the hash.
std::uint32_t combine_hash(std::uint32_t h, std::uint32_t x) {
    std::uint32_t a = h + 0x9E3779B9u;
    std::uint32_t b = 0x9E3779B9u;
    std::uint32_t c = x;
    a = (a - b - c) ^ (c >> 13);
    b = (b - c - a) ^ (a << 8);
    c = (c - a - b) ^ (b >> 13);
    a = (a - b - c) ^ (c >> 12);
    b = (b - c - a) ^ (a << 16);
    c = (c - a - b) ^ (b >> 5);
    a = (a - b - c) ^ (c >> 3);
    b = (b - c - a) ^ (a << 10);
    c = (c - a - b) ^ (b >> 15);
    return c;
}

// Folds from left to right starting at 0, so an action must pass its filters in the same order on
// every page. An empty filter still takes its turn and changes the result.
std::uint32_t query_hash(const std::vector<std::string>& texts) {
    std::uint32_t h = 0;
    for (const auto& text : texts) h = combine_hash(h, string_hash(text));
    return h;
}

// Starts from the hash of t1 rather than from 0, so its values do not follow the same chain as
// query_hash.
std::uint32_t query_hash_with_number(const std::string& t1, double x, const std::string& t2) {
    return combine_hash(combine_hash(string_hash(t1), number_hash(x)), string_hash(t2));
}

std::string base64_encode(const std::string& bytes) {
    static const char alphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    std::string encoded;
    // Four characters for every started group of three bytes: 4 bytes give (4 + 2) / 3 * 4 = 8.
    encoded.reserve((bytes.size() + 2) / 3 * 4);
    std::size_t i = 0;
    for (; i + 3 <= bytes.size(); i += 3) {
        const std::uint32_t n = (static_cast<unsigned char>(bytes[i]) << 16) |
                                (static_cast<unsigned char>(bytes[i + 1]) << 8) | static_cast<unsigned char>(bytes[i + 2]);
        encoded += alphabet[(n >> 18) & 63];
        encoded += alphabet[(n >> 12) & 63];
        encoded += alphabet[(n >> 6) & 63];
        encoded += alphabet[n & 63];
    }
    const std::size_t rest = bytes.size() - i;
    // One left-over byte gives two characters and "==", two give three characters and "=". The
    // single byte "A" becomes "QQ==".
    if (rest > 0) {
        std::uint32_t n = static_cast<unsigned char>(bytes[i]) << 16;
        if (rest == 2) n |= static_cast<unsigned char>(bytes[i + 1]) << 8;
        encoded += alphabet[(n >> 18) & 63];
        encoded += alphabet[(n >> 12) & 63];
        encoded += rest == 2 ? alphabet[(n >> 6) & 63] : '=';
        encoded += '=';
    }
    return encoded;
}

// The cursor is a small JSON object in base64: qh is the filter hash, p the page to read next and
// tc the total carried along. It is encoded, not signed, so decode_cursor checks each field again.
std::string encode_cursor(std::uint32_t qh, std::int32_t p, std::int32_t tc) {
    const std::string text = "{\r\n\t\"qh\": " + std::to_string(qh) + ",\r\n\t\"p\": " + std::to_string(p) +
                             ",\r\n\t\"tc\": " + std::to_string(tc) + "\r\n}";
    return base64_encode(text);
}

bool decode_cursor(const std::string& cursor, CursorState& state, std::string& message) {
    // Set in advance so that every early return carries it; it is cleared on success. The state is
    // written only after all three fields have passed.
    message = cursor_decode_failed;
    std::string bytes;
    if (!base64_decode_lenient(cursor, bytes)) return false;
    const nlohmann::json parsed = nlohmann::json::parse(bytes, nullptr, false);
    if (parsed.is_discarded() || !parsed.is_object()) return false;
    const auto qh = parsed.find("qh");
    const auto p = parsed.find("p");
    const auto tc = parsed.find("tc");
    if (qh == parsed.end() || p == parsed.end() || tc == parsed.end()) return false;
    double qh_value = 0, p_value = 0, tc_value = 0;
    // p and tc must fit the 32-bit fields they travel in; anything larger was not made here.
    if (!whole_number_in(*qh, 0, 4294967295.0, qh_value) || !whole_number_in(*p, 0, INT32_MAX, p_value) ||
        !whole_number_in(*tc, INT32_MIN, INT32_MAX, tc_value)) {
        return false;
    }
    state.qh = static_cast<std::uint32_t>(qh_value);
    state.p = static_cast<std::int32_t>(p_value);
    state.tc = static_cast<std::int32_t>(tc_value);
    message.clear();
    return true;
}

CursorRead read_cursor(const Args& args, std::uint32_t expected_hash) {
    CursorRead read;
    const std::string cursor = args.get("cursor");
    // No cursor means the first page: ok stays true and given stays false, which later tells
    // finish_page to run the count.
    if (cursor.empty()) return read;
    read.given = true;
    CursorState state;
    std::string message;
    if (!decode_cursor(cursor, state, message)) {
        emit_cursor_error(message);
        read.ok = false;
        return read;
    }
    // The page number only has meaning within the listing it was issued for; with other filters it
    // would skip unrelated rows.
    if (state.qh != expected_hash) {
        emit_cursor_error("Cursor filter mismatch; restart pagination without `cursor`.");
        read.ok = false;
        return read;
    }
    read.page = state.p;
    read.total = state.tc;
    return read;
}

bool begin_page(const Args& args, std::uint32_t qh, Page& page) {
    page.qh = qh;
    page.limit = page_limit(args);
    page.cursor = read_cursor(args, qh);
    return page.cursor.ok;
}

void finish_page(ordered_json& document, const Page& page, std::size_t rows,
                 const std::function<std::int64_t()>& count) {
    std::int32_t carried = -1;
    // The count query runs on the first page only. Later pages pass on the total from their cursor
    // and do not repeat "total_estimate".
    if (count) {
        if (page.cursor.given) {
            carried = page.cursor.total;
        } else {
            const std::int64_t total = count();
            document["total_estimate"] = total;
            // The document gets the full 64-bit total, while the copy in the cursor is clamped to
            // 32 bits: 3000000000 travels as 2147483647.
            carried = static_cast<std::int32_t>(total > INT32_MAX ? INT32_MAX : (total < INT32_MIN ? INT32_MIN : total));
        }
    }
    // A full page is taken as the sign that more may follow. With 100 rows at limit 50, pages 0
    // and 1 are both full, so page 2 is offered, comes back empty and ends the listing. The second
    // test keeps page + 1 from overflowing.
    if (rows == static_cast<std::size_t>(page.limit) && page.cursor.page < INT32_MAX) {
        document["next_cursor"] = encode_cursor(page.qh, page.cursor.page + 1, carried);
    }
}

namespace {

// The placeholder marker carries a key drawn once per process. Index rows and caller text are
// serialised beside the placeholders; without the key, a stored text shaped like a placeholder
// would have its content pasted unquoted into the answer.
const std::string& float_marker() {
    static const std::string marker = [] {
        std::random_device device;
        // The marker takes 36 characters, FLT, 32 hex digits and the colon, so it fits the buffer
        // with its terminator.
        char key[48];
        std::snprintf(key, sizeof key, "FLT%08x%08x%08x%08x:", device(), device(), device(), device());
        return std::string(key);
    }();
    return marker;
}

bool is_float_text(const std::string& text) {
    if (text == "null") return true;
    if (text.empty()) return false;
    for (const char c : text) {
        if (!std::strchr("0123456789+-.eE", c)) return false;
    }
    return true;
}

}  // namespace

std::string float_placeholder(double value) {
    // JSON has no infinity; an index may still store one in a REAL column.
    if (!std::isfinite(value)) return "\x01" + float_marker() + "null\x01";
    char digits[64];
    // 17 significant digits are enough to read back the same double; 0.1 is written as
    // 0.10000000000000001.
    std::snprintf(digits, sizeof digits, "%.17g", value);
    return "\x01" + float_marker() + digits + "\x01";
}

std::string expand_float_placeholders(const std::string& serialised) {
    std::string text = serialised;
    for (const char* delimiter : {"\x01", "\\u0001"}) {
        const std::string opening = std::string("\"") + delimiter + float_marker();
        const std::string closing = std::string(delimiter) + "\"";
        std::size_t from = 0;
        while (true) {
            const std::size_t start = text.find(opening, from);
            if (start == std::string::npos) break;
            const std::size_t value_start = start + opening.size();
            const std::size_t end = text.find(closing, value_start);
            if (end == std::string::npos) break;
            const std::string number = text.substr(value_start, end - value_start);
            if (!is_float_text(number)) {
                // Not a number, so the string stays quoted as it is; moving past the opening keeps
                // the loop from finding it again forever.
                from = value_start;
                continue;
            }
            text.replace(start, end + closing.size() - start, number);
            // The replacement is shorter than what it replaced, so the search resumes at its start
            // and not at the old end, which would skip text.
            from = start;
        }
    }
    return text;
}

ordered_json text_objects(const std::vector<Row>& rows, std::initializer_list<const char*> columns) {
    ordered_json list = ordered_json::array();
    for (const Row& row : rows) {
        ordered_json item = ordered_json::object();
        for (const char* column : columns) item[column] = row.get(column);
        list.push_back(std::move(item));
    }
    return list;
}

std::int64_t query_int(sqlite3* db, const std::string& sql, const std::vector<std::string>& params) {
    const auto rows = run_query(db, sql, params);
    if (rows.empty() || rows.front().text.empty()) return 0;
    // The value is looked up under the name of the first entry in Row::text, so the query should
    // select a single column. An empty result counts as 0.
    return rows.front().get_int64(rows.front().text.begin()->first, 0);
}

// Uses a fixed set of ASCII blanks, so the result does not depend on the locale. Text made only of
// blanks gives an empty string.
std::string trim(const std::string& text) {
    const auto blank = [](char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r'; };
    std::size_t begin = 0;
    std::size_t end = text.size();
    while (begin < end && blank(text[begin])) ++begin;
    while (end > begin && blank(text[end - 1])) --end;
    return text.substr(begin, end - begin);
}

namespace {
std::function<std::int64_t()>& unix_clock_override() {
    static std::function<std::int64_t()> clock;
    return clock;
}
}  // namespace

std::int64_t unix_now() {
    // An empty std::function tests as false, which is how clearing the override brings back the
    // system clock.
    if (const auto& clock = unix_clock_override()) return clock();
    return std::chrono::duration_cast<std::chrono::seconds>(std::chrono::system_clock::now().time_since_epoch()).count();
}

void set_unix_now_for_tests(std::function<std::int64_t()> clock) { unix_clock_override() = std::move(clock); }

}  // namespace tq
