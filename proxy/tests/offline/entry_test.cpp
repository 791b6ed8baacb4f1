// The engine's entry and dispatch: admission, database checks, confinement of caller-chosen
// database paths, read-only opening, and failures that must not read as success.
#include <gtest/gtest.h>

#include <sqlite3.h>

#include <sys/stat.h>

#include <fstream>

#include "offline/dispatch.h"
#include "offline/offline_engine.h"
#include "offline_fixture.h"
#include "platform/platform.h"

namespace offline_test {
namespace {

// Sends queries through the offline entry point and checks the answer text together with the error
// flag, since a caller needs both to tell a failure from an empty result. The `offline_db` fixture
// supplies the databases; tests then replace, link, lock or damage them and query again. The
// expected form depends on the namespace: reflection answers are JSON in insertion order, project
// answers are JSON with sorted keys, and source errors are plain text. A second fixture at the end
// covers how the project index path is chosen from arguments, environment and working directory.
class offline_entry : public offline_db {};

TEST_F(offline_entry, RefusesWhatIsNotServedOffline) {
    const answer dravik = run("dravik", "status");
    EXPECT_TRUE(dravik.is_error);
    EXPECT_EQ(dravik.text,
              "{\n  \"error\": \"Action 'dravik.status' is not available offline (requires a running editor).\",\n  "
              "\"success\": false\n}");
    // The namespace is served offline but the action is not, so knowing the namespace alone is not
    // enough to be admitted.
    EXPECT_TRUE(run("cppreflect", "drop_tables").is_error);
}

// Walks the table of listed actions, so an action added there without a handler fails here by
// name.
TEST(offline_actions, EveryListedActionHasAHandler) {
    for (const auto& [ns, actions] : tq::namespace_actions()) {
        for (const auto& action : actions) EXPECT_TRUE(tq::action_available(ns, action)) << ns << "." << action;
    }
}

TEST_F(offline_entry, MissingDatabases) {
    bool is_error = false;
    // The last path argument, which names the project index, is left empty, so the call has no
    // project to query.
    const std::string empty_project = tq::run_offline_query("project", "get_stats", json::object(), dir.path().string(), "", is_error);
    EXPECT_TRUE(is_error);
    EXPECT_EQ(json::parse(empty_project)["error_code"], "OFFLINE_DB_MISSING");
    // `rfind` with position 0 can match only at the start, which makes it a prefix test; the rest
    // of the message is left open. The same idiom is used further down.
    EXPECT_EQ(json::parse(empty_project)["error"].get<std::string>().rfind("Could not resolve which project to query", 0), 0u);

    // An empty folder of its own, so that the engine index is certain to be absent.
    scratch_dir other;
    const std::string missing =
        tq::run_offline_query("cppreflect", "list_class_specifiers", json::object(), other.path().string(), "", is_error);
    EXPECT_TRUE(is_error);
    EXPECT_EQ(json::parse(missing)["error"], "Offline index not found: " + (other.path() / "EngineSource.db").string() +
                                                 ". Build the project index in-editor (rebuild_reflection_index / "
                                                 "asset reindex) first.");
    // A source_db option does not lift the check of the configured folder.
    tq::run_offline_query("cppreflect", "list_class_specifiers", {{"source_db", engine_db().string()}},
                          other.path().string(), "", is_error);
    // The named `source_db` exists, yet the call still fails because the configured folder has no
    // EngineSource.db.
    EXPECT_TRUE(is_error);
}

TEST_F(offline_entry, CallerChosenDatabasesStayInsideTheDatabaseFolder) {
    scratch_dir outside;
    // The outside copy is a valid, filled database. A refusal therefore comes from its location
    // and not from its content.
    build_db(outside.path() / "EngineSource.db", "EngineSource.sql", engine_rows);
    fs::create_directories(dir.path() / "older");
    // Built from the same schema without rows, so its answers can be told apart from those of the
    // main index.
    build_db(dir.path() / "older" / "EngineSource.db", "EngineSource.sql", "");
    // The links lie inside the folder and only their targets lie outside. Comparing path text
    // alone would let them pass, so the check has to follow links.
    fs::create_symlink(outside.path() / "EngineSource.db", dir.path() / "link.db");
    fs::create_directories(dir.path() / "linked_dir");
    fs::create_symlink(outside.path() / "EngineSource.db", dir.path() / "linked_dir" / "EngineSource.db");

    struct confinement_case {
        const char* name;
        json params;
        bool refused;
    };
    // The path with `..` also begins with the allowed folder as text and leaves it only once
    // resolved. The `db` option names a folder, whose EngineSource.db must pass the same test:
    // `linked_dir` itself is inside, but the file in it is a link leading out.
    const std::vector<confinement_case> cases = {
        {"source_db outside", {{"source_db", (outside.path() / "EngineSource.db").string()}}, true},
        {"source_db escaping with ..", {{"source_db", (dir.path() / ".." / outside.path().filename() / "EngineSource.db").string()}}, true},
        {"source_db link leading outside", {{"source_db", (dir.path() / "link.db").string()}}, true},
        {"source_db missing", {{"source_db", (dir.path() / "nothing.db").string()}}, true},
        {"source_db a folder", {{"source_db", (dir.path() / "older").string()}}, true},
        {"db outside", {{"db", outside.path().string()}}, true},
        {"db holding a link that leads outside", {{"db", (dir.path() / "linked_dir").string()}}, true},
        {"source_db inside", {{"source_db", engine_db().string()}}, false},
        {"db subfolder inside", {{"db", (dir.path() / "older").string()}}, false},
    };
    for (const auto& c : cases) {
        const answer result = run("cppreflect", "list_class_specifiers", c.params);
        EXPECT_EQ(result.is_error, c.refused) << c.name << ": " << result.text;
        // Compared in both directions: a refused case must fail for this reason and no other, and
        // an accepted case must not mention a refusal.
        EXPECT_EQ(result.text.find("Database path refused") != std::string::npos, c.refused) << c.name << ": " << result.text;
    }
    // The subfolder's database is the one read: it has no classes.
    EXPECT_EQ(run("cppreflect", "list_class_specifiers", {{"db", (dir.path() / "older").string()}}).parsed()["distinct_count"], 0);
    // Without an option the main index is read again, so the earlier `db` choice held for its own
    // call only.
    EXPECT_EQ(run("cppreflect", "list_class_specifiers").parsed()["distinct_count"], 5);
}

TEST_F(offline_entry, OpensReadOnlyWhileTheIndexerWritesAndChangesNothing) {
    // In write-ahead mode readers see the last committed state while a writer is active, which is
    // the situation set up here.
    engine_sql("PRAGMA journal_mode=WAL;");
    sqlite3* writer = nullptr;
    ASSERT_EQ(sqlite3_open(engine_db().c_str(), &writer), SQLITE_OK);
    // `BEGIN IMMEDIATE` takes the write lock at once, and the transaction stays open while the
    // query below runs.
    ASSERT_EQ(sqlite3_exec(writer, "BEGIN IMMEDIATE; INSERT INTO reflect_uclasses (class_name) VALUES ('UPending');",
                           nullptr, nullptr, nullptr),
              SQLITE_OK);

    const answer result = run("cppreflect", "get_uclass", {{"class_name", "APawn"}});
    EXPECT_FALSE(result.is_error) << result.text;
    EXPECT_EQ(result.parsed()["uclass"]["class_name"], "APawn");

    sqlite3_exec(writer, "COMMIT;", nullptr, nullptr, nullptr);
    sqlite3_stmt* statement = nullptr;
    sqlite3_prepare_v2(writer, "PRAGMA journal_mode;", -1, &statement, nullptr);
    ASSERT_EQ(sqlite3_step(statement), SQLITE_ROW);
    EXPECT_STREQ(reinterpret_cast<const char*>(sqlite3_column_text(statement, 0)), "wal");
    sqlite3_finalize(statement);
    sqlite3_close(writer);
}

// Whatever stands in a database's place, the call ends at once with an error in the namespace's
// own form: a pipe or a device is never handed to SQLite, which would wait on it for good.
TEST_F(offline_entry, FilesThatAreNoDatabase) {
    fs::create_directories(dir.path() / "folder.db");
    // The stream is a temporary, so the file is flushed and closed at the end of this statement,
    // before any query reads it.
    std::ofstream(dir.path() / "text.db") << "this is not a database, just some text long enough to be read";
    // Opening a pipe for reading blocks until a writer appears, and none does here. A missing
    // check would therefore hang the test instead of failing it.
    ASSERT_EQ(::mkfifo((dir.path() / "pipe.db").c_str(), 0600), 0);
    // A device that supplies zero bytes without end; the link has to be followed to see that its
    // target is not a regular file.
    fs::create_symlink("/dev/zero", dir.path() / "zero.db");
    fs::create_symlink(engine_db(), dir.path() / "linked.db");
    const std::string dash = " \xE2\x80\x94 ";
    struct no_database_case {
        const char* file;
        std::string error;  // empty: the query is answered
    };
    const std::string not_regular = "it is not a regular file";
    // text.db is a regular file, so it passes the file type check and fails only once SQLite reads
    // it. That is why its error has a different form.
    const no_database_case cases[] = {
        {"folder.db", not_regular},
        {"pipe.db", not_regular},
        {"zero.db", not_regular},
        {"text.db", "SQL error: file is not a database"},
        {"linked.db", ""},  // a link to a regular database inside the folder is followed
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.file);
        const std::string path = (dir.path() / c.file).string();
        // SQL errors are expected as they stand; the others get the path in front. For pipe.db
        // this gives `Failed to open database: <path> — it is not a regular file`.
        const std::string expected =
            c.error.rfind("SQL", 0) == 0 ? c.error : "Failed to open database: " + path + dash + c.error;

        const answer reflect = run("cppreflect", "list_class_specifiers", {{"source_db", path}});
        const answer network = run("network", "list_replicated_classes", {{"source_db", path}});
        const answer source = run("source", "get_module_info", {{"module_name", "Core"}, {"source_db", path}});
        bool is_error = false;
        // The project namespace takes its database as a direct argument and not as a `source_db`
        // option, so the same file is passed that way.
        const std::string project = tq::run_offline_query("project", "get_stats", json::object(), dir.path().string(), path, is_error);
        // linked.db leads to the engine index, so only the namespaces that read this index are
        // checked. The source answer may say anything except that the database could not be
        // opened.
        if (c.error.empty()) {
            EXPECT_FALSE(reflect.is_error) << reflect.text;
            EXPECT_EQ(source.text.find("Failed to open database"), std::string::npos) << source.text;
            continue;
        }
        // The reflection namespaces answer insertion-ordered JSON, project sorted JSON, source text.
        for (const answer* each : {&reflect, &network}) {
            EXPECT_TRUE(each->is_error);
            // With exceptions switched off, invalid JSON gives a discarded value. The object check
            // below then stops the test with the text shown.
            const ordered_json parsed = ordered_json::parse(each->text, nullptr, false);
            ASSERT_TRUE(parsed.is_object()) << each->text;
            // Sorted keys would put `error` first, so `success` in front shows that insertion
            // order was kept.
            EXPECT_EQ(parsed.begin().key(), "success");
            // The fallback is `true`, so a missing `success` key fails the check as well.
            EXPECT_EQ(parsed.value("success", true), false);
            // A caller-chosen source_db is refused before it is opened unless it is a regular file.
            const std::string error = parsed.value("error", "");
            EXPECT_TRUE(error == expected || error.rfind("Database path refused: '" + path + "'", 0) == 0) << error;
        }
        EXPECT_TRUE(source.is_error);
        EXPECT_TRUE(source.text == expected || source.text.rfind("Database path refused: '" + path + "'", 0) == 0)
            << source.text;
        EXPECT_TRUE(is_error);
        // The project answer carries the plain open error, without the refusal wording allowed
        // above, as its path did not come in as an option.
        EXPECT_EQ(project, json({{"error", expected}, {"success", false}}).dump(2) + "\n");
    }
}

// The configured database folder itself holding a pipe or a device link in place of EngineSource.db.
TEST_F(offline_entry, APipeInPlaceOfTheEngineIndexIsRefusedWithoutWaiting) {
    for (const bool pipe : {true, false}) {
        SCOPED_TRACE(pipe ? "pipe" : "link to /dev/zero");
        // Removes the regular index on the first pass and the pipe on the second. The name must be
        // free, or creating the pipe or link would fail.
        fs::remove(engine_db());
        if (pipe) {
            ASSERT_EQ(::mkfifo(engine_db().c_str(), 0600), 0);
        } else {
            fs::create_symlink("/dev/zero", engine_db());
        }
        // No path option is given, so the configured index itself has to be checked before it is
        // opened.
        const answer reflect = run("cppreflect", "get_uclass", {{"class_name", "APawn"}});
        EXPECT_TRUE(reflect.is_error);
        EXPECT_EQ(reflect.ordered().value("error", ""),
                  "Failed to open database: " + engine_db().string() + " \xE2\x80\x94 it is not a regular file");
        const answer source = run("source", "get_module_info", {{"module_name", "Core"}});
        EXPECT_EQ(source.text, "Failed to open database: " + engine_db().string() + " \xE2\x80\x94 it is not a regular file");
    }
}

// SQLite opens a journal, write-ahead log or log index beside the database whenever one exists:
// a pipe there would hold the call as one in place of the database would.
TEST_F(offline_entry, APipeBesideTheIndexIsRefusedWithoutWaiting) {
    for (const char* suffix : {"-journal", "-wal", "-shm"}) {
        for (const bool pipe : {true, false}) {
            SCOPED_TRACE(std::string(suffix) + (pipe ? " pipe" : " link to /dev/zero"));
            // The suffix is appended as text; joining with the path operator would put a separator
            // in between and name a file inside a folder.
            const fs::path side = engine_db().string() + suffix;
            if (pipe) {
                ASSERT_EQ(::mkfifo(side.c_str(), 0600), 0);
            } else {
                fs::create_symlink("/dev/zero", side);
            }
            // The message names the database first and then the side file that caused the refusal,
            // so a sound index is not blamed.
            const std::string expected = "Failed to open database: " + engine_db().string() + " \xE2\x80\x94 " +
                                         side.string() + " is not a regular file";
            const answer reflect = run("cppreflect", "get_uclass", {{"class_name", "APawn"}});
            EXPECT_TRUE(reflect.is_error);
            EXPECT_EQ(reflect.ordered().value("error", ""), expected);
            const answer source = run("source", "get_module_info", {{"module_name", "Core"}});
            EXPECT_EQ(source.text, expected);
            // Must go before the next pass, which creates the other kind of file under the same
            // name and would otherwise find it taken.
            fs::remove(side);
        }
    }
    // A regular journal that is no hot journal is SQLite's own business: the query is answered.
    std::ofstream(engine_db().string() + "-journal") << std::string(64, '\0');
    // The journal holds 64 zero bytes. SQLite does not take a journal with a zeroed header for a
    // hot one, so there is nothing to roll back before reading.
    const answer reflect = run("cppreflect", "get_uclass", {{"class_name", "APawn"}});
    EXPECT_FALSE(reflect.is_error) << reflect.text;
}

TEST_F(offline_entry, BrokenStatementsAreErrorsNotEmptySuccess) {
    // A reflection table without the columns the statements read.
    engine_sql("DROP TABLE reflect_uproperties; CREATE TABLE reflect_uproperties (owning_class TEXT);");
    const answer listing = run("cppreflect", "list_uproperties");
    EXPECT_TRUE(listing.is_error);
    const ordered_json parsed = listing.ordered();
    EXPECT_EQ(parsed.begin().key(), "success");
    // The statement names columns that the rebuilt table lacks, so SQLite rejects it when it is
    // prepared. Taking that for an empty result would hide a damaged index.
    EXPECT_EQ(parsed.value("error", "").rfind("Index query failed: no such column", 0), 0u) << listing.text;

    // The project namespace reads another database, so its failure path gets a broken table of its
    // own.
    project_sql("DROP TABLE dependencies; CREATE TABLE dependencies (x INTEGER);");
    const answer references = run("project", "find_references", {{"asset_path", "/Game/BP_Hero"}});
    EXPECT_TRUE(references.is_error);
    EXPECT_EQ(references.parsed()["success"], false);
}

TEST_F(offline_entry, TextThatIsNotUtf8IsReplaced) {
    // The hex bytes spell `UBad` followed by FF, which can never occur in UTF-8; the cast stores
    // them as text and not as a blob. The specifier ends in C3, the first byte of a two-byte
    // sequence whose second byte is missing.
    engine_sql("INSERT INTO reflect_uclasses VALUES (CAST(X'55426164FF' AS TEXT), 'Engine', 'UObject', '/UE/Bad.h', 1, 'Bad\xC3');");
    // The search term has the same broken byte as the row and still finds it, so matching works on
    // the raw bytes and only the output is repaired.
    const answer result = run("cppreflect", "find_class_specifier", {{"specifier_name", "Bad\xC3"}});
    EXPECT_FALSE(result.is_error) << result.text;
    const json parsed = result.parsed();
    // EF BF BD is the UTF-8 form of the replacement character U+FFFD; one stands in for each
    // broken byte.
    EXPECT_EQ(parsed["uclasses"][0]["class_name"], "UBad\xEF\xBF\xBD");
    EXPECT_EQ(parsed["specifier_name"], "Bad\xEF\xBF\xBD");
}

TEST_F(offline_entry, AnswersAndTheirErrorFlag) {
    // A class that is not found is an answer, not a failure: the flag stays clear and the value is
    // null.
    const answer ok = run("cppreflect", "get_uclass", {{"class_name", "UNoSuchClass"}});
    EXPECT_FALSE(ok.is_error);
    EXPECT_EQ(ok.text, "{\n  \"success\": true,\n  \"uclass\": null\n}\n");
    const answer failed = run("cppreflect", "get_uclass");
    EXPECT_TRUE(failed.is_error);
    EXPECT_EQ(failed.text, "{\n  \"success\": false,\n  \"error\": \"`class_name` is required.\"\n}\n");
    const answer exit = run("project", "find_by_type");
    EXPECT_TRUE(exit.is_error);
    // This usage error is plain text without JSON or a trailing newline, so callers have to go by
    // the flag rather than parse the answer.
    EXPECT_EQ(exit.text, "find_by_type requires an asset_class argument");
}

// Tests here change the working directory and two environment variables, which belong to the whole
// process. The fixture saves them first and puts them back afterwards.
class project_db_path_test : public ::testing::Test {
protected:
    void SetUp() override {
        saved_cwd = fs::current_path();
        saved_db_dir = platform::get_env("DRAVIK_DB_DIR");
        saved_uproject = platform::get_env("DRAVIK_UPROJECT");
        // Both variables are cleared so that settings of the machine running the tests cannot
        // decide the result.
        platform::unset_env("DRAVIK_DB_DIR");
        platform::unset_env("DRAVIK_UPROJECT");
    }
    void TearDown() override {
        // The working directory has to leave the scratch tree here, because `tree` is a member and
        // is destroyed only after TearDown.
        fs::current_path(saved_cwd);
        restore("DRAVIK_DB_DIR", saved_db_dir);
        restore("DRAVIK_UPROJECT", saved_uproject);
    }
    // Tells a variable that was unset from one that was set, and removes the former instead of
    // leaving it empty.
    static void restore(const char* name, const std::optional<std::string>& value) {
        if (value) {
            platform::set_env(name, *value);
        } else {
            platform::unset_env(name);
        }
    }
    fs::path saved_cwd;
    std::optional<std::string> saved_db_dir, saved_uproject;
    scratch_dir tree;
};

TEST_F(project_db_path_test, ResolutionOrder) {
    const fs::path game = tree.path() / "Game";
    fs::create_directories(game / "Source" / "Deep");
    std::ofstream(game / "Game.uproject") << "{}";
    const std::string game_index = (game / "Saved" / "Dravik" / "ProjectIndex.db").string();

    fs::current_path(game / "Source" / "Deep");
    // With no argument and no variables, the search climbs from Deep through Source to Game, the
    // nearest folder with a project file.
    EXPECT_EQ(tq::project_db_path(""), game_index);
    // An explicit project wins over the working directory. The path is derived from the text
    // alone, as no such project is created here.
    EXPECT_EQ(tq::project_db_path("/p/Other/Other.uproject"), "/p/Other/Saved/Dravik/ProjectIndex.db");
    platform::set_env("DRAVIK_UPROJECT", "/q/Env/Env.uproject");
    EXPECT_EQ(tq::project_db_path(""), "/q/Env/Saved/Dravik/ProjectIndex.db");
    platform::set_env("DRAVIK_DB_DIR", "/db");
    // `DRAVIK_DB_DIR` wins even over an explicit project, and the index then lies directly in that
    // folder without `Saved/Dravik`.
    EXPECT_EQ(tq::project_db_path("/p/Other/Other.uproject"), "/db/ProjectIndex.db");
    // Set to empty rather than unset: the last check expects no path at all, so an empty value has
    // to count as not set.
    platform::set_env("DRAVIK_DB_DIR", "");
    platform::unset_env("DRAVIK_UPROJECT");

    // Two project files in the nearest folder that has any: no answer, even with one further up.
    std::ofstream(game / "Source" / "A.uproject") << "{}";
    // B.uproject is a folder, yet it counts as a second candidate beside A.uproject. The result is
    // empty rather than the Game project one level up.
    fs::create_directories(game / "Source" / "B.uproject");
    fs::current_path(game / "Source" / "Deep");
    EXPECT_EQ(tq::project_db_path(""), "");
}

}  // namespace
}  // namespace offline_test
