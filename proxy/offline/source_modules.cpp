// source: get_module_info and get_include_path, and the include path of a header.
#include <algorithm>

#include "offline/actions.h"
#include "offline/query_output.h"
#include "offline/source_lookup.h"

namespace tq {

namespace {

// The size check comes first because size() - 2 would wrap around for a path shorter than two
// characters. The match is case-sensitive, so "A.H" and "A.hpp" do not count as headers.
bool is_header_path(const std::string& path) { return path.size() >= 2 && path.compare(path.size() - 2, 2, ".h") == 0; }

}  // namespace

// Turns a stored file path into the text that goes between the quotes of an #include. Backslashes
// become slashes first, since the markers are written with slashes.
// "Source/Core/Public/Math/Vector.h" gives "Math/Vector.h"; a path with no marker gives its bare
// file name.
IncludePath header_include_path(const std::string& header_path, const std::string& module_name) {
    IncludePath result;
    std::string path = header_path;
    std::replace(path.begin(), path.end(), '\\', '/');
    // The markers are tried in this order, not by their position in the path, and all of them
    // before "/Private/". rfind takes the last occurrence, so a folder of the same name higher up
    // the tree does not decide the cut.
    for (const std::string marker : {"/Public/", "/Classes/", "/Internal/"}) {
        if (const auto at = path.rfind(marker); at != std::string::npos) {
            result.path = path.substr(at + marker.size());
            return result;
        }
    }
    const std::string private_marker = "/Private/";
    if (const auto at = path.rfind(private_marker); at != std::string::npos) {
        result.includable = false;
        result.warning = "Private header -- not includable outside " + (module_name.empty() ? std::string("its module") : module_name) +
                         "; same-module include shown";
        result.path = path.substr(at + private_marker.size());
        return result;
    }
    const auto slash = path.rfind('/');
    result.path = slash == std::string::npos ? path : path.substr(slash + 1);
    return result;
}

// The header of the class named owner: the first of its rows in a ".h" file, else the given file.
std::pair<int, std::string> owner_header(sqlite3* db, const std::string& owner, int file_id) {
    std::pair<int, std::string> header = {file_id, file_path(db, file_id)};
    // The query sorts ".h" rows first, so the first row settles it when a header exists; with
    // none, the loop runs out and the fallback stands. s.id breaks ties, so the same index gives
    // the same header each time.
    for (const Row& row : run_query(db,
                                    "SELECT s.file_id, f.path FROM symbols s JOIN files f ON f.id = s.file_id WHERE s.name = ? "
                                    "ORDER BY (substr(f.path, -2) = '.h') DESC, s.id" + namesake_limit(),
                                    {owner})) {
        if (is_header_path(row.get("path"))) return {row.get_int("file_id", 0), row.get("path")};
    }
    return header;
}

void SourceActions::get_module_info(const Args& args) {
    // fail must not return here: front() on an empty list would be undefined.
    if (args.positional.empty()) fail("get_module_info requires a module_name argument");
    const std::string& name = args.positional.front();
    const auto modules = run_query(db(), "SELECT id, name, path, module_type FROM modules WHERE name = ?", {name});
    if (modules.empty()) fail("No module found matching '" + name + "'.");
    const Row& module = modules.front();
    const auto count = run_query(db(), "SELECT COUNT(*) as c FROM files WHERE module_id = ?", {module.get("id")});
    auto kinds = run_query(db(),
                           "SELECT s.kind, COUNT(*) as cnt FROM symbols s JOIN files f ON f.id = s.file_id WHERE f.module_id = ? "
                           "GROUP BY s.kind",
                           {module.get("id")});
    // GROUP BY promises no order, so the kinds are sorted here to keep the answer stable.
    std::stable_sort(kinds.begin(), kinds.end(), [](const Row& a, const Row& b) { return a.get("kind") < b.get("kind"); });
    std::string text = "Module: " + module.get("name") + "\nPath: " + engine_relative_path(module.get("path")) +
                       "\nType: " + module.get("module_type") + "\nFiles: " + (count.empty() ? "0" : count.front().get("c")) +
                       "\n\nSymbol counts by kind:\n";
    for (const Row& kind : kinds) text += "  " + kind.get("kind") + ": " + kind.get("cnt") + "\n";
    const auto classes = run_query(db(),
                                   "SELECT s.name, s.line_start FROM symbols s JOIN files f ON f.id = s.file_id JOIN modules m ON "
                                   "m.id = f.module_id WHERE m.name = ? AND s.kind = 'class' LIMIT 20",
                                   {name});
    if (!classes.empty()) {
        text += "\nKey classes:\n";
        for (const Row& row : classes) text += "  " + row.get("name") + " (line " + row.get("line_start") + ")\n";
    }
    out() << text;
}

void SourceActions::get_include_path(const Args& args) {
    if (args.positional.empty()) fail("get_include_path requires a symbol argument");
    const std::string& symbol = args.positional.front();
    bool found = false;
    const Row row = find_class_row(db(), symbol, found);
    if (!found) fail("No symbol found matching '" + symbol + "'.");
    // The owner is what stands before the last "::": "AActor::BeginPlay" gives "AActor", and a
    // name without "::" is its own owner. The header is looked up for the owner, because a
    // member's own row may point at the .cpp file.
    const auto cut = symbol.rfind("::");
    const auto [file_id, header] = owner_header(db(), cut == std::string::npos ? symbol : symbol.substr(0, cut), row.get_int("file_id", 0));
    // The module is taken from the file of the chosen header, not from the file of the symbol's
    // row, so that it matches the path shown. The inner join gives no row for a file without a
    // module; the module lines are then left out.
    const auto modules = run_query(
        db(), "SELECT m.name, m.build_cs_path FROM files f JOIN modules m ON m.id = f.module_id WHERE f.id = ?", {std::to_string(file_id)});
    const std::string module = modules.empty() ? std::string() : modules.front().get("name");
    const std::string build_cs = modules.empty() ? std::string() : modules.front().get("build_cs_path");
    const IncludePath include = header_include_path(header, module);
    std::string text = "#include \"" + include.path + "\"";
    if (!module.empty()) {
        text += "\nModule: " + module + "\nModule '" + module + "' -- add to your Build.cs deps";
        if (!build_cs.empty()) {
            // The stored path is not normalised here, so either separator may come last.
            const auto slash = build_cs.find_last_of("/\\");
            text += " (" + (slash == std::string::npos ? build_cs : build_cs.substr(slash + 1)) + ")";
        }
    }
    if (!include.warning.empty()) text += "\nWARNING: " + include.warning;
    out() << text << "\n";
}

}  // namespace tq
