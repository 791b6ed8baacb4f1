// Stopping Blender sessions, idling the worker out, the status and the editor's exit: slots are emptied at once,
// and whatever waits on a Blender (its answer to shutdown, its exit) runs in the background.
#include "BlenderSession.h"

#include "BlenderLauncher.h"
#include "BlenderSessionInternal.h"
#include "BlenderWindowRecord.h"
#include "HAL/PlatformTime.h"
#include "Misc/ScopeLock.h"
#include "TessaronLog.h"
#include "TessaronSettings.h"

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
	// Until it has gone, no search takes the Blender being stopped for one the user started.
	if (How.bKillProcess)
	{
		StoppingPorts.Add(Slot->Port);
	}
	Slot.Reset();
}

void FBlenderSessionManager::CancelStart(const TSharedPtr<FPendingStart>& Start, const TCHAR* Label, TArray<FString>& OutStopped)
{
	if (!Start.IsValid())
	{
		return;
	}
	// The starting thread sees the flag within a read of Blender's output or of a reply, kills what it started
	// and tells everyone waiting for it. A search that would start nothing is ended without a word.
	Start->Session->bStopRequested = true;
	if (Start->Launch != ELaunch::Never)
	{
		OutStopped.AddUnique(Label);
	}
}

void FBlenderSessionManager::FinishStoppedSessions(const TArray<FStoppedSession>& Stopped)
{
	using namespace BlenderSessionImpl;
	for (const FStoppedSession& Entry : Stopped)
	{
		FBlenderSession& Session = *Entry.Session;
		if (Entry.bKillProcess && Session.Kind == EBlenderSessionKind::External && !Session.Process.IsValid())
		{
			// An adopted window of this project's is the process that holds its port: the wait for its exit and the
			// kill go to that process, opened while it still holds the port. One that has let go of it has quit by
			// itself, and its process id may be another's soon.
			FProcHandle Handle = FPlatformProcess::OpenProcess(Session.OwnerPid);
			if (Handle.IsValid() && Session.IsAlive())
			{
				Session.Process = Handle;
			}
			else if (Handle.IsValid())
			{
				FPlatformProcess::CloseProc(Handle);
			}
		}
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
			FScopeLock Guard(&Lock);
			StoppingPorts.RemoveSingle(Session.Port);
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

void FBlenderSessionManager::FinishStoppedSessionsInBackground(TArray<FStoppedSession> Stopped)
{
	if (Stopped.Num() > 0)
	{
		RunInBackground([this, Stopped = MoveTemp(Stopped)]() { FinishStoppedSessions(Stopped); });
	}
}

TSharedRef<FJsonObject> FBlenderSessionManager::Stop(const FString& Which, bool bForce)
{
	TArray<FString> Stopped;
	TArray<FStoppedSession> ToFinish;
	{
		// Only the slots are emptied here: asking Blender to quit and waiting for it happen in the background.
		FScopeLock Guard(&Lock);
		const bool bAll = Which.Equals(TEXT("all"), ESearchCase::IgnoreCase);
		const FStoppedSession Quit{nullptr, true, !bForce};
		// A Blender that has exited, or that the user has quit, is not reported as stopped.
		if (bAll || Which.Equals(TEXT("worker"), ESearchCase::IgnoreCase))
		{
			BlenderSessionImpl::ClearIfExited(Worker);
			TakeSlot(Worker, TEXT("worker"), Quit, Stopped, ToFinish);
			CancelStart(WorkerStart, TEXT("worker"), Stopped);
		}
		if (bAll || Which.Equals(TEXT("gui"), ESearchCase::IgnoreCase))
		{
			BlenderSessionImpl::ClearIfExited(Gui);
			ForgetGoneExternalLocked();
			TakeSlot(Gui, TEXT("gui"), Quit, Stopped, ToFinish);
			CancelStart(GuiStart, TEXT("gui"), Stopped);
			// The window an editor of this project started stays this project's once that editor has left it (a
			// restart): it is quit as that editor would have quit it. A Blender the user started, and a window another
			// running editor of this project started, are only let go of. Looked at now: that editor may have exited
			// since the window was found.
			BlenderWindowRecord::FNotedWindow Noted;
			const bool bNoted = BlenderWindowRecord::FindNotedWindow(Noted);
			const int32 AdoptedPort = External.IsValid() ? External->Port : 0;
			if (External.IsValid() && External->bThisProjects && bNoted && Noted.IsLeft(External->Port, External->OwnerPid))
			{
				// One found busy would not answer before its command ends: it is ended as a window whose command is
				// in flight is.
				TakeSlot(External, TEXT("gui"), FStoppedSession{nullptr, true, !bForce && !External->bStillBusy}, Stopped, ToFinish);
			}
			TakeSlot(External, TEXT("external (disconnected, not quit)"), FStoppedSession(), Stopped, ToFinish);
			// That window when no call has found it since the restart (a stop as the first call): the note says
			// which it is, and its process still holds its port.
			if (bNoted && Noted.bLeftByItsEditor && Noted.Port != AdoptedPort && !OwnPortsLocked().Contains(Noted.Port))
			{
				TSharedPtr<FBlenderSession> Left = MakeShared<FBlenderSession>();
				Left->Kind = EBlenderSessionKind::External;
				Left->Port = Noted.Port;
				Left->Backend = TEXT("dravik_bridge");
				Left->OwnerPid = Noted.Pid;
				Left->bThisProjects = true;
				Left->StartedAt = Left->LastUsedAt = FPlatformTime::Seconds();
				TakeSlot(Left, TEXT("gui"), Quit, Stopped, ToFinish);
			}
		}
	}
	FinishStoppedSessionsInBackground(MoveTemp(ToFinish));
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
	const auto AddSession = [&Entries](const FBlenderSession& Session, const TCHAR* State) {
		TSharedRef<FJsonObject> Entry = Session.ToJson();
		Entry->SetStringField(TEXT("state"), State);
		Entries.Add(MakeShared<FJsonValueObject>(Entry));
	};
	const auto AddOwn = [&Entries, &AddSession](const TSharedPtr<FBlenderSession>& Slot, const TSharedPtr<FPendingStart>& Start) {
		if (Slot.IsValid() && Slot->IsAlive())
		{
			AddSession(*Slot, Slot->bStillBusy ? TEXT("busy") : TEXT("ready"));
		}
		else if (Start.IsValid() && (Start->Session->Kind == EBlenderSessionKind::Worker || Start->bLaunching))
		{
			TSharedRef<FJsonObject> Entry = MakeShared<FJsonObject>();
			Entry->SetStringField(TEXT("kind"), FBlenderSession::KindName(Start->Session->Kind));
			Entry->SetStringField(TEXT("state"), TEXT("starting"));
			Entries.Add(MakeShared<FJsonValueObject>(Entry));
		}
	};
	AddOwn(Worker, WorkerStart);
	AddOwn(Gui, GuiStart);
	// The user may quit the Blender the editor adopted at any time: it is listed as gone once, then forgotten.
	if (const TSharedPtr<FBlenderSession> Gone = ForgetGoneExternalLocked())
	{
		AddSession(*Gone, TEXT("gone"));
	}
	else if (External.IsValid())
	{
		AddSession(*External, External->bStillBusy ? TEXT("busy") : TEXT("ready"));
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
	FinishStoppedSessionsInBackground(MoveTemp(ToFinish));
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
		// A Blender still starting has nothing of the user's in it yet; a search is ended.
		CancelStart(WorkerStart, TEXT("worker"), Stopped);
		CancelStart(GuiStart, TEXT("gui"), Stopped);
		LastWorkerStartError.Reset();
		LastGuiStartError.Reset();
	}
	FinishStoppedSessions(ToFinish);
	FBlenderLocator::CancelProbes();
	// Every start, search, probe, watch and stop still running was told to end; one stuck in a connect is not
	// waited out.
	if (!WaitForBackgroundWork(BlenderSessionImpl::ShutdownWaitSeconds))
	{
		UE_LOG(LogTessaron, Warning, TEXT("Dravik \u2014 Blender work still running at shut-down is left to end by itself"));
	}
}
