// The _meta block, resultType and cache fields stamped on every result the proxy hands out.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "src/json.h"
#include "src/json_scan.h"

namespace dravik_proxy {

// The line to write; any line it cannot treat (not JSON, an error reply) comes back unchanged.
// stateless_request: the request carried the per-request protocol version in params._meta. A plain
// request whose method has an empty result (ping, logging/setLevel, resources/subscribe,
// resources/unsubscribe) gets no resultType: session-based clients refuse any member but _meta there.
std::string add_reply_meta(const std::string& line, const std::string& method, bool stateless_request = true);
// The same for a reply the caller holds parsed (keys in ascending order): written once, to the very
// bytes add_reply_meta(reply.dump(), ...) gives.
std::string dump_with_reply_meta(const json& reply, const std::string& method, bool stateless_request);
// Appends to `out` the text of a result object with the common members stamped, each other member
// keeping its text, for a result whose members the caller has read already (names and spans in
// `result`): with sorted_members they come in ascending byte order of their names, and a "tools"
// member is written by write_tools when given. False (with `out` partly written) when the result is
// malformed or gives a member twice.
bool append_stamped_result(std::string_view result, std::vector<std::pair<std::string, text_span>> members,
                           const std::string& method, bool stateless_request, bool sorted_members,
                           const std::function<void(std::string&)>* write_tools, std::string& out);
std::string project_name_for_meta();
std::optional<std::int64_t> cache_ttl_for_method(const std::string& method);

}  // namespace dravik_proxy
