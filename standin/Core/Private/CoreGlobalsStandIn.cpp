// The engine-wide flags of CoreGlobals.h and the core log categories.
#include "CoreGlobals.h"
#include "StandIn/Globals.h"
#include "Misc/CommandLine.h"
#include "Misc/Parse.h"

#include <atomic>
#include <mutex>

bool GIsEditor = true;
bool GIsRunningUnattendedScript = false;
bool GIsAutomationTesting = false;
bool GIsClient = true;
bool GIsServer = true;
bool GIsPlayInEditorWorld = false;
bool GIsSilent = false;
bool GIsCriticalError = false;
uint64 GFrameCounter = 0;
ITransaction* GUndo = nullptr;
bool GIsTransacting = false;

DEFINE_LOG_CATEGORY(LogTemp);
DEFINE_LOG_CATEGORY(LogCore);
DEFINE_LOG_CATEGORY(LogInit);
DEFINE_LOG_CATEGORY(LogExit);
DEFINE_LOG_CATEGORY(LogExec);
DEFINE_LOG_CATEGORY(LogHAL);
DEFINE_LOG_CATEGORY(LogOutputDevice);
DEFINE_LOG_CATEGORY(LogSerialization);
DEFINE_LOG_CATEGORY(LogStats);

namespace
{
	std::atomic<bool> GRunningCommandlet{false};
	std::atomic<bool> GExitRequested{false};

	struct FExitReason
	{
		std::mutex Mutex;
		FString Reason;
	};

	FExitReason& ExitReason()
	{
		static FExitReason* Instance = new FExitReason();
		return *Instance;
	}
}

bool IsRunningCommandlet()
{
	return GRunningCommandlet.load();
}

bool IsRunningGame()
{
	return false;
}

bool IsRunningDedicatedServer()
{
	return false;
}

bool IsAllowCommandletRendering()
{
	return FParse::Param(FCommandLine::Get(), TEXT("AllowCommandletRendering"));
}

bool IsEngineExitRequested()
{
	return GExitRequested.load();
}

void RequestEngineExit(const TCHAR* ReasonString)
{
	{
		FExitReason& R = ExitReason();
		std::lock_guard<std::mutex> Lock(R.Mutex);
		R.Reason = ReasonString ? FString(ReasonString) : FString();
	}
	UE_LOG(LogCore, Log, TEXT("Engine exit requested (reason: %s)"), ReasonString ? ReasonString : TEXT(""));
	GExitRequested.store(true);
}

void RequestEngineExit(const FString& ReasonString)
{
	RequestEngineExit(*ReasonString);
}

namespace StandIn
{
	void SetRunningCommandlet(bool bRunning)
	{
		GRunningCommandlet.store(bRunning);
	}

	void ResetEngineExitRequest()
	{
		FExitReason& R = ExitReason();
		std::lock_guard<std::mutex> Lock(R.Mutex);
		R.Reason = FString();
		GExitRequested.store(false);
	}

	FString GetEngineExitReason()
	{
		FExitReason& R = ExitReason();
		std::lock_guard<std::mutex> Lock(R.Mutex);
		return R.Reason;
	}
}
