// Stand-in for the engine's EdGraph/EdGraph.h: an editor graph (Blueprint, material, animation ...) and its nodes.
#pragma once

#include "CoreMinimal.h"
#include "EdGraph/EdGraphNode.h"
#include "UObject/Object.h"

#ifndef ENGINE_API
#define ENGINE_API
#endif

UCLASS()
class ENGINE_API UEdGraph : public UObject
{
	GENERATED_BODY()

public:
	// Members the garbage collector cannot see as properties.
	static void AddReferencedObjects(UObject* InThis, FReferenceCollector& Collector);
	UEdGraph() = default;

	// In the graph's order; entries may be null after a node was removed.
	TArray<UEdGraphNode*> Nodes;

	// Adds a node made with this graph as its outer.
	void AddNode(UEdGraphNode* NodeToAdd, bool bUserAction = false, bool bSelectNewNode = true);
	bool RemoveNode(UEdGraphNode* NodeToRemove);
};
