// Stand-in for the engine's Engine/Engine.h: FWorldContext, the engine's handle on one world.
#pragma once

#include "CoreMinimal.h"
#include "Engine/EngineTypes.h"
#include "Engine/World.h"

struct FWorldContext
{
	EWorldType::Type WorldType = EWorldType::None;
	FName ContextHandle;

	UWorld* World() const { return ThisCurrentWorld; }
	void SetCurrentWorld(UWorld* World) { ThisCurrentWorld = World; }

private:
	UWorld* ThisCurrentWorld = nullptr;
};
