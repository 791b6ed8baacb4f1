// What the files of the session manager share: its time limits and two checks of a session's state.
#pragma once

#include "BlenderLauncher.h"
#include "BlenderSession.h"

namespace BlenderSessionImpl
{
	constexpr double ShutdownReplySeconds = 5.0;
	constexpr double ShutdownGraceSeconds = 8.0;
	constexpr float IdleTickSeconds = 5.0f;
	constexpr int32 MinIdleSeconds = 30;
	// A stopped session's running command notices the stop within one read slice (0.2 s); a connect or send in
	// progress may take a few seconds more. Past this the connection is left to that command to close.
	constexpr double StoppedCommandWaitSeconds = 15.0;
	// How long the editor's exit waits for starts, searches and stops still running in the background, all of them
	// told to end: a Blender hung in its start is not waited out.
	constexpr double ShutdownWaitSeconds = 5.0;

	// Empties Slot when it holds an editor-started Blender whose process has ended; true when it did.
	inline bool ClearIfExited(TSharedPtr<FBlenderSession>& Slot)
	{
		if (!Slot.IsValid() || Slot->Kind == EBlenderSessionKind::External || !BlenderLauncher::ProcessGone(*Slot))
		{
			return false;
		}
		if (Slot->Process.IsValid())
		{
			FPlatformProcess::CloseProc(Slot->Process);
			Slot->Process.Reset();
		}
		Slot.Reset();
		return true;
	}

	// An error told to a caller who is also told that the adopted Blender has quit (Gone, empty when it has not): the
	// quit comes first, as the caller's own call would have said it.
	inline FString GoneFirst(const FString& Gone, const FString& Error) { return Gone.IsEmpty() ? Error : Gone + TEXT(" ") + Error; }

	// Whether anything listens on 127.0.0.1:Port, read from the OS's table without connecting.
	inline bool IsListenedOn(int32 Port)
	{
		return BlenderListenerOwner::FindListener(Port) != BlenderListenerOwner::EListener::None;
	}
}
