// Stand-in for the engine's GameFramework/Actor.h: AActor, an object placed in a level, with components,
// a transform (its root component's) and an editor label.
#pragma once

#include "CoreMinimal.h"
#include "Components/SceneComponent.h"
#include "UObject/Object.h"

class ULevel;
class UActorComponent;

UCLASS()
class ENGINE_API AActor : public UObject
{
	GENERATED_BODY()

public:
	// Members the garbage collector cannot see as properties.
	static void AddReferencedObjects(UObject* InThis, FReferenceCollector& Collector);
	AActor() = default;

	// The level this actor is in (its outer), and that level's world.
	ULevel* GetLevel() const;

	USceneComponent* GetRootComponent() const { return RootComponent; }
	bool SetRootComponent(USceneComponent* NewRootComponent);

	// The root component's world transform (identity without a root).
	FTransform GetActorTransform() const;
	FVector GetActorLocation() const { return GetActorTransform().GetLocation(); }
	FRotator GetActorRotation() const { return GetActorTransform().Rotator(); }
	FVector GetActorScale3D() const { return GetActorTransform().GetScale3D(); }
	// These move the root component; false for an actor without one.
	bool SetActorTransform(const FTransform& NewTransform, bool bSweep = false, FHitResult* OutSweepHitResult = nullptr,
		ETeleportType Teleport = ETeleportType::None);
	bool SetActorLocation(const FVector& NewLocation, bool bSweep = false, FHitResult* OutSweepHitResult = nullptr,
		ETeleportType Teleport = ETeleportType::None);
	bool SetActorRotation(FRotator NewRotation, ETeleportType Teleport = ETeleportType::None);
	void SetActorScale3D(FVector NewScale3D);

#if WITH_EDITOR
	// The label the editor shows. Without one: with bCreateIfNone a default label is made and kept (the
	// class name, plus the number of an object name such as StaticMeshActor_3), else empty.
	const FString& GetActorLabel(bool bCreateIfNone = true) const;
	// Records the actor in the open transaction, sets the label (spaces at both ends removed) and, with
	// bMarkDirty, marks the level's package dirty. The object's name is left as it is.
	void SetActorLabel(const FString& NewActorLabel, bool bMarkDirty = true);
	FString GetDefaultActorLabel() const;
#endif

	// Components whose outer is this actor.
	void GetComponents(TArray<UActorComponent*>& OutComponents, bool bIncludeFromChildActors = false) const;
	template <typename T>
	void GetComponents(TArray<T*>& OutComponents, bool bIncludeFromChildActors = false) const
	{
		TArray<UActorComponent*> All;
		GetComponents(All, bIncludeFromChildActors);
		OutComponents.Reset();
		for (UActorComponent* Component : All)
		{
			if (Component->IsA(T::StaticClass()))
			{
				OutComponents.Add(static_cast<T*>(Component));
			}
		}
	}
	UActorComponent* FindComponentByClass(UClass* ComponentClass) const;
	// Components added to this instance after construction (the editor lists them as the actor's own).
	void AddInstanceComponent(UActorComponent* Component) { InstanceComponents.AddUnique(Component); }
	void RemoveInstanceComponent(UActorComponent* Component) { InstanceComponents.Remove(Component); }
	const TArray<UActorComponent*>& GetInstanceComponents() const { return InstanceComponents; }
	template <typename T>
	T* FindComponentByClass() const
	{
		return static_cast<T*>(FindComponentByClass(T::StaticClass()));
	}

	// Removes the actor from its world (the world's DestroyActor); false without a world.
	bool Destroy(bool bNetForce = false, bool bShouldModifyLevel = true);

	// Ends a spawn made with bDeferConstruction: the root component takes the transform.
	void FinishSpawning(const FTransform& Transform, bool bIsDefaultTransform = false);
	// False between a deferred spawn and FinishSpawning.
	bool IsActorInitialized() const { return !bDeferredSpawnPending; }
	// Stand-in only: set by a deferred SpawnActor.
	bool bDeferredSpawnPending = false;

	bool ActorHasTag(FName Tag) const { return Tags.Contains(Tag); }

	UPROPERTY(EditAnywhere, BlueprintReadWrite, AdvancedDisplay, Category = Actor)
	TArray<FName> Tags;

protected:
	UPROPERTY(BlueprintGetter = K2_GetRootComponent, Category = "Utilities|Transformation")
	USceneComponent* RootComponent = nullptr;

private:
	// Not reflected: the stand-in keeps instance components as plain objects outered to the actor.
	TArray<UActorComponent*> InstanceComponents;

#if WITH_EDITORONLY_DATA
	UPROPERTY()
	mutable FString ActorLabel;
#endif
};
