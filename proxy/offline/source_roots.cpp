/*
 * Decides which source files on disk a query may open and collects notes about those left out.
 * SourceRoots works out the engine and project folders on first use and tests resolved paths
 * against them. SourceReadScope wraps it for one query and makes itself current for its thread, so
 * code that reads files can ask current_admits without being handed the scope. Refused paths and
 * incomplete scans gather in the scope until notes() turns them into text, so notes() has to be
 * called after the reading is done.
 */
#include "offline/source_roots.h"

#include <system_error>

#include "offline/dispatch.h"
#include "offline/index_db.h"
#include "src/text_utils.h"

namespace tq {

namespace {

namespace fs = std::filesystem;

constexpr std::size_t paths_named = 5;

thread_local SourceReadScope* current_source_read_scope = nullptr;

// The path with "..", "." and links resolved as far as they exist; empty when it cannot be.
fs::path resolved_source_path(const std::string& path) {
    std::error_code error;
    const fs::path absolute = fs::absolute(dravik_proxy::path_from_utf8(path), error);
    if (error) return {};
    fs::path resolved = fs::weakly_canonical(absolute, error);
    return error ? fs::path() : resolved;
}

// The first few entries joined with ", ", then how many more there are.
std::string named_list(const std::vector<std::string>& entries) {
    std::string named;
    for (std::size_t i = 0; i < entries.size() && i < paths_named; ++i) named += (i ? ", " : "") + entries[i];
    if (entries.size() > paths_named) named += " and " + std::to_string(entries.size() - paths_named) + " more";
    return named;
}

}  // namespace

// With an error code fs::exists does not throw; a path that cannot be checked counts as missing.
bool source_file_exists(const std::string& path) {
    std::error_code error;
    return fs::exists(dravik_proxy::path_from_utf8(path), error);
}

std::string indexed_engine_root(sqlite3* db) {
    if (std::string root = meta_value(db, "engine_root"); !root.empty()) return root;
    for (const char* marker : {"/Engine/Source/", "\\Engine\\Source\\"}) {
        const auto rows = run_query(db, "SELECT path FROM files WHERE path LIKE ? LIMIT 1", {std::string("%") + marker + "%"});
        const std::string path = rows.empty() ? std::string() : rows.front().get("path");
        // SQLite's LIKE ignores ASCII case and find does not, so a row can match without holding
        // the marker; the search then goes on. "D:/UE/Engine/Source/a.cpp" gives "D:/UE/", as at +
        // 1 keeps the separator.
        if (const auto at = path.find(marker); at != std::string::npos) return path.substr(0, at + 1);
    }
    return {};
}

void SourceRoots::load() {
    if (loaded_) return;
    // Set before the work, so the folders are looked up once, even when none is found.
    loaded_ = true;
    if (const std::string engine = indexed_engine_root(db_); !engine.empty()) {
        shown_.push_back(dravik_proxy::path_to_utf8(dravik_proxy::path_from_utf8(engine) / "Engine"));
    }
    if (!project_dir_.empty()) shown_.push_back(project_dir_);
    for (const auto& root : shown_) {
        // A folder that cannot be resolved stays in shown_ for messages but admits no file, so the
        // two lists can differ in length and must not be matched by index.
        if (fs::path resolved = resolved_source_path(root); !resolved.empty()) resolved_.push_back(std::move(resolved));
    }
}

bool SourceRoots::allows(const std::string& path) {
    load();
    const fs::path file = resolved_source_path(path);
    // A path that cannot be resolved is refused, and with no known folder the loop below admits
    // nothing.
    if (file.empty()) return false;
    for (const auto& root : resolved_) {
        if (path_within(file, root)) return true;
    }
    return false;
}

std::string SourceRoots::allowed_text() {
    load();
    if (shown_.empty()) return "a known engine or project folder";
    std::string text;
    for (const auto& root : shown_) text += (text.empty() ? "'" : ", '") + root + "'";
    return text;
}

SourceReadScope::SourceReadScope(sqlite3* db, const std::string& project_dir)
    : roots_(db, project_dir), source_text_left_(max_source_text_per_query), previous_(current_source_read_scope) {
    // previous_ was filled from the old pointer in the initialiser list, before this line replaces
    // it. Scopes can therefore nest, but must end in reverse order on the thread that made them.
    current_source_read_scope = this;
}

SourceReadScope::~SourceReadScope() { current_source_read_scope = previous_; }

bool SourceReadScope::admits(const std::string& path, bool remember) {
    // refused_ keeps the order of first refusal and refused_seen_ drops repeats, so a file hit by
    // many rows is named once.
    if (roots_.allows(path)) return true;
    // A missing file is only unreadable; naming it as refused would say nothing useful.
    if (remember && source_file_exists(path) && refused_seen_.insert(path).second) refused_.push_back(path);
    return false;
}

SourceReadScope* SourceReadScope::current() { return current_source_read_scope; }

bool SourceReadScope::current_admits(const std::string& path, bool remember) {
    return current_source_read_scope == nullptr || current_source_read_scope->admits(path, remember);
}

void SourceReadScope::note_not_scanned(const std::string& path, const std::string& why) {
    // The first reason given for a path is kept; later ones for the same path are dropped.
    if (not_scanned_seen_.insert(path).second) not_scanned_.push_back("'" + path + "' (" + why + ")");
}

std::string SourceReadScope::notes() {
    std::string text;
    if (!refused_.empty()) {
        std::vector<std::string> quoted;
        for (const std::string& path : refused_) quoted.push_back("'" + path + "'");
        text = "NOTE: indexed files outside the engine source and the project were not read: " + named_list(quoted) +
               ". Only files under " + roots_.allowed_text() + " are read.";
    }
    if (!not_scanned_.empty()) {
        text += (text.empty() ? "" : "\n") + std::string("NOTE: indexed files that could not be scanned in full, so the "
                                                         "answer may miss what they hold: ") +
                named_list(not_scanned_) + ".";
    }
    return text;
}

}  // namespace tq
