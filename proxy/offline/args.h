// The command-line form of one offline query and its construction from MCP tool parameters.
#pragma once

#include <map>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

namespace tq {

struct Args {
    std::string ns;
    std::string action;
    std::vector<std::string> positional;
    std::map<std::string, std::string> options;
    // The project folder the proxy knows (not a tool parameter); empty when none.
    std::string project_dir;

    // The option's value (also when empty); the default when absent.
    std::string get(const std::string& name, const std::string& fallback = {}) const;
    // Absent: the default. Empty, "true", "1" or "yes": true. Anything else: false.
    bool get_bool(const std::string& name, bool fallback = false) const;
    // C-style integer reading; the default when absent, empty, without digits or out of range.
    int get_int(const std::string& name, int fallback) const;
    // The option when not empty, else the first positional argument, else empty.
    std::string option_or_first_positional(const std::string& name) const;
};

// Text form of one parameter value: strings as they are, numbers in decimal ("%.17g" for floating
// ones), objects and arrays as compact JSON, null as empty text.
std::string param_text(const nlohmann::json& value);
// Fills args.options and args.positional from the tool's parameters; args.ns and args.action are set.
void args_from_params(Args& args, const nlohmann::json& params);

}  // namespace tq
