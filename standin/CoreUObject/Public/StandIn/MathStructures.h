// Stand-in only: the reflected structs of FVector and FRotator (the engine declares these TBaseStructure
// specialisations in UObject/Class.h), so that properties of those types save, load and undo as text:
// "(X=250.000000,Y=-100.000000,Z=0.000000)", "(Pitch=0.000000,Yaw=90.000000,Roll=0.000000)".
#pragma once

#include "CoreMinimal.h"
#include "UObject/Class.h"

template <>
struct TBaseStructure<FVector>
{
	COREUOBJECT_API static UScriptStruct* Get();
};

template <>
struct TBaseStructure<FRotator>
{
	COREUOBJECT_API static UScriptStruct* Get();
};
