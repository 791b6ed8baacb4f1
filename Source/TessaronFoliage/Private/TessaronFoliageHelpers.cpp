#include "TessaronFoliageHelpers.h"

#include "ActorPartition/ActorPartitionSubsystem.h"
#include "CollisionQueryParams.h"
#include "Editor.h"
#include "Engine/HitResult.h"
#include "Engine/Level.h"
#include "Engine/StaticMesh.h"
#include "Engine/World.h"
#include "EngineUtils.h"
#include "FoliageType.h"
#include "InstancedFoliageActor.h"
#include "Modules/ModuleManager.h"
#include "TessaronParamUtils.h"
#include "TessaronPersistence.h"
#include "UObject/SoftObjectPath.h"

namespace TessaronFoliage
{
	const TCHAR* const MeshPartitionEditorModuleName = TEXT("MeshPartitionEditor");

	bool IsPlayInEditorRunning()
	{
		return GEditor && GEditor->PlayWorld != nullptr;
	}

	UWorld* GetEditorWorld()
	{
		return TessaronParamUtils::GetEditorWorld();
	}

	UFoliageType* ResolveFoliageType(const FString& Path, FString& OutError)
	{
		if (Path.IsEmpty())
		{
			OutError = TEXT("foliage_type path is empty");
			return nullptr;
		}
		UObject* Object = FSoftObjectPath(Path).TryLoad();
		if (!Object)
		{
			OutError = FString::Printf(TEXT("Asset not found at '%s'"), *Path);
			return nullptr;
		}
		if (UFoliageType* Type = Cast<UFoliageType>(Object))
		{
			return Type;
		}
		if (Object->IsA(UStaticMesh::StaticClass()))
		{
			OutError = FString::Printf(TEXT("Path '%s' is a UStaticMesh, not a UFoliageType. Call foliage.create_foliage_type({static_mesh:'%s', ")
									   TEXT("save_path:'/Game/Foliage/FT_<name>'}) first, then re-call with the returned foliage_type."),
				*Path, *Path);
			return nullptr;
		}
		OutError = FString::Printf(TEXT("Path '%s' is a %s, expected UFoliageType"), *Path, *Object->GetClass()->GetName());
		return nullptr;
	}

	UStaticMesh* ResolveStaticMesh(const FString& Path, FString& OutError)
	{
		if (Path.IsEmpty())
		{
			OutError = TEXT("static_mesh path is empty");
			return nullptr;
		}
		UObject* Object = FSoftObjectPath(Path).TryLoad();
		if (!Object)
		{
			OutError = FString::Printf(TEXT("Asset not found at '%s'"), *Path);
			return nullptr;
		}
		if (UStaticMesh* Mesh = Cast<UStaticMesh>(Object))
		{
			return Mesh;
		}
		OutError = FString::Printf(TEXT("Path '%s' is a %s, expected UStaticMesh"), *Path, *Object->GetClass()->GetName());
		return nullptr;
	}

	bool ParseVectorParam(const TSharedPtr<FJsonObject>& Params, const FString& Name, FVector& OutVector)
	{
		const TArray<TSharedPtr<FJsonValue>>* Values = nullptr;
		if (!Params.IsValid() || !Params->TryGetArrayField(Name, Values) || Values->Num() < 3)
		{
			return false;
		}
		// A component that is no number (text, null, an array) would read as 0 and put the foliage somewhere
		// nobody asked for: the vector is not read at all.
		double Components[3] = {};
		for (int32 Axis = 0; Axis < 3; ++Axis)
		{
			if (!(*Values)[Axis].IsValid() || !(*Values)[Axis]->TryGetNumber(Components[Axis]))
			{
				return false;
			}
		}
		OutVector = FVector(Components[0], Components[1], Components[2]);
		return true;
	}

	int32 TruncateClamped(double Value, int32 Min, int32 Max)
	{
		if (Value != Value)
		{
			return Min;
		}
		return static_cast<int32>(FMath::Clamp(Value, double(Min), double(Max)));
	}

	AInstancedFoliageActor* GetOrCreateCurrentLevelFoliageActor(UWorld* World)
	{
		ULevel* Level = World ? World->GetCurrentLevel() : nullptr;
		if (!Level)
		{
			return nullptr;
		}
		for (AActor* Actor : Level->Actors)
		{
			if (AInstancedFoliageActor* Foliage = Cast<AInstancedFoliageActor>(Actor))
			{
				return Foliage;
			}
		}
		const UActorPartitionSubsystem* Partitions = World->GetSubsystem<UActorPartitionSubsystem>();
		if (Partitions && Partitions->IsLevelPartition())
		{
			return AInstancedFoliageActor::GetInstancedFoliageActorForCurrentLevel(World, true);
		}
		FActorSpawnParameters SpawnParams;
		SpawnParams.OverrideLevel = Level;
		AInstancedFoliageActor* Spawned = World->SpawnActor<AInstancedFoliageActor>(SpawnParams);
		Tessaron::Persistence::MarkSpawnedActorDirty(Spawned);
		return Spawned;
	}

	TArray<AInstancedFoliageActor*> CollectLoadedFoliageActors(UWorld* World)
	{
		TArray<AInstancedFoliageActor*> Actors;
		if (World)
		{
			for (TActorIterator<AInstancedFoliageActor> It(World); It; ++It)
			{
				Actors.Add(*It);
			}
		}
		return Actors;
	}

	bool FloorTrace(UWorld* World, float X, float Y, float TopZ, float BottomZ, FHitResult& OutHit)
	{
		if (!World)
		{
			return false;
		}
		FCollisionQueryParams Params(SCENE_QUERY_STAT(TessaronFoliageFloorTrace), true);
		Params.bReturnFaceIndex = false;
		Params.bReturnPhysicalMaterial = false;
		return World->LineTraceSingleByChannel(OutHit, FVector(X, Y, TopZ), FVector(X, Y, BottomZ), ECC_WorldStatic, Params,
			FCollisionResponseParams::DefaultResponseParam);
	}

	bool IsBaselessRefused(const FFoliageInstance& Instance)
	{
		return Instance.BaseComponent == nullptr && FModuleManager::Get().IsModuleLoaded(MeshPartitionEditorModuleName);
	}

	bool TryAddFoliageInstance(AInstancedFoliageActor* Actor, UFoliageType* Type, const FFoliageInstance& Instance, FString* OutReason)
	{
		if (IsBaselessRefused(Instance))
		{
			if (OutReason)
			{
				*OutReason = TEXT("no surface under this location to base the instance on, and UE 5.8 cannot take a base-less foliage instance ")
							 TEXT("while the MeshPartition editor module is loaded (engine dereferences a null component in ")
							 TEXT("FoliageEditModule::ShouldIgnoreComponentForBaseID). Place it above geometry, or scatter with one of the tracing actions.");
			}
			return false;
		}
		FFoliageInfo* Info = Actor ? Actor->FindOrAddMesh(Type) : nullptr;
		if (!Info)
		{
			if (OutReason)
			{
				*OutReason = TEXT("could not create the FFoliageInfo entry for this foliage type");
			}
			return false;
		}
		Info->AddInstance(Type, Instance);
		return true;
	}

	TSharedPtr<FJsonObject> VectorToJson(const FVector& Vector)
	{
		TSharedPtr<FJsonObject> Object = MakeShared<FJsonObject>();
		Object->SetNumberField(TEXT("x"), Vector.X);
		Object->SetNumberField(TEXT("y"), Vector.Y);
		Object->SetNumberField(TEXT("z"), Vector.Z);
		return Object;
	}
}
