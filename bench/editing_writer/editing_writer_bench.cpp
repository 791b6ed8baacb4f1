// A bulk write of 10,000 properties (1,000 objects, ten members each: numbers, a bool, a string, a name, a
// vector, a rotator, an array) through the property writer, against direct C++ assignment of the same
// fields. The ratio is what writing from JSON costs over compiled code.
#include <benchmark/benchmark.h>

#include "../BestRateReporter.h"

#include "CoreMinimal.h"
#include "StandIn/Reflection.h"
#include "TessaronJsonUtils.h"
#include "TessaronPropertyWriter.h"
#include "UObject/Object.h"
#include "UObject/Package.h"
#include "UObject/UObjectGlobals.h"

#include <algorithm>
#include <cstdio>
#include <map>
#include <string>

UCLASS()
class UWriterBenchTarget : public UObject
{
	GENERATED_BODY()

public:
	UPROPERTY(EditAnywhere)
	int32 Count = 0;
	UPROPERTY(EditAnywhere)
	float Ratio = 0.0f;
	UPROPERTY(EditAnywhere)
	double Weight = 0.0;
	UPROPERTY(EditAnywhere)
	bool bActive = false;
	UPROPERTY(EditAnywhere)
	uint8 Level = 0;
	UPROPERTY(EditAnywhere)
	FString Label;
	UPROPERTY(EditAnywhere)
	FName Tag;
	UPROPERTY(EditAnywhere)
	FVector Location = FVector(0, 0, 0);
	UPROPERTY(EditAnywhere)
	FRotator Rotation = FRotator(0, 0, 0);
	UPROPERTY(EditAnywhere)
	TArray<int32> Items;
};

STANDIN_BEGIN_CLASS(UWriterBenchTarget, UObject, "/Script/EditingWriterBench")
	STANDIN_PROPERTY(Count, CPF_Edit);
	STANDIN_PROPERTY(Ratio, CPF_Edit);
	STANDIN_PROPERTY(Weight, CPF_Edit);
	STANDIN_PROPERTY(bActive, CPF_Edit);
	STANDIN_PROPERTY(Level, CPF_Edit);
	STANDIN_PROPERTY(Label, CPF_Edit);
	STANDIN_PROPERTY(Tag, CPF_Edit);
	STANDIN_PROPERTY(Location, CPF_Edit);
	STANDIN_PROPERTY(Rotation, CPF_Edit);
	STANDIN_PROPERTY(Items, CPF_Edit);
STANDIN_END_CLASS()

namespace
{
	constexpr int32 ObjectCount = 1000;
	constexpr int32 MembersPerObject = 10;

	const TArray<UWriterBenchTarget*>& Targets()
	{
		static const TArray<UWriterBenchTarget*> Objects = [] {
			TArray<UWriterBenchTarget*> Made;
			for (int32 Index = 0; Index < ObjectCount; ++Index)
			{
				Made.Add(NewObject<UWriterBenchTarget>(GetTransientPackage()));
			}
			return Made;
		}();
		return Objects;
	}

	TSharedPtr<FJsonObject> Members()
	{
		return FTessaronJsonUtils::Parse(TEXT(R"({"Count": 42, "Ratio": 0.5, "Weight": 12.25, "bActive": true, "Level": 7,
			"Label": "Crate", "Tag": "Props", "Location": [1, 2, 3], "Rotation": {"pitch": 0, "yaw": 90, "roll": 0},
			"Items": [1, 2, 3]})"));
	}

	void BM_DirectAssign(benchmark::State& State)
	{
		const TArray<UWriterBenchTarget*>& Objects = Targets();
		const FString Label(TEXT("Crate"));
		const FName Tag(TEXT("Props"));
		for (auto _ : State)
		{
			for (UWriterBenchTarget* Object : Objects)
			{
				Object->Count = 42;
				Object->Ratio = 0.5f;
				Object->Weight = 12.25;
				Object->bActive = true;
				Object->Level = 7;
				Object->Label = Label;
				Object->Tag = Tag;
				Object->Location = FVector(1, 2, 3);
				Object->Rotation = FRotator(0, 90, 0);
				Object->Items = {1, 2, 3};
				benchmark::DoNotOptimize(Object);
			}
			benchmark::ClobberMemory();
		}
		State.SetItemsProcessed(State.iterations() * ObjectCount * MembersPerObject);
	}

	void RunBulkWrite(benchmark::State& State, const Tessaron::PropertyWriter::FWriteOptions& Options)
	{
		const TArray<UWriterBenchTarget*>& Objects = Targets();
		const TSharedPtr<FJsonObject> Json = Members();
		for (auto _ : State)
		{
			for (UWriterBenchTarget* Object : Objects)
			{
				const Tessaron::PropertyWriter::FBulkWriteResult Result = Tessaron::PropertyWriter::WritePropertiesObject(Object, Json, Options);
				if (Result.Written != MembersPerObject)
				{
					State.SkipWithError("a member was not written");
					return;
				}
				benchmark::DoNotOptimize(Result);
			}
		}
		State.SetItemsProcessed(State.iterations() * ObjectCount * MembersPerObject);
	}

	// What callers get by default: every member verified and notified.
	void BM_BulkWrite(benchmark::State& State)
	{
		RunBulkWrite(State, Tessaron::PropertyWriter::FWriteOptions());
	}

	void BM_BulkWriteNoNotify(benchmark::State& State)
	{
		Tessaron::PropertyWriter::FWriteOptions Options;
		Options.bPostEditChange = false;
		RunBulkWrite(State, Options);
	}

	// The summary keeps the fastest of five repetitions.
	BENCHMARK(BM_DirectAssign)->Unit(benchmark::kMicrosecond)->Repetitions(5);
	BENCHMARK(BM_BulkWrite)->Unit(benchmark::kMicrosecond)->Repetitions(5);
	BENCHMARK(BM_BulkWriteNoNotify)->Unit(benchmark::kMicrosecond)->Repetitions(5);
}

int main(int argc, char** argv)
{
	FBestRateReporter Reporter;
	if (!RunBenchmarksWith(argc, argv, Reporter))
	{
		return 1;
	}

	const auto Direct = Reporter.BestItemsPerSecond.find("BM_DirectAssign/repeats:5");
	if (Direct == Reporter.BestItemsPerSecond.end() || Direct->second <= 0.0)
	{
		return 0;
	}
	std::printf("\n%-22s %18s %18s %10s %16s\n", "writer path", "direct props/s", "writer props/s", "ratio", "per property");
	for (const char* Name : {"BM_BulkWrite", "BM_BulkWriteNoNotify"})
	{
		const auto Writer = Reporter.BestItemsPerSecond.find(std::string(Name) + "/repeats:5");
		if (Writer == Reporter.BestItemsPerSecond.end() || Writer->second <= 0.0)
		{
			continue;
		}
		std::printf("%-22s %18.0f %18.0f %9.1fx %13.3f us\n", Name + 3, Direct->second, Writer->second, Direct->second / Writer->second,
			1e6 / Writer->second);
	}
	return 0;
}
