#include "ChildProcess.h"

#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <fcntl.h>
#include <thread>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace EndpointTest
{
	FChildProcess::FChildProcess(const std::vector<std::string>& Argv, const std::map<std::string, std::string>& ExtraEnv)
	{
		int Pipe[2];
		if (pipe2(Pipe, O_CLOEXEC) != 0)
		{
			return;
		}
		std::vector<std::string> EnvStrings;
		for (char** Entry = environ; *Entry; ++Entry)
		{
			const std::string Text = *Entry;
			if (!ExtraEnv.count(Text.substr(0, Text.find('='))))
			{
				EnvStrings.push_back(Text);
			}
		}
		for (const auto& [Name, Value] : ExtraEnv)
		{
			EnvStrings.push_back(Name + "=" + Value);
		}
		std::vector<char*> Args;
		for (const std::string& Arg : Argv)
		{
			Args.push_back(const_cast<char*>(Arg.c_str()));
		}
		Args.push_back(nullptr);
		std::vector<char*> Env;
		for (const std::string& Entry : EnvStrings)
		{
			Env.push_back(const_cast<char*>(Entry.c_str()));
		}
		Env.push_back(nullptr);

		Pid = fork();
		if (Pid == 0)
		{
			dup2(Pipe[1], STDERR_FILENO);
			const int Null = open("/dev/null", O_RDWR);
			dup2(Null, STDIN_FILENO);
			dup2(Null, STDOUT_FILENO);
			execve(Args[0], Args.data(), Env.data());
			_exit(127);
		}
		close(Pipe[1]);
		ErrFd = Pipe[0];
		fcntl(ErrFd, F_SETFL, O_NONBLOCK);
	}

	FChildProcess::~FChildProcess()
	{
		if (Pid > 0 && !HasExited())
		{
			kill(Pid, SIGKILL);
			int Code = 0;
			WaitForExit(10000, Code);
		}
		if (ErrFd >= 0)
		{
			close(ErrFd);
		}
	}

	void FChildProcess::Signal(int SignalNumber)
	{
		if (Pid > 0 && !bExited)
		{
			kill(Pid, SignalNumber);
		}
	}

	void FChildProcess::Drain()
	{
		char Buffer[4096];
		ssize_t Count;
		while (ErrFd >= 0 && (Count = read(ErrFd, Buffer, sizeof(Buffer))) > 0)
		{
			ErrText.append(Buffer, static_cast<size_t>(Count));
		}
	}

	bool FChildProcess::HasExited()
	{
		if (bExited || Pid <= 0)
		{
			return true;
		}
		int Status = 0;
		if (waitpid(Pid, &Status, WNOHANG) == Pid)
		{
			bExited = true;
			ExitCode = WIFEXITED(Status) ? WEXITSTATUS(Status) : 128 + WTERMSIG(Status);
		}
		return bExited;
	}

	bool FChildProcess::WaitForExit(int TimeoutMs, int& OutCode)
	{
		const auto Deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(TimeoutMs);
		while (!HasExited())
		{
			Drain();
			if (std::chrono::steady_clock::now() > Deadline)
			{
				return false;
			}
			std::this_thread::sleep_for(std::chrono::milliseconds(10));
		}
		Drain();
		OutCode = ExitCode;
		return true;
	}

	std::string FChildProcess::StdErr()
	{
		Drain();
		return ErrText;
	}
}
