// Stand-in for the engine's MeshPartitionModifierComponent.h: UModifierComponent, a non-destructive edit of a
// mesh-partition terrain, ordered in the terrain's stack by its priority layer, then its sub-priority.
#pragma once

#include "CoreMinimal.h"
#include "UObject/ObjectPtr.h"
#include "Components/SceneComponent.h"

#ifndef MESHPARTITIONEDITOR_API
#define MESHPARTITIONEDITOR_API
#endif

class AMeshPartition;

USTRUCT()
struct MESHPARTITIONEDITOR_API FPriorityLayerName
{
	GENERATED_BODY()

	FPriorityLayerName() = default;
	explicit FPriorityLayerName(FName InName) : Name(InName) {}

	UPROPERTY(EditAnywhere, Category = "Priority")
	FName Name;
};

UCLASS(Abstract)
class MESHPARTITIONEDITOR_API UModifierComponent : public USceneComponent
{
	GENERATED_BODY()

public:
	UModifierComponent() = default;

	// Modifiers are edited in the level like the actors that hold them: every one takes part in undo.
	void PostInitProperties() override;

	AMeshPartition* GetAffectedMeshPartition() const { return AffectedMeshPartition; }
	// Hooks the modifier to a terrain (null unhooks it); a hooked modifier is part of that terrain's stack.
	void SetAffectedMeshPartition(AMeshPartition* InMeshPartition) { AffectedMeshPartition = InMeshPartition; }

	UPROPERTY(EditAnywhere, Category = "Priority")
	FPriorityLayerName PriorityLayer;

	// Within a layer, a higher value applies later.
	UPROPERTY(EditAnywhere, Category = "Priority")
	double SubPriority = 0.0;

	UPROPERTY(EditAnywhere, Category = "Modifier")
	bool bEnabled = true;

protected:
	UPROPERTY()
	TObjectPtr<AMeshPartition> AffectedMeshPartition;
};
