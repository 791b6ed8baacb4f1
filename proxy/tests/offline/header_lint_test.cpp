// The header lint: its text functions, each rule on a small header of its own, a clean header, and
// the reading of the named file (confined to the engine tree and the project, bounded in size).
#include <gtest/gtest.h>

#include <fstream>

#include "offline/header_lint.h"
#include "offline/offline_engine.h"
#include "offline_fixture.h"

namespace offline_test {
namespace {

// Checks the header lint from the bottom up: first the functions that strip comments, parse macros
// and take paths apart, then whole headers sent through the `lint_header` action. The
// `header_lint` fixture builds a project beside the engine tree, writes small headers into it and
// compares the complete report, so an extra, missing or reordered finding fails a test. Findings
// are not errors: the error flag is set only when a file cannot or may not be read. The last tests
// cover very long lines, the size limit and files outside the permitted trees.
const std::string em_dash = "\xE2\x80\x94";

TEST(header_lint_text, CommentsAndBlanks) {
    struct strip_case {
        const char* line;
        bool in_comment;
        const char* expected;
        bool in_comment_after;
    } cases[] = {
        {"int a; /* x */ int b;", false, "int a;  int b;", false},
        {"a /* one */ b /* two */ c", false, "a  b  c", false},
        {"a /* open", false, "a ", true},
        {"still */ b", true, " b", false},
        {"all comment", true, "", true},
        {"*", true, "", true},
        {"/*/", false, "", true},
        {"x", false, "x", false},
        {"", false, "", false},
        // A "/*" after "//" still opens a block comment.
        {"code // note /* tail", false, "code // note ", true},
    };
    for (const auto& each : cases) {
        // A copy, because the call updates the flag in place; a scan of a whole file carries it
        // from one line to the next.
        bool in_comment = each.in_comment;
        EXPECT_EQ(tq::strip_block_comments(each.line, in_comment), each.expected) << each.line;
        EXPECT_EQ(in_comment, each.in_comment_after) << each.line;
    }
    // The cut is made at the first `//`, so a second one goes with the rest, and the blank before
    // it stays. A single slash is no comment.
    EXPECT_EQ(tq::strip_line_comment("int a; // note // more"), "int a; ");
    EXPECT_EQ(tq::strip_line_comment("/"), "/");
    EXPECT_EQ(tq::strip_line_comment("a / b"), "a / b");
    EXPECT_EQ(tq::trim_blanks(" \t x y \r\n"), "x y");
    EXPECT_EQ(tq::trim_blanks("\r\n\t "), "");
}

TEST(header_lint_text, ReflectionMacroSpecifiers) {
    using list = std::vector<std::string>;
    // Commas inside quotes or nested parentheses do not split the list, and an escaped quote does
    // not end a string. Of `Category="A, B"` only the name `Category` is kept. The macro must be
    // the first thing on the line and be followed by a parenthesis, with blanks allowed before it;
    // `UCLASSES()` shows that a longer word does not match.
    struct macro_case {
        std::string text;
        bool is_macro;
        const char* macro;
        list specifiers;
    } cases[] = {
        {"UPROPERTY(EditAnywhere, Blueprintreadwrite, Category=\"A, B\")", true, "UPROPERTY",
         {"EditAnywhere", "Blueprintreadwrite", "Category"}},
        {"  UCLASS ( meta=(DisplayName=\"x (y)\", ToolTip=\"a,b\"), Abstract )", true, "UCLASS", {"meta", "Abstract"}},
        {"UPROPERTY(ReplicatedUsing = OnRep_Health)", true, "UPROPERTY", {"ReplicatedUsing"}},
        {"UFUNCTION(Category=\"say \\\"hi\\\", \", Exec) void F();", true, "UFUNCTION", {"Category", "Exec"}},
        {"UFUNCTION()", true, "UFUNCTION", {}},
        // Not names: empty, a value alone, characters outside identifiers.
        {"UENUM(, =x, Some Thing, Flags)", true, "UENUM", {"Flags"}},
        // The list goes on past the text.
        {"UPROPERTY(EditAnywhere,", true, "UPROPERTY", {}},
        {"USTRUCT", false, "", {}},
        {"UCLASSES()", false, "", {}},
        {"x UCLASS()", false, "", {}},
        {"UDELEGATE()", false, "", {}},
        {"UINTERFACE\t(MinimalAPI)", true, "UINTERFACE", {"MinimalAPI"}},
    };
    for (const auto& each : cases) {
        std::string macro;
        // Filled beforehand to show that the parser clears the list. Otherwise `UFUNCTION()` would
        // return the old entry instead of nothing.
        list specifiers = {"stale"};
        EXPECT_EQ(tq::parse_reflection_macro(each.text, macro, specifiers), each.is_macro) << each.text;
        // When the text is no macro, what the outputs hold is left open.
        if (!each.is_macro) continue;
        EXPECT_EQ(macro, each.macro) << each.text;
        EXPECT_EQ(specifiers, each.specifiers) << each.text;
    }
}

TEST(header_lint_text, PathsModulesAndStems) {
    // The module is the folder after `Source`, and it counts only with a separator on both sides:
    // `/p/Source/MyGame` ends too early and `Source/X/a.h` starts too late, so both give an empty
    // name. Backslashes separate as well. The stem loses only the last extension, so `A.b.h`
    // becomes `A.b` and `.h` becomes empty.
    struct path_case {
        const char* path;
        const char* module;
        const char* stem;
        const char* file_name;
    } cases[] = {
        {"/p/Game/Source/MyGame/Public/MyActor.h", "MyGame", "MyActor", "MyActor.h"},
        {"C:\\p\\Source\\MyGame\\MyActor.h", "MyGame", "MyActor", "MyActor.h"},
        {"/UE/Engine/Source/Runtime/Core/Public/A.b.h", "Runtime", "A.b", "A.b.h"},
        {"/p/Source/MyGame", "", "MyGame", "MyGame"},
        {"/p/Source/", "", "", ""},
        {"/Source/", "", "", ""},
        {"Source/X/a.h", "", "a", "a.h"},
        {"Makefile", "", "Makefile", "Makefile"},
        {".h", "", "", ".h"},
        {"", "", "", ""},
    };
    for (const auto& each : cases) {
        EXPECT_EQ(tq::module_from_path(each.path), each.module) << each.path;
        EXPECT_EQ(tq::header_stem(each.path), each.stem) << each.path;
        EXPECT_EQ(tq::path_file_name(each.path), each.file_name) << each.path;
    }
}

// Adds a game project to the engine tree and database of `source_db`, so that headers can be
// placed in a project module, in the engine or outside both.
class header_lint : public source_db {
protected:
    void SetUp() override {
        source_db::SetUp();
        // The folder that would hold the project index. The shown calls pass the index path
        // without creating the file.
        fs::create_directories(project() / "Saved" / "Dravik");
        fs::create_directories(module_dir());
    }

    fs::path project() const { return dir.path() / "Game"; }
    fs::path module_dir() const { return project() / "Source" / "MyGame" / "Public"; }

    // Writes in binary mode so that line endings reach the lint as given, creates folders as
    // needed and returns the path in the form the action takes.
    std::string write(const fs::path& path, const std::string& text) const {
        fs::create_directories(path.parent_path());
        std::ofstream(path, std::ios::binary) << text;
        return path.string();
    }

    // Runs the action through the real entry point. Apart from the header's own path, the index
    // path is the only argument that tells where the project lies.
    answer lint(const json& params) const {
        answer result;
        result.text = tq::run_offline_query("source", "lint_header", params, dir.path().string(),
                                            (project() / "Saved" / "Dravik" / "ProjectIndex.db").string(), result.is_error);
        return result;
    }
    answer lint_path(const std::string& path) const { return lint({{"file_path", path}}); }
};

TEST_F(header_lint, EachRuleOnItsOwnHeader) {
    const std::string not_processed = "UPROPERTY/UFUNCTION found but the file declares no reflected type (UCLASS/USTRUCT) " +
                                      em_dash + " the macro will not be processed by UHT.";
    struct rule_case {
        const char* file_name;
        std::string text;
        std::string expected;
    } cases[] = {
        {"Hero.h",
         "#pragma once\n#include \"Hero.generated.h\"\nUCLASS(Blueprintable, Bogus, meta=(DisplayName=\"x\"))\n"
         "class MYGAME_API AHero : public AActor\n{\n\tGENERATED_BODY()\n"
         "\tUPROPERTY(EditAnywhere, Blueprintreadwrite, Category=\"A, B\")\n\tint32 Health;\n"
         "\tUPROPERTY(EditAnywhere, Foo, Deprecated)\n\tint32 Old;\n"
         "\tUPROPERTY(EditAnywhere,\n\t\tFoo)\n\tint32 Split;\n};\n",
         "[warning] L3 (invalid_specifier): Unknown specifier token 'Bogus' " + em_dash + " UHT accepts no such specifier on UCLASS.\n"
         "[warning] L9 (invalid_specifier): Unknown specifier token 'Foo' " + em_dash + " UHT accepts no such specifier on UPROPERTY.\n"
         "[warning] L9 (invalid_specifier): Unknown specifier token 'Deprecated' " + em_dash +
             " UHT accepts no such specifier on UPROPERTY.\n"},
        // No UCLASS declaration recorded: line 0.
        {"Stats.h", "#pragma once\n#include \"Stats.generated.h\"\nUSTRUCT(BlueprintType)\nstruct FStats\n{\n\tint32 Value;\n};\n",
         "[error] L0 (missing_generated_body): Reflected type (UCLASS/USTRUCT) is missing a GENERATED_BODY() macro.\n"},
        {"Pawnish.h", "#include \"Pawnish.generated.h\"\nUCLASS()\nclass MYGAME_API APawnish : public APawn\n{\n};\n",
         "[error] L3 (missing_generated_body): Reflected type (UCLASS/USTRUCT) is missing a GENERATED_BODY() macro.\n"},
        {"Door.h",
         "#pragma once\n#include \"Door.generated.h\"\n#include <Engine/Door.h>\nUCLASS()\nclass MYGAME_API ADoor : public AActor\n"
         "{\n\tGENERATED_BODY()\n};\n",
         "[error] L2 (generated_h_not_last): '*.generated.h' must be the LAST #include (an include at line 3 follows it: "
         "\"Engine/Door.h\").\n"},
        // Of two generated includes the later one counts: last, and named after the header.
        {"Gate.h",
         "#include \"Old.generated.h\"\n#include \"Gate.generated.h\"\nUCLASS()\nclass MYGAME_API AGate : public AActor\n"
         "{\n\tGENERATED_BODY()\n};\n",
         "Clean -- no lint findings.\n"},
        {"Lamp.h",
         "#pragma once\n#include \"CoreMinimal.h\"\nUCLASS()\nclass MYGAME_API ALamp : public AActor\n{\n"
         "\tGENERATED_UCLASS_BODY()\n};\n",
         "[error] L6 (missing_generated_h_include): Reflected type uses GENERATED_BODY() but no '*.generated.h' include is "
         "present (must be last).\n"},
        // Any NAME_API token counts; a UCLASS macro and class keyword on one line are not a declaration.
        {"Crate.h",
         "#include \"Crate.generated.h\"\nUCLASS()\nclass ACrate : public AActor\n{\n\tGENERATED_BODY()\n};\n"
         "UCLASS()\nclass ENGINE_API ABarrel : public AActor\n{\n\tGENERATED_BODY()\n};\n"
         "UCLASS() class AInline : public AActor\n{\n\tGENERATED_BODY()\n};\nstruct FLater {};\n",
         "[warning] L3 (missing_api_macro): UCLASS-declared type 'ACrate' is missing the 'MYGAME_API' export macro (class "
         "ACrate ...).\n"
         "[warning] L16 (missing_api_macro): UCLASS-declared type 'FLater' is missing the 'MYGAME_API' export macro (class "
         "FLater ...).\n"},
        {"MyActor.h",
         "#include \"Gen/MyActorBase.generated.h\"\nUCLASS()\nclass MYGAME_API AMyActor : public AActor\n{\n"
         "\tGENERATED_BODY()\n};\n",
         "[error] L1 (generated_h_name_mismatch): 'MyActorBase.generated.h' does not match the header file name 'MyActor.h' " +
             em_dash + " the GENERATED_BODY pairing requires \"MyActor.generated.h\".\n"},
        // Two rules on one line come in rule-name order; letter case counts in the name check.
        {"Shelf.h",
         "#include \"shelf.generated.h\"\n#include \"Other.h\"\nUCLASS()\nclass MYGAME_API AShelf : public AActor\n{\n"
         "\tGENERATED_BODY()\n};\n",
         "[error] L1 (generated_h_name_mismatch): 'shelf.generated.h' does not match the header file name 'Shelf.h' " + em_dash +
             " the GENERATED_BODY pairing requires \"Shelf.generated.h\".\n"
             "[error] L1 (generated_h_not_last): '*.generated.h' must be the LAST #include (an include at line 2 follows it: "
             "\"Other.h\").\n"},
        {"Plain.h",
         "#pragma once\nclass FPlain\n{\n\tUFUNCTION\n\tUPROPERTY(EditAnywhere)\n\tint32 Value;\n\t/* UPROPERTY() */\n"
         "\t// UFUNCTION()\n\tUFUNC\n};\n",
         "[error] L4 (reflected_member_in_non_reflected_type): " + not_processed + "\n[error] L5 "
         "(reflected_member_in_non_reflected_type): " + not_processed + "\n"},
        // A reflected type anywhere silences the member rule.
        {"With.h", "UPROPERTY()\nint32 Value;\nUSTRUCT()\nstruct FWith\n{\n};\n",
         "[error] L0 (missing_generated_body): Reflected type (UCLASS/USTRUCT) is missing a GENERATED_BODY() macro.\n"},
        // "/*" after "//" hides the lines up to "*/", the UCLASS among them.
        {"Hidden.h", "#pragma once\n// note /*\nUCLASS()\nclass AHidden {};\n*/\nUPROPERTY()\n",
         "[error] L6 (reflected_member_in_non_reflected_type): " + not_processed + "\n"},
    };
    for (const auto& each : cases) {
        // The file name matters as much as the text: the generated include is compared with it,
        // and the `MyGame` folder yields the expected `MYGAME_API`.
        const answer result = lint_path(write(module_dir() / each.file_name, each.text));
        EXPECT_FALSE(result.is_error) << each.file_name << "\n" << result.text;
        // Compares the whole report, so each header also proves that the other rules stay silent
        // on it.
        EXPECT_EQ(result.text, each.expected) << each.file_name;
    }
}

TEST_F(header_lint, CleanHeadersAndWhereTheExportMacroComesFrom) {
    const std::string clean =
        "#pragma once\n\n#include \"CoreMinimal.h\"\n#include \"GameFramework/Actor.h\"\n#include \"Clean.generated.h\"\n\n"
        "/** A clean actor. */\nUCLASS(BlueprintType, meta = (DisplayName = \"Clean (Actor)\"))\n"
        "class MYGAME_API AClean : public AActor\n{\n\tGENERATED_BODY()\n\npublic:\n"
        "\tUPROPERTY(EditAnywhere, blueprintREADwrite, CATEGORY = \"Clean|Stats\")\n\tfloat Health = 100.f;\n\n"
        "\tUFUNCTION(BlueprintCallable, Server, Reliable, WithValidation)\n\tvoid Heal(float Amount);\n};\n";
    std::string crlf;
    // Turns every newline into a carriage return and a newline, giving the same header with
    // Windows line endings.
    for (const char c : clean) crlf += c == '\n' ? std::string("\r\n") : std::string(1, c);
    // A file that is empty, blank or made only of comments is clean as well: with no reflected
    // type there is nothing to demand of it.
    for (const auto& [name, text] : std::vector<std::pair<std::string, std::string>>{
             {"Clean.h", clean}, {"Empty.h", ""}, {"Blank.h", "\n\n  \t\n"}, {"Comments.h", "// one\n/* two\n three */\n"}}) {
        const answer result = lint_path(write(module_dir() / name, name == "Comments.h" ? text : text));
        EXPECT_EQ(result.text, "Clean -- no lint findings.\n") << name;
        EXPECT_FALSE(result.is_error) << name;
    }
    fs::create_directories(project() / "Source" / "MyGame" / "Win");
    // The header includes `Clean.generated.h`, so the copy must keep the name Clean.h and needs
    // another folder. `MyGame` is still the folder after `Source`, so the export macro does not
    // change.
    EXPECT_EQ(lint_path(write(project() / "Source" / "MyGame" / "Win" / "Clean.h", crlf)).text, "Clean -- no lint findings.\n");

    // Outside a module folder no export macro is expected; in the engine tree the folder after
    // "Source" names it.
    const std::string bare = "#include \"Thing.generated.h\"\nUCLASS()\nclass AThing : public UObject\n{\n\tGENERATED_BODY()\n};\n";
    // This path has no `Source` folder and so yields no module, which switches the export macro
    // rule off for a class that lacks the macro.
    EXPECT_EQ(lint_path(write(project() / "Thing.h", bare)).text, "Clean -- no lint findings.\n");
    // The module is `Runtime`, the folder right after `Source`, and not `Core` below it; in upper
    // case this gives `RUNTIME_API`.
    EXPECT_EQ(lint_path(write(root() / "Engine" / "Source" / "Runtime" / "Core" / "Public" / "Thing.h", bare)).text,
              "[warning] L3 (missing_api_macro): UCLASS-declared type 'AThing' is missing the 'RUNTIME_API' export macro "
              "(class AThing ...).\n");
}

TEST_F(header_lint, LongLinesAreScannedWithoutRecursion) {
    // A backtracking regex recurses per character and overflows the stack on lines like these.
    const std::string text = std::string(300000, ' ') + "#include \"Huge.generated.h\"\nUCLASS()\nclass " +
                             std::string(1000000, 'A') + "_API AHuge : public AActor\n{\n\tGENERATED_BODY()\n\tUPROPERTY(" +
                             std::string(500000, 'x') + ")\n" + std::string(400000, '\t') + "UFUNCTION(Foo)\n};\n";
    const answer result = lint_path(write(module_dir() / "Huge.h", text));
    EXPECT_EQ(result.text.substr(0, 30), "[warning] L6 (invalid_specifie") << result.text.substr(0, 200);
    EXPECT_EQ(result.text.find("L6", 30), std::string::npos) << result.text.size();
    EXPECT_EQ(result.text.substr(result.text.rfind("[warning] L7")),
              "[warning] L7 (invalid_specifier): Unknown specifier token 'Foo' " + em_dash + " UHT accepts no such specifier on UFUNCTION.\n");
}

TEST_F(header_lint, UsageErrorsAndUnreadableFiles) {
    const std::string missing = (module_dir() / "Missing.h").string();
    // An empty path is treated like a missing one. A folder gives the same error as a file that
    // does not exist, and both paths lie inside the project, so the refusal for outside paths does
    // not come first.
    struct error_case {
        json params;
        std::string expected;
    } cases[] = {
        {json::object(), "lint_header requires a file_path argument"},
        {{{"file_path", ""}}, "lint_header requires a file_path argument"},
        {{{"file_path", missing}}, "Could not read header file: " + missing},
        {{{"file_path", module_dir().string()}}, "Could not read header file: " + module_dir().string()},
    };
    for (const auto& each : cases) {
        const answer result = lint(each.params);
        EXPECT_TRUE(result.is_error) << each.params.dump();
        EXPECT_EQ(result.text, each.expected) << each.params.dump();
    }

    // Bounded: a file beyond the limit is refused before it is scanned.
    const std::string big = (module_dir() / "Big.h").string();
    {
        // The inner block closes the stream, so that all bytes are on disk before the lint looks
        // at the size.
        std::ofstream file(big, std::ios::binary);
        const std::string block(1024 * 1024, 'x');
        // Sixteen blocks of 1 MiB make 16777216 bytes, exactly the limit, and the single byte
        // after the loop goes one beyond it.
        for (int i = 0; i < 16; ++i) file << block;
        file << "x";
    }
    const answer refused = lint_path(big);
    EXPECT_TRUE(refused.is_error);
    EXPECT_EQ(refused.text, "Header file too large to lint: " + big + " (the limit is 16777216 bytes)");
    // Cut back to exactly 16777216 bytes the file is accepted, so the limit itself is allowed. It
    // is then one single line, scanned to its end.
    fs::resize_file(big, 16 * 1024 * 1024);
    EXPECT_EQ(lint_path(big).text, "Clean -- no lint findings.\n");
}

TEST_F(header_lint, OnlyFilesOfTheEngineTreeAndTheProject) {
    // Lies in the scratch folder directly above the project and outside the engine tree. Its one
    // line would produce a finding, which lets the checks below show whether it was read.
    std::ofstream(dir.path() / "Secret.h") << "UFUNCTION()\n";
    fs::create_symlink(dir.path() / "Secret.h", module_dir() / "Link.h");
    // A linked folder, so the escape sits in the middle of the path and not in its last part.
    fs::create_symlink(dir.path(), module_dir() / "up");
    // Contains `..` but resolves to a file inside the module, so it must be accepted: the resolved
    // place decides, not the spelling.
    const std::string inside = (module_dir() / ".." / "Public" / "Inside.h").string();
    write(module_dir() / "Inside.h", "UFUNCTION()\n");
    // Inside.h does produce a finding, yet the flag stays clear, since a finding is a result and
    // not a failure.
    EXPECT_FALSE(lint_path(inside).is_error) << lint_path(inside).text;
    // The four `..` steps climb from Public through MyGame, Source and Game to the scratch folder,
    // so this path names the same Secret.h while its text begins inside the module.
    for (const std::string& path : {(dir.path() / "Secret.h").string(), (module_dir() / "Link.h").string(),
                                    (module_dir() / "up" / "Secret.h").string(), module_dir().string() + "/../../../../Secret.h",
                                    std::string("/etc/passwd")}) {
        const answer result = lint_path(path);
        EXPECT_TRUE(result.is_error) << path;
        EXPECT_EQ(result.text.rfind("lint_header: '", 0), 0u) << result.text;
        EXPECT_NE(result.text.find("lies outside the engine source and the project"), std::string::npos) << result.text;
        // The rule name would appear if Secret.h had been linted, so its absence shows that the
        // refusal gives away nothing of the file's content.
        EXPECT_EQ(result.text.find("reflected_member"), std::string::npos) << result.text;
    }
}

}  // namespace
}  // namespace offline_test
