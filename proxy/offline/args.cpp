/*
 * Turns a tool call's JSON parameters into command-line style arguments: named options held as
 * text, and a list of positional values. args_from_params looks up its two tables by "ns.action",
 * so both fields must be set on the Args before it runs. It renames and stores the parameters
 * first, then fills the positional list from them; the getters later turn the stored text back
 * into strings, booleans or integers.
 */
#include "offline/args.h"

#include <cstdint>
#include <cstdio>
#include <utility>

#include "src/text_utils.h"

namespace tq {

namespace {

using name_list = std::vector<std::string>;

// Parameters that are also handed over as positional values, in the order given here. An action
// without an entry gets options only.
const std::map<std::string, name_list>& positional_params() {
    // Built once, on the first call, and returned by reference. Callers compare a find() result
    // with the end() of a second call, which works only because both come from the same map.
    static const std::map<std::string, name_list> table = {
        {"source.search_source", {"query"}},
        {"source.read_source", {"symbol"}},
        {"source.find_references", {"symbol"}},
        {"source.find_callers", {"symbol"}},
        {"source.find_callees", {"symbol"}},
        {"source.get_class_hierarchy", {"symbol"}},
        {"source.get_module_info", {"module_name"}},
        {"source.get_symbol_context", {"symbol"}},
        {"source.read_file", {"file_path"}},
        {"source.get_include_path", {"symbol"}},
        {"source.get_signature", {"symbol"}},
        {"source.check_deprecations", {"symbols"}},
        {"source.verify_symbols", {"symbols"}},
        {"source.find_example_usage", {"symbol"}},
        {"source.lint_header", {"file_path"}},
        {"source.generate_class_stub", {"parent", "class_name", "module"}},
        {"project.search", {"query"}},
        {"project.find_by_type", {"asset_class"}},
        {"project.find_references", {"asset_path"}},
        {"project.get_asset_details", {"asset_path"}},
        {"cppreflect.get_uclass", {"class_name"}},
        {"cppreflect.find_interface_impls", {"interface_name"}},
        {"cppreflect.find_class_specifier", {"specifier_name"}},
        {"decision.get_decision", {"decision_id"}},
        {"decision.find_supersession_chain", {"decision_id"}},
        {"decision.find_referent_decisions", {"decision_id"}},
        {"risk.get_hotspot_score", {"file_path"}},
        {"risk.get_cochange_pairs", {"file_path"}},
        {"risk.get_file_churn", {"file_path"}},
    };
    return table;
}

// Key -> (MCP parameter -> option name).
const std::map<std::string, std::map<std::string, std::string>>& param_aliases() {
    static const std::map<std::string, std::map<std::string, std::string>> table = {
        {"source.search_source", {{"symbol_kind", "kind"}}},
        {"source.read_file", {{"start_line", "start"}, {"end_line", "end"}}},
        {"project.find_by_type", {{"asset_type", "asset_class"}}},
        {"project.find_references", {{"package_path", "asset_path"}}},
        {"project.get_asset_details", {{"package_path", "asset_path"}}},
        {"cppreflect.get_uclass", {{"module", "module_name"}}},
    };
    return table;
}

}  // namespace

std::string Args::get(const std::string& name, const std::string& fallback) const {
    const auto found = options.find(name);
    return found == options.end() ? fallback : found->second;
}

bool Args::get_bool(const std::string& name, bool fallback) const {
    const auto found = options.find(name);
    if (found == options.end()) return fallback;
    const std::string& value = found->second;
    // A flag that is present with no value counts as true. Matching is exact, so "TRUE" or "on"
    // reads as false even when the fallback is true.
    return value.empty() || value == "true" || value == "1" || value == "yes";
}

int Args::get_int(const std::string& name, int fallback) const {
    const auto found = options.find(name);
    // Empty text, and text from which parse_c_int gives no number, both lead to the fallback, so a
    // caller cannot tell bad input from a missing option.
    if (found == options.end() || found->second.empty()) return fallback;
    return dravik_proxy::parse_c_int(found->second).value_or(fallback);
}

std::string Args::option_or_first_positional(const std::string& name) const {
    std::string value = get(name);
    // An option that is present but empty is treated like a missing one.
    if (value.empty() && !positional.empty()) value = positional.front();
    return value;
}

std::string param_text(const nlohmann::json& value) {
    switch (value.type()) {
        case nlohmann::json::value_t::null:
            return {};
        case nlohmann::json::value_t::string:
            return value.get<std::string>();
        case nlohmann::json::value_t::boolean:
            return value.get<bool>() ? "true" : "false";
        case nlohmann::json::value_t::number_integer:
            return std::to_string(value.get<std::int64_t>());
        case nlohmann::json::value_t::number_unsigned:
            // The parser stores non-negative integers as unsigned, so a plain 42 comes through
            // here. Values above the signed 64-bit maximum come out negative.
            return std::to_string(static_cast<std::int64_t>(value.get<std::uint64_t>()));
        case nlohmann::json::value_t::number_float: {
            char buffer[64];
            // Seventeen significant digits are enough to read the same double back: 0.5 stays
            // "0.5", while 0.1 becomes "0.10000000000000001".
            std::snprintf(buffer, sizeof buffer, "%.17g", value.get<double>());
            return buffer;
        }
        default:
            // Objects and nested arrays are passed on as their JSON text.
            return value.dump();
    }
}

void args_from_params(Args& args, const nlohmann::json& params) {
    const std::string key = args.ns + "." + args.action;
    std::map<std::string, name_list> kept_arrays;
    if (params.is_object()) {
        const auto aliases = param_aliases().find(key);
        // nlohmann::json keeps object members in ascending byte order of their names.
        for (const auto& [raw_name, value] : params.items()) {
            if (raw_name == "action") continue;
            if (raw_name == "include_header") {
                // The option is the reverse of the parameter, so only false stores anything. Its
                // empty value is what get_bool reads as true.
                if (value.is_boolean() && !value.get<bool>()) args.options["no_header"] = "";
                continue;
            }
            std::string name = raw_name;
            // When a call gives both a parameter and its alias, the one later in byte order wins:
            // "asset_type" overwrites "asset_class", but "module_name" overwrites "module".
            if (aliases != param_aliases().end()) {
                if (const auto target = aliases->second.find(name); target != aliases->second.end()) {
                    name = target->second;
                }
            }
            if (value.is_array()) {
                name_list texts;
                for (const auto& element : value) texts.push_back(param_text(element));
                // Arrays are kept out of the options and wait for the positional pass, where
                // ["AActor", "", "UObject"] under "symbols" becomes two positional values.
                kept_arrays[name] = std::move(texts);
            } else {
                args.options[name] = param_text(value);
            }
        }
    }
    const auto names = positional_params().find(key);
    if (names == positional_params().end()) return;
    for (const auto& name : names->second) {
        if (const auto list = kept_arrays.find(name); list != kept_arrays.end()) {
            for (const auto& text : list->second) {
                if (!text.empty()) args.positional.push_back(text);
            }
        } else if (const auto option = args.options.find(name);
                   option != args.options.end() && !option->second.empty()) {
            // The value is copied, not moved, so it can still be read by name. Values are appended
            // to whatever args.positional already holds.
            args.positional.push_back(option->second);
        }
    }
}

}  // namespace tq
