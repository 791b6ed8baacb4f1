#include "EditorProcess.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstring>

extern char** environ;

namespace CoreModuleTest
{
	namespace
	{
		double NowSeconds()
		{
			return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
		}
	}

	FEditorProcess::FEditorProcess(const std::string& Program, const std::vector<std::string>& Args, const std::vector<std::string>& ExtraEnv)
	{
		int Pipe[2];
		if (pipe(Pipe) != 0)
		{
			return;
		}
		posix_spawn_file_actions_t Actions;
		posix_spawn_file_actions_init(&Actions);
		posix_spawn_file_actions_adddup2(&Actions, Pipe[1], STDERR_FILENO);
		posix_spawn_file_actions_addclose(&Actions, Pipe[0]);
		posix_spawn_file_actions_addopen(&Actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);

		std::vector<std::string> Env;
		for (char** Entry = environ; *Entry != nullptr; ++Entry)
		{
			const std::string Text(*Entry);
			bool bReplaced = false;
			for (const std::string& Extra : ExtraEnv)
			{
				bReplaced = bReplaced || Text.compare(0, Extra.find('=') + 1, Extra, 0, Extra.find('=') + 1) == 0;
			}
			if (!bReplaced)
			{
				Env.push_back(Text);
			}
		}
		Env.insert(Env.end(), ExtraEnv.begin(), ExtraEnv.end());

		std::vector<char*> Argv{const_cast<char*>(Program.c_str())};
		for (const std::string& Arg : Args)
		{
			Argv.push_back(const_cast<char*>(Arg.c_str()));
		}
		Argv.push_back(nullptr);
		std::vector<char*> Envp;
		for (std::string& Entry : Env)
		{
			Envp.push_back(Entry.data());
		}
		Envp.push_back(nullptr);

		if (posix_spawn(&Pid, Program.c_str(), &Actions, nullptr, Argv.data(), Envp.data()) != 0)
		{
			Pid = -1;
		}
		posix_spawn_file_actions_destroy(&Actions);
		close(Pipe[1]);
		StderrFd = Pipe[0];
	}

	FEditorProcess::~FEditorProcess()
	{
		if (Pid > 0 && !bReaped)
		{
			kill(Pid, SIGKILL);
			Wait();
		}
		if (StderrFd >= 0)
		{
			close(StderrFd);
		}
	}

	std::optional<std::string> FEditorProcess::WaitForLine(const std::string& Text, double SafetySeconds)
	{
		const double Deadline = NowSeconds() + SafetySeconds;
		while (true)
		{
			for (size_t End = Buffer.find('\n'); End != std::string::npos; End = Buffer.find('\n'))
			{
				std::string Line = Buffer.substr(0, End);
				Buffer.erase(0, End + 1);
				Lines.push_back(Line);
				if (Line.find(Text) != std::string::npos)
				{
					return Line;
				}
			}
			const double Left = Deadline - NowSeconds();
			if (StderrFd < 0 || Left <= 0)
			{
				return std::nullopt;
			}
			pollfd Poll{StderrFd, POLLIN, 0};
			if (poll(&Poll, 1, static_cast<int>(Left * 1000) + 1) <= 0)
			{
				continue;
			}
			char Chunk[4096];
			const ssize_t Read = read(StderrFd, Chunk, sizeof(Chunk));
			if (Read <= 0)
			{
				close(StderrFd);
				StderrFd = -1;
				return std::nullopt;
			}
			Buffer.append(Chunk, static_cast<size_t>(Read));
		}
	}

	void FEditorProcess::Signal(int SignalNumber)
	{
		if (Pid > 0 && !bReaped)
		{
			kill(Pid, SignalNumber);
		}
	}

	int FEditorProcess::Wait()
	{
		if (Pid <= 0)
		{
			return -1;
		}
		if (!bReaped)
		{
			int Status = 0;
			while (waitpid(Pid, &Status, 0) < 0 && errno == EINTR)
			{
			}
			bReaped = true;
			ExitCode = WIFEXITED(Status) ? WEXITSTATUS(Status) : 128 + WTERMSIG(Status);
		}
		return ExitCode;
	}

	std::optional<FHttpAnswer> HttpGet(int Port, const std::string& Path, double SafetySeconds)
	{
		const int Fd = socket(AF_INET, SOCK_STREAM, 0);
		sockaddr_in Address{};
		Address.sin_family = AF_INET;
		Address.sin_port = htons(static_cast<uint16_t>(Port));
		Address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
		if (connect(Fd, reinterpret_cast<sockaddr*>(&Address), sizeof(Address)) != 0)
		{
			close(Fd);
			return std::nullopt;
		}
		const std::string Request = "GET " + Path + " HTTP/1.1\r\nHost: 127.0.0.1:" + std::to_string(Port) + "\r\nConnection: close\r\n\r\n";
		if (send(Fd, Request.data(), Request.size(), MSG_NOSIGNAL) != static_cast<ssize_t>(Request.size()))
		{
			close(Fd);
			return std::nullopt;
		}

		std::string Raw;
		const double Deadline = NowSeconds() + SafetySeconds;
		while (NowSeconds() < Deadline)
		{
			pollfd Poll{Fd, POLLIN, 0};
			if (poll(&Poll, 1, 100) <= 0)
			{
				continue;
			}
			char Chunk[4096];
			const ssize_t Read = recv(Fd, Chunk, sizeof(Chunk), 0);
			if (Read <= 0)
			{
				break;
			}
			Raw.append(Chunk, static_cast<size_t>(Read));
			// Stop once the whole body that Content-Length announces has arrived (keep-alive servers).
			const size_t HeaderEnd = Raw.find("\r\n\r\n");
			const size_t LengthAt = Raw.find("Content-Length: ");
			if (HeaderEnd != std::string::npos && LengthAt != std::string::npos && LengthAt < HeaderEnd)
			{
				const size_t Length = std::stoul(Raw.substr(LengthAt + 16));
				if (Raw.size() >= HeaderEnd + 4 + Length)
				{
					break;
				}
			}
		}
		close(Fd);

		const size_t HeaderEnd = Raw.find("\r\n\r\n");
		if (Raw.compare(0, 9, "HTTP/1.1 ") != 0 || HeaderEnd == std::string::npos)
		{
			return std::nullopt;
		}
		FHttpAnswer Answer;
		Answer.Status = std::stoi(Raw.substr(9, 3));
		Answer.Body = Raw.substr(HeaderEnd + 4);
		return Answer;
	}
}
