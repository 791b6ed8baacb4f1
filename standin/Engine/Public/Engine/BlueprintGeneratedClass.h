// Stand-in for the engine's Engine/BlueprintGeneratedClass.h: the class a Blueprint compiles to.
#pragma once

#include "CoreMinimal.h"
#include "UObject/Class.h"

#ifndef ENGINE_API
#define ENGINE_API
#endif

UCLASS()
class ENGINE_API UBlueprintGeneratedClass : public UClass
{
	GENERATED_BODY()

public:
	UBlueprintGeneratedClass() = default;

	// Stand-in only: appends a parameterless function the compiler generated (declared by this class).
	UFunction* StandInAddFunction(FName FunctionName);
};
