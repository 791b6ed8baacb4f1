#pragma once

#include "CoreMinimal.h"

// Which actions a test process ran, for the check that every registered action runs in some test. Only
// when the environment variable DRAVIK_ACTION_CALLS_DIR names a folder (the test presets set it) does the
// process keep a file of its own there, one "namespace.action" a line, each action once; otherwise it
// writes nothing and costs one cached test per call.
namespace TessaronActionRunNotes
{
	void NoteRun(const FString& Namespace, const FString& Action);
}
