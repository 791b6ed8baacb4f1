// Logging: categories and verbosity, the stderr line format, captures, and fatal messages.
#include "CoreGlobals.h"
#include "Logging/LogMacros.h"
#include "Misc/OutputDeviceError.h"
#include "Misc/OutputDeviceRedirector.h"
#include "StandIn/LogCapture.h"
#include "StandIn/StringInterop.h"

#include <gtest/gtest.h>

#include <thread>
#include <vector>

DEFINE_LOG_CATEGORY_STATIC(LogRuntimeTest, Log, All);
DEFINE_LOG_CATEGORY_STATIC(LogRuntimeCapped, Log, Warning);
DEFINE_LOG_CATEGORY_STATIC(LogRuntimeQuiet, Warning, All);

namespace
{
	struct FLogOwner
	{
		DECLARE_LOG_CATEGORY_CLASS(LogRuntimeOwned, Display, All);

		static void Say() { UE_LOG(LogRuntimeOwned, Display, TEXT("from the class")); }
	};
}
DEFINE_LOG_CATEGORY_CLASS(FLogOwner, LogRuntimeOwned);

namespace
{
	class RuntimeLog : public ::testing::Test
	{
	protected:
		void TearDown() override
		{
			LogRuntimeTest.ResetToDefault();
			LogRuntimeCapped.ResetToDefault();
			LogRuntimeQuiet.ResetToDefault();
			StandIn::SetLogToStderr(true);
		}
	};

	TEST_F(RuntimeLog, CaptureRecordsWhatPassesTheCategoryVerbosity)
	{
		StandIn::FLogCapture Capture;
		UE_LOG(LogRuntimeTest, Warning, TEXT("warned %d times"), 3);
		UE_LOG(LogRuntimeTest, Log, TEXT("plain %s"), TEXT("log"));
		UE_LOG(LogRuntimeTest, Verbose, TEXT("too chatty"));
		UE_LOG(LogRuntimeQuiet, Log, TEXT("below warning"));
		UE_LOG(LogRuntimeQuiet, Error, TEXT("an error"));

		const TArray<StandIn::FLogCapture::FLine> Lines = Capture.GetLines();
		ASSERT_EQ(Lines.Num(), 3);
		EXPECT_EQ(Lines[0].Category, FString(TEXT("LogRuntimeTest")));
		EXPECT_EQ(Lines[0].Verbosity, ELogVerbosity::Warning);
		EXPECT_EQ(Lines[0].Message, FString(TEXT("warned 3 times")));
		EXPECT_EQ(Lines[1].Verbosity, ELogVerbosity::Log);
		EXPECT_EQ(Lines[1].Message, FString(TEXT("plain log")));
		EXPECT_EQ(Lines[2].Category, FString(TEXT("LogRuntimeQuiet")));
		EXPECT_EQ(Lines[2].Verbosity, ELogVerbosity::Error);

		EXPECT_TRUE(Capture.Contains(FString(TEXT("warned"))));
		EXPECT_FALSE(Capture.Contains(FString(TEXT("WARNED")))) << "case-sensitive";
		EXPECT_FALSE(Capture.Contains(FString(TEXT("too chatty"))));
		EXPECT_EQ(Capture.Count(FString(TEXT("a"))), 3);
		Capture.Clear();
		EXPECT_EQ(Capture.Num(), 0);
	}

	TEST_F(RuntimeLog, VerbosityCanChangeAtRunTimeUpToTheCompileTimeCap)
	{
		struct FCase
		{
			ELogVerbosity::Type Setting;
			bool bVerbosePasses;
			bool bLogPasses;
			bool bWarningPasses;
		};
		const FCase Cases[] = {
			{ELogVerbosity::VeryVerbose, true, true, true},
			{ELogVerbosity::Verbose, true, true, true},
			{ELogVerbosity::Log, false, true, true},
			{ELogVerbosity::Warning, false, false, true},
			{ELogVerbosity::Error, false, false, false},
			{ELogVerbosity::NoLogging, false, false, false},
		};
		for (const FCase& Case : Cases)
		{
			LogRuntimeTest.SetVerbosity(Case.Setting);
			StandIn::FLogCapture Capture;
			UE_LOG(LogRuntimeTest, Verbose, TEXT("v"));
			UE_LOG(LogRuntimeTest, Log, TEXT("l"));
			UE_LOG(LogRuntimeTest, Warning, TEXT("w"));
			EXPECT_EQ(Capture.Contains(FString(TEXT("v"))), Case.bVerbosePasses) << int(Case.Setting);
			EXPECT_EQ(Capture.Contains(FString(TEXT("l"))), Case.bLogPasses) << int(Case.Setting);
			EXPECT_EQ(Capture.Contains(FString(TEXT("w"))), Case.bWarningPasses) << int(Case.Setting);
			EXPECT_EQ(UE_LOG_ACTIVE(LogRuntimeTest, Log), Case.bLogPasses);
		}

		// The compile-time cap wins over any run-time setting.
		EXPECT_EQ(LogRuntimeCapped.GetVerbosity(), ELogVerbosity::Warning);
		LogRuntimeCapped.SetVerbosity(ELogVerbosity::VeryVerbose);
		EXPECT_EQ(LogRuntimeCapped.GetVerbosity(), ELogVerbosity::Warning);
		StandIn::FLogCapture Capture;
		UE_LOG(LogRuntimeCapped, Log, TEXT("compiled out"));
		UE_LOG(LogRuntimeCapped, Warning, TEXT("kept"));
		EXPECT_EQ(Capture.Num(), 1);
		EXPECT_TRUE(Capture.Contains(FString(TEXT("kept"))));
	}

	TEST_F(RuntimeLog, ConditionalAndClassCategories)
	{
		StandIn::FLogCapture Capture;
		int32 Evaluations = 0;
		UE_CLOG(++Evaluations > 5, LogRuntimeTest, Warning, TEXT("never"));
		UE_CLOG(++Evaluations > 0, LogRuntimeTest, Warning, TEXT("conditional %d"), Evaluations);
		EXPECT_EQ(Evaluations, 2);
		FLogOwner::Say();
		UE_LOG(LogTemp, Display, TEXT("temp"));

		int32 SuppressedRuns = 0;
		UE_SUPPRESS(LogRuntimeTest, VeryVerbose, ++SuppressedRuns);
		UE_SUPPRESS(LogRuntimeTest, Log, ++SuppressedRuns);
		EXPECT_EQ(SuppressedRuns, 1);

		const TArray<StandIn::FLogCapture::FLine> Lines = Capture.GetLines();
		ASSERT_EQ(Lines.Num(), 3);
		EXPECT_EQ(Lines[0].Message, FString(TEXT("conditional 2")));
		EXPECT_EQ(Lines[1].Category, FString(TEXT("LogRuntimeOwned")));
		EXPECT_EQ(Lines[2].Category, FString(TEXT("LogTemp")));
		EXPECT_EQ(FLogOwner::LogRuntimeOwned.GetCategoryName(), FName(TEXT("LogRuntimeOwned")));
	}

	TEST_F(RuntimeLog, StderrLinesUseTheEngineLayout)
	{
		::testing::internal::CaptureStderr();
		UE_LOG(LogRuntimeTest, Error, TEXT("broken %d"), 1);
		UE_LOG(LogRuntimeTest, Warning, TEXT("careful"));
		UE_LOG(LogRuntimeTest, Display, TEXT("shown"));
		UE_LOG(LogRuntimeTest, Log, TEXT("plain \u00e9"));
		const std::string Output = ::testing::internal::GetCapturedStderr();
		EXPECT_EQ(Output,
			"LogRuntimeTest: Error: broken 1\n"
			"LogRuntimeTest: Warning: careful\n"
			"LogRuntimeTest: Display: shown\n"
			"LogRuntimeTest: plain \xc3\xa9\n");

		StandIn::SetLogToStderr(false);
		StandIn::FLogCapture Capture;
		::testing::internal::CaptureStderr();
		UE_LOG(LogRuntimeTest, Warning, TEXT("quiet"));
		EXPECT_EQ(::testing::internal::GetCapturedStderr(), "");
		EXPECT_TRUE(Capture.Contains(FString(TEXT("quiet")))) << "captures still see it";
	}

	TEST_F(RuntimeLog, CapturesAreThreadSafeAndEndWithTheirScope)
	{
		StandIn::SetLogToStderr(false);
		StandIn::FLogCapture Outer;
		{
			StandIn::FLogCapture Inner;
			std::vector<std::thread> Threads;
			for (int32 ThreadIndex = 0; ThreadIndex < 4; ++ThreadIndex)
			{
				Threads.emplace_back([ThreadIndex]
				{
					for (int32 Index = 0; Index < 100; ++Index)
					{
						UE_LOG(LogRuntimeTest, Log, TEXT("thread %d line %d"), ThreadIndex, Index);
					}
				});
			}
			for (std::thread& Thread : Threads)
			{
				Thread.join();
			}
			EXPECT_EQ(Inner.Count(FString(TEXT("thread"))), 400);
			EXPECT_EQ(Inner.Count(FString(TEXT("thread 2 line"))), 100);
		}
		UE_LOG(LogRuntimeTest, Log, TEXT("after inner"));
		EXPECT_EQ(Outer.Num(), 401);
	}

	// Records what GLog hands to its devices.
	class FRecordingDevice : public FOutputDevice
	{
	public:
		void Serialize(const TCHAR* Data, ELogVerbosity::Type Verbosity, const FName& Category) override
		{
			Lines.Add(FString::Printf(TEXT("%s|%s|%s"), *Category.ToString(), ToString(Verbosity), Data));
		}
		using FOutputDevice::Serialize;

		TArray<FString> Lines;
	};

	TEST_F(RuntimeLog, GLogPassesLinesToItsDevices)
	{
		StandIn::SetLogToStderr(false);
		FRecordingDevice Device;
		GLog->AddOutputDevice(&Device);
		EXPECT_TRUE(GLog->IsRedirectingTo(&Device));

		StandIn::FLogCapture Capture;
		UE_LOG(LogRuntimeTest, Warning, TEXT("to devices"));
		UE_LOG(LogRuntimeTest, Verbose, TEXT("filtered out"));
		GLog->Log(TEXT("LogRuntimeTest"), ELogVerbosity::Display, TEXT("direct"));
		GLog->Log(TEXT("no category"));

		GLog->RemoveOutputDevice(&Device);
		UE_LOG(LogRuntimeTest, Warning, TEXT("after removal"));

		ASSERT_EQ(Device.Lines.Num(), 3);
		EXPECT_EQ(Device.Lines[0], FString(TEXT("LogRuntimeTest|Warning|to devices")));
		EXPECT_EQ(Device.Lines[1], FString(TEXT("LogRuntimeTest|Display|direct")));
		EXPECT_EQ(Device.Lines[2], FString(TEXT("None|Log|no category")));
		EXPECT_EQ(Capture.Num(), 4);
		EXPECT_TRUE(Capture.Contains(FString(TEXT("no category"))));
	}

	TEST(RuntimeLogVerbosity, NamesParseAndPrint)
	{
		struct FCase
		{
			const TCHAR* Text;
			ELogVerbosity::Type Parsed;
		};
		const FCase Cases[] = {
			{TEXT("NoLogging"), ELogVerbosity::NoLogging},
			{TEXT("fatal"), ELogVerbosity::Fatal},
			{TEXT("Error"), ELogVerbosity::Error},
			{TEXT("WARNING"), ELogVerbosity::Warning},
			{TEXT("Display"), ELogVerbosity::Display},
			{TEXT("Log"), ELogVerbosity::Log},
			{TEXT("verbose"), ELogVerbosity::Verbose},
			{TEXT("VeryVerbose"), ELogVerbosity::VeryVerbose},
			{TEXT("All"), ELogVerbosity::All},
			{TEXT("3"), ELogVerbosity::Warning},
			{TEXT("nonsense"), ELogVerbosity::Log},
		};
		for (const FCase& Case : Cases)
		{
			EXPECT_EQ(ParseLogVerbosityFromString(FString(Case.Text)), Case.Parsed) << StandIn::ToUtf8(FString(Case.Text));
		}
		EXPECT_EQ(FString(ToString(ELogVerbosity::Warning)), FString(TEXT("Warning")));
		EXPECT_EQ(FString(ToString(ELogVerbosity::VeryVerbose)), FString(TEXT("VeryVerbose")));
		EXPECT_EQ(StandIn::FindLogCategory(FString(TEXT("logruntimetest"))), &LogRuntimeTest);
		EXPECT_EQ(StandIn::FindLogCategory(FString(TEXT("LogNoSuchCategory"))), nullptr);
	}

	TEST(RuntimeLogDeathTest, FatalAbortsEvenWhenTheCategoryIsSilenced)
	{
		GTEST_FLAG_SET(death_test_style, "threadsafe");
		EXPECT_DEATH(UE_LOG(LogRuntimeTest, Fatal, TEXT("boom %d"), 7), "LogRuntimeTest: Fatal: boom 7");
		EXPECT_DEATH(
			{
				LogRuntimeTest.SetVerbosity(ELogVerbosity::NoLogging);
				UE_LOG(LogRuntimeTest, Fatal, TEXT("still fatal"));
			},
			"still fatal");
		EXPECT_DEATH(GError->Log(TEXT("fatal through GError")), "Fatal: fatal through GError");
	}
}
