// Stand-in for the engine's Engine/World.h: UWorld, here only what it is for and the package it lives in.
#pragma once

#include "CoreMinimal.h"
#include "Engine/EngineTypes.h"
#include "UObject/Object.h"

#ifndef ENGINE_API
#define ENGINE_API
#endif

UCLASS()
class ENGINE_API UWorld : public UObject
{
	GENERATED_BODY()

public:
	UWorld() = default;

	EWorldType::Type WorldType = EWorldType::None;
};
