// Starting one Blender process with the bridge: command line, the ready line on its output, the connection and
// the add-on's handshake. Runs without the session manager's lock: a start may take up to two minutes.
#pragma once

#include "BlenderSession.h"
#include "CoreMinimal.h"

namespace BlenderLauncher
{
	// Starts Blender for Session (Kind set by the caller, nothing else) and fills in its process, port, log file,
	// install and add-on info. Raising Session.bStopRequested ends the start early with the stopped error. On false
	// no process is left behind. Token is the bridge token, already put into the editor's environment.
	bool Start(FBlenderSession& Session, const FBlenderLaunchOptions& Options, const FString& Token, FString& OutError);

	// A new connection for Session's client, configured with the provider settings when the add-on is the full
	// bridge (Token is sent only then, and only to a listener of this OS user).
	bool Connect(FBlenderSession& Session, const FString& Token, FString& OutError);

	bool IsSuccess(const TSharedPtr<FJsonObject>& Reply);
	bool ProcessGone(FBlenderSession& Session);
	// Kills the whole process tree (when it still runs) and lets go of the handle.
	void KillTree(FBlenderSession& Session);
}
