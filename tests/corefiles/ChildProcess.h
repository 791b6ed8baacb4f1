// A real child process for cross-process tests: argument vector (no shell), its standard input and
// output as pipes, blocking line reads.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include <sys/types.h>

namespace CoreFilesTest
{
	class FChildProcess
	{
	public:
		// Starts Program with Args (Program itself is argv[0]); Env entries "NAME=value" are added to (or
		// replace those of) this process's environment.
		FChildProcess(const std::string& Program, const std::vector<std::string>& Args, const std::vector<std::string>& Env = {});
		~FChildProcess();

		FChildProcess(const FChildProcess&) = delete;
		FChildProcess& operator=(const FChildProcess&) = delete;

		pid_t Pid() const { return ChildPid; }

		// The next line of the child's standard output, without its line break; nothing at end of output
		// or when no line came within SafetySeconds (a hung child must not hang the suite).
		std::optional<std::string> ReadLine(double SafetySeconds = 60.0);

		void WriteLine(const std::string& Line);
		// End of input: the helper children treat it as "exit now".
		void CloseStdin();
		// Waits for the end and reaps the child; its exit code (128 + signal when a signal ended it).
		int Wait();

	private:
		pid_t ChildPid = -1;
		int StdinFd = -1;
		int StdoutFd = -1;
		std::string Buffer;
		bool bReaped = false;
		int ExitCode = -1;
	};

	// A process id that belonged to a child that has ended and been reaped.
	pid_t DeadPid();

	// Path of the helper program built beside the tests.
	std::string ChildHelperPath();
}
