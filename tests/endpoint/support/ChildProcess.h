// A child process for end-to-end tests: started with an argument vector and extra environment, its
// standard error collected, stopped with a signal.
#pragma once

#include <map>
#include <string>
#include <sys/types.h>
#include <vector>

namespace EndpointTest
{
	class FChildProcess
	{
	public:
		FChildProcess(const std::vector<std::string>& Argv, const std::map<std::string, std::string>& ExtraEnv);
		~FChildProcess();

		bool IsStarted() const { return Pid > 0; }
		pid_t GetPid() const { return Pid; }
		void Signal(int SignalNumber);
		// Waits up to TimeoutMs for the exit; true when it exited (OutCode is the exit code, or 128 + signal).
		bool WaitForExit(int TimeoutMs, int& OutCode);
		bool HasExited();
		// What the child wrote to standard error so far.
		std::string StdErr();

	private:
		void Drain();

		pid_t Pid = -1;
		int ErrFd = -1;
		std::string ErrText;
		bool bExited = false;
		int ExitCode = -1;
	};
}
