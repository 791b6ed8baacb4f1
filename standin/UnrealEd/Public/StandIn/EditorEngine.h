// Stand-in only: starting the editor engine that GEditor points at, and giving it editor subsystems.
#pragma once

#include "CoreMinimal.h"

class UEditorSubsystem;

namespace StandIn
{
	// Creates the editor engine (GEditor) when there is none. Its subsystem collection starts empty.
	void StartEditorEngine();

	// GEditor becomes null again and the subsystem collection is emptied.
	void StopEditorEngine();

	// Adds a subsystem object (made with NewObject) to the running editor's collection, replacing one of
	// the same class. Does nothing without an editor engine.
	void AddEditorSubsystem(UEditorSubsystem* Subsystem);
}
