#include "CoreFilesTestUtils.h"

#include "HAL/IConsoleManager.h"
#include "ISettingsModule.h"
#include "Modules/ModuleManager.h"
#include "StandIn/Console.h"
#include "StandIn/LogCapture.h"
#include "StandIn/SettingsViewer.h"
#include "TessaronSettings.h"
#include "UObject/UObjectGlobals.h"

using namespace CoreFilesTest;

TEST(ConsoleCommandsTest, BothCommandsAreRegisteredByNameWithTheirHelp)
{
	struct FCase
	{
		const TCHAR* Name;
		const TCHAR* Help;
	};
	const std::vector<FCase> Cases = {
		{TEXT("Dravik.OpenSettings"), TEXT("Open Project Settings on the Dravik section.")},
		{TEXT("Dravik.Restart"), TEXT("Restart the Dravik MCP HTTP server on its configured port.")},
	};
	for (const FCase& Case : Cases)
	{
		SCOPED_TRACE(Utf8(Case.Name));
		IConsoleObject* Object = IConsoleManager::Get().FindConsoleObject(Case.Name);
		ASSERT_NE(Object, nullptr);
		EXPECT_NE(Object->AsCommand(), nullptr);
		EXPECT_EQ(FString(Object->GetHelp()), FString(Case.Help));
	}
}

TEST(ConsoleCommandsTest, RestartWithoutTheCoreModuleOnlyWarnsWhateverFollowsTheName)
{
	ASSERT_FALSE(FModuleManager::Get().IsModuleLoaded(TEXT("TessaronCore")));
	for (const TCHAR* Line : {TEXT("Dravik.Restart"), TEXT("Dravik.Restart 9999 now")})
	{
		SCOPED_TRACE(Utf8(Line));
		StandIn::FLogCapture Log;
		EXPECT_TRUE(StandIn::ExecuteConsoleCommand(Line));
		ASSERT_EQ(Log.Num(), 1);
		EXPECT_EQ(Log.GetLines()[0].Verbosity, ELogVerbosity::Warning);
		EXPECT_EQ(Log.GetLines()[0].Message, TEXT("Dravik.Restart: TessaronCore module not loaded"));
	}
}

TEST(ConsoleCommandsTest, OpenSettingsShowsTheDravikSectionOnlyWhenTheSettingsModuleIsLoaded)
{
	StandIn::ResetSettingsViewerCalls();
	FModuleManager::Get().UnloadModule(TEXT("Settings"));
	StandIn::FLogCapture Log;
	EXPECT_TRUE(StandIn::ExecuteConsoleCommand(TEXT("Dravik.OpenSettings")));
	EXPECT_EQ(StandIn::GetSettingsViewerCalls().Num(), 0);
	EXPECT_EQ(Log.Num(), 0) << "nothing is reported";

	ASSERT_NE(FModuleManager::Get().LoadModule(TEXT("Settings")), nullptr);
	// Text after the command name changes nothing.
	for (const TCHAR* Line : {TEXT("Dravik.OpenSettings"), TEXT("Dravik.OpenSettings Plugins Other")})
	{
		SCOPED_TRACE(Utf8(Line));
		StandIn::ResetSettingsViewerCalls();
		EXPECT_TRUE(StandIn::ExecuteConsoleCommand(Line));
		const TArray<StandIn::FSettingsViewerCall> Calls = StandIn::GetSettingsViewerCalls();
		ASSERT_EQ(Calls.Num(), 1);
		const UTessaronSettings* Settings = GetDefault<UTessaronSettings>();
		EXPECT_EQ(Calls[0].ContainerName, Settings->GetContainerName());
		EXPECT_EQ(Calls[0].CategoryName, Settings->GetCategoryName());
		EXPECT_EQ(Calls[0].SectionName, Settings->GetSectionName());
	}
	FModuleManager::Get().UnloadModule(TEXT("Settings"));
}
