// Stand-in for the engine's UObject/Interface.h: UInterface, the reflected side of a C++ interface (IFoo's UFoo).
#pragma once

#include "CoreMinimal.h"
#include "UObject/Object.h"

class COREUOBJECT_API UInterface : public UObject
{
	GENERATED_BODY()

public:
	UInterface() = default;
};
