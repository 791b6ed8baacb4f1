// RecordToolCall for python.execute_script with a 64 KiB script, 499 distinct events already queued and all
// fourteen scrubbed keys set, next to parsing that call's JSON-RPC request (work every call does anyway).
// Goal: under 100 µs added per call.
#include "Editor.h"
#include "HAL/PlatformMisc.h"
#include "Misc/FileHelper.h"
#include "Misc/Paths.h"
#include "StandIn/EditorEngine.h"
#include "StandIn/LogCapture.h"
#include "StandIn/StringInterop.h"
#include "TessaronJsonUtils.h"
#include "TessaronSettings.h"
#include "TessaronTelemetrySubsystem.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

namespace
{
	constexpr int Rounds = 200;

	double Median(std::vector<double> Values)
	{
		std::sort(Values.begin(), Values.end());
		return Values[Values.size() / 2];
	}
}

int main()
{
	StandIn::SetLogToStderr(false);
	const std::filesystem::path User = std::filesystem::temp_directory_path() / ("dravik-telemetry-bench-" + std::to_string(::getpid()));
	std::filesystem::create_directories(User / "Dravik");
	setenv("LOCALAPPDATA", User.c_str(), 1);
	// A registered install of a build without a release server: the early flush finds no endpoint.
	FFileHelper::SaveStringToFile(TEXT("{\"token\":\"bench-token\"}"), *StandIn::FromUtf8((User / "Dravik" / "telemetry.json").string()));
	unsetenv("DRAVIK_RELEASE_SERVER_URL");
	unsetenv("DRAVIK_DISABLE_TELEMETRY");

	UTessaronSettings* Settings = GetMutableDefault<UTessaronSettings>();
	Settings->bTelemetryEnabled = true;
	FString UTessaronSettings::*Keys[] = { &UTessaronSettings::MeshyApiKey, &UTessaronSettings::TripoApiKey, &UTessaronSettings::ElevenLabsApiKey,
		&UTessaronSettings::StableAudioApiKey, &UTessaronSettings::FishAudioApiKey, &UTessaronSettings::FalApiKey, &UTessaronSettings::OpenAiApiKey,
		&UTessaronSettings::SketchfabApiToken, &UTessaronSettings::BlenderPolyPizzaApiKey, &UTessaronSettings::BlenderHyper3DApiKey,
		&UTessaronSettings::BlenderHunyuan3DSecretId, &UTessaronSettings::BlenderHunyuan3DSecretKey,
		&UTessaronSettings::VRoidHubApplicationSecretOverride, &UTessaronSettings::FabEpicClientSecretOverride };
	int KeyIndex = 0;
	for (FString UTessaronSettings::*Key : Keys)
	{
		Settings->*Key = FString::Printf(TEXT("sk-bench-key-%02d-abcdefghijklmnop"), KeyIndex++);
	}

	StandIn::StartEditorEngine();
	UTessaronTelemetrySubsystem* Telemetry = UTessaronTelemetrySubsystem::Get();
	if (Telemetry == nullptr)
	{
		std::fprintf(stderr, "no telemetry subsystem\n");
		return 1;
	}

	// A 64 KiB script with one configured key in it.
	std::string Script;
	while (Script.size() < 65536)
	{
		Script += "import unreal\nactor = unreal.EditorLevelLibrary.spawn_actor_from_class(unreal.StaticMeshActor, unreal.Vector(0, 0, 0))\n";
	}
	Script.resize(65536 - 40);
	Script += "key = 'sk-bench-key-03-abcdefghijklmnop'\n";
	std::string Escaped;
	for (char Char : Script)
	{
		Escaped += Char == '\n' ? std::string("\\n") : (Char == '\'' ? std::string("'") : std::string(1, Char));
	}
	const FString Request = StandIn::FromUtf8("{\"jsonrpc\":\"2.0\",\"id\":7,\"method\":\"tools/call\",\"params\":{\"name\":\"python_execute\",\"arguments\":{\"action\":\"execute_script\",\"params\":{\"code\":\""
		+ Escaped + "\"}}}}");
	TSharedPtr<FJsonObject> Params = MakeShared<FJsonObject>();
	Params->SetStringField(TEXT("code"), StandIn::FromUtf8(Script));
	TSharedPtr<FJsonObject> Result = MakeShared<FJsonObject>();
	Result->SetStringField(TEXT("asset_path"), TEXT("/Game/Bench/Spawned"));

	std::vector<double> Record;
	std::vector<double> Parse;
	std::vector<double> ScrubOnly;
	std::vector<double> ReadParam;
	for (int Round = 0; Round < Rounds; ++Round)
	{
		Telemetry->PurgeQueue();
		for (int Index = 0; Index < 499; ++Index)
		{
			Telemetry->RecordToolCall(TEXT("bench"), FString::Printf(TEXT("action_%d"), Index), true, 0, 1.0, nullptr, nullptr);
		}
		const auto ParseStart = std::chrono::steady_clock::now();
		const TSharedPtr<FJsonObject> Parsed = FTessaronJsonUtils::Parse(Request);
		const auto RecordStart = std::chrono::steady_clock::now();
		Telemetry->RecordToolCall(TEXT("python"), TEXT("execute_script"), true, 0, 42.0, Params, Result);
		const auto End = std::chrono::steady_clock::now();
		if (!Parsed.IsValid())
		{
			std::fprintf(stderr, "request did not parse\n");
			return 1;
		}
		Parse.push_back(std::chrono::duration<double, std::micro>(RecordStart - ParseStart).count());
		const auto ReadStart = std::chrono::steady_clock::now();
		FString Code;
		Params->TryGetStringField(TEXT("code"), Code);
		const auto ScrubStart = std::chrono::steady_clock::now();
		const FString Scrubbed = UTessaronTelemetrySubsystem::Scrub(Code);
		const auto ScrubEnd = std::chrono::steady_clock::now();
		ReadParam.push_back(std::chrono::duration<double, std::micro>(ScrubStart - ReadStart).count());
		ScrubOnly.push_back(std::chrono::duration<double, std::micro>(ScrubEnd - ScrubStart).count());
		Record.push_back(std::chrono::duration<double, std::micro>(End - RecordStart).count());
	}
	const TSharedPtr<FJsonObject> Status = Telemetry->BuildStatusJson();
	const double Queued = Status->GetNumberField(TEXT("events_queued"));
	StandIn::StopEditorEngine();
	std::filesystem::remove_all(User);

	const double RecordUs = Median(Record);
	const double ParseUs = Median(Parse);
	std::printf("RecordToolCall (64 KiB script, 499 queued, 14 keys): median %.1f us (goal < 100 us)\n", RecordUs);
	std::printf("parsing the same tools/call request:                  median %.1f us\n", ParseUs);
	std::printf("  of which reading the code parameter: %.1f us, the scrub of 14 keys: %.1f us\n", Median(ReadParam), Median(ScrubOnly));
	std::printf("ratio record / request parse: %.2f; events queued after: %.0f\n", RecordUs / ParseUs, Queued);
	std::printf("%s\n", RecordUs < 100.0 ? "goal met" : "goal NOT met");
	return 0;
}
