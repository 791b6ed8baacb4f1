// dravik_guide end to end through its handler: the plug-in look-up, the once-per-session cache, whole and
// single-section answers and the live overlay. Own program: the guide cache lives as long as the process.
#include "CoreModuleTestUtils.h"
#include "StandIn/Plugins.h"
#include "Registry/TessaronGuideTool.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

using namespace CoreModuleTest;
namespace fs = std::filesystem;

namespace
{
	void WriteText(const fs::path& Path, const std::string& Text)
	{
		fs::create_directories(Path.parent_path());
		std::ofstream(Path, std::ios::binary | std::ios::trunc) << Text;
	}

	FTessaronActionResult Guide(const char* ParamsJson)
	{
		return TessaronGuideTool::HandleGuide(Json(ParamsJson));
	}

	class FGuideTest : public testing::Test
	{
	protected:
		void SetUp() override
		{
			char Template[] = "/tmp/coremodule-guide-XXXXXX";
			PluginDir = fs::path(mkdtemp(Template)) / "Dravik";
			WriteText(PluginDir / "Dravik.uplugin", "{\"FileVersion\":3,\"Version\":35,\"VersionName\":\"0.35.0\",\"FriendlyName\":\"Dravik\"}");
			StandIn::ResetPlugins();
		}

		void TearDown() override
		{
			StandIn::ResetPlugins();
			std::error_code Error;
			fs::remove_all(PluginDir.parent_path(), Error);
		}

		void MountPlugin() { ASSERT_TRUE(StandIn::AddPluginFromDescriptor(Str((PluginDir / "Dravik.uplugin").string()))); }

		fs::path PluginDir;
	};
}

TEST_F(FGuideTest, ReadOncePerSessionAndAnsweredBySection)
{
	const FTessaronActionResult NoPlugin = Guide("{}");
	EXPECT_FALSE(NoPlugin.bSuccess);
	EXPECT_EQ(NoPlugin.ErrorCode, -32603);
	EXPECT_TRUE(NoPlugin.ErrorMessage.StartsWith(TEXT("Could not resolve the 'Dravik' plugin via IPluginManager — the plugin is not mounted. This should be impossible from inside a Dravik action; report at ")));

	MountPlugin();
	const fs::path GuidePath = PluginDir / "Docs" / "DRAVIK_GUIDE.md";
	const FTessaronActionResult NoFile = Guide("{}");
	EXPECT_EQ(NoFile.ErrorCode, -32603);
	EXPECT_EQ(Utf8(NoFile.ErrorMessage), "Guide markdown not found or unreadable at '" + GuidePath.string()
		+ "'. Restore Docs/DRAVIK_GUIDE.md (it ships in the release zip) or pull the latest Dravik release; then call dravik_guide() again.");

	// Restored: the next call reads it.
	WriteText(GuidePath, "# Guide\npreamble\n## Recipes\nr1\n### Sub\nr2\n## Onboarding\no1\n## Appendix\na1\n");
	const FTessaronActionResult Whole = Guide("{}");
	ASSERT_TRUE(Whole.bSuccess) << Utf8(Whole.ErrorMessage);
	EXPECT_EQ(Keys(Whole.Result), (std::vector<std::string>{"version", "sections", "content", "live_overlay"}));
	EXPECT_EQ(Utf8(Whole.Result->GetStringField(TEXT("version"))), "0.35.0");
	// Known sections only, in the fixed order, whatever the document's order.
	EXPECT_EQ(Strings(Whole.Result, TEXT("sections")), (std::vector<std::string>{"onboarding", "recipes"}));
	EXPECT_EQ(Text(Whole.Result->GetObjectField(TEXT("content"))), "{\"onboarding\":\"o1\",\"recipes\":\"r1\\n### Sub\\nr2\"}");

	struct FCase
	{
		const char* ParamsJson;
		bool bSuccess;
		std::string Section;
		std::string Content;
		std::vector<std::string> Next;
	};
	const std::vector<FCase> Cases = {
		{ "{\"section\":\"  RECIPES \"}", true, "recipes", "r1\n### Sub\nr2", {"onboarding"} },
		{ "{\"section\":\"onboarding\"}", true, "onboarding", "o1", {"recipes"} },
		{ "{\"section\":\"appendix\"}", true, "appendix", "a1", {"onboarding", "recipes"} },
		{ "{\"section\":\"Gotchas\"}", false, "Unknown section 'gotchas'. Valid sections: onboarding, recipes, decisions, errors, skills_map, gotchas.", "", {} },
	};
	for (const FCase& Case : Cases)
	{
		SCOPED_TRACE(Case.ParamsJson);
		const FTessaronActionResult Result = Guide(Case.ParamsJson);
		ASSERT_EQ(Result.bSuccess, Case.bSuccess);
		if (!Case.bSuccess)
		{
			EXPECT_EQ(Result.ErrorCode, -32602);
			EXPECT_EQ(Utf8(Result.ErrorMessage), Case.Section);
			continue;
		}
		EXPECT_EQ(Keys(Result.Result), (std::vector<std::string>{"section", "content", "next_sections", "live_overlay"}));
		EXPECT_EQ(Utf8(Result.Result->GetStringField(TEXT("section"))), Case.Section);
		EXPECT_EQ(Utf8(Result.Result->GetStringField(TEXT("content"))), Case.Content);
		EXPECT_EQ(Strings(Result.Result, TEXT("next_sections")), Case.Next);
	}

	// Read once per session: later edits and even deletion change nothing until the editor restarts.
	WriteText(GuidePath, "## Errors\nchanged\n");
	EXPECT_EQ(Text(Guide("{}").Result), Text(Whole.Result));
	fs::remove(GuidePath);
	EXPECT_EQ(Text(Guide("{}").Result), Text(Whole.Result));
}

TEST_F(FGuideTest, LiveOverlayCountsWhatTheRegistryExposes)
{
	MountPlugin();
	WriteText(PluginDir / "Docs" / "DRAVIK_GUIDE.md", "## Onboarding\nstart here\n");
	const FString Upper = UniqueName("ZZ_Guide_Upper_");
	const FString Lower = UniqueName("zz_guide_lower_");
	for (int32 Index = 0; Index < 3; ++Index)
	{
		FTessaronToolRegistry::Get().RegisterAction(Upper, FString::Printf(TEXT("a%d"), Index), TEXT("A."), EchoHandler(), nullptr, FString());
	}
	FTessaronToolRegistry::Get().RegisterAction(Lower, TEXT("only"), TEXT("Only."), EchoHandler(), nullptr, FString());

	const FTessaronActionResult Result = Guide("{\"section\":\"onboarding\"}");
	ASSERT_TRUE(Result.bSuccess) << Utf8(Result.ErrorMessage);
	const TSharedPtr<FJsonObject> Overlay = Result.Result->GetObjectField(TEXT("live_overlay"));
	EXPECT_EQ(Keys(Overlay), (std::vector<std::string>{"namespaces", "total_actions", "plugin_version"}));
	EXPECT_EQ(Utf8(Overlay->GetStringField(TEXT("plugin_version"))), "0.35.0");

	const auto Entries = Objects(Overlay, TEXT("namespaces"));
	int64 Sum = 0;
	std::vector<std::string> Names;
	for (const TSharedPtr<FJsonObject>& Entry : Entries)
	{
		EXPECT_EQ(Keys(Entry), (std::vector<std::string>{"name", "action_count", "available"}));
		EXPECT_TRUE(Entry->GetBoolField(TEXT("available")));
		Sum += Entry->GetIntegerField(TEXT("action_count"));
		Names.push_back(Utf8(Entry->GetStringField(TEXT("name"))));
		if (Entry->GetStringField(TEXT("name")) == Upper)
		{
			EXPECT_EQ(Entry->GetIntegerField(TEXT("action_count")), 3);
		}
	}
	EXPECT_EQ(Overlay->GetIntegerField(TEXT("total_actions")), Sum);
	// Sorted without regard to case: "zz_guide_lower_" before "ZZ_Guide_Upper_".
	const auto LowerAt = std::find(Names.begin(), Names.end(), Utf8(Lower));
	const auto UpperAt = std::find(Names.begin(), Names.end(), Utf8(Upper));
	ASSERT_NE(LowerAt, Names.end());
	ASSERT_NE(UpperAt, Names.end());
	EXPECT_LT(LowerAt, UpperAt);

	FTessaronToolRegistry::Get().UnregisterNamespace(Upper);
	FTessaronToolRegistry::Get().UnregisterNamespace(Lower);
}
