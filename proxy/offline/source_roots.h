// Where the source namespace may read files: the indexed engine tree's Engine folder and the
// project. Paths the index stores are no more trusted than paths a caller types.
#pragma once

#include <filesystem>
#include <set>
#include <string>
#include <vector>

struct sqlite3;

namespace tq {

// Source text one query shows at most (numbered lines of read_file, read_source, get_symbol_context):
// a file of one 200 MB line must not become a 200 MB answer.
inline constexpr std::size_t max_source_text_per_query = 512 * 1024;

// The folder holding Engine/ of the indexed tree: the meta value "engine_root" when the indexer
// stored one, else the part before the first indexed "/Engine/Source/" path (with its separator).
std::string indexed_engine_root(sqlite3* db);

bool source_file_exists(const std::string& path);

// The allowed folders, read from the index and resolved on first use.
class SourceRoots {
public:
    SourceRoots(sqlite3* db, std::string project_dir) : db_(db), project_dir_(std::move(project_dir)) {}
    // True when the path resolves (after "..", "." and links) inside one of the folders.
    bool allows(const std::string& path);
    // The folders for a message: "'<folder>', '<folder>'", or a phrase when none is known.
    std::string allowed_text();

private:
    void load();
    sqlite3* db_;
    std::string project_dir_;
    bool loaded_ = false;
    std::vector<std::string> shown_;
    std::vector<std::filesystem::path> resolved_;
};

// While it lives, scan_source_lines and read_file_lines on this thread read only files inside the
// roots; it keeps the existing files they refused, and the files a scan could not read in full, for
// the notes at the end of the answer.
class SourceReadScope {
public:
    SourceReadScope(sqlite3* db, const std::string& project_dir);
    ~SourceReadScope();
    SourceReadScope(const SourceReadScope&) = delete;
    SourceReadScope& operator=(const SourceReadScope&) = delete;

    // False for a file outside the roots; an existing one is remembered for the note when asked.
    bool admits(const std::string& path, bool remember);
    // True when the file may be read: always outside a scope (tests and tools call the readers
    // directly), else when the current scope admits it.
    static bool current_admits(const std::string& path, bool remember);
    // A file that was there but whose lines were not all scanned, and why.
    void note_not_scanned(const std::string& path, const std::string& why);
    // "NOTE: ..." lines naming the refused files and the files not scanned in full, joined with line
    // feeds, without one at the end; empty when none.
    std::string notes();
    // The scope of the query running on this thread; null outside one.
    static SourceReadScope* current();
    // Bytes of source text the query may still show (read_file_lines spends them).
    std::size_t& source_text_left() { return source_text_left_; }

private:
    SourceRoots roots_;
    std::size_t source_text_left_;
    std::vector<std::string> refused_;
    std::set<std::string> refused_seen_;
    std::vector<std::string> not_scanned_;
    std::set<std::string> not_scanned_seen_;
    SourceReadScope* previous_;
};

}  // namespace tq
