// Stand-in only: starting the editor engine that GEditor points at, and giving it editor subsystems.
#pragma once

#include "CoreMinimal.h"

class UEditorSubsystem;

namespace StandIn
{
	// Creates the editor engine when there is none: a UUnrealEdEngine (GEditor and GUnrealEd) with its
	// auto-reimport manager. Its subsystem collection starts empty.
	void StartEditorEngine();

	// GEditor and GUnrealEd become null again and the subsystem collection is emptied.
	void StopEditorEngine();

	// Adds a subsystem object (made with NewObject) to the running editor's collection, replacing one of
	// the same class. Does nothing without an editor engine.
	void AddEditorSubsystem(UEditorSubsystem* Subsystem);
}
