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
#include <string_view>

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
	// An interactive Blender (editor-started or adopted) whose command timed out while its main thread stayed busy,
	// or one found busy when it was adopted: commands are refused at once until it answers again, which a watch in
	// the background waits for. It is never stopped for it: the user's work is in it.
	std::atomic<bool> bStillBusy{false};
	// Adopted while it did not answer (a long command of the user's): its mode is learnt once it answers.
	std::atomic<bool> bFoundBusy{false};
	// The background watch for its answer runs.
	std::atomic<bool> bBusyWatch{false};
	// An adopted Blender: the process that held its port when it was adopted. Another Blender may take the port once
	// this one has quit (the next window of another project, say): the session is that process, never the port.
	uint32 OwnerPid = 0;
	// An adopted window that an editor of this project started, as it says: it comes before a Blender the user
	// started.
	std::atomic<bool> bThisProjects{false};

	// An editor-started Blender: its process runs. An adopted one: the process it was adopted as still holds its
	// port (read from the OS's tables, without connecting). Nothing is sent to a session that is not alive.
	bool IsAlive();
	// An adopted window of this project that the editor which started it has left (it exited, before a restart say),
	// as the project's note of its window says now: blender.stop quits it, as that editor would have. A window
	// another editor of this project still runs, and a Blender the user started, are only ever disconnected.
	bool IsWindowLeftToThisProject() const;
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
	static const TCHAR* const GuiStartingError;
	static const TCHAR* const GuiLookingError;
	static const TCHAR* const WorkerStartingError;
	static const TCHAR* const NoGuiSessionError;
	static const TCHAR* const LaunchUnderWayError;
	// Printf formats taking the port.
	static const TCHAR* const FoundBusyError;
	static const TCHAR* const GoneError;
	// The adopted Blender has quit and another program (another project's Blender, say) listens on its port now.
	static const TCHAR* const GoneTakenError;
	// What a call is told of a Blender that has quit on Port: GoneError, or GoneTakenError when the port is listened
	// on again.
	static FString DescribeGone(int32 Port);

	static FBlenderSessionManager& Get();

	// What a start or a search running in the background reports when it ends, on its own thread.
	using FSessionDone = TFunction<void(const TSharedPtr<FBlenderSession>& Session, const FString& Error)>;
	// Waits for the outcome of one start or search under way (for threads that may wait): the session, or null
	// with the error.
	using FAwaitSession = TFunction<TSharedPtr<FBlenderSession>(FString& OutError)>;

	// Waits for a Blender to start: for threads that may wait (jobs), never the editor's.
	TSharedPtr<FBlenderSession> GetWorker(bool bAutoStart, FString& OutError);
	// Never waits: the running worker, or null with OutError; a worker is then started in the background and
	// OutError says to retry shortly.
	TSharedPtr<FBlenderSession> GetWorkerOrStartIt(FString& OutError);
	// Never waits on a Blender: the editor's GUI, else the adopted Blender, or null with OutError. A Blender the user
	// started is looked for, and with bAutoLaunch one is started when there is none, both in the background: then
	// OutError says to retry shortly, OutAwait (when given) is set to wait for that outcome, and OnDone (when given)
	// gets it. An adopted Blender found to have quit is said to this caller (it is forgotten, and said no more):
	// OutError begins with it, the error OutAwait gives when the wait ends without a Blender does too, and OutGone
	// (when given) is set to it (empty when none quit).
	TSharedPtr<FBlenderSession> GetGuiSession(bool bAutoLaunch, FString& OutError, FAwaitSession* OutAwait = nullptr, FSessionDone OnDone = nullptr,
		FString* OutGone = nullptr);
	// As GetGuiSession, waiting for a search or start under way to end: for threads that may wait (jobs).
	TSharedPtr<FBlenderSession> WaitForGuiSession(bool bAutoLaunch, FString& OutError);
	// Starts an editor-owned GUI and waits for it: for threads that may wait. A window of this project's (one the
	// editor left open before a restart, say) or of the user's that runs already is looked for first and, when there is
	// one, returned as the adopted session instead: no second window is started beside it. Another project's Blender
	// is never used. A launch while another is under way with the same options ends with that one's outcome. An
	// adopted Blender found to have quit is forgotten, and said to this launch: its error, when it ends without a
	// Blender, begins with it.
	TSharedPtr<FBlenderSession> LaunchGui(const FBlenderLaunchOptions& Options, FString& OutError);
	// Never waits: as LaunchGui, with the look and the start in the background; OnDone gets the outcome (at once, on
	// the caller's thread, when that Blender is adopted already). False with OutError when an editor-owned GUI runs
	// or is being started already. OutGone (when given) is set to what is said of an adopted Blender that has quit
	// (empty when none quit); OutError, and the error OnDone gets, begin with it.
	bool LaunchGuiInBackground(const FBlenderLaunchOptions& Options, FSessionDone OnDone, FString& OutError, FString* OutGone = nullptr);
	// bOutSent (when given) says whether the command reached Blender, which may then have run it, whatever the
	// outcome; false when it was refused before it was sent (busy, stopped, no connection, the connection refused).
	bool SendCommand(const TSharedPtr<FBlenderSession>& Session, const FString& Type, const TSharedPtr<FJsonObject>& Params,
		double TimeoutSeconds, TSharedPtr<FJsonObject>& OutResult, FString& OutError,
		const FBlenderProgressCallback& OnProgress = FBlenderProgressCallback(), double LockWaitSeconds = 2.0, bool* bOutSent = nullptr);
	// Whether Session would take a command now, sending none: waits up to LockWaitSeconds for a command in flight to
	// end, as SendCommand does, else gives SendCommand's refusal (busy, still busy, stopped). A call that makes
	// files for its command asks first, so that a call refused as busy makes none.
	bool CanSendCommand(const TSharedPtr<FBlenderSession>& Session, double LockWaitSeconds, FString& OutError);
	// Empties the slots at once; asking Blender to quit, waiting for it and killing it happen in the background.
	TSharedRef<FJsonObject> Stop(const FString& Which, bool bForce);
	TSharedRef<FJsonObject> GetSessionsJson();
	FString GetToken();

	void StartIdleTicker();
	void ShutdownAll();
	// One run of the idle ticker's work (the ticker calls it every 5 s).
	void TickIdle();

	// Runs Work on a thread of its own; ShutdownAll waits a little for such work to end.
	void RunInBackground(TUniqueFunction<void()> Work);
	// Whether all background work has ended within about Seconds of real time.
	bool WaitForBackgroundWork(double Seconds);

	// Tests: forget the cached token (the file is read again) and when an adoptable Blender was last probed.
	void ResetForTests();
	// Tests: how many callers wait now on the start of the worker or of the GUI, so that a test stops the start
	// only once a second caller has joined it.
	int32 CountAwaitingStartForTests(EBlenderSessionKind Kind);

private:
	enum class ELaunch : uint8
	{
		// Only look for a Blender the user started.
		Never,
		// Start one when the search finds none.
		IfNoneFound,
		// Start the editor's own (blender.launch) unless the search finds a window of the bridge that is this
		// project's or the user's: one the editor left open before a restart is used, not doubled. The plain
		// add-on's is no such window.
		UnlessBridgeWindow,
	};
	// A Blender being started (or, for the GUI, first looked for) for a slot. Only the thread that runs it starts
	// or probes Blender, without Lock; others that want the same slot wait on Done or leave a listener. Stop raises
	// Session's stop flag, which ends the search and the start early.
	struct FPendingStart
	{
		explicit FPendingStart(EBlenderSessionKind Kind);
		TSharedRef<FBlenderSession> Session;
		FEventRef Done{EEventMode::ManualReset};
		// Under Lock, until the thread running it reads them.
		FBlenderLaunchOptions Options;
		bool bProbeFirst = false;
		// The search looks at the bridge ports only (a launch's: the plain add-on's port is no window of the bridge).
		bool bBridgePortsOnly = false;
		ELaunch Launch = ELaunch::UnlessBridgeWindow;
		// Begun in the background for a caller that did not wait: a failure is told to the next caller.
		bool bReportFailureLater = false;
		// Under Lock: past any search, Blender is being started (the status lists it as starting).
		bool bLaunching = false;
		// Under Lock, while it is in its slot: who hears of the outcome.
		TArray<FSessionDone> Listeners;
		// Written as it leaves its slot, before Done is triggered.
		TSharedPtr<FBlenderSession> Result;
		FString Error;
		// Callers inside AwaitStart.
		mutable std::atomic<int32> Awaiting{0};
	};
	// Starts Blender for Start (made by the caller for SlotStart under Lock) and, unless it was stopped meanwhile,
	// puts it into Slot. Called without Lock.
	TSharedPtr<FBlenderSession> RunStart(TSharedPtr<FBlenderSession>& Slot, TSharedPtr<FPendingStart>& SlotStart, const TSharedPtr<FPendingStart>& Start,
		const FBlenderLaunchOptions& Options, FString& OutError);
	// The GUI's search (when asked for) and start, on the thread that runs Start.
	void RunGuiStart(const TSharedPtr<FPendingStart>& Start);
	// Ends Start with Result or Error, taking it out of SlotStart, and hands out its listeners to be told (outside
	// Lock, after Done). Lock held.
	void FinishStartLocked(TSharedPtr<FPendingStart>& SlotStart, const TSharedPtr<FPendingStart>& Start, const TSharedPtr<FBlenderSession>& Result,
		const FString& Error, TArray<FSessionDone>& OutListeners);
	static void TellListeners(TArray<FSessionDone>& Listeners, const TSharedPtr<FBlenderSession>& Result, const FString& Error);
	static TSharedPtr<FBlenderSession> AwaitStart(const FPendingStart& Start, FString& OutError);
	// What GetGuiSession and WaitForGuiSession share: OutPending is the search or start to wait for, if any; OutGone
	// what the caller is told of an adopted Blender that has quit (empty when none).
	TSharedPtr<FBlenderSession> FindGuiSession(bool bAutoLaunch, FSessionDone OnDone, TSharedPtr<FPendingStart>& OutPending, FString& OutGone,
		FString& OutError);
	// Waits for the GUI's search or start for a caller told Gone (may be empty): when no Blender comes of it, the
	// error says that too, as the caller's own call would have.
	static TSharedPtr<FBlenderSession> AwaitGuiStart(const FPendingStart& Start, const FString& Gone, FString& OutError);
	// Reserves the GUI slot for a start of the editor's own, first looked for among the windows of the bridge this
	// editor may use; bOutRun says whether the caller must run it (false: it joined a start under way). Null with
	// OutRunning set when such a Blender is adopted already (it is used instead), or null with OutError. OutGone is
	// set, before OnDone can be told anything, to what the caller must say of an adopted Blender that has quit.
	TSharedPtr<FPendingStart> ReserveGuiLaunch(const FBlenderLaunchOptions& Options, FSessionDone OnDone, bool& bOutRun,
		TSharedPtr<FBlenderSession>& OutRunning, FString& OutGone, FString& OutError);
	// Whether anything of this user's listens on a bridge port other than the editor's own, read from the OS's table
	// without connecting: a Blender with the bridge and its window may be there.
	bool AnyoneOnBridgePorts();
	// What a launch reports of the session it ends with: an adopted window of this project's (or the user's) whose
	// main thread does not answer is said to be busy, and no other Blender is started beside it.
	static TSharedPtr<FBlenderSession> LaunchOutcome(const TSharedPtr<FBlenderSession>& Session, FString& InOutError);
	// Empties the worker slot, with a warning, when its Blender has exited. Lock held.
	void ClearExitedWorkerLocked();
	bool EnsureConnected(const TSharedPtr<FBlenderSession>& Session, FString& OutError);
	// SendCommand's wait for Session: true with its BusyLock taken, else false with the refusal.
	bool TakeForCommand(const TSharedPtr<FBlenderSession>& Session, double LockWaitSeconds, FString& OutError);
	// Runs without Lock; SkipPorts are the editor's own Blenders. Returns a window of this project's or of the user's
	// that answers, or else such a window that says a command holds its main thread, or whose main thread does not
	// answer (marked found busy); another project's Blender, a worker and a listener that says nothing are passed
	// over. StopFlag ends it early.
	TSharedPtr<FBlenderSession> ProbeForExternal(const TArray<int32>& SkipPorts, const std::atomic<bool>* StopFlag);
	// The ports a probe must leave alone: the editor's own Blenders, running or being stopped. Lock held.
	TArray<int32> OwnPortsLocked() const;
	// Starts the background watch of a session marked still busy, unless it runs.
	void WatchBusySession(const TSharedPtr<FBlenderSession>& Session);
	void RunBusyWatch(const TSharedPtr<FBlenderSession>& Session);
	// Forgets Session if it is the adopted Blender.
	void ForgetExternal(const TSharedPtr<FBlenderSession>& Session);
	// Forgets the adopted Blender once the user has quit it: nothing listens on its port any more, or one of the
	// editor's own Blenders has taken the port since. Returns it then, else null. Lock held.
	TSharedPtr<FBlenderSession> ForgetGoneExternalLocked();
	// After a command timed out (Session's BusyLock held): a headless worker is stopped, an interactive Blender is
	// marked still busy. OutError says which.
	void OnTimedOut(const TSharedPtr<FBlenderSession>& Session, double TimeoutSeconds, FString& OutError);
	// A session taken out of its slot by a stop: outside Lock it is asked to quit (when idle and not forced), its
	// running command is ended and waited for, its connection closed, and its process killed or only let go of.
	struct FStoppedSession
	{
		TSharedPtr<FBlenderSession> Session;
		bool bKillProcess = false;
		bool bAskToQuit = false;
	};
	void TakeSlot(TSharedPtr<FBlenderSession>& Slot, const TCHAR* Label, const FStoppedSession& How, TArray<FString>& OutStopped,
		TArray<FStoppedSession>& OutToFinish);
	static void CancelStart(const TSharedPtr<FPendingStart>& Start, const TCHAR* Label, TArray<FString>& OutStopped);
	void FinishStoppedSessions(const TArray<FStoppedSession>& Stopped);
	// FinishStoppedSessions on a thread of its own, when there is anything to finish.
	void FinishStoppedSessionsInBackground(TArray<FStoppedSession> Stopped);

	// Guards the slots, the pending starts, Token and the probe bookkeeping; never held while Blender is started,
	// probed, asked to quit or waited for, so the editor's thread (status, idle tick) never waits on a Blender.
	FCriticalSection Lock;
	TSharedPtr<FBlenderSession> Worker;
	TSharedPtr<FBlenderSession> Gui;
	TSharedPtr<FBlenderSession> External;
	FString Token;
	FTSTicker::FDelegateHandle IdleTickerHandle;
	double LastExternalProbeAt = 0.0;
	TSharedPtr<FPendingStart> WorkerStart;
	TSharedPtr<FPendingStart> GuiStart;
	// Ports of editor-owned Blenders that were stopped and may still listen while they quit.
	TArray<int32> StoppingPorts;
	// Why the last start begun in the background failed, until a caller has been told.
	FString LastWorkerStartError;
	FString LastGuiStartError;
	std::atomic<int32> BackgroundWork{0};
	FEventRef BackgroundWorkEnded{EEventMode::AutoReset};
};

TESSARONBLENDER_API FString GetBlenderResourcesDir();
TESSARONBLENDER_API FString GetBlenderWorkDir();
TESSARONBLENDER_API FString GetBlenderTokenPath();

namespace BlenderListenerOwner
{
	enum class EListener : uint8
	{
		None,
		OwnUser,
		// Another OS user's, or one whose owner cannot be told.
		OtherUser,
	};
	// Who listens on 127.0.0.1:Port: a table the OS keeps, read without connecting.
	TESSARONBLENDER_API EListener FindListener(int32 Port);
	// Whether the TCP listener on 127.0.0.1:Port belongs to this process's OS user. The token and provider keys
	// go only to such a listener, so another local user cannot pose as the bridge and collect them.
	TESSARONBLENDER_API bool IsOwnedByCurrentUser(int32 Port);
	// Whether the TCP listener on 127.0.0.1:Port is a socket of process Pid (read from the OS's tables, without
	// connecting).
	TESSARONBLENDER_API bool IsListenerOfProcess(int32 Port, uint32 Pid);
	// The process whose TCP listener takes connections to 127.0.0.1:Port, or 0 when none does or it cannot be told
	// (another OS user's process, say).
	TESSARONBLENDER_API uint32 FindListenerProcess(int32 Port);
	// The same for several ports at once (a port whose owner cannot be told is left out).
	TESSARONBLENDER_API TMap<int32, uint32> FindListenerProcesses(const TArray<int32>& Ports);
	// From the text of /proc/net/tcp (or tcp6): the uid owning the socket listening on Port that takes connections
	// to 127.0.0.1, or -1.
	TESSARONBLENDER_API int64 FindListenerUid(const FString& ProcNetTcp, int32 Port);

	// The loopback listeners and their owners as the OS's tables list them now, read once: a look at many ports
	// reads the tables once, and each read passes over the machine's other sockets without copying them.
	class TESSARONBLENDER_API FListenerTable
	{
	public:
		static FListenerTable Read();
		EListener Find(int32 Port) const;
		// The inode of the socket listening on Port (POSIX tables only), or 0.
		uint64 FindInode(int32 Port) const;
		// The lines of one table's text; a port already listed keeps its first owner.
		void AddTableText(std::string_view Text);

	private:
		void AddLine(std::string_view Line);
		friend int64 FindListenerUid(const FString& ProcNetTcp, int32 Port);

		TMap<int32, int64> Owners;
		TMap<int32, uint64> Inodes;
		bool bReadAny = false;
	};
}

namespace BlenderProcessStart
{
	// When process Pid started, as the system counts it: its creation time on Windows, its start in clock ticks since
	// boot on Linux (/proc/<pid>/stat), each compared exactly as given, never turned into a date. A process id the
	// system has handed on to a later process reads another value. False when it cannot be read: the process is gone,
	// or the system does not let this user look at it.
	TESSARONBLENDER_API bool Read(uint32 Pid, uint64& OutStart);
	// The start (the 22nd field) in the text of /proc/<pid>/stat, whose second field, the program's name in
	// parentheses, may itself hold spaces and parentheses. False when the text does not hold it as a number.
	TESSARONBLENDER_API bool ParseProcStat(std::string_view Stat, uint64& OutStart);
	// A start as a note keeps it: decimal digits, exact where a JSON number would lose the low digits.
	TESSARONBLENDER_API FString ToText(uint64 Start);
	// Exactly 1 to 20 decimal digits whose value fits 64 bits; anything else is no start.
	TESSARONBLENDER_API bool FromText(std::string_view Text, uint64& OutStart);
}

namespace BlenderTokenFile
{
	// Writes Text to Path readable by its owner only: a temporary file beside it, then renamed over it.
	TESSARONBLENDER_API bool WriteOwnerOnly(const FString& Path, const FString& Text);
}
