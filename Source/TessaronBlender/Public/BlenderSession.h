// The Blender processes the editor starts and the bridge connections it holds: a headless worker, an
// interactive Blender, and an adopted Blender the user started.
#pragma once

#include "BlenderBridgeClient.h"
#include "BlenderLocator.h"
#include "Containers/Ticker.h"
#include "CoreMinimal.h"
#include "Dom/JsonObject.h"
#include "HAL/CriticalSection.h"
#include "HAL/Event.h"
#include "HAL/PlatformProcess.h"

#include <atomic>

enum class EBlenderSessionKind : uint8
{
	Worker = 0,
	Gui = 1,
	External = 2,
};

class TESSARONBLENDER_API FBlenderSession
{
public:
	~FBlenderSession();

	EBlenderSessionKind Kind = EBlenderSessionKind::Worker;
	FProcHandle Process;
	uint32 Pid = 0;
	int32 Port = 0;
	FString Backend;
	FString LogFile;
	FBlenderInstall Install;
	TSharedPtr<FJsonObject> AddonInfo;
	double StartedAt = 0.0;
	double LastUsedAt = 0.0;
	FCriticalSection BusyLock;
	TUniquePtr<FBlenderBridgeClient> Client;
	// Raised once when the session is stopped: a command in flight ends at its next read slice with "Blender
	// session stopped" and closes its own connection; commands that come later fail at once.
	std::atomic<bool> bStopRequested{false};
	// An interactive Blender (editor-started or adopted) whose command timed out while its main thread stayed busy:
	// commands are refused until it answers a probe again. It is never stopped for it: the user's work is in it.
	std::atomic<bool> bStillBusy{false};

	bool IsAlive();
	bool IsDravikBridge() const;
	TSharedRef<FJsonObject> ToJson() const;
	static const TCHAR* KindName(EBlenderSessionKind Kind);
};

struct FBlenderLaunchOptions
{
	FString BlendFile;
	bool bFactoryStartup = false;
};

class TESSARONBLENDER_API FBlenderSessionManager
{
public:
	static constexpr int32 BridgePortMin = 9880;
	static constexpr int32 BridgePortMax = 9895;
	static constexpr int32 PlainAddonPort = 9876;
	// The ports in use: the constants above, unless the environment names others ("DRAVIK_BLENDER_BRIDGE_PORTS"
	// as "<first>-<last>", "DRAVIK_BLENDER_PLAIN_PORT"), so tests and a second setup can keep off a Blender that
	// already listens on them. A value that does not read as ports is ignored.
	static void GetBridgePortRange(int32& OutMin, int32& OutMax);
	static int32 GetPlainAddonPort();
	static constexpr double ReadyWaitSeconds = 120.0;
	static const TCHAR* const StillBusyError;
	static const TCHAR* const StillStartingError;

	static FBlenderSessionManager& Get();

	TSharedPtr<FBlenderSession> GetWorker(bool bAutoStart, FString& OutError);
	TSharedPtr<FBlenderSession> GetGuiSession(bool bAutoLaunch, FString& OutError);
	TSharedPtr<FBlenderSession> LaunchGui(const FBlenderLaunchOptions& Options, FString& OutError);
	bool SendCommand(const TSharedPtr<FBlenderSession>& Session, const FString& Type, const TSharedPtr<FJsonObject>& Params,
		double TimeoutSeconds, TSharedPtr<FJsonObject>& OutResult, FString& OutError,
		const FBlenderProgressCallback& OnProgress = FBlenderProgressCallback(), double LockWaitSeconds = 2.0);
	TSharedRef<FJsonObject> Stop(const FString& Which, bool bForce);
	TSharedRef<FJsonObject> GetSessionsJson();
	FString GetToken();

	void StartIdleTicker();
	void ShutdownAll();
	// One run of the idle ticker's work (the ticker calls it every 5 s).
	void TickIdle();

	// Tests: forget the cached token (the file is read again) and when an adoptable Blender was last probed.
	void ResetForTests();

private:
	// A Blender being started for a slot. Only the thread that made it starts Blender, without Lock; others that
	// want the same slot wait on Done. Stop raises Session's stop flag, which ends the start early.
	struct FPendingStart
	{
		explicit FPendingStart(EBlenderSessionKind Kind);
		TSharedRef<FBlenderSession> Session;
		FEventRef Done{EEventMode::ManualReset};
		// Written before Done is triggered.
		bool bStarted = false;
		FString Error;
	};
	// Starts Blender for Start (made by the caller for SlotStart under Lock) and, unless it was stopped meanwhile,
	// puts it into Slot. Called without Lock.
	TSharedPtr<FBlenderSession> RunStart(TSharedPtr<FBlenderSession>& Slot, TSharedPtr<FPendingStart>& SlotStart, const TSharedPtr<FPendingStart>& Start,
		const FBlenderLaunchOptions& Options, FString& OutError);
	static TSharedPtr<FBlenderSession> AwaitStart(const FPendingStart& Start, FString& OutError);
	// With bJoin, a GUI that runs or is being started is returned; without it, either is refused.
	TSharedPtr<FBlenderSession> StartGui(const FBlenderLaunchOptions& Options, bool bJoin, FString& OutError);
	bool EnsureConnected(const TSharedPtr<FBlenderSession>& Session, FString& OutError);
	// Runs without Lock; SkipPorts are the editor's own Blenders.
	TSharedPtr<FBlenderSession> ProbeForExternal(const TArray<int32>& SkipPorts);
	// After a command timed out (Session's BusyLock held) and Blender's main thread does not answer a probe: a
	// headless worker is stopped, an interactive Blender is marked still busy. OutError says which.
	void OnTimedOut(const TSharedPtr<FBlenderSession>& Session, double TimeoutSeconds, FString& OutError);
	// A session taken out of its slot by a stop: outside Lock it is asked to quit (when idle and not forced), its
	// running command is ended and waited for, its connection closed, and its process killed or only let go of.
	struct FStoppedSession
	{
		TSharedPtr<FBlenderSession> Session;
		bool bKillProcess = false;
		bool bAskToQuit = false;
	};
	static void TakeSlot(TSharedPtr<FBlenderSession>& Slot, const TCHAR* Label, const FStoppedSession& How, TArray<FString>& OutStopped,
		TArray<FStoppedSession>& OutToFinish);
	static void CancelStart(const TSharedPtr<FPendingStart>& Start, const TCHAR* Label, TArray<FString>& OutStopped);
	void FinishStoppedSessions(const TArray<FStoppedSession>& Stopped);

	// Guards the slots, the pending starts, Token and the probe bookkeeping; never held while Blender is started,
	// probed, asked to quit or waited for, so the editor's thread (status, idle tick) never waits on a Blender.
	FCriticalSection Lock;
	TSharedPtr<FBlenderSession> Worker;
	TSharedPtr<FBlenderSession> Gui;
	TSharedPtr<FBlenderSession> External;
	FString Token;
	FTSTicker::FDelegateHandle IdleTickerHandle;
	double LastExternalProbeAt = 0.0;
	bool bProbingExternal = false;
	TSharedPtr<FPendingStart> WorkerStart;
	TSharedPtr<FPendingStart> GuiStart;
};

TESSARONBLENDER_API FString GetBlenderResourcesDir();
TESSARONBLENDER_API FString GetBlenderWorkDir();
TESSARONBLENDER_API FString GetBlenderTokenPath();

namespace BlenderListenerOwner
{
	// Whether the TCP listener on 127.0.0.1:Port belongs to this process's OS user. The token and provider keys
	// go only to such a listener, so another local user cannot pose as the bridge and collect them.
	TESSARONBLENDER_API bool IsOwnedByCurrentUser(int32 Port);
	// From the text of /proc/net/tcp (or tcp6): the uid owning the socket listening on Port that takes connections
	// to 127.0.0.1, or -1.
	TESSARONBLENDER_API int64 FindListenerUid(const FString& ProcNetTcp, int32 Port);
}

namespace BlenderTokenFile
{
	// Writes Text to Path readable by its owner only: a temporary file beside it, then renamed over it.
	TESSARONBLENDER_API bool WriteOwnerOnly(const FString& Path, const FString& Text);
}
