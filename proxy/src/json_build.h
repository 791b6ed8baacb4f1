// A JSON value built while its text is read once: each string is copied once, into a buffer of its
// own length, and numbers become what the JSON parser makes of them, so that a long line costs
// time and memory in proportion to its length.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "src/json.h"
#include "src/json_reader.h"

namespace dravik_proxy {

// The events of a json_reader that build the value read. Of an object that gives a member twice,
// the last value is kept, as the JSON parser keeps it.
class json_builder {
public:
    bool begin_object() { return open(json::object()); }
    bool begin_array() { return open(json::array()); }
    bool end_container() {
        open_.pop_back();
        return true;
    }
    bool key(std::string_view raw, bool escaped);
    bool string(std::string_view raw, bool escaped);
    bool number(std::string_view text, bool integral);
    bool literal(std::string_view text);

    json take() { return std::move(root_); }

protected:
    // Arrays and objects open where the reader is: 1 inside the outermost one.
    std::size_t depth() const { return open_.size(); }
    // The name of the member whose value comes next.
    const std::string& pending_key() const { return key_; }
    // The value set last (a container as soon as it opens).
    const json& last_value() const { return *last_; }

private:
    json& next_slot();
    bool open(json container);

    json root_;
    std::vector<json*> open_;
    std::string key_;
    json* last_ = &root_;
};

// The string that the text between a JSON string's quotes stands for; for text a json_reader accepted.
std::string unescape_json_string(std::string_view raw);

}  // namespace dravik_proxy
