// The actions of the core namespace "dravik" as start-up registers them, and their handlers.
#include "CoreModuleFixture.h"
#include "TessaronTelemetrySubsystem.h"
#include "TessaronUpdateSubsystem.h"
#include "StandIn/EditorEngine.h"
#include "TessaronAsyncJobRegistry.h"
#include "TessaronCoreTools.h"
#include "Misc/App.h"
#include "TessaronHttpServer.h"

#include <cstdlib>

// The tool is checked against states set directly on the subsystem.
class FTessaronUpdateSubsystemTestAccess
{
public:
	static FTessaronVersionInfo& Info(UTessaronUpdateSubsystem& Subsystem) { return Subsystem.VersionInfo; }
};

using namespace CoreModuleTest;

namespace
{
	FTessaronActionResult RunCore(const TCHAR* Action, const char* ParamsJson = "{}")
	{
		return FTessaronToolRegistry::Get().ExecuteAction(TEXT("dravik"), Action, Json(ParamsJson));
	}
}

TEST_F(FCoreModuleTest, CoreNamespaceRegistration)
{
	FCommandLine::Set(TEXT("-NoDravikMcp"));
	ASSERT_NE(LoadCore(), nullptr);

	struct FRow
	{
		const char* Action;
		std::vector<std::string> Params;
	};
	const std::vector<FRow> Expected = {
		{ "discover", {"namespace", "category", "action_name", "detail", "verbose", "filter", "offset", "limit"} },
		{ "status", {} },
		{ "update", {"action"} },
		{ "reindex", {"force"} },
		{ "get_async_job", {"job_id"} },
		{ "telemetry_status", {} },
		{ "telemetry_preview", {} },
		{ "guide", {"section"} },
	};
	const TArray<FTessaronActionInfo> Actions = FTessaronToolRegistry::Get().GetActions(TEXT("dravik"));
	ASSERT_EQ(Actions.Num(), int32(Expected.size()));
	for (int32 Index = 0; Index < Actions.Num(); ++Index)
	{
		const FTessaronActionInfo& Info = Actions[Index];
		SCOPED_TRACE(Expected[Index].Action);
		EXPECT_EQ(Utf8(Info.Action), Expected[Index].Action);
		EXPECT_TRUE(Info.Category.IsEmpty());
		EXPECT_FALSE(Info.bRequiresPIE);
		EXPECT_FALSE(Info.Description.IsEmpty());
		EXPECT_EQ(Info.ParamSchema.IsValid(), !Expected[Index].Params.empty());
		EXPECT_EQ(Keys(Info.ParamSchema), Expected[Index].Params);
	}

	// The entries whose form the clients see in the public schema.
	const TSharedPtr<FJsonObject> Update = Actions[2].ParamSchema->GetObjectField(TEXT("action"));
	EXPECT_EQ(Text(Update), "{\"type\":\"string\",\"description\":\"'check' to compare versions, 'install' to download and stage update\",\"default\":\"check\"}");
	EXPECT_EQ(Text(Actions[3].ParamSchema->GetObjectField(TEXT("force"))),
		"{\"type\":\"boolean\",\"description\":\"Wipe and rebuild the whole project index instead of the incremental delta\",\"required\":false,\"default\":\"false\"}");
	EXPECT_EQ(Text(Actions[4].ParamSchema->GetObjectField(TEXT("job_id"))),
		"{\"type\":\"string\",\"description\":\"The async_job_id returned by the originating action.\",\"required\":true}");
	EXPECT_EQ(Utf8(Actions[7].Description),
		"Editorial cross-namespace workflow guide for AI agents: onboarding script, cross-namespace recipes, X-vs-Y decision matrices, error-to-recovery maps, namespace->Skill pointers, and Dravik-specific gotchas. Section-keyed (pass section=\"recipes\") to bound context cost. Hand-authored markdown + a live registry overlay (per-namespace action counts, plugin version).");

	// An unknown action name lists the core actions alphabetically.
	const FTessaronActionResult Unknown = RunCore(TEXT("discover"), "{\"namespace\":\"dravik\",\"action_name\":\"nope\"}");
	EXPECT_EQ(Utf8(Unknown.ErrorMessage),
		"Unknown action 'nope' in namespace 'dravik'. Available: discover, get_async_job, guide, reindex, status, telemetry_preview, telemetry_status, update");
}

TEST_F(FCoreModuleTest, StatusWithAndWithoutServer)
{
	for (const bool bServer : { false, true })
	{
		SCOPED_TRACE(bServer ? "server running" : "server switched off");
		GetMutableDefault<UTessaronSettings>()->bMcpServerEnabled = bServer;
		ASSERT_NE(LoadCore(), nullptr);

		const FTessaronActionResult Status = RunCore(TEXT("status"), "{\"ignored\":1}");
		ASSERT_TRUE(Status.bSuccess);
		EXPECT_EQ(Keys(Status.Result), (std::vector<std::string>{"version", "server_running", "server_port", "total_actions", "namespaces", "engine_version", "project_name"}));
		EXPECT_EQ(Utf8(Status.Result->GetStringField(TEXT("version"))), "0.35.0");
		EXPECT_EQ(Status.Result->GetBoolField(TEXT("server_running")), bServer);
		EXPECT_EQ(Status.Result->GetIntegerField(TEXT("server_port")), bServer ? BasePort : 0);
		EXPECT_EQ(Status.Result->GetIntegerField(TEXT("total_actions")), FTessaronToolRegistry::Get().GetExposedActionCount());
		EXPECT_EQ(Status.Result->GetIntegerField(TEXT("namespaces")), FTessaronToolRegistry::Get().GetNamespaces().Num());
		EXPECT_EQ(Utf8(Status.Result->GetStringField(TEXT("engine_version"))), Utf8(FApp::GetBuildVersion()));
		EXPECT_EQ(Utf8(Status.Result->GetStringField(TEXT("project_name"))), "Demo");
		UnloadCore();
	}
}

TEST_F(FCoreModuleTest, GetAsyncJobTable)
{
	FCommandLine::Set(TEXT("-NoDravikMcp"));
	ASSERT_NE(LoadCore(), nullptr);

	FTessaronAsyncJobRegistry& Jobs = FTessaronAsyncJobRegistry::Get();
	const FString Finished = Jobs.CreateJob(TEXT("sequencer"), TEXT("render_sequence"));
	Jobs.CompleteJob(Finished, Json("{\"output\":\"/Game/Renders/Shot01\"}"));
	FTessaronAsyncJob FinishedJob;
	ASSERT_TRUE(Jobs.GetJob(Finished, FinishedJob));

	struct FCase
	{
		std::string ParamsJson;
		bool bSuccess;
		std::string Expected;  // error message, or the result's JSON text
	};
	const std::string Joined = Utf8(Finished) + " " + Utf8(Finished);
	const std::vector<FCase> Cases = {
		{ "{\"job_id\":\"\"}", false, "Missing or empty 'job_id'" },
		{ "{\"job_id\":\"" + Joined + "\"}", false,
			"'job_id' contains whitespace (got: \"" + Joined + "\"). Pass exactly one job_id per call — to poll N jobs concurrently, invoke get_async_job N times (one per ID), not once with a joined list." },
		{ "{\"job_id\":\"job_a\\tjob_b\"}", false,
			"'job_id' contains whitespace (got: \"job_a\tjob_b\"). Pass exactly one job_id per call — to poll N jobs concurrently, invoke get_async_job N times (one per ID), not once with a joined list." },
		{ "{\"job_id\":\"job_a\\njob_b\"}", false,
			"'job_id' contains whitespace (got: \"job_a\njob_b\"). Pass exactly one job_id per call — to poll N jobs concurrently, invoke get_async_job N times (one per ID), not once with a joined list." },
		{ "{\"job_id\":\"job_a\\rjob_b\"}", false, "Job not found: job_a\rjob_b" },
		{ "{\"job_id\":\"job_never_issued\"}", false, "Job not found: job_never_issued" },
		{ "{\"job_id\":\"" + Utf8(Finished) + "\"}", true, Text(FTessaronAsyncJobRegistry::JobToJson(FinishedJob)) },
		{ "{\"job_id\":\"" + Utf8(Finished.ToUpper()) + "\"}", true, Text(FTessaronAsyncJobRegistry::JobToJson(FinishedJob)) },
	};
	for (const FCase& Case : Cases)
	{
		SCOPED_TRACE(Case.ParamsJson);
		const FTessaronActionResult Result = RunCore(TEXT("get_async_job"), Case.ParamsJson.c_str());
		ASSERT_EQ(Result.bSuccess, Case.bSuccess) << Utf8(Result.ErrorMessage);
		if (Case.bSuccess)
		{
			EXPECT_EQ(Text(Result.Result), Case.Expected);
			EXPECT_EQ(Utf8(Result.Result->GetStringField(TEXT("status"))), "completed");
		}
		else
		{
			EXPECT_EQ(Result.ErrorCode, -32602);
			EXPECT_EQ(Utf8(Result.ErrorMessage), Case.Expected);
		}
	}

	// Called directly, without any parameters object.
	const FTessaronActionResult NoParams = TessaronCoreTools::HandleGetAsyncJob(nullptr);
	EXPECT_EQ(Utf8(NoParams.ErrorMessage), "Missing params");
	EXPECT_EQ(NoParams.ErrorCode, -32602);
	const FTessaronActionResult Missing = TessaronCoreTools::HandleGetAsyncJob(Json("{}"));
	EXPECT_EQ(Utf8(Missing.ErrorMessage), "Missing or empty 'job_id'");
}

TEST_F(FCoreModuleTest, TelemetryToolsFallBackWithoutTheSubsystem)
{
	FCommandLine::Set(TEXT("-NoDravikMcp"));
	ASSERT_NE(LoadCore(), nullptr);
	ASSERT_EQ(UTessaronTelemetrySubsystem::Get(), nullptr);

	const FTessaronActionResult Status = RunCore(TEXT("telemetry_status"));
	ASSERT_TRUE(Status.bSuccess);
	EXPECT_EQ(Keys(Status.Result), (std::vector<std::string>{"compiled_in", "enabled", "note"}));
	EXPECT_EQ(Status.Result->GetBoolField(TEXT("compiled_in")), UTessaronTelemetrySubsystem::IsCompiledIn());
	EXPECT_FALSE(Status.Result->GetBoolField(TEXT("enabled")));
	EXPECT_EQ(Utf8(Status.Result->GetStringField(TEXT("note"))), "Telemetry subsystem is not available in this context; nothing is recorded or sent.");

	const FTessaronActionResult Preview = RunCore(TEXT("telemetry_preview"));
	ASSERT_TRUE(Preview.bSuccess);
	EXPECT_EQ(Text(Preview.Result), "{\"would_send\":false,\"note\":\"Telemetry subsystem is not available in this context; nothing would be sent.\"}");
}

TEST_F(FCoreModuleTest, UpdateToolTable)
{
	FCommandLine::Set(TEXT("-NoDravikMcp"));
	ASSERT_NE(LoadCore(), nullptr);

	const FTessaronActionResult NoEditor = RunCore(TEXT("update"));
	EXPECT_EQ(NoEditor.ErrorCode, -32603);
	EXPECT_EQ(Utf8(NoEditor.ErrorMessage), "GEditor not available");

	StandIn::StartEditorEngine();
	UTessaronUpdateSubsystem* Updates = UTessaronUpdateSubsystem::Get();
	ASSERT_NE(Updates, nullptr) << "the editor makes the update subsystem";
	StandIn::RemoveEditorSubsystem(UTessaronUpdateSubsystem::StaticClass());
	const FTessaronActionResult NoSubsystem = RunCore(TEXT("update"));
	EXPECT_EQ(NoSubsystem.ErrorCode, -32603);
	EXPECT_EQ(Utf8(NoSubsystem.ErrorMessage), "TessaronUpdateSubsystem not available");

	StandIn::AddEditorSubsystem(Updates);
	FTessaronVersionInfo& Info = FTessaronUpdateSubsystemTestAccess::Info(*Updates);
	// Without a release server a check that runs logs that it was skipped; with one it asks the server.
	const std::string CheckRun = "Update check skipped: this Dravik build was compiled without a release server.";

	const std::string NoServer = "This Dravik build has no release server to check for updates: nothing was checked or downloaded.";
	struct FCase
	{
		const char* Label;
		const char* ParamsJson;
		FString Pending;
		bool bStaging;
		FDateTime SwapLaunched;
		// The release server the build names; empty for none.
		const char* Server;
		bool bChecks;
		std::string Expected;
	};
	const std::vector<FCase> Cases = {
		{ "check with nothing pending and no release server", "{}", FString(), false, FDateTime(), "", true,
			"{\"current_version\":\"0.35.0\",\"pending_version\":\"none\",\"staging\":false,\"swap_launched_utc\":\"never\",\"status\":\"no_release_server\",\"platform\":\"Win64\",\"engine_version\":\"5.8\",\"releases_url\":\"\",\"message\":\"" + NoServer + "\"}" },
		{ "check with a staged update and no release server", "{\"action\":\"Check\"}", TEXT("0.36.0"), true, FDateTime(2026, 3, 4, 5, 6, 7, 8), "", true,
			"{\"current_version\":\"0.35.0\",\"pending_version\":\"0.36.0\",\"staging\":true,\"swap_launched_utc\":\"2026-03-04T05:06:07.008Z\",\"status\":\"no_release_server\",\"platform\":\"Win64\",\"engine_version\":\"5.8\",\"releases_url\":\"\",\"message\":\"" + NoServer + "\"}" },
		{ "check with a release server", "{}", FString(), false, FDateTime(), "http://127.0.0.1:1", false,
			"{\"current_version\":\"0.35.0\",\"pending_version\":\"none\",\"staging\":false,\"swap_launched_utc\":\"never\",\"status\":\"check_initiated\",\"platform\":\"Win64\",\"engine_version\":\"5.8\",\"releases_url\":\"http://127.0.0.1:1/wp-json/dravik/v1/releases\"}" },
		{ "install in capitals, already staged: nothing new starts", "{\"action\":\"INSTALL\"}", TEXT("0.36.0"), true, FDateTime(), "", false,
			"{\"status\":\"already_staged\",\"pending_version\":\"0.36.0\",\"message\":\"Update already staged. Restart the editor to apply.\"}" },
		{ "install with nothing staged and no release server", "{\"action\":\"install\"}", FString(), false, FDateTime(), "", true,
			"{\"status\":\"no_release_server\",\"message\":\"" + NoServer + "\"}" },
		{ "install with nothing staged starts a check", "{\"action\":\"install\"}", FString(), false, FDateTime(), "http://127.0.0.1:1", false,
			"{\"status\":\"checking_for_installable_update\",\"message\":\"Checking the Dravik release server for a newer build for this platform and engine version. If one exists, an install notification will appear.\"}" },
	};
	for (const FCase& Case : Cases)
	{
		SCOPED_TRACE(Case.Label);
		if (*Case.Server)
		{
			setenv("DRAVIK_RELEASE_SERVER_URL", Case.Server, 1);
		}
		else
		{
			unsetenv("DRAVIK_RELEASE_SERVER_URL");
		}
		Info.Current = TEXT("0.35.0");
		Info.Pending = Case.Pending;
		Info.bStaging = Case.bStaging;
		Info.SwapLaunchedUtc = Case.SwapLaunched;
		StandIn::FLogCapture Log;
		const FTessaronActionResult Result = RunCore(TEXT("update"), Case.ParamsJson);
		ASSERT_TRUE(Result.bSuccess) << Utf8(Result.ErrorMessage);
		EXPECT_EQ(Text(Result.Result), Case.Expected);
		EXPECT_EQ(Log.Contains(Str(CheckRun)), Case.bChecks);
	}
	unsetenv("DRAVIK_RELEASE_SERVER_URL");

	// Refused, and nothing is checked: an action that is not one of the two strings is never taken for a check.
	const std::string NotAString = "The update action must be the string 'check' or 'install'.";
	const std::vector<std::pair<const char*, std::string>> Refused = {
		{ "{\"action\":\"downgrade\"}", "Unknown update action: downgrade. Use 'check' or 'install'." },
		{ "{\"action\":\"\"}", "Unknown update action: . Use 'check' or 'install'." },
		{ "{\"action\":[\"install\"]}", NotAString },
		{ "{\"action\":[]}", NotAString },
		{ "{\"action\":{\"action\":\"check\"}}", NotAString },
		{ "{\"action\":1}", NotAString },
		{ "{\"action\":false}", NotAString },
	};
	for (const auto& [ParamsJson, Message] : Refused)
	{
		SCOPED_TRACE(ParamsJson);
		StandIn::FLogCapture Log;
		const FTessaronActionResult Unknown = RunCore(TEXT("update"), ParamsJson);
		EXPECT_FALSE(Unknown.bSuccess);
		EXPECT_EQ(Unknown.ErrorCode, -32602);
		EXPECT_EQ(Utf8(Unknown.ErrorMessage), Message);
		EXPECT_FALSE(Log.Contains(Str(CheckRun)));
	}
	// A null action is no action: the default check.
	StandIn::FLogCapture NullLog;
	EXPECT_TRUE(RunCore(TEXT("update"), "{\"action\":null}").bSuccess);
	EXPECT_TRUE(NullLog.Contains(Str(CheckRun)));
	StandIn::StopEditorEngine();
}

// Keys and tokens held in the settings never appear in what the status and discover tools return, not even
// through schemas or descriptions built while the module starts.
TEST_F(FCoreModuleTest, StatusAndDiscoverCarryNoSecrets)
{
	FCommandLine::Set(TEXT("-NoDravikMcp"));
	UTessaronSettings* Settings = GetMutableDefault<UTessaronSettings>();
	const std::vector<FString UTessaronSettings::*> Secrets = {
		&UTessaronSettings::MeshyApiKey, &UTessaronSettings::TripoApiKey, &UTessaronSettings::OpenAiApiKey,
		&UTessaronSettings::ElevenLabsApiKey, &UTessaronSettings::StableAudioApiKey, &UTessaronSettings::FishAudioApiKey,
		&UTessaronSettings::FalApiKey, &UTessaronSettings::SketchfabApiToken, &UTessaronSettings::VRoidHubApplicationSecretOverride,
		&UTessaronSettings::FabEpicClientSecretOverride, &UTessaronSettings::BlenderPolyPizzaApiKey, &UTessaronSettings::BlenderHyper3DApiKey,
		&UTessaronSettings::BlenderHunyuan3DSecretId, &UTessaronSettings::BlenderHunyuan3DSecretKey,
	};
	// The settings object outlives the test; put the real values back however the test ends.
	struct FRestoreSecrets
	{
		UTessaronSettings* Settings;
		const std::vector<FString UTessaronSettings::*>& Members;
		std::vector<FString> Values;
		~FRestoreSecrets()
		{
			for (size_t Index = 0; Index < Members.size(); ++Index)
			{
				Settings->*Members[Index] = Values[Index];
			}
		}
	} Restore{ Settings, Secrets, {} };
	for (size_t Index = 0; Index < Secrets.size(); ++Index)
	{
		Restore.Values.push_back(Settings->*Secrets[Index]);
		Settings->*Secrets[Index] = FString::Printf(TEXT("SECRET_MARKER_%d"), int32(Index));
	}
	ASSERT_NE(LoadCore(), nullptr);

	std::vector<std::string> Calls = { "{}", "{\"filter\":\"key\",\"detail\":true,\"limit\":0}",
		"{\"filter\":\"e\",\"detail\":true,\"limit\":0}", "{\"filter\":\"SECRET\"}", "{\"namespace\":\"gas\"}" };
	for (const FString& Namespace : FTessaronToolRegistry::Get().GetNamespaces())
	{
		Calls.push_back("{\"namespace\":\"" + Utf8(Namespace) + "\",\"detail\":true}");
	}
	ASSERT_GT(Calls.size(), 5u);
	for (const std::string& ParamsJson : Calls)
	{
		const FTessaronActionResult Discover = RunCore(TEXT("discover"), ParamsJson.c_str());
		ASSERT_TRUE(Discover.bSuccess) << ParamsJson << ": " << Utf8(Discover.ErrorMessage);
		EXPECT_EQ(Text(Discover.Result).find("SECRET_MARKER"), std::string::npos) << ParamsJson;
	}
	for (const TCHAR* Action : { TEXT("status"), TEXT("guide"), TEXT("telemetry_status"), TEXT("telemetry_preview") })
	{
		const FTessaronActionResult Result = RunCore(Action);
		ASSERT_TRUE(Result.bSuccess) << Utf8(Action) << ": " << Utf8(Result.ErrorMessage);
		EXPECT_EQ(Text(Result.Result).find("SECRET_MARKER"), std::string::npos) << Utf8(Action);
	}
}
