#include "src/message_parse.h"

#include <cstddef>
#include <cstdint>
#include <string>

#include "src/json_build.h"
#include "src/replies.h"
#include "src/text_utils.h"

namespace dravik_proxy {
namespace {

constexpr std::size_t max_parse_error_text = 200;

// Reads a refused line once without building anything: how deep it nests, the top-level "id" as
// far as the text is valid, and the parser's complaint. nlohmann's event parser keeps its own
// stack on the heap, so no depth of input reaches the call stack here.
class line_survey final : public json::json_sax_t {
public:
    bool null() override { return scalar(nullptr); }
    bool boolean(bool) override { return scalar(nullptr); }
    bool number_integer(number_integer_t value) override { return scalar(value); }
    bool number_unsigned(number_unsigned_t value) override { return scalar(value); }
    bool number_float(number_float_t value, const string_t& text) override {
        // The parser holds this number only approximately (a fraction, an exponent, an integer past
        // 64 bits): an id keeps the digits it was sent with.
        if (id_comes_next_) id_text_ = text;
        return scalar(value);
    }
    bool string(string_t& value) override { return scalar(value); }
    bool binary(binary_t&) override { return scalar(nullptr); }
    bool start_object(std::size_t) override { return open(); }
    bool start_array(std::size_t) override { return open(); }
    bool end_object() override { return close(); }
    bool end_array() override { return close(); }
    bool key(string_t& name) override {
        id_comes_next_ = depth_ == 1 && name == "id";
        // The parser keeps the last of two members of one name, and so would the message's meaning.
        if (depth_ == 1 && name == "id") ++id_members_;
        if (depth_ == 1 && name == "method") ++method_members_;
        return true;
    }
    bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception& error) override {
        error_ = error.what();
        return false;
    }

    bool too_deep() const { return too_deep_; }
    const std::string& error() const { return error_; }
    // The top-level "id" when it was a string, a number or null (the kinds JSON-RPC allows); null
    // when "id" is given twice.
    json id() const { return id_members_ > 1 ? json() : id_; }
    // The digits of a numeric id that the parser holds only approximately; empty otherwise.
    const std::string& id_text() const { return id_text_; }
    // "id" or "method" when the message gives that member more than once.
    std::string repeated_member() const {
        if (id_members_ > 1) return "id";
        return method_members_ > 1 ? "method" : "";
    }

private:
    // Only the id's value is kept; JSON-RPC allows no other kinds than these (a boolean reads as null).
    template <typename Value>
    bool scalar(const Value& value) {
        if (id_comes_next_) id_ = value;
        id_comes_next_ = false;
        return true;
    }
    bool open() {
        if (id_comes_next_) id_ = nullptr;
        id_comes_next_ = false;
        if (++depth_ > max_message_depth) too_deep_ = true;
        return true;
    }
    bool close() {
        --depth_;
        return true;
    }

    std::int64_t depth_ = 0;
    bool id_comes_next_ = false;
    int id_members_ = 0;
    int method_members_ = 0;
    std::string id_text_;
    bool too_deep_ = false;
    json id_;
    std::string error_;
};

// The message built while the line is read once, with what the line says at the top level that a
// message object no longer tells: how often it gives "id" and "method", and the digits of an id the
// parser holds only approximately.
class message_builder final : public json_builder {
public:
    bool key(std::string_view raw, bool escaped) {
        if (!json_builder::key(raw, escaped)) return false;
        // Keys come at depth 1 only in the outermost object: the message's own members.
        if (depth() != 1) return true;
        id_comes_next_ = pending_key() == "id";
        if (id_comes_next_) ++id_members_;
        if (pending_key() == "method") ++method_members_;
        return true;
    }
    bool number(std::string_view text, bool integral) {
        if (!json_builder::number(text, integral)) return false;
        if (depth() == 1 && id_comes_next_ && last_value().is_number_float()) id_text_ = std::string(text);
        return true;
    }
    bool gives_a_member_twice() const { return id_members_ > 1 || method_members_ > 1; }
    std::string& id_text() { return id_text_; }

private:
    bool id_comes_next_ = false;
    int id_members_ = 0;
    int method_members_ = 0;
    std::string id_text_;
};

// The message of a line that the JSON parser reads, within the nesting bound and giving "id" and
// "method" once each; nothing for any other line. Where the parser starts and stops reading is
// kept: a byte-order mark before the value is passed over, and a NUL byte after the value ends the
// text (anywhere else it is refused).
std::optional<parsed_line> read_message(std::string_view line) {
    if (line.size() >= 3 && line.substr(0, 3) == "\xEF\xBB\xBF") line.remove_prefix(3);
    message_builder builder;
    if (!json_reader<message_builder>(line, 0, max_message_depth, builder).run(true)) return std::nullopt;
    if (builder.gives_a_member_twice()) return std::nullopt;
    return parsed_line{builder.take(), std::string(), std::move(builder.id_text())};
}

// The parser's text without its "[json.exception...] " tag, short enough for a reply.
std::string parse_error_text(const std::string& what) {
    std::string_view text = what;
    if (!text.empty() && text.front() == '[') {
        if (const auto end = text.find("] "); end != std::string_view::npos) text.remove_prefix(end + 2);
    }
    return to_valid_utf8(text.substr(0, max_parse_error_text));
}

parsed_line refused_as_bad_json(const std::string& what, const json& id) {
    log_line("Bad JSON: " + what);
    return {std::nullopt, jsonrpc_error(id, -32700, "Parse error: " + parse_error_text(what))};
}

// The refusal of a line that read_message did not take, in the parser's own words: the survey
// tells the id as far as the line can be read.
parsed_line refuse_message_line(std::string_view line) {
    line_survey survey;
    if (!json::sax_parse(line.begin(), line.end(), &survey)) return refused_as_bad_json(survey.error(), survey.id());
    if (survey.too_deep()) {
        log_line("Refused a message nested deeper than " + std::to_string(max_message_depth) + " levels");
        return {std::nullopt,
                jsonrpc_error(survey.id(), -32600,
                              "Invalid Request: arrays and objects nest deeper than " +
                                  std::to_string(max_message_depth) + " levels")};
    }
    if (const std::string member = survey.repeated_member(); !member.empty()) {
        log_line("Refused a message that gives \"" + member + "\" more than once");
        return {std::nullopt, jsonrpc_error(survey.id(), -32600,
                                            "Invalid Request: \"" + member + "\" is given more than once")};
    }
    // Not reached while read_message takes every line the parser reads; should they ever differ,
    // the parser's reading stands.
    try {
        return {json::parse(line.begin(), line.end()), std::string(), survey.id_text()};
    } catch (const json::exception& error) {
        return refused_as_bad_json(error.what(), survey.id());
    }
}

}  // namespace

parsed_line parse_message_line(std::string_view line) {
    while (!line.empty() && (line.back() == '\r' || line.back() == '\n')) line.remove_suffix(1);
    if (line.empty()) return {};
    if (std::optional<parsed_line> message = read_message(line)) return std::move(*message);
    return refuse_message_line(line);
}

}  // namespace dravik_proxy
