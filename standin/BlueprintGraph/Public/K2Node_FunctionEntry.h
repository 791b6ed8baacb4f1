// Stand-in for the engine's K2Node_FunctionEntry.h: the entry node of a function graph; its output pins
// are the function's parameters.
#pragma once

#include "CoreMinimal.h"
#include "K2Node.h"

UCLASS()
class BLUEPRINTGRAPH_API UK2Node_FunctionEntry : public UK2Node_EditablePinBase
{
	GENERATED_BODY()

public:
	UK2Node_FunctionEntry() = default;
};
