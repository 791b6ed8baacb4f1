// What the `pie` namespace and its neighbours rely on of the tool registry, the job registry, the HTTP
// server, the settings and the core module's start-up and shut-down, held to one table each.
#include "CoreModuleFixture.h"

#include "Editor.h"
#include "StandIn/LogCapture.h"
#include "TessaronAsyncJobRegistry.h"
#include "TessaronHttpServer.h"
#include "TessaronParamSchema.h"
#include "TessaronSettings.h"
#include "TessaronTestUtils.h"
#include "TessaronToolRegistry.h"
#include "UObject/UnrealType.h"

// What the header tool generates for the settings class; bridge modules declare it themselves.
UClass* Z_Construct_UClass_UTessaronSettings();

namespace PieCoreServicesTest
{
	using TessaronTest::Json;
	using TessaronTest::Text;
	using TessaronTest::Utf8;

	FTessaronActionResult Answer(const TCHAR* Text)
	{
		TSharedPtr<FJsonObject> Result = MakeShared<FJsonObject>();
		Result->SetStringField(TEXT("from"), Text);
		return FTessaronActionResult::Success(Result);
	}

	TEST(PieCoreServices, RegistryContract)
	{
		FTessaronToolRegistry& Registry = FTessaronToolRegistry::Get();
		const FString Ns = TessaronTest::UniqueName("contract");
		const TSharedPtr<FJsonObject> Schema = MakeShared<FJsonObject>();
		StandIn::FLogCapture Log;

		struct FStep
		{
			const char* Name;
			TFunction<void()> Act;
			// The call of Ns.act afterwards: its text on success, else its error message.
			const char* Outcome;
			std::vector<std::string> Logged;
		};
		const FStep Steps[] = {
			{"register", [&] { Registry.RegisterAction(Ns, TEXT("act"), TEXT("first"), FTessaronActionHandler::CreateLambda([](const TSharedPtr<FJsonObject>&) { return Answer(TEXT("first")); }), Schema, TEXT("c")); },
				R"({"from":"first"})", {}},
			{"a second registration replaces the first", [&] { Registry.RegisterAction(Ns, TEXT("act"), TEXT("second"), FTessaronActionHandler::CreateLambda([](const TSharedPtr<FJsonObject>&) { return Answer(TEXT("second")); }), Schema, TEXT("c")); },
				R"({"from":"second"})", {"Overwriting existing action: " + Utf8(Ns) + ".act"}},
			{"requires-PIE flag on a registered action", [&] { Registry.MarkActionRequiresPIE(Ns, TEXT("act")); }, R"({"from":"second"})", {}},
			{"requires-PIE flag on an unknown action only warns", [&] { Registry.MarkActionRequiresPIE(Ns, TEXT("missing")); }, R"({"from":"second"})",
				{"MarkActionRequiresPIE: no registered action '" + Utf8(Ns) + ".missing' \u2014 requires_pie flag not set (typo? registered after this call?)"}},
			{"disabling keeps registered actions callable", [&] { Registry.MarkNamespaceDisabled(Ns, TEXT("off one")); }, R"({"from":"second"})",
				{"Namespace '" + Utf8(Ns) + "' marked disabled: off one"}},
			{"a later reason replaces the first", [&] { Registry.MarkNamespaceDisabled(Ns, TEXT("off two")); }, R"({"from":"second"})",
				{"Namespace '" + Utf8(Ns) + "' marked disabled: off two"}},
			{"unregistering keeps the reason", [&] { Registry.UnregisterNamespace(Ns); }, "off two", {"Unregistered namespace: " + Utf8(Ns) + " (1 actions)"}},
			{"unregistering an empty namespace says nothing", [&] { Registry.UnregisterNamespace(Ns); }, "off two", {}},
		};
		for (const FStep& Step : Steps)
		{
			SCOPED_TRACE(Step.Name);
			Log.Clear();
			Step.Act();
			const FTessaronActionResult Result = Registry.ExecuteAction(Ns, TEXT("act"), Json("{}"));
			EXPECT_EQ(Result.bSuccess ? Text(Result.Result) : Utf8(Result.ErrorMessage), Step.Outcome);
			std::vector<std::string> Logged;
			for (const StandIn::FLogCapture::FLine& Line : Log.GetLines())
			{
				if (Line.Category == TEXT("LogTessaron"))
				{
					Logged.push_back(Utf8(Line.Message));
				}
			}
			EXPECT_EQ(Logged, Step.Logged);
		}

		const FString Other = TessaronTest::UniqueName("contract");
		Registry.RegisterAction(Other, TEXT("act"), TEXT("d"), FTessaronActionHandler::CreateLambda([](const TSharedPtr<FJsonObject>&) { return Answer(TEXT("x")); }), Schema, TEXT("c"));
		Registry.MarkActionRequiresPIE(Other, TEXT("act"));
		const TArray<FTessaronActionInfo> Actions = Registry.GetActions(Other);
		ASSERT_EQ(Actions.Num(), 1);
		EXPECT_TRUE(Actions[0].bRequiresPIE);
		EXPECT_TRUE(Registry.ExecuteAction(Other, TEXT("act"), Json("{}")).bSuccess);
		Registry.UnregisterNamespace(Other);
	}

	TEST(PieCoreServices, SchemaHelpersWriteMembersInOrder)
	{
		TSharedPtr<FJsonObject> Schema = MakeShared<FJsonObject>();
		Tessaron::AddRequiredSchemaParam(Tessaron::AddRequiredSchemaParam(Schema, TEXT("a"), TEXT("string"), TEXT("A.")), TEXT("b"), TEXT("any"), TEXT("B."));
		Tessaron::AddSchemaParam(Schema, TEXT("c"), TEXT("number"), TEXT("C."), false, TEXT("3"), true, {TEXT("cc")}, ETessaronParamKind::AssetPath);
		Tessaron::AddSchemaParam(Schema, TEXT("d"), TEXT("number"), TEXT("D."), false, TEXT("ignored"), false);
		EXPECT_EQ(Text(Schema), R"({"a":{"type":"string","description":"A.","required":true},"b":{"type":"any","description":"B.","required":true},)"
								R"("c":{"type":"number","description":"C.","required":false,"default":"3","aliases":["cc"],"kind":"AssetPath"},)"
								R"("d":{"type":"number","description":"D.","required":false}})");
	}

	TEST(PieCoreServices, ProgressOnlyMovesUnfinishedJobs)
	{
		FTessaronAsyncJobRegistry& Jobs = FTessaronAsyncJobRegistry::Get();
		struct FCase
		{
			const char* Name;
			TFunction<void(const FString&)> Finish;
			const char* Message;
			ETessaronAsyncJobStatus Status;
			float Progress;
			const char* Expected;
		};
		const FCase Cases[] = {
			{"queued job runs", [](const FString&) {}, "half", ETessaronAsyncJobStatus::Running, 0.5f, "half"},
			{"empty message keeps the old one", [&Jobs](const FString& Id) { Jobs.UpdateProgress(Id, 0.1f, TEXT("before")); }, "", ETessaronAsyncJobStatus::Running, 0.5f, "before"},
			{"completed job stays", [&Jobs](const FString& Id) { Jobs.CompleteJob(Id, MakeShared<FJsonObject>()); }, "late", ETessaronAsyncJobStatus::Completed, 1.0f, nullptr},
			{"failed job stays", [&Jobs](const FString& Id) { Jobs.FailJob(Id, TEXT("broke")); }, "late", ETessaronAsyncJobStatus::Failed, -1.0f, nullptr},
		};
		for (const FCase& Case : Cases)
		{
			SCOPED_TRACE(Case.Name);
			const FString Id = Jobs.CreateJob(TEXT("pie_contract"), TEXT("job"));
			Case.Finish(Id);
			FTessaronAsyncJob Before;
			ASSERT_TRUE(Jobs.GetJob(Id, Before));
			Jobs.UpdateProgress(Id, 0.5f, StandIn::FromUtf8(Case.Message));
			FTessaronAsyncJob After;
			ASSERT_TRUE(Jobs.GetJob(Id, After));
			EXPECT_EQ(After.Status, Case.Status);
			if (Case.Expected)
			{
				EXPECT_FLOAT_EQ(After.Progress, Case.Progress);
				EXPECT_EQ(Utf8(After.Message), Case.Expected);
			}
			else
			{
				EXPECT_EQ(After.Progress, Before.Progress);
				EXPECT_EQ(After.Message, Before.Message);
				EXPECT_EQ(After.UpdatedAt, Before.UpdatedAt);
			}
		}
		EXPECT_NO_FATAL_FAILURE(Jobs.UpdateProgress(TEXT("no-such-job"), 0.5f, TEXT("x")));
	}

	TEST(PieCoreServices, SettingsDefaultsAndTheGeneratedClass)
	{
		UClass* Class = Z_Construct_UClass_UTessaronSettings();
		ASSERT_EQ(Class, UTessaronSettings::StaticClass());
		const UTessaronSettings* Defaults = Cast<UTessaronSettings>(Class->GetDefaultObject());
		ASSERT_NE(Defaults, nullptr);
		EXPECT_EQ(UTessaronSettings::Get(), Defaults);
		struct FCase
		{
			const char* Member;
			const char* Default;
		};
		const FCase Cases[] = {
			{"bAssetImportEnabled", "True"}, {"bPolyHavenEnabled", "True"}, {"PolyHavenModelResolution", "2k"}, {"PolyHavenTextureResolution", "2k"},
			{"PolyHavenHDRIResolution", "2k"}, {"bQuaterniusEnabled", "True"}, {"bAmbientCGEnabled", "True"}, {"AmbientCGTextureResolution", "2K"},
			{"AmbientCGHDRIResolution", "2K"}, {"SketchfabApiToken", ""}, {"bFabEnabled", "True"}, {"bFabKeepAlive", "True"},
			{"FabEpicClientIdOverride", ""}, {"bVRoidHubEnabled", "True"}, {"bVRoidHubUseLoopback", "True"}, {"ServerPort", "9417"},
			{"bEnablePieInput", "True"}, {"bAutoInstallMcpConfig", "True"}, {"bAutoInstallSkills", "True"}, {"bAutoUpdateEnabled", "True"},
			{"UpdateCheckIntervalHours", "48"}, {"bTelemetryEnabled", "False"}, {"bEnableLogicDriver", "True"}, {"bEnableComboGraph", "True"},
			{"bEnableGAS", "True"}, {"bEnableBlueprintAssist", "True"}, {"bExposePie", "True"},
		};
		for (const FCase& Case : Cases)
		{
			const FProperty* Property = Class->FindPropertyByName(FName(StandIn::FromUtf8(Case.Member)));
			ASSERT_NE(Property, nullptr) << Case.Member;
			FString Value;
			Property->ExportTextItem_Direct(Value, Property->ContainerPtrToValuePtr<void>(Defaults), nullptr, nullptr, PPF_None);
			EXPECT_EQ(Utf8(Value), Case.Default) << Case.Member;
		}
	}

	TEST(PieCoreServices, WebRoutesAreRefusedBeforeTheServerRuns)
	{
		FTessaronHttpServer Server;
		StandIn::FLogCapture Log;
		EXPECT_FALSE(Server.IsRunning());
		EXPECT_EQ(Server.GetPort(), 0);
		EXPECT_FALSE(Server.BindWebRoute(TEXT("/pie"), EHttpServerRequestVerbs::VERB_GET,
			FHttpRequestHandler::CreateLambda([](const FHttpServerRequest&, const FHttpResultCallback&) { return true; })).IsValid());
		EXPECT_TRUE(Log.Contains(TEXT("BindWebRoute(/pie) ignored \u2014 HTTP server not running yet")));
	}

	using FPieModuleTest = CoreModuleTest::FCoreModuleTest;

	TEST_F(FPieModuleTest, StartUpRegistersThePieActionsAndItsHookShutDownRemovesThem)
	{
		GetMutableDefault<UTessaronSettings>()->bEnablePieInput = true;
		FCommandLine::Set(TEXT("-NoDravikMcp"));
		ASSERT_NE(LoadCore(), nullptr);
		const TArray<FTessaronActionInfo> Actions = FTessaronToolRegistry::Get().GetActions(TEXT("pie"));
		EXPECT_EQ(Actions.Num(), 14);
		EXPECT_TRUE(FEditorDelegates::PrePIEEnded.IsBound());
		EXPECT_EQ(Utf8(FTessaronToolRegistry::Get().GetNamespaceDescription(TEXT("pie"))).rfind("Drive a running Play-In-Editor session like a player", 0), 0u);
		const FTessaronActionResult Result = FTessaronToolRegistry::Get().ExecuteAction(TEXT("pie"), TEXT("press_key"), Json(R"({"key":"E"})"));
		EXPECT_EQ(Result.ErrorCode, -32011);

		UnloadCore();
		EXPECT_EQ(FTessaronToolRegistry::Get().GetActions(TEXT("pie")).Num(), 0);
		EXPECT_FALSE(FEditorDelegates::PrePIEEnded.IsBound());
	}

	TEST_F(FPieModuleTest, SwitchedOffPieIsDisabledWithItsReason)
	{
		FCommandLine::Set(TEXT("-NoDravikMcp"));
		ASSERT_NE(LoadCore(), nullptr);
		EXPECT_EQ(FTessaronToolRegistry::Get().GetActions(TEXT("pie")).Num(), 0);
		const FTessaronActionResult Result = FTessaronToolRegistry::Get().ExecuteAction(TEXT("pie"), TEXT("press_key"), Json(R"({"key":"E"})"));
		EXPECT_EQ(Utf8(Result.ErrorMessage), "PIE input simulation is disabled. Enable in Project Settings \u2192 Plugins \u2192 Dravik \u2192 Modules \u2192 bEnablePieInput.");
		EXPECT_FALSE(FEditorDelegates::PrePIEEnded.IsBound());
	}
}
