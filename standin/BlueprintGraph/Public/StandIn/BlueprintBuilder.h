// Stand-in only: builds Blueprints as the editor's compile leaves them (graphs, variables, generated class),
// for tests and the example project. Graphs, nodes and the class are transient: the Blueprint's own package
// data keeps them.
#pragma once

#include "CoreMinimal.h"
#include "EdGraph/EdGraphPin.h"

#ifndef BLUEPRINTGRAPH_API
#define BLUEPRINTGRAPH_API
#endif

class UBlueprint;
class UEdGraph;
class UK2Node_CustomEvent;

namespace StandIn::Blueprints
{
	struct FParam
	{
		FName Name;
		FEdGraphPinType Type;
		bool bHidden = false;
	};

	BLUEPRINTGRAPH_API FEdGraphPinType PinType(FName Category, UObject* SubCategoryObject = nullptr, FName SubCategory = NAME_None);

	// A Blueprint with an (empty) generated class "<Name>_C".
	BLUEPRINTGRAPH_API UBlueprint* MakeBlueprint(UObject* Outer, FName Name, UClass* ParentClass, EObjectFlags Flags = RF_Public | RF_Transactional);
	// A function graph whose entry node outputs the parameters (after its exec pin); the class gets the function.
	BLUEPRINTGRAPH_API UEdGraph* AddFunction(UBlueprint* Blueprint, FName Name, const TArray<FParam>& Params, bool bWithEntryNode = true);
	// A custom event in the event graph (made when missing); the class gets the function.
	BLUEPRINTGRAPH_API UK2Node_CustomEvent* AddCustomEvent(UBlueprint* Blueprint, FName FunctionName, const TArray<FParam>& Params);
	BLUEPRINTGRAPH_API void AddVariable(UBlueprint* Blueprint, FName Name, const FEdGraphPinType& Type);
	// A function the compiler generates without a graph (event entry points, the ubergraph).
	BLUEPRINTGRAPH_API void AddGeneratedFunction(UBlueprint* Blueprint, FName Name);
}
