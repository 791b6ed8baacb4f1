// Stand-in for the engine's UObject/Package.h: UPackage, the outermost object of every path.
#pragma once

#include "CoreMinimal.h"
#include "UObject/Object.h"

class COREUOBJECT_API UPackage : public UObject
{
	GENERATED_BODY()

public:
	UPackage() = default;
};
