// Stand-in for the engine's Engine/Blueprint.h: a Blueprint asset with its graphs, variables and generated class.
#pragma once

#include "CoreMinimal.h"
#include "EdGraph/EdGraphPin.h"
#include "Misc/Guid.h"
#include "UObject/Object.h"

#ifndef ENGINE_API
#define ENGINE_API
#endif

class UEdGraph;

// A variable the Blueprint declares itself.
struct FBPVariableDescription
{
	FName VarName;
	FGuid VarGuid;
	FEdGraphPinType VarType;
	FString FriendlyName;
};

UCLASS()
class ENGINE_API UBlueprint : public UObject
{
	GENERATED_BODY()

public:
	// Members the garbage collector cannot see as properties.
	static void AddReferencedObjects(UObject* InThis, FReferenceCollector& Collector);
	UBlueprint() = default;

	UClass* ParentClass = nullptr;
	// What the last compile produced; null before.
	UClass* GeneratedClass = nullptr;
	// Function graphs, in the order the Blueprint lists them; entries may be null.
	TArray<UEdGraph*> FunctionGraphs;
	// Event graphs.
	TArray<UEdGraph*> UbergraphPages;
	TArray<FBPVariableDescription> NewVariables;
};
