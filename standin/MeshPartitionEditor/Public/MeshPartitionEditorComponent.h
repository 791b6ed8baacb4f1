// Stand-in for the engine's MeshPartitionEditorComponent.h: the editor's component of a mesh-partition
// terrain. It owns the modifier stack and rebuilds the terrain's sections.
#pragma once

#include "CoreMinimal.h"
#include "DynamicMesh/DynamicMesh3.h"
#include "MeshPartitionComponent.h"
#include "Templates/Function.h"

#ifndef MESHPARTITIONEDITOR_API
#define MESHPARTITIONEDITOR_API
#endif

class AMeshPartition;
class UMaterialInterface;
class UModifierComponent;

UCLASS()
class MESHPARTITIONEDITOR_API UMeshPartitionEditorComponent : public UMeshPartitionComponent
{
	GENERATED_BODY()

public:
	UMeshPartitionEditorComponent() = default;

	// Visits the modifiers hooked to the owning terrain in stack order: base layers first, then by priority
	// layer name, then sub-priority (lower first); stops when Func returns false.
	void ForAllCurrentModifiers(TFunctionRef<bool(UModifierComponent*)> Func) const;

	// Spawns an actor holding a base-layer modifier made from Mesh, hooked to the owning terrain, at
	// Transform. Null without an owning terrain in a world.
	AActor* SpawnBaseModifier(UE::Geometry::FDynamicMesh3&& Mesh, const TArray<UMaterialInterface*>& Materials, const FTransform& Transform,
		bool bInAttachToMeshPartition);

	void ForceRebuildAllSections(int32 ChangeType = 0);

	// Stand-in only: how often a rebuild was requested.
	int32 GetStandInRebuildCount() const { return StandInRebuildCount; }

private:
	int32 StandInRebuildCount = 0;
};
