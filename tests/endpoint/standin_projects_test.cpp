// The stand-in plug-in manager: what it reads from a .uplugin file and how plug-ins are found.
#include <gtest/gtest.h>

#include "Interfaces/IPluginManager.h"
#include "Misc/FileHelper.h"
#include "Misc/Paths.h"
#include "StandIn/Plugins.h"
#include "StandIn/StringInterop.h"

#include <cstdlib>
#include <filesystem>

namespace
{
	class StandInPlugins : public ::testing::Test
	{
	protected:
		void SetUp() override
		{
			char Template[] = "/tmp/dravik-plugins-XXXXXX";
			ASSERT_NE(mkdtemp(Template), nullptr);
			Root = StandIn::FromUtf8(Template);
			StandIn::ResetPlugins();
		}

		void TearDown() override
		{
			StandIn::ResetPlugins();
			std::filesystem::remove_all(StandIn::ToUtf8(Root));
		}

		FString Write(const TCHAR* RelativePath, const TCHAR* Text)
		{
			const FString Path = FPaths::Combine(Root, RelativePath);
			std::filesystem::create_directories(StandIn::ToUtf8(FPaths::GetPath(Path)));
			EXPECT_TRUE(FFileHelper::SaveStringToFile(Text, *Path));
			return Path;
		}

		FString Root;
	};
}

TEST_F(StandInPlugins, ReadsDescriptorsAndFindsPluginsByNameWithoutCase)
{
	const FString Descriptor = Write(TEXT("Plugins/Dravik/Dravik.uplugin"),
		TEXT("{\"FileVersion\":3,\"Version\":35,\"VersionName\":\"0.35.0\",\"FriendlyName\":\"Dravik\",\"CanContainContent\":true}"));
	ASSERT_TRUE(StandIn::AddPluginFromDescriptor(Descriptor));

	const TSharedPtr<IPlugin> Plugin = IPluginManager::Get().FindPlugin(TEXT("dravik"));
	ASSERT_TRUE(Plugin.IsValid());
	EXPECT_EQ(Plugin->GetName(), TEXT("Dravik"));
	EXPECT_EQ(Plugin->GetBaseDir(), FPaths::Combine(Root, TEXT("Plugins/Dravik")));
	EXPECT_EQ(Plugin->GetDescriptorFileName(), Descriptor);
	EXPECT_EQ(Plugin->GetDescriptor().VersionName, TEXT("0.35.0"));
	EXPECT_EQ(Plugin->GetDescriptor().Version, 35);
	EXPECT_TRUE(Plugin->CanContainContent());
	EXPECT_TRUE(Plugin->IsEnabled());
	EXPECT_EQ(IPluginManager::Get().FindPluginFromPath(FPaths::Combine(Root, TEXT("Plugins/Dravik/Docs/GUIDE.md"))), Plugin);
	EXPECT_FALSE(IPluginManager::Get().FindPluginFromPath(FPaths::Combine(Root, TEXT("Plugins/Other/x"))).IsValid());

	// Disabled plug-ins are still found by name but not counted as enabled.
	ASSERT_TRUE(StandIn::SetPluginEnabled(TEXT("DRAVIK"), false));
	EXPECT_FALSE(IPluginManager::Get().FindPlugin(TEXT("Dravik"))->IsEnabled());
	EXPECT_EQ(IPluginManager::Get().GetEnabledPlugins().Num(), 0);
	EXPECT_EQ(IPluginManager::Get().GetDiscoveredPlugins().Num(), 1);
	EXPECT_FALSE(StandIn::SetPluginEnabled(TEXT("Nope"), true));
}

// The plug-ins a descriptor needs: the stand-in editor loads the engine plug-ins it enables.
TEST_F(StandInPlugins, ReadsThePluginReferences)
{
	const FString Descriptor = Write(TEXT("Plugins/Dravik/Dravik.uplugin"),
		TEXT("{\"FileVersion\":3,\"Plugins\":[{\"Name\":\"EnhancedInput\",\"Enabled\":true},{\"Name\":\"PythonScriptPlugin\",\"Enabled\":false},7,{\"Enabled\":true}]}"));
	ASSERT_TRUE(StandIn::AddPluginFromDescriptor(Descriptor));
	const TArray<FPluginReferenceDescriptor>& References = IPluginManager::Get().FindPlugin(TEXT("Dravik"))->GetDescriptor().Plugins;
	ASSERT_EQ(References.Num(), 3) << "an entry that is not an object is passed over";
	EXPECT_EQ(References[0].Name, TEXT("EnhancedInput"));
	EXPECT_TRUE(References[0].bEnabled);
	EXPECT_EQ(References[1].Name, TEXT("PythonScriptPlugin"));
	EXPECT_FALSE(References[1].bEnabled);
	EXPECT_TRUE(References[2].Name.IsEmpty());
}

TEST_F(StandInPlugins, RefusesDescriptorsItCannotRead)
{
	struct FCase
	{
		const char* Name;
		const TCHAR* File;
		const TCHAR* Text;
	};
	const std::vector<FCase> Cases = {
		{"not JSON", TEXT("A/A.uplugin"), TEXT("{ nope")},
		{"a JSON array", TEXT("B/B.uplugin"), TEXT("[1,2]")},
	};
	for (const FCase& Case : Cases)
	{
		SCOPED_TRACE(Case.Name);
		EXPECT_FALSE(StandIn::AddPluginFromDescriptor(Write(Case.File, Case.Text)));
	}
	EXPECT_FALSE(StandIn::AddPluginFromDescriptor(FPaths::Combine(Root, TEXT("missing/C.uplugin"))));
	EXPECT_EQ(IPluginManager::Get().GetDiscoveredPlugins().Num(), 0);
	EXPECT_FALSE(IPluginManager::Get().FindPlugin(TEXT("A")).IsValid());
}
