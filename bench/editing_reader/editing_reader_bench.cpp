// PropertiesToJsonObject on an object with 500 properties (100 each of int32, float, bool, FString and
// FVector) against hand-written code that reads the same fields and builds the same JSON. The ratio is what
// the reflection walk costs over code that knows the type.
#include <benchmark/benchmark.h>

#include "CoreMinimal.h"
#include "Dom/JsonObject.h"
#include "StandIn/Reflection.h"
#include "TessaronReflectionReader.h"
#include "UObject/Object.h"
#include "UObject/Package.h"
#include "UObject/UObjectGlobals.h"

#include <algorithm>
#include <cstdio>
#include <map>
#include <string>

// X(00) ... X(99): one hundred two-digit suffixes.
#define READER_BENCH_TENS(X, D) X(D##0) X(D##1) X(D##2) X(D##3) X(D##4) X(D##5) X(D##6) X(D##7) X(D##8) X(D##9)
#define READER_BENCH_HUNDRED(X) \
	READER_BENCH_TENS(X, 0) READER_BENCH_TENS(X, 1) READER_BENCH_TENS(X, 2) READER_BENCH_TENS(X, 3) READER_BENCH_TENS(X, 4) \
	READER_BENCH_TENS(X, 5) READER_BENCH_TENS(X, 6) READER_BENCH_TENS(X, 7) READER_BENCH_TENS(X, 8) READER_BENCH_TENS(X, 9)

#define READER_BENCH_MEMBERS(N) \
	int32 Int##N = 7; \
	float Float##N = 0.5f; \
	bool bFlag##N = true; \
	FString Str##N = TEXT("value"); \
	FVector Vec##N = FVector(1, 2, 3);

UCLASS()
class UReaderBenchWide : public UObject
{
	GENERATED_BODY()

public:
	READER_BENCH_HUNDRED(READER_BENCH_MEMBERS)
};

#define READER_BENCH_REGISTER(N) \
	STANDIN_PROPERTY(Int##N, CPF_Edit); \
	STANDIN_PROPERTY(Float##N, CPF_Edit); \
	STANDIN_PROPERTY(bFlag##N, CPF_Edit); \
	STANDIN_PROPERTY(Str##N, CPF_Edit); \
	STANDIN_PROPERTY(Vec##N, CPF_Edit);

STANDIN_BEGIN_CLASS(UReaderBenchWide, UObject, "/Script/ReaderBench")
	READER_BENCH_HUNDRED(READER_BENCH_REGISTER)
STANDIN_END_CLASS()

namespace
{
	TSharedPtr<FJsonObject> VectorJson(const FVector& Vector)
	{
		TSharedPtr<FJsonObject> Object = MakeShared<FJsonObject>();
		Object->SetNumberField(TEXT("X"), Vector.X);
		Object->SetNumberField(TEXT("Y"), Vector.Y);
		Object->SetNumberField(TEXT("Z"), Vector.Z);
		return Object;
	}

#define READER_BENCH_DIRECT(N) \
	Object->SetNumberField(TEXT("Int" #N), Wide.Int##N); \
	Object->SetNumberField(TEXT("Float" #N), Wide.Float##N); \
	Object->SetBoolField(TEXT("bFlag" #N), Wide.bFlag##N); \
	Object->SetStringField(TEXT("Str" #N), Wide.Str##N); \
	Object->SetObjectField(TEXT("Vec" #N), VectorJson(Wide.Vec##N));

	// What a handler would write by hand for this one type.
	TSharedPtr<FJsonObject> DirectJson(const UReaderBenchWide& Wide)
	{
		TSharedPtr<FJsonObject> Object = MakeShared<FJsonObject>();
		READER_BENCH_HUNDRED(READER_BENCH_DIRECT)
		return Object;
	}

	UReaderBenchWide* Wide()
	{
		static UReaderBenchWide* const Object = NewObject<UReaderBenchWide>(GetTransientPackage());
		return Object;
	}

	void BM_DirectFields(benchmark::State& State)
	{
		const UReaderBenchWide& Object = *Wide();
		for (auto _ : State)
		{
			TSharedPtr<FJsonObject> Json = DirectJson(Object);
			benchmark::DoNotOptimize(Json);
		}
		State.SetItemsProcessed(State.iterations());
	}

	void BM_ReflectionReader(benchmark::State& State)
	{
		UReaderBenchWide* Object = Wide();
		for (auto _ : State)
		{
			TSharedPtr<FJsonObject> Json = FTessaronReflectionReader::PropertiesToJsonObject(Object);
			benchmark::DoNotOptimize(Json);
		}
		State.SetItemsProcessed(State.iterations());
	}

	// The summary keeps the fastest of the repetitions: other work on the machine only slows a run down.
	BENCHMARK(BM_DirectFields)->Repetitions(5);
	BENCHMARK(BM_ReflectionReader)->Repetitions(5);

	class FSummaryReporter : public benchmark::ConsoleReporter
	{
	public:
		std::map<std::string, double> ReadsPerSecond;

		void ReportRuns(const std::vector<Run>& Runs) override
		{
			ConsoleReporter::ReportRuns(Runs);
			for (const Run& RunResult : Runs)
			{
				const auto Items = RunResult.counters.find("items_per_second");
				if (Items != RunResult.counters.end() && RunResult.run_type == Run::RT_Iteration)
				{
					double& Best = ReadsPerSecond[RunResult.run_name.function_name];
					Best = std::max(Best, Items->second.value);
				}
			}
		}
	};
}

int main(int argc, char** argv)
{
	benchmark::Initialize(&argc, argv);
	if (benchmark::ReportUnrecognizedArguments(argc, argv))
	{
		return 1;
	}
	const TSharedPtr<FJsonObject> Check = FTessaronReflectionReader::PropertiesToJsonObject(Wide());
	if (!Check.IsValid() || Check->Values.Num() != 500)
	{
		std::fprintf(stderr, "editing_reader_bench: expected 500 members, got %d\n", Check.IsValid() ? Check->Values.Num() : -1);
		return 1;
	}
	FSummaryReporter Reporter;
	benchmark::RunSpecifiedBenchmarks(&Reporter);
	benchmark::Shutdown();

	const double Direct = Reporter.ReadsPerSecond["BM_DirectFields"];
	const double Reflected = Reporter.ReadsPerSecond["BM_ReflectionReader"];
	if (Direct > 0.0 && Reflected > 0.0)
	{
		std::printf("\n%-28s %14s %14s %8s\n", "500-property object to JSON", "direct/s", "reflection/s", "ratio");
		std::printf("%-28s %14.0f %14.0f %7.2fx\n", "", Direct, Reflected, Direct / Reflected);
		std::printf("per read: direct %.1f us, reflection %.1f us\n", 1e6 / Direct, 1e6 / Reflected);
	}
	return 0;
}
