#include "BlenderSession.h"

#include "Async/Async.h"
#include "BlenderLauncher.h"
#include "BlenderSessionInternal.h"
#include "BlenderWindowRecord.h"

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
	constexpr int32 MinTokenChars = 32;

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
	if (Kind == EBlenderSessionKind::External)
	{
		return BlenderListenerOwner::IsListenerOfProcess(Port, OwnerPid);
	}
	return Process.IsValid() && FPlatformProcess::IsProcRunning(Process);
}

bool FBlenderSession::IsWindowLeftToThisProject() const
{
	return Kind == EBlenderSessionKind::External && bThisProjects && BlenderWindowRecord::IsWindowLeftToThisProject(Port, OwnerPid);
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
	LastWorkerStartError.Reset();
	LastGuiStartError.Reset();
}

int32 FBlenderSessionManager::CountAwaitingStartForTests(EBlenderSessionKind Kind)
{
	FScopeLock Guard(&Lock);
	const TSharedPtr<FPendingStart>& Start = Kind == EBlenderSessionKind::Gui ? GuiStart : WorkerStart;
	return Start.IsValid() ? Start->Awaiting.load() : 0;
}

const TCHAR* const FBlenderSessionManager::StillBusyError =
	TEXT("Blender is still busy with an earlier command that timed out; retry when it has finished. Its window is left open, so nothing in it is lost.");
const TCHAR* const FBlenderSessionManager::GuiStartingError =
	TEXT("An interactive Blender is starting; retry in a few seconds (blender.status lists it as starting until it is up).");
const TCHAR* const FBlenderSessionManager::GuiLookingError =
	TEXT("Looking for a Blender you started (something listens on its ports); retry in a few seconds.");
const TCHAR* const FBlenderSessionManager::WorkerStartingError =
	TEXT("The headless Blender worker is starting; retry in a few seconds (blender.status lists it as starting until it is up).");
const TCHAR* const FBlenderSessionManager::LaunchUnderWayError =
	TEXT("Another Blender launch is under way with other options (open or factory_startup); blender.status lists it as starting. Once its window is up, use open_blend there, or blender.stop it and launch again.");
const TCHAR* const FBlenderSessionManager::NoGuiSessionError = TEXT("No interactive Blender session. Call blender.launch, or pass auto_launch:true.");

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

void FBlenderSessionManager::RunInBackground(TUniqueFunction<void()> Work)
{
	++BackgroundWork;
	Async(EAsyncExecution::Thread, [this, Work = MoveTemp(Work)]() mutable {
		Work();
		--BackgroundWork;
		BackgroundWorkEnded->Trigger();
	});
}

bool FBlenderSessionManager::WaitForBackgroundWork(double Seconds)
{
	// Counted in timed waits of an event, which pass in real time even where the platform clock is made to stand
	// still; a wait cut short by work ending does not count.
	constexpr uint32 SliceMs = 10;
	double Waited = 0.0;
	while (BackgroundWork.load() > 0)
	{
		if (Waited >= Seconds)
		{
			return false;
		}
		if (!BackgroundWorkEnded->Wait(SliceMs))
		{
			Waited += SliceMs / 1000.0;
		}
	}
	return true;
}

void FBlenderSessionManager::FinishStartLocked(TSharedPtr<FPendingStart>& SlotStart, const TSharedPtr<FPendingStart>& Start,
	const TSharedPtr<FBlenderSession>& Result, const FString& Error, TArray<FSessionDone>& OutListeners)
{
	if (SlotStart == Start)
	{
		SlotStart.Reset();
	}
	Start->Result = Result;
	Start->Error = Result.IsValid() ? FString() : Error;
	OutListeners = MoveTemp(Start->Listeners);
	Start->Listeners.Reset();
}

void FBlenderSessionManager::TellListeners(TArray<FSessionDone>& Listeners, const TSharedPtr<FBlenderSession>& Result, const FString& Error)
{
	for (FSessionDone& Listener : Listeners)
	{
		Listener(Result, Result.IsValid() ? FString() : Error);
	}
	Listeners.Reset();
}

TSharedPtr<FBlenderSession> FBlenderSessionManager::RunStart(TSharedPtr<FBlenderSession>& Slot, TSharedPtr<FPendingStart>& SlotStart,
	const TSharedPtr<FPendingStart>& Start, const FBlenderLaunchOptions& Options, FString& OutError)
{
	// Read before the child starts: it inherits the token through the environment.
	const FString StartToken = GetToken();
	FString Error;
	const bool bStarted = BlenderLauncher::Start(*Start->Session, Options, StartToken, Error);
	bool bStoppedAfterStart = false;
	TArray<FSessionDone> Listeners;
	TSharedPtr<FBlenderSession> Result;
	{
		FScopeLock Guard(&Lock);
		// A stop that came while the handshake ended: the slot never sees this Blender.
		bStoppedAfterStart = bStarted && Start->Session->bStopRequested;
		if (bStoppedAfterStart)
		{
			Error = FBlenderBridgeClient::StoppedError;
		}
		else if (bStarted)
		{
			Slot = Start->Session;
			Result = Start->Session;
		}
		else if (Start->bReportFailureLater && !Start->Session->bStopRequested)
		{
			// Nobody may be waiting for a start begun in the background: the next call for this slot hears of it.
			(Start->Session->Kind == EBlenderSessionKind::Worker ? LastWorkerStartError : LastGuiStartError) = Error;
		}
		FinishStartLocked(SlotStart, Start, Result, Error, Listeners);
	}
	if (bStoppedAfterStart)
	{
		Start->Session->Client->Close();
		BlenderLauncher::KillTree(*Start->Session);
	}
	else if (Result.IsValid() && Result->Kind == EBlenderSessionKind::Gui)
	{
		// The window stays open when the editor exits: the note lets the next editor of this project know it.
		BlenderWindowRecord::Write(Result->Pid, Result->Port);
	}
	Start->Done->Trigger();
	TellListeners(Listeners, Result, Error);
	return AwaitStart(*Start, OutError);
}

TSharedPtr<FBlenderSession> FBlenderSessionManager::AwaitStart(const FPendingStart& Start, FString& OutError)
{
	++Start.Awaiting;
	Start.Done->Wait();
	--Start.Awaiting;
	if (!Start.Result.IsValid())
	{
		OutError = Start.Error;
	}
	return Start.Result;
}

void FBlenderSessionManager::ClearExitedWorkerLocked()
{
	const TSharedPtr<FBlenderSession> Found = Worker;
	if (BlenderSessionImpl::ClearIfExited(Worker))
	{
		UE_LOG(LogTessaron, Warning, TEXT("Dravik \u2014 Blender worker (pid %u) exited; see %s"), Found->Pid, *Found->LogFile);
	}
}

TSharedPtr<FBlenderSession> FBlenderSessionManager::GetWorker(bool bAutoStart, FString& OutError)
{
	TSharedPtr<FPendingStart> Start;
	bool bOwnStart = false;
	{
		FScopeLock Guard(&Lock);
		ClearExitedWorkerLocked();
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

TSharedPtr<FBlenderSession> FBlenderSessionManager::GetWorkerOrStartIt(FString& OutError)
{
	TSharedPtr<FPendingStart> Start;
	{
		FScopeLock Guard(&Lock);
		ClearExitedWorkerLocked();
		if (Worker.IsValid())
		{
			return Worker;
		}
		if (WorkerStart.IsValid())
		{
			OutError = WorkerStartingError;
			return nullptr;
		}
		if (!LastWorkerStartError.IsEmpty())
		{
			// Said once; the call after it starts again.
			OutError = MoveTemp(LastWorkerStartError);
			LastWorkerStartError.Reset();
			return nullptr;
		}
		WorkerStart = MakeShared<FPendingStart>(EBlenderSessionKind::Worker);
		WorkerStart->bReportFailureLater = true;
		Start = WorkerStart;
	}
	RunInBackground([this, Start]() {
		FString Ignored;
		RunStart(Worker, WorkerStart, Start, FBlenderLaunchOptions(), Ignored);
	});
	OutError = WorkerStartingError;
	return nullptr;
}

TSharedPtr<FBlenderSession> FBlenderSessionManager::LaunchGui(const FBlenderLaunchOptions& Options, FString& OutError)
{
	using BlenderSessionImpl::GoneFirst;
	bool bRun = false;
	TSharedPtr<FBlenderSession> Running;
	FString Gone;
	const TSharedPtr<FPendingStart> Start = ReserveGuiLaunch(Options, nullptr, bRun, Running, Gone, OutError);
	if (!Start.IsValid())
	{
		if (!Running.IsValid())
		{
			OutError = GoneFirst(Gone, OutError);
		}
		return Running;
	}
	if (bRun)
	{
		RunGuiStart(Start);
	}
	const TSharedPtr<FBlenderSession> Session = LaunchOutcome(AwaitStart(*Start, OutError), OutError);
	if (!Session.IsValid())
	{
		OutError = GoneFirst(Gone, OutError);
	}
	return Session;
}

bool FBlenderSessionManager::LaunchGuiInBackground(const FBlenderLaunchOptions& Options, FSessionDone OnDone, FString& OutError, FString* OutGone)
{
	using BlenderSessionImpl::GoneFirst;
	// Set under Lock before the start can end and tell Told.
	const TSharedRef<FString> Gone = MakeShared<FString>();
	FSessionDone Told;
	if (OnDone)
	{
		Told = [OnDone = MoveTemp(OnDone), Gone](const TSharedPtr<FBlenderSession>& Session, const FString& Error) {
			FString Outcome = Error;
			const TSharedPtr<FBlenderSession> Reported = LaunchOutcome(Session, Outcome);
			OnDone(Reported, Reported.IsValid() ? Outcome : GoneFirst(*Gone, Outcome));
		};
	}
	bool bRun = false;
	TSharedPtr<FBlenderSession> Running;
	const TSharedPtr<FPendingStart> Start = ReserveGuiLaunch(Options, Told, bRun, Running, *Gone, OutError);
	if (OutGone)
	{
		*OutGone = *Gone;
	}
	if (Running.IsValid())
	{
		if (Told)
		{
			Told(Running, FString());
		}
		return true;
	}
	if (!Start.IsValid())
	{
		OutError = GoneFirst(*Gone, OutError);
		return false;
	}
	if (bRun)
	{
		RunInBackground([this, Start]() { RunGuiStart(Start); });
	}
	return true;
}

TSharedPtr<FBlenderSessionManager::FPendingStart> FBlenderSessionManager::ReserveGuiLaunch(const FBlenderLaunchOptions& Options, FSessionDone OnDone,
	bool& bOutRun, TSharedPtr<FBlenderSession>& OutRunning, FString& OutGone, FString& OutError)
{
	FBlenderLaunchOptions Effective = Options;
	const UTessaronSettings* Settings = UTessaronSettings::Get();
	if (Settings && !Settings->bBlenderGuiUseUserPrefs)
	{
		Effective.bFactoryStartup = true;
	}
	// The window the editor opened stays open when the editor exits: after a restart it is looked for (in the
	// background) before another is started. Whether anyone listens is read from the OS's table, before the lock.
	const bool bLookFirst = AnyoneOnBridgePorts();
	FScopeLock Guard(&Lock);
	BlenderSessionImpl::ClearIfExited(Gui);
	// A Blender of the user's that has quit is no session beside this one (which may well take its port). It is said
	// once, to this launch.
	if (const TSharedPtr<FBlenderSession> Gone = ForgetGoneExternalLocked())
	{
		OutGone = DescribeGone(Gone->Port);
	}
	if (Gui.IsValid() && Gui->IsAlive())
	{
		OutError = TEXT("A Dravik-launched Blender GUI is already running; call blender.stop first or use open_blend.");
		return nullptr;
	}
	if (GuiStart.IsValid() && (GuiStart->bLaunching || GuiStart->Launch == ELaunch::UnlessBridgeWindow))
	{
		// A launch sent at the same moment as another (or while a call starts one) ends with that one's outcome: no
		// window runs yet to stop or to open a file in. One that asked for what that start does not do is told so.
		if (GuiStart->Options.BlendFile != Effective.BlendFile || GuiStart->Options.bFactoryStartup != Effective.bFactoryStartup)
		{
			OutError = LaunchUnderWayError;
			return nullptr;
		}
		if (OnDone)
		{
			GuiStart->Listeners.Add(MoveTemp(OnDone));
		}
		bOutRun = false;
		return GuiStart;
	}
	if (External.IsValid() && External->IsDravikBridge())
	{
		// Adopted already (by a send after a restart, say): it is the window to use, not to double.
		OutRunning = LaunchOutcome(External, OutError);
		return nullptr;
	}
	// A search for the user's Blender under way goes on to start this one afterwards, unless it finds a window of
	// the bridge.
	bOutRun = !GuiStart.IsValid();
	if (bOutRun)
	{
		GuiStart = MakeShared<FPendingStart>(EBlenderSessionKind::Gui);
		GuiStart->bProbeFirst = bLookFirst;
		GuiStart->bBridgePortsOnly = true;
	}
	GuiStart->Launch = ELaunch::UnlessBridgeWindow;
	GuiStart->Options = Effective;
	GuiStart->bLaunching = bOutRun && !bLookFirst;
	if (OnDone)
	{
		GuiStart->Listeners.Add(MoveTemp(OnDone));
	}
	return GuiStart;
}

bool FBlenderSessionManager::TakeForCommand(const TSharedPtr<FBlenderSession>& Session, double LockWaitSeconds, FString& OutError)
{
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
	// A command sent now would queue behind the one still running and time out in turn: refused from what is known,
	// while a watch in the background waits for Blender to answer. A Blender that has quit (its process no longer
	// holds its port) is not busy: the command sent after this reports what became of it. Whether it was found busy is read first: the watch clears
	// "busy" before "found busy", so a call that still sees it busy knows which, however long the look at its port
	// takes (only a timeout marks it busy again, and that happens under BusyLock, held here).
	const bool bWasFoundBusy = Session->bFoundBusy;
	if (Session->bStillBusy)
	{
		if (Session->IsAlive())
		{
			WatchBusySession(Session);
			OutError = bWasFoundBusy ? FString::Printf(FoundBusyError, Session->Port) : FString(StillBusyError);
			Session->BusyLock.Unlock();
			return false;
		}
		Session->bStillBusy = false;
	}
	return true;
}

bool FBlenderSessionManager::CanSendCommand(const TSharedPtr<FBlenderSession>& Session, double LockWaitSeconds, FString& OutError)
{
	if (!TakeForCommand(Session, LockWaitSeconds, OutError))
	{
		return false;
	}
	Session->BusyLock.Unlock();
	return true;
}

bool FBlenderSessionManager::SendCommand(const TSharedPtr<FBlenderSession>& Session, const FString& Type, const TSharedPtr<FJsonObject>& Params,
	double TimeoutSeconds, TSharedPtr<FJsonObject>& OutResult, FString& OutError, const FBlenderProgressCallback& OnProgress, double LockWaitSeconds,
	bool* bOutSent)
{
	if (bOutSent)
	{
		*bOutSent = false;
	}
	if (!TakeForCommand(Session, LockWaitSeconds, OutError))
	{
		return false;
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
		const bool bReplied = Session->Client->Request(Type, Params, TimeoutSeconds, Reply, OutError, OnProgress);
		// Only a failed send kept the command from Blender; past it Blender may have run it, whatever came back.
		const bool bSendFailed = !bReplied && OutError.StartsWith(TEXT("send failed"), ESearchCase::IgnoreCase);
		if (bOutSent && !bSendFailed)
		{
			*bOutSent = true;
		}
		if (bReplied)
		{
			bRequestOk = true;
			break;
		}
		if (!bSendFailed)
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
		// The adopted Blender is forgotten and looked for again later; one whose process no longer holds its port has
		// quit, whoever listens there now.
		if (!Session->IsAlive())
		{
			OutError = DescribeGone(Session->Port) + TEXT(" It is forgotten; the next call looks for another or starts one.");
		}
		ForgetExternal(Session);
	}
	Session->BusyLock.Unlock();
	return bOk;
}

void FBlenderSessionManager::OnTimedOut(const TSharedPtr<FBlenderSession>& Session, double TimeoutSeconds, FString& OutError)
{
	// Blender cannot be told to drop work it is running on its main thread: while it runs, every later command
	// would queue behind it and time out in turn.
	const FString Seconds = FString::SanitizeFloat(TimeoutSeconds, 0);
	if (Session->Kind != EBlenderSessionKind::Worker)
	{
		if (Session->Kind == EBlenderSessionKind::External && !Session->IsAlive())
		{
			ForgetExternal(Session);
			return;
		}
		// A window the user works in is never closed for it: its unsaved work would go with it. It keeps its
		// slot, and takes commands again once the watch hears it answer.
		Session->bStillBusy = true;
		WatchBusySession(Session);
		UE_LOG(LogTessaron, Warning, TEXT("Dravik \u2014 interactive Blender (port %d) is still busy after a command timed out; left running"), Session->Port);
		OutError = FString::Printf(TEXT("%s after %s s; Blender is still busy with that command. Its window is left open; further calls are refused until it has finished"),
			FBlenderBridgeClient::TimedOutError, *Seconds);
		return;
	}
	// The headless worker holds no work of the user's: it is ended, and the next call starts a fresh one. Its slot is
	// emptied first, so nobody else is handed the Blender being killed.
	{
		FScopeLock Guard(&Lock);
		Session->bStopRequested = true;
		if (Worker == Session)
		{
			Worker.Reset();
		}
	}
	if (Session->Client.IsValid())
	{
		Session->Client->Close();
	}
	BlenderLauncher::KillTree(*Session);
	UE_LOG(LogTessaron, Warning, TEXT("Dravik \u2014 Blender worker (pid %u) did not answer within the command's timeout; stopped it"), Session->Pid);
	OutError = FString::Printf(TEXT("%s after %s s; the Blender worker was stopped (a command it is still running would hold it) and the next call starts a new one"),
		FBlenderBridgeClient::TimedOutError, *Seconds);
}

