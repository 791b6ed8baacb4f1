#include <string_view>

#include "src/json_reader.h"
#include "src/json_scan.h"

namespace dravik_proxy {

bool json_text_valid(std::string_view text, int max_depth) {
    no_json_events events;
    return json_reader<no_json_events>(text, 0, max_depth, events).run();
}

std::size_t checked_value_end(std::string_view text, std::size_t at, int max_depth) {
    if (at > text.size()) return std::string_view::npos;
    no_json_events events;
    return json_reader<no_json_events>(text, at, max_depth, events).run_value();
}

}  // namespace dravik_proxy
