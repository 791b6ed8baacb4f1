// FPlatformProcess on Linux: posix_spawn with argument vectors (never a shell), pipes, reaping, folders.
#include "HAL/PlatformProcess.h"

#include "OsText.h"
#include "PathOps.h"
#include "ProcessArguments.h"
#include "StandIn/ClockInternal.h"
#include "StandIn/ProcessLaunches.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <climits>
#include <atomic>
#include <condition_variable>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <mutex>
#include <poll.h>
#include <pwd.h>
#include <sched.h>
#include <spawn.h>
#include <string>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <sys/wait.h>
#include <thread>
#include <time.h>
#include <unistd.h>
#include <unordered_map>
#include <vector>

extern char** environ;

using namespace StandIn::Os;

namespace
{
	// One end of a pipe, as handed out through void*.
	struct FPipeEnd
	{
		int Fd = -1;
		// Bytes of a UTF-8 character that a read split; they lead the next ReadPipe.
		std::string Pending;
	};

	FPipeEnd* AsPipe(void* Pipe) { return static_cast<FPipeEnd*>(Pipe); }

	int32 DecodeWaitStatus(int Status)
	{
		if (WIFEXITED(Status))
		{
			return WEXITSTATUS(Status);
		}
		if (WIFSIGNALED(Status))
		{
			return 128 + WTERMSIG(Status);
		}
		return -1;
	}

	void RealSleep(double Seconds)
	{
		if (Seconds <= 0.0)
		{
			sched_yield();
			return;
		}
		timespec Request{};
		Request.tv_sec = static_cast<time_t>(Seconds);
		Request.tv_nsec = static_cast<long>((Seconds - static_cast<double>(Request.tv_sec)) * 1e9);
		while (nanosleep(&Request, &Request) != 0 && errno == EINTR)
		{
		}
	}

	// Children started here, so that their exit status is read once and kept.
	class FChildTable
	{
	public:
		static FChildTable& Get()
		{
			static FChildTable* Instance = new FChildTable();
			return *Instance;
		}

		void Add(pid_t Pid)
		{
			std::lock_guard<std::mutex> Lock(Mutex);
			Children[Pid] = FChild();
		}

		bool IsChild(pid_t Pid)
		{
			std::lock_guard<std::mutex> Lock(Mutex);
			return Children.count(Pid) != 0;
		}

		// Reaps the child if it has ended. Returns false when Pid is not a child tracked here.
		bool Poll(pid_t Pid, bool& bOutExited, int32& OutCode)
		{
			std::lock_guard<std::mutex> Lock(Mutex);
			auto It = Children.find(Pid);
			if (It == Children.end())
			{
				return false;
			}
			ReapLocked(Pid, It->second);
			bOutExited = It->second.bExited;
			OutCode = It->second.ExitCode;
			return true;
		}

		// Blocks until the child has ended, without holding the lock (other threads may poll meanwhile).
		void Wait(pid_t Pid)
		{
			for (;;)
			{
				bool bExited = false;
				int32 Code = 0;
				if (!Poll(Pid, bExited, Code) || bExited)
				{
					return;
				}
				siginfo_t Info{};
				// WNOWAIT leaves the child waitable so that Poll records its status under the lock.
				if (waitid(P_PID, static_cast<id_t>(Pid), &Info, WEXITED | WNOWAIT) != 0 && errno != EINTR)
				{
					std::lock_guard<std::mutex> Lock(Mutex);
					auto It = Children.find(Pid);
					if (It != Children.end() && !It->second.bExited)
					{
						It->second.bExited = true;
						It->second.ExitCode = -1;
					}
					return;
				}
			}
		}

		// Forgets the child; one still running is reaped by a helper thread when it ends.
		void Release(pid_t Pid)
		{
			bool bRunning = false;
			{
				std::lock_guard<std::mutex> Lock(Mutex);
				auto It = Children.find(Pid);
				if (It == Children.end())
				{
					return;
				}
				ReapLocked(Pid, It->second);
				bRunning = !It->second.bExited;
				Children.erase(It);
			}
			if (bRunning)
			{
				std::thread([Pid]() {
					int Status = 0;
					while (waitpid(Pid, &Status, 0) < 0 && errno == EINTR)
					{
					}
				}).detach();
			}
		}

	private:
		struct FChild
		{
			bool bExited = false;
			int32 ExitCode = -1;
		};

		static void ReapLocked(pid_t Pid, FChild& Child)
		{
			if (Child.bExited)
			{
				return;
			}
			int Status = 0;
			pid_t Result;
			do
			{
				Result = waitpid(Pid, &Status, WNOHANG);
			} while (Result < 0 && errno == EINTR);
			if (Result == Pid)
			{
				Child.bExited = true;
				Child.ExitCode = DecodeWaitStatus(Status);
			}
			else if (Result < 0)
			{
				// Someone else reaped it (or SIGCHLD is ignored): it is gone, its code unknown.
				Child.bExited = true;
				Child.ExitCode = -1;
			}
		}

		std::mutex Mutex;
		std::unordered_map<pid_t, FChild> Children;
	};

	// State letter from /proc/<pid>/stat, or 0 when unreadable.
	char ProcessState(pid_t Pid, pid_t* OutParent = nullptr)
	{
		const std::string Path = "/proc/" + std::to_string(Pid) + "/stat";
		const int Fd = open(Path.c_str(), O_RDONLY | O_CLOEXEC);
		if (Fd < 0)
		{
			return 0;
		}
		char Buffer[1024];
		const ssize_t Got = read(Fd, Buffer, sizeof(Buffer) - 1);
		close(Fd);
		if (Got <= 0)
		{
			return 0;
		}
		Buffer[Got] = '\0';
		// The command name is in parentheses and may itself contain ") ".
		const char* Close = strrchr(Buffer, ')');
		if (!Close || Close[1] != ' ' || Close[2] == '\0')
		{
			return 0;
		}
		if (OutParent)
		{
			*OutParent = static_cast<pid_t>(atoi(Close + 4));
		}
		return Close[2];
	}

	bool PidAlive(pid_t Pid)
	{
		if (Pid <= 0)
		{
			return false;
		}
		if (kill(Pid, 0) != 0 && errno != EPERM)
		{
			return false;
		}
		const char State = ProcessState(Pid);
		return State != 'Z' && State != 'X';
	}

	// All processes below Root, found through the parent links in /proc.
	std::vector<pid_t> Descendants(pid_t Root)
	{
		std::vector<std::pair<pid_t, pid_t>> Links;
		if (DIR* Proc = opendir("/proc"))
		{
			while (dirent* Entry = readdir(Proc))
			{
				char* End = nullptr;
				const long Pid = strtol(Entry->d_name, &End, 10);
				if (!End || *End != '\0' || Pid <= 0)
				{
					continue;
				}
				pid_t Parent = 0;
				if (ProcessState(static_cast<pid_t>(Pid), &Parent) != 0)
				{
					Links.emplace_back(static_cast<pid_t>(Pid), Parent);
				}
			}
			closedir(Proc);
		}
		std::vector<pid_t> Result;
		std::vector<pid_t> Frontier{Root};
		while (!Frontier.empty())
		{
			const pid_t Current = Frontier.back();
			Frontier.pop_back();
			for (const auto& [Pid, Parent] : Links)
			{
				if (Parent == Current)
				{
					Result.push_back(Pid);
					Frontier.push_back(Pid);
				}
			}
		}
		return Result;
	}

	bool HasEnded(pid_t Pid)
	{
		if (FChildTable::Get().IsChild(Pid))
		{
			siginfo_t Info{};
			Info.si_pid = 0;
			// Peek only: the status stays for GetProcReturnCode.
			if (waitid(P_PID, static_cast<id_t>(Pid), &Info, WEXITED | WNOHANG | WNOWAIT) != 0)
			{
				return true;
			}
			if (Info.si_pid == Pid)
			{
				return true;
			}
			bool bExited = false;
			int32 Code = 0;
			FChildTable::Get().Poll(Pid, bExited, Code);
			return bExited;
		}
		return !PidAlive(Pid);
	}

	struct FSpawnRequest
	{
		std::u16string Url;
		std::u16string Params;
		std::u16string WorkingDirectory;
		int StdIn = -1;  // -1: /dev/null
		int StdOut = -1; // -1: inherit
		int StdErr = -1; // -1: inherit
		bool bNewSession = false;
	};

	// Starts the program with an argument vector; 0 on failure (errno-like code in OutError).
	pid_t Spawn(const FSpawnRequest& Request, int& OutError)
	{
		const std::string Program = Utf16ToUtf8(Request.Url);
		if (Program.empty())
		{
			OutError = ENOENT;
			return 0;
		}
		std::vector<std::string> Arguments;
		Arguments.push_back(Program);
		for (const std::u16string& Argument : SplitArguments(Request.Params))
		{
			Arguments.push_back(Utf16ToUtf8(Argument));
		}
		std::vector<char*> Argv;
		for (std::string& Argument : Arguments)
		{
			Argv.push_back(Argument.data());
		}
		Argv.push_back(nullptr);

		posix_spawn_file_actions_t Actions;
		posix_spawn_file_actions_init(&Actions);
		if (Request.StdIn >= 0)
		{
			posix_spawn_file_actions_adddup2(&Actions, Request.StdIn, STDIN_FILENO);
		}
		else
		{
			posix_spawn_file_actions_addopen(&Actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
		}
		if (Request.StdOut >= 0)
		{
			posix_spawn_file_actions_adddup2(&Actions, Request.StdOut, STDOUT_FILENO);
		}
		if (Request.StdErr >= 0)
		{
			posix_spawn_file_actions_adddup2(&Actions, Request.StdErr, STDERR_FILENO);
		}
		// Nothing else of this process leaks into the child.
		posix_spawn_file_actions_addclosefrom_np(&Actions, 3);
		const std::string WorkingDirectory = Utf16ToUtf8(Request.WorkingDirectory);
		if (!WorkingDirectory.empty())
		{
			posix_spawn_file_actions_addchdir_np(&Actions, WorkingDirectory.c_str());
		}

		posix_spawnattr_t Attributes;
		posix_spawnattr_init(&Attributes);
		short Flags = POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF;
		if (Request.bNewSession)
		{
			Flags |= POSIX_SPAWN_SETSID;
		}
		posix_spawnattr_setflags(&Attributes, Flags);
		sigset_t Empty;
		sigemptyset(&Empty);
		posix_spawnattr_setsigmask(&Attributes, &Empty);
		sigset_t Defaults;
		sigemptyset(&Defaults);
		for (int Signal : { SIGPIPE, SIGINT, SIGTERM, SIGQUIT, SIGHUP, SIGCHLD, SIGUSR1, SIGUSR2, SIGALRM })
		{
			sigaddset(&Defaults, Signal);
		}
		posix_spawnattr_setsigdefault(&Attributes, &Defaults);

		pid_t Pid = 0;
		const bool bSearchPath = Program.find('/') == std::string::npos;
		const int Error = bSearchPath ? posix_spawnp(&Pid, Program.c_str(), &Actions, &Attributes, Argv.data(), environ)
									  : posix_spawn(&Pid, Program.c_str(), &Actions, &Attributes, Argv.data(), environ);
		posix_spawnattr_destroy(&Attributes);
		posix_spawn_file_actions_destroy(&Actions);
		if (Error != 0)
		{
			OutError = Error;
			return 0;
		}
		OutError = 0;
		return Pid;
	}

	// Length of Bytes that ends on a whole UTF-8 character.
	size_t CompleteUtf8Length(const std::string& Bytes)
	{
		const size_t Size = Bytes.size();
		for (size_t Back = 1; Back <= 3 && Back <= Size; ++Back)
		{
			const unsigned char C = static_cast<unsigned char>(Bytes[Size - Back]);
			if ((C & 0xC0) == 0x80)
			{
				continue;
			}
			size_t Needed = 1;
			if (C >= 0xF0) Needed = 4;
			else if (C >= 0xE0) Needed = 3;
			else if (C >= 0xC0) Needed = 2;
			return Needed > Back ? Size - Back : Size;
		}
		return Size;
	}

	// What the pipe holds at the call, as the engine reads a pipe on Windows (the bytes it reports available, no
	// more): a child that writes without pause cannot keep one read going, and growing, for ever.
	bool ReadAvailable(FPipeEnd* Pipe, std::string& Out)
	{
		int Pending = 0;
		if (ioctl(Pipe->Fd, FIONREAD, &Pending) != 0 || Pending <= 0)
		{
			// Nothing there, or no count to be had: one read of what may be there, without waiting.
			Pending = 65536;
		}
		bool bAny = false;
		char Buffer[65536];
		size_t Left = static_cast<size_t>(Pending);
		while (Left > 0)
		{
			const ssize_t Got = read(Pipe->Fd, Buffer, std::min(sizeof(Buffer), Left));
			if (Got > 0)
			{
				Out.append(Buffer, static_cast<size_t>(Got));
				Left -= static_cast<size_t>(Got);
				bAny = true;
				continue;
			}
			if (Got < 0 && errno == EINTR)
			{
				continue;
			}
			break;
		}
		return bAny;
	}

	const TCHAR* InternDir(std::u16string Dir)
	{
		if (Dir.empty() || Dir.back() != u'/')
		{
			Dir.push_back(u'/');
		}
		return Intern(Dir);
	}

	std::string HomeDirectory()
	{
		const char* Home = std::getenv("HOME");
		if (Home && *Home)
		{
			return Home;
		}
		struct passwd Entry{};
		struct passwd* Found = nullptr;
		char Buffer[4096];
		if (getpwuid_r(getuid(), &Entry, Buffer, sizeof(Buffer), &Found) == 0 && Found && Found->pw_dir)
		{
			return Found->pw_dir;
		}
		return "/tmp";
	}
}

void FPlatformProcess::Sleep(float Seconds)
{
	SleepNoStats(Seconds);
}

void FPlatformProcess::SleepNoStats(float Seconds)
{
	double RealSeconds = static_cast<double>(Seconds);
	if (StandIn::Private::SleepMovesVirtualClock(RealSeconds))
	{
		return;
	}
	RealSleep(RealSeconds);
}

void FPlatformProcess::SleepInfinite()
{
	for (;;)
	{
		pause();
	}
}

bool FPlatformProcess::ExecProcess(const TCHAR* URL, const TCHAR* Params, int32* OutReturnCode, FString* OutStdOut, FString* OutStdErr,
	const TCHAR* OptionalWorkingDirectory, bool bShouldEndWithParentProcess)
{
	int OutPipe[2] = { -1, -1 };
	int ErrPipe[2] = { -1, -1 };
	if (pipe2(OutPipe, O_CLOEXEC) != 0)
	{
		return false;
	}
	if (pipe2(ErrPipe, O_CLOEXEC) != 0)
	{
		close(OutPipe[0]);
		close(OutPipe[1]);
		return false;
	}

	FSpawnRequest Request;
	Request.Url = View(URL);
	Request.Params = View(Params);
	Request.WorkingDirectory = View(OptionalWorkingDirectory);
	Request.StdOut = OutPipe[1];
	Request.StdErr = ErrPipe[1];
	int Error = 0;
	const pid_t Pid = Spawn(Request, Error);
	close(OutPipe[1]);
	close(ErrPipe[1]);
	if (Pid == 0)
	{
		close(OutPipe[0]);
		close(ErrPipe[0]);
		return false;
	}

	// Both streams are drained together so that a child filling one pipe never blocks. Once the child has
	// ended, what is already in the pipes is taken and the wait stops, even if a process it left running
	// still holds them open.
	std::string StdOutBytes;
	std::string StdErrBytes;
	pollfd Fds[2] = { { OutPipe[0], POLLIN, 0 }, { ErrPipe[0], POLLIN, 0 } };
	int Open = 2;
	bool bExited = false;
	int Status = 0;
	char Buffer[65536];
	while (Open > 0)
	{
		const int Ready = poll(Fds, 2, bExited ? 0 : 50);
		if (Ready < 0)
		{
			if (errno == EINTR)
			{
				continue;
			}
			break;
		}
		for (pollfd& Fd : Fds)
		{
			if (Fd.fd < 0 || Fd.revents == 0)
			{
				continue;
			}
			const ssize_t Got = read(Fd.fd, Buffer, sizeof(Buffer));
			if (Got > 0)
			{
				(Fd.fd == OutPipe[0] ? StdOutBytes : StdErrBytes).append(Buffer, static_cast<size_t>(Got));
			}
			else if (Got == 0 || errno != EINTR)
			{
				close(Fd.fd);
				Fd.fd = -1;
				--Open;
			}
		}
		if (bExited && Ready == 0)
		{
			break;
		}
		if (!bExited)
		{
			const pid_t Reaped = waitpid(Pid, &Status, WNOHANG);
			bExited = Reaped == Pid || (Reaped < 0 && errno != EINTR);
			if (Reaped < 0 && errno != EINTR)
			{
				Status = -1;
			}
		}
	}
	for (pollfd& Fd : Fds)
	{
		if (Fd.fd >= 0)
		{
			close(Fd.fd);
		}
	}
	while (!bExited)
	{
		const pid_t Reaped = waitpid(Pid, &Status, 0);
		if (Reaped == Pid)
		{
			bExited = true;
		}
		else if (Reaped < 0 && errno != EINTR)
		{
			Status = -1;
			bExited = true;
		}
	}
	if (OutReturnCode)
	{
		*OutReturnCode = Status == -1 ? -1 : DecodeWaitStatus(Status);
	}
	if (OutStdOut)
	{
		*OutStdOut = FromNative(StdOutBytes);
	}
	if (OutStdErr)
	{
		*OutStdErr = FromNative(StdErrBytes);
	}
	return true;
}

namespace PlatformProcessLaunchLog
{
	std::mutex& Mutex()
	{
		static std::mutex Lock;
		return Lock;
	}

	TArray<StandIn::FRecordedProcLaunch>& Launches()
	{
		static TArray<StandIn::FRecordedProcLaunch> List;
		return List;
	}
}

static void RecordProcLaunch(const TCHAR* URL, const TCHAR* Parms, const TCHAR* WorkingDirectory, bool bDetached, bool bHidden,
	bool bReallyHidden, uint32 Pid)
{
	StandIn::FRecordedProcLaunch Launch;
	Launch.Url = URL ? FString(URL) : FString();
	Launch.Params = Parms ? FString(Parms) : FString();
	Launch.WorkingDirectory = WorkingDirectory ? FString(WorkingDirectory) : FString();
	Launch.bDetached = bDetached;
	Launch.bHidden = bHidden;
	Launch.bReallyHidden = bReallyHidden;
	Launch.bStarted = Pid != 0;
	Launch.ProcessId = Pid;
	std::lock_guard<std::mutex> Guard(PlatformProcessLaunchLog::Mutex());
	PlatformProcessLaunchLog::Launches().Add(Launch);
}

TArray<StandIn::FRecordedProcLaunch> StandIn::GetRecordedProcLaunches()
{
	std::lock_guard<std::mutex> Guard(PlatformProcessLaunchLog::Mutex());
	return PlatformProcessLaunchLog::Launches();
}

void StandIn::ResetRecordedProcLaunches()
{
	std::lock_guard<std::mutex> Guard(PlatformProcessLaunchLog::Mutex());
	PlatformProcessLaunchLog::Launches().Empty();
}

namespace PlatformProcessBrowserLog
{
	TArray<FString>& Urls()
	{
		static TArray<FString> List;
		return List;
	}
}

void FPlatformProcess::LaunchURL(const TCHAR* URL, const TCHAR* Parms, FString* Error)
{
	if (Error)
	{
		Error->Empty();
	}
	FString Address = URL ? FString(URL) : FString();
	if (Parms && *Parms)
	{
		Address += TEXT(" ");
		Address += Parms;
	}
	std::lock_guard<std::mutex> Guard(PlatformProcessLaunchLog::Mutex());
	PlatformProcessBrowserLog::Urls().Add(Address);
}

TArray<FString> StandIn::GetLaunchedUrls()
{
	std::lock_guard<std::mutex> Guard(PlatformProcessLaunchLog::Mutex());
	return PlatformProcessBrowserLog::Urls();
}

void StandIn::ResetLaunchedUrls()
{
	std::lock_guard<std::mutex> Guard(PlatformProcessLaunchLog::Mutex());
	PlatformProcessBrowserLog::Urls().Empty();
}

FProcHandle FPlatformProcess::CreateProc(const TCHAR* URL, const TCHAR* Parms, bool bLaunchDetached, bool bLaunchHidden, bool bLaunchReallyHidden,
	uint32* OutProcessID, int32 PriorityModifier, const TCHAR* OptionalWorkingDirectory, void* PipeWriteChild, void* PipeReadChild)
{
	return CreateProc(URL, Parms, bLaunchDetached, bLaunchHidden, bLaunchReallyHidden, OutProcessID, PriorityModifier,
		OptionalWorkingDirectory, PipeWriteChild, PipeReadChild, nullptr);
}

FProcHandle FPlatformProcess::CreateProc(const TCHAR* URL, const TCHAR* Parms, bool bLaunchDetached, bool bLaunchHidden, bool bLaunchReallyHidden,
	uint32* OutProcessID, int32 PriorityModifier, const TCHAR* OptionalWorkingDirectory, void* PipeWriteChild, void* PipeReadChild,
	void* PipeStdErrChild)
{
	FSpawnRequest Request;
	Request.Url = View(URL);
	Request.Params = View(Parms);
	Request.WorkingDirectory = View(OptionalWorkingDirectory);
	Request.StdIn = PipeReadChild ? AsPipe(PipeReadChild)->Fd : -1;
	Request.StdOut = PipeWriteChild ? AsPipe(PipeWriteChild)->Fd : -1;
	Request.StdErr = PipeStdErrChild ? AsPipe(PipeStdErrChild)->Fd : Request.StdOut;
	Request.bNewSession = bLaunchDetached;
	int Error = 0;
	const pid_t Pid = Spawn(Request, Error);
	RecordProcLaunch(URL, Parms, OptionalWorkingDirectory, bLaunchDetached, bLaunchHidden, bLaunchReallyHidden, static_cast<uint32>(Pid));
	if (Pid == 0)
	{
		if (OutProcessID)
		{
			*OutProcessID = 0;
		}
		return FProcHandle();
	}
	FChildTable::Get().Add(Pid);
	if (OutProcessID)
	{
		*OutProcessID = static_cast<uint32>(Pid);
	}
	return FProcHandle(static_cast<int32>(Pid));
}

FProcHandle FPlatformProcess::OpenProcess(uint32 ProcessID)
{
	const pid_t Pid = static_cast<pid_t>(ProcessID);
	if (ProcessID == 0 || ProcessID > static_cast<uint32>(INT_MAX) || !PidAlive(Pid))
	{
		return FProcHandle();
	}
	return FProcHandle(static_cast<int32>(Pid));
}

bool FPlatformProcess::IsProcRunning(FProcHandle& ProcessHandle)
{
	if (!ProcessHandle.IsValid())
	{
		return false;
	}
	bool bExited = false;
	int32 Code = 0;
	if (FChildTable::Get().Poll(ProcessHandle.Pid, bExited, Code))
	{
		return !bExited;
	}
	return PidAlive(ProcessHandle.Pid);
}

void FPlatformProcess::WaitForProc(FProcHandle& ProcessHandle)
{
	if (!ProcessHandle.IsValid())
	{
		return;
	}
	if (FChildTable::Get().IsChild(ProcessHandle.Pid))
	{
		FChildTable::Get().Wait(ProcessHandle.Pid);
		return;
	}
	// Not our child: it cannot be waited for, only watched.
	while (PidAlive(ProcessHandle.Pid))
	{
		RealSleep(0.01);
	}
}

bool FPlatformProcess::GetProcReturnCode(FProcHandle& ProcHandle, int32* ReturnCode)
{
	if (!ProcHandle.IsValid())
	{
		return false;
	}
	bool bExited = false;
	int32 Code = 0;
	if (!FChildTable::Get().Poll(ProcHandle.Pid, bExited, Code) || !bExited)
	{
		return false;
	}
	if (ReturnCode)
	{
		*ReturnCode = Code;
	}
	return true;
}

void FPlatformProcess::TerminateProc(FProcHandle& ProcessHandle, bool KillTree)
{
	if (!ProcessHandle.IsValid())
	{
		return;
	}
	const pid_t Pid = ProcessHandle.Pid;
	std::vector<pid_t> Tree;
	if (KillTree)
	{
		Tree = Descendants(Pid);
		for (pid_t Child : Tree)
		{
			kill(Child, SIGTERM);
		}
		if (getpgid(Pid) == Pid)
		{
			kill(-Pid, SIGTERM);
		}
	}
	kill(Pid, SIGTERM);

	// A short grace period in real time, then SIGKILL.
	const auto Deadline = std::chrono::steady_clock::now() + std::chrono::seconds(2);
	while (!HasEnded(Pid) && std::chrono::steady_clock::now() < Deadline)
	{
		RealSleep(0.005);
	}
	if (KillTree)
	{
		for (pid_t Child : Tree)
		{
			if (PidAlive(Child))
			{
				kill(Child, SIGKILL);
			}
		}
	}
	if (!HasEnded(Pid))
	{
		if (KillTree && getpgid(Pid) == Pid)
		{
			kill(-Pid, SIGKILL);
		}
		kill(Pid, SIGKILL);
	}
}

void FPlatformProcess::CloseProc(FProcHandle& ProcessHandle)
{
	if (ProcessHandle.IsValid())
	{
		FChildTable::Get().Release(ProcessHandle.Pid);
	}
	ProcessHandle.Reset();
}

bool FPlatformProcess::IsApplicationRunning(uint32 ProcessId)
{
	if (ProcessId == 0 || ProcessId > static_cast<uint32>(INT_MAX))
	{
		return false;
	}
	const pid_t Pid = static_cast<pid_t>(ProcessId);
	bool bExited = false;
	int32 Code = 0;
	if (FChildTable::Get().Poll(Pid, bExited, Code))
	{
		return !bExited;
	}
	return PidAlive(Pid);
}

bool FPlatformProcess::IsApplicationRunning(const TCHAR* ProcName)
{
	std::string Wanted = ToNative(ProcName);
	const size_t Slash = Wanted.find_last_of('/');
	if (Slash != std::string::npos)
	{
		Wanted = Wanted.substr(Slash + 1);
	}
	if (Wanted.empty())
	{
		return false;
	}
	bool bFound = false;
	if (DIR* Proc = opendir("/proc"))
	{
		while (!bFound)
		{
			dirent* Entry = readdir(Proc);
			if (!Entry)
			{
				break;
			}
			char* End = nullptr;
			const long Pid = strtol(Entry->d_name, &End, 10);
			if (!End || *End != '\0' || Pid <= 0 || !PidAlive(static_cast<pid_t>(Pid)))
			{
				continue;
			}
			const std::string Base = "/proc/" + std::string(Entry->d_name);
			char Target[PATH_MAX];
			const ssize_t Length = readlink((Base + "/exe").c_str(), Target, sizeof(Target) - 1);
			if (Length > 0)
			{
				Target[Length] = '\0';
				const char* Name = strrchr(Target, '/');
				bFound = Wanted == (Name ? Name + 1 : Target);
			}
			if (!bFound)
			{
				const int Fd = open((Base + "/comm").c_str(), O_RDONLY | O_CLOEXEC);
				if (Fd >= 0)
				{
					char Comm[64] = {};
					const ssize_t Got = read(Fd, Comm, sizeof(Comm) - 1);
					close(Fd);
					std::string Name(Comm, Got > 0 ? static_cast<size_t>(Got) : 0);
					while (!Name.empty() && Name.back() == '\n')
					{
						Name.pop_back();
					}
					// The kernel keeps only the first 15 bytes of the name.
					bFound = !Name.empty() && (Name == Wanted || (Name.size() == 15 && Wanted.compare(0, 15, Name) == 0));
				}
			}
		}
		closedir(Proc);
	}
	return bFound;
}

FString FPlatformProcess::GetApplicationName(uint32 ProcessId)
{
	const std::string Link = "/proc/" + std::to_string(ProcessId) + "/exe";
	char Target[PATH_MAX];
	const ssize_t Length = readlink(Link.c_str(), Target, sizeof(Target) - 1);
	if (Length <= 0)
	{
		return FString();
	}
	return FromNative(std::string_view(Target, static_cast<size_t>(Length)));
}

namespace PlatformProcessIdentity
{
	std::mutex& Mutex()
	{
		static std::mutex Lock;
		return Lock;
	}
	std::u16string ExecutablePath;
	std::atomic<uint32> ProcessId{0};
}

void StandIn::SetOwnProcessIdentity(const FString& ExecutablePath, uint32 ProcessId)
{
	std::lock_guard<std::mutex> Guard(PlatformProcessIdentity::Mutex());
	PlatformProcessIdentity::ExecutablePath = View(*ExecutablePath);
	PlatformProcessIdentity::ProcessId = ProcessId;
}

uint32 FPlatformProcess::GetCurrentProcessId()
{
	const uint32 Set = PlatformProcessIdentity::ProcessId;
	return Set != 0 ? Set : static_cast<uint32>(getpid());
}

bool FPlatformProcess::CreatePipe(void*& ReadPipe, void*& WritePipe, bool bWritePipeLocal)
{
	int Fds[2] = { -1, -1 };
	if (pipe2(Fds, O_CLOEXEC) != 0)
	{
		ReadPipe = nullptr;
		WritePipe = nullptr;
		return false;
	}
	// The end this process uses never blocks a read; the child's end stays blocking.
	if (!bWritePipeLocal)
	{
		fcntl(Fds[0], F_SETFL, fcntl(Fds[0], F_GETFL) | O_NONBLOCK);
	}
	FPipeEnd* Read = new FPipeEnd();
	Read->Fd = Fds[0];
	FPipeEnd* Write = new FPipeEnd();
	Write->Fd = Fds[1];
	ReadPipe = Read;
	WritePipe = Write;
	return true;
}

void FPlatformProcess::ClosePipe(void* ReadPipe, void* WritePipe)
{
	for (void* Pipe : { ReadPipe, WritePipe })
	{
		if (FPipeEnd* End = AsPipe(Pipe))
		{
			if (End->Fd >= 0)
			{
				close(End->Fd);
			}
			delete End;
		}
	}
}

FString FPlatformProcess::ReadPipe(void* ReadPipe)
{
	FPipeEnd* Pipe = AsPipe(ReadPipe);
	if (!Pipe || Pipe->Fd < 0)
	{
		return FString();
	}
	std::string Bytes = std::move(Pipe->Pending);
	Pipe->Pending.clear();
	ReadAvailable(Pipe, Bytes);
	const size_t Complete = CompleteUtf8Length(Bytes);
	Pipe->Pending = Bytes.substr(Complete);
	Bytes.resize(Complete);
	return FromNative(Bytes);
}

bool FPlatformProcess::ReadPipeToArray(void* ReadPipe, TArray<uint8>& Output)
{
	FPipeEnd* Pipe = AsPipe(ReadPipe);
	if (!Pipe || Pipe->Fd < 0)
	{
		return false;
	}
	std::string Bytes = std::move(Pipe->Pending);
	Pipe->Pending.clear();
	ReadAvailable(Pipe, Bytes);
	Output.Empty(static_cast<int32>(Bytes.size()));
	Output.Append(reinterpret_cast<const uint8*>(Bytes.data()), static_cast<int32>(Bytes.size()));
	return !Bytes.empty();
}

bool FPlatformProcess::WritePipe(void* WritePipe, const FString& Message, FString* OutWritten)
{
	// Like the engine, a message goes out as one line.
	std::string Bytes = ToNative(Message);
	Bytes.push_back('\n');
	int32 Written = 0;
	const bool bOk = FPlatformProcess::WritePipe(WritePipe, reinterpret_cast<const uint8*>(Bytes.data()), static_cast<int32>(Bytes.size()), &Written);
	if (OutWritten)
	{
		*OutWritten = bOk ? Message : FString();
	}
	return bOk;
}

bool FPlatformProcess::WritePipe(void* WritePipe, const uint8* Data, const int32 DataLength, int32* OutDataLength)
{
	FPipeEnd* Pipe = AsPipe(WritePipe);
	if (OutDataLength)
	{
		*OutDataLength = 0;
	}
	if (!Pipe || Pipe->Fd < 0 || !Data || DataLength <= 0)
	{
		return false;
	}
	int32 Total = 0;
	while (Total < DataLength)
	{
		// MSG_NOSIGNAL does not apply to pipes; a closed reader shows as EPIPE only when SIGPIPE is handled.
		const ssize_t Put = write(Pipe->Fd, Data + Total, static_cast<size_t>(DataLength - Total));
		if (Put < 0 && errno == EINTR)
		{
			continue;
		}
		if (Put <= 0)
		{
			break;
		}
		Total += static_cast<int32>(Put);
	}
	if (OutDataLength)
	{
		*OutDataLength = Total;
	}
	return Total == DataLength;
}

const TCHAR* FPlatformProcess::BaseDir()
{
	// Fixed for the life of the process, as the engine's (its binaries folder): the working folder at first
	// use stands for it, and a later change of working folder does not move it.
	static const TCHAR* const Dir = Intern(PathOps::CurrentDirectory());
	return Dir;
}

const TCHAR* FPlatformProcess::UserDir()
{
	return InternDir(Utf8ToUtf16(HomeDirectory() + "/Documents"));
}

const TCHAR* FPlatformProcess::UserSettingsDir()
{
	// XDG says a relative XDG_CONFIG_HOME is to be ignored.
	const char* ConfigHome = std::getenv("XDG_CONFIG_HOME");
	if (ConfigHome && ConfigHome[0] == '/')
	{
		return InternDir(Utf8ToUtf16(ConfigHome));
	}
	return InternDir(Utf8ToUtf16(HomeDirectory() + "/.config"));
}

const TCHAR* FPlatformProcess::UserTempDir()
{
	const char* Tmp = std::getenv("TMPDIR");
	return InternDir(Utf8ToUtf16((Tmp && *Tmp) ? Tmp : "/tmp"));
}

const TCHAR* FPlatformProcess::UserHomeDir()
{
	return InternDir(Utf8ToUtf16(HomeDirectory()));
}

const TCHAR* FPlatformProcess::ApplicationSettingsDir()
{
	return InternDir(std::u16string(View(UserSettingsDir())) + u"Epic");
}

FString FPlatformProcess::GetCurrentWorkingDirectory()
{
	std::u16string Dir = PathOps::CurrentDirectory();
	if (Dir.size() > 1)
	{
		Dir.pop_back();
	}
	return ToFString(Dir);
}

const TCHAR* FPlatformProcess::ComputerName()
{
	char Name[256] = {};
	if (gethostname(Name, sizeof(Name) - 1) != 0)
	{
		return TEXT("localhost");
	}
	return Intern(Utf8ToUtf16(Name));
}

const TCHAR* FPlatformProcess::UserName(bool bOnlyAlphaNumeric)
{
	std::string Name;
	struct passwd Entry{};
	struct passwd* Found = nullptr;
	char Buffer[4096];
	if (getpwuid_r(getuid(), &Entry, Buffer, sizeof(Buffer), &Found) == 0 && Found && Found->pw_name)
	{
		Name = Found->pw_name;
	}
	else if (const char* User = std::getenv("USER"))
	{
		Name = User;
	}
	if (bOnlyAlphaNumeric)
	{
		std::string Clean;
		for (char C : Name)
		{
			if ((C >= 'a' && C <= 'z') || (C >= 'A' && C <= 'Z') || (C >= '0' && C <= '9'))
			{
				Clean.push_back(C);
			}
		}
		Name = Clean;
	}
	return Intern(Utf8ToUtf16(Name));
}

const TCHAR* FPlatformProcess::ExecutablePath()
{
	{
		std::lock_guard<std::mutex> Guard(PlatformProcessIdentity::Mutex());
		if (!PlatformProcessIdentity::ExecutablePath.empty())
		{
			return Intern(PlatformProcessIdentity::ExecutablePath);
		}
	}
	char Target[PATH_MAX];
	const ssize_t Length = readlink("/proc/self/exe", Target, sizeof(Target) - 1);
	return Intern(Length > 0 ? Utf8ToUtf16(std::string_view(Target, static_cast<size_t>(Length))) : std::u16string());
}

const TCHAR* FPlatformProcess::ExecutableName(bool bRemoveExtension)
{
	const std::u16string_view Path = View(ExecutablePath());
	const size_t Slash = Path.find_last_of(u'/');
	std::u16string_view Name = Slash == std::u16string_view::npos ? Path : Path.substr(Slash + 1);
	if (bRemoveExtension)
	{
		const size_t Dot = Name.find_last_of(u'.');
		if (Dot != std::u16string_view::npos && Dot > 0)
		{
			Name = Name.substr(0, Dot);
		}
	}
	return Intern(Name);
}
