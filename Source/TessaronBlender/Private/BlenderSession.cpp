#include "BlenderSession.h"

#include "BlenderLauncher.h"

#include "HAL/FileManager.h"
#include "HAL/PlatformMisc.h"
#include "HAL/PlatformTime.h"
#include "Interfaces/IPluginManager.h"
#include "Misc/FileHelper.h"
#include "Misc/Guid.h"
#include "Misc/Paths.h"
#include "Misc/ScopeLock.h"
#include "TessaronCoreModule.h"
#include "TessaronLog.h"
#include "TessaronSettings.h"

namespace BlenderSessionImpl
{
	constexpr double ProbeConnectSeconds = 0.3;
	constexpr double ProbeReplySeconds = 3.0;
	constexpr double ProbeIntervalSeconds = 2.0;
	// After a command timed out, and before each command to a Blender marked still busy: how long Blender's main
	// thread has to answer before it counts as still busy.
	constexpr double BusyProbeReplySeconds = 3.0;
	constexpr double ShutdownReplySeconds = 5.0;
	constexpr double ShutdownGraceSeconds = 8.0;
	constexpr float IdleTickSeconds = 5.0f;
	constexpr int32 MinIdleSeconds = 30;
	constexpr int32 MinTokenChars = 32;
	// A stopped session's running command notices the stop within one read slice (0.2 s); a connect or send in
	// progress may take a few seconds more. Past this the connection is left to that command to close.
	constexpr double StoppedCommandWaitSeconds = 15.0;


	TSharedPtr<FJsonObject> ProbeAddonInfo(int32 Port, const FString& ProbeToken, bool bPlain, double ReplySeconds = ProbeReplySeconds)
	{
		FBlenderBridgeClient Client(Port, ProbeToken, bPlain);
		FString Error;
		if (!Client.Connect(ProbeConnectSeconds, Error))
		{
			return nullptr;
		}
		TSharedPtr<FJsonObject> Reply;
		if (!Client.Request(TEXT("get_addon_info"), nullptr, ReplySeconds, Reply, Error) || !BlenderLauncher::IsSuccess(Reply))
		{
			return nullptr;
		}
		const TSharedPtr<FJsonObject>* Result = nullptr;
		return Reply->TryGetObjectField(TEXT("result"), Result) ? *Result : nullptr;
	}

	enum class EMainThreadProbe
	{
		Answered,
		// Connected, but no reply in time: Blender's main thread is still at work.
		NoReply,
		// Nobody listens (or a listener of another user): the Blender is gone, not busy.
		Unreachable,
	};

	// Whether the session's Blender answers on a connection of the probe's own; its reply comes from the main thread.
	EMainThreadProbe ProbeMainThread(const FBlenderSession& Session, const FString& ProbeToken)
	{
		const bool bFull = Session.IsDravikBridge();
		if (bFull && !BlenderListenerOwner::IsOwnedByCurrentUser(Session.Port))
		{
			return EMainThreadProbe::Unreachable;
		}
		FBlenderBridgeClient Client(Session.Port, bFull ? ProbeToken : FString(), !bFull);
		FString Error;
		if (!Client.Connect(ProbeConnectSeconds, Error))
		{
			return EMainThreadProbe::Unreachable;
		}
		TSharedPtr<FJsonObject> Reply;
		if (Client.Request(TEXT("get_addon_info"), nullptr, BusyProbeReplySeconds, Reply, Error))
		{
			return EMainThreadProbe::Answered;
		}
		return Error == FBlenderBridgeClient::TimedOutError ? EMainThreadProbe::NoReply : EMainThreadProbe::Unreachable;
	}

	// A decimal port 1-65535, nothing else.
	bool ParsePort(const FString& Text, int32& OutPort)
	{
		const FString Trimmed = Text.TrimStartAndEnd();
		if (Trimmed.IsEmpty() || Trimmed.Len() > 5)
		{
			return false;
		}
		int32 Value = 0;
		for (const TCHAR Char : Trimmed)
		{
			if (!FChar::IsDigit(Char))
			{
				return false;
			}
			Value = Value * 10 + (Char - TEXT('0'));
		}
		if (Value < 1 || Value > 65535)
		{
			return false;
		}
		OutPort = Value;
		return true;
	}

	// Empties Slot when it holds an editor-started Blender whose process has ended; true when it did.
	bool ClearIfExited(TSharedPtr<FBlenderSession>& Slot)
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

	TSharedPtr<FBlenderSession> MakeExternal(int32 Port, const TCHAR* Backend, const TSharedPtr<FJsonObject>& Info)
	{
		TSharedPtr<FBlenderSession> Session = MakeShared<FBlenderSession>();
		Session->Kind = EBlenderSessionKind::External;
		Session->Port = Port;
		Session->Backend = Backend;
		Session->AddonInfo = Info;
		Session->StartedAt = Session->LastUsedAt = FPlatformTime::Seconds();
		return Session;
	}
}

FBlenderSession::~FBlenderSession()
{
	Client.Reset();
	if (Process.IsValid())
	{
		FPlatformProcess::CloseProc(Process);
	}
}

const TCHAR* FBlenderSession::KindName(EBlenderSessionKind InKind)
{
	switch (InKind)
	{
	case EBlenderSessionKind::Gui:
		return TEXT("gui");
	case EBlenderSessionKind::External:
		return TEXT("external");
	default:
		return TEXT("worker");
	}
}

bool FBlenderSession::IsAlive()
{
	return Kind == EBlenderSessionKind::External || (Process.IsValid() && FPlatformProcess::IsProcRunning(Process));
}

bool FBlenderSession::IsDravikBridge() const
{
	return Backend.Equals(TEXT("dravik_bridge"), ESearchCase::IgnoreCase);
}

TSharedRef<FJsonObject> FBlenderSession::ToJson() const
{
	const double Now = FPlatformTime::Seconds();
	TSharedRef<FJsonObject> Json = MakeShared<FJsonObject>();
	Json->SetStringField(TEXT("kind"), KindName(Kind));
	Json->SetStringField(TEXT("backend"), Backend);
	Json->SetNumberField(TEXT("port"), Port);
	if (Pid != 0)
	{
		Json->SetNumberField(TEXT("pid"), Pid);
	}
	if (!LogFile.IsEmpty())
	{
		Json->SetStringField(TEXT("log_file"), LogFile);
	}
	Json->SetNumberField(TEXT("uptime_s"), FMath::RoundToDouble(Now - StartedAt));
	Json->SetNumberField(TEXT("idle_s"), FMath::RoundToDouble(Now - LastUsedAt));
	FString BlenderVersion;
	if (AddonInfo.IsValid() && AddonInfo->TryGetStringField(TEXT("blender_version"), BlenderVersion))
	{
		Json->SetStringField(TEXT("blender_version"), BlenderVersion);
	}
	double ProtocolVersion = 0;
	if (AddonInfo.IsValid() && AddonInfo->TryGetNumberField(TEXT("protocol_version"), ProtocolVersion))
	{
		Json->SetNumberField(TEXT("upstream_protocol_version"), ProtocolVersion);
	}
	return Json;
}

void FBlenderSessionManager::GetBridgePortRange(int32& OutMin, int32& OutMax)
{
	OutMin = BridgePortMin;
	OutMax = BridgePortMax;
	const FString Value = FPlatformMisc::GetEnvironmentVariable(TEXT("DRAVIK_BLENDER_BRIDGE_PORTS"));
	FString First;
	FString Last;
	int32 Min = 0;
	int32 Max = 0;
	if (Value.Split(TEXT("-"), &First, &Last) && BlenderSessionImpl::ParsePort(First, Min) && BlenderSessionImpl::ParsePort(Last, Max) && Min <= Max)
	{
		OutMin = Min;
		OutMax = Max;
	}
}

int32 FBlenderSessionManager::GetPlainAddonPort()
{
	int32 Port = PlainAddonPort;
	BlenderSessionImpl::ParsePort(FPlatformMisc::GetEnvironmentVariable(TEXT("DRAVIK_BLENDER_PLAIN_PORT")), Port);
	return Port;
}

FString GetBlenderResourcesDir()
{
	FString Base;
	if (TSharedPtr<IPlugin> Plugin = IPluginManager::Get().FindPlugin(TEXT("Dravik")))
	{
		Base = Plugin->GetBaseDir();
	}
	else
	{
		Base = FPaths::Combine(FPaths::ProjectPluginsDir(), TEXT("Dravik"));
	}
	return FPaths::ConvertRelativePathToFull(FPaths::Combine(Base, TEXT("Resources/Blender")));
}

FString GetBlenderWorkDir()
{
	return FPaths::ConvertRelativePathToFull(FPaths::Combine(FPaths::ProjectSavedDir(), TEXT("Dravik/Blender")));
}

FString GetBlenderTokenPath()
{
	return FPaths::Combine(FTessaronCoreModule::GetUserDir(), TEXT("blender_token"));
}

FBlenderSessionManager& FBlenderSessionManager::Get()
{
	static FBlenderSessionManager* Instance = new FBlenderSessionManager();
	return *Instance;
}

FString FBlenderSessionManager::GetToken()
{
	FScopeLock Guard(&Lock);
	if (Token.IsEmpty())
	{
		FString Text;
		FFileHelper::LoadFileToString(Text, *GetBlenderTokenPath());
		Text.TrimStartAndEndInline();
		if (Text.Len() < BlenderSessionImpl::MinTokenChars)
		{
			Text = FGuid::NewGuid().ToString(EGuidFormats::Digits) + FGuid::NewGuid().ToString(EGuidFormats::Digits);
			if (!BlenderTokenFile::WriteOwnerOnly(GetBlenderTokenPath(), Text))
			{
				UE_LOG(LogTessaron, Warning, TEXT("Dravik \u2014 could not write the Blender token file %s"), *GetBlenderTokenPath());
			}
		}
		Token = Text;
		FPlatformMisc::SetEnvironmentVar(TEXT("DRAVIK_BLENDER_TOKEN"), *Token);
	}
	return Token;
}

void FBlenderSessionManager::ResetForTests()
{
	FScopeLock Guard(&Lock);
	Token.Reset();
	LastExternalProbeAt = 0.0;
}

const TCHAR* const FBlenderSessionManager::StillBusyError =
	TEXT("Blender is still busy with an earlier command that timed out; retry when it has finished. Its window is left open, so nothing in it is lost.");
const TCHAR* const FBlenderSessionManager::StillStartingError = TEXT("An interactive Blender is still starting; retry when it is up.");

FBlenderSessionManager::FPendingStart::FPendingStart(EBlenderSessionKind Kind)
	: Session(MakeShared<FBlenderSession>())
{
	Session->Kind = Kind;
}

bool FBlenderSessionManager::EnsureConnected(const TSharedPtr<FBlenderSession>& Session, FString& OutError)
{
	if (Session->Client.IsValid() && Session->Client->IsConnected())
	{
		return true;
	}
	return BlenderLauncher::Connect(*Session, Session->IsDravikBridge() ? GetToken() : FString(), OutError);
}

TSharedPtr<FBlenderSession> FBlenderSessionManager::RunStart(TSharedPtr<FBlenderSession>& Slot, TSharedPtr<FPendingStart>& SlotStart,
	const TSharedPtr<FPendingStart>& Start, const FBlenderLaunchOptions& Options, FString& OutError)
{
	// Read before the child starts: it inherits the token through the environment.
	const FString StartToken = GetToken();
	FString Error;
	bool bStarted = BlenderLauncher::Start(*Start->Session, Options, StartToken, Error);
	bool bStoppedAfterStart = false;
	{
		FScopeLock Guard(&Lock);
		// A stop that came while the handshake ended: the slot never sees this Blender.
		bStoppedAfterStart = bStarted && Start->Session->bStopRequested;
		if (bStarted && !bStoppedAfterStart)
		{
			Slot = Start->Session;
		}
		if (SlotStart == Start)
		{
			SlotStart.Reset();
		}
	}
	if (bStoppedAfterStart)
	{
		Start->Session->Client->Close();
		BlenderLauncher::KillTree(*Start->Session);
		bStarted = false;
		Error = FBlenderBridgeClient::StoppedError;
	}
	Start->bStarted = bStarted;
	Start->Error = Error;
	Start->Done->Trigger();
	return AwaitStart(*Start, OutError);
}

TSharedPtr<FBlenderSession> FBlenderSessionManager::AwaitStart(const FPendingStart& Start, FString& OutError)
{
	Start.Done->Wait();
	if (!Start.bStarted)
	{
		OutError = Start.Error;
		return nullptr;
	}
	return Start.Session;
}

TSharedPtr<FBlenderSession> FBlenderSessionManager::GetWorker(bool bAutoStart, FString& OutError)
{
	TSharedPtr<FPendingStart> Start;
	bool bOwnStart = false;
	{
		FScopeLock Guard(&Lock);
		const TSharedPtr<FBlenderSession> Found = Worker;
		if (BlenderSessionImpl::ClearIfExited(Worker))
		{
			UE_LOG(LogTessaron, Warning, TEXT("Dravik \u2014 Blender worker (pid %u) exited; see %s"), Found->Pid, *Found->LogFile);
		}
		if (Worker.IsValid())
		{
			return Worker;
		}
		if (!bAutoStart)
		{
			OutError = TEXT("no worker running");
			return nullptr;
		}
		// Two callers that both find no worker start one Blender: the second waits for the first's.
		bOwnStart = !WorkerStart.IsValid();
		if (bOwnStart)
		{
			WorkerStart = MakeShared<FPendingStart>(EBlenderSessionKind::Worker);
		}
		Start = WorkerStart;
	}
	return bOwnStart ? RunStart(Worker, WorkerStart, Start, FBlenderLaunchOptions(), OutError) : AwaitStart(*Start, OutError);
}

TSharedPtr<FBlenderSession> FBlenderSessionManager::ProbeForExternal(const TArray<int32>& SkipPorts)
{
	const FString ProbeToken = GetToken();
	int32 PortMin = 0;
	int32 PortMax = 0;
	GetBridgePortRange(PortMin, PortMax);
	for (int32 Port = PortMin; Port <= PortMax; ++Port)
	{
		if (SkipPorts.Contains(Port))
		{
			continue;
		}
		// The probe carries the token: only a listener of this OS user may see it.
		if (!BlenderListenerOwner::IsOwnedByCurrentUser(Port))
		{
			continue;
		}
		const TSharedPtr<FJsonObject> Info = BlenderSessionImpl::ProbeAddonInfo(Port, ProbeToken, false);
		FString Mode;
		if (Info.IsValid() && Info->TryGetStringField(TEXT("mode"), Mode) && Mode.Equals(TEXT("gui"), ESearchCase::IgnoreCase))
		{
			return BlenderSessionImpl::MakeExternal(Port, TEXT("dravik_bridge"), Info);
		}
	}
	const int32 PlainPort = GetPlainAddonPort();
	const TSharedPtr<FJsonObject> Plain = BlenderSessionImpl::ProbeAddonInfo(PlainPort, FString(), true);
	double ProtocolVersion = 0;
	if (Plain.IsValid() && Plain->TryGetNumberField(TEXT("protocol_version"), ProtocolVersion) && ProtocolVersion >= 9)
	{
		return BlenderSessionImpl::MakeExternal(PlainPort, TEXT("mcp-for-blender"), Plain);
	}
	return nullptr;
}

TSharedPtr<FBlenderSession> FBlenderSessionManager::GetGuiSession(bool bAutoLaunch, FString& OutError)
{
	bool bProbe = false;
	bool bStarting = false;
	TArray<int32> OwnPorts;
	{
		FScopeLock Guard(&Lock);
		BlenderSessionImpl::ClearIfExited(Gui);
		if (Gui.IsValid())
		{
			return Gui;
		}
		if (External.IsValid())
		{
			return External;
		}
		// A GUI being started: its port is not known yet, so a probe could take it for a Blender the user started.
		bStarting = GuiStart.IsValid();
		const double Now = FPlatformTime::Seconds();
		if (!bStarting && !bProbingExternal && Now - LastExternalProbeAt > BlenderSessionImpl::ProbeIntervalSeconds)
		{
			LastExternalProbeAt = Now;
			bProbingExternal = true;
			bProbe = true;
			for (const TSharedPtr<FBlenderSession>& Own : {Worker, Gui})
			{
				if (Own.IsValid())
				{
					OwnPorts.Add(Own->Port);
				}
			}
		}
	}
	if (bStarting && !bAutoLaunch)
	{
		OutError = StillStartingError;
		return nullptr;
	}
	if (bProbe)
	{
		// Up to 17 ports at 3 s each: the slots stay free for everyone else meanwhile.
		const TSharedPtr<FBlenderSession> Found = ProbeForExternal(OwnPorts);
		FScopeLock Guard(&Lock);
		bProbingExternal = false;
		// A GUI the editor started meanwhile may be what the probe found: it is the GUI, not an adopted Blender.
		const bool bOwnPort = Found.IsValid() && (GuiStart.IsValid() || (Gui.IsValid() && Gui->Port == Found->Port)
			|| (Worker.IsValid() && Worker->Port == Found->Port));
		if (Found.IsValid() && !bOwnPort && !External.IsValid())
		{
			External = Found;
		}
		if (Gui.IsValid())
		{
			return Gui;
		}
		if (External.IsValid())
		{
			return External;
		}
	}
	if (bAutoLaunch)
	{
		return StartGui(FBlenderLaunchOptions(), true, OutError);
	}
	OutError = TEXT("No interactive Blender session. Call blender.launch, or pass auto_launch:true.");
	return nullptr;
}

TSharedPtr<FBlenderSession> FBlenderSessionManager::LaunchGui(const FBlenderLaunchOptions& Options, FString& OutError)
{
	return StartGui(Options, false, OutError);
}

TSharedPtr<FBlenderSession> FBlenderSessionManager::StartGui(const FBlenderLaunchOptions& Options, bool bJoin, FString& OutError)
{
	TSharedPtr<FPendingStart> Start;
	bool bOwnStart = false;
	FBlenderLaunchOptions Effective = Options;
	{
		FScopeLock Guard(&Lock);
		const bool bLive = Gui.IsValid() && Gui->IsAlive();
		if (bJoin && bLive)
		{
			return Gui;
		}
		if (!bJoin && (bLive || GuiStart.IsValid()))
		{
			OutError = TEXT("A Dravik-launched Blender GUI is already running; call blender.stop first or use open_blend.");
			return nullptr;
		}
		bOwnStart = !GuiStart.IsValid();
		if (bOwnStart)
		{
			GuiStart = MakeShared<FPendingStart>(EBlenderSessionKind::Gui);
		}
		Start = GuiStart;
	}
	if (!bOwnStart)
	{
		return AwaitStart(*Start, OutError);
	}
	const UTessaronSettings* Settings = UTessaronSettings::Get();
	if (Settings && !Settings->bBlenderGuiUseUserPrefs)
	{
		Effective.bFactoryStartup = true;
	}
	return RunStart(Gui, GuiStart, Start, Effective, OutError);
}

bool FBlenderSessionManager::SendCommand(const TSharedPtr<FBlenderSession>& Session, const FString& Type, const TSharedPtr<FJsonObject>& Params,
	double TimeoutSeconds, TSharedPtr<FJsonObject>& OutResult, FString& OutError, const FBlenderProgressCallback& OnProgress, double LockWaitSeconds)
{
	using namespace BlenderSessionImpl;
	if (!Session.IsValid())
	{
		OutError = TEXT("no Blender session");
		return false;
	}
	const double Start = FPlatformTime::Seconds();
	for (;;)
	{
		if (Session->bStopRequested)
		{
			OutError = FBlenderBridgeClient::StoppedError;
			return false;
		}
		if (Session->BusyLock.TryLock())
		{
			break;
		}
		if (FPlatformTime::Seconds() - Start > LockWaitSeconds)
		{
			OutError = TEXT("Blender session is busy with another request (a long job?). Retry when it finishes, or poll its job.");
			return false;
		}
		FPlatformProcess::Sleep(0.01f);
	}
	// A command sent now would queue behind the one still running and time out in turn. A Blender that no longer
	// listens is not busy: the command below then reports what became of it.
	if (Session->bStillBusy)
	{
		if (ProbeMainThread(*Session, GetToken()) == EMainThreadProbe::NoReply)
		{
			OutError = StillBusyError;
			Session->BusyLock.Unlock();
			return false;
		}
		Session->bStillBusy = false;
	}
	bool bRequestOk = false;
	TSharedPtr<FJsonObject> Reply;
	for (int32 Attempt = 0; Attempt < 2 && !Session->bStopRequested; ++Attempt)
	{
		OutError.Reset();
		if (!EnsureConnected(Session, OutError))
		{
			continue;
		}
		if (Session->Client->Request(Type, Params, TimeoutSeconds, Reply, OutError, OnProgress))
		{
			bRequestOk = true;
			break;
		}
		if (!OutError.StartsWith(TEXT("send failed"), ESearchCase::IgnoreCase))
		{
			break;
		}
	}
	// A stop during the command is the reason it failed, whatever the connection said as the process went.
	if (!bRequestOk && Session->bStopRequested)
	{
		OutError = FBlenderBridgeClient::StoppedError;
		Session->BusyLock.Unlock();
		return false;
	}
	bool bOk = false;
	if (bRequestOk)
	{
		if (BlenderLauncher::IsSuccess(Reply))
		{
			const TSharedPtr<FJsonValue> ResultValue = Reply->TryGetField(TEXT("result"));
			if (ResultValue.IsValid() && ResultValue->Type == EJson::Object)
			{
				OutResult = ResultValue->AsObject();
			}
			else
			{
				OutResult = MakeShared<FJsonObject>();
				if (ResultValue.IsValid())
				{
					OutResult->SetField(TEXT("value"), ResultValue);
				}
			}
			bOk = true;
			// Only a call that did its work counts as use: failures, a timeout above all, must not keep a worker
			// from its idle stop.
			Session->LastUsedAt = FPlatformTime::Seconds();
		}
		else
		{
			FString Message;
			Reply->TryGetStringField(TEXT("message"), Message);
			OutError = Message.IsEmpty() ? FString(TEXT("Blender returned an error without a message")) : Message;
		}
	}
	else if (Session->Kind != EBlenderSessionKind::External && BlenderLauncher::ProcessGone(*Session))
	{
		OutError += FString::Printf(TEXT(" \u2014 Blender exited; log: %s"), *Session->LogFile);
	}
	else if (OutError == FBlenderBridgeClient::TimedOutError)
	{
		OnTimedOut(Session, TimeoutSeconds, OutError);
	}
	else if (Session->Kind == EBlenderSessionKind::External)
	{
		// The adopted Blender is forgotten and probed for again later.
		FScopeLock Guard(&Lock);
		if (External == Session)
		{
			External.Reset();
		}
	}
	Session->BusyLock.Unlock();
	return bOk;
}

void FBlenderSessionManager::OnTimedOut(const TSharedPtr<FBlenderSession>& Session, double TimeoutSeconds, FString& OutError)
{
	using namespace BlenderSessionImpl;
	// Blender cannot be told to drop work it is running on its main thread: while it runs, every later command
	// would queue behind it and time out in turn.
	const EMainThreadProbe Probe = ProbeMainThread(*Session, GetToken());
	if (Probe == EMainThreadProbe::Answered)
	{
		return;
	}
	const FString Seconds = FString::SanitizeFloat(TimeoutSeconds, 0);
	if (Session->Kind != EBlenderSessionKind::Worker)
	{
		if (Probe == EMainThreadProbe::Unreachable && Session->Kind == EBlenderSessionKind::External)
		{
			FScopeLock Guard(&Lock);
			if (External == Session)
			{
				External.Reset();
			}
			return;
		}
		// A window the user works in is never closed for it: its unsaved work would go with it. It keeps its
		// slot and takes commands again once it answers.
		Session->bStillBusy = true;
		UE_LOG(LogTessaron, Warning, TEXT("Dravik \u2014 interactive Blender (port %d) is still busy after a command timed out; left running"), Session->Port);
		OutError = FString::Printf(TEXT("%s after %s s; Blender is still busy with that command. Its window is left open; further calls are refused until it has finished"),
			FBlenderBridgeClient::TimedOutError, *Seconds);
		return;
	}
	// The headless worker holds no work of the user's: it is ended, and the next call starts a fresh one.
	{
		FScopeLock Guard(&Lock);
		Session->bStopRequested = true;
		if (Session->Client.IsValid())
		{
			Session->Client->Close();
		}
		BlenderLauncher::KillTree(*Session);
		if (Worker == Session)
		{
			Worker.Reset();
		}
	}
	UE_LOG(LogTessaron, Warning, TEXT("Dravik \u2014 Blender worker (pid %u) was still busy after a command timed out; stopped it"), Session->Pid);
	OutError = FString::Printf(TEXT("%s after %s s; the Blender session was stopped (it was still busy) and the next call starts a new one"),
		FBlenderBridgeClient::TimedOutError, *Seconds);
}

void FBlenderSessionManager::TakeSlot(TSharedPtr<FBlenderSession>& Slot, const TCHAR* Label, const FStoppedSession& How, TArray<FString>& OutStopped,
	TArray<FStoppedSession>& OutToFinish)
{
	if (!Slot.IsValid())
	{
		return;
	}
	FStoppedSession Entry = How;
	Entry.Session = Slot;
	OutToFinish.Add(Entry);
	OutStopped.AddUnique(Label);
	Slot.Reset();
}

void FBlenderSessionManager::CancelStart(const TSharedPtr<FPendingStart>& Start, const TCHAR* Label, TArray<FString>& OutStopped)
{
	if (!Start.IsValid())
	{
		return;
	}
	// The starting thread sees the flag within a read of Blender's output or of a reply, kills what it started
	// and tells everyone waiting for it.
	Start->Session->bStopRequested = true;
	OutStopped.AddUnique(Label);
}

void FBlenderSessionManager::FinishStoppedSessions(const TArray<FStoppedSession>& Stopped)
{
	using namespace BlenderSessionImpl;
	for (const FStoppedSession& Entry : Stopped)
	{
		FBlenderSession& Session = *Entry.Session;
		bool bLocked = Session.BusyLock.TryLock();
		bool bAskedToQuit = false;
		if (bLocked && Entry.bAskToQuit)
		{
			FString Error;
			if (EnsureConnected(Entry.Session, Error))
			{
				TSharedPtr<FJsonObject> Reply;
				Session.Client->Request(TEXT("shutdown"), nullptr, ShutdownReplySeconds, Reply, Error);
				bAskedToQuit = true;
			}
		}
		// Raised after the shutdown went out (the flag would cut it short): a command in flight ends at its next
		// read slice with "Blender session stopped"; one that waited for the lock finds the session stopped.
		Session.bStopRequested = true;
		const double WaitStart = FPlatformTime::Seconds();
		while (!bLocked && FPlatformTime::Seconds() - WaitStart < StoppedCommandWaitSeconds)
		{
			bLocked = Session.BusyLock.TryLock();
			if (!bLocked)
			{
				FPlatformProcess::Sleep(0.01f);
			}
		}
		if (bLocked)
		{
			if (Session.Client.IsValid())
			{
				Session.Client->Close();
			}
		}
		else
		{
			UE_LOG(LogTessaron, Warning, TEXT("Dravik \u2014 a command on the stopped Blender session (port %d) has not ended; it closes its connection itself"),
				Session.Port);
		}
		if (Entry.bKillProcess)
		{
			const double GraceStart = FPlatformTime::Seconds();
			while (bAskedToQuit && !BlenderLauncher::ProcessGone(Session) && FPlatformTime::Seconds() - GraceStart < ShutdownGraceSeconds)
			{
				FPlatformProcess::Sleep(0.05f);
			}
			BlenderLauncher::KillTree(Session);
		}
		else if (Session.Process.IsValid())
		{
			// The interactive Blender stays open: only our handle goes.
			FPlatformProcess::CloseProc(Session.Process);
			Session.Process.Reset();
		}
		if (bLocked)
		{
			Session.BusyLock.Unlock();
		}
	}
}

TSharedRef<FJsonObject> FBlenderSessionManager::Stop(const FString& Which, bool bForce)
{
	TArray<FString> Stopped;
	TArray<FStoppedSession> ToFinish;
	{
		// Only the slots are emptied here: asking Blender to quit and waiting for it happen outside Lock.
		FScopeLock Guard(&Lock);
		const bool bAll = Which.Equals(TEXT("all"), ESearchCase::IgnoreCase);
		const FStoppedSession Quit{nullptr, true, !bForce};
		if (bAll || Which.Equals(TEXT("worker"), ESearchCase::IgnoreCase))
		{
			TakeSlot(Worker, TEXT("worker"), Quit, Stopped, ToFinish);
			CancelStart(WorkerStart, TEXT("worker"), Stopped);
		}
		if (bAll || Which.Equals(TEXT("gui"), ESearchCase::IgnoreCase))
		{
			TakeSlot(Gui, TEXT("gui"), Quit, Stopped, ToFinish);
			CancelStart(GuiStart, TEXT("gui"), Stopped);
			TakeSlot(External, TEXT("external (disconnected, not quit)"), FStoppedSession(), Stopped, ToFinish);
		}
	}
	FinishStoppedSessions(ToFinish);
	TArray<TSharedPtr<FJsonValue>> Labels;
	for (const FString& Label : Stopped)
	{
		Labels.Add(MakeShared<FJsonValueString>(Label));
	}
	TSharedRef<FJsonObject> Result = MakeShared<FJsonObject>();
	Result->SetArrayField(TEXT("stopped"), Labels);
	return Result;
}

TSharedRef<FJsonObject> FBlenderSessionManager::GetSessionsJson()
{
	FScopeLock Guard(&Lock);
	TArray<TSharedPtr<FJsonValue>> Entries;
	for (const TSharedPtr<FBlenderSession>& Slot : {Worker, Gui, External})
	{
		if (Slot.IsValid() && Slot->IsAlive())
		{
			Entries.Add(MakeShared<FJsonValueObject>(Slot->ToJson()));
		}
	}
	TSharedRef<FJsonObject> Result = MakeShared<FJsonObject>();
	Result->SetArrayField(TEXT("sessions"), Entries);
	return Result;
}

void FBlenderSessionManager::TickIdle()
{
	TArray<FString> Stopped;
	TArray<FStoppedSession> ToFinish;
	{
		FScopeLock Guard(&Lock);
		if (!BlenderSessionImpl::ClearIfExited(Worker) && Worker.IsValid())
		{
			if (const UTessaronSettings* Settings = UTessaronSettings::Get())
			{
				const double IdleLimit = FMath::Max(Settings->BlenderWorkerIdleSeconds, BlenderSessionImpl::MinIdleSeconds);
				if (FPlatformTime::Seconds() - Worker->LastUsedAt > IdleLimit && Worker->BusyLock.TryLock())
				{
					Worker->BusyLock.Unlock();
					UE_LOG(LogTessaron, Log, TEXT("Dravik \u2014 Blender worker idle, stopping (pid %u)"), Worker->Pid);
					// This worker, not whichever one the slot holds by the time it is stopped.
					TakeSlot(Worker, TEXT("worker"), FStoppedSession{nullptr, true, true}, Stopped, ToFinish);
				}
			}
		}
		BlenderSessionImpl::ClearIfExited(Gui);
	}
	FinishStoppedSessions(ToFinish);
}

void FBlenderSessionManager::StartIdleTicker()
{
	if (IdleTickerHandle.IsValid())
	{
		return;
	}
	IdleTickerHandle = FTSTicker::GetCoreTicker().AddTicker(FTickerDelegate::CreateLambda([this](float) {
		TickIdle();
		return true;
	}), BlenderSessionImpl::IdleTickSeconds);
}

void FBlenderSessionManager::ShutdownAll()
{
	if (IdleTickerHandle.IsValid())
	{
		FTSTicker::RemoveTicker(IdleTickerHandle);
		IdleTickerHandle.Reset();
	}
	TArray<FString> Stopped;
	TArray<FStoppedSession> ToFinish;
	{
		FScopeLock Guard(&Lock);
		// The worker is killed without a word; the interactive Blenders stay open: only the connections and our
		// handle go.
		TakeSlot(Worker, TEXT("worker"), FStoppedSession{nullptr, true, false}, Stopped, ToFinish);
		TakeSlot(Gui, TEXT("gui"), FStoppedSession(), Stopped, ToFinish);
		TakeSlot(External, TEXT("external"), FStoppedSession(), Stopped, ToFinish);
		// A Blender still starting has nothing of the user's in it yet.
		CancelStart(WorkerStart, TEXT("worker"), Stopped);
		CancelStart(GuiStart, TEXT("gui"), Stopped);
	}
	FinishStoppedSessions(ToFinish);
}
