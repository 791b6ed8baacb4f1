// Finding the interactive Blender without the caller waiting on one: the editor's GUI, a Blender the user started
// (looked for on its ports in the background), a GUI started in the background, and the watch that hears a busy
// Blender answer again.
#include "BlenderSession.h"

#include "BlenderLauncher.h"
#include "BlenderSessionInternal.h"
#include "BlenderWindowRecord.h"

#include "HAL/PlatformTime.h"
#include "Misc/ScopeLock.h"
#include "TessaronLog.h"
#include "TessaronProjectIdentity.h"
#include "TessaronSettings.h"

namespace BlenderSessionSearchImpl
{
	constexpr double ProbeConnectSeconds = 0.3;
	constexpr double ProbeReplySeconds = 3.0;
	// What a Blender says of itself fits in a few hundred bytes; a listener sending more is no bridge.
	constexpr int32 ProbeReplyBytes = 64 * 1024;
	// A window that says no command holds its main thread answers get_addon_info once that thread comes round to
	// it, which a loaded machine may take well past the usual wait: it is waited for, in the background, this long
	// before it counts as busy.
	constexpr double IdleWindowReplySeconds = 30.0;
	constexpr double ProbeIntervalSeconds = 2.0;
	// The watch of a busy Blender asks once and waits for the answer as long as it takes (its main thread answers
	// when the long command is done); the add-on answers an error when its own wait for the main thread ends, and
	// is asked again.
	constexpr double BusyWatchReplySeconds = 3600.0;
	constexpr float BusyWatchPauseSeconds = 0.2f;

	enum class EProbe
	{
		Answered,
		// Connected, but no reply in time: Blender's main thread is at work.
		NoReply,
		Unreachable,
	};

	struct FProbeOutcome
	{
		EProbe Kind = EProbe::Unreachable;
		// The reply's result when it was a success.
		TSharedPtr<FJsonObject> Info;
	};

	FProbeOutcome Probe(int32 Port, const FString& ProbeToken, bool bPlain, const TCHAR* Command, double ReplySeconds, const std::atomic<bool>* StopFlag)
	{
		FBlenderBridgeClient Client(Port, ProbeToken, bPlain);
		Client.SetStopFlag(StopFlag);
		Client.SetMaxMessageBytes(ProbeReplyBytes);
		FString Error;
		FProbeOutcome Outcome;
		if (!Client.Connect(ProbeConnectSeconds, Error))
		{
			return Outcome;
		}
		TSharedPtr<FJsonObject> Reply;
		if (!Client.Request(Command, nullptr, ReplySeconds, Reply, Error))
		{
			Outcome.Kind = Error == FBlenderBridgeClient::TimedOutError ? EProbe::NoReply : EProbe::Unreachable;
			return Outcome;
		}
		Outcome.Kind = EProbe::Answered;
		const TSharedPtr<FJsonObject>* Result = nullptr;
		if (BlenderLauncher::IsSuccess(Reply) && Reply->TryGetObjectField(TEXT("result"), Result))
		{
			Outcome.Info = *Result;
		}
		return Outcome;
	}

	FProbeOutcome ProbeAddonInfo(int32 Port, const FString& ProbeToken, bool bPlain, const std::atomic<bool>* StopFlag, double ReplySeconds = ProbeReplySeconds)
	{
		return Probe(Port, ProbeToken, bPlain, TEXT("get_addon_info"), ReplySeconds, StopFlag);
	}

	// Whether a bridge that said what it is may be used by this editor: a window (a headless worker never is one)
	// that an editor of this project started, or one the user started with the add-on, which serves no project. A
	// Blender of another project, or another checkout of this one, belongs to that editor's agent.
	bool IsWindowThisEditorMayUse(const FJsonObject& Info)
	{
		FString Mode;
		if (!Info.TryGetStringField(TEXT("mode"), Mode) || !Mode.Equals(TEXT("gui"), ESearchCase::IgnoreCase))
		{
			return false;
		}
		FString Project;
		Info.TryGetStringField(TEXT("project"), Project);
		return Project.IsEmpty() || TessaronProjectIdentity::IsThisProjectFile(Project);
	}

	// A Blender an editor of this project started, as it says; the user's names no project.
	bool NamesThisProject(const FJsonObject& Info)
	{
		FString Project;
		return Info.TryGetStringField(TEXT("project"), Project) && !Project.IsEmpty() && TessaronProjectIdentity::IsThisProjectFile(Project);
	}

	// What a bridge says of itself without waiting for Blender's main thread, so that a busy one is told apart
	// from another project's or a worker. A bridge older than that question answers it with an error: it says
	// nothing of a project, as a Blender the user started with the add-on.
	enum class EIdentity
	{
		// A window of this project or the user's.
		UsableWindow,
		// A worker, another project's window, or a listener that does not answer at all: never used or waited for.
		NotOurs,
		// An older bridge: what it is shows only once get_addon_info answers.
		Unknown,
	};

	struct FIdentity
	{
		EIdentity Kind = EIdentity::NotOurs;
		// A command holds its main thread: get_addon_info would wait behind it.
		bool bBusy = false;
		// It took the connection and said nothing: a bridge whose Python a command holds, or no bridge at all.
		bool bSilent = false;
		bool bThisProject = false;
	};

	FIdentity AskIdentity(int32 Port, const FString& ProbeToken, const std::atomic<bool>* StopFlag)
	{
		const FProbeOutcome Outcome = Probe(Port, ProbeToken, false, TEXT("get_identity"), ProbeReplySeconds, StopFlag);
		FIdentity Identity;
		if (Outcome.Kind != EProbe::Answered)
		{
			Identity.bSilent = Outcome.Kind == EProbe::NoReply;
			return Identity;
		}
		if (!Outcome.Info.IsValid())
		{
			Identity.Kind = EIdentity::Unknown;
			return Identity;
		}
		Identity.Kind = IsWindowThisEditorMayUse(*Outcome.Info) ? EIdentity::UsableWindow : EIdentity::NotOurs;
		Outcome.Info->TryGetBoolField(TEXT("busy"), Identity.bBusy);
		Identity.bThisProject = NamesThisProject(*Outcome.Info);
		return Identity;
	}

	// An interactive Blender this editor may use: a window of the bridge that is this project's or the user's, or
	// the plain add-on of a protocol the editor speaks (only ever a Blender the user started).
	bool IsAdoptable(const TSharedPtr<FJsonObject>& Info, bool bPlain)
	{
		if (!Info.IsValid())
		{
			return false;
		}
		if (bPlain)
		{
			double ProtocolVersion = 0;
			return Info->TryGetNumberField(TEXT("protocol_version"), ProtocolVersion) && ProtocolVersion >= 9;
		}
		return IsWindowThisEditorMayUse(*Info);
	}

	// The Blender on Port, adopted as process Owner, which must hold the port still, after its last answer: a
	// Blender that quit while it was asked may have left the port to another, whose answer is not this one's. Null
	// when Owner is not known (0) or no longer holds the port.
	TSharedPtr<FBlenderSession> MakeExternal(int32 Port, const TCHAR* Backend, const TSharedPtr<FJsonObject>& Info, uint32 Owner, bool bThisProjects)
	{
		if (!BlenderListenerOwner::IsListenerOfProcess(Port, Owner))
		{
			UE_LOG(LogTessaron, Log, TEXT("Dravik \u2014 the Blender on 127.0.0.1:%d is not adopted: the process that held the port when it was asked (pid %u) cannot be told to hold it still"),
				Port, Owner);
			return nullptr;
		}
		TSharedPtr<FBlenderSession> Session = MakeShared<FBlenderSession>();
		Session->Kind = EBlenderSessionKind::External;
		Session->Port = Port;
		Session->Backend = Backend;
		Session->AddonInfo = Info;
		Session->OwnerPid = Owner;
		Session->bThisProjects = bThisProjects;
		Session->StartedAt = Session->LastUsedAt = FPlatformTime::Seconds();
		return Session;
	}

	// A listener of this user on a bridge port that may be a window this editor uses, with what it said of itself.
	struct FCandidate
	{
		int32 Port = 0;
		// The process that held the port before it was asked anything, as the OS's tables name it: what a Blender
		// says of its own process id tells nothing more (inside a sandbox's own process namespace it is another
		// number altogether), and a Blender that quit while it was asked has left its port to another.
		uint32 Owner = 0;
		FIdentity Identity;
		// The window this project's editor noted, when the listener is it (it may be unable to answer).
		uint32 NotedPid = 0;

		bool IsOurs() const { return Identity.Kind == EIdentity::UsableWindow || NotedPid != 0; }
		bool IsThisProjects() const { return Identity.bThisProject || NotedPid != 0; }
	};

	// Whether anything that could be a Blender the user started listens, read from the OS's table without
	// connecting: a bridge of this user on the bridge ports (other than the editor's own), anyone on the plain port.
	bool AnyoneToProbe(const TArray<int32>& OwnPorts)
	{
		int32 PortMin = 0;
		int32 PortMax = 0;
		FBlenderSessionManager::GetBridgePortRange(PortMin, PortMax);
		// Asked on the editor's thread at every call that looks for a window: the tables are read once for all ports.
		const BlenderListenerOwner::FListenerTable Listeners = BlenderListenerOwner::FListenerTable::Read();
		for (int32 Port = PortMin; Port <= PortMax; ++Port)
		{
			if (!OwnPorts.Contains(Port) && Listeners.Find(Port) == BlenderListenerOwner::EListener::OwnUser)
			{
				return true;
			}
		}
		const int32 PlainPort = FBlenderSessionManager::GetPlainAddonPort();
		return !OwnPorts.Contains(PlainPort) && Listeners.Find(PlainPort) != BlenderListenerOwner::EListener::None;
	}

	FBlenderLaunchOptions DefaultGuiOptions()
	{
		FBlenderLaunchOptions Options;
		const UTessaronSettings* Settings = UTessaronSettings::Get();
		Options.bFactoryStartup = Settings && !Settings->bBlenderGuiUseUserPrefs;
		return Options;
	}
}

const TCHAR* const FBlenderSessionManager::FoundBusyError =
	TEXT("The Blender on 127.0.0.1:%d does not answer: it is busy (a long command?) and is left alone. Retry when it has finished; no second Blender is started while it runs.");
const TCHAR* const FBlenderSessionManager::GoneError = TEXT("The Blender on 127.0.0.1:%d has quit (nothing listens there any more).");
const TCHAR* const FBlenderSessionManager::GoneTakenError =
	TEXT("The Blender on 127.0.0.1:%d has quit; another program listens on that port now, and is not taken for it.");

FString FBlenderSessionManager::DescribeGone(int32 Port)
{
	return FString::Printf(BlenderSessionImpl::IsListenedOn(Port) ? GoneTakenError : GoneError, Port);
}

TArray<int32> FBlenderSessionManager::OwnPortsLocked() const
{
	TArray<int32> Ports = StoppingPorts;
	for (const TSharedPtr<FBlenderSession>& Own : {Worker, Gui})
	{
		if (Own.IsValid())
		{
			Ports.Add(Own->Port);
		}
	}
	return Ports;
}

TSharedPtr<FBlenderSession> FBlenderSessionManager::ProbeForExternal(const TArray<int32>& SkipPorts, const std::atomic<bool>* StopFlag)
{
	using namespace BlenderSessionSearchImpl;
	const FString ProbeToken = GetToken();
	int32 PortMin = 0;
	int32 PortMax = 0;
	GetBridgePortRange(PortMin, PortMax);
	// The probe carries the token: only a listener of this OS user may see it.
	TArray<int32> Ports;
	for (int32 Port = PortMin; Port <= PortMax; ++Port)
	{
		if (!SkipPorts.Contains(Port) && BlenderListenerOwner::IsOwnedByCurrentUser(Port))
		{
			Ports.Add(Port);
		}
	}
	const TMap<int32, uint32> Owners = BlenderListenerOwner::FindListenerProcesses(Ports);
	TArray<FCandidate> Candidates;
	for (const int32 Port : Ports)
	{
		if (StopFlag->load())
		{
			break;
		}
		// Another project's Blender, a worker, or a listener that says nothing of itself is left alone whatever it
		// is doing: it is neither used nor waited for. One that cannot answer at all is this project's only when it
		// is the window this project's editor started and noted, whose process still holds the port.
		FCandidate Candidate;
		Candidate.Port = Port;
		Candidate.Owner = Owners.FindRef(Port);
		Candidate.Identity = AskIdentity(Port, ProbeToken, StopFlag);
		Candidate.NotedPid = Candidate.Identity.bSilent ? BlenderWindowRecord::FindNotedWindowOn(Port) : 0;
		if (Candidate.IsOurs() || Candidate.Identity.Kind == EIdentity::Unknown)
		{
			Candidates.Add(Candidate);
		}
	}
	// This project's own windows before any the user started, whatever their ports: after a restart the agent's
	// scene is in its project's window.
	Candidates.StableSort([](const FCandidate& A, const FCandidate& B) { return A.IsThisProjects() && !B.IsThisProjects(); });
	// A window whose main thread stays silent is at work: adopted, as busy, only when nothing of its rank answers.
	TSharedPtr<FBlenderSession> Busy;
	for (const FCandidate& Candidate : Candidates)
	{
		if (StopFlag->load() || (Busy.IsValid() && Busy->bThisProjects && !Candidate.IsThisProjects()))
		{
			break;
		}
		const bool bOurs = Candidate.IsOurs();
		if (bOurs && (Candidate.Identity.bBusy || Candidate.Identity.bSilent))
		{
			if (!Busy.IsValid())
			{
				Busy = MakeExternal(Candidate.Port, TEXT("dravik_bridge"), nullptr, Candidate.Owner, Candidate.IsThisProjects());
			}
			continue;
		}
		const FProbeOutcome Outcome = ProbeAddonInfo(Candidate.Port, ProbeToken, false, StopFlag, bOurs ? IdleWindowReplySeconds : ProbeReplySeconds);
		if (Outcome.Kind == EProbe::Answered && IsAdoptable(Outcome.Info, false))
		{
			// An older bridge says whose it is only now.
			const bool bThisProjects = Candidate.IsThisProjects() || NamesThisProject(*Outcome.Info);
			const TSharedPtr<FBlenderSession> Adopted = MakeExternal(Candidate.Port, TEXT("dravik_bridge"), Outcome.Info, Candidate.Owner, bThisProjects);
			if (Adopted.IsValid())
			{
				return Adopted;
			}
			continue;
		}
		// An older bridge that does not answer could be anyone's worker: only a window known to be this project's
		// (or the user's) counts as busy.
		if (Outcome.Kind == EProbe::NoReply && bOurs && !Busy.IsValid())
		{
			Busy = MakeExternal(Candidate.Port, TEXT("dravik_bridge"), nullptr, Candidate.Owner, Candidate.IsThisProjects());
		}
	}
	const int32 PlainPort = GetPlainAddonPort();
	const bool bThisProjectsBusy = Busy.IsValid() && Busy->bThisProjects;
	if (!bThisProjectsBusy && !StopFlag->load() && !SkipPorts.Contains(PlainPort) && BlenderSessionImpl::IsListenedOn(PlainPort))
	{
		// The plain add-on says nothing of its process: the OS's tables name it, before it is asked.
		const uint32 Owner = BlenderListenerOwner::FindListenerProcess(PlainPort);
		const FProbeOutcome Outcome = Owner != 0 ? ProbeAddonInfo(PlainPort, FString(), true, StopFlag) : FProbeOutcome();
		if (Outcome.Kind == EProbe::Answered && IsAdoptable(Outcome.Info, true))
		{
			if (const TSharedPtr<FBlenderSession> Adopted = MakeExternal(PlainPort, TEXT("mcp-for-blender"), Outcome.Info, Owner, false))
			{
				return Adopted;
			}
		}
		if (Outcome.Kind == EProbe::NoReply && !Busy.IsValid())
		{
			Busy = MakeExternal(PlainPort, TEXT("mcp-for-blender"), nullptr, Owner, false);
		}
	}
	if (Busy.IsValid())
	{
		Busy->bStillBusy = true;
		Busy->bFoundBusy = true;
		UE_LOG(LogTessaron, Warning, TEXT("Dravik \u2014 the Blender on 127.0.0.1:%d does not answer (busy?); it is left alone until it does"), Busy->Port);
	}
	return Busy;
}

TSharedPtr<FBlenderSession> FBlenderSessionManager::FindGuiSession(bool bAutoLaunch, FSessionDone OnDone, TSharedPtr<FPendingStart>& OutPending,
	FString& OutGone, FString& OutError)
{
	using namespace BlenderSessionSearchImpl;
	TArray<int32> OwnPorts;
	{
		FScopeLock Guard(&Lock);
		OwnPorts = OwnPortsLocked();
	}
	const bool bAnyoneToProbe = AnyoneToProbe(OwnPorts);
	FString Note;
	TSharedPtr<FPendingStart> Start;
	{
		FScopeLock Guard(&Lock);
		BlenderSessionImpl::ClearIfExited(Gui);
		if (Gui.IsValid())
		{
			return Gui;
		}
		// The user quit it (or the editor's own from before a restart went): nothing to wait for or refuse on. Said
		// once, to this caller, whose call may go on to wait for another.
		if (const TSharedPtr<FBlenderSession> Gone = ForgetGoneExternalLocked())
		{
			OutGone = DescribeGone(Gone->Port);
			Note = OutGone + TEXT(" ");
		}
		if (External.IsValid())
		{
			return External;
		}
		if (GuiStart.IsValid())
		{
			if (bAutoLaunch && GuiStart->Launch == ELaunch::Never)
			{
				GuiStart->Launch = ELaunch::IfNoneFound;
			}
			if (OnDone)
			{
				GuiStart->Listeners.Add(MoveTemp(OnDone));
			}
			OutPending = GuiStart;
			OutError = Note + (GuiStart->bLaunching ? GuiStartingError : GuiLookingError);
			return nullptr;
		}
		if (bAutoLaunch && !LastGuiStartError.IsEmpty())
		{
			// Said once; the call after it starts again.
			OutError = Note + LastGuiStartError;
			LastGuiStartError.Reset();
			return nullptr;
		}
		const double Now = FPlatformTime::Seconds();
		const bool bProbe = bAnyoneToProbe && Now - LastExternalProbeAt > ProbeIntervalSeconds;
		if (!bProbe && !bAutoLaunch)
		{
			OutError = Note + NoGuiSessionError;
			return nullptr;
		}
		Start = MakeShared<FPendingStart>(EBlenderSessionKind::Gui);
		Start->bProbeFirst = bProbe;
		Start->Launch = bAutoLaunch ? ELaunch::IfNoneFound : ELaunch::Never;
		Start->Options = DefaultGuiOptions();
		Start->bReportFailureLater = bAutoLaunch;
		Start->bLaunching = !bProbe;
		if (OnDone)
		{
			Start->Listeners.Add(MoveTemp(OnDone));
		}
		if (bProbe)
		{
			LastExternalProbeAt = Now;
		}
		GuiStart = Start;
		OutPending = Start;
		OutError = Note + (bProbe ? GuiLookingError : GuiStartingError);
	}
	RunInBackground([this, Start]() { RunGuiStart(Start); });
	return nullptr;
}

TSharedPtr<FBlenderSession> FBlenderSessionManager::GetGuiSession(bool bAutoLaunch, FString& OutError, FAwaitSession* OutAwait, FSessionDone OnDone,
	FString* OutGone)
{
	TSharedPtr<FPendingStart> Pending;
	FString Gone;
	TSharedPtr<FBlenderSession> Session = FindGuiSession(bAutoLaunch, MoveTemp(OnDone), Pending, Gone, OutError);
	if (OutAwait)
	{
		// This start or search, not whichever runs by the time the waiter waits (a stop may have ended it).
		*OutAwait = Pending.IsValid() ? FAwaitSession([Pending, Gone](FString& Error) { return AwaitGuiStart(*Pending, Gone, Error); }) : FAwaitSession();
	}
	if (OutGone)
	{
		*OutGone = Gone;
	}
	return Session;
}

TSharedPtr<FBlenderSession> FBlenderSessionManager::WaitForGuiSession(bool bAutoLaunch, FString& OutError)
{
	TSharedPtr<FPendingStart> Pending;
	FString Gone;
	TSharedPtr<FBlenderSession> Session = FindGuiSession(bAutoLaunch, nullptr, Pending, Gone, OutError);
	if (Session.IsValid() || !Pending.IsValid())
	{
		return Session;
	}
	OutError.Reset();
	return AwaitGuiStart(*Pending, Gone, OutError);
}

TSharedPtr<FBlenderSession> FBlenderSessionManager::AwaitGuiStart(const FPendingStart& Start, const FString& Gone, FString& OutError)
{
	TSharedPtr<FBlenderSession> Session = AwaitStart(Start, OutError);
	if (!Session.IsValid())
	{
		OutError = BlenderSessionImpl::GoneFirst(Gone, OutError);
	}
	return Session;
}

void FBlenderSessionManager::RunGuiStart(const TSharedPtr<FPendingStart>& Start)
{
	// Set before the thread started and not changed since.
	TSharedPtr<FBlenderSession> Found;
	if (Start->bProbeFirst)
	{
		TArray<int32> SkipPorts;
		{
			FScopeLock Guard(&Lock);
			SkipPorts = OwnPortsLocked();
		}
		if (Start->bBridgePortsOnly)
		{
			SkipPorts.Add(GetPlainAddonPort());
		}
		// Up to 17 ports at 3 s each: the slots stay free for everyone else meanwhile.
		Found = ProbeForExternal(SkipPorts, &Start->Session->bStopRequested);
	}
	bool bLaunch = false;
	FBlenderLaunchOptions Options;
	TSharedPtr<FBlenderSession> Result;
	FString Error;
	TSharedPtr<FBlenderSession> FoundBusy;
	TArray<FSessionDone> Listeners;
	{
		FScopeLock Guard(&Lock);
		if (Start->Session->bStopRequested)
		{
			Error = FBlenderBridgeClient::StoppedError;
		}
		else
		{
			// A Blender the editor started meanwhile may be what the probe found: it is the editor's, not the user's.
			// A launch's search, which looks at the bridge ports only, puts a window of the bridge in place of an
			// adopted plain add-on: that one it would not use.
			const bool bSlotFree = !External.IsValid() || (Start->bBridgePortsOnly && !External->IsDravikBridge());
			if (Found.IsValid() && !OwnPortsLocked().Contains(Found->Port) && bSlotFree)
			{
				External = Found;
				if (Found->bStillBusy)
				{
					FoundBusy = Found;
				}
			}
			BlenderSessionImpl::ClearIfExited(Gui);
			const bool bBridgeWindow = External.IsValid() && External->IsDravikBridge();
			bLaunch = !Gui.IsValid()
				&& ((Start->Launch == ELaunch::IfNoneFound && !External.IsValid()) || (Start->Launch == ELaunch::UnlessBridgeWindow && !bBridgeWindow));
			Result = Gui.IsValid() ? Gui : External;
			Error = NoGuiSessionError;
			Options = Start->Options;
			Start->bLaunching = bLaunch;
		}
		if (!bLaunch)
		{
			FinishStartLocked(GuiStart, Start, Result, Error, Listeners);
		}
	}
	if (FoundBusy.IsValid())
	{
		WatchBusySession(FoundBusy);
	}
	if (!bLaunch)
	{
		Start->Done->Trigger();
		TellListeners(Listeners, Result, Error);
		return;
	}
	FString Ignored;
	RunStart(Gui, GuiStart, Start, Options, Ignored);
}

bool FBlenderSessionManager::AnyoneOnBridgePorts()
{
	TArray<int32> SkipPorts;
	{
		FScopeLock Guard(&Lock);
		SkipPorts = OwnPortsLocked();
	}
	SkipPorts.Add(GetPlainAddonPort());
	return BlenderSessionSearchImpl::AnyoneToProbe(SkipPorts);
}

TSharedPtr<FBlenderSession> FBlenderSessionManager::LaunchOutcome(const TSharedPtr<FBlenderSession>& Session, FString& InOutError)
{
	if (Session.IsValid() && Session->Kind == EBlenderSessionKind::External && Session->bFoundBusy)
	{
		InOutError = FString::Printf(FoundBusyError, Session->Port);
		return nullptr;
	}
	return Session;
}

void FBlenderSessionManager::ForgetExternal(const TSharedPtr<FBlenderSession>& Session)
{
	FScopeLock Guard(&Lock);
	if (External == Session)
	{
		External.Reset();
	}
}

TSharedPtr<FBlenderSession> FBlenderSessionManager::ForgetGoneExternalLocked()
{
	// One look at the OS's listener table, no connection: the editor's thread asks this at every status.
	if (!External.IsValid() || (!OwnPortsLocked().Contains(External->Port) && External->IsAlive()))
	{
		return nullptr;
	}
	TSharedPtr<FBlenderSession> Gone = External;
	External.Reset();
	return Gone;
}

void FBlenderSessionManager::WatchBusySession(const TSharedPtr<FBlenderSession>& Session)
{
	bool bIdle = false;
	if (Session->bBusyWatch.compare_exchange_strong(bIdle, true))
	{
		RunInBackground([this, Session]() { RunBusyWatch(Session); });
	}
}

void FBlenderSessionManager::RunBusyWatch(const TSharedPtr<FBlenderSession>& Session)
{
	using namespace BlenderSessionSearchImpl;
	using BlenderListenerOwner::EListener;
	const bool bFull = Session->IsDravikBridge();
	for (;;)
	{
		while (!Session->bStopRequested && Session->bStillBusy)
		{
			const bool bGone = !Session->IsAlive();
			if (bGone || (bFull && BlenderListenerOwner::FindListener(Session->Port) != EListener::OwnUser))
			{
				// Gone (its port perhaps taken by another Blender since), or its port taken by a stranger: not busy
				// any more, and not asked again. An adopted one that has quit stays in its slot, as any adopted Blender
				// the user quits: the status lists it gone once, or the next call says it has quit.
				Session->bStillBusy = false;
				break;
			}
			FBlenderBridgeClient Client(Session->Port, bFull ? GetToken() : FString(), !bFull);
			Client.SetStopFlag(&Session->bStopRequested);
			FString Error;
			TSharedPtr<FJsonObject> Reply;
			if (Client.Connect(ProbeConnectSeconds, Error) && Client.Request(TEXT("get_addon_info"), nullptr, BusyWatchReplySeconds, Reply, Error)
				&& BlenderLauncher::IsSuccess(Reply))
			{
				// The answer is this Blender's only while its process still holds the port.
				if (!Session->IsAlive())
				{
					continue;
				}
				const TSharedPtr<FJsonObject>* Info = nullptr;
				Reply->TryGetObjectField(TEXT("result"), Info);
				if (Session->bFoundBusy)
				{
					// Now it says what it is: a headless Blender (another editor's worker, say) is no session to adopt.
					if (!IsAdoptable(Info ? *Info : nullptr, !bFull))
					{
						ForgetExternal(Session);
					}
					else
					{
						FScopeLock Guard(&Lock);
						Session->AddonInfo = *Info;
						Session->bThisProjects = Session->bThisProjects || NamesThisProject(**Info);
					}
				}
				// Not busy before no longer found busy: a call in between would otherwise be told of a command that
				// timed out, which never happened.
				Session->bStillBusy = false;
				Session->bFoundBusy = false;
				break;
			}
			if (!Session->bStopRequested)
			{
				FPlatformProcess::Sleep(BusyWatchPauseSeconds);
			}
		}
		Session->bBusyWatch = false;
		// Marked busy again while this watch was ending: it watches on.
		bool bIdle = false;
		if (!Session->bStillBusy || Session->bStopRequested || !Session->bBusyWatch.compare_exchange_strong(bIdle, true))
		{
			return;
		}
	}
}
