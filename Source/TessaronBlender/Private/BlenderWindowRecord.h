// The window this project's editor started last, kept in the project's Saved folder: after a restart it tells this
// project's window apart from anyone else's even while its bridge cannot answer at all (a command that holds Blender's
// Python for minutes).
#pragma once

#include "CoreMinimal.h"

namespace BlenderWindowRecord
{
	// Notes the window's process, bridge port and project, replacing the note of an earlier one. A failed write is
	// logged: the window then counts as this project's only while it answers.
	void Write(uint32 Pid, int32 Port);

	// The process of the window the note names when it is the listener on 127.0.0.1:Port: this project wrote the
	// note, and the window's process, still running, holds the port; else 0. A note of a window that has quit, whose
	// port another Blender took since, names nothing, nor does a note a copy of the project's folder brought along.
	uint32 FindNotedWindowOn(int32 Port);
}
