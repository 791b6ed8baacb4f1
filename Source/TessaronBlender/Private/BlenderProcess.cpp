#include "BlenderProcess.h"

#include "HAL/PlatformProcess.h"
#include "HAL/PlatformTime.h"

namespace BlenderProcess
{
	FBlenderProcessResult RunToEnd(const FString& Executable, const FString& Params, double TimeLimitSeconds)
	{
		FBlenderProcessResult Result;
		void* OutRead = nullptr;
		void* OutWrite = nullptr;
		void* ErrRead = nullptr;
		void* ErrWrite = nullptr;
		if (!FPlatformProcess::CreatePipe(OutRead, OutWrite) || !FPlatformProcess::CreatePipe(ErrRead, ErrWrite))
		{
			FPlatformProcess::ClosePipe(OutRead, OutWrite);
			return Result;
		}
		FProcHandle Process = FPlatformProcess::CreateProc(*Executable, *Params, false, true, true, nullptr, 0, nullptr, OutWrite, nullptr, ErrWrite);
		if (!Process.IsValid())
		{
			FPlatformProcess::ClosePipe(OutRead, OutWrite);
			FPlatformProcess::ClosePipe(ErrRead, ErrWrite);
			return Result;
		}
		Result.bStarted = true;
		const double Deadline = FPlatformTime::Seconds() + TimeLimitSeconds;
		for (;;)
		{
			Result.StdOut += FPlatformProcess::ReadPipe(OutRead);
			Result.StdErr += FPlatformProcess::ReadPipe(ErrRead);
			if (!FPlatformProcess::IsProcRunning(Process))
			{
				break;
			}
			if (FPlatformTime::Seconds() >= Deadline)
			{
				Result.bTimedOut = true;
				FPlatformProcess::TerminateProc(Process, true);
				break;
			}
			FPlatformProcess::Sleep(0.02f);
		}
		FPlatformProcess::WaitForProc(Process);
		Result.StdOut += FPlatformProcess::ReadPipe(OutRead);
		Result.StdErr += FPlatformProcess::ReadPipe(ErrRead);
		int32 Code = -1;
		if (!Result.bTimedOut && FPlatformProcess::GetProcReturnCode(Process, &Code))
		{
			Result.ReturnCode = Code;
		}
		FPlatformProcess::CloseProc(Process);
		FPlatformProcess::ClosePipe(OutRead, OutWrite);
		FPlatformProcess::ClosePipe(ErrRead, ErrWrite);
		return Result;
	}
}
