// ExecuteAction for a trivial action with a five-parameter schema, on one thread and on eight, against
// a direct call of the same handler. The difference is the registry's own cost per call.
#include <benchmark/benchmark.h>

#include "../BestRateReporter.h"

#include "CoreGlobals.h"
#include "CoreMinimal.h"
#include "StandIn/GameThread.h"
#include "TessaronParamSchema.h"
#include "TessaronToolRegistry.h"

#include <algorithm>
#include <cstdio>
#include <map>
#include <string>

namespace
{
	const TCHAR* const BenchNamespace = TEXT("bench");
	const TCHAR* const BenchAction = TEXT("trivial");
	const TCHAR* const BenchActionNoSchema = TEXT("trivial_no_schema");

	FTessaronActionResult TrivialHandler(const TSharedPtr<FJsonObject>& Params)
	{
		TSharedPtr<FJsonObject> Result = MakeShared<FJsonObject>();
		Result->SetNumberField(TEXT("count"), Params->Values.Num());
		return FTessaronActionResult::Success(Result);
	}

	TSharedPtr<FJsonObject> FiveParamSchema()
	{
		TSharedPtr<FJsonObject> Schema = MakeShared<FJsonObject>();
		Tessaron::AddSchemaParam(Schema, TEXT("asset_path"), TEXT("string"), TEXT("Asset to work on"), true, FString(), false, {}, ETessaronParamKind::AssetPath);
		Tessaron::AddSchemaParam(Schema, TEXT("name"), TEXT("string"), TEXT("New name"), true, FString(), false, { TEXT("new_name") });
		Tessaron::AddSchemaParam(Schema, TEXT("count"), TEXT("integer"), TEXT("How many"), false, TEXT("1"), true);
		Tessaron::AddSchemaParam(Schema, TEXT("dry_run"), TEXT("boolean"), TEXT("Only report"), false, TEXT("false"), true);
		Tessaron::AddSchemaParam(Schema, TEXT("tags"), TEXT("array"), TEXT("Labels"), false);
		return Schema;
	}

	TSharedPtr<FJsonObject> CallParams()
	{
		TSharedPtr<FJsonObject> Params = MakeShared<FJsonObject>();
		Params->SetStringField(TEXT("asset_path"), TEXT("/Game/Props/Crate"));
		Params->SetStringField(TEXT("name"), TEXT("Crate_01"));
		Params->SetNumberField(TEXT("count"), 3);
		Params->SetBoolField(TEXT("dry_run"), false);
		Params->SetArrayField(TEXT("tags"), { MakeShared<FJsonValueString>(TEXT("props")) });
		return Params;
	}

	void RegisterBenchAction()
	{
		static const bool bRegistered = []()
		{
			FTessaronToolRegistry::Get().RegisterAction(BenchNamespace, BenchAction, TEXT("Does nothing, quickly."),
				FTessaronActionHandler::CreateStatic(&TrivialHandler), FiveParamSchema(), TEXT("bench"));
			FTessaronToolRegistry::Get().RegisterAction(BenchNamespace, BenchActionNoSchema, TEXT("Does nothing, unchecked."),
				FTessaronActionHandler::CreateStatic(&TrivialHandler), nullptr, TEXT("bench"));
			return true;
		}();
		(void)bRegistered;
	}

	void BM_DirectCall(benchmark::State& State)
	{
		const TSharedPtr<FJsonObject> Params = CallParams();
		const FTessaronActionHandler Handler = FTessaronActionHandler::CreateStatic(&TrivialHandler);
		for (auto _ : State)
		{
			FTessaronActionResult Result = Handler.Execute(Params);
			benchmark::DoNotOptimize(Result);
		}
		State.SetItemsProcessed(State.iterations());
	}

	void RunExecuteAction(benchmark::State& State, const TCHAR* Action)
	{
		RegisterBenchAction();
		const TSharedPtr<FJsonObject> Params = CallParams();
		FTessaronToolRegistry& Registry = FTessaronToolRegistry::Get();
		// Each outermost call schedules the reimport-switch restores on the core ticker; the editor ticks
		// it every frame, so the game thread here pumps it now and then too.
		const bool bPumps = IsInGameThread();
		int64 Calls = 0;
		for (auto _ : State)
		{
			FTessaronActionResult Result = Registry.ExecuteAction(BenchNamespace, Action, Params);
			if (!Result.bSuccess)
			{
				State.SkipWithError("ExecuteAction failed");
				break;
			}
			benchmark::DoNotOptimize(Result);
			if (bPumps && (++Calls & 1023) == 0)
			{
				StandIn::PumpGameThread();
			}
		}
		State.SetItemsProcessed(State.iterations());
	}

	void BM_ExecuteAction(benchmark::State& State)
	{
		RunExecuteAction(State, BenchAction);
	}

	// The same without a schema: look-up, guards and handler only, to show what the checks cost.
	void BM_ExecuteActionNoSchema(benchmark::State& State)
	{
		RunExecuteAction(State, BenchActionNoSchema);
	}

	// Several repetitions, of which the summary keeps the fastest: other work on the machine only ever
	// slows a run down.
	BENCHMARK(BM_DirectCall)->Threads(1)->Threads(8)->UseRealTime()->Repetitions(5);
	BENCHMARK(BM_ExecuteAction)->Threads(1)->Threads(8)->UseRealTime()->Repetitions(5);
	BENCHMARK(BM_ExecuteActionNoSchema)->Threads(1)->Threads(8)->UseRealTime()->Repetitions(5);
}

int main(int argc, char** argv)
{
	FBestRateReporter Reporter;
	if (!RunBenchmarksWith(argc, argv, Reporter))
	{
		return 1;
	}

	std::printf("\n%-22s %-8s %16s %16s %8s %18s\n", "registry path", "threads", "direct calls/s", "registry calls/s", "ratio", "overhead per call");
	for (const char* Name : { "BM_ExecuteAction", "BM_ExecuteActionNoSchema" })
	{
		for (const int Threads : { 1, 8 })
		{
			const std::string Suffix = "/repeats:5/real_time/threads:" + std::to_string(Threads);
			const auto Direct = Reporter.BestItemsPerSecond.find("BM_DirectCall" + Suffix);
			const auto Registry = Reporter.BestItemsPerSecond.find(Name + Suffix);
			if (Direct == Reporter.BestItemsPerSecond.end() || Registry == Reporter.BestItemsPerSecond.end() || Registry->second <= 0.0)
			{
				continue;
			}
			// Rates are totals over all threads: the overhead is the extra wall time each call costs its thread.
			const double OverheadUs = (1.0 / Registry->second - 1.0 / Direct->second) * 1e6 * Threads;
			std::printf("%-22s %-8d %16.0f %16.0f %7.1fx %15.3f us\n", Name + 3, Threads, Direct->second, Registry->second, Direct->second / Registry->second, OverheadUs);
		}
	}
	return 0;
}
