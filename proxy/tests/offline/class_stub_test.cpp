// generate_class_stub over the fixture index: the constructor form chosen from the parent's
// constructors, the include found from the parent's header, and the refusals.
#include <gtest/gtest.h>

#include "offline_fixture.h"

namespace offline_test {
namespace {

// Parents beside the fixture's AActor (no constructor rows): one taking an object initializer,
// declared in a .cpp row first and a header second; one with both constructor forms; one in a
// private header; one without an indexed file; and a struct.
const char* const stub_rows = R"sql(
INSERT INTO files (id, path) VALUES
  (500, '/UE/Engine/Source/Runtime/UMG/Private/InitParent.cpp'),
  (501, 'D:\UE\Engine\Source\Runtime\UMG\Public\Layout\InitParent.h'),
  (502, '/UE/Engine/Source/Runtime/UMG/Private/MixedParent.cpp'),
  (503, '/UE/Engine/Source/Runtime/UMG/Private/Detail/PrivateParent.h'),
  (504, '/UE/Engine/Source/Runtime/Core/Public/Math/Vector.h');
INSERT INTO symbols (id, name, qualified_name, kind, file_id, line_start, line_end, signature) VALUES
  (500, 'UInitParent', 'UInitParent', 'class', 500, 10, 40, ''),
  (501, 'UInitParent', 'UInitParent', 'class', 501, 5, 5, ''),
  (502, 'UInitParent', 'UInitParent::UInitParent', 'function', 500, 12, 12, 'UInitParent(const FObjectInitializer& ObjectInitializer)'),
  (503, 'UInitParent', 'UInitParent::UInitParent', 'function', 501, 20, 20, 'explicit UInitParent(const FObjectInitializer& In, int32 N)'),
  (504, 'UInitParent', 'UInitParent::UInitParent', 'function', 501, 21, 21, ''),
  (505, 'UInitParent', 'UInitParent::UInitParent', 'function', 501, 22, 22, 'void Other()'),
  (510, 'AMixedParent', 'AMixedParent', 'class', 502, 1, 30, ''),
  (511, 'AMixedParent', 'AMixedParent::AMixedParent', 'function', 502, 3, 3, 'AMixedParent(const FObjectInitializer& ObjectInitializer)'),
  (512, 'AMixedParent', 'AMixedParent::AMixedParent', 'function', 502, 4, 4, 'AMixedParent()'),
  (520, 'UPrivateParent', 'UPrivateParent', 'class', 503, 1, 9, ''),
  (530, 'UNoFile', 'UNoFile', 'class', 999, 1, 9, ''),
  (540, 'FVector', 'FVector', 'struct', 504, 1, 90, '');
INSERT INTO symbols_fts (rowid, name, qualified_name, docstring) SELECT id, name, qualified_name, '' FROM symbols WHERE id >= 500;
)sql";

class class_stub : public source_db {
protected:
    void SetUp() override {
        source_db::SetUp();
        engine_sql(stub_rows);
    }
};

std::string plain_stub(const std::string& include) {
    return "// === MyActor.h ===\n#pragma once\n\n#include \"CoreMinimal.h\"\n" + include +
           "#include \"MyActor.generated.h\"\n\nUCLASS()\nclass MYGAME_API AMyActor : public AActor\n{\n\tGENERATED_BODY()\n\n"
           "public:\n\tAMyActor();\n};\n\n// === MyActor.cpp ===\n#include \"MyActor.h\"\n\nAMyActor::AMyActor()\n{\n}\n\n";
}

TEST_F(class_stub, GoldenStubs) {
    const std::string initializer =
        "// === Panel.h ===\n#pragma once\n\n#include \"CoreMinimal.h\"\n#include \"Layout/InitParent.h\"\n"
        "#include \"Panel.generated.h\"\n\nUCLASS()\nclass MY_UI2_API UPanel : public UInitParent\n{\n\tGENERATED_BODY()\n\n"
        "public:\n\tUPanel(const FObjectInitializer& ObjectInitializer);\n};\n\n"
        "// === Panel.cpp ===\n#include \"Panel.h\"\n\nUPanel::UPanel(const FObjectInitializer& ObjectInitializer)\n"
        "\t: Super(ObjectInitializer)\n{\n}\n\n";
    const std::string mixed =
        "// === Mixed.h ===\n#pragma once\n\n#include \"CoreMinimal.h\"\n#include \"MixedParent.cpp\"\n"
        "#include \"Mixed.generated.h\"\n\nUCLASS()\nclass GAME_API Mixed : public AMixedParent\n{\n\tGENERATED_BODY()\n\n"
        "public:\n\tMixed();\n};\n\n// === Mixed.cpp ===\n#include \"Mixed.h\"\n\nMixed::Mixed()\n{\n}\n\n";
    check("generate_class_stub",
          {
              // A parent without constructor rows: the plain form.
              {{{"parent", "AActor"}, {"class_name", "AMyActor"}, {"module", "MyGame"}}, false,
               plain_stub("#include \"GameFramework/Actor.h\"\n")},
              // Positional only (an array parameter), in the order parent, class name, module.
              {{{"parent", json::array({"AActor", "AMyActor", "MyGame"})}}, false, plain_stub("#include \"GameFramework/Actor.h\"\n")},
              // Every qualifying constructor takes an initializer; the header row wins over the .cpp row.
              {{{"parent", "UInitParent"}, {"class_name", "UPanel"}, {"module", "my_ui2"}}, false, initializer},
              // One plain constructor more: the plain form; no header row: the parent's own file.
              {{{"parent", "AMixedParent"}, {"class_name", "Mixed"}, {"module", "Game"}}, false, mixed},
          });
    const answer private_parent = run("source", "generate_class_stub", {{"parent", "UPrivateParent"}, {"class_name", "UI"}, {"module", "M"}});
    EXPECT_FALSE(private_parent.is_error);
    EXPECT_EQ(private_parent.text.rfind("// === I.h ===\n#pragma once\n\n#include \"CoreMinimal.h\"\n#include \"Detail/PrivateParent.h\"\n"
                                        "#include \"I.generated.h\"\n\n",
                                        0),
              0u)
        << private_parent.text;
    EXPECT_EQ(private_parent.text.find("WARNING"), std::string::npos);
    EXPECT_NE(private_parent.text.find("class M_API UI : public UPrivateParent\n"), std::string::npos);
    const answer actor = run("source", "generate_class_stub", {{"parent", "AActor"}, {"class_name", "Actor"}, {"module", "M"}});
    EXPECT_EQ(actor.text.rfind("// === Actor.h ===\n", 0), 0u) << actor.text;
    // The index has no file for the parent: no include line for it.
    const answer no_file = run("source", "generate_class_stub", {{"parent", "UNoFile"}, {"class_name", "A"}, {"module", "M"}});
    EXPECT_EQ(no_file.text.rfind("// === A.h ===\n#pragma once\n\n#include \"CoreMinimal.h\"\n#include \"A.generated.h\"\n\nUCLASS()\n", 0), 0u)
        << no_file.text;
}

TEST_F(class_stub, UsageErrorsAndUnusableParents) {
    const std::string usage = "generate_class_stub requires parent, class_name, and module";
    auto not_found = [](const std::string& parent) {
        return "Parent class '" + parent + "' not found in the source index. Run source.trigger_reindex if it is a project type.";
    };
    auto not_identifier = [](const std::string& what, const std::string& name) {
        return "generate_class_stub: " + what + " '" + name + "' is not a C++ identifier (letters, digits and '_', not beginning "
               "with a digit).";
    };
    check("generate_class_stub",
          {
              {json::object(), true, usage},
              {{{"parent", "AActor"}, {"class_name", "AMine"}}, true, usage},
              // An empty class name is not taken from the positional list.
              {{{"parent", "AActor"}, {"class_name", ""}, {"module", "Game"}}, true, usage},
              // Without a parent the class name stands first in the positional list and is taken as the parent.
              {{{"class_name", "AMine"}, {"module", "Game"}}, true, not_found("AMine")},
              {{{"parent", "ANothing"}, {"class_name", "AMine"}, {"module", "Game"}}, true, not_found("ANothing")},
              {{{"parent", "FNothing"}, {"class_name", "AMine"}, {"module", "Game"}}, true, not_found("FNothing")},
              // A prefix of an indexed class is not that class.
              {{{"parent", "UInitPar"}, {"class_name", "AMine"}, {"module", "Game"}}, true, not_found("UInitPar")},
              {{{"parent", "FVector"}, {"class_name", "AMine"}, {"module", "Game"}}, true,
               "Parent 'FVector' is not a UCLASS-derived type. generate_class_stub v1 supports UCLASS-derived parents only "
               "(no USTRUCT/UENUM/UINTERFACE)."},
              // Names become code: only identifiers.
              {{{"parent", "AActor"}, {"class_name", "AMine; int x"}, {"module", "Game"}}, true, not_identifier("class_name", "AMine; int x")},
              {{{"parent", "AActor"}, {"class_name", "AMine"}, {"module", "Game_API\n#define X"}}, true,
               not_identifier("module", "Game_API\n#define X")},
              {{{"parent", "AActor {};\nclass B : public AActor"}, {"class_name", "AMine"}, {"module", "Game"}}, true,
               not_identifier("parent", "AActor {};\nclass B : public AActor")},
              {{{"parent", "AActor"}, {"class_name", "1Mine"}, {"module", "Game"}}, true, not_identifier("class_name", "1Mine")},
              {{{"parent", "AActor"}, {"class_name", "AMine"}, {"module", "G\xC3\xA4me"}}, true, not_identifier("module", "G\xC3\xA4me")},
          });
}

}  // namespace
}  // namespace offline_test
