// Files the index names are read only inside the engine tree and the project, as caller paths
// are: a stored path outside (absolute, escaping through "..", or a link) is refused, and the
// answer says so instead of showing the file.
#include <gtest/gtest.h>

#include <fstream>

#include "offline/source_roots.h"
#include "offline_fixture.h"

namespace offline_test {
namespace {

// Plants a file beside the engine tree and indexes it under three spellings, together with
// /etc/passwd, then checks what the source actions do with such rows. SetUp writes the file and
// the link before inserting the index rows, and the path helpers build both the rows and the
// expected messages, so the two cannot drift apart. The first two tests go through whole actions,
// one with refused files and one with readable ones. The last asks tq::SourceRoots directly which
// paths it allows.
class source_confinement : public source_db {
protected:
    void SetUp() override {
        source_db::SetUp();
        fs::create_directories(outside().parent_path());
        std::ofstream(outside(), std::ios::binary)
            << "class ULeaky\n{\n\tvoid Leak(int LEAKED);\n};\nvoid Caller() { Leak(LEAKED); }\n";
        // The link's own path is inside the engine tree and only its target is outside, so
        // comparing the path text alone would let it through.
        fs::create_symlink(outside(), linked());
        // Files 400 to 402 are the same content as a plain path, through ".." and through the
        // link, each with its own Leak symbol, so one request meets all three. The unrelated
        // deprecation row keeps that table from being empty, which check_deprecations answers with
        // a different text.
        const std::string rows =
            "INSERT INTO files (id, path) VALUES (400, '" + outside().string() + "'), (401, '" + escaping() + "'), (402, '" +
            linked().string() + "'), (403, '/etc/passwd');"
            "INSERT INTO symbols (id, name, qualified_name, kind, file_id, line_start, line_end) VALUES "
            "(410, 'ULeaky', 'ULeaky', 'class', 400, 1, 4), (411, 'Leak', 'Leak', 'function', 401, 3, 3), "
            "(412, 'Leak', 'Leak', 'function', 402, 3, 3), (413, 'Leak', 'Leak', 'function', 400, 3, 3), "
            "(414, 'PasswdEntry', 'PasswdEntry', 'variable', 403, 1, 2);"
            "INSERT INTO source_fts (text, file_id, line_number) VALUES ('ULeaky Leak', 400, 3), ('ULeaky Leak', 401, 3), "
            "('ULeaky Leak', 402, 5), ('passwd Leak', 403, 1);"
            "INSERT INTO symbol_deprecations (symbol_name, version) VALUES ('Unrelated', '5.0');";
        engine_sql(rows);
    }
    fs::path outside() const { return dir.path() / "outside" / "Leak.h"; }
    fs::path linked() const { return root() / "Engine/Source/Runtime/Core/Public/Linked.h"; }
    // The three parent steps climb from Source to Engine, to the engine root and to the directory
    // above it, where "outside" lies. The text still begins with the engine root, so a prefix test
    // without resolving would accept it.
    std::string escaping() const { return (root() / "Engine/Source/../../../outside/Leak.h").string(); }
    // The message quotes the path as it is stored, not the place it resolves to.
    std::string refused(const std::string& path) const {
        return "[Not read: '" + path + "' lies outside the engine source and the project]";
    }
};

TEST_F(source_confinement, StoredPathsOutsideAreNotRead) {
    const std::string note = "NOTE: indexed files outside the engine source and the project were not read: ";
    const std::string allowed = "Only files under '" + (root() / "Engine").string() + "' are read.";
    // The texts in shown may stand anywhere in the answer, in any order. A refused file does not
    // by itself make an error: get_signature fails because it ends up with no signature at all.
    struct confinement_case {
        const char* action;
        json params;
        bool is_error;
        std::vector<std::string> shown;
    } cases[] = {
        {"read_source", {{"symbol", "Leak"}}, false,
         {refused(escaping()), refused(linked().string()), refused(outside().string())}},
        {"get_symbol_context", {{"symbol", "Leak"}, {"context_lines", 5}}, false,
         {refused(escaping()), refused(linked().string()), refused(outside().string())}},
        {"read_source", {{"symbol", "PasswdEntry"}}, false, {refused("/etc/passwd")}},
        // Declaration scans pass over the files and name them.
        {"get_signature", {{"symbol", "ULeaky::Leak"}}, true,
         {"No signature found for 'ULeaky::Leak'.", note, "'" + outside().string() + "'", "'" + escaping() + "'",
          "'" + linked().string() + "'", allowed}},
        {"verify_symbols", {{"symbols", "ULeaky::Leak"}}, false,
         {"ULeaky::Leak: class exists, method NOT CONFIRMED", note, "'" + outside().string() + "'", allowed}},
        {"check_deprecations", {{"symbols", "ULeaky::Leak"}}, false,
         {"ULeaky::Leak: NOT FOUND in index", note, "'" + outside().string() + "'", allowed}},
        {"find_example_usage", {{"symbol", "Leak"}}, false,
         {"No call-site examples found for 'Leak'.\n" + note, "'/etc/passwd'", "'" + outside().string() + "'",
          "'" + escaping() + "'", "'" + linked().string() + "'", allowed}},
    };
    for (const auto& each : cases) {
        const answer result = run("source", each.action, each.params);
        EXPECT_EQ(result.is_error, each.is_error) << each.action << "\n" << result.text;
        for (const auto& text : each.shown) {
            EXPECT_NE(result.text.find(text), std::string::npos) << each.action << ": no '" << text << "' in\n" << result.text;
        }
        // The search respects case, so the symbol name Leak in an answer does not count as the
        // marker.
        EXPECT_EQ(result.text.find("LEAKED"), std::string::npos) << each.action << "\n" << result.text;
        // A passwd file normally has an entry beginning with "root:", which serves as the marker
        // for that file.
        EXPECT_EQ(result.text.find("root:"), std::string::npos) << each.action << "\n" << result.text;
    }
}

TEST_F(source_confinement, FilesInsideAreReadBesideRefusedOnes) {
    // A note only for files that exist: a moved file is just unreadable.
    engine_sql("INSERT INTO files (id, path) VALUES (404, '" + (dir.path() / "outside" / "Gone.h").string() +
               "');INSERT INTO source_fts (text, file_id, line_number) VALUES ('GetCount Leak', 404, 1);");
    const answer context = run("source", "get_symbol_context", {{"symbol", "GetCount"}, {"context_lines", 0}});
    EXPECT_EQ(context.text, "--- UWidget::GetCount ---\nFile: Engine/Source/Runtime/Core/Public/Widget.h (lines 7-7)\n"
                            "Signature: int32 GetCount() const\n\n    7 | \tint32 GetCount() const;\n");
    const answer examples = run("source", "find_example_usage", {{"symbol", "GetCount"}});
    EXPECT_EQ(examples.text, "--- Engine/Source/Runtime/Core/Public/Widget.h:7 ---\n"
                             "    4 | {\n    5 | public:\n    6 | \tvoid Tick(float DeltaTime);   \n"
                             "    7 | \tint32 GetCount() const;\n    8 | \tUWidget();\n    9 | };\n");
}

TEST_F(source_confinement, RootsResolveLinksAndParentSteps) {
    tq::Connection connection;
    open(connection);
    tq::SourceRoots roots(connection.handle, project().string());
    // Allowed paths need not exist, as Missing.h shows, and are judged after parent steps and
    // links are resolved. Engine.h, EngineX and GameX share only leading characters with an
    // allowed folder, so the match has to end at a path separator.
    struct root_case {
        std::string path;
        bool allowed;
    } cases[] = {
        {header(), true},
        {(root() / "Engine/Source/Runtime/../Runtime/Core/Public/Widget.h").string(), true},
        {(root() / "Engine/NotYet/Missing.h").string(), true},
        {(project() / "Source/Hero.cpp").string(), true},
        {(project() / "../UE5/Engine/x.h").string(), true},
        {escaping(), false},
        {linked().string(), false},
        {outside().string(), false},
        {(root() / "Engine.h").string(), false},
        {(root() / "EngineX/a.h").string(), false},
        {(dir.path() / "GameX/a.h").string(), false},
        {"/etc/passwd", false},
        {"", false},
    };
    for (const auto& each : cases) EXPECT_EQ(roots.allows(each.path), each.allowed) << each.path;
    // The engine folder is named before the project, and it is the Engine directory, not the root
    // above it.
    EXPECT_EQ(roots.allowed_text(), "'" + (root() / "Engine").string() + "', '" + project().string() + "'");

    // With the key and the file rows gone and an empty project below, nothing is left to name a
    // folder. Even the header allowed above is then refused, so having no roots means reading
    // nothing.
    engine_sql("DELETE FROM meta WHERE key = 'engine_root'; DELETE FROM files;");
    tq::Connection bare;
    open(bare);
    tq::SourceRoots none(bare.handle, "");
    EXPECT_FALSE(none.allows(header()));
    EXPECT_EQ(none.allowed_text(), "a known engine or project folder");
}

}  // namespace
}  // namespace offline_test
