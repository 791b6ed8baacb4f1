// Stand-in for the engine's K2Node.h and K2Node_EditablePinBase.h: the base of Blueprint graph nodes.
#pragma once

#include "CoreMinimal.h"
#include "EdGraph/EdGraphNode.h"

#ifndef BLUEPRINTGRAPH_API
#define BLUEPRINTGRAPH_API
#endif

UCLASS(Abstract)
class BLUEPRINTGRAPH_API UK2Node : public UEdGraphNode
{
	GENERATED_BODY()

public:
	UK2Node() = default;
};

// A node whose pins the user edits (function entries, events).
UCLASS(Abstract)
class BLUEPRINTGRAPH_API UK2Node_EditablePinBase : public UK2Node
{
	GENERATED_BODY()

public:
	UK2Node_EditablePinBase() = default;
};
