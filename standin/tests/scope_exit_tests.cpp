// ON_SCOPE_EXIT: the block runs once on every way out of its scope, after the scope's later statements.
#include "Misc/ScopeExit.h"

#include <gtest/gtest.h>

#include <stdexcept>
#include <string>

namespace
{
	// Trace is a reference so that the caller can read what the block appended after the return
	// value was already formed.
	std::string EarlyReturn(bool bLeaveEarly, std::string& Trace)
	{
		ON_SCOPE_EXIT
		{
			Trace += "exit;";
		};
		Trace += "body;";
		if (bLeaveEarly)
		{
			return "early";
		}
		Trace += "late;";
		return "late";
	}
}

TEST(ScopeExit, RunsOnceOnEveryWayOut)
{
	std::string Trace;
	EXPECT_EQ(EarlyReturn(true, Trace), "early");
	EXPECT_EQ(Trace, "body;exit;");

	Trace.clear();
	EXPECT_EQ(EarlyReturn(false, Trace), "late");
	EXPECT_EQ(Trace, "body;late;exit;");

	Trace.clear();
	// The block sits inside the braces given to the macro, so unwinding leaves its scope before
	// the exception is caught outside.
	EXPECT_THROW(
		{
			ON_SCOPE_EXIT
			{
				Trace += "exit;";
			};
			throw std::runtime_error("leave");
		},
		std::runtime_error);
	EXPECT_EQ(Trace, "exit;");
}

TEST(ScopeExit, SeesTheLatestValuesAndRunsInReverseOrder)
{
	std::string Trace;
	{
		int Count = 0;
		ON_SCOPE_EXIT
		{
			Trace += "first:" + std::to_string(Count) + ";";
		};
		ON_SCOPE_EXIT
		{
			Trace += "second;";
		};
		// The block reads Count by reference when it runs, so it prints 3, not 0.
		Count = 3;
	}
	EXPECT_EQ(Trace, "second;first:3;");
}
