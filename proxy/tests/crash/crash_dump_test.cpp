// The crash dump reader and origin classification over fixture dumps and crash-context files.
#include <gtest/gtest.h>

#ifndef _WIN32
#include <sys/stat.h>
#endif

#include "crash/crash_context.h"
#include "crash/crash_dump.h"
#include "crash/module_origin.h"
#include "crash_fixture.h"

namespace {

using namespace dravik_proxy;
using namespace crash_fixture;

TEST(module_names, normalize_drops_build_prefix_and_library_suffix) {
    // One build prefix is dropped, together with a "lib" in front of it, and then a library or
    // program suffix in either case. "libfoo.so" keeps its "lib" because no build prefix follows.
    // "libc.so.6" stays whole because the suffix is not at the end.
    const std::pair<std::string, std::string> cases[] = {
        {"UnrealEditor-Engine.dll", "Engine"},   {"libUnrealEditor-Core.so", "Core"},
        {"KERNELBASE.DLL", "KERNELBASE"},        {"MyGame.exe", "MyGame"},
        {"libfoo.so", "libfoo"},                 {"UE4Editor-Foo.dylib", "Foo"},
        {"UnrealGame-UnrealEditor-X.dll", "UnrealEditor-X"},  // one prefix only
        {"libc.so.6", "libc.so.6"},              {"", ""},
    };
    for (const auto& [name, expected] : cases) EXPECT_EQ(normalize_module_name(name), expected) << name;
}

TEST(module_names, origin_per_module) {
    struct row {
        std::string module;
        std::string project_name;
        std::vector<std::string> project_modules;
        std::vector<std::string> plugin_modules;
        std::string origin;
    };
    const std::vector<std::string> game = {"MyGame"};
    const std::vector<std::string> plugin = {"TessaronCore", "TessaronMCP"};
    // The plugin list is asked before the game list: TessaronCore stands in both in one row and
    // still counts as the plugin's. The project name works as one more game module, so "Proj" is
    // the game's only when that name is given. "MyGameCore" does not belong to "MyGame", since no
    // separator follows the listed name.
    const row rows[] = {
        {"", "MyGame", game, plugin, "unknown"},
        {"UnrealEditor-MyGame.dll", "", game, plugin, "game"},
        {"UnrealEditor-MyGame-Win64-DebugGame.dll", "", game, plugin, "game"},
        {"MyGame_Editor", "", game, plugin, "game"},
        {"UnrealEditor-MyGameCore.dll", "", game, plugin, "third_party"},
        {"UnrealEditor-Proj.dll", "Proj", {}, plugin, "game"},
        {"UnrealEditor-Proj.dll", "", {}, plugin, "third_party"},
        {"UnrealEditor-TessaronCore.dll", "", game, plugin, "dravik_plugin"},
        {"UnrealEditor-TessaronCore.dll", "", {"TessaronCore"}, plugin, "dravik_plugin"},
        {"UnrealEditor-CoreOnline.dll", "", game, plugin, "engine"},
        {"UnrealEditor-Engine.dll", "", game, plugin, "engine"},
        {"libUnrealEditor-RHICore.so", "", game, plugin, "engine"},
        {"nvwgf2umx.dll", "", game, plugin, "third_party"},
        {"core.dll", "", game, plugin, "third_party"},  // the engine table is case-sensitive
    };
    for (const auto& r : rows) {
        EXPECT_EQ(module_origin(r.module, r.project_name, r.project_modules, r.plugin_modules), r.origin) << r.module;
    }
}

TEST(module_names, list_membership_needs_an_exact_name_or_a_separator) {
    // An empty list entry matches nothing, not even an empty module name. Without that rule one
    // stray empty string in a dump's module list could claim frames it has no relation to.
    EXPECT_TRUE(module_in_list("Foo", {"", "Foo"}));
    EXPECT_TRUE(module_in_list("Foo-Bar", {"Foo"}));
    EXPECT_TRUE(module_in_list("Foo_Bar", {"Foo"}));
    EXPECT_FALSE(module_in_list("FooBar", {"Foo"}));
    EXPECT_FALSE(module_in_list("", {""}));
    EXPECT_FALSE(module_in_list("Foo", {}));
}

TEST(module_names, system_modules_ignore_case) {
    // "Unknown" counts as a system module, so a frame whose module was not resolved is passed over
    // when the origin is worked out.
    for (const char* name : {"ntdll.dll", "KERNELBASE.dll", "libc", "libpthread.so", "Unknown"}) {
        EXPECT_TRUE(is_system_module(name)) << name;
    }
    // The match covers the whole name: "ntdll2.dll" is no system module, and "libc.so.6" is not
    // either, just as normalize_module_name leaves that name uncut.
    for (const char* name : {"libc.so.6", "UnrealEditor-Core.dll", "ntdll2.dll"}) EXPECT_FALSE(is_system_module(name)) << name;
}

TEST(crash_context_text, entity_decoding_is_one_pass_per_entity_with_amp_last) {
    // Decoding "&amp;" last keeps a doubly escaped text escaped once: "&amp;lt;" becomes "&lt;".
    // Were it decoded first, the result would be taken for another entity and end as "<". Numeric
    // and unlisted entities stay as they are.
    const std::pair<std::string, std::string> cases[] = {
        {"a &amp;lt; b", "a &lt; b"},
        {"&lt;&gt;&quot;&apos;&amp;", "<>\"'&"},
        {"&lt;lt;", "<lt;"},
        {"&#60; &nbsp;", "&#60; &nbsp;"},
        {"&", "&"},
    };
    for (const auto& [text, expected] : cases) EXPECT_EQ(xml_entity_decode(text), expected) << text;
}

TEST(crash_context_text, callstack_modules_in_frame_order) {
    struct row {
        std::string text;
        std::vector<std::string> modules;
    };
    // A frame line is a module name, white space and "0x"; digits after it are not required, and
    // lines of another shape are skipped. The first frame may share a line with the opening tag.
    // Without a closing tag after the opening one there are no frames at all. Each byte that is
    // not UTF-8 becomes a replacement character, because json refuses to write such bytes out.
    const row rows[] = {
        {"<PCallStack>\nntdll 0x00007ff8 + 12\n\tUnrealEditor-Engine.dll\t0x1 more\n</PCallStack>",
         {"ntdll", "UnrealEditor-Engine.dll"}},
        {"<PCallStack>A&amp;B 0x1\r\nC 0x2\r\n</PCallStack>", {"A&B", "C"}},
        {"<PCallStack>\nnot_a_frame 1234\nlonely\n\nX 0x</PCallStack>", {"X"}},
        {"<PCallStack>\nA 0x1\n", {}},                          // never closed
        {"</PCallStack><PCallStack>\nA 0x1\n", {}},             // closing tag only before the opening one
        {"<PCallStack>", {}},
        {"", {}},
        {"<PCallStack>\n\xff\xfe 0x1\n</PCallStack>", {"\xEF\xBF\xBD\xEF\xBF\xBD"}},  // bytes that are not UTF-8
    };
    for (const auto& r : rows) EXPECT_EQ(parse_callstack_modules(r.text), r.modules) << r.text;
}

TEST(crash_context_text, error_message_between_the_first_tags) {
    EXPECT_EQ(crash_context_error_message("<ErrorMessage>x</ErrorMessage><ErrorMessage>y</ErrorMessage>"), "x");
    // An empty message is still a message. A missing or misplaced tag gives nullopt instead, so
    // callers can tell the two apart.
    EXPECT_EQ(crash_context_error_message("<ErrorMessage></ErrorMessage>"), "");
    EXPECT_EQ(crash_context_error_message("</ErrorMessage><ErrorMessage>x"), std::nullopt);
    EXPECT_EQ(crash_context_error_message("<ErrorMessage>x"), std::nullopt);
}

using crash_dump_reader = crash_test;

TEST_F(crash_dump_reader, path_from_override_project_or_nothing) {
    // The path is chosen in steps: the override as it is written, then the place under the
    // project's Saved folder, then an empty string. With an empty path the readers report nothing
    // and do not fail.
    EXPECT_EQ(crash_dump_path(), path_to_utf8(dump_file()));
    settings().crash_dump_path_override = "/elsewhere/dump.json";
    EXPECT_EQ(crash_dump_path(), "/elsewhere/dump.json");
    settings().crash_dump_path_override.clear();
    settings().uproject_override.clear();
    EXPECT_EQ(crash_dump_path(), "");
    EXPECT_EQ(crash_dump_mtime(), std::nullopt);
    EXPECT_EQ(read_crash_dump(), std::nullopt);
}

TEST_F(crash_dump_reader, missing_dump_is_silent) {
    std::string error;
    EXPECT_EQ(crash_dump_mtime(), std::nullopt);
    // Having no dump is the normal state, so it leaves the error empty and writes no log line.
    // Only a dump that is there but unreadable gets a reason.
    EXPECT_EQ(load_crash_record(&error), std::nullopt);
    EXPECT_EQ(error, "");
    EXPECT_EQ(output.count_logs("Bad live_crash.json"), 0);
}

TEST_F(crash_dump_reader, mtime_has_sub_second_precision) {
    // A quarter second is exact in binary, so the comparison holds unless the fraction is lost on
    // the way.
    write_dump(json::object(), base_time + 0.25);
    ASSERT_TRUE(crash_dump_mtime());
    EXPECT_DOUBLE_EQ(*crash_dump_mtime(), base_time + 0.25);
}

TEST_F(crash_dump_reader, bad_dumps_are_refused_with_a_reason) {
    struct row {
        std::string content;
        std::string reason_part;
    };
    // Parsing is strict: text after the value, comments, an empty file and bytes that are not
    // UTF-8 are refused. The last two rows cross the limits, 200 nested arrays against 128 levels
    // and one byte more than the size limit.
    const row rows[] = {
        {"{\"a\": 1", "parse error"},
        {"{} trailing", "parse error"},
        {"{/* no comments */}", "parse error"},
        {"", "parse error"},
        {"{\"s\": \"\xff\"}", "parse error"},
        {std::string(200, '[') + std::string(200, ']'), "nest deeper than 128 levels"},
        {std::string(crash_dump_max_bytes + 1, ' '), "larger than 8388608 bytes"},
    };
    for (const auto& r : rows) {
        // Several rows can give the same kind of message, so the captured log is emptied first;
        // the count of one below then belongs to this row alone. It also shows that the logged
        // reason equals the returned one.
        output.clear();
        write_dump(r.content);
        std::string error;
        EXPECT_EQ(read_crash_dump(&error), std::nullopt);
        EXPECT_NE(error.find(r.reason_part), std::string::npos) << error;
        EXPECT_EQ(output.count_logs("Bad live_crash.json: " + error), 1);
    }
}

TEST_F(crash_dump_reader, any_json_value_is_a_dump_and_brackets_in_strings_do_not_nest) {
    // The 300 brackets sit inside a string and do not add to the depth, which is one here.
    // Counting raw characters would refuse this valid dump.
    write_dump(std::string("[1, \"") + std::string(300, '[') + "\\\"\"]");
    const auto dump = read_crash_dump();
    ASSERT_TRUE(dump);
    EXPECT_TRUE(dump->is_array());
    // Exactly 128 levels is still accepted; the limit is inclusive.
    write_dump(std::string(128, '[') + std::string(128, ']'));
    EXPECT_TRUE(read_crash_dump());
}

TEST_F(crash_dump_reader, a_folder_in_place_of_the_dump_is_no_dump) {
    // A folder under the dump's name is treated like a missing dump, with an empty error, and not
    // as a bad one.
    fs::create_directories(dump_file());
    std::string error;
    EXPECT_EQ(load_crash_record(&error), std::nullopt);
    EXPECT_EQ(error, "");
}

#ifndef _WIN32
// A pipe would block the read until some writer came, and the proxy with it: only a regular file is
// a dump.
TEST_F(crash_dump_reader, a_pipe_in_place_of_the_dump_is_no_dump) {
    fs::create_directories(dump_file().parent_path());
    ASSERT_EQ(::mkfifo(dump_file().c_str(), 0600), 0);
    std::string error;
    EXPECT_EQ(load_crash_record(&error), std::nullopt);
    EXPECT_EQ(error, "");
    EXPECT_EQ(read_crash_dump(&error), std::nullopt);
}
#endif

TEST_F(crash_dump_reader, error_message_completed_from_the_crash_context) {
    struct row {
        json message;  // null: no member
        std::string context_message;
        std::string expected;
        bool completed;
    };
    // The context's message replaces one that says nothing: absent, blank, not a string, or
    // starting with "Fatal error!". A specific message such as "Access violation" is kept. The
    // replacement is trimmed and entity-decoded, and it has to say more itself, so a blank or
    // equally generic context message changes nothing.
    const row rows[] = {
        {"Fatal error!", "Assertion failed: Ptr != nullptr", "Assertion failed: Ptr != nullptr", true},
        {"Fatal error! [File:Foo.cpp]", "Assertion failed: x", "Assertion failed: x", true},
        {" \r\n\t", "Assertion failed: x", "Assertion failed: x", true},
        {nullptr, "  Ensure: y \n", "Ensure: y", true},
        {42, "Ensure: y", "Ensure: y", true},
        {"Access violation", "Assertion failed: x", "Access violation", false},
        {"Fatal error!", "a &amp;lt; b", "a &lt; b", true},
        {"Fatal error!", "   ", "Fatal error!", false},
        {"Fatal error!", "Fatal error! again", "Fatal error!", false},
    };
    for (const auto& r : rows) {
        json dump = {{"crash_origin", "game"}};
        if (!r.message.is_null()) dump["error_message"] = r.message;
        write_dump(dump);
        // Each row overwrites the same context file, stamped with the dump's own time so that it
        // lies within the matching window. The empty frame list leaves nothing to classify an
        // origin from.
        write_project_context("A", context_xml(r.context_message, {}), base_time);
        const auto record = load_crash_record();
        ASSERT_TRUE(record);
        if (r.completed) {
            EXPECT_EQ(record->value("error_message", json()), r.expected) << r.context_message;
            EXPECT_EQ(record->value("error_message_source", ""), "crash_context_xml");
        } else {
            // Comparing the whole record also proves that no source member was added when nothing
            // was completed.
            EXPECT_EQ(*record, dump) << r.context_message;
        }
    }
}

TEST_F(crash_dump_reader, crash_context_used_only_within_its_window_of_the_dump) {
    // The window runs from 30 seconds before the dump to 600 seconds after it, both ends included.
    // A context 31 seconds older or 601 seconds newer belongs to some other crash as far as the
    // record is concerned.
    const std::pair<double, bool> offsets[] = {{-30, true}, {-31, false}, {600, true}, {601, false}, {0, true}};
    for (const auto& [offset, used] : offsets) {
        write_dump(json{{"error_message", ""}}, base_time);
        write_project_context("A", context_xml("Assertion failed: w", {}), base_time + offset);
        const auto record = load_crash_record();
        ASSERT_TRUE(record);
        EXPECT_EQ(record->contains("error_message_source"), used) << offset;
    }
}

TEST_F(crash_dump_reader, origin_classified_from_the_top_non_system_frame) {
    struct row {
        json dump;
        std::vector<std::string> frames;
        std::string origin;
        std::string top_module;  // empty: no reclassification
    };
    const json unknown = {{"crash_origin", "unknown"},
                          {"project_name", "Proj"},
                          {"project_modules", {"MyGame", 7}},
                          {"dravik_modules", {"TessaronCore"}}};
    // System frames are skipped and the first remaining frame decides, so the engine is named in
    // the first row although a game frame lies below it. Reclassifying needs the text "unknown" as
    // origin and at least one of the two module-list members in the dump. That member may even be
    // something other than a list, and entries that are not strings, like the 7, are ignored. If
    // the stack holds only system frames, the origin stays unknown.
    const row rows[] = {
        {unknown,
         {"ntdll 0x1", "KERNELBASE.dll 0x2", "UnrealEditor-Engine.dll 0x3", "UnrealEditor-MyGame.dll 0x4"},
         "engine",
         "UnrealEditor-Engine.dll"},
        {unknown, {"ucrtbase.dll 0x1", "UnrealEditor-MyGame.dll 0x2"}, "game", "UnrealEditor-MyGame.dll"},
        {unknown, {"UnrealEditor-TessaronCore.dll 0x1"}, "dravik_plugin", "UnrealEditor-TessaronCore.dll"},
        {unknown, {"UnrealEditor-Proj.dll 0x1"}, "game", "UnrealEditor-Proj.dll"},
        {unknown, {"nvwgf2umx.dll 0x1"}, "third_party", "nvwgf2umx.dll"},
        {unknown, {"ntdll.dll 0x1", "kernel32.dll 0x2", "Unknown 0x3"}, "unknown", ""},
        {unknown, {}, "unknown", ""},
        {{{"crash_origin", "game"}, {"project_modules", json::array()}}, {"UnrealEditor-Engine.dll 0x1"}, "game", ""},
        {{{"project_modules", json::array()}}, {"UnrealEditor-Engine.dll 0x1"}, "", ""},
        {{{"crash_origin", "unknown"}, {"project_name", "Proj"}}, {"UnrealEditor-Engine.dll 0x1"}, "unknown", ""},
        {{{"crash_origin", "unknown"}, {"dravik_modules", "not a list"}},
         {"UnrealEditor-Engine.dll 0x1"},
         "engine",
         "UnrealEditor-Engine.dll"},
        {{{"crash_origin", 3}, {"project_modules", json::array()}}, {"UnrealEditor-Engine.dll 0x1"}, "", ""},
    };
    for (const auto& r : rows) {
        write_dump(r.dump);
        const fs::path context = write_project_context("A", context_xml("", r.frames), base_time);
        const auto record = load_crash_record();
        ASSERT_TRUE(record);
        // Without a reclassification the record must equal the dump exactly, so none of the
        // members checked below may have been added.
        if (r.top_module.empty()) {
            EXPECT_EQ(*record, r.dump) << r.dump.dump();
            continue;
        }
        EXPECT_EQ(record->value("crash_origin", ""), r.origin) << r.dump.dump();
        EXPECT_EQ(record->value("top_module", ""), r.top_module);
        // The origin the dump came with is kept under its own name, next to the new one and the
        // path of the context that led to it.
        EXPECT_EQ(record->value("live_stack_origin", ""), "unknown");
        EXPECT_EQ(record->value("origin_source", ""), "crash_context_xml");
        EXPECT_EQ(record->value("origin_context_path", ""), path_to_utf8(context));
    }
}

TEST_F(crash_dump_reader, newest_context_wins_and_ties_go_to_the_search_order) {
    // This file and the log file below are equally new, five seconds ahead of the third. The tie
    // goes to the project's log folder, which is searched before the engine's user folder.
    write_file(root.path() / "home/.config/Epic/UnrealEngine/5.8/Saved/Crashes/C/CrashContext.runtime-xml", "engine user",
               base_time + 5);
    const fs::path logs = write_file(project_dir / "Saved/Logs/CrashContext.runtime-xml", "logs", base_time + 5);
    write_project_context("A", "project", base_time);
    std::string path;
    EXPECT_EQ(find_crash_context(path), "logs");
    EXPECT_EQ(path, path_to_utf8(logs));

    // One second newer is enough to win from a folder that lost no tie: time comes first, and
    // search order matters only between equals.
    const fs::path local = write_file(root.path() / "local/UnrealEngine/5.8/Saved/Crashes/D/CrashContext.runtime-xml",
                                      "local", base_time + 6);
    EXPECT_EQ(find_crash_context(path), "local");
    EXPECT_EQ(path, path_to_utf8(local));
}

TEST_F(crash_dump_reader, links_and_folders_are_not_crash_contexts) {
    // The link's target is the newest file here, so following links would make it the result.
    // Neither it nor the folder bearing the context's name is taken, and the path stays empty.
    const fs::path real = write_file(root.path() / "elsewhere.xml", "linked", base_time + 10);
    fs::create_directories(project_dir / "Saved/Crashes/L");
    fs::create_symlink(real, project_dir / "Saved/Crashes/L/CrashContext.runtime-xml");
    fs::create_directories(project_dir / "Saved/Crashes/F/CrashContext.runtime-xml");
    std::string path;
    EXPECT_EQ(find_crash_context(path), std::nullopt);
    EXPECT_EQ(path, "");
    write_project_context("A", "plain", base_time);
    EXPECT_EQ(find_crash_context(path), "plain");
}

TEST_F(crash_dump_reader, without_a_project_only_engine_folders_are_searched) {
    settings().uproject_override.clear();
    // This context exists on disk but is not found, because without a project setting its folder
    // is not among those searched.
    write_project_context("A", "project", base_time);
    std::string path;
    EXPECT_EQ(find_crash_context(path), std::nullopt);
    write_file(root.path() / "home/Library/Application Support/Epic/UnrealEngine/5.8/Saved/Crashes/M/CrashContext.runtime-xml",
               "mac", base_time);
    EXPECT_EQ(find_crash_context(path), "mac");
}

TEST_F(crash_dump_reader, preview_is_capped_and_the_completion_read_is_bounded) {
    const std::string text = context_xml("Assertion failed: big", {}) + std::string(5000, 'x');
    write_project_context("A", text, base_time);
    std::string path;
    const auto preview = find_crash_context(path);
    ASSERT_TRUE(preview);
    // The preview ends after 4096 bytes plus a marker, while read_crash_context returns the text
    // whole. Completing a message from a preview could miss tags that lie beyond the cut.
    EXPECT_EQ(*preview, text.substr(0, 4096) + "...(truncated)");
    EXPECT_EQ(read_crash_context(std::nullopt, path), text);

    // Padding pushes the file over the size limit. It is then skipped entirely with a log line,
    // not read in part, and the record below comes back without a completed message.
    write_project_context("A", text + std::string(crash_context_max_bytes, ' '), base_time);
    EXPECT_EQ(read_crash_context(std::nullopt, path), std::nullopt);
    EXPECT_EQ(output.count_logs("bytes; not read."), 1);
    write_dump(json{{"error_message", ""}});
    EXPECT_EQ(*load_crash_record(), (json{{"error_message", ""}}));
}

TEST_F(crash_dump_reader, preview_cut_inside_a_character_stays_valid_utf8) {
    // The two-byte character straddles the 4096-byte cut. Cutting blindly would leave its first
    // byte alone, and dumping such a string throws in json.
    write_project_context("A", std::string(4095, 'a') + "\xC3\xA9", base_time);
    std::string path;
    const auto preview = find_crash_context(path);
    ASSERT_TRUE(preview);
    EXPECT_NO_THROW((void)json(*preview).dump());
}

TEST_F(crash_dump_reader, timestamp_from_the_record_or_the_fallback) {
    EXPECT_EQ(crash_timestamp(std::nullopt, 7), 7);
    // A time without a zone is read as UTC; base_time is that same moment. An absent record, an
    // unreadable or non-text time and a record that is no object give the fallback of 7.
    EXPECT_EQ(crash_timestamp(json{{"timestamp_iso", "2026-05-01T10:00:00"}}, 7), base_time);
    EXPECT_EQ(crash_timestamp(json{{"timestamp_iso", "yesterday"}}, 7), 7);
    EXPECT_EQ(crash_timestamp(json{{"timestamp_iso", 5}}, 7), 7);
    EXPECT_EQ(crash_timestamp(json::array(), 7), 7);
}

TEST_F(crash_dump_reader, non_object_dumps_pass_through_unchanged) {
    // The context could supply both a message and an origin, so unchanged results show that values
    // other than objects are not touched. A JSON null is still a dump, distinct from having none.
    write_project_context("A", context_xml("Assertion failed: x", {"UnrealEditor-Engine.dll 0x1"}), base_time);
    for (const json& dump : {json::array({1}), json("text"), json(nullptr)}) {
        write_dump(dump);
        EXPECT_EQ(load_crash_record(), dump);
    }
}

}  // namespace
