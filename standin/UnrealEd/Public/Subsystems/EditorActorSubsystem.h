// Stand-in for the engine's Subsystems/EditorActorSubsystem.h: actor operations on the editor world, each
// an undoable editor action.
#pragma once

#include "CoreMinimal.h"
#include "EditorSubsystem.h"

class AActor;
class UActorComponent;

UCLASS()
class UNREALED_API UEditorActorSubsystem : public UEditorSubsystem
{
	GENERATED_BODY()

public:
	// Members the garbage collector cannot see as properties.
	static void AddReferencedObjects(UObject* InThis, FReferenceCollector& Collector);
	UEditorActorSubsystem() = default;

	// The live actors of the editor world, in level order.
	TArray<AActor*> GetAllLevelActors();
	TArray<UActorComponent*> GetAllLevelActorsComponents();

	TArray<AActor*> GetSelectedLevelActors();
	void SetSelectedLevelActors(const TArray<AActor*>& ActorsToSelect);
	void SetActorSelectionState(AActor* Actor, bool bShouldBeSelected);
	void ClearActorSelectionSet();
	void SelectNothing() { ClearActorSelectionSet(); }

	// Places an actor in the editor world inside a "Spawn Actor" transaction and marks the level dirty.
	// (The engine takes a TSubclassOf, which a UClass pointer converts to.)
	AActor* SpawnActorFromClass(UClass* ActorClass, FVector Location, FRotator ActorRotation = FRotator::ZeroRotator, bool bTransient = false);
	// For a static mesh: a static mesh actor showing it; null for other objects.
	AActor* SpawnActorFromObject(UObject* ObjectToUse, FVector Location, FRotator ActorRotation = FRotator::ZeroRotator, bool bTransient = false);
	// Inside a "Delete Actors" transaction; false for an actor outside the editor world.
	bool DestroyActor(AActor* ActorToDestroy);
	bool DestroyActors(const TArray<AActor*>& ActorsToDestroy);

	// The editor world's actor with that path name, or null.
	AActor* GetActorReference(FString PathToActor);
	void SetActorTransform(AActor* InActor, const FTransform& InWorldTransform);

private:
	TArray<AActor*> Selection;
};
