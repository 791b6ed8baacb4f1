// Stand-in for the engine's K2Node_CustomEvent.h: an event the user names; it defines a function of that name.
#pragma once

#include "CoreMinimal.h"
#include "K2Node_Event.h"

UCLASS()
class BLUEPRINTGRAPH_API UK2Node_CustomEvent : public UK2Node_Event
{
	GENERATED_BODY()

public:
	UK2Node_CustomEvent() = default;

	// The function the event defines (the node's object name is unrelated).
	FName CustomFunctionName;
};
