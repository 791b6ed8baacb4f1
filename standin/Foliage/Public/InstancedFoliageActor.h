// Stand-in for the engine's InstancedFoliageActor.h: the actor of a level that holds its foliage instances,
// grouped by foliage type.
#pragma once

#include "CoreMinimal.h"
#include "FoliageType.h"
#include "GameFramework/Actor.h"
#include "InstancedFoliage.h"

class UWorld;
class ULevel;

UCLASS()
class FOLIAGE_API AInstancedFoliageActor : public AActor
{
	GENERATED_BODY()

public:
	// Members the garbage collector cannot see as properties.
	static void AddReferencedObjects(UObject* InThis, FReferenceCollector& Collector);
	AInstancedFoliageActor();

	// The foliage actor of the world's current level; with bCreateIfNone one is spawned when it has none.
	static AInstancedFoliageActor* GetInstancedFoliageActorForCurrentLevel(UWorld* InWorld, bool bCreateIfNone = false);
	static AInstancedFoliageActor* GetInstancedFoliageActorForLevel(ULevel* InLevel, bool bCreateIfNone = false);

	// The instances of that type, added (empty) when the actor has none yet; null for a null type.
	FFoliageInfo* FindOrAddMesh(UFoliageType* InType);
	FFoliageInfo* FindInfo(const UFoliageType* InType);
	// Each type and its instances, in the order the types were added, until Operation returns false.
	void ForEachFoliageInfo(TFunctionRef<bool(UFoliageType* FoliageType, FFoliageInfo& FoliageInfo)> Operation);

private:
	UPROPERTY()
	TMap<UFoliageType*, FFoliageInfo> FoliageInfos;
};
