/*
 * Runs an executable to its end and collects what it prints, under a time limit and an optional
 * stop flag. One loop polls both pipes, then looks for exit, stop and deadline, and feeds each
 * stream to its own bounded buffer. The buffers become text only after the process has ended and
 * the pipes were read a last time.
 */
#include "BlenderProcess.h"

#include "HAL/PlatformProcess.h"
#include "HAL/PlatformTime.h"

namespace BlenderProcessImpl
{
	// One output stream, bounded: its head, its tail, and a count of what was left out between them.
	class FBoundedOutput
	{
	public:
		void Append(const FString& Chunk)
		{
			int32 From = 0;
			if (Head.Len() < BlenderProcess::KeptHeadChars)
			{
				// A chunk that crosses the head's limit is split: with room for 10 characters, a
				// chunk of 25 puts 10 here and 15 in the tail.
				From = FMath::Min(Chunk.Len(), BlenderProcess::KeptHeadChars - Head.Len());
				Head += Chunk.Left(From);
			}
			if (From >= Chunk.Len())
			{
				return;
			}
			Tail += Chunk.Mid(From);
			// Trimmed once it holds twice the tail, so each character is moved a bounded number of times.
			if (Tail.Len() > 2 * BlenderProcess::KeptTailChars)
			{
				// With a tail limit of T, a tail of 2T+1 characters adds T+1 to the count and
				// keeps the last T.
				Dropped += Tail.Len() - BlenderProcess::KeptTailChars;
				Tail.RightInline(BlenderProcess::KeptTailChars);
			}
		}

		FString ToString() const
		{
			if (Tail.Len() > BlenderProcess::KeptTailChars)
			{
				// Between trims the tail may hold up to twice its limit, so the excess is added to
				// the count here, without changing the buffer.
				const int64 Left = Dropped + (Tail.Len() - BlenderProcess::KeptTailChars);
				return Head + FString::Printf(TEXT("\n[%lld characters left out]\n"), Left) + Tail.Right(BlenderProcess::KeptTailChars);
			}
			return Dropped > 0 ? Head + FString::Printf(TEXT("\n[%lld characters left out]\n"), Dropped) + Tail : Head + Tail;
		}

	private:
		FString Head;
		FString Tail;
		int64 Dropped = 0;
	};
}

namespace BlenderProcess
{
	FBlenderProcessResult RunToEnd(const FString& Executable, const FString& Params, double TimeLimitSeconds, const std::atomic<bool>* StopFlag)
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
		BlenderProcessImpl::FBoundedOutput StdOut;
		BlenderProcessImpl::FBoundedOutput StdErr;
		const double Deadline = FPlatformTime::Seconds() + TimeLimitSeconds;
		for (;;)
		{
			const FString OutChunk = FPlatformProcess::ReadPipe(OutRead);
			const FString ErrChunk = FPlatformProcess::ReadPipe(ErrRead);
			StdOut.Append(OutChunk);
			StdErr.Append(ErrChunk);
			// Tested before the flag and the deadline, so a process that ended by itself is not
			// reported as stopped or timed out.
			if (!FPlatformProcess::IsProcRunning(Process))
			{
				break;
			}
			if (StopFlag && StopFlag->load())
			{
				Result.bStopped = true;
				FPlatformProcess::TerminateProc(Process, true);
				break;
			}
			if (FPlatformTime::Seconds() >= Deadline)
			{
				Result.bTimedOut = true;
				FPlatformProcess::TerminateProc(Process, true);
				break;
			}
			// A Blender that prints without pause is read at once, so the pipe never holds it back.
			if (OutChunk.IsEmpty() && ErrChunk.IsEmpty())
			{
				FPlatformProcess::Sleep(0.02f);
			}
		}
		FPlatformProcess::WaitForProc(Process);
		StdOut.Append(FPlatformProcess::ReadPipe(OutRead));
		StdErr.Append(FPlatformProcess::ReadPipe(ErrRead));
		Result.StdOut = StdOut.ToString();
		Result.StdErr = StdErr.ToString();
		int32 Code = -1;
		// After a kill ReturnCode keeps its default. The code must be read before CloseProc gives
		// up the handle.
		if (!Result.bTimedOut && !Result.bStopped && FPlatformProcess::GetProcReturnCode(Process, &Code))
		{
			Result.ReturnCode = Code;
		}
		FPlatformProcess::CloseProc(Process);
		FPlatformProcess::ClosePipe(OutRead, OutWrite);
		FPlatformProcess::ClosePipe(ErrRead, ErrWrite);
		return Result;
	}
}
