#include "BlenderSession.h"

#include "HAL/FileManager.h"
#include "HAL/PlatformMisc.h"
#include "HAL/PlatformTime.h"
#include "Interfaces/IPluginManager.h"
#include "Misc/DateTime.h"
#include "Misc/FileHelper.h"
#include "Misc/Guid.h"
#include "Misc/Paths.h"
#include "Misc/ScopeLock.h"
#include "TessaronCoreModule.h"
#include "TessaronLog.h"
#include "TessaronSettings.h"

namespace BlenderSessionImpl
{
	constexpr double ConnectTimeoutSeconds = 3.0;
	constexpr double ConfigureTimeoutSeconds = 10.0;
	constexpr double AddonInfoTimeoutSeconds = 10.0;
	constexpr double ProbeConnectSeconds = 0.3;
	constexpr double ProbeReplySeconds = 3.0;
	constexpr double ProbeIntervalSeconds = 2.0;
	// After a command timed out: how long Blender's main thread has to answer before it counts as still busy.
	constexpr double BusyProbeReplySeconds = 3.0;
	constexpr double ShutdownReplySeconds = 5.0;
	constexpr double ShutdownGraceSeconds = 8.0;
	constexpr float IdleTickSeconds = 5.0f;
	constexpr int32 MinIdleSeconds = 30;
	constexpr int32 OutputTailChars = 1500;
	constexpr double ReadyLineGraceSeconds = 3.0;
	constexpr int32 MinTokenChars = 32;
	// A stopped session's running command notices the stop within one read slice (0.2 s); a connect or send in
	// progress may take a few seconds more. Past this the connection is left to that command to close.
	constexpr double StoppedCommandWaitSeconds = 15.0;

	// Blender's standard output until the ready line. A Blender may print without end before it (or instead of
	// it): only a tail is kept, enough for the error message and for a marker that a read cut in two, and each
	// read is searched once. The ready line counts once its port is followed by something (its line end): the
	// editor closes the pipe then, and a line end still to be written would meet a closed pipe.
	class FStartupOutput
	{
	public:
		// Appends one read; true once the whole ready line or the error marker has been seen.
		bool Append(const FString& Chunk)
		{
			const int32 SearchFrom = Tail.Len() - FMath::Min(Tail.Len(), MarkerOverlapChars);
			Tail += Chunk;
			if (bMarker)
			{
				AfterMarker += Chunk.Left(PortChars + 1);
			}
			else if (!Chunk.IsEmpty() && !bError)
			{
				const FString Window = Tail.Mid(SearchFrom);
				const int32 Ready = Window.Find(ReadyMarker, ESearchCase::IgnoreCase);
				if (Ready != INDEX_NONE)
				{
					bMarker = true;
					AfterMarker = Window.Mid(Ready + FCString::Strlen(ReadyMarker));
				}
				else if (Window.Contains(ErrorMarker, ESearchCase::IgnoreCase))
				{
					bError = true;
				}
			}
			AfterMarker.LeftInline(PortChars + 1);
			if (Tail.Len() > KeepChars)
			{
				Tail.RightInline(KeepChars);
			}
			return bError || IsReadyLineComplete();
		}

		bool SawReadyMarker() const { return bMarker; }
		// The integer at the start of the (at most 8) characters after the marker.
		int32 GetPort() const { return bMarker ? FCString::Atoi(*AfterMarker.Left(PortChars)) : 0; }
		FString GetTail() const { return Tail.Right(OutputTailChars); }

	private:
		bool IsReadyLineComplete() const
		{
			if (!bMarker)
			{
				return false;
			}
			int32 Digits = 0;
			while (Digits < AfterMarker.Len() && FChar::IsDigit(AfterMarker[Digits]))
			{
				++Digits;
			}
			return Digits < AfterMarker.Len() || Digits >= PortChars;
		}

		static constexpr const TCHAR* ReadyMarker = TEXT("DRAVIK_BLENDER_READY ");
		static constexpr const TCHAR* ErrorMarker = TEXT("DRAVIK_BLENDER_ERROR");
		static constexpr int32 PortChars = 8;
		// A marker cut by a read lies within this much of the old tail.
		static constexpr int32 MarkerOverlapChars = 32;
		static constexpr int32 KeepChars = OutputTailChars + MarkerOverlapChars;

		FString Tail;
		FString AfterMarker;
		bool bMarker = false;
		bool bError = false;
	};

	bool IsSuccess(const TSharedPtr<FJsonObject>& Reply)
	{
		FString Status;
		return Reply.IsValid() && Reply->TryGetStringField(TEXT("status"), Status) && Status.Equals(TEXT("success"), ESearchCase::IgnoreCase);
	}

	bool ProcessGone(FBlenderSession& Session)
	{
		return !Session.Process.IsValid() || !FPlatformProcess::IsProcRunning(Session.Process);
	}

	void KillTree(FBlenderSession& Session)
	{
		if (Session.Process.IsValid())
		{
			if (FPlatformProcess::IsProcRunning(Session.Process))
			{
				FPlatformProcess::TerminateProc(Session.Process, true);
			}
			FPlatformProcess::CloseProc(Session.Process);
			Session.Process.Reset();
		}
	}

	TSharedRef<FJsonObject> MakeConfigureParams()
	{
		TSharedRef<FJsonObject> Params = MakeShared<FJsonObject>();
		TSharedRef<FJsonObject> Env = MakeShared<FJsonObject>();
		TArray<TSharedPtr<FJsonValue>> Providers;
		const UTessaronSettings* Settings = UTessaronSettings::Get();
		if (Settings)
		{
			Env->SetStringField(TEXT("BLENDERMCP_SKETCHFAB_API_KEY"), Settings->SketchfabApiToken);
			Env->SetStringField(TEXT("BLENDERMCP_POLYPIZZA_API_KEY"), Settings->BlenderPolyPizzaApiKey);
			Env->SetStringField(TEXT("BLENDERMCP_HYPER3D_API_KEY"), Settings->BlenderHyper3DApiKey);
			Env->SetStringField(TEXT("BLENDERMCP_HUNYUAN3D_SECRET_ID"), Settings->BlenderHunyuan3DSecretId);
			Env->SetStringField(TEXT("BLENDERMCP_HUNYUAN3D_SECRET_KEY"), Settings->BlenderHunyuan3DSecretKey);
			Env->SetStringField(TEXT("BLENDERMCP_HUNYUAN3D_API_URL"), Settings->BlenderHunyuan3DApiUrl);
			Env->SetStringField(TEXT("DRAVIK_BLENDER_HYPER3D_MODE"), Settings->BlenderHyper3DMode);
			Env->SetStringField(TEXT("DRAVIK_BLENDER_HUNYUAN3D_MODE"), Settings->BlenderHunyuan3DMode);
			const TPair<bool, const TCHAR*> Switches[] = {
				{Settings->bBlenderEnablePolyHaven, TEXT("polyhaven")},
				{Settings->bBlenderEnableSketchfab, TEXT("sketchfab")},
				{Settings->bBlenderEnablePolyPizza, TEXT("polypizza")},
				{Settings->bBlenderEnableHyper3D, TEXT("hyper3d")},
				{Settings->bBlenderEnableHunyuan3D, TEXT("hunyuan3d")},
			};
			for (const TPair<bool, const TCHAR*>& Switch : Switches)
			{
				if (Switch.Key)
				{
					Providers.Add(MakeShared<FJsonValueString>(Switch.Value));
				}
			}
		}
		Params->SetObjectField(TEXT("env"), Env);
		Params->SetArrayField(TEXT("providers"), Providers);
		return Params;
	}

	TSharedPtr<FJsonObject> ProbeAddonInfo(int32 Port, const FString& ProbeToken, bool bPlain, double ReplySeconds = ProbeReplySeconds)
	{
		FBlenderBridgeClient Client(Port, ProbeToken, bPlain);
		FString Error;
		if (!Client.Connect(ProbeConnectSeconds, Error))
		{
			return nullptr;
		}
		TSharedPtr<FJsonObject> Reply;
		if (!Client.Request(TEXT("get_addon_info"), nullptr, ReplySeconds, Reply, Error) || !IsSuccess(Reply))
		{
			return nullptr;
		}
		const TSharedPtr<FJsonObject>* Result = nullptr;
		return Reply->TryGetObjectField(TEXT("result"), Result) ? *Result : nullptr;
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

bool FBlenderSessionManager::EnsureConnected(const TSharedPtr<FBlenderSession>& Session, FString& OutError)
{
	using namespace BlenderSessionImpl;
	if (Session->Client.IsValid() && Session->Client->IsConnected())
	{
		return true;
	}
	const bool bFull = Session->IsDravikBridge();
	// The token and the provider keys go only to a listener of this OS user: an adopted Blender, and also the
	// port of an editor-started Blender that has died and been taken over since.
	if (bFull && !BlenderListenerOwner::IsOwnedByCurrentUser(Session->Port))
	{
		OutError = FString::Printf(TEXT("the listener on 127.0.0.1:%d belongs to another user; not sending the bridge token"), Session->Port);
		return false;
	}
	Session->Client = MakeUnique<FBlenderBridgeClient>(Session->Port, bFull ? GetToken() : FString(), !bFull);
	Session->Client->SetStopFlag(&Session->bStopRequested);
	if (!Session->Client->Connect(ConnectTimeoutSeconds, OutError))
	{
		return false;
	}
	if (bFull)
	{
		TSharedPtr<FJsonObject> Reply;
		FString RequestError;
		const bool bSent = Session->Client->Request(TEXT("configure"), MakeConfigureParams(), ConfigureTimeoutSeconds, Reply, RequestError);
		if (!bSent || !IsSuccess(Reply))
		{
			FString Message = RequestError;
			if (Message.IsEmpty() && Reply.IsValid())
			{
				Reply->TryGetStringField(TEXT("message"), Message);
			}
			OutError = TEXT("bridge rejected the connection: ") + Message;
			Session->Client->Close();
			return false;
		}
	}
	return true;
}

TSharedPtr<FBlenderSession> FBlenderSessionManager::Launch(EBlenderSessionKind Kind, const FBlenderLaunchOptions& Options, FString& OutError)
{
	using namespace BlenderSessionImpl;
	TOptional<FBlenderInstall> Found;
	FString LocatorError;
	FBlenderLocator::FindBlender(Found, LocatorError, false);
	if (!Found.IsSet())
	{
		OutError = LocatorError + TEXT(". Call blender.status for details; blender.install downloads the pinned LTS (asks the user first) or blender.set_path points at an existing install.");
		return nullptr;
	}
	const FBlenderInstall Install = Found.GetValue();
	if (!Install.MeetsMinimum())
	{
		const UTessaronSettings* Settings = UTessaronSettings::Get();
		OutError = FString::Printf(TEXT("Blender %s at %s is older than the minimum (%s)."), *Install.Version, *Install.Executable,
			Settings ? *Settings->MinBlenderVersion : TEXT("4.2"));
		return nullptr;
	}
	const FString Script = FPaths::Combine(GetBlenderResourcesDir(), TEXT("dravik_bridge.py"));
	if (!IFileManager::Get().FileExists(*Script))
	{
		OutError = FString::Printf(TEXT("bridge script missing: %s (broken plugin install?)"), *Script);
		return nullptr;
	}
	GetToken();
	const FString LogsDir = FPaths::Combine(GetBlenderWorkDir(), TEXT("logs"));
	IFileManager::Get().MakeDirectory(*LogsDir, true);
	const bool bWorker = Kind == EBlenderSessionKind::Worker;
	const FString LogFile = FPaths::Combine(LogsDir,
		FString::Printf(TEXT("%s_%s.log"), bWorker ? TEXT("worker") : TEXT("gui"), *FDateTime::Now().ToString(TEXT("%Y%m%d_%H%M%S"))));
	int32 PortMin = 0;
	int32 PortMax = 0;
	GetBridgePortRange(PortMin, PortMax);
	FString Params;
	if (bWorker)
	{
		Params = FString::Printf(TEXT("-b --factory-startup --python \"%s\" -- --mode worker --port %d --port-max %d --parent-pid %u --log-file \"%s\""),
			*Script, PortMin, PortMax, FPlatformProcess::GetCurrentProcessId(), *LogFile);
	}
	else
	{
		Params = FString::Printf(TEXT("%s--python \"%s\" -- --mode gui --port %d --port-max %d --log-file \"%s\""),
			Options.bFactoryStartup ? TEXT("--factory-startup ") : TEXT(""), *Script, PortMin, PortMax, *LogFile);
		if (!Options.BlendFile.IsEmpty())
		{
			Params += FString::Printf(TEXT(" --open \"%s\""), *Options.BlendFile);
		}
	}
	void* ReadPipe = nullptr;
	void* WritePipe = nullptr;
	if (!FPlatformProcess::CreatePipe(ReadPipe, WritePipe))
	{
		OutError = TEXT("CreatePipe failed");
		return nullptr;
	}
	uint32 Pid = 0;
	FProcHandle Process = FPlatformProcess::CreateProc(*Install.Executable, *Params, false, bWorker, bWorker, &Pid, 0, nullptr, WritePipe);
	if (!Process.IsValid())
	{
		FPlatformProcess::ClosePipe(ReadPipe, WritePipe);
		OutError = FString::Printf(TEXT("could not start %s"), *Install.Executable);
		return nullptr;
	}
	FStartupOutput Output;
	const double Start = FPlatformTime::Seconds();
	double MarkerSeenAt = -1.0;
	for (;;)
	{
		const FString Chunk = FPlatformProcess::ReadPipe(ReadPipe);
		const double Now = FPlatformTime::Seconds();
		if (Output.SawReadyMarker() && MarkerSeenAt < 0.0)
		{
			MarkerSeenAt = Now;
		}
		// A ready line left without its line end, as the last thing printed, is taken after a grace.
		const bool bUnendedReadyLine = MarkerSeenAt >= 0.0 && Now - MarkerSeenAt > ReadyLineGraceSeconds;
		if (Output.Append(Chunk) || bUnendedReadyLine || !FPlatformProcess::IsProcRunning(Process) || Now - Start > ReadyWaitSeconds)
		{
			// Whatever the process wrote before it ended belongs in the tail.
			Output.Append(FPlatformProcess::ReadPipe(ReadPipe));
			break;
		}
		// A Blender that prints without pause is read at once, so the pipe never holds it back.
		if (Chunk.IsEmpty())
		{
			FPlatformProcess::Sleep(0.02f);
		}
	}
	const int32 Port = Output.GetPort();
	FPlatformProcess::ClosePipe(ReadPipe, WritePipe);
	TSharedPtr<FBlenderSession> Session = MakeShared<FBlenderSession>();
	Session->Kind = Kind;
	Session->Process = Process;
	Session->Pid = Pid;
	if (Port <= 0)
	{
		KillTree(*Session);
		OutError = FString::Printf(TEXT("Blender %s did not start the bridge. Output tail:\n%s"), *Install.Version, *Output.GetTail());
		return nullptr;
	}
	Session->Port = Port;
	Session->Backend = TEXT("dravik_bridge");
	Session->LogFile = LogFile;
	Session->Install = Install;
	Session->StartedAt = Session->LastUsedAt = FPlatformTime::Seconds();
	if (!EnsureConnected(Session, OutError))
	{
		KillTree(*Session);
		return nullptr;
	}
	{
		FScopeLock Busy(&Session->BusyLock);
		TSharedPtr<FJsonObject> Reply;
		FString InfoError;
		// The add-on answers on Blender's main thread, which a loaded machine may take well past the ready line to
		// reach: the launch is not done before it has, so the wait runs on to the end of the start-up budget.
		const double HandshakeSeconds = FMath::Max(AddonInfoTimeoutSeconds, ReadyWaitSeconds - (FPlatformTime::Seconds() - Start));
		if (Session->Client->Request(TEXT("get_addon_info"), nullptr, HandshakeSeconds, Reply, InfoError))
		{
			const TSharedPtr<FJsonObject>* Result = nullptr;
			if (Reply->TryGetObjectField(TEXT("result"), Result))
			{
				Session->AddonInfo = *Result;
			}
		}
	}
	UE_LOG(LogTessaron, Log, TEXT("Dravik \u2014 Blender %s %s started (pid %u, port %d, log %s)"), *Install.Version,
		bWorker ? TEXT("worker") : TEXT("GUI"), Pid, Port, *LogFile);
	return Session;
}

TSharedPtr<FBlenderSession> FBlenderSessionManager::GetWorker(bool bAutoStart, FString& OutError)
{
	FScopeLock Guard(&Lock);
	if (Worker.IsValid() && Worker->Kind != EBlenderSessionKind::External && BlenderSessionImpl::ProcessGone(*Worker))
	{
		UE_LOG(LogTessaron, Warning, TEXT("Dravik \u2014 Blender worker (pid %u) exited; see %s"), Worker->Pid, *Worker->LogFile);
		if (Worker->Process.IsValid())
		{
			FPlatformProcess::CloseProc(Worker->Process);
			Worker->Process.Reset();
		}
		Worker.Reset();
	}
	if (!Worker.IsValid())
	{
		if (bAutoStart)
		{
			Worker = Launch(EBlenderSessionKind::Worker, FBlenderLaunchOptions(), OutError);
		}
		else
		{
			OutError = TEXT("no worker running");
		}
	}
	return Worker;
}

TSharedPtr<FBlenderSession> FBlenderSessionManager::ProbeForExternal()
{
	const FString ProbeToken = GetToken();
	int32 PortMin = 0;
	int32 PortMax = 0;
	GetBridgePortRange(PortMin, PortMax);
	for (int32 Port = PortMin; Port <= PortMax; ++Port)
	{
		if ((Worker.IsValid() && Worker->Port == Port) || (Gui.IsValid() && Gui->Port == Port))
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
	{
		FScopeLock Guard(&Lock);
		if (Gui.IsValid() && BlenderSessionImpl::ProcessGone(*Gui))
		{
			if (Gui->Process.IsValid())
			{
				FPlatformProcess::CloseProc(Gui->Process);
				Gui->Process.Reset();
			}
			Gui.Reset();
		}
		if (Gui.IsValid())
		{
			return Gui;
		}
		if (External.IsValid())
		{
			return External;
		}
		const double Now = FPlatformTime::Seconds();
		if (Now - LastExternalProbeAt > BlenderSessionImpl::ProbeIntervalSeconds)
		{
			LastExternalProbeAt = Now;
			External = ProbeForExternal();
			if (External.IsValid())
			{
				return External;
			}
		}
	}
	if (bAutoLaunch)
	{
		return LaunchGui(FBlenderLaunchOptions(), OutError);
	}
	OutError = TEXT("No interactive Blender session. Call blender.launch, or pass auto_launch:true.");
	return nullptr;
}

TSharedPtr<FBlenderSession> FBlenderSessionManager::LaunchGui(const FBlenderLaunchOptions& Options, FString& OutError)
{
	FScopeLock Guard(&Lock);
	if (Gui.IsValid() && Gui->IsAlive())
	{
		OutError = TEXT("A Dravik-launched Blender GUI is already running; call blender.stop first or use open_blend.");
		return nullptr;
	}
	FBlenderLaunchOptions Effective = Options;
	const UTessaronSettings* Settings = UTessaronSettings::Get();
	if (Settings && !Settings->bBlenderGuiUseUserPrefs)
	{
		Effective.bFactoryStartup = true;
	}
	Gui = Launch(EBlenderSessionKind::Gui, Effective, OutError);
	return Gui;
}

bool FBlenderSessionManager::SendCommand(const TSharedPtr<FBlenderSession>& Session, const FString& Type, const TSharedPtr<FJsonObject>& Params,
	double TimeoutSeconds, TSharedPtr<FJsonObject>& OutResult, FString& OutError, const FBlenderProgressCallback& OnProgress, double LockWaitSeconds)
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
		if (BlenderSessionImpl::IsSuccess(Reply))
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
	else if (Session->Kind == EBlenderSessionKind::External)
	{
		FScopeLock Guard(&Lock);
		if (External == Session)
		{
			External.Reset();
		}
	}
	else if (BlenderSessionImpl::ProcessGone(*Session))
	{
		OutError += FString::Printf(TEXT(" \u2014 Blender exited; log: %s"), *Session->LogFile);
	}
	else if (OutError == FBlenderBridgeClient::TimedOutError)
	{
		StopIfStillBusy(Session, TimeoutSeconds, OutError);
	}
	Session->BusyLock.Unlock();
	return bOk;
}

void FBlenderSessionManager::StopIfStillBusy(const TSharedPtr<FBlenderSession>& Session, double TimeoutSeconds, FString& OutError)
{
	using namespace BlenderSessionImpl;
	// Blender cannot be told to drop work it is running on its main thread: while it runs, every later command
	// would queue behind it and time out in turn. A Blender whose main thread does not answer the probe is
	// still busy and is ended; the next call starts a fresh one.
	const TSharedPtr<FJsonObject> Info = ProbeAddonInfo(Session->Port, GetToken(), false, BusyProbeReplySeconds);
	if (Info.IsValid())
	{
		return;
	}
	{
		FScopeLock Guard(&Lock);
		Session->bStopRequested = true;
		if (Session->Client.IsValid())
		{
			Session->Client->Close();
		}
		KillTree(*Session);
		for (TSharedPtr<FBlenderSession>* Slot : {&Worker, &Gui})
		{
			if (*Slot == Session)
			{
				Slot->Reset();
			}
		}
	}
	UE_LOG(LogTessaron, Warning, TEXT("Dravik \u2014 Blender %s (pid %u) was still busy after a command timed out; stopped it"),
		FBlenderSession::KindName(Session->Kind), Session->Pid);
	OutError = FString::Printf(TEXT("%s after %s s; the Blender session was stopped (it was still busy) and the next call starts a new one"),
		FBlenderBridgeClient::TimedOutError, *FString::SanitizeFloat(TimeoutSeconds, 0));
}

void FBlenderSessionManager::StopSlot(TSharedPtr<FBlenderSession>& Slot, const TCHAR* Label, bool bForce, TArray<FString>& OutStopped,
	TArray<FStoppedSession>& OutBusy)
{
	using namespace BlenderSessionImpl;
	if (!Slot.IsValid())
	{
		return;
	}
	FBlenderSession& Session = *Slot;
	if (Session.BusyLock.TryLock())
	{
		if (!bForce)
		{
			FString Error;
			if (EnsureConnected(Slot, Error))
			{
				TSharedPtr<FJsonObject> Reply;
				Session.Client->Request(TEXT("shutdown"), nullptr, ShutdownReplySeconds, Reply, Error);
			}
		}
		// Raised while the lock is held: a command that waited for it finds the session stopped.
		Session.bStopRequested = true;
		if (Session.Client.IsValid())
		{
			Session.Client->Close();
		}
		Session.BusyLock.Unlock();
		if (!bForce)
		{
			const double GraceStart = FPlatformTime::Seconds();
			while (Session.Process.IsValid() && FPlatformProcess::IsProcRunning(Session.Process)
				&& FPlatformTime::Seconds() - GraceStart < ShutdownGraceSeconds)
			{
				FPlatformProcess::Sleep(0.05f);
			}
		}
		KillTree(Session);
	}
	else
	{
		// A command runs on this session in another thread: it ends itself ("Blender session stopped") and closes
		// its own connection; neither the socket nor the process handle is touched under it from here.
		Session.bStopRequested = true;
		OutBusy.Add({Slot, true});
	}
	OutStopped.Add(Label);
	Slot.Reset();
}

void FBlenderSessionManager::FinishStoppedSessions(const TArray<FStoppedSession>& Busy)
{
	using namespace BlenderSessionImpl;
	for (const FStoppedSession& Stopped : Busy)
	{
		FBlenderSession& Session = *Stopped.Session;
		const double WaitStart = FPlatformTime::Seconds();
		bool bLocked = false;
		while (!(bLocked = Session.BusyLock.TryLock()) && FPlatformTime::Seconds() - WaitStart < StoppedCommandWaitSeconds)
		{
			FPlatformProcess::Sleep(0.01f);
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
		if (Stopped.bKillProcess)
		{
			KillTree(Session);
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
	TArray<FStoppedSession> Busy;
	{
		FScopeLock Guard(&Lock);
		const bool bAll = Which.Equals(TEXT("all"), ESearchCase::IgnoreCase);
		if (bAll || Which.Equals(TEXT("worker"), ESearchCase::IgnoreCase))
		{
			StopSlot(Worker, TEXT("worker"), bForce, Stopped, Busy);
		}
		if (bAll || Which.Equals(TEXT("gui"), ESearchCase::IgnoreCase))
		{
			StopSlot(Gui, TEXT("gui"), bForce, Stopped, Busy);
			if (External.IsValid())
			{
				DisconnectOrDefer(External, Busy);
				Stopped.Add(TEXT("external (disconnected, not quit)"));
			}
		}
	}
	// Outside Lock: a command that is ending may still take it (forgetting an adopted Blender, the token).
	FinishStoppedSessions(Busy);
	TArray<TSharedPtr<FJsonValue>> Labels;
	for (const FString& Label : Stopped)
	{
		Labels.Add(MakeShared<FJsonValueString>(Label));
	}
	TSharedRef<FJsonObject> Result = MakeShared<FJsonObject>();
	Result->SetArrayField(TEXT("stopped"), Labels);
	return Result;
}

void FBlenderSessionManager::DisconnectOrDefer(TSharedPtr<FBlenderSession>& Slot, TArray<FStoppedSession>& OutBusy)
{
	FBlenderSession& Session = *Slot;
	Session.bStopRequested = true;
	if (Session.BusyLock.TryLock())
	{
		if (Session.Client.IsValid())
		{
			Session.Client->Close();
		}
		if (Session.Process.IsValid())
		{
			FPlatformProcess::CloseProc(Session.Process);
			Session.Process.Reset();
		}
		Session.BusyLock.Unlock();
	}
	else
	{
		OutBusy.Add({Slot, false});
	}
	Slot.Reset();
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
	bool bStopWorker = false;
	uint32 WorkerPid = 0;
	{
		FScopeLock Guard(&Lock);
		if (Worker.IsValid())
		{
			if (BlenderSessionImpl::ProcessGone(*Worker))
			{
				if (Worker->Process.IsValid())
				{
					FPlatformProcess::CloseProc(Worker->Process);
					Worker->Process.Reset();
				}
				Worker.Reset();
			}
			else if (const UTessaronSettings* Settings = UTessaronSettings::Get())
			{
				const double IdleLimit = FMath::Max(Settings->BlenderWorkerIdleSeconds, BlenderSessionImpl::MinIdleSeconds);
				if (FPlatformTime::Seconds() - Worker->LastUsedAt > IdleLimit && Worker->BusyLock.TryLock())
				{
					Worker->BusyLock.Unlock();
					bStopWorker = true;
					WorkerPid = Worker->Pid;
				}
			}
		}
		if (Gui.IsValid() && BlenderSessionImpl::ProcessGone(*Gui))
		{
			if (Gui->Process.IsValid())
			{
				FPlatformProcess::CloseProc(Gui->Process);
				Gui->Process.Reset();
			}
			Gui.Reset();
		}
	}
	if (bStopWorker)
	{
		UE_LOG(LogTessaron, Log, TEXT("Dravik \u2014 Blender worker idle, stopping (pid %u)"), WorkerPid);
		Stop(TEXT("worker"), false);
	}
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
	TArray<FStoppedSession> Busy;
	{
		FScopeLock Guard(&Lock);
		if (Worker.IsValid())
		{
			FBlenderSession& Session = *Worker;
			Session.bStopRequested = true;
			if (Session.BusyLock.TryLock())
			{
				if (Session.Client.IsValid())
				{
					Session.Client->Close();
				}
				BlenderSessionImpl::KillTree(Session);
				Session.BusyLock.Unlock();
			}
			else
			{
				Busy.Add({Worker, true});
			}
			Worker.Reset();
		}
		// The interactive Blenders stay open: only the connections and our handle go.
		for (TSharedPtr<FBlenderSession>* Slot : {&Gui, &External})
		{
			if (Slot->IsValid())
			{
				DisconnectOrDefer(*Slot, Busy);
			}
		}
	}
	FinishStoppedSessions(Busy);
}
