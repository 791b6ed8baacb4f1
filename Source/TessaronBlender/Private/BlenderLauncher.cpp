#include "BlenderLauncher.h"

#include "HAL/FileManager.h"
#include "HAL/PlatformProcess.h"
#include "HAL/PlatformTime.h"
#include "Misc/DateTime.h"
#include "Misc/Paths.h"
#include "Misc/ScopeLock.h"
#include "TessaronLog.h"
#include "TessaronProjectIdentity.h"
#include "TessaronSettings.h"

namespace BlenderLauncherImpl
{
	constexpr double ConnectTimeoutSeconds = 3.0;
	constexpr double ConfigureTimeoutSeconds = 10.0;
	constexpr double AddonInfoTimeoutSeconds = 10.0;
	constexpr int32 OutputTailChars = 1500;
	constexpr double ReadyLineGraceSeconds = 3.0;
	constexpr double ReadyWaitSeconds = FBlenderSessionManager::ReadyWaitSeconds;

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

	// What a connection to a session whose Blender is no longer there is refused with.
	FString GoneBeforeConnecting(const FBlenderSession& Session)
	{
		return Session.Kind == EBlenderSessionKind::External ? FBlenderSessionManager::DescribeGone(Session.Port)
			: FString::Printf(TEXT("not connecting to 127.0.0.1:%d: the Blender started there is no longer running"), Session.Port);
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
}

namespace BlenderLauncher
{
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

	bool Connect(FBlenderSession& Session, const FString& Token, FString& OutError)
	{
		using namespace BlenderLauncherImpl;
		// Every connection of a session, its first and every reconnect, goes to the Blender it is: one that has quit
		// may have left its port to another project's Blender, which must not be configured with this editor's
		// settings or run its commands.
		if (!Session.IsAlive())
		{
			OutError = GoneBeforeConnecting(Session);
			return false;
		}
		const bool bFull = Session.IsDravikBridge();
		// The token and the provider keys go only to a listener of this OS user: an adopted Blender, and also the
		// port of an editor-started Blender that has died and been taken over since. No listener at all is a Blender
		// that has gone, not a stranger.
		const BlenderListenerOwner::EListener Listener = bFull ? BlenderListenerOwner::FindListener(Session.Port) : BlenderListenerOwner::EListener::OwnUser;
		if (Listener == BlenderListenerOwner::EListener::None)
		{
			OutError = FString::Printf(TEXT("nothing listening on 127.0.0.1:%d"), Session.Port);
			return false;
		}
		if (Listener == BlenderListenerOwner::EListener::OtherUser)
		{
			OutError = FString::Printf(TEXT("the listener on 127.0.0.1:%d belongs to another user; not sending the bridge token"), Session.Port);
			return false;
		}
		Session.Client = MakeUnique<FBlenderBridgeClient>(Session.Port, bFull ? Token : FString(), !bFull);
		Session.Client->SetStopFlag(&Session.bStopRequested);
		if (!Session.Client->Connect(ConnectTimeoutSeconds, OutError))
		{
			return false;
		}
		// Looked at again once connected: a Blender that quit just before may have left its port to another,
		// which took this connection. Nothing has been sent yet.
		if (!Session.IsAlive())
		{
			Session.Client->Close();
			OutError = GoneBeforeConnecting(Session);
			return false;
		}
		if (bFull)
		{
			TSharedPtr<FJsonObject> Reply;
			FString RequestError;
			const bool bSent = Session.Client->Request(TEXT("configure"), MakeConfigureParams(), ConfigureTimeoutSeconds, Reply, RequestError);
			if (!bSent || !IsSuccess(Reply))
			{
				FString Message = RequestError;
				if (Message.IsEmpty() && Reply.IsValid())
				{
					Reply->TryGetStringField(TEXT("message"), Message);
				}
				OutError = TEXT("bridge rejected the connection: ") + Message;
				Session.Client->Close();
				return false;
			}
		}
		return true;
	}

	bool Start(FBlenderSession& Session, const FBlenderLaunchOptions& Options, const FString& Token, FString& OutError)
	{
		using namespace BlenderLauncherImpl;
		TOptional<FBlenderInstall> Found;
		FString LocatorError;
		// A version probe may hang as Blender's start can: a stop ends the wait for it.
		FBlenderLocator::FindBlender(Found, LocatorError, false, &Session.bStopRequested);
		if (Session.bStopRequested)
		{
			OutError = FBlenderBridgeClient::StoppedError;
			return false;
		}
		if (!Found.IsSet())
		{
			OutError = LocatorError + TEXT(". Call blender.status for details; blender.install downloads the pinned LTS (asks the user first) or blender.set_path points at an existing install.");
			return false;
		}
		const FBlenderInstall Install = Found.GetValue();
		if (!Install.MeetsMinimum())
		{
			const UTessaronSettings* Settings = UTessaronSettings::Get();
			OutError = FString::Printf(TEXT("Blender %s at %s is older than the minimum (%s)."), *Install.Version, *Install.Executable,
				Settings ? *Settings->MinBlenderVersion : TEXT("4.2"));
			return false;
		}
		const FString Script = FPaths::Combine(GetBlenderResourcesDir(), TEXT("dravik_bridge.py"));
		if (!IFileManager::Get().FileExists(*Script))
		{
			OutError = FString::Printf(TEXT("bridge script missing: %s (broken plugin install?)"), *Script);
			return false;
		}
		// The paths go between double quotes on Blender's command line: one that holds a quote would be cut there, and
		// a Blender that could not be told its project would pass for one the user started, open to every project.
		const FString ProjectFile = TessaronProjectIdentity::GetProjectFile();
		if (ProjectFile.Contains(TEXT("\"")))
		{
			OutError = FString::Printf(TEXT("the project's path holds a double quote, which Blender's command line cannot carry: %s. Rename that folder to start Blender from this project."),
				*ProjectFile);
			return false;
		}
		const FString LogsDir = FPaths::Combine(GetBlenderWorkDir(), TEXT("logs"));
		IFileManager::Get().MakeDirectory(*LogsDir, true);
		const bool bWorker = Session.Kind == EBlenderSessionKind::Worker;
		const FString LogFile = FPaths::Combine(LogsDir,
			FString::Printf(TEXT("%s_%s.log"), bWorker ? TEXT("worker") : TEXT("gui"), *FDateTime::Now().ToString(TEXT("%Y%m%d_%H%M%S"))));
		int32 PortMin = 0;
		int32 PortMax = 0;
		FBlenderSessionManager::GetBridgePortRange(PortMin, PortMax);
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
		// Whose Blender it is, for the editors of other projects (and this one after a restart) to tell by asking.
		if (!ProjectFile.IsEmpty())
		{
			Params += FString::Printf(TEXT(" --project \"%s\""), *ProjectFile);
		}
		void* ReadPipe = nullptr;
		void* WritePipe = nullptr;
		if (!FPlatformProcess::CreatePipe(ReadPipe, WritePipe))
		{
			OutError = TEXT("CreatePipe failed");
			return false;
		}
		uint32 Pid = 0;
		FProcHandle Process = FPlatformProcess::CreateProc(*Install.Executable, *Params, false, bWorker, bWorker, &Pid, 0, nullptr, WritePipe);
		if (!Process.IsValid())
		{
			FPlatformProcess::ClosePipe(ReadPipe, WritePipe);
			OutError = FString::Printf(TEXT("could not start %s"), *Install.Executable);
			return false;
		}
		Session.Process = Process;
		Session.Pid = Pid;
		FStartupOutput Output;
		const double StartedAt = FPlatformTime::Seconds();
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
			if (Output.Append(Chunk) || bUnendedReadyLine || Session.bStopRequested || !FPlatformProcess::IsProcRunning(Process)
				|| Now - StartedAt > ReadyWaitSeconds)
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
		if (Session.bStopRequested)
		{
			KillTree(Session);
			OutError = FBlenderBridgeClient::StoppedError;
			return false;
		}
		if (Port <= 0)
		{
			KillTree(Session);
			OutError = FString::Printf(TEXT("Blender %s did not start the bridge. Output tail:\n%s"), *Install.Version, *Output.GetTail());
			return false;
		}
		Session.Port = Port;
		Session.Backend = TEXT("dravik_bridge");
		Session.LogFile = LogFile;
		Session.Install = Install;
		Session.StartedAt = Session.LastUsedAt = FPlatformTime::Seconds();
		if (!Connect(Session, Token, OutError))
		{
			KillTree(Session);
			if (Session.bStopRequested)
			{
				OutError = FBlenderBridgeClient::StoppedError;
			}
			return false;
		}
		{
			FScopeLock Busy(&Session.BusyLock);
			TSharedPtr<FJsonObject> Reply;
			FString InfoError;
			// The add-on answers on Blender's main thread, which a loaded machine may take well past the ready line to
			// reach: the launch is not done before it has, so the wait runs on to the end of the start-up budget.
			const double HandshakeSeconds = FMath::Max(AddonInfoTimeoutSeconds, ReadyWaitSeconds - (FPlatformTime::Seconds() - StartedAt));
			if (Session.Client->Request(TEXT("get_addon_info"), nullptr, HandshakeSeconds, Reply, InfoError))
			{
				const TSharedPtr<FJsonObject>* Result = nullptr;
				if (Reply->TryGetObjectField(TEXT("result"), Result))
				{
					Session.AddonInfo = *Result;
				}
			}
		}
		if (Session.bStopRequested)
		{
			Session.Client->Close();
			KillTree(Session);
			OutError = FBlenderBridgeClient::StoppedError;
			return false;
		}
		UE_LOG(LogTessaron, Log, TEXT("Dravik \u2014 Blender %s %s started (pid %u, port %d, log %s)"), *Install.Version,
			bWorker ? TEXT("worker") : TEXT("GUI"), Pid, Port, *LogFile);
		return true;
	}
}
