// Stand-in for the engine's Kismet/BlueprintFunctionLibrary.h: the base of classes of static functions.
#pragma once

#include "CoreMinimal.h"
#include "UObject/Object.h"

#ifndef ENGINE_API
#define ENGINE_API
#endif

UCLASS(Abstract)
class ENGINE_API UBlueprintFunctionLibrary : public UObject
{
	GENERATED_BODY()

public:
	UBlueprintFunctionLibrary() = default;
};
