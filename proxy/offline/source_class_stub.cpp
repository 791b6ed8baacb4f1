// source: generate_class_stub, the text of a new reflected class deriving from an indexed UCLASS.
#include <algorithm>

#include "offline/actions.h"
#include "offline/header_lint.h"
#include "offline/query_output.h"
#include "offline/source_lookup.h"

namespace tq {

namespace {

// The names are pasted into the generated code: only identifiers, so none can carry code of its own.
bool is_stub_identifier(const std::string& name) {
    auto word = [](char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_'; };
    return !name.empty() && !(name.front() >= '0' && name.front() <= '9') && std::all_of(name.begin(), name.end(), word);
}

void require_stub_identifier(const char* what, const std::string& name) {
    if (!is_stub_identifier(name)) {
        fail("generate_class_stub: " + std::string(what) + " '" + name +
             "' is not a C++ identifier (letters, digits and '_', not beginning with a digit).");
    }
}

// The option when given (even empty), else the positional argument at the index.
std::string stub_argument(const Args& args, const std::string& name, std::size_t index) {
    if (args.options.count(name)) return args.get(name);
    return index < args.positional.size() ? args.positional[index] : std::string();
}

// True when the parent's constructors all take an object initializer (and it has one).
bool takes_object_initializer(sqlite3* db, const std::string& parent) {
    bool initializer = false;
    bool plain = false;
    const std::string sql = "SELECT signature FROM symbols WHERE name = ? AND kind = 'function'" + namesake_limit();
    for (const Row& row : run_query(db, sql, {parent})) {
        const std::string signature = row.get("signature");
        if (signature.empty() || signature.find(parent + "(") == std::string::npos) continue;
        (signature.find("FObjectInitializer") != std::string::npos ? initializer : plain) = true;
    }
    return initializer && !plain;
}

// AMyActor -> MyActor; names that do not follow the prefix convention stay whole.
std::string stub_file_stem(const std::string& class_name) {
    const bool prefixed = class_name.size() >= 2 && (class_name[0] == 'U' || class_name[0] == 'A') && class_name[1] >= 'A' &&
                          class_name[1] <= 'Z';
    return prefixed ? class_name.substr(1) : class_name;
}

}  // namespace

void SourceActions::generate_class_stub(const Args& args) {
    const std::string parent = args.option_or_first_positional("parent");
    const std::string class_name = stub_argument(args, "class_name", 1);
    const std::string module = stub_argument(args, "module", 2);
    if (parent.empty() || class_name.empty() || module.empty()) fail("generate_class_stub requires parent, class_name, and module");
    require_stub_identifier("parent", parent);
    require_stub_identifier("class_name", class_name);
    require_stub_identifier("module", module);

    bool found = false;
    const Row row = find_class_row(db(), parent, found);
    // Only the parent itself: a prefix hit on another class would derive from a class that does not exist.
    if (!found || row.get("name") != parent) {
        fail("Parent class '" + parent + "' not found in the source index. Run source.trigger_reindex if it is a project type.");
    }
    if (parent[0] != 'U' && parent[0] != 'A') {
        fail("Parent '" + parent + "' is not a UCLASS-derived type. generate_class_stub v1 supports UCLASS-derived parents only "
             "(no USTRUCT/UENUM/UINTERFACE).");
    }

    const std::string header_path = owner_header(db(), parent, row.get_int("file_id", 0)).second;
    // No include line rather than one naming "<unknown>" (file_path's answer when the index has no file).
    const std::string include =
        header_path == "<unknown>" ? std::string() : header_include_path(header_path, module_from_path(header_path)).path;
    const bool initializer = takes_object_initializer(db(), parent);
    const std::string export_macro = to_upper(module) + "_API";
    const std::string stem = stub_file_stem(class_name);

    std::string header = "#pragma once\n\n#include \"CoreMinimal.h\"\n";
    if (!include.empty()) header += "#include \"" + include + "\"\n";
    header += "#include \"" + stem + ".generated.h\"\n\nUCLASS()\nclass " + export_macro + " " + class_name + " : public " + parent +
              "\n{\n\tGENERATED_BODY()\n\npublic:\n\t" + class_name +
              (initializer ? "(const FObjectInitializer& ObjectInitializer);\n" : "();\n") + "};\n";
    std::string source = "#include \"" + stem + ".h\"\n\n" + class_name + "::" + class_name +
                         (initializer ? "(const FObjectInitializer& ObjectInitializer)\n\t: Super(ObjectInitializer)\n" : "()\n") +
                         "{\n}\n";
    out() << "// === " << stem << ".h ===\n" << header << "\n// === " << stem << ".cpp ===\n" << source << "\n";
}

}  // namespace tq
