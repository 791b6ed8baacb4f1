// When a process started, as the system reports it: read from /proc/<pid>/stat, whose program name may hold
// anything, and kept as text that must be exactly a 64-bit number.
#include "BlenderSession.h"
#include "HAL/PlatformProcess.h"

#include <gtest/gtest.h>

#include <string>

namespace
{
	// A stat line as Linux writes it, the program's name and the start (the 22nd field) given.
	std::string StatLine(const std::string& Name, const std::string& Start)
	{
		return "4242 (" + Name + ") S 1 4242 4242 0 -1 4194560 1500 0 0 0 12 5 0 0 20 0 4 0 " + Start + " 123456789 2048 18446744073709551615 1 1 0\n";
	}

	TEST(BlenderProcessStart, ReadsTheStartWhateverTheProgramIsCalled)
	{
		struct FCase
		{
			const char* Name;
			std::string Stat;
			bool bRead;
			uint64 Start;
		};
		const FCase Cases[] = {
			{"a plain name", StatLine("blender", "987654"), true, 987654},
			{"a name with spaces and parentheses", StatLine("my (old) editor) S 9 9", "987654"), true, 987654},
			{"a name that is only a closing parenthesis", StatLine(")", "5"), true, 5},
			{"the largest 64-bit start", StatLine("blender", "18446744073709551615"), true, 18446744073709551615ull},
			{"the start as the last field, before the line end", "4242 (blender) S 1 4242 4242 0 -1 4194560 1500 0 0 0 12 5 0 0 20 0 4 0 31337\n", true,
				31337},
			{"a start beyond 64 bits", StatLine("blender", "18446744073709551616"), false, 0},
			{"a start that is no number", StatLine("blender", "98x654"), false, 0},
			{"a negative start", StatLine("blender", "-5"), false, 0},
			{"cut off before the start", "4242 (blender) S 1 4242 4242 0 -1 4194560 1500 0 0 0 12 5", false, 0},
			{"no name in parentheses", "4242 blender S 1 4242 4242 0 -1 4194560 1500 0 0 0 12 5 0 0 20 0 4 0 987654 1", false, 0},
			{"empty", "", false, 0},
		};
		for (const FCase& Case : Cases)
		{
			SCOPED_TRACE(Case.Name);
			uint64 Start = 0;
			EXPECT_EQ(BlenderProcessStart::ParseProcStat(Case.Stat, Start), Case.bRead);
			if (Case.bRead)
			{
				EXPECT_EQ(Start, Case.Start);
			}
		}
	}

	// A start as the window note keeps it: its text reads back exactly, even past what a JSON number holds; anything
	// that is not exactly such a number is no start.
	TEST(BlenderProcessStart, TheTextOfAStartIsExactlyADecimalNumber)
	{
		struct FCase
		{
			const char* Name;
			std::string Text;
			bool bRead;
			uint64 Start;
		};
		const FCase Cases[] = {
			{"a Linux start in clock ticks", "1234567", true, 1234567},
			{"a Windows creation time, past 2^53", "133485408001234567", true, 133485408001234567ull},
			{"the largest", "18446744073709551615", true, 18446744073709551615ull},
			{"one past the largest", "18446744073709551616", false, 0},
			{"21 digits", "000000000000000000001", false, 0},
			{"empty", "", false, 0},
			{"a sign", "+12", false, 0},
			{"white space", " 12", false, 0},
			{"a fraction", "12.0", false, 0},
			{"an exponent", "1e5", false, 0},
		};
		for (const FCase& Case : Cases)
		{
			SCOPED_TRACE(Case.Name);
			uint64 Start = 0;
			EXPECT_EQ(BlenderProcessStart::FromText(Case.Text, Start), Case.bRead);
			if (Case.bRead)
			{
				EXPECT_EQ(Start, Case.Start);
				EXPECT_EQ(std::string(TCHAR_TO_UTF8(*BlenderProcessStart::ToText(Start))), Case.Text);
			}
		}
	}

	// A running process has a start, the same each time it is asked; one that has exited has none, nor has process 0.
	TEST(BlenderProcessStart, ARunningProcessHasOneAnExitedOneNone)
	{
		FProcHandle Child = FPlatformProcess::CreateProc(TEXT("/bin/sleep"), TEXT("600"), false, true, true, nullptr, 0, nullptr, nullptr);
		ASSERT_TRUE(Child.IsValid());
		const uint32 Pid = Child.Pid;
		uint64 First = 0;
		uint64 Again = 0;
		EXPECT_TRUE(BlenderProcessStart::Read(Pid, First));
		EXPECT_TRUE(BlenderProcessStart::Read(Pid, Again));
		EXPECT_EQ(First, Again);
		FPlatformProcess::TerminateProc(Child, true);
		FPlatformProcess::WaitForProc(Child);
		FPlatformProcess::CloseProc(Child);
		uint64 Gone = 0;
		EXPECT_FALSE(BlenderProcessStart::Read(Pid, Gone));
		EXPECT_FALSE(BlenderProcessStart::Read(0, Gone));
	}
}
