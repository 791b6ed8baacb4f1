// The one door from the proxy into the offline engine, and where the project index lies.
#include <filesystem>
#include <system_error>

#include "offline/dispatch.h"
#include "offline/index_db.h"
#include "offline/offline_engine.h"
#include "offline/query_output.h"
#include "platform/platform.h"
#include "src/text_utils.h"

namespace tq {

namespace {

namespace fs = std::filesystem;

// Members in ascending order of their names, no line break after the closing brace.
std::string entry_error(const std::string& message, const std::string& error_code = {}) {
    nlohmann::json answer = {{"error", message}, {"success", false}};
    // The json object keeps its keys sorted, so this member lands between "error" and "success"
    // although it is added last.
    if (!error_code.empty()) answer["error_code"] = error_code;
    return answer.dump(2, ' ', false, nlohmann::json::error_handler_t::replace);
}

// Decides whether dispatch is reached at all: a pair that is not listed in namespace_actions() is
// answered as needing a running editor.
bool namespace_has_action(const std::string& ns, const std::string& action) {
    for (const auto& [name, actions] : namespace_actions()) {
        if (name != ns) continue;
        for (const auto& known : actions) {
            if (known == action) return true;
        }
    }
    return false;
}

// An action may write an error answer and return normally, so failure is read back from the text.
// Only a boolean false under "success" counts; text that is not a JSON object, or lacks that
// member, is taken as no failure.
bool reports_failure(const std::string& answer) {
    const nlohmann::json parsed = nlohmann::json::parse(answer, nullptr, false);
    if (parsed.is_discarded() || !parsed.is_object()) return false;
    const auto success = parsed.find("success");
    return success != parsed.end() && success->is_boolean() && !success->get<bool>();
}

fs::path project_index_under(const fs::path& project_file) {
    // For /work/Game/Game.uproject this gives /work/Game/Saved/Dravik/ProjectIndex.db.
    return project_file.parent_path() / "Saved" / "Dravik" / "ProjectIndex.db";
}

// The one *.uproject of the nearest folder upward from the working directory that has any;
// empty when that folder has several, or on any file-system error.
std::string find_project_upward() {
    std::error_code error;
    fs::path folder = fs::current_path(error);
    if (error) return {};
    while (true) {
        fs::directory_iterator entries(folder, error);
        if (error) return {};
        int count = 0;
        fs::path found;
        for (const fs::directory_iterator end; entries != end; entries.increment(error)) {
            if (error) return {};
            if (entries->path().extension() == ".uproject") {
                if (++count > 1) return {};
                found = entries->path();
            }
        }
        // A failed increment turns the iterator into the end iterator, so the loop simply stops.
        // Without this check a half-read folder with one project found so far would pass as having
        // exactly one.
        if (error) return {};
        if (count == 1) return dravik_proxy::path_to_utf8(project_index_under(found));
        const fs::path parent = folder.parent_path();
        // The parent of a root folder is the root itself; without this test the loop would never
        // end there.
        if (parent.empty() || parent == folder) return {};
        folder = parent;
    }
}

// The project folder: the parent of DRAVIK_UPROJECT, else of the project file the proxy serves,
// else the folder whose Saved/Dravik holds the project index; empty when none is known.
std::string project_folder(const std::string& project_db, const std::string& project_file) {
    std::string project = platform::get_env("DRAVIK_UPROJECT").value_or("");
    if (project.empty()) project = project_file;
    if (!project.empty()) return dravik_proxy::path_to_utf8(dravik_proxy::path_from_utf8(project).parent_path());
    // With no project file known, the folder is derived from the index path, but only when its
    // last three parts have the expected names: /work/Game/Saved/Dravik/ProjectIndex.db gives
    // /work/Game. An index kept elsewhere, as DRAVIK_DB_DIR allows, gives an empty result.
    const fs::path index = dravik_proxy::path_from_utf8(project_db);
    const fs::path dravik = index.parent_path();
    if (index.filename() != "ProjectIndex.db" || dravik.filename() != "Dravik" || dravik.parent_path().filename() != "Saved") {
        return {};
    }
    return dravik_proxy::path_to_utf8(dravik.parent_path().parent_path());
}

}  // namespace

// The first source that is set wins: DRAVIK_DB_DIR, the path passed in, DRAVIK_UPROJECT, then the
// upward search. The result may be empty, and whether the index exists is checked only in
// run_offline_query.
std::string project_db_path(const std::string& uproject_path) {
    if (const auto dir = platform::get_env("DRAVIK_DB_DIR"); dir && !dir->empty()) {
        return dravik_proxy::path_to_utf8(dravik_proxy::path_from_utf8(*dir) / "ProjectIndex.db");
    }
    std::string project = uproject_path;
    if (project.empty()) project = platform::get_env("DRAVIK_UPROJECT").value_or("");
    if (!project.empty()) return dravik_proxy::path_to_utf8(project_index_under(dravik_proxy::path_from_utf8(project)));
    return find_project_upward();
}

// Checks the action and the index file first, then runs the action with out() redirected and
// returns what it wrote. Refusals come back as answer text with is_error set. Of the exceptions an
// action may throw, only QueryExit is turned into an answer.
std::string run_offline_query(const std::string& ns, const std::string& action, const nlohmann::json& params,
                              const std::string& db_dir, const std::string& project_db, bool& is_error,
                              const std::string& project_file) {
    is_error = false;
    if (!namespace_has_action(ns, action)) {
        is_error = true;
        return entry_error("Action '" + ns + "." + action + "' is not available offline (requires a running editor).");
    }
    // Tested before the path is built, so that an unresolved project gets its own explanation
    // instead of "index not found" with an empty path.
    if (ns == "project" && project_db.empty()) {
        is_error = true;
        return entry_error(
            "Could not resolve which project to query: no live editor, no DRAVIK_UPROJECT, and no single *.uproject "
            "in the working directory. Run from a project root or set DRAVIK_UPROJECT.",
            "OFFLINE_DB_MISSING");
    }
    // Only the project namespace reads the project's own index; the other namespaces need
    // EngineSource.db from db_dir.
    const fs::path required =
        ns == "project" ? dravik_proxy::path_from_utf8(project_db) : dravik_proxy::path_from_utf8(db_dir) / "EngineSource.db";
    std::error_code error;
    // symlink_status examines the entry itself, so a link counts as present whatever it points to.
    if (!fs::exists(fs::symlink_status(required, error)) || error) {
        is_error = true;
        return entry_error("Offline index not found: " + dravik_proxy::path_to_utf8(required) +
                               ". Build the project index in-editor (rebuild_reflection_index / asset reindex) first.",
                           "OFFLINE_DB_MISSING");
    }

    Args args;
    args.ns = ns;
    args.action = action;
    args_from_params(args, params);
    // Assigned after args_from_params, so the resolved path replaces a project_db that came in
    // with the caller's params.
    if (ns == "project") args.options["project_db"] = project_db;
    args.project_dir = project_folder(project_db, project_file);

    std::string result;
    {
        // The inner block limits the redirection: the text must be copied into result before this
        // scope ends and out() goes back to the previous stream.
        QueryOutputScope output;
        const QueryBounds bounds;
        try {
            dispatch(args, db_dir);
            result = output.text();
            is_error = reports_failure(result);
        } catch (const QueryExit& exit) {
            is_error = true;
            result = exit.what();
        }
    }
    // Index rows and caller text can hold bytes that are not UTF-8; the answer travels as JSON.
    return dravik_proxy::to_valid_utf8(result);
}

}  // namespace tq
