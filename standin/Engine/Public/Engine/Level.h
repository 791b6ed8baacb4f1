// Stand-in for the engine's Engine/Level.h: ULevel, the collection of actors of a world.
#pragma once

#include "CoreMinimal.h"
#include "UObject/Object.h"

#ifndef ENGINE_API
#define ENGINE_API
#endif

class AActor;
class UWorld;

UCLASS()
class ENGINE_API ULevel : public UObject
{
	GENERATED_BODY()

public:
	// Members the garbage collector cannot see as properties.
	static void AddReferencedObjects(UObject* InThis, FReferenceCollector& Collector);
	ULevel() = default;

	UWorld* GetWorld() const override;
	bool IsPersistentLevel() const;

	// The level's actors in spawn order (destroyed ones are removed).
	UPROPERTY()
	TArray<AActor*> Actors;

	// The world this level belongs to (its outer; not reflected: the world's class refers to this one).
	UWorld* OwningWorld = nullptr;

	// Broadcast when something marks a level as changed (the editor shows it as modified).
	static FSimpleMulticastDelegate LevelDirtiedEvent;
};
