// A second process for the cross-process tests: takes and releases the compile lock, holds its byte
// lock, or writes its instance and activity files, as the test tells it on the command line.
// Protocol: prints "ready", waits for the line "go", runs the command, prints its result and then stays
// alive until its standard input ends.
#include "CoreMinimal.h"
#include "HAL/PlatformMisc.h"
#include "HAL/PlatformProcess.h"
#include "StandIn/LogCapture.h"
#include "StandIn/Project.h"
#include "StandIn/StringInterop.h"
#include "TessaronCompileLock.h"
#include "Instance/TessaronCompileLockFiles.h"
#include "TessaronInstanceFiles.h"
#include "TessaronRestartLock.h"

#include <cstdlib>
#include <iostream>
#include <memory>
#include <string>

namespace
{
	FString Arg(char** Argv, int Index)
	{
		return StandIn::FromUtf8(Argv[Index]);
	}

	void WaitForEndOfInput()
	{
		std::string Line;
		while (std::getline(std::cin, Line))
		{
		}
	}
}

int main(int Argc, char** Argv)
{
	StandIn::SetLogToStderr(false);
	if (Argc < 2)
	{
		std::cerr << "usage: corefiles_child <command> [args]\n";
		return 2;
	}
	const FString Project = FPlatformMisc::GetEnvironmentVariable(TEXT("DRAVIK_TEST_PROJECT"));
	if (!Project.IsEmpty())
	{
		StandIn::SetProjectFile(Project);
	}

	std::cout << "ready" << std::endl;
	std::string Go;
	if (!std::getline(std::cin, Go) || Go != "go")
	{
		return 3;
	}

	const std::string Command = Argv[1];
	std::unique_ptr<TessaronCompileLock::FScopedLockFile> HeldByte;
	if (Command == "acquire" && Argc == 6)
	{
		const TessaronCompileLock::FDecision Decision = TessaronCompileLock::TryAcquire(
			Arg(Argv, 2), Arg(Argv, 3), Arg(Argv, 4), std::atoi(Argv[5]), static_cast<int32>(FPlatformProcess::GetCurrentProcessId()));
		if (Decision.bAcquired)
		{
			std::cout << "granted" << std::endl;
		}
		else
		{
			std::cout << "refused|" << StandIn::ToUtf8(Decision.Holder) << "|" << Decision.HolderPid << "|"
					  << StandIn::ToUtf8(Decision.HolderKind) << "|" << StandIn::ToUtf8(Decision.Action) << "|"
					  << Decision.RetryAfterSeconds << std::endl;
		}
	}
	else if (Command == "release" && Argc == 3)
	{
		TessaronCompileLock::Release(Arg(Argv, 2));
		std::cout << "released" << std::endl;
	}
	else if (Command == "hold-byte" && Argc == 2)
	{
		HeldByte = std::make_unique<TessaronCompileLock::FScopedLockFile>(TessaronCompileLock::GetLockFilePath(), 5.0);
		std::cout << (HeldByte->IsLocked() ? "locked" : "not-locked") << std::endl;
	}
	else if (Command == "instance" && Argc == 3)
	{
		const bool bWritten = TessaronInstanceFiles::WriteInstanceFile(std::atoi(Argv[2]));
		TessaronRestartLock::RecordActivity(TEXT("child-session"));
		std::cout << (bWritten ? "written" : "failed") << std::endl;
	}
	else
	{
		std::cerr << "unknown command\n";
		return 2;
	}

	WaitForEndOfInput();
	return 0;
}
