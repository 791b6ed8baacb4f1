#include "HAL/PlatformProcess.h"
#include "StandIn/Clock.h"

#include "os_test_helpers.h"

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <signal.h>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

using OsTest::F;
using OsTest::U8;

namespace
{
	// Polls a condition in real time; for waiting on other processes, never on our own deadlines.
	template <typename Predicate>
	bool WaitUntil(Predicate&& Condition, std::chrono::milliseconds Limit = std::chrono::milliseconds(10000))
	{
		const auto Deadline = std::chrono::steady_clock::now() + Limit;
		while (!Condition())
		{
			if (std::chrono::steady_clock::now() > Deadline)
			{
				return false;
			}
			std::this_thread::sleep_for(std::chrono::milliseconds(5));
		}
		return true;
	}

	bool ProcEntryExists(uint32 Pid)
	{
		return std::filesystem::exists("/proc/" + std::to_string(Pid));
	}

	// A script that prints each argument it receives as [arg], then #count.
	std::string WriteArgumentPrinter(const OsTest::FTempDir& Temp)
	{
		const std::string Path = Temp.Path("print-args.sh");
		OsTest::WriteBytes(Path, "#!/bin/sh\nfor a in \"$@\"; do printf '[%s]' \"$a\"; done\necho \"#$#\"\n");
		chmod(Path.c_str(), 0755);
		return Path;
	}

	struct FExecResult
	{
		bool bStarted = false;
		int32 Code = -1;
		std::string Out;
		std::string Err;
	};

	FExecResult Exec(const FString& Url, const FString& Params, const TCHAR* WorkingDirectory = nullptr)
	{
		FExecResult Result;
		FString Out, Err;
		Result.bStarted = FPlatformProcess::ExecProcess(*Url, *Params, &Result.Code, &Out, &Err, WorkingDirectory);
		Result.Out = U8(Out);
		Result.Err = U8(Err);
		return Result;
	}
}

TEST(OsProcess, ParamsSplitWithEngineQuotingRules)
{
	OsTest::FTempDir Temp;
	const FString Printer = F(WriteArgumentPrinter(Temp));
	struct FCase
	{
		const char* Params;
		const char* Printed;
	};
	const FCase Cases[] = {
		{ "a b  c", "[a][b][c]#3" },
		{ "\"a b\" c", "[a b][c]#2" },
		{ "say\\\"hi", "[say\"hi]#1" },
		{ "\"x\\\"y\"", "[x\"y]#1" },
		{ "a\\\\b", "[a\\\\b]#1" },
		{ "\"a\\\\\" b", "[a\\][b]#2" },
		{ "\"\" x", "[][x]#2" },
		{ "\"a\"\"b\"", "[a\"b]#1" },
		{ "pre\"mid dle\"post", "[premid dlepost]#1" },
		{ "\t  ", "#0" },
		{ "", "#0" },
		{ "-b --python-expr \"import bpy; print('ok')\"", "[-b][--python-expr][import bpy; print('ok')]#3" },
	};
	for (const FCase& Case : Cases)
	{
		SCOPED_TRACE(Case.Params);
		const FExecResult Result = Exec(Printer, F(Case.Params));
		ASSERT_TRUE(Result.bStarted);
		EXPECT_EQ(Result.Out, std::string(Case.Printed) + "\n");
		EXPECT_EQ(Result.Code, 0);
	}
}

TEST(OsProcess, NoShellEverInterpretsTheParams)
{
	OsTest::FTempDir Temp;
	const std::string Params = "\"a;b\" $(touch pwned) `touch pwned2` >redirected.txt | cat && echo x; rm -rf *";
	const FExecResult Result = Exec(TEXT("/bin/echo"), F(Params), *Temp.Dir());
	ASSERT_TRUE(Result.bStarted);
	EXPECT_EQ(Result.Out, "a;b $(touch pwned) `touch pwned2` >redirected.txt | cat && echo x; rm -rf *\n");
	EXPECT_FALSE(std::filesystem::exists(Temp.Path("pwned")));
	EXPECT_FALSE(std::filesystem::exists(Temp.Path("pwned2")));
	EXPECT_FALSE(std::filesystem::exists(Temp.Path("redirected.txt")));
}

TEST(OsProcess, ExecProcessCapturesOutputAndExitCodes)
{
	struct FCase
	{
		const char* Url;
		const char* Params;
		int32 Code;
		const char* Out;
		const char* Err;
	};
	const FCase Cases[] = {
		{ "/bin/true", "", 0, "", "" },
		{ "/bin/false", "", 1, "", "" },
		{ "/bin/sh", "-c \"exit 3\"", 3, "", "" },
		{ "/bin/sh", "-c \"echo out; echo err 1>&2; exit 7\"", 7, "out\n", "err\n" },
		// A signal death is a non-zero code: 128 + the signal.
		{ "/bin/sh", "-c \"kill -9 $$\"", 137, "", "" },
		// Found on PATH.
		{ "echo", "hi there", 0, "hi there\n", "" },
		// Standard input is empty, so a reader ends at once instead of waiting on ours.
		{ "/bin/cat", "", 0, "", "" },
	};
	for (const FCase& Case : Cases)
	{
		SCOPED_TRACE(std::string(Case.Url) + " " + Case.Params);
		const FExecResult Result = Exec(F(Case.Url), F(Case.Params));
		ASSERT_TRUE(Result.bStarted);
		EXPECT_EQ(Result.Code, Case.Code);
		EXPECT_EQ(Result.Out, Case.Out);
		EXPECT_EQ(Result.Err, Case.Err);
	}

	const std::string Text = "Gr\xC3\xBC\xC3\x9F" "e \xF0\x9F\x98\x80";
	EXPECT_EQ(Exec(TEXT("/bin/echo"), F(Text)).Out, Text + "\n");
}

TEST(OsProcess, ExecProcessDrainsBothStreamsWithoutDeadlock)
{
	const FExecResult Result = Exec(TEXT("/bin/sh"), TEXT("-c \"yes a | head -c 300000; yes b | head -c 300000 1>&2\""));
	ASSERT_TRUE(Result.bStarted);
	EXPECT_EQ(Result.Code, 0);
	EXPECT_EQ(Result.Out.size(), 300000u);
	EXPECT_EQ(Result.Err.size(), 300000u);
	EXPECT_EQ(Result.Out.substr(0, 4), "a\na\n");
	EXPECT_EQ(Result.Err.substr(0, 4), "b\nb\n");
}

TEST(OsProcess, ExecProcessReturnsWhenTheChildEndsEvenIfItsBackgroundJobHoldsTheOutput)
{
	const auto Start = std::chrono::steady_clock::now();
	const FExecResult Result = Exec(TEXT("/bin/sh"), TEXT("-c \"sleep 30 & echo $!\""));
	ASSERT_TRUE(Result.bStarted);
	EXPECT_EQ(Result.Code, 0);
	ASSERT_FALSE(Result.Out.empty());
	const pid_t Background = static_cast<pid_t>(std::stol(Result.Out));
	EXPECT_LT(std::chrono::steady_clock::now() - Start, std::chrono::seconds(20));
	kill(Background, SIGKILL);
}

TEST(OsProcess, ExecProcessFailsForMissingProgramsAndLeavesOutputsAlone)
{
	int32 Code = -1;
	FString Out(TEXT("untouched"));
	EXPECT_FALSE(FPlatformProcess::ExecProcess(TEXT("/nonexistent/program"), TEXT("x"), &Code, &Out, nullptr));
	EXPECT_EQ(Code, -1);
	EXPECT_EQ(U8(Out), "untouched");
	EXPECT_FALSE(FPlatformProcess::ExecProcess(TEXT("dravik-no-such-program-on-path"), TEXT(""), &Code, nullptr, nullptr));
	EXPECT_EQ(Code, -1);
	EXPECT_FALSE(FPlatformProcess::ExecProcess(TEXT(""), TEXT(""), &Code, nullptr, nullptr));
}

TEST(OsProcess, ExecProcessRunsInTheWorkingDirectory)
{
	OsTest::FTempDir Temp;
	const FExecResult Result = Exec(TEXT("/bin/pwd"), TEXT(""), *Temp.Dir());
	ASSERT_TRUE(Result.bStarted);
	EXPECT_EQ(Result.Out, std::filesystem::canonical(Temp.Path()).string() + "\n");
}

TEST(OsProcess, CreateProcWithPipesForOutputAndInput)
{
	void* ParentRead = nullptr;
	void* ChildWrite = nullptr;
	ASSERT_TRUE(FPlatformProcess::CreatePipe(ParentRead, ChildWrite));
	void* ChildRead = nullptr;
	void* ParentWrite = nullptr;
	ASSERT_TRUE(FPlatformProcess::CreatePipe(ChildRead, ParentWrite, true));

	uint32 Pid = 0;
	FProcHandle Handle = FPlatformProcess::CreateProc(TEXT("/bin/cat"), TEXT(""), false, true, true, &Pid, 0, nullptr, ChildWrite, ChildRead);
	ASSERT_TRUE(Handle.IsValid());
	EXPECT_EQ(static_cast<uint32>(Handle.GetProcessId()), Pid);
	EXPECT_TRUE(FPlatformProcess::IsProcRunning(Handle));

	// Nothing to read yet, and reading does not block.
	EXPECT_EQ(U8(FPlatformProcess::ReadPipe(ParentRead)), "");

	const std::string Text = "ping \xE2\x82\xAC";
	ASSERT_TRUE(FPlatformProcess::WritePipe(ParentWrite, F(Text)));
	FPlatformProcess::ClosePipe(nullptr, ParentWrite);
	FPlatformProcess::WaitForProc(Handle);
	EXPECT_FALSE(FPlatformProcess::IsProcRunning(Handle));
	int32 Code = -1;
	ASSERT_TRUE(FPlatformProcess::GetProcReturnCode(Handle, &Code));
	EXPECT_EQ(Code, 0);

	std::string Received;
	EXPECT_TRUE(WaitUntil([&]() {
		Received += U8(FPlatformProcess::ReadPipe(ParentRead));
		return Received.size() >= Text.size() + 1;
	}));
	EXPECT_EQ(Received, Text + "\n");

	FPlatformProcess::CloseProc(Handle);
	EXPECT_FALSE(Handle.IsValid());
	FPlatformProcess::ClosePipe(ParentRead, ChildWrite);
	FPlatformProcess::ClosePipe(ChildRead, nullptr);
}

TEST(OsProcess, OneOutputPipeTakesBothStreamsUnlessStdErrHasItsOwn)
{
	void* Read = nullptr;
	void* Write = nullptr;
	ASSERT_TRUE(FPlatformProcess::CreatePipe(Read, Write));
	void* ErrRead = nullptr;
	void* ErrWrite = nullptr;
	ASSERT_TRUE(FPlatformProcess::CreatePipe(ErrRead, ErrWrite));

	FProcHandle Both = FPlatformProcess::CreateProc(TEXT("/bin/sh"), TEXT("-c \"echo out; echo err 1>&2\""), false, true, true, nullptr, 0, nullptr, Write);
	ASSERT_TRUE(Both.IsValid());
	FPlatformProcess::WaitForProc(Both);
	TArray<uint8> Bytes;
	ASSERT_TRUE(FPlatformProcess::ReadPipeToArray(Read, Bytes));
	EXPECT_EQ(std::string(reinterpret_cast<const char*>(Bytes.GetData()), Bytes.Num()), "out\nerr\n");
	FPlatformProcess::CloseProc(Both);

	FProcHandle Split = FPlatformProcess::CreateProc(TEXT("/bin/sh"), TEXT("-c \"echo out; echo err 1>&2\""), false, true, true, nullptr, 0, nullptr, Write, nullptr, ErrWrite);
	ASSERT_TRUE(Split.IsValid());
	FPlatformProcess::WaitForProc(Split);
	EXPECT_EQ(U8(FPlatformProcess::ReadPipe(Read)), "out\n");
	EXPECT_EQ(U8(FPlatformProcess::ReadPipe(ErrRead)), "err\n");
	FPlatformProcess::CloseProc(Split);

	FPlatformProcess::ClosePipe(Read, Write);
	FPlatformProcess::ClosePipe(ErrRead, ErrWrite);
}

TEST(OsProcess, ReadPipeKeepsACharacterSplitAcrossReadsWhole)
{
	// "€" is three bytes; they arrive in two writes.
	const uint8 First[] = { 'a', 0xE2, 0x82 };
	const uint8 Second[] = { 0xAC, 'b' };
	void* Read = nullptr;
	void* Write = nullptr;
	ASSERT_TRUE(FPlatformProcess::CreatePipe(Read, Write));
	ASSERT_TRUE(FPlatformProcess::WritePipe(Write, First, 3));
	EXPECT_EQ(U8(FPlatformProcess::ReadPipe(Read)), "a");
	ASSERT_TRUE(FPlatformProcess::WritePipe(Write, Second, 2));
	EXPECT_EQ(U8(FPlatformProcess::ReadPipe(Read)), "\xE2\x82\xAC" "b");
	FPlatformProcess::ClosePipe(Read, Write);
}

// Children that write without pause, faster together than one reader takes it in: each read returns what the pipe
// held when it was made, as the engine's read of a pipe on Windows does, not everything they manage to write while
// it reads (which grows without end). A child that writes now and then still comes through whole.
TEST(OsProcess, AReadTakesWhatThePipeHoldsNotAnEndlessStream)
{
	struct FCase
	{
		const char* Name;
		const TCHAR* Command;
		size_t Total;
	};
	const FCase Cases[] = {
		{"four writers without pause", TEXT("-c \"for i in 1 2 3 4; do head -c 67108864 /dev/zero & done; wait\""), size_t(4) * 67108864},
		{"a writer with pauses", TEXT("-c \"for i in 1 2 3; do echo line $i; sleep 0.05; done\""), 21},
	};
	for (const FCase& Case : Cases)
	{
		SCOPED_TRACE(Case.Name);
		void* Read = nullptr;
		void* Write = nullptr;
		ASSERT_TRUE(FPlatformProcess::CreatePipe(Read, Write));
		FProcHandle Handle = FPlatformProcess::CreateProc(TEXT("/bin/sh"), Case.Command, false, true, true, nullptr, 0, nullptr, Write);
		ASSERT_TRUE(Handle.IsValid());
		size_t Largest = 0;
		size_t Received = 0;
		int32 Reads = 0;
		EXPECT_TRUE(WaitUntil([&]() {
			TArray<uint8> Bytes;
			FPlatformProcess::ReadPipeToArray(Read, Bytes);
			Largest = std::max(Largest, static_cast<size_t>(Bytes.Num()));
			Received += static_cast<size_t>(Bytes.Num());
			Reads += Bytes.Num() > 0 ? 1 : 0;
			return Received == Case.Total || Reads == 200;
		}, std::chrono::milliseconds(60000)));
		// A pipe holds 64 KiB unless it was made larger, and never more than 1 MiB for an unprivileged process.
		EXPECT_LE(Largest, size_t(1024 * 1024));
		if (Case.Total < 1024)
		{
			EXPECT_EQ(Received, Case.Total);
		}
		// The writers end on a closed pipe.
		FPlatformProcess::ClosePipe(Read, Write);
		FPlatformProcess::WaitForProc(Handle);
		FPlatformProcess::CloseProc(Handle);
	}
}

TEST(OsProcess, TerminateProcEndsTheChildAndReportsTheSignal)
{
	uint32 Pid = 0;
	FProcHandle Handle = FPlatformProcess::CreateProc(TEXT("/bin/sleep"), TEXT("30"), false, true, true, &Pid, 0, nullptr, nullptr);
	ASSERT_TRUE(Handle.IsValid());
	EXPECT_TRUE(FPlatformProcess::IsProcRunning(Handle));
	EXPECT_TRUE(FPlatformProcess::IsApplicationRunning(Pid));
	int32 Code = -1;
	EXPECT_FALSE(FPlatformProcess::GetProcReturnCode(Handle, &Code));

	FPlatformProcess::TerminateProc(Handle);
	EXPECT_FALSE(FPlatformProcess::IsProcRunning(Handle));
	EXPECT_FALSE(FPlatformProcess::IsApplicationRunning(Pid));
	ASSERT_TRUE(FPlatformProcess::GetProcReturnCode(Handle, &Code));
	EXPECT_EQ(Code, 128 + SIGTERM);
	FPlatformProcess::CloseProc(Handle);
	// Reaped: no zombie is left behind.
	EXPECT_FALSE(ProcEntryExists(Pid));
}

TEST(OsProcess, TerminateProcWithKillTreeEndsGrandchildrenAndEscalatesToSigkill)
{
	OsTest::FTempDir Temp;
	const std::string PidFile = Temp.Path("grandchild.pid");
	// The shell ignores SIGTERM, so only SIGKILL ends it; its child would outlive it without the tree kill.
	const std::string Params = "-c \"trap '' TERM; sleep 30 & echo $! > '" + PidFile + "'; wait\"";
	uint32 Pid = 0;
	FProcHandle Handle = FPlatformProcess::CreateProc(TEXT("/bin/sh"), *F(Params), false, true, true, &Pid, 0, nullptr, nullptr);
	ASSERT_TRUE(Handle.IsValid());
	ASSERT_TRUE(WaitUntil([&]() { return OsTest::ReadBytes(PidFile).find('\n') != std::string::npos; }));
	const uint32 Grandchild = static_cast<uint32>(std::stoul(OsTest::ReadBytes(PidFile)));
	ASSERT_TRUE(FPlatformProcess::IsApplicationRunning(Grandchild));

	FPlatformProcess::TerminateProc(Handle, true);
	FPlatformProcess::WaitForProc(Handle);
	int32 Code = -1;
	ASSERT_TRUE(FPlatformProcess::GetProcReturnCode(Handle, &Code));
	EXPECT_EQ(Code, 128 + SIGKILL);
	EXPECT_TRUE(WaitUntil([&]() { return !FPlatformProcess::IsApplicationRunning(Grandchild); }));
	FPlatformProcess::CloseProc(Handle);
}

TEST(OsProcess, ClosingAHandleOfARunningChildStillReapsIt)
{
	uint32 Pid = 0;
	FProcHandle Handle = FPlatformProcess::CreateProc(TEXT("/bin/sh"), TEXT("-c \"read x\""), false, true, true, &Pid, 0, nullptr, nullptr);
	ASSERT_TRUE(Handle.IsValid());
	// Standard input is empty, so the child ends by itself right after we let go of it.
	FPlatformProcess::CloseProc(Handle);
	EXPECT_TRUE(WaitUntil([&]() { return !ProcEntryExists(Pid); })) << "child " << Pid << " left as a zombie";
}

TEST(OsProcess, IsApplicationRunningForLiveAndDeadProcesses)
{
	EXPECT_TRUE(FPlatformProcess::IsApplicationRunning(FPlatformProcess::GetCurrentProcessId()));
	EXPECT_EQ(FPlatformProcess::GetCurrentProcessId(), static_cast<uint32>(getpid()));
	EXPECT_TRUE(FPlatformProcess::IsApplicationRunning(static_cast<uint32>(getppid())));
	EXPECT_FALSE(FPlatformProcess::IsApplicationRunning(0u));
	EXPECT_FALSE(FPlatformProcess::IsApplicationRunning(0xFFFFFFF0u));

	// A child that has ended is not running even before anyone collects its status.
	uint32 Pid = 0;
	FProcHandle Handle = FPlatformProcess::CreateProc(TEXT("/bin/true"), TEXT(""), false, true, true, &Pid, 0, nullptr, nullptr);
	ASSERT_TRUE(Handle.IsValid());
	EXPECT_TRUE(WaitUntil([&]() { return !FPlatformProcess::IsApplicationRunning(Pid); }));
	int32 Code = -1;
	EXPECT_TRUE(FPlatformProcess::GetProcReturnCode(Handle, &Code));
	EXPECT_EQ(Code, 0);
	FPlatformProcess::CloseProc(Handle);
	EXPECT_FALSE(FPlatformProcess::IsApplicationRunning(Pid));

	EXPECT_TRUE(FPlatformProcess::IsApplicationRunning(FPlatformProcess::ExecutableName()));
	EXPECT_FALSE(FPlatformProcess::IsApplicationRunning(TEXT("dravik-surely-not-running")));

	EXPECT_TRUE(FPlatformProcess::OpenProcess(static_cast<uint32>(getpid())).IsValid());
	EXPECT_FALSE(FPlatformProcess::OpenProcess(Pid).IsValid());
	EXPECT_EQ(U8(FPlatformProcess::GetApplicationName(static_cast<uint32>(getpid()))), U8(FString(FPlatformProcess::ExecutablePath())));
}

TEST(OsProcess, CreateProcFailsCleanlyForAMissingProgram)
{
	uint32 Pid = 123;
	FProcHandle Handle = FPlatformProcess::CreateProc(TEXT("/nonexistent/program"), TEXT(""), false, true, true, &Pid, 0, nullptr, nullptr);
	EXPECT_FALSE(Handle.IsValid());
	EXPECT_EQ(Pid, 0u);
	EXPECT_FALSE(FPlatformProcess::IsProcRunning(Handle));
	int32 Code = 5;
	EXPECT_FALSE(FPlatformProcess::GetProcReturnCode(Handle, &Code));
	EXPECT_EQ(Code, 5);
}

TEST(OsProcess, SleepAdvancesTheVirtualClockInsteadOfWaiting)
{
	StandIn::UseVirtualClock(100.0);
	const auto RealStart = std::chrono::steady_clock::now();
	FPlatformProcess::Sleep(3600.0f);
	FPlatformProcess::SleepNoStats(0.5f);
	EXPECT_DOUBLE_EQ(StandIn::ClockSeconds(), 100.0 + 3600.0 + 0.5);
	EXPECT_LT(std::chrono::steady_clock::now() - RealStart, std::chrono::seconds(5));
	StandIn::UseRealClock();

	// On the real clock it really sleeps (briefly).
	const auto Start = std::chrono::steady_clock::now();
	FPlatformProcess::Sleep(0.02f);
	EXPECT_GE(std::chrono::steady_clock::now() - Start, std::chrono::milliseconds(19));
}
