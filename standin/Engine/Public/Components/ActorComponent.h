// Stand-in for the engine's Components/ActorComponent.h: UActorComponent, a part of an actor (its outer).
#pragma once

#include "CoreMinimal.h"
#include "UObject/Object.h"

#ifndef ENGINE_API
#define ENGINE_API
#endif

class AActor;

UCLASS(DefaultToInstanced, Abstract)
class ENGINE_API UActorComponent : public UObject
{
	GENERATED_BODY()

public:
	UActorComponent() = default;

	// The actor this component belongs to (its nearest actor outer).
	AActor* GetOwner() const;

	// Registration puts a component into its world; the stand-in only keeps the state.
	void RegisterComponent() { bRegistered = true; }
	void UnregisterComponent() { bRegistered = false; }
	bool IsRegistered() const { return bRegistered; }
	// Marks the component garbage; a scene component is detached from its parent first.
	virtual void DestroyComponent(bool bPromoteChildren = false);

	bool ComponentHasTag(FName Tag) const { return ComponentTags.Contains(Tag); }

	UPROPERTY(EditAnywhere, BlueprintReadWrite, Category = Tags)
	TArray<FName> ComponentTags;

private:
	bool bRegistered = false;
};
