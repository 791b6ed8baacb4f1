#include "TessaronFoliageActions.h"
#include "TessaronFoliageCommon.h"
#include "TessaronFoliageHelpers.h"

#include "AssetRegistry/ARFilter.h"
#include "AssetRegistry/AssetRegistryModule.h"
#include "Engine/World.h"
#include "FoliageType.h"
#include "InstancedFoliageActor.h"
#include "Modules/ModuleManager.h"

using namespace TessaronFoliageCommon;

namespace TessaronFoliageQueryActions
{
	constexpr int32 DefaultLimit = 200;
	constexpr int32 MaxTypesLimit = 2000;
	constexpr int32 MaxInstancesLimit = 5000;

	int32 ReadLimit(const TSharedPtr<FJsonObject>& Params, int32 Max)
	{
		double Limit = 0.0;
		return Params->TryGetNumberField(TEXT("limit"), Limit) ? TessaronFoliage::TruncateClamped(Limit, 1, Max) : DefaultLimit;
	}

	// The filter type named by foliage_type, or none when it is absent or empty; false with the resolver's text.
	bool ReadTypeFilter(const TSharedPtr<FJsonObject>& Params, UFoliageType*& OutFilter, FString& OutError)
	{
		OutFilter = nullptr;
		FString Path;
		if (!Params->TryGetStringField(TEXT("foliage_type"), Path) || Path.IsEmpty())
		{
			return true;
		}
		OutFilter = TessaronFoliage::ResolveFoliageType(Path, OutError);
		return OutFilter != nullptr;
	}

	TSharedPtr<FJsonObject> RotatorToJson(const FRotator& Rotator)
	{
		TSharedPtr<FJsonObject> Object = MakeShared<FJsonObject>();
		Object->SetNumberField(TEXT("pitch"), Rotator.Pitch);
		Object->SetNumberField(TEXT("yaw"), Rotator.Yaw);
		Object->SetNumberField(TEXT("roll"), Rotator.Roll);
		return Object;
	}
}

void FTessaronFoliageQueryActions::RegisterActions(FTessaronToolRegistry& Registry)
{
	Register(Registry, TEXT("list_foliage_types"), TEXT("List all UFoliageType assets in the project, optionally filtered by content path."),
		&ListFoliageTypes,
		Tessaron::MakeSchema({
			{TEXT("path_filter"), TEXT("string"), false, TEXT(""), TEXT("Only return types under this content path (e.g. /Game/Foliage)")},
			{TEXT("limit"), TEXT("integer"), false, TEXT("200"), TEXT("Max results (default 200)")},
		}));
	Register(Registry, TEXT("get_instance_count"),
		TEXT("Aggregate instance count across all loaded InstancedFoliageActors. Optional foliage_type filters to one type. Warns if any WP cells are unloaded."),
		&GetInstanceCount,
		Tessaron::MakeSchema({
			{TEXT("foliage_type"), TEXT("string"), false, TEXT(""), TEXT("Filter by UFoliageType asset path (if omitted, aggregates all types)")},
		}));
	Register(Registry, TEXT("get_foliage_in_radius"), TEXT("Enumerate foliage instances within a sphere. Returns location/rotation/scale per instance."),
		&GetFoliageInRadius,
		Tessaron::MakeSchema({
			{TEXT("center"), TEXT("array"), true, TEXT(""), TEXT("[x,y,z] world-space center")},
			{TEXT("radius"), TEXT("number"), true, TEXT(""), TEXT("Sphere radius in cm")},
			{TEXT("foliage_type"), TEXT("string"), false, TEXT(""), TEXT("Filter by UFoliageType asset path")},
			{TEXT("limit"), TEXT("integer"), false, TEXT("200"), TEXT("Max instances to return (default 200, cap 5000)")},
		}));
}

FTessaronActionResult FTessaronFoliageQueryActions::ListFoliageTypes(const TSharedPtr<FJsonObject>& Params)
{
	using namespace TessaronFoliageQueryActions;
	FString PathFilter;
	Params->TryGetStringField(TEXT("path_filter"), PathFilter);
	const int32 Limit = ReadLimit(Params, MaxTypesLimit);

	FARFilter Filter;
	Filter.ClassPaths.Add(UFoliageType::StaticClass()->GetClassPathName());
	Filter.bRecursiveClasses = true;
	if (!PathFilter.IsEmpty())
	{
		Filter.PackagePaths.Add(FName(*PathFilter));
		Filter.bRecursivePaths = true;
	}
	TArray<FAssetData> Assets;
	FModuleManager::LoadModuleChecked<FAssetRegistryModule>(TEXT("AssetRegistry")).Get().GetAssets(Filter, Assets, true);

	TArray<TSharedPtr<FJsonValue>> Types;
	for (const FAssetData& Asset : Assets)
	{
		if (Types.Num() >= Limit)
		{
			break;
		}
		TSharedPtr<FJsonObject> Entry = MakeShared<FJsonObject>();
		Entry->SetStringField(TEXT("path"), Asset.GetSoftObjectPath().ToString());
		Entry->SetStringField(TEXT("name"), Asset.AssetName.ToString());
		Entry->SetStringField(TEXT("class"), Asset.AssetClassPath.ToString());
		Types.Add(MakeShared<FJsonValueObject>(Entry));
	}
	TSharedPtr<FJsonObject> Result = MakeShared<FJsonObject>();
	Result->SetBoolField(TEXT("ok"), true);
	Result->SetNumberField(TEXT("total_found"), Assets.Num());
	Result->SetNumberField(TEXT("returned"), Types.Num());
	Result->SetArrayField(TEXT("foliage_types"), Types);
	return FTessaronActionResult::Success(Result);
}

FTessaronActionResult FTessaronFoliageQueryActions::GetInstanceCount(const TSharedPtr<FJsonObject>& Params)
{
	using namespace TessaronFoliageQueryActions;
	UWorld* World = TessaronFoliage::GetEditorWorld();
	if (!World)
	{
		return Fail(TEXT("No editor world available"));
	}
	UFoliageType* Filter = nullptr;
	FString Error;
	if (!ReadTypeFilter(Params, Filter, Error))
	{
		return Fail(Error);
	}
	const TArray<AInstancedFoliageActor*> Actors = TessaronFoliage::CollectLoadedFoliageActors(World);
	int64 Total = 0;
	int64 Matching = 0;
	TSharedPtr<FJsonObject> PerType = MakeShared<FJsonObject>();
	for (AInstancedFoliageActor* Actor : Actors)
	{
		Actor->ForEachFoliageInfo([&](UFoliageType* Type, FFoliageInfo& Info) {
			if (!Type)
			{
				return true;
			}
			const int32 Count = Info.Instances.Num();
			Total += Count;
			const FString Key = Type->GetPathName();
			double Previous = 0.0;
			PerType->TryGetNumberField(Key, Previous);
			PerType->SetNumberField(Key, Previous + Count);
			if (!Filter || Type == Filter)
			{
				Matching += Count;
			}
			return true;
		});
	}
	TSharedPtr<FJsonObject> Result = MakeShared<FJsonObject>();
	Result->SetBoolField(TEXT("ok"), true);
	Result->SetNumberField(TEXT("foliage_actor_count"), Actors.Num());
	Result->SetNumberField(TEXT("total_instances"), static_cast<double>(Total));
	Result->SetNumberField(TEXT("matching_instances"), static_cast<double>(Matching));
	if (Filter)
	{
		Result->SetStringField(TEXT("foliage_type"), Filter->GetPathName());
	}
	else
	{
		Result->SetObjectField(TEXT("per_type_counts"), PerType);
	}
	TArray<TSharedPtr<FJsonValue>> Warnings;
	if (World->GetWorldPartition())
	{
		Warnings.Add(MakeShared<FJsonValueString>(
			TEXT("World Partition is enabled. Unloaded cells are not counted. Load all cells for an authoritative total.")));
	}
	Result->SetArrayField(TEXT("warnings"), Warnings);
	return FTessaronActionResult::Success(Result);
}

FTessaronActionResult FTessaronFoliageQueryActions::GetFoliageInRadius(const TSharedPtr<FJsonObject>& Params)
{
	using namespace TessaronFoliageQueryActions;
	UWorld* World = TessaronFoliage::GetEditorWorld();
	if (!World)
	{
		return Fail(TEXT("No editor world available"));
	}
	FVector Center;
	if (!TessaronFoliage::ParseVectorParam(Params, TEXT("center"), Center))
	{
		return Fail(TEXT("Missing or invalid required param: center (expected [x,y,z])"));
	}
	double Radius = 0.0;
	if (!Params->TryGetNumberField(TEXT("radius"), Radius) || !(Radius > 0.0))
	{
		return Fail(TEXT("Missing or invalid required param: radius (must be > 0)"));
	}
	UFoliageType* Filter = nullptr;
	FString Error;
	if (!ReadTypeFilter(Params, Filter, Error))
	{
		return Fail(Error);
	}
	const int32 Limit = ReadLimit(Params, MaxInstancesLimit);

	const double RadiusSquared = Radius * Radius;
	int64 Matched = 0;
	bool bTruncated = false;
	TArray<TSharedPtr<FJsonValue>> Instances;
	for (AInstancedFoliageActor* Actor : TessaronFoliage::CollectLoadedFoliageActors(World))
	{
		Actor->ForEachFoliageInfo([&](UFoliageType* Type, FFoliageInfo& Info) {
			if (!Type || (Filter && Type != Filter))
			{
				return true;
			}
			FString TypePath;
			for (const FFoliageInstance& Instance : Info.Instances)
			{
				if (FVector::DistSquared(Instance.Location, Center) > RadiusSquared)
				{
					continue;
				}
				++Matched;
				if (Instances.Num() >= Limit)
				{
					bTruncated = true;
					continue;
				}
				if (TypePath.IsEmpty())
				{
					TypePath = Type->GetPathName();
				}
				TSharedPtr<FJsonObject> Entry = MakeShared<FJsonObject>();
				Entry->SetStringField(TEXT("foliage_type"), TypePath);
				Entry->SetObjectField(TEXT("location"), TessaronFoliage::VectorToJson(Instance.Location));
				Entry->SetObjectField(TEXT("rotation"), RotatorToJson(Instance.Rotation));
				Entry->SetObjectField(TEXT("scale"), TessaronFoliage::VectorToJson(FVector(Instance.DrawScale3D)));
				Instances.Add(MakeShared<FJsonValueObject>(Entry));
			}
			return true;
		});
	}
	TSharedPtr<FJsonObject> Result = MakeShared<FJsonObject>();
	Result->SetBoolField(TEXT("ok"), true);
	Result->SetNumberField(TEXT("total_matched"), static_cast<double>(Matched));
	Result->SetNumberField(TEXT("returned"), Instances.Num());
	Result->SetBoolField(TEXT("truncated"), bTruncated);
	Result->SetArrayField(TEXT("instances"), Instances);
	return FTessaronActionResult::Success(Result);
}
