// The curated descriptions of the namespace tools and their 500-character cut.
#include <gtest/gtest.h>

#include "TessaronTestUtils.h"
#include "TessaronToolRegistry.h"

using namespace TessaronTest;

namespace
{
	struct FDescriptionRow
	{
		const char* Namespace;
		int32 Length; // in UTF-16 units, after the cut
		const char* Start;
		const char* End;
	};

	const std::vector<FDescriptionRow> Rows = {
		{ "asset", 454, "AI media generation.", "port_query`." },
		{ "import", 462, "Import existing 3D a", "sset_query`." },
		{ "ai", 363, "UE **gameplay** AI a", "sset_query`." },
		{ "audio", 372, "UE **audio asset edi", "rate_music)." },
		{ "blueprint", 412, "Blueprint authoring:", "spawn actor." },
		{ "mesh", 307, "Static + Skeletal me", "the project." },
		{ "animation", 326, "Animation authoring:", "g scaffolds." },
		{ "niagara", 293, "Niagara FX authoring", ", asset I/O." },
		{ "material", 312, "Material graph autho", "oss project." },
		{ "ui", 361, "UMG widget Blueprint", "integration." },
		{ "mvvm", 220, "Model-View-ViewModel", "el property." },
		{ "gas", 199, "Gameplay Ability Sys", "d templates." },
		{ "input", 416, "Enhanced Input asset", "put_action)." },
		{ "blender", 479, "Blender as a mesh ba", " user click." },
		{ "localization", 315, "Read-only localizati", "rint_query`." },
		{ "pie", 432, "Drive a running Play", "_play first." },
		{ "sequencer", 254, "Level Sequence autho", "e scaffolds." },
		{ "level_sequence", 275, "Level Sequence helpe", " management." },
		{ "landscape", 191, "Landscape authoring:", "weight maps." },
		{ "foliage", 193, "Foliage authoring: f", "ume helpers." },
		{ "meshterrain", 500, "UE 5.8 Mesh Terrain ", "gin. Editor-" },
		{ "editor", 253, "Editor-level operati", "ime control." },
		{ "editor_utility", 189, "Editor Utility Widge", "ity widgets." },
		{ "project", 247, "Project-wide search ", " namespaces." },
		{ "source", 237, "**C++ source code** ", "ject_query`." },
		{ "config", 240, "Project + engine `.i", ". Read-only." },
		{ "python", 340, "Execute a Python scr", ", and safer." },
		{ "toolset", 500, "Runtime tool authori", "equires the " },
		{ "cppreflect", 347, "UHT C++ reflection q", "se `source`." },
		{ "decision", 262, "Architectural decisi", " wrote down." },
		{ "risk", 271, "Change-risk signals ", "ly to break." },
		{ "network", 282, "Replication + RPC re", "on required." },
		{ "pipeline", 276, "Composed multi-names", "all by call." },
		{ "reflect", 244, "Reflection-index mai", "ge refactor." },
		{ "chooser", 231, "Chooser Table author", "n selection." },
		{ "combograph", 183, "(Third-party plugin)", "the project." },
		{ "logicdriver", 189, "(Third-party plugin)", "the project." },
	};

	bool StartsWith(const std::string& Text, const std::string& Prefix) { return Text.rfind(Prefix, 0) == 0; }
	bool EndsWith(const std::string& Text, const std::string& Suffix)
	{
		return Text.size() >= Suffix.size() && Text.compare(Text.size() - Suffix.size(), Suffix.size(), Suffix) == 0;
	}
}

TEST(NamespaceDescriptions, EveryRowComesBackWholeOrCutToTheLimit)
{
	ASSERT_EQ(Rows.size(), 37u);
	const FTessaronToolRegistry& Registry = FTessaronToolRegistry::Get();
	for (const FDescriptionRow& Row : Rows)
	{
		SCOPED_TRACE(Row.Namespace);
		const FString Description = Registry.GetNamespaceDescription(Str(Row.Namespace));
		const std::string Text = Utf8(Description);
		EXPECT_EQ(Description.Len(), Row.Length);
		EXPECT_TRUE(StartsWith(Text, Row.Start)) << Text;
		EXPECT_TRUE(EndsWith(Text, Row.End)) << Text;
		EXPECT_LE(Description.Len(), FTessaronToolRegistry::kNamespaceDescriptionMaxChars);
	}
}

TEST(NamespaceDescriptions, LookupIgnoresCaseAndMissesGiveEmptyText)
{
	const FTessaronToolRegistry& Registry = FTessaronToolRegistry::Get();
	EXPECT_EQ(Registry.GetNamespaceDescription(TEXT("ASSET")), Registry.GetNamespaceDescription(TEXT("asset")));
	EXPECT_TRUE(StartsWith(Utf8(Registry.GetNamespaceDescription(TEXT("ASSET"))), "AI media generation."));
	EXPECT_TRUE(Registry.GetNamespaceDescription(TEXT("dravik")).IsEmpty());
	EXPECT_TRUE(Registry.GetNamespaceDescription(TEXT("no_such_namespace")).IsEmpty());
	EXPECT_TRUE(Registry.GetNamespaceDescription(FString()).IsEmpty());
}

TEST(NamespaceDescriptions, NonAsciiCharactersSurvive)
{
	const FTessaronToolRegistry& Registry = FTessaronToolRegistry::Get();
	EXPECT_NE(Utf8(Registry.GetNamespaceDescription(TEXT("risk"))).find("git churn × complexity"), std::string::npos);
	EXPECT_NE(Utf8(Registry.GetNamespaceDescription(TEXT("cppreflect"))).find("(Abstract, Blueprintable, …)"), std::string::npos);
	EXPECT_NE(Utf8(Registry.GetNamespaceDescription(TEXT("meshterrain"))).find("authoring — 3D volumetric"), std::string::npos);
}

// register persists unless told otherwise; the namespace's text must not promise the opposite.
TEST(NamespaceDescriptions, ToolsetSaysToolsArePersistedByDefault)
{
	const std::string Text = Utf8(FTessaronToolRegistry::Get().GetNamespaceDescription(TEXT("toolset")));
	EXPECT_EQ(Text.find("Session-scoped by default"), std::string::npos) << Text;
	EXPECT_NE(Text.find("Persisted by default"), std::string::npos) << Text;
	EXPECT_NE(Text.find("persist:false keeps a tool session-only"), std::string::npos) << Text;
}
