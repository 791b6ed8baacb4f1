// Stand-in for the engine's EditorSubsystem.h: UEditorSubsystem, the base of subsystems that live as long as the editor.
#pragma once

#include "CoreMinimal.h"
#include "Subsystems/SubsystemCollection.h"
#include "UObject/Object.h"

#ifndef UNREALED_API
#define UNREALED_API
#endif

// The engine derives it from its dynamic-subsystem base; nothing here needs that layer.
UCLASS(Abstract)
class UNREALED_API UEditorSubsystem : public UObject
{
	GENERATED_BODY()

public:
	UEditorSubsystem() = default;

	// Called by the editor's subsystem collection: once after the editor engine starts, and once when it shuts down.
	virtual bool ShouldCreateSubsystem(UObject* Outer) const { return true; }
	virtual void Initialize(FSubsystemCollectionBase& Collection) {}
	virtual void Deinitialize() {}
};
