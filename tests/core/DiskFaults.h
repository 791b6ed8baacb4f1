// A full or read-only disk in a test, without one: the system's own error codes made to reach a write's error path.
#pragma once

#include "TessaronOwnedFiles.h"

#include <csignal>
#include <sys/resource.h>

namespace TessaronTest
{
	// While it lives, every Step of the plug-in's own writes fails as the system fails it with Code (ENOSPC for a
	// full disk, EROFS for a read-only one, EACCES for a folder the editor may not write).
	class FFailedWriteStep
	{
	public:
		FFailedWriteStep(TessaronOwnedFiles::EWriteStep InStep, int Code) : Step(InStep) { TessaronOwnedFiles::FailWriteStepForTests(Step, Code); }
		~FFailedWriteStep() { TessaronOwnedFiles::FailWriteStepForTests(Step, 0); }
		FFailedWriteStep(const FFailedWriteStep&) = delete;
		FFailedWriteStep& operator=(const FFailedWriteStep&) = delete;

	private:
		TessaronOwnedFiles::EWriteStep Step;
	};

	// A full disk as the system itself reports it: while it lives no file of this process may grow past Bytes, and a
	// write beyond that fails part way (EFBIG).
	class FFileSizeLimit
	{
	public:
		explicit FFileSizeLimit(rlim_t Bytes)
		{
			std::signal(SIGXFSZ, SIG_IGN);
			getrlimit(RLIMIT_FSIZE, &Saved);
			rlimit Small = Saved;
			Small.rlim_cur = Bytes;
			setrlimit(RLIMIT_FSIZE, &Small);
		}
		~FFileSizeLimit() { setrlimit(RLIMIT_FSIZE, &Saved); }
		FFileSizeLimit(const FFileSizeLimit&) = delete;
		FFileSizeLimit& operator=(const FFileSizeLimit&) = delete;

	private:
		rlimit Saved{};
	};
}
