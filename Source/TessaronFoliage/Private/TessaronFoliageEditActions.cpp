#include "TessaronFoliageActions.h"
#include "TessaronFoliageCommon.h"
#include "TessaronFoliageHelpers.h"

#include "Engine/HitResult.h"
#include "Components/PrimitiveComponent.h"
#include "Engine/World.h"
#include "FoliageType.h"
#include "InstancedFoliageActor.h"
#include "ScopedTransaction.h"
#include "WorldPartition/WorldPartition.h"
#include "WorldPartition/WorldPartitionHelpers.h"

using namespace TessaronFoliageCommon;

namespace TessaronFoliageEditActions
{
	constexpr int32 MaxInstancesPerCall = 10000;
	constexpr double MaxCoordinate = 10000000.0;

	bool IsFiniteVector(const FVector& Vector)
	{
		return FMath::IsFinite(Vector.X) && FMath::IsFinite(Vector.Y) && FMath::IsFinite(Vector.Z);
	}

	// Why one entry of add_foliage_instances cannot be placed; empty when it can (OutInstance is then built).
	FString ReadInstanceEntry(const TSharedPtr<FJsonValue>& Entry, FFoliageInstance& OutInstance)
	{
		const TSharedPtr<FJsonObject>* Object = nullptr;
		if (!Entry.IsValid() || !Entry->TryGetObject(Object))
		{
			return TEXT("not an object");
		}
		FVector Location;
		if (!TessaronFoliage::ParseVectorParam(*Object, TEXT("location"), Location))
		{
			return TEXT("missing location");
		}
		if (!IsFiniteVector(Location) || FMath::Abs(Location.X) >= MaxCoordinate || FMath::Abs(Location.Y) >= MaxCoordinate
			|| FMath::Abs(Location.Z) >= MaxCoordinate)
		{
			return TEXT("non-finite or out-of-bounds location");
		}
		FVector Scale = FVector::OneVector;
		TessaronFoliage::ParseVectorParam(*Object, TEXT("scale"), Scale);
		if (!IsFiniteVector(Scale))
		{
			return TEXT("non-finite scale");
		}
		FVector Rotation = FVector::ZeroVector;
		TessaronFoliage::ParseVectorParam(*Object, TEXT("rotation"), Rotation);
		// A NaN or infinite angle would reach the engine's transforms and spread through the instance's bounds.
		if (!IsFiniteVector(Rotation))
		{
			return TEXT("non-finite rotation");
		}
		OutInstance = FFoliageInstance();
		OutInstance.Location = Location;
		OutInstance.Rotation = FRotator(Rotation.X, Rotation.Y, Rotation.Z);
		OutInstance.DrawScale3D = FVector3f(static_cast<float>(Scale.X), static_cast<float>(Scale.Y), static_cast<float>(Scale.Z));
		return FString();
	}

	void AddWorldPartitionReport(UWorld* World, const FVector& Center, double Radius, int32 Removed, int32 LoadedActors, FJsonObject& Result,
		TArray<TSharedPtr<FJsonValue>>& Warnings)
	{
		UWorldPartition* Partition = World->GetWorldPartition();
		if (!Partition)
		{
			return;
		}
		const FBox Box(Center - FVector(Radius), Center + FVector(Radius));
		TArray<TSharedPtr<FJsonValue>> Unloaded;
		TArray<FString> Named;
		TArray<FString> Quoted;
		if (Partition->IsInitialized())
		{
			FWorldPartitionHelpers::ForEachIntersectingActorDescInstance<AInstancedFoliageActor>(Partition, Box,
				[&](const FWorldPartitionActorDescInstance* Desc) {
					if (!Desc->IsLoaded())
					{
						const FString Guid = Desc->GetGuid().ToString();
						const FString Name = Desc->GetActorName().ToString();
						const FString Label = Desc->GetActorLabel().IsNone() ? Name : Desc->GetActorLabel().ToString();
						TSharedPtr<FJsonObject> Entry = MakeShared<FJsonObject>();
						Entry->SetStringField(TEXT("guid"), Guid);
						Entry->SetStringField(TEXT("label"), Label);
						Entry->SetStringField(TEXT("name"), Name);
						Unloaded.Add(MakeShared<FJsonValueObject>(Entry));
						Named.Add(FString::Printf(TEXT("%s (%s)"), *Label, *Guid));
						Quoted.Add(FString::Printf(TEXT("'%s'"), *Guid));
					}
					return true;
				});
		}
		Result.SetArrayField(TEXT("unloaded_foliage_actors"), Unloaded);
		if (Unloaded.Num() > 0)
		{
			Warnings.Add(MakeShared<FJsonValueString>(FString::Printf(
				TEXT("World Partition: %d InstancedFoliageActor(s) overlapping the radius are NOT loaded and were not edited: %s. Load them first via ")
				TEXT("python: unreal.WorldPartitionBlueprintLibrary.load_actors([unreal.GuidLibrary.parse_string_to_guid(g)[0] for g in [%s]]) then ")
				TEXT("re-run (landscape.load_landscape_region does not load foliage actors)."),
				Unloaded.Num(), *FString::Join(Named, TEXT(", ")), *FString::Join(Quoted, TEXT(",")))));
		}
		else if (Removed == 0)
		{
			Warnings.Add(MakeShared<FJsonValueString>(FString::Printf(
				TEXT("World Partition is enabled: only loaded InstancedFoliageActors are edited (%d loaded); no unloaded InstancedFoliageActor overlaps the radius."),
				LoadedActors)));
		}
	}
}

FTessaronActionResult FTessaronFoliagePlacementActions::AddFoliageInstances(const TSharedPtr<FJsonObject>& Params)
{
	using namespace TessaronFoliageEditActions;
	if (TessaronFoliage::IsPlayInEditorRunning())
	{
		return Fail(TEXT("Cannot add foliage instances during PIE. Exit PIE first."));
	}
	FString TypePath;
	if (!Params->TryGetStringField(TEXT("foliage_type"), TypePath))
	{
		return Fail(TEXT("Missing required param: foliage_type"));
	}
	const TArray<TSharedPtr<FJsonValue>>* Entries = nullptr;
	if (!Params->TryGetArrayField(TEXT("instances"), Entries))
	{
		return Fail(TEXT("Missing required param: instances (array)"));
	}
	if (Entries->Num() > MaxInstancesPerCall)
	{
		return Fail(FString::Printf(TEXT("instances array has %d entries, exceeds cap of %d per call. Split into multiple calls."), Entries->Num(),
			MaxInstancesPerCall));
	}
	if (Entries->Num() == 0)
	{
		return Fail(TEXT("instances array is empty"));
	}
	FString Error;
	UFoliageType* Type = TessaronFoliage::ResolveFoliageType(TypePath, Error);
	if (!Type)
	{
		return Fail(Error);
	}
	UWorld* World = TessaronFoliage::GetEditorWorld();
	if (!World)
	{
		return Fail(TEXT("No editor world available"));
	}
	AInstancedFoliageActor* FoliageActor = TessaronFoliage::GetOrCreateCurrentLevelFoliageActor(World);
	if (!FoliageActor)
	{
		return Fail(TEXT("Failed to get/create AInstancedFoliageActor for current level"));
	}

	const FScopedTransaction Transaction(NSLOCTEXT("TessaronFoliage", "Tessaron_AddFoliageInstances", "Dravik: Add Foliage Instances"));
	FoliageActor->Modify();
	int32 Added = 0;
	TArray<TSharedPtr<FJsonValue>> Reasons;
	for (int32 Index = 0; Index < Entries->Num(); ++Index)
	{
		FFoliageInstance Instance;
		FString Reason = ReadInstanceEntry((*Entries)[Index], Instance);
		if (Reason.IsEmpty())
		{
			FHitResult Hit;
			if (TessaronFoliage::FloorTrace(World, static_cast<float>(Instance.Location.X), static_cast<float>(Instance.Location.Y),
					static_cast<float>(Instance.Location.Z + 100000.0), static_cast<float>(Instance.Location.Z - 100000.0), Hit))
			{
				Instance.BaseComponent = Hit.GetComponent();
			}
			if (TessaronFoliage::TryAddFoliageInstance(FoliageActor, Type, Instance, &Reason))
			{
				++Added;
				continue;
			}
		}
		Reasons.Add(MakeShared<FJsonValueString>(FString::Printf(TEXT("[%d] %s"), Index, *Reason)));
	}

	TSharedPtr<FJsonObject> Result = MakeShared<FJsonObject>();
	Result->SetBoolField(TEXT("ok"), true);
	Result->SetStringField(TEXT("foliage_type"), Type->GetPathName());
	Result->SetNumberField(TEXT("added"), Added);
	Result->SetNumberField(TEXT("rejected"), Reasons.Num());
	if (Reasons.Num() > 0)
	{
		Result->SetArrayField(TEXT("reject_reasons"), Reasons);
	}
	return FTessaronActionResult::Success(Result);
}

FTessaronActionResult FTessaronFoliagePlacementActions::RemoveFoliageInRadius(const TSharedPtr<FJsonObject>& Params)
{
	using namespace TessaronFoliageEditActions;
	if (TessaronFoliage::IsPlayInEditorRunning())
	{
		return Fail(TEXT("Cannot remove foliage during PIE. Exit PIE first."));
	}
	FVector Center;
	if (!TessaronFoliage::ParseVectorParam(Params, TEXT("center"), Center))
	{
		return Fail(TEXT("Missing or invalid required param: center"));
	}
	double Radius = 0.0;
	if (!Params->TryGetNumberField(TEXT("radius"), Radius) || !(Radius > 0.0))
	{
		return Fail(TEXT("Missing or invalid required param: radius (> 0)"));
	}
	UFoliageType* Filter = nullptr;
	FString TypePath;
	if (Params->TryGetStringField(TEXT("foliage_type"), TypePath) && !TypePath.IsEmpty())
	{
		FString Error;
		Filter = TessaronFoliage::ResolveFoliageType(TypePath, Error);
		if (!Filter)
		{
			return Fail(Error);
		}
	}
	UWorld* World = TessaronFoliage::GetEditorWorld();
	if (!World)
	{
		return Fail(TEXT("No editor world available"));
	}

	const FScopedTransaction Transaction(NSLOCTEXT("TessaronFoliage", "Tessaron_RemoveFoliageInRadius", "Dravik: Remove Foliage In Radius"));
	const double RadiusSquared = Radius * Radius;
	int32 Removed = 0;
	TSharedPtr<FJsonObject> PerType = MakeShared<FJsonObject>();
	const TArray<AInstancedFoliageActor*> Actors = TessaronFoliage::CollectLoadedFoliageActors(World);
	for (AInstancedFoliageActor* Actor : Actors)
	{
		bool bModified = false;
		Actor->ForEachFoliageInfo([&](UFoliageType* Type, FFoliageInfo& Info) {
			if (!Type || (Filter && Type != Filter))
			{
				return true;
			}
			TArray<int32> Inside;
			Inside.Reserve(Info.Instances.Num() / 8);
			for (int32 Index = 0; Index < Info.Instances.Num(); ++Index)
			{
				if (FVector::DistSquared(Info.Instances[Index].Location, Center) <= RadiusSquared)
				{
					Inside.Add(Index);
				}
			}
			if (Inside.Num() > 0)
			{
				if (!bModified)
				{
					Actor->Modify();
					bModified = true;
				}
				Info.RemoveInstances(Inside, true);
				Removed += Inside.Num();
				const FString Key = Type->GetPathName();
				double Previous = 0.0;
				PerType->TryGetNumberField(Key, Previous);
				PerType->SetNumberField(Key, Previous + Inside.Num());
			}
			return true;
		});
	}

	TSharedPtr<FJsonObject> Result = MakeShared<FJsonObject>();
	Result->SetBoolField(TEXT("ok"), true);
	Result->SetNumberField(TEXT("removed"), Removed);
	Result->SetObjectField(TEXT("per_type_removed"), PerType);
	TArray<TSharedPtr<FJsonValue>> Warnings;
	AddWorldPartitionReport(World, Center, Radius, Removed, Actors.Num(), *Result, Warnings);
	Result->SetArrayField(TEXT("warnings"), Warnings);
	return FTessaronActionResult::Success(Result);
}
