// Stand-in for the engine's Editor/UnrealEdEngine.h: the editor engine of the full editor, which owns the
// auto-reimport manager.
#pragma once

#include "CoreMinimal.h"
#include "Editor/EditorEngine.h"

#ifndef UNREALED_API
#define UNREALED_API
#endif

class UAutoReimportManager;

UCLASS(config = Engine, transient)
class UNREALED_API UUnrealEdEngine : public UEditorEngine
{
	GENERATED_BODY()

public:
	// Members the garbage collector cannot see as properties.
	static void AddReferencedObjects(UObject* InThis, FReferenceCollector& Collector);
	UUnrealEdEngine() = default;

	// Created when the editor starts (StandIn::StartEditorEngine); tests may clear it.
	UPROPERTY()
	UAutoReimportManager* AutoReimportManager = nullptr;
};
