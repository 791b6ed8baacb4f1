// FDateTime, FTimespan and the injectable clock: calendar maths, text forms, parsing.
#include "HAL/PlatformProcess.h"
#include "HAL/PlatformTime.h"
#include "Misc/DateTime.h"
#include "Misc/Timespan.h"
#include "StandIn/Clock.h"
#include "StandIn/StringInterop.h"

#include <gtest/gtest.h>

#include <ctime>
#include <limits>
#include <thread>

namespace
{
	// Ticks and Unix times below were computed independently (Python's datetime).
	struct FInstantCase
	{
		int32 Year, Month, Day, Hour, Minute, Second, Millisecond;
		int64 Ticks;
		const TCHAR* Iso8601;
		int64 UnixTimestamp; // truncated towards zero
		int32 DayOfYear;
		EDayOfWeek DayOfWeek;
	};

	const FInstantCase InstantCases[] = {
		{2026, 3, 5, 7, 8, 9, 123, 639082912891230000LL, TEXT("2026-03-05T07:08:09.123Z"), 1772694489LL, 64, EDayOfWeek::Thursday},
		{2024, 2, 29, 23, 59, 59, 999, 638448479999990000LL, TEXT("2024-02-29T23:59:59.999Z"), 1709251199LL, 60, EDayOfWeek::Thursday},
		{2000, 2, 29, 12, 0, 0, 0, 630874224000000000LL, TEXT("2000-02-29T12:00:00.000Z"), 951825600LL, 60, EDayOfWeek::Tuesday},
		{1970, 1, 1, 0, 0, 0, 0, 621355968000000000LL, TEXT("1970-01-01T00:00:00.000Z"), 0LL, 1, EDayOfWeek::Thursday},
		{1969, 12, 31, 23, 59, 59, 0, 621355967990000000LL, TEXT("1969-12-31T23:59:59.000Z"), -1LL, 365, EDayOfWeek::Wednesday},
		{1900, 1, 1, 0, 0, 0, 0, 599266080000000000LL, TEXT("1900-01-01T00:00:00.000Z"), -2208988800LL, 1, EDayOfWeek::Monday},
		{1600, 2, 29, 6, 30, 0, 500, 504646218005000000LL, TEXT("1600-02-29T06:30:00.500Z"), -11670974999LL, 60, EDayOfWeek::Tuesday},
		{1, 1, 1, 0, 0, 0, 0, 0LL, TEXT("0001-01-01T00:00:00.000Z"), -62135596800LL, 1, EDayOfWeek::Monday},
		{9999, 12, 31, 23, 59, 59, 999, 3155378975999990000LL, TEXT("9999-12-31T23:59:59.999Z"), 253402300799LL, 365, EDayOfWeek::Friday},
	};

	TEST(RuntimeDateTime, InstantsMatchTicksTextAndCalendarFields)
	{
		for (const FInstantCase& Case : InstantCases)
		{
			SCOPED_TRACE(StandIn::ToUtf8(FString(Case.Iso8601)));
			const FDateTime Date(Case.Year, Case.Month, Case.Day, Case.Hour, Case.Minute, Case.Second, Case.Millisecond);
			EXPECT_EQ(Date.GetTicks(), Case.Ticks);
			EXPECT_EQ(Date.ToIso8601(), FString(Case.Iso8601));
			EXPECT_EQ(Date.ToUnixTimestamp(), Case.UnixTimestamp);

			const FDateTime FromTicks(Case.Ticks);
			int32 Year = 0, Month = 0, Day = 0;
			FromTicks.GetDate(Year, Month, Day);
			EXPECT_EQ(Year, Case.Year);
			EXPECT_EQ(Month, Case.Month);
			EXPECT_EQ(Day, Case.Day);
			EXPECT_EQ(FromTicks.GetYear(), Case.Year);
			EXPECT_EQ(FromTicks.GetMonth(), Case.Month);
			EXPECT_EQ(FromTicks.GetDay(), Case.Day);
			EXPECT_EQ(FromTicks.GetHour(), Case.Hour);
			EXPECT_EQ(FromTicks.GetMinute(), Case.Minute);
			EXPECT_EQ(FromTicks.GetSecond(), Case.Second);
			EXPECT_EQ(FromTicks.GetMillisecond(), Case.Millisecond);
			EXPECT_EQ(FromTicks.GetDayOfYear(), Case.DayOfYear);
			EXPECT_EQ(FromTicks.GetDayOfWeek(), Case.DayOfWeek);

			FDateTime Parsed;
			ASSERT_TRUE(FDateTime::ParseIso8601(Case.Iso8601, Parsed));
			EXPECT_EQ(Parsed, Date);
		}
	}

	TEST(RuntimeDateTime, UnixTimestampsRoundTripAndTruncateTowardsZero)
	{
		const int64 WholeSeconds[] = {0, 1, -1, 1772694489, -2208988800LL, 253402300799LL, -62135596800LL};
		for (int64 Unix : WholeSeconds)
		{
			EXPECT_EQ(FDateTime::FromUnixTimestamp(Unix).ToUnixTimestamp(), Unix) << Unix;
		}
		EXPECT_EQ(FDateTime::FromUnixTimestamp(1772694489).ToIso8601(), FString(TEXT("2026-03-05T07:08:09.000Z")));

		// Half a second before the epoch is "0" seconds, as the engine's integer division gives.
		EXPECT_EQ(FDateTime(1969, 12, 31, 23, 59, 59, 500).ToUnixTimestamp(), 0);
		EXPECT_DOUBLE_EQ(FDateTime(1969, 12, 31, 23, 59, 59, 500).ToUnixTimestampDecimal(), -0.5);
		EXPECT_EQ(FDateTime::FromUnixTimestampDecimal(1.25).ToIso8601(), FString(TEXT("1970-01-01T00:00:01.250Z")));
	}

	TEST(RuntimeDateTime, ParseIso8601AcceptsZonesFractionsAndDateOnly)
	{
		struct FCase
		{
			const TCHAR* Input;
			const TCHAR* ExpectedUtc;
		};
		const FCase Cases[] = {
			{TEXT("2026-03-05T09:08:09.123+02:00"), TEXT("2026-03-05T07:08:09.123Z")},
			{TEXT("2026-03-05T01:38:09.123-05:30"), TEXT("2026-03-05T07:08:09.123Z")},
			{TEXT("2026-03-05T09:08:09+0200"), TEXT("2026-03-05T07:08:09.000Z")},
			{TEXT("2026-03-05T09:08:09+02"), TEXT("2026-03-05T07:08:09.000Z")},
			{TEXT("2026-03-05T07:08:09Z"), TEXT("2026-03-05T07:08:09.000Z")},
			{TEXT("2026-03-05T07:08:09"), TEXT("2026-03-05T07:08:09.000Z")},
			{TEXT("2026-03-05"), TEXT("2026-03-05T00:00:00.000Z")},
			{TEXT("2026-03-05T07:08:09.1Z"), TEXT("2026-03-05T07:08:09.100Z")},
			{TEXT("2026-03-05T07:08:09.123456789Z"), TEXT("2026-03-05T07:08:09.123Z")},
			{TEXT("2026-01-01T01:00:00+02:00"), TEXT("2025-12-31T23:00:00.000Z")},
			{TEXT("2024-02-29T00:00:00Z"), TEXT("2024-02-29T00:00:00.000Z")},
		};
		for (const FCase& Case : Cases)
		{
			FDateTime Parsed;
			ASSERT_TRUE(FDateTime::ParseIso8601(Case.Input, Parsed)) << StandIn::ToUtf8(FString(Case.Input));
			EXPECT_EQ(Parsed.ToIso8601(), FString(Case.ExpectedUtc)) << StandIn::ToUtf8(FString(Case.Input));
		}
	}

	TEST(RuntimeDateTime, ParseIso8601RejectsMalformedTextAndLeavesOutputAlone)
	{
		const TCHAR* Bad[] = {
			TEXT(""),
			TEXT("2026"),
			TEXT("26-03-05"),
			TEXT("2026-13-01"),
			TEXT("2023-02-29"),
			TEXT("2026-03-05T24:00:00Z"),
			TEXT("2026-03-05T07:60:00Z"),
			TEXT("2026-03-05T07:08"),
			TEXT("2026-03-05T07:08:09.Z"),
			TEXT("2026-03-05T07:08:09Zjunk"),
			TEXT("2026-03-05T07:08:09+2:00"),
			TEXT("2026-03-05T07:08:09+24:00"),
			TEXT("2026-03-05 07:08:09"),
			TEXT("0000-01-01T00:00:00Z"),
			TEXT("0001-01-01T00:00:00+01:00"),
		};
		const FDateTime Sentinel(2001, 2, 3);
		for (const TCHAR* Input : Bad)
		{
			FDateTime Out = Sentinel;
			EXPECT_FALSE(FDateTime::ParseIso8601(Input, Out)) << StandIn::ToUtf8(FString(Input));
			EXPECT_EQ(Out, Sentinel) << StandIn::ToUtf8(FString(Input));
		}
		FDateTime Out;
		EXPECT_FALSE(FDateTime::ParseIso8601(nullptr, Out));
	}

	TEST(RuntimeDateTime, ToStringFormats)
	{
		const FDateTime Morning(2026, 3, 5, 7, 8, 9, 123);
		EXPECT_EQ(Morning.ToString(), FString(TEXT("2026.03.05-07.08.09")));
		EXPECT_EQ(Morning.ToString(TEXT("%Y-%m-%d")), FString(TEXT("2026-03-05")));
		EXPECT_EQ(Morning.ToString(TEXT("%y|%D|%h|%a|%A|%s|%%|%q")), FString(TEXT("26|064|07|am|AM|123|%|q")));

		const FDateTime Midnight(2026, 3, 5, 0, 30, 0);
		EXPECT_EQ(Midnight.ToString(TEXT("%h:%M %A")), FString(TEXT("12:30 AM")));
		const FDateTime Afternoon(2026, 3, 5, 13, 5, 0);
		EXPECT_EQ(Afternoon.ToString(TEXT("%h:%M %a")), FString(TEXT("01:05 pm")));

		EXPECT_EQ(Morning.ToFormattedString(TEXT("%a %A %w %b %B %e %l %I %p %P %j")), FString(TEXT("Thu Thursday 4 Mar March 5 7 07 AM am 064")));
		EXPECT_EQ(Morning.ToHttpDate(), FString(TEXT("Thu, 05 Mar 2026 07:08:09 GMT")));
	}

	TEST(RuntimeDateTime, ParseReadsWhatToStringWrites)
	{
		struct FCase
		{
			const TCHAR* Input;
			bool bOk;
			const TCHAR* ExpectedIso;
		};
		const FCase Cases[] = {
			{TEXT("2026.03.05-07.08.09"), true, TEXT("2026-03-05T07:08:09.000Z")},
			{TEXT("2026.03.05-07.08.09:123"), true, TEXT("2026-03-05T07:08:09.123Z")},
			{TEXT("2026-03-05 07:08:09"), true, TEXT("2026-03-05T07:08:09.000Z")},
			{TEXT("2026.02.30-00.00.00"), false, nullptr},
			{TEXT("2026.03.05"), false, nullptr},
			{TEXT("2026.03.05-07.08.xx"), false, nullptr},
			{TEXT("2026.03.05-07.08.09:123:4"), false, nullptr},
			{TEXT(""), false, nullptr},
		};
		for (const FCase& Case : Cases)
		{
			FDateTime Parsed;
			EXPECT_EQ(FDateTime::Parse(FString(Case.Input), Parsed), Case.bOk) << StandIn::ToUtf8(FString(Case.Input));
			if (Case.bOk)
			{
				EXPECT_EQ(Parsed.ToIso8601(), FString(Case.ExpectedIso));
			}
		}
		const FDateTime Original(1987, 6, 5, 4, 3, 2);
		FDateTime RoundTrip;
		ASSERT_TRUE(FDateTime::Parse(Original.ToString(), RoundTrip));
		EXPECT_EQ(RoundTrip, Original);
	}

	TEST(RuntimeDateTime, ParseHttpDateReadsTheThreeHttpForms)
	{
		const FDateTime Expected(1994, 11, 6, 8, 49, 37);
		const TCHAR* Forms[] = {
			TEXT("Sun, 06 Nov 1994 08:49:37 GMT"),
			TEXT("Sunday, 06-Nov-94 08:49:37 GMT"),
			TEXT("Sun Nov  6 08:49:37 1994"),
		};
		for (const TCHAR* Form : Forms)
		{
			FDateTime Parsed;
			ASSERT_TRUE(FDateTime::ParseHttpDate(FString(Form), Parsed)) << StandIn::ToUtf8(FString(Form));
			EXPECT_EQ(Parsed, Expected) << StandIn::ToUtf8(FString(Form));
		}
		FDateTime Parsed;
		EXPECT_TRUE(FDateTime::ParseHttpDate(Expected.ToHttpDate(), Parsed));
		EXPECT_FALSE(FDateTime::ParseHttpDate(FString(TEXT("Sun, 31 Feb 1994 08:49:37 GMT")), Parsed));
		EXPECT_FALSE(FDateTime::ParseHttpDate(FString(TEXT("Sun, 06 Nov 1994 08:49:37")), Parsed));
	}

	TEST(RuntimeDateTime, ArithmeticWithTimespansAndCalendarHelpers)
	{
		const FDateTime LeapDay(2024, 2, 29, 12, 0, 0);
		EXPECT_EQ((LeapDay + FTimespan::FromDays(1)).ToIso8601(), FString(TEXT("2024-03-01T12:00:00.000Z")));
		EXPECT_EQ((LeapDay - FTimespan::FromDays(365)).ToIso8601(), FString(TEXT("2023-03-01T12:00:00.000Z")));
		EXPECT_EQ((FDateTime(2026, 1, 1) - FDateTime(2025, 1, 1)).GetTotalDays(), 365.0);
		EXPECT_EQ(LeapDay.GetDate().ToIso8601(), FString(TEXT("2024-02-29T00:00:00.000Z")));
		EXPECT_EQ(LeapDay.GetTimeOfDay(), FTimespan(12, 0, 0));

		EXPECT_TRUE(FDateTime::IsLeapYear(2000));
		EXPECT_TRUE(FDateTime::IsLeapYear(2024));
		EXPECT_FALSE(FDateTime::IsLeapYear(1900));
		EXPECT_FALSE(FDateTime::IsLeapYear(2026));
		EXPECT_EQ(FDateTime::DaysInMonth(2024, 2), 29);
		EXPECT_EQ(FDateTime::DaysInMonth(2100, 2), 28);
		EXPECT_EQ(FDateTime::DaysInYear(2000), 366);
		EXPECT_FALSE(FDateTime::Validate(2026, 4, 31, 0, 0, 0, 0));
		EXPECT_FALSE(FDateTime::Validate(10000, 1, 1, 0, 0, 0, 0));
		EXPECT_EQ(FDateTime::MaxValue().ToIso8601(), FString(TEXT("9999-12-31T23:59:59.999Z")));
		EXPECT_EQ(FDateTime::MinValue().GetTicks(), 0);
	}

	TEST(RuntimeDateTimeDeathTest, InvalidComponentsAbort)
	{
		GTEST_FLAG_SET(death_test_style, "threadsafe");
		EXPECT_DEATH(FDateTime(2026, 2, 30), "invalid date");
	}

	TEST(RuntimeTimespan, ConversionsAndComponents)
	{
		struct FCase
		{
			FTimespan Span;
			int64 Ticks;
			double TotalSeconds;
		};
		const FCase Cases[] = {
			{FTimespan::FromSeconds(1.5), 15000000, 1.5},
			{FTimespan::FromMilliseconds(250), 2500000, 0.25},
			{FTimespan::FromMicroseconds(3), 30, 0.000003},
			{FTimespan::FromMinutes(90), 54000000000LL, 5400.0},
			{FTimespan::FromHours(-2), -72000000000LL, -7200.0},
			{FTimespan::FromDays(1.25), 1080000000000LL, 108000.0},
			{FTimespan(1, 2, 3), 37230000000LL, 3723.0},
			{FTimespan(2, 1, 2, 3), 1765230000000LL, 176523.0},
			{FTimespan(0, 0, 0, 1, 1500), 10000015, 1.0000015},
		};
		for (const FCase& Case : Cases)
		{
			EXPECT_EQ(Case.Span.GetTicks(), Case.Ticks);
			EXPECT_DOUBLE_EQ(Case.Span.GetTotalSeconds(), Case.TotalSeconds);
		}

		const FTimespan Span(42, 15, 11, 36, 457000000);
		EXPECT_EQ(Span.GetDays(), 42);
		EXPECT_EQ(Span.GetHours(), 15);
		EXPECT_EQ(Span.GetMinutes(), 11);
		EXPECT_EQ(Span.GetSeconds(), 36);
		EXPECT_EQ(Span.GetFractionMilli(), 457);
		EXPECT_EQ((-Span).GetHours(), -15);
		EXPECT_EQ((-Span).GetDuration(), Span);
		EXPECT_DOUBLE_EQ(FTimespan::FromSeconds(90).GetTotalMinutes(), 1.5);
		EXPECT_DOUBLE_EQ(FTimespan::FromSeconds(3).GetTotalMilliseconds(), 3000.0);
		EXPECT_EQ(FTimespan::FromSeconds(1e300), FTimespan::MaxValue());
	}

	TEST(RuntimeTimespan, ToStringAndParse)
	{
		struct FCase
		{
			FTimespan Span;
			const TCHAR* Text;
		};
		const FCase Cases[] = {
			{FTimespan(42, 15, 11, 36, 457000000), TEXT("+42.15:11:36.457")},
			{-FTimespan(42, 15, 11, 36, 457000000), TEXT("-42.15:11:36.457")},
			{FTimespan(0, 15, 11, 36, 457000000), TEXT("+15:11:36.457")},
			{FTimespan::FromSeconds(36.457), TEXT("+00:00:36.457")},
			{FTimespan::Zero(), TEXT("+00:00:00.000")},
		};
		for (const FCase& Case : Cases)
		{
			EXPECT_EQ(Case.Span.ToString(), FString(Case.Text));
			FTimespan Parsed;
			ASSERT_TRUE(FTimespan::Parse(FString(Case.Text), Parsed)) << StandIn::ToUtf8(FString(Case.Text));
			EXPECT_EQ(Parsed, Case.Span) << StandIn::ToUtf8(FString(Case.Text));
		}

		const FTimespan Span(3, 4, 5, 6, 7008009);
		EXPECT_EQ(Span.ToString(TEXT("%d|%D|%h|%m|%s|%f|%u|%n")), FString(TEXT("+3|00000003|04|05|06|007|007008|007008000")));

		FTimespan Parsed;
		EXPECT_TRUE(FTimespan::Parse(FString(TEXT("00:01:02")), Parsed));
		EXPECT_EQ(Parsed, FTimespan(0, 1, 2));
		EXPECT_FALSE(FTimespan::Parse(FString(TEXT("1:2")), Parsed));
		EXPECT_FALSE(FTimespan::Parse(FString(TEXT("+00:60:00.000")), Parsed));
		EXPECT_FALSE(FTimespan::Parse(FString(TEXT("abc")), Parsed));
		EXPECT_FALSE(FTimespan::Parse(FString(TEXT("+00:00:00.000x")), Parsed));
	}

	class RuntimeClock : public ::testing::Test
	{
	protected:
		void TearDown() override { StandIn::UseRealClock(); }
	};

	TEST_F(RuntimeClock, VirtualClockDrivesPlatformTimeAndUtcNow)
	{
		StandIn::UseVirtualClock(500.0);
		EXPECT_TRUE(StandIn::IsVirtualClock());
		EXPECT_EQ(FPlatformTime::Seconds(), 500.0);
		EXPECT_EQ(FDateTime::UtcNow().ToIso8601(), FString(TEXT("2026-01-01T00:00:00.000Z")));

		const uint64 CyclesBefore = FPlatformTime::Cycles64();
		StandIn::AdvanceClock(2.5);
		EXPECT_EQ(FPlatformTime::Seconds(), 502.5);
		EXPECT_DOUBLE_EQ(FPlatformTime::ToSeconds64(FPlatformTime::Cycles64() - CyclesBefore), 2.5);
		EXPECT_EQ(FDateTime::UtcNow().ToIso8601(), FString(TEXT("2026-01-01T00:00:02.500Z")));

		// Going backwards, or by nothing that is a number, is ignored.
		StandIn::AdvanceClock(-10.0);
		StandIn::AdvanceClock(std::numeric_limits<double>::quiet_NaN());
		EXPECT_EQ(FPlatformTime::Seconds(), 502.5);

		StandIn::SetVirtualUtcStart(FDateTime(2030, 6, 1, 12, 0, 0));
		EXPECT_EQ(FDateTime::UtcNow().ToIso8601(), FString(TEXT("2030-06-01T12:00:02.500Z")));

		// Restarting virtual time restarts the date too.
		StandIn::UseVirtualClock();
		EXPECT_EQ(FPlatformTime::Seconds(), 1000.0);
		EXPECT_EQ(FDateTime::UtcNow().ToIso8601(), FString(TEXT("2026-01-01T00:00:00.000Z")));
	}

	// Sleeps under the virtual clock, on the calling thread and on another: by default each moves virtual time at
	// once; where only the test's own steps may move it, they pass a little real time each, however long they ask
	// for, and leave the clock to AdvanceClock alone. The mode lasts only until the clock is next switched.
	TEST_F(RuntimeClock, SleepsMoveVirtualTimeOnlyWhereTheModeSaysSo)
	{
		struct FCase
		{
			const char* Name;
			bool bDefaultMode;
			StandIn::EVirtualSleep Sleep;
			double AfterSleeps;
		};
		constexpr int32 OtherThreadSleeps = 100;
		const FCase Cases[] = {
			{"only steps move it", false, StandIn::EVirtualSleep::RealSlice, 500.0},
			{"switched again without a mode: sleeps move it", true, StandIn::EVirtualSleep::MovesClock, 500.0 + OtherThreadSleeps + 3600.0},
			{"sleeps move it, asked for", false, StandIn::EVirtualSleep::MovesClock, 500.0 + OtherThreadSleeps + 3600.0},
		};
		for (const FCase& Case : Cases)
		{
			SCOPED_TRACE(Case.Name);
			if (Case.bDefaultMode)
			{
				StandIn::UseVirtualClock(500.0);
			}
			else
			{
				StandIn::UseVirtualClock(500.0, Case.Sleep);
			}
			std::thread Sleeper([]() {
				for (int32 Index = 0; Index < OtherThreadSleeps; ++Index)
				{
					FPlatformProcess::Sleep(1.0f);
				}
			});
			FPlatformProcess::Sleep(3600.0f);
			Sleeper.join();
			EXPECT_EQ(FPlatformTime::Seconds(), Case.AfterSleeps);
			StandIn::AdvanceClock(2.5);
			EXPECT_EQ(FPlatformTime::Seconds(), Case.AfterSleeps + 2.5);
		}
	}

	TEST_F(RuntimeClock, NowIsUtcPlusTheLocalOffset)
	{
		StandIn::UseVirtualClock();
		const FDateTime Utc = FDateTime::UtcNow();
		const time_t Unix = time_t(Utc.ToUnixTimestamp());
		tm Local{};
		ASSERT_NE(localtime_r(&Unix, &Local), nullptr);
		EXPECT_EQ((FDateTime::Now() - Utc).GetTotalSeconds(), double(Local.tm_gmtoff));
		EXPECT_EQ(FDateTime::Today(), FDateTime::Now().GetDate());
	}

	TEST_F(RuntimeClock, RealClockFollowsTheSystem)
	{
		StandIn::UseVirtualClock();
		StandIn::UseRealClock();
		EXPECT_FALSE(StandIn::IsVirtualClock());
		StandIn::AdvanceClock(1000.0);
		const int64 SystemNow = int64(time(nullptr));
		EXPECT_NEAR(double(FDateTime::UtcNow().ToUnixTimestamp()), double(SystemNow), 5.0);
		const double First = FPlatformTime::Seconds();
		EXPECT_GE(FPlatformTime::Seconds(), First);
	}
}
