// Standard input of the proxy, any bytes in blocks of any size, cut into lines and each line
// parsed as a message: every byte lands in exactly one line, a line holding anything is either a
// message no deeper than the bound or one JSON-RPC error line, and what the JSON parser accepts
// within the bound is never refused unless it gives "id" or "method" twice. The message, read in
// one pass of the proxy's own, is the very value the JSON parser makes of the line, and the
// proxy's writer gives its text and any string's exactly as the JSON library writes them. Deep
// nesting, numbers out of a double's range and repeated members are the inputs this is about.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

#include "src/json_write.h"
#include "src/line_splitter.h"
#include "src/message_parse.h"
#include "src/replies.h"
#include "src/text_digest.h"

namespace {

using dravik_proxy::json;

void check(bool condition) {
  if (!condition) std::abort();
}

// Depth of a value without recursing (a deep value must not crash the checker itself).
int depth_of(const json& root) {
  int deepest = 0;
  std::vector<std::pair<const json*, int>> pending{{&root, 1}};
  while (!pending.empty()) {
    const auto [value, depth] = pending.back();
    pending.pop_back();
    if (!value->is_structured()) continue;
    if (depth > deepest) deepest = depth;
    for (const json& child : *value) pending.emplace_back(&child, depth + 1);
  }
  return deepest;
}

// Depth of JSON text by a scan that skips strings: for text the parser accepted, that is the
// nesting of the value. nlohmann's reader takes a NUL byte for the end of the input, so the scan
// stops there too.
int text_depth(const std::string& text) {
  int depth = 0;
  int deepest = 0;
  bool in_string = false;
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    if (in_string) {
      if (c == '\\') ++i;
      else if (c == '"') in_string = false;
    } else if (c == '\0') {
      break;
    } else if (c == '"') {
      in_string = true;
    } else if (c == '[' || c == '{') {
      if (++depth > deepest) deepest = depth;
    } else if (c == ']' || c == '}') {
      --depth;
    }
  }
  return deepest;
}

// Whether the object gives "id" or "method" more than once at its top level (the parser keeps the
// last of them), counted by an event parser of its own.
class repeated_members final : public json::json_sax_t {
public:
  bool null() override { return true; }
  bool boolean(bool) override { return true; }
  bool number_integer(number_integer_t) override { return true; }
  bool number_unsigned(number_unsigned_t) override { return true; }
  bool number_float(number_float_t, const string_t&) override { return true; }
  bool string(string_t&) override { return true; }
  bool binary(binary_t&) override { return true; }
  bool start_object(std::size_t) override { return ++depth_, true; }
  bool start_array(std::size_t) override { return ++depth_, true; }
  bool end_object() override { return --depth_, true; }
  bool end_array() override { return --depth_, true; }
  bool key(string_t& name) override {
    if (depth_ == 1 && name == "id") ++ids_;
    if (depth_ == 1 && name == "method") ++methods_;
    return true;
  }
  bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception&) override { return false; }
  bool found() const { return ids_ > 1 || methods_ > 1; }

private:
  int depth_ = 0;
  int ids_ = 0;
  int methods_ = 0;
};

bool gives_a_member_twice(const std::string& line) {
  repeated_members events;
  json::sax_parse(line, &events);
  return events.found();
}

// The proxy's text of a value, its parts joined.
std::string joined_text(const json& value) {
  const dravik_proxy::json_text_pieces pieces(value);
  std::string text;
  for (const std::string_view part : pieces.parts()) text.append(part);
  check(text.size() == pieces.size());
  return text;
}

// Any bytes as a string value are written (and digested) as the JSON library writes them, or
// refused as it refuses them (not UTF-8).
void check_string_text(const std::string& bytes) {
  const json value = bytes;
  std::string expected;
  bool refused = false;
  try {
    expected = value.dump();
  } catch (const json::exception&) {
    refused = true;
  }
  try {
    const std::string written = joined_text(value);
    check(!refused && written == expected);
    check(dravik_proxy::compact_json_digest(value) == dravik_proxy::text_digest(expected));
  } catch (const json::exception&) {
    check(refused);
  }
}

void check_line(const std::string& raw) {
  check_string_text(raw);
  std::string line = raw;
  while (!line.empty() && (line.back() == '\r' || line.back() == '\n')) line.pop_back();
  const dravik_proxy::parsed_line parsed = dravik_proxy::parse_message_line(raw);
  if (line.empty()) {
    check(!parsed.message && parsed.refusal.empty());
    return;
  }
  check(parsed.message.has_value() != !parsed.refusal.empty());
  const bool accepted = json::accept(line);
  const bool within = accepted && text_depth(line) <= dravik_proxy::max_message_depth;
  const bool repeated = within && gives_a_member_twice(line);
  if (parsed.message) {
    check(within && !repeated);
    check(depth_of(*parsed.message) <= dravik_proxy::max_message_depth);
    // The same value, number kinds and all, as the parser's: their texts are the same.
    const std::string text = parsed.message->dump();
    check(text == json::parse(line).dump());
    check(joined_text(*parsed.message) == text);
    check(dravik_proxy::compact_json_digest(*parsed.message) == dravik_proxy::text_digest(text));
    // Digits kept for the reply are those of the message's own numeric id, whenever the parser
    // holds it only approximately.
    const bool approximate_id = parsed.message->is_object() && parsed.message->contains("id") &&
                                (*parsed.message)["id"].is_number_float();
    check(approximate_id == !parsed.id_text.empty());
    if (approximate_id) check(json::parse(parsed.id_text) == (*parsed.message)["id"]);
    return;
  }
  check(!within || repeated);
  check(parsed.refusal.find('\n') == std::string::npos);
  const json reply = json::parse(parsed.refusal);
  check(reply.is_object() && reply.value("jsonrpc", "") == "2.0" && reply.contains("id"));
  const json& id = reply["id"];
  check(id.is_null() || id.is_string() || id.is_number());
  const int code = reply["error"]["code"].get<int>();
  check(code == (accepted ? -32600 : -32700));
  check(reply["error"]["message"].is_string());
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  dravik_proxy::set_log_sink_for_tests([](const std::string&) {});
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  // The first byte sets the size of the blocks the input arrives in.
  const std::size_t block = 1 + data[0] % 64;
  const std::string input(reinterpret_cast<const char*>(data) + 1, size - 1);
  // One input in sixteen is also written inside a string long enough that its plain runs are left
  // where they lie in the value (a long check, so not every time).
  if (data[0] % 16 == 0) check_string_text(input + std::string(70000, 'x') + input);
  dravik_proxy::line_splitter lines;
  std::string joined;
  const auto take = [&](const std::string& line) {
    joined += line;
    joined += '\n';
    check_line(line);
  };
  for (std::size_t at = 0; at < input.size(); at += block) {
    lines.append(input.data() + at, std::min(block, input.size() - at));
    while (auto line = lines.next_line()) take(std::string(line->text()));
  }
  if (auto rest = lines.take_rest()) {
    joined += rest->text();
    check_line(std::string(rest->text()));
  }
  check(joined == input);
  check(lines.bytes_examined() <= input.size());
  return 0;
}
