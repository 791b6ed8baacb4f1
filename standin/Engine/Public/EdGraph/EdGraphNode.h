// Stand-in for the engine's EdGraph/EdGraphNode.h: a node of an editor graph with its pins.
#pragma once

#include "CoreMinimal.h"
#include "EdGraph/EdGraphPin.h"
#include "Misc/Guid.h"
#include "UObject/Object.h"

#ifndef ENGINE_API
#define ENGINE_API
#endif

class UEdGraph;

UCLASS()
class ENGINE_API UEdGraphNode : public UObject
{
	GENERATED_BODY()

public:
	UEdGraphNode() = default;
	~UEdGraphNode() override;

	// Owned by the node, in display order.
	TArray<UEdGraphPin*> Pins;

	int32 NodePosX = 0;
	int32 NodePosY = 0;
	FGuid NodeGuid;

	// Appends a new pin.
	UEdGraphPin* CreatePin(EEdGraphPinDirection Dir, const FName PinCategory, const FName PinName);
	UEdGraphPin* FindPin(const FName PinName) const;

	void CreateNewGuid() { NodeGuid = FGuid::NewGuid(); }

	// The graph this node is in (its outer).
	UEdGraph* GetGraph() const;
};
