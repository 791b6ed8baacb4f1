// Stand-in for the engine's K2Node_Event.h: an event node of an event graph.
#pragma once

#include "CoreMinimal.h"
#include "K2Node.h"

UCLASS()
class BLUEPRINTGRAPH_API UK2Node_Event : public UK2Node_EditablePinBase
{
	GENERATED_BODY()

public:
	UK2Node_Event() = default;
};
