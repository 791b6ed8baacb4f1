#pragma once

// The stand-in editor as a real child process: argument vector (no shell), its own environment additions,
// and its standard error read line by line.

#include <optional>
#include <string>
#include <vector>

#include <sys/types.h>

namespace CoreModuleTest
{
	class FEditorProcess
	{
	public:
		FEditorProcess(const std::string& Program, const std::vector<std::string>& Args, const std::vector<std::string>& ExtraEnv);
		~FEditorProcess();

		FEditorProcess(const FEditorProcess&) = delete;
		FEditorProcess& operator=(const FEditorProcess&) = delete;

		bool IsStarted() const { return Pid > 0; }
		pid_t GetPid() const { return Pid; }

		// Reads standard error until a line contains Text; that line, or nothing at the end of output or after
		// SafetySeconds (a hung child must not hang the suite). Every line read is kept in Lines.
		std::optional<std::string> WaitForLine(const std::string& Text, double SafetySeconds = 60.0);

		void Signal(int SignalNumber);
		// Reaps the child; its exit code, or 128 + the signal that ended it.
		int Wait();

		std::vector<std::string> Lines;

	private:
		pid_t Pid = -1;
		int StderrFd = -1;
		std::string Buffer;
		bool bReaped = false;
		int ExitCode = -1;
	};

	// A minimal HTTP/1.1 GET to 127.0.0.1:Port; the status code and body, or nothing when no answer came.
	struct FHttpAnswer
	{
		int Status = 0;
		std::string Body;
	};
	std::optional<FHttpAnswer> HttpGet(int Port, const std::string& Path, double SafetySeconds = 30.0);
}
