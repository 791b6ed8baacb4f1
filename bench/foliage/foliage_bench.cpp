// What an agent waits for: scatter_foliage with 5000 samples over a flat floor, against the bare Poisson
// sampler plus one floor trace per sample (the work the action cannot avoid), and get_foliage_in_radius over
// 1,000,000 instances, against a plain loop that counts the same matches. Best of several runs; the ratios
// are the action's overhead.
#include "../BestTime.h"
#include "Components/StaticMeshComponent.h"
#include "Editor.h"
#include "Editor/Transactor.h"
#include "Engine/HitResult.h"
#include "Engine/StaticMesh.h"
#include "Engine/StaticMeshActor.h"
#include "Engine/World.h"
#include "FoliageType_InstancedStaticMesh.h"
#include "InstancedFoliageActor.h"
#include "Misc/Paths.h"
#include "Serialization/JsonReader.h"
#include "Serialization/JsonSerializer.h"
#include "StandIn/EditorEngine.h"
#include "StandIn/Project.h"
#include "StandIn/StringInterop.h"
#include "TessaronFoliageActions.h"
#include "TessaronFoliageHelpers.h"
#include "TessaronPoissonSampling.h"
#include "UObject/Package.h"
#include "UObject/UObjectGlobals.h"

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>

namespace
{
	TSharedPtr<FJsonObject> Params(const FString& Text)
	{
		TSharedPtr<FJsonObject> Object;
		FJsonSerializer::Deserialize(TJsonReaderFactory<TCHAR>::Create(Text), Object);
		return Object;
	}
}

int main()
{
	const std::filesystem::path Root = std::filesystem::temp_directory_path() / "dravik-foliage-bench";
	std::filesystem::create_directories(Root / "Content");
	std::ofstream(Root / "Bench.uproject") << "{\"FileVersion\": 3}\n";
	StandIn::SetProjectFile(StandIn::FromUtf8((Root / "Bench.uproject").string()));
	StandIn::StartEditorEngine();
	UWorld* World = TessaronFoliage::GetEditorWorld();

	AStaticMeshActor* Floor = World->SpawnActor<AStaticMeshActor>(FVector(0, 0, -5), FRotator::ZeroRotator);
	Floor->GetStaticMeshComponent()->SetStaticMesh(LoadObject<UStaticMesh>(nullptr, TEXT("/Engine/BasicShapes/Cube.Cube")));
	Floor->SetActorScale3D(FVector(200.0, 200.0, 0.1));
	UFoliageType_InstancedStaticMesh* Type = NewObject<UFoliageType_InstancedStaticMesh>(CreatePackage(TEXT("/Game/Foliage/FT_Bench")),
		TEXT("FT_Bench"), RF_Public | RF_Standalone | RF_Transactional);
	Type->GroundSlopeAngle = FFloatInterval(0.0f, 90.0f);
	AInstancedFoliageActor* Foliage = TessaronFoliage::GetOrCreateCurrentLevelFoliageActor(World);

	// 5000 samples: a 100 x 100 m square at 50 apart holds far more, so the sampler stops at the count.
	const TSharedPtr<FJsonObject> Scatter = Params(TEXT("{\"foliage_type\":\"/Game/Foliage/FT_Bench.FT_Bench\",\"center\":[0,0,0],")
												   TEXT("\"radius\":5000,\"count\":5000,\"min_spacing\":50,\"seed\":7}"));
	int32 Placed = 0;
	const double ScatterMs = BestMs(7, [&] {
		const FTessaronActionResult Result = FTessaronFoliagePlacementActions::ScatterFoliage(Scatter);
		Placed = static_cast<int32>(Result.Result->GetNumberField(TEXT("placed")));
		Foliage->FindOrAddMesh(Type)->Instances.Reset();
		GEditor->ResetTransaction(FText::FromString(TEXT("bench")));
	});
	int32 Hits = 0;
	const double BareMs = BestMs(7, [&] {
		FRandomStream Stream(7);
		FTessaronPoissonParams Poisson;
		Poisson.Width = Poisson.Height = 10000.0f;
		Poisson.MinDistance = 50.0f;
		Poisson.MaxSamples = 5000;
		Hits = 0;
		for (const FVector2D& Sample : GeneratePoissonSamples(Poisson, Stream))
		{
			FHitResult Hit;
			Hits += TessaronFoliage::FloorTrace(World, float(Sample.X - 5000.0), float(Sample.Y - 5000.0), 10000.0f, -10000.0f, Hit) ? 1 : 0;
		}
	});

	// 1,000,000 instances on a 1000 x 1000 grid 10 apart; the sphere holds about 7.9 % of them.
	FFoliageInfo* Info = Foliage->FindOrAddMesh(Type);
	Info->Instances.Reserve(1000000);
	for (int32 Index = 0; Index < 1000000; ++Index)
	{
		FFoliageInstance Instance;
		Instance.Location = FVector((Index % 1000) * 10.0, (Index / 1000) * 10.0, 0.0);
		Info->Instances.Add(Instance);
	}
	const TSharedPtr<FJsonObject> Query = Params(TEXT("{\"center\":[5000,5000,0],\"radius\":1585,\"limit\":200}"));
	double Matched = 0;
	const double QueryMs = BestMs(7, [&] {
		Matched = FTessaronFoliageQueryActions::GetFoliageInRadius(Query).Result->GetNumberField(TEXT("total_matched"));
	});
	int64 LoopMatched = 0;
	const double LoopMs = BestMs(7, [&] {
		LoopMatched = 0;
		const FVector Center(5000, 5000, 0);
		for (const FFoliageInstance& Instance : Info->Instances)
		{
			LoopMatched += FVector::DistSquared(Instance.Location, Center) <= 1585.0 * 1585.0 ? 1 : 0;
		}
	});

	std::printf("%-44s %10s %10s %8s\n", "measure", "action ms", "floor ms", "ratio");
	std::printf("%-44s %10.2f %10.2f %7.2fx   (placed %d, traced hits %d; target under 50 ms)\n",
		"scatter_foliage, 5000 samples vs sampler+traces", ScatterMs, BareMs, ScatterMs / BareMs, Placed, Hits);
	std::printf("%-44s %10.2f %10.2f %7.2fx   (matched %.0f / %lld; target within 2x)\n", "get_foliage_in_radius, 1,000,000 instances",
		QueryMs, LoopMs, QueryMs / LoopMs, Matched, static_cast<long long>(LoopMatched));
	StandIn::StopEditorEngine();
	std::filesystem::remove_all(Root);
	return 0;
}
