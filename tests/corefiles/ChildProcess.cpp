#include "ChildProcess.h"

#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <map>
#include <stdexcept>

#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace CoreFilesTest
{
	FChildProcess::FChildProcess(const std::string& Program, const std::vector<std::string>& Args, const std::vector<std::string>& Env)
	{
		int InPipe[2];
		int OutPipe[2];
		if (pipe2(InPipe, O_CLOEXEC) != 0 || pipe2(OutPipe, O_CLOEXEC) != 0)
		{
			throw std::runtime_error("pipe failed");
		}

		std::map<std::string, std::string> Environment;
		for (char** Entry = environ; *Entry; ++Entry)
		{
			const std::string Text(*Entry);
			const size_t Eq = Text.find('=');
			Environment[Text.substr(0, Eq)] = Text;
		}
		for (const std::string& Entry : Env)
		{
			Environment[Entry.substr(0, Entry.find('='))] = Entry;
		}
		std::vector<std::string> EnvStrings;
		for (const auto& [Name, Entry] : Environment)
		{
			EnvStrings.push_back(Entry);
		}

		std::vector<char*> Argv;
		Argv.push_back(const_cast<char*>(Program.c_str()));
		for (const std::string& Arg : Args)
		{
			Argv.push_back(const_cast<char*>(Arg.c_str()));
		}
		Argv.push_back(nullptr);
		std::vector<char*> Envp;
		for (std::string& Entry : EnvStrings)
		{
			Envp.push_back(Entry.data());
		}
		Envp.push_back(nullptr);

		posix_spawn_file_actions_t Actions;
		posix_spawn_file_actions_init(&Actions);
		posix_spawn_file_actions_adddup2(&Actions, InPipe[0], STDIN_FILENO);
		posix_spawn_file_actions_adddup2(&Actions, OutPipe[1], STDOUT_FILENO);
		const int Error = posix_spawn(&ChildPid, Program.c_str(), &Actions, nullptr, Argv.data(), Envp.data());
		posix_spawn_file_actions_destroy(&Actions);
		close(InPipe[0]);
		close(OutPipe[1]);
		StdinFd = InPipe[1];
		StdoutFd = OutPipe[0];
		if (Error != 0)
		{
			close(StdinFd);
			close(StdoutFd);
			throw std::runtime_error("cannot start " + Program + ": " + std::strerror(Error));
		}
	}

	FChildProcess::~FChildProcess()
	{
		CloseStdin();
		if (!bReaped && ChildPid > 0)
		{
			kill(ChildPid, SIGKILL);
			Wait();
		}
		if (StdoutFd >= 0)
		{
			close(StdoutFd);
		}
	}

	std::optional<std::string> FChildProcess::ReadLine(double SafetySeconds)
	{
		const auto Deadline = std::chrono::steady_clock::now() + std::chrono::duration<double>(SafetySeconds);
		for (;;)
		{
			const size_t Newline = Buffer.find('\n');
			if (Newline != std::string::npos)
			{
				std::string Line = Buffer.substr(0, Newline);
				Buffer.erase(0, Newline + 1);
				return Line;
			}
			const auto Left = std::chrono::duration_cast<std::chrono::milliseconds>(Deadline - std::chrono::steady_clock::now()).count();
			if (Left <= 0)
			{
				return std::nullopt;
			}
			pollfd Poll = {StdoutFd, POLLIN, 0};
			if (poll(&Poll, 1, static_cast<int>(Left)) <= 0)
			{
				continue;
			}
			char Chunk[512];
			const ssize_t Got = read(StdoutFd, Chunk, sizeof(Chunk));
			if (Got < 0 && errno == EINTR)
			{
				continue;
			}
			if (Got <= 0)
			{
				return std::nullopt;
			}
			Buffer.append(Chunk, static_cast<size_t>(Got));
		}
	}

	void FChildProcess::WriteLine(const std::string& Line)
	{
		const std::string Text = Line + "\n";
		size_t Done = 0;
		while (StdinFd >= 0 && Done < Text.size())
		{
			const ssize_t Wrote = write(StdinFd, Text.data() + Done, Text.size() - Done);
			if (Wrote < 0 && errno == EINTR)
			{
				continue;
			}
			if (Wrote <= 0)
			{
				break;
			}
			Done += static_cast<size_t>(Wrote);
		}
	}

	void FChildProcess::CloseStdin()
	{
		if (StdinFd >= 0)
		{
			close(StdinFd);
			StdinFd = -1;
		}
	}

	int FChildProcess::Wait()
	{
		if (bReaped)
		{
			return ExitCode;
		}
		CloseStdin();
		int Status = 0;
		while (waitpid(ChildPid, &Status, 0) < 0 && errno == EINTR)
		{
		}
		bReaped = true;
		ExitCode = WIFEXITED(Status) ? WEXITSTATUS(Status) : 128 + WTERMSIG(Status);
		return ExitCode;
	}

	pid_t DeadPid()
	{
		FChildProcess Child("/bin/sh", {"-c", "exit 0"});
		const pid_t Pid = Child.Pid();
		Child.Wait();
		return Pid;
	}

	std::string ChildHelperPath()
	{
		return CORE_FILES_CHILD_PATH;
	}
}
