// The window this project's editor started last, kept in the project's Saved folder: after a restart it tells this
// project's window apart from anyone else's even while its bridge cannot answer at all (a command that holds Blender's
// Python for minutes), and whether the editor that started it is still there to own it.
#pragma once

#include "CoreMinimal.h"

namespace BlenderWindowRecord
{
	// Notes the window's process (its id and when it started), bridge port and project, and this editor's process (its
	// id and when it started), replacing the note of an earlier one. A failed write, or a window whose start cannot be
	// read, is logged: the window then counts as this project's only while it answers.
	void Write(uint32 Pid, int32 Port);

	struct FNotedWindow
	{
		uint32 Pid = 0;
		int32 Port = 0;
		// The editor that started it has exited (or is this process, after its modules restarted): the window is
		// left to this project. Another editor of the project that still runs owns its window; a note that does not
		// say which editor wrote it leaves that unknown. That editor runs while a process of its id that started when
		// it did runs: its id alone may be another process's by now.
		bool bLeftByItsEditor = false;

		// Whether this is the listener on Port, process Pid, and its editor has left it.
		bool IsLeft(int32 OnPort, uint32 OfPid) const { return bLeftByItsEditor && Pid != 0 && Port == OnPort && Pid == OfPid; }
	};

	// The window the note names, when this project wrote the note and the window's process, still running, holds its
	// port: the process of the noted id that started when the window did (a note written before starts were noted is
	// judged by the id alone). A note of a window that has quit, whose port another Blender took since (whatever
	// process id it got), names nothing, nor does a note a copy of the project's folder brought along.
	bool FindNotedWindow(FNotedWindow& OutWindow);

	// The process of the noted window when it is the listener on 127.0.0.1:Port, else 0.
	uint32 FindNotedWindowOn(int32 Port);

	// Whether the listener on Port, process Pid, is this project's noted window that its editor left.
	bool IsWindowLeftToThisProject(int32 Port, uint32 Pid);
}
