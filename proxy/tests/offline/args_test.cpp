// Turning MCP parameters into the command-line form of a query, and reading options back.
#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "offline/args.h"

namespace {

using nlohmann::json;

// Checks how a JSON parameter object becomes the options map and the positional list of a
// tq::Args, and how the typed getters read such a map back. The helper sets namespace and action
// before it converts, because aliases and positionals depend on both. The mapping cases compare
// both results whole, so an extra entry fails just as a missing one does. The getter test fills
// the options map directly and does not go through the conversion.
tq::Args args_for(const std::string& ns, const std::string& action, const json& params) {
    tq::Args args;
    args.ns = ns;
    args.action = action;
    tq::args_from_params(args, params);
    return args;
}

struct mapping_case {
    const char* name;
    std::string ns;
    std::string action;
    json params;
    std::map<std::string, std::string> options;
    std::vector<std::string> positional;
};

TEST(offline_args, ParametersBecomeOptionsAndPositionals) {
    // The parameters are a json object, which visits its keys in sorted order, not in the order
    // written here. So asset_path is visited before package_path, and its "/Game/A" is replaced by
    // "/Game/B" in both the option and the positional. In the last case 18446744073709551615 is
    // 2^64 - 1, whose bits read as a signed 64-bit number are -1.
    const std::vector<mapping_case> cases = {
        {"array feeds positionals, skips empty texts, is no option", "source", "verify_symbols",
         {{"symbols", {"A", "", "B"}}}, {}, {"A", "B"}},
        {"array of an unlisted name is dropped", "source", "search_source", {{"tags", {"x"}}}, {}, {}},
        {"alias visited later wins", "project", "get_asset_details",
         {{"asset_path", "/Game/A"}, {"package_path", "/Game/B"}}, {{"asset_path", "/Game/B"}}, {"/Game/B"}},
        {"get_uclass module alias", "cppreflect", "get_uclass", {{"module", "Engine"}, {"module_name", "Core"}},
         {{"module_name", "Core"}}, {}},
        {"no alias outside its action", "source", "generate_class_stub", {{"module", "Engine"}, {"module_name", "Core"}},
         {{"module", "Engine"}, {"module_name", "Core"}}, {"Engine"}},
        {"missing positionals leave no gap", "source", "generate_class_stub",
         {{"class_name", "AMyActor"}, {"module", "Game"}}, {{"class_name", "AMyActor"}, {"module", "Game"}},
         {"AMyActor", "Game"}},
        {"include_header false sets no_header", "source", "read_source", {{"include_header", false}},
         {{"no_header", ""}}, {}},
        {"include_header true sets nothing", "source", "read_source", {{"include_header", true}}, {}, {}},
        {"numbers as text", "cppreflect", "list_uproperties", {{"limit", 10}, {"a", 2.5}, {"b", 0.1}, {"c", -3}},
         {{"limit", "10"}, {"a", "2.5"}, {"b", "0.10000000000000001"}, {"c", "-3"}}, {}},
        {"null is an empty option", "cppreflect", "list_uproperties", {{"flag", nullptr}}, {{"flag", ""}}, {}},
        {"empty query is no positional", "source", "search_source", {{"query", ""}}, {{"query", ""}}, {}},
        {"action member ignored, objects compact", "project", "search", {{"action", "x"}, {"o", {{"k", 1}}}},
         {{"o", R"({"k":1})"}}, {}},
        {"find_by_type alias", "project", "find_by_type", {{"asset_type", "Blueprint"}}, {{"asset_class", "Blueprint"}},
         {"Blueprint"}},
        {"unsigned beyond int64 wraps as signed", "project", "get_stats", {{"n", 18446744073709551615ull}},
         {{"n", "-1"}}, {}},
    };
    for (const auto& c : cases) {
        const tq::Args args = args_for(c.ns, c.action, c.params);
        EXPECT_EQ(args.options, c.options) << c.name;
        EXPECT_EQ(args.positional, c.positional) << c.name;
    }
}

TEST(offline_args, ParametersThatAreNoObjectAddNothing) {
    // An array, a bare text and null carry no parameter names, so even the "a" in the array must
    // not become a positional.
    for (const json& params : {json::array({"a"}), json("text"), json(nullptr)}) {
        const tq::Args args = args_for("project", "search", params);
        EXPECT_TRUE(args.options.empty()) << params;
        EXPECT_TRUE(args.positional.empty()) << params;
    }
}

TEST(offline_args, TypedGetters) {
    tq::Args args;
    args.options = {{"empty", ""}, {"true", "true"}, {"one", "1"}, {"yes", "yes"}, {"True", "True"}, {"on", "on"},
                    {"zero", "0"}, {"big", "2147483648"}, {"neg", " -7"}, {"mixed", "12abc"}, {"frac", "3.9"},
                    {"word", "abc"}};
    // The words are compared with their case, so "true" counts and "True" does not. An empty value
    // counts as true, which is what makes the empty no_header option of the mapping cases work as
    // a set flag.
    const std::vector<std::pair<std::string, bool>> bools = {{"empty", true}, {"true", true}, {"one", true},
                                                             {"yes", true},   {"True", false}, {"on", false},
                                                             {"zero", false}};
    // The default passed is the opposite of the expected value, so a getter that merely fell back
    // to its default would fail.
    for (const auto& [name, expected] : bools) EXPECT_EQ(args.get_bool(name, !expected), expected) << name;
    EXPECT_TRUE(args.get_bool("absent", true));

    // Leading blanks are skipped and reading stops at the first character that is no digit:
    // "12abc" gives 12 and "3.9" gives 3. Text without a number, and 2147483648, which is one more
    // than an int holds, give the default 5.
    const std::vector<std::pair<std::string, int>> ints = {{"empty", 5}, {"big", 5},   {"neg", -7}, {"mixed", 12},
                                                           {"frac", 3},  {"word", 5}, {"absent", 5}};
    for (const auto& [name, expected] : ints) EXPECT_EQ(args.get_int(name, 5), expected) << name;

    // An option that is present but empty keeps its empty text here, whereas get_int above takes
    // the default for it.
    EXPECT_EQ(args.get("empty", "d"), "");
    EXPECT_EQ(args.get("absent", "d"), "d");
}

}  // namespace
