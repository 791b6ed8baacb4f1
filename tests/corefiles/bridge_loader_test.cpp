#include "CoreFilesTestUtils.h"

#include "CoreGlobals.h"
#include "Interfaces/IProjectManager.h"
#include "Misc/App.h"
#include "Misc/CommandLine.h"
#include "Modules/ModuleManager.h"
#include "StandIn/GameThread.h"
#include "StandIn/Globals.h"
#include "StandIn/LogCapture.h"
#include "Framework/Application/SlateApplication.h"
#include "StandIn/Modules.h"
#include "StandIn/Notifications.h"
#include "StandIn/Plugins.h"
#include "StandIn/ProjectManager.h"
#include "TessaronIntegrationLoader.h"
#include "TessaronSettings.h"
#include "UObject/UObjectGlobals.h"
#include "UnrealEdMisc.h"

#include <map>

using namespace CoreFilesTest;

namespace
{
	const char* const BridgeModules[] = {"TessaronBABridge", "TessaronGBABridge", "TessaronComboGraph", "TessaronLogicDriver", "TessaronVRM4UBridge"};

	class BridgeLoaderTest : public FCoreFilesTest
	{
	protected:
		void SetUp() override
		{
			FCoreFilesTest::SetUp();
			StandIn::ResetPlugins();
			StandIn::ResetProjectManager();
			StandIn::ResetNotifications();
			FUnrealEdMisc::Get().ResetRestartRequests();
			StandIn::FindLogCategory(TEXT("LogTessaron"))->SetVerbosity(ELogVerbosity::Verbose);
		}

		void TearDown() override
		{
			TessaronIntegrations::Shutdown();
			TessaronIntegrations::SetLinkedIntegrationsOverride(NullOpt);
			for (const char* Module : BridgeModules)
			{
				FModuleManager::Get().UnloadModule(FName(*Str(Module)));
				StandIn::UnregisterModuleFactory(*Str(Module));
			}
			StandIn::ResetPlugins();
			StandIn::ResetProjectManager();
			StandIn::SetRunningCommandlet(false);
			StandIn::SetSlateApplicationInitialized(true);
			StandIn::ResetNotifications();
			FUnrealEdMisc::Get().ResetRestartRequests();
			StandIn::FindLogCategory(TEXT("LogTessaron"))->ResetToDefault();
			FCoreFilesTest::TearDown();
		}

		static void AddPlugin(const char* Name, bool bEnabled)
		{
			StandIn::FPluginEntry Entry;
			Entry.Name = Str(Name);
			Entry.BaseDir = Str(std::string("/dravik-test/Plugins/") + Name);
			Entry.bEnabled = bEnabled;
			StandIn::AddPlugin(Entry);
		}

		static bool HasLine(const StandIn::FLogCapture& Log, ELogVerbosity::Type Verbosity, const std::string& Message)
		{
			for (const StandIn::FLogCapture::FLine& Line : Log.GetLines())
			{
				if (Line.Verbosity == Verbosity && Line.Message == Str(Message))
				{
					return true;
				}
			}
			return false;
		}

		void WriteProject(const std::string& PluginsJson)
		{
			WriteBytes(ProjectFile, "{\n\t\"FileVersion\": 3,\n\t\"EngineAssociation\": \"5.8\",\n\t\"Category\": \"\",\n\t\"Description\": \"\",\n"
									"\t\"Modules\": [{\"Name\": \"MyGame\", \"Type\": \"Runtime\", \"LoadingPhase\": \"Default\"}],\n"
									"\t\"Plugins\": [" + PluginsJson + "]\n}\n");
			ASSERT_TRUE(IProjectManager::Get().LoadProjectFile(Str(ProjectFile.string())));
		}

		FProjectDescriptor ReadProject() const
		{
			FProjectDescriptor Descriptor;
			FText Reason;
			EXPECT_TRUE(Descriptor.Load(Str(ProjectFile.string()), Reason)) << Utf8(Reason.ToString());
			return Descriptor;
		}

		static TessaronIntegrations::FIntegrationSwitches AllOn()
		{
			TessaronIntegrations::FIntegrationSwitches Switches;
			Switches.bHaveSettings = true;
			Switches.bAutoEnableIntegrationPlugins = true;
			Switches.bEnableBlueprintAssist = true;
			Switches.bEnableGAS = true;
			Switches.bEnableComboGraph = true;
			Switches.bEnableLogicDriver = true;
			return Switches;
		}
	};

	const std::string NotLinked = ": not linked in this build";
	const std::string NotInstalled = "the ComboGraph plugin is not installed in this engine or project";
	const std::string SmNotEnabled = "the SMSystem plugin is installed but not enabled for this project — enable it in Edit > Plugins and restart the editor "
									 "(Dravik does this at startup unless bAutoEnableIntegrationPlugins is off or the project disables SMSystem explicitly)";
}

TEST_F(BridgeLoaderTest, BridgePassDecidesPerIntegrationFromLinkInstallAndEnable)
{
	enum class EFactory
	{
		None,
		Succeeds,
		Fails,
	};
	struct FExpectedLine
	{
		ELogVerbosity::Type Verbosity;
		std::string Message;
	};
	struct FCase
	{
		const char* Name;
		const char* Linked;
		std::map<std::string, bool> Plugins; // installed plug-ins and whether they are enabled
		std::map<std::string, EFactory> Factories;
		std::vector<std::string> Preloaded;
		std::vector<FExpectedLine> Lines; // every line the pass writes, in order
		std::vector<std::string> Loaded;
	};
	const std::vector<FCase> Cases = {
		{"nothing linked", "", {{"SMSystem", true}}, {{"TessaronLogicDriver", EFactory::Succeeds}}, {},
			{{ELogVerbosity::Verbose, "Dravik integration BlueprintAssist" + NotLinked}, {ELogVerbosity::Verbose, "Dravik integration BlueprintAttributes" + NotLinked},
				{ELogVerbosity::Verbose, "Dravik integration ComboGraph" + NotLinked}, {ELogVerbosity::Verbose, "Dravik integration SMSystem" + NotLinked},
				{ELogVerbosity::Verbose, "Dravik integration VRM4U" + NotLinked}},
			{}},
		{"linked, not installed, with a namespace", "ComboGraph", {}, {}, {},
			{{ELogVerbosity::Verbose, "Dravik integration BlueprintAssist" + NotLinked}, {ELogVerbosity::Verbose, "Dravik integration BlueprintAttributes" + NotLinked},
				{ELogVerbosity::Log, "Dravik integration ComboGraph inactive: " + NotInstalled},
				{ELogVerbosity::Log, "Namespace 'combograph' marked disabled: combograph namespace unavailable: " + NotInstalled + "."},
				{ELogVerbosity::Verbose, "Dravik integration SMSystem" + NotLinked}, {ELogVerbosity::Verbose, "Dravik integration VRM4U" + NotLinked}},
			{}},
		{"linked in other letter case, enabled, bridge loads", "smsystem", {{"SMSystem", true}}, {{"TessaronLogicDriver", EFactory::Succeeds}}, {},
			{{ELogVerbosity::Verbose, "Dravik integration BlueprintAssist" + NotLinked}, {ELogVerbosity::Verbose, "Dravik integration BlueprintAttributes" + NotLinked},
				{ELogVerbosity::Verbose, "Dravik integration ComboGraph" + NotLinked},
				{ELogVerbosity::Log, "Dravik integration SMSystem active (TessaronLogicDriver loaded)"},
				{ELogVerbosity::Verbose, "Dravik integration VRM4U" + NotLinked}},
			{"TessaronLogicDriver"}},
		{"enabled but the bridge fails to load", "SMSystem", {{"SMSystem", true}}, {{"TessaronLogicDriver", EFactory::Fails}}, {},
			{{ELogVerbosity::Verbose, "Dravik integration BlueprintAssist" + NotLinked}, {ELogVerbosity::Verbose, "Dravik integration BlueprintAttributes" + NotLinked},
				{ELogVerbosity::Verbose, "Dravik integration ComboGraph" + NotLinked},
				{ELogVerbosity::Error, "Dravik integration SMSystem: TessaronLogicDriver failed to load (EModuleLoadResult=4) although the plugin is enabled — the rest of Dravik is unaffected"},
				{ELogVerbosity::Verbose, "Dravik integration VRM4U" + NotLinked}},
			{}},
		{"installed but disabled", "SMSystem", {{"SMSystem", false}}, {{"TessaronLogicDriver", EFactory::Succeeds}}, {},
			{{ELogVerbosity::Verbose, "Dravik integration BlueprintAssist" + NotLinked}, {ELogVerbosity::Verbose, "Dravik integration BlueprintAttributes" + NotLinked},
				{ELogVerbosity::Verbose, "Dravik integration ComboGraph" + NotLinked},
				{ELogVerbosity::Log, "Dravik integration SMSystem inactive: " + SmNotEnabled},
				{ELogVerbosity::Log, "Namespace 'logicdriver' marked disabled: logicdriver namespace unavailable: " + SmNotEnabled + "."},
				{ELogVerbosity::Verbose, "Dravik integration VRM4U" + NotLinked}},
			{}},
		{"bridge already loaded: nothing to do", "SMSystem", {{"SMSystem", true}}, {{"TessaronLogicDriver", EFactory::Succeeds}}, {"TessaronLogicDriver"},
			{{ELogVerbosity::Verbose, "Dravik integration BlueprintAssist" + NotLinked}, {ELogVerbosity::Verbose, "Dravik integration BlueprintAttributes" + NotLinked},
				{ELogVerbosity::Verbose, "Dravik integration ComboGraph" + NotLinked}, {ELogVerbosity::Verbose, "Dravik integration VRM4U" + NotLinked}},
			{"TessaronLogicDriver"}},
		{"names are not trimmed, empty pieces dropped; no namespace for VRM4U", " SMSystem,,VRM4U", {{"SMSystem", true}}, {{"TessaronLogicDriver", EFactory::Succeeds}}, {},
			{{ELogVerbosity::Verbose, "Dravik integration BlueprintAssist" + NotLinked}, {ELogVerbosity::Verbose, "Dravik integration BlueprintAttributes" + NotLinked},
				{ELogVerbosity::Verbose, "Dravik integration ComboGraph" + NotLinked}, {ELogVerbosity::Verbose, "Dravik integration SMSystem" + NotLinked},
				{ELogVerbosity::Log, "Dravik integration VRM4U inactive: the VRM4U plugin is not installed in this engine or project"}},
			{}},
	};
	for (const FCase& Case : Cases)
	{
		SCOPED_TRACE(Case.Name);
		StandIn::ResetPlugins();
		for (const char* Module : BridgeModules)
		{
			FModuleManager::Get().UnloadModule(FName(*Str(Module)));
			StandIn::UnregisterModuleFactory(*Str(Module));
		}
		for (const auto& [Name, bEnabled] : Case.Plugins)
		{
			AddPlugin(Name.c_str(), bEnabled);
		}
		for (const auto& [Module, Factory] : Case.Factories)
		{
			StandIn::RegisterModuleFactory(*Str(Module), [Factory = Factory]() -> IModuleInterface* {
				return Factory == EFactory::Succeeds ? new FDefaultModuleImpl() : nullptr;
			});
		}
		for (const std::string& Module : Case.Preloaded)
		{
			ASSERT_NE(FModuleManager::Get().LoadModule(FName(*Str(Module))), nullptr);
		}
		TessaronIntegrations::SetLinkedIntegrationsOverride(Str(Case.Linked));

		StandIn::FLogCapture Log;
		TessaronIntegrations::LoadBridgeModules();
		const TArray<StandIn::FLogCapture::FLine> Lines = Log.GetLines();
		ASSERT_EQ(Lines.Num(), static_cast<int32>(Case.Lines.size()));
		for (int32 Index = 0; Index < Lines.Num(); ++Index)
		{
			EXPECT_EQ(Lines[Index].Message, Str(Case.Lines[Index].Message));
			EXPECT_EQ(Lines[Index].Verbosity, Case.Lines[Index].Verbosity);
		}
		for (const char* Module : BridgeModules)
		{
			const bool bExpected = std::find(Case.Loaded.begin(), Case.Loaded.end(), Module) != Case.Loaded.end();
			EXPECT_EQ(FModuleManager::Get().IsModuleLoaded(FName(*Str(Module))), bExpected) << Module;
		}
	}
}

TEST_F(BridgeLoaderTest, UnavailableReasonNamesTheCause)
{
	AddPlugin("SMSystem", false);
	AddPlugin("ComboGraph", true);
	AddPlugin("BlueprintAssist", true);
	TessaronIntegrations::SetLinkedIntegrationsOverride(FString(TEXT("SMSystem,ComboGraph")));
	struct FCase
	{
		const char* Plugin;
		std::string Reason;
	};
	const std::vector<FCase> Cases = {
		{"VRM4U", "the VRM4U plugin is not installed in this engine or project"},
		{"SMSystem", SmNotEnabled},
		{"ComboGraph", "the ComboGraph bridge module failed to load although the plugin is enabled — check the Output Log for LogModuleManager errors"},
		{"BlueprintAssist", "this Dravik build was compiled without BlueprintAssist support (a release build, or BlueprintAssist was missing or unlinkable when Dravik was built) — rebuild Dravik with BlueprintAssist installed"},
	};
	for (const FCase& Case : Cases)
	{
		SCOPED_TRACE(Case.Plugin);
		EXPECT_EQ(TessaronIntegrations::DescribeUnavailableReason(Str(Case.Plugin)), Str(Case.Reason));
	}
	EXPECT_TRUE(TessaronIntegrations::IsCompiledIn(TEXT("smsystem")));
	EXPECT_FALSE(TessaronIntegrations::IsCompiledIn(TEXT("VRM4U")));
}

TEST_F(BridgeLoaderTest, AutoEnableEnablesSavesAndScopesInstalledDisabledIntegrations)
{
	TessaronIntegrations::SetLinkedIntegrationsOverride(FString(TEXT("SMSystem")));
	AddPlugin("SMSystem", false);
	WriteProject("");

	StandIn::FLogCapture Log;
	TessaronIntegrations::AutoEnableIntegrationPlugins(AllOn());
	EXPECT_EQ(StandIn::GetProjectSaveCount(), 1);
	EXPECT_TRUE(HasLine(Log, ELogVerbosity::Warning, "Dravik enabled SMSystem in " + ProjectFile.string() + ". Restart the editor to activate the integration."));

	const FProjectDescriptor Saved = ReadProject();
	ASSERT_EQ(Saved.Plugins.Num(), 1);
	EXPECT_EQ(Saved.Plugins[0].Name, TEXT("SMSystem"));
	EXPECT_TRUE(Saved.Plugins[0].bEnabled);
	ASSERT_EQ(Saved.Plugins[0].TargetAllowList.Num(), 1);
	EXPECT_EQ(Saved.Plugins[0].TargetAllowList[0], EBuildTargetType::Editor);
	// What the editor's descriptor does not model is written back untouched.
	EXPECT_NE(ReadBytes(ProjectFile).find("\"LoadingPhase\": \"Default\""), std::string::npos) << ReadBytes(ProjectFile);

	// The notification offers an immediate restart, without a confirmation prompt.
	const TArray<StandIn::FRecordedNotification> Notifications = StandIn::GetNotifications();
	ASSERT_EQ(Notifications.Num(), 1);
	EXPECT_EQ(Notifications[0].GetText(), TEXT("Dravik enabled SMSystem for this project.\nRestart the editor to activate the integration."));
	EXPECT_EQ(Notifications[0].Info.ExpireDuration, 30.0f);
	const TArray<const FNotificationButtonInfo*> Buttons = Notifications[0].GetVisibleButtons();
	ASSERT_EQ(Buttons.Num(), 1);
	EXPECT_EQ(Buttons[0]->Text.ToString(), TEXT("Restart Editor"));
	EXPECT_EQ(Buttons[0]->ToolTip.ToString(), TEXT("Restart now to load the newly enabled plugins"));
	EXPECT_EQ(Buttons[0]->VisibleInState, SNotificationItem::CS_None);
	EXPECT_TRUE(FUnrealEdMisc::Get().GetRestartRequests().IsEmpty());
	EXPECT_TRUE(Notifications[0].ClickButton(TEXT("Restart Editor")));
	EXPECT_EQ(FUnrealEdMisc::Get().GetRestartRequests(), TArray<bool>{false});
}

TEST_F(BridgeLoaderTest, RestartNoticeIsAlwaysLoggedButShownOnlyWithAUserInterface)
{
	struct FCase
	{
		const char* Name;
		bool bCommandlet;
		const TCHAR* CommandLine;
		bool bSlate;
		int32 Shown;
	};
	const std::vector<FCase> Cases = {
		{"editor with a UI", false, TEXT(""), true, 1},
		{"commandlet", true, TEXT(""), true, 0},
		{"commandlet allowed to render", true, TEXT("-run=Foo -AllowCommandletRendering"), true, 1},
		{"no Slate application", false, TEXT(""), false, 0},
	};
	for (const FCase& Case : Cases)
	{
		SCOPED_TRACE(Case.Name);
		StandIn::ResetNotifications();
		FCommandLine::Set(Case.CommandLine);
		StandIn::SetRunningCommandlet(Case.bCommandlet);
		StandIn::SetSlateApplicationInitialized(Case.bSlate);
		StandIn::FLogCapture Log;
		TessaronIntegrations::ShowRestartNotification({TEXT("ComboGraph"), TEXT("VRM4U")});
		EXPECT_TRUE(HasLine(Log, ELogVerbosity::Warning,
			"Dravik enabled ComboGraph, VRM4U in " + ProjectFile.string() + ". Restart the editor to activate the integration."));
		EXPECT_EQ(StandIn::GetNotifications().Num(), Case.Shown);
	}
	FCommandLine::Set(TEXT(""));
}

TEST_F(BridgeLoaderTest, AutoEnableSkipsWhatTheSettingsOrTheProjectRuleOut)
{
	struct FCase
	{
		const char* Name;
		const char* Linked;
		std::vector<std::pair<const char*, bool>> Plugins;
		std::string ProjectPlugins;
		TessaronIntegrations::FIntegrationSwitches Switches;
		std::vector<std::string> Enabled; // names in the saved project that must be enabled afterwards; empty = nothing saved
		const char* LogLine;
	};
	TessaronIntegrations::FIntegrationSwitches NoGas = AllOn();
	NoGas.bEnableGAS = false;
	TessaronIntegrations::FIntegrationSwitches NoAuto = AllOn();
	NoAuto.bAutoEnableIntegrationPlugins = false;
	TessaronIntegrations::FIntegrationSwitches NoSettings;
	const std::vector<FCase> Cases = {
		{"nothing linked", "", {{"SMSystem", false}}, "", AllOn(), {}, nullptr},
		{"explicitly disabled in the project", "SMSystem", {{"SMSystem", false}}, "{\"Name\": \"SMSystem\", \"Enabled\": false}", AllOn(), {},
			"Dravik: SMSystem is installed but explicitly disabled in the project; leaving it disabled"},
		{"toggle off skips the row; VRM4U has none", "BlueprintAttributes,VRM4U", {{"BlueprintAttributes", false}, {"VRM4U", false}}, "", NoGas, {"VRM4U"}, nullptr},
		{"switch off", "SMSystem", {{"SMSystem", false}}, "", NoAuto, {}, nullptr},
		{"no settings object", "SMSystem", {{"SMSystem", false}}, "", NoSettings, {}, nullptr},
		{"already enabled", "SMSystem", {{"SMSystem", true}}, "", AllOn(), {}, nullptr},
		{"not installed", "SMSystem", {}, "", AllOn(), {}, nullptr},
	};
	for (const FCase& Case : Cases)
	{
		SCOPED_TRACE(Case.Name);
		StandIn::ResetPlugins();
		StandIn::ResetProjectManager();
		for (const auto& [Name, bEnabled] : Case.Plugins)
		{
			AddPlugin(Name, bEnabled);
		}
		TessaronIntegrations::SetLinkedIntegrationsOverride(Str(Case.Linked));
		WriteProject(Case.ProjectPlugins);
		const std::string Before = ReadBytes(ProjectFile);

		StandIn::FLogCapture Log;
		TessaronIntegrations::AutoEnableIntegrationPlugins(Case.Switches);
		if (Case.Enabled.empty())
		{
			EXPECT_EQ(StandIn::GetProjectSaveCount(), 0);
			EXPECT_EQ(ReadBytes(ProjectFile), Before);
		}
		else
		{
			const FProjectDescriptor Saved = ReadProject();
			ASSERT_EQ(Saved.Plugins.Num(), static_cast<int32>(Case.Enabled.size()));
			for (size_t Index = 0; Index < Case.Enabled.size(); ++Index)
			{
				EXPECT_EQ(Saved.Plugins[Index].Name, Str(Case.Enabled[Index]));
				EXPECT_TRUE(Saved.Plugins[Index].bEnabled);
			}
		}
		if (Case.LogLine)
		{
			EXPECT_TRUE(HasLine(Log, ELogVerbosity::Log, Case.LogLine));
		}
	}
}

TEST_F(BridgeLoaderTest, AutoEnableDoesNothingInACommandletWithoutAProjectOrWithoutAName)
{
	TessaronIntegrations::SetLinkedIntegrationsOverride(FString(TEXT("SMSystem")));
	AddPlugin("SMSystem", false);

	// No current project.
	TessaronIntegrations::AutoEnableIntegrationPlugins(AllOn());
	EXPECT_EQ(StandIn::GetProjectSaveCount(), 0);

	WriteProject("");
	StandIn::SetRunningCommandlet(true);
	TessaronIntegrations::AutoEnableIntegrationPlugins(AllOn());
	EXPECT_EQ(StandIn::GetProjectSaveCount(), 0);
	StandIn::SetRunningCommandlet(false);

	FApp::SetProjectName(TEXT("None"));
	TessaronIntegrations::AutoEnableIntegrationPlugins(AllOn());
	EXPECT_EQ(StandIn::GetProjectSaveCount(), 0);
	StandIn::SetProjectFile(Str(ProjectFile.string()));

	TessaronIntegrations::AutoEnableIntegrationPlugins(AllOn());
	EXPECT_EQ(StandIn::GetProjectSaveCount(), 1);
}

TEST_F(BridgeLoaderTest, AFailedEnableStopsBeforeSavingAndAFailedSaveShowsNoRestart)
{
	TessaronIntegrations::SetLinkedIntegrationsOverride(FString(TEXT("ComboGraph,SMSystem")));
	AddPlugin("ComboGraph", false);
	AddPlugin("SMSystem", false);

	WriteProject("");
	const std::string Before = ReadBytes(ProjectFile);
	StandIn::FailSetPluginEnabled(TEXT("SMSystem"), FText::FromString(TEXT("descriptor is locked")));
	StandIn::FLogCapture Log;
	TessaronIntegrations::AutoEnableIntegrationPlugins(AllOn());
	EXPECT_TRUE(HasLine(Log, ELogVerbosity::Warning, "Dravik: could not enable SMSystem for this project: descriptor is locked"));
	EXPECT_EQ(StandIn::GetProjectSaveCount(), 0);
	EXPECT_EQ(ReadBytes(ProjectFile), Before);

	StandIn::ResetProjectManager();
	WriteProject("");
	StandIn::FailSaveCurrentProject(FText::FromString(TEXT("read-only file")));
	Log.Clear();
	TessaronIntegrations::AutoEnableIntegrationPlugins(AllOn());
	EXPECT_TRUE(HasLine(Log, ELogVerbosity::Warning,
		"Dravik: could not save " + ProjectFile.string() + " after enabling ComboGraph, SMSystem: read-only file"));
	EXPECT_EQ(Log.Count(TEXT("Restart the editor")), 0);
	EXPECT_TRUE(StandIn::GetNotifications().IsEmpty());
	EXPECT_EQ(ReadBytes(ProjectFile), Before);
}

TEST_F(BridgeLoaderTest, ScopingAddsTheEditorTargetOnlyWhereNoTargetsAreListed)
{
	WriteProject("{\"Name\": \"SMSystem\", \"Enabled\": true, \"TargetAllowList\": [\"Game\"]}, {\"Name\": \"vrm4u\", \"Enabled\": true}, "
				 "{\"Name\": \"Other\", \"Enabled\": true, \"MarketplaceURL\": \"com.epicgames.launcher://ue/marketplace/x\"}");
	TessaronIntegrations::ScopeEnabledPluginsToEditorTarget({TEXT("SMSystem"), TEXT("VRM4U")});
	const FProjectDescriptor Saved = ReadProject();
	ASSERT_EQ(Saved.Plugins.Num(), 3);
	EXPECT_EQ(Saved.Plugins[0].TargetAllowList, TArray<EBuildTargetType>{EBuildTargetType::Game});
	EXPECT_EQ(Saved.Plugins[1].TargetAllowList, TArray<EBuildTargetType>{EBuildTargetType::Editor});
	EXPECT_TRUE(Saved.Plugins[2].TargetAllowList.IsEmpty());
	EXPECT_EQ(Saved.Plugins[2].MarketplaceURL, TEXT("com.epicgames.launcher://ue/marketplace/x"));

	// A project file that cannot be read is reported and left alone.
	fs::remove(ProjectFile);
	StandIn::FLogCapture Log;
	TessaronIntegrations::ScopeEnabledPluginsToEditorTarget({TEXT("SMSystem")});
	EXPECT_EQ(Log.Count(Str("Dravik: could not re-read " + ProjectFile.string() + " to scope enabled plugins to the Editor target: ")), 1);
	EXPECT_FALSE(fs::exists(ProjectFile));
}

namespace
{
	// Sets the integration switches of the settings object for one scope.
	class FScopedIntegrationSettings
	{
	public:
		FScopedIntegrationSettings()
			: Settings(GetMutableDefault<UTessaronSettings>()), bAutoEnable(Settings->bAutoEnableIntegrationPlugins), bLogicDriver(Settings->bEnableLogicDriver)
		{
			Settings->bAutoEnableIntegrationPlugins = true;
			Settings->bEnableLogicDriver = true;
		}
		~FScopedIntegrationSettings()
		{
			Settings->bAutoEnableIntegrationPlugins = bAutoEnable;
			Settings->bEnableLogicDriver = bLogicDriver;
		}

	private:
		UTessaronSettings* Settings;
		bool bAutoEnable;
		bool bLogicDriver;
	};
}

TEST_F(BridgeLoaderTest, InitializeRunsTheBridgePassAndAutoEnablesOnceOnTheNextTick)
{
	FScopedIntegrationSettings Settings;
	TessaronIntegrations::SetLinkedIntegrationsOverride(FString(TEXT("SMSystem")));
	AddPlugin("SMSystem", false);
	WriteProject("");
	StandIn::PumpGameThread();

	StandIn::FLogCapture Log;
	TessaronIntegrations::Initialize();
	EXPECT_EQ(Log.Count(TEXT("Dravik integration SMSystem inactive")), 1);
	EXPECT_EQ(StandIn::GetProjectSaveCount(), 0) << "the auto-enable pass waits for the first tick";

	StandIn::PumpGameThread();
	EXPECT_EQ(StandIn::GetProjectSaveCount(), 1);
	StandIn::AdvanceClock(5.0);
	StandIn::PumpGameThread();
	EXPECT_EQ(StandIn::GetProjectSaveCount(), 1) << "it runs once";
	EXPECT_EQ(StandIn::GetNotifications().Num(), 1);
}

TEST_F(BridgeLoaderTest, ShutdownBeforeTheFirstTickCancelsTheAutoEnablePass)
{
	FScopedIntegrationSettings Settings;
	TessaronIntegrations::SetLinkedIntegrationsOverride(FString(TEXT("SMSystem")));
	AddPlugin("SMSystem", false);
	WriteProject("");
	StandIn::PumpGameThread();

	TessaronIntegrations::Initialize();
	TessaronIntegrations::Shutdown();
	StandIn::AdvanceClock(1.0);
	StandIn::PumpGameThread();
	EXPECT_EQ(StandIn::GetProjectSaveCount(), 0);
}

TEST_F(BridgeLoaderTest, InitializeWaitsForTheDefaultPhaseAndAutoEnablesOnTheFirstTick)
{
	FScopedIntegrationSettings Settings;
	TessaronIntegrations::SetLinkedIntegrationsOverride(FString(TEXT("SMSystem")));
	struct FCase
	{
		const char* Name;
		ELoadingPhase::Type LastCompleted;
		bool bPassAtOnce;
	};
	const std::vector<FCase> Cases = {
		{"before Default", ELoadingPhase::PreDefault, false},
		{"no phase completed yet", ELoadingPhase::None, false},
		{"Default already completed", ELoadingPhase::Default, true},
		{"later phase completed", ELoadingPhase::PostEngineInit, true},
	};
	const FString Inactive = TEXT("Dravik integration SMSystem inactive");
	for (const FCase& Case : Cases)
	{
		SCOPED_TRACE(Case.Name);
		StandIn::ResetPlugins();
		AddPlugin("SMSystem", false);
		StandIn::ResetProjectManager();
		WriteProject("");
		StandIn::PumpGameThread();
		StandIn::SetLastCompletedLoadingPhase(Case.LastCompleted);
		StandIn::FLogCapture Log;
		TessaronIntegrations::Initialize();
		EXPECT_EQ(Log.Count(Inactive), Case.bPassAtOnce ? 1 : 0);
		EXPECT_EQ(Log.Count(TEXT("not linked in this build")), Case.bPassAtOnce ? 4 : 0);

		// The auto-enable pass does not wait for the phase: it runs on the first tick either way.
		StandIn::PumpGameThread();
		EXPECT_EQ(StandIn::GetProjectSaveCount(), 1);

		StandIn::CompleteLoadingPhase(ELoadingPhase::PostDefault);
		EXPECT_EQ(Log.Count(Inactive), Case.bPassAtOnce ? 1 : 0) << "only Default triggers the pass";
		StandIn::CompleteLoadingPhase(ELoadingPhase::Default);
		StandIn::CompleteLoadingPhase(ELoadingPhase::Default);
		EXPECT_EQ(Log.Count(Inactive), 1) << "the pass runs exactly once";
		EXPECT_EQ(Log.Count(TEXT("not linked in this build")), 4);
		TessaronIntegrations::Shutdown();
	}
}

TEST_F(BridgeLoaderTest, ShutdownBeforeTheDefaultPhaseUnhooksTheBridgePass)
{
	TessaronIntegrations::SetLinkedIntegrationsOverride(FString());
	StandIn::SetLastCompletedLoadingPhase(ELoadingPhase::PreDefault);
	StandIn::FLogCapture Log;
	TessaronIntegrations::Initialize();
	TessaronIntegrations::Shutdown();
	StandIn::CompleteLoadingPhase(ELoadingPhase::Default);
	EXPECT_EQ(Log.Count(TEXT("not linked in this build")), 0);

	// A later start-up hooks afresh and runs when Default completes.
	StandIn::SetLastCompletedLoadingPhase(ELoadingPhase::PreDefault);
	TessaronIntegrations::Initialize();
	StandIn::CompleteLoadingPhase(ELoadingPhase::Default);
	EXPECT_EQ(Log.Count(TEXT("not linked in this build")), 5);
}
