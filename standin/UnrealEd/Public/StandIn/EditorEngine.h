// Stand-in only: starting the editor engine that GEditor points at, and giving it editor subsystems.
#pragma once

#include "CoreMinimal.h"

class UClass;
class UEditorSubsystem;
class UWorld;
class UClass;

namespace StandIn
{
	// Creates the editor engine when there is none: a UUnrealEdEngine (GEditor and GUnrealEd) with its
	// auto-reimport manager, an empty undo buffer, an untitled editor world under /Temp/ and the editor
	// actor subsystem.
	void StartEditorEngine();

	// GEditor and GUnrealEd become null again and the subsystem collection is emptied (the subsystems that
	// StartEditorEngine initialised are deinitialised first, latest first).
	void StopEditorEngine();

	// What the engine's shut-down does to the collection before modules unload: Deinitialize on every
	// subsystem that StartEditorEngine initialised, latest first, once. They stay in the collection.
	void DeinitializeEditorSubsystems();

	// Adds a subsystem object (made with NewObject) to the running editor's collection, replacing one of
	// the same class. Does nothing without an editor engine.
	void AddEditorSubsystem(UEditorSubsystem* Subsystem);

	// A subsystem class that every editor engine started from now on gets an object of (as the engine
	// makes one of each editor-subsystem class a loaded module defines), initialised after the built-in
	// ones in registration order; an abstract class or one whose ShouldCreateSubsystem says no gets none.
	// Call from a static initialiser.
	void RegisterEditorSubsystemClass(UClass* (*GetClass)());
	// Takes the subsystem of that class out of the collection (a module that owned it unloaded).
	void RemoveEditorSubsystem(UClass* SubsystemClass);

	// What the editor does at start: opens the project's EditorStartupMap
	// ([/Script/EngineSettings.GameMapsSettings] in DefaultEngine.ini). The opened world, or null (with the
	// reason in the log) when none is set or it cannot be loaded; the editor world stays as it was then.
	UWorld* OpenEditorStartupMap();
}
