// Stand-in for the engine's MeshPartition.h: AMeshPartition, the actor of a mesh-partition terrain. It holds
// the terrain's component and its definition; modifiers name it as the terrain they affect.
#pragma once

#include "CoreMinimal.h"
#include "UObject/ObjectPtr.h"
#include "GameFramework/Actor.h"

#ifndef MESHPARTITION_API
#define MESHPARTITION_API
#endif

class UMeshPartitionComponent;
class UMeshPartitionDefinition;

UCLASS()
class MESHPARTITION_API AMeshPartition : public AActor
{
	GENERATED_BODY()

public:
	AMeshPartition();

	UMeshPartitionComponent* GetMeshPartitionComponent() const { return MegaMeshComponent; }
	// Attaches the component under the actor's root.
	void SetMeshPartitionComponent(UMeshPartitionComponent* InComponent);

	UMeshPartitionDefinition* GetMeshPartitionDefinition() const { return MegaMeshDefinition; }
	void SetMeshPartitionDefinition(UMeshPartitionDefinition* InDefinition);

	// Stand-in only: how often a definition was assigned (a reassignment of the same one counts).
	int32 GetStandInDefinitionAssignments() const { return StandInDefinitionAssignments; }

protected:
	UPROPERTY()
	TObjectPtr<UMeshPartitionComponent> MegaMeshComponent;

	UPROPERTY(EditAnywhere, Category = "MeshPartition")
	TObjectPtr<UMeshPartitionDefinition> MegaMeshDefinition;

	UPROPERTY()
	TObjectPtr<USceneComponent> SceneRoot;

private:
	int32 StandInDefinitionAssignments = 0;
};
