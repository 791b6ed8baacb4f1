// Stand-in for the engine's Editor/EditorEngine.h: UEditorEngine, here only its editor-subsystem collection.
#pragma once

#include "CoreMinimal.h"
#include "EditorSubsystem.h"
#include "Engine/Engine.h"
#include "UObject/Class.h"
#include "UObject/Object.h"

#ifndef UNREALED_API
#define UNREALED_API
#endif

UCLASS()
class UNREALED_API UEditorEngine : public UObject
{
	GENERATED_BODY()

public:
	UEditorEngine() { EditorWorldContext.WorldType = EWorldType::Editor; }

	// The editor subsystem of that class (or of a class derived from it); null when the editor has none.
	// (The engine takes a TSubclassOf, which a UClass pointer converts to.)
	UEditorSubsystem* GetEditorSubsystemBase(UClass* SubsystemClass) const;

	template <typename TSubsystemClass>
	TSubsystemClass* GetEditorSubsystem() const
	{
		return static_cast<TSubsystemClass*>(GetEditorSubsystemBase(TSubsystemClass::StaticClass()));
	}

	// The context of the world that the level editor edits; its world is null until one is set.
	FWorldContext& GetEditorWorldContext(bool bEnsureIsGWorld = false) { return EditorWorldContext; }

private:
	FWorldContext EditorWorldContext;
};
