// Stand-in for the engine's Engine/Engine.h: FWorldContext, the engine's handle on one world, and UEngine
// with its list of them (GEngine).
#pragma once

#include "CoreMinimal.h"
#include "Containers/IndirectArray.h"
#include "Engine/EngineTypes.h"
#include "Engine/World.h"

#ifndef ENGINE_API
#define ENGINE_API
#endif

struct FWorldContext
{
	EWorldType::Type WorldType = EWorldType::None;
	FName ContextHandle;
	// Which play-in-editor instance this is (0 for the first); -1 outside play in editor.
	int32 PIEInstance = INDEX_NONE;
	// The package name prefix of a play-in-editor world ("UEDPIE_0_").
	FString PIEPrefix;
	// The client of the world's game viewport; null for a world without one (the editor's).
	class UGameViewportClient* GameViewport = nullptr;

	UWorld* World() const { return ThisCurrentWorld; }
	void SetCurrentWorld(UWorld* World) { ThisCurrentWorld = World; }

private:
	UWorld* ThisCurrentWorld = nullptr;
};

UCLASS(Abstract)
class ENGINE_API UEngine : public UObject
{
	GENERATED_BODY()

public:
	UEngine() = default;

	// Every world the engine knows: the editor's and, during play in editor, the play world's.
	const TIndirectArray<FWorldContext>& GetWorldContexts() const { return WorldList; }

	// A new context of that type, with a handle unique in this engine.
	FWorldContext& CreateNewWorldContext(EWorldType::Type WorldType);
	// Forgets the context whose world that is (the world itself is left alone).
	void DestroyWorldContext(UWorld* InWorld);

	FWorldContext* GetWorldContextFromWorld(const UWorld* InWorld);

protected:
	TIndirectArray<FWorldContext> WorldList;
	int32 NextWorldContextHandle = 0;
};

// The running engine (the editor engine in the editor); null before it starts.
extern ENGINE_API UEngine* GEngine;
