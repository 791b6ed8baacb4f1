// Stand-in for the engine's Misc/DateTime.h: FDateTime, ticks of 100 ns since 0001-01-01T00:00:00.
#pragma once

#include "CoreTypes.h"
#include "Containers/UnrealString.h"
#include "Misc/Timespan.h"

enum class EDayOfWeek
{
	Monday = 0,
	Tuesday,
	Wednesday,
	Thursday,
	Friday,
	Saturday,
	Sunday
};

enum class EMonthOfYear
{
	January = 1,
	February,
	March,
	April,
	May,
	June,
	July,
	August,
	September,
	October,
	November,
	December
};

struct FDateTime
{
	constexpr FDateTime()
		: Ticks(0)
	{
	}

	constexpr FDateTime(int64 InTicks)
		: Ticks(InTicks)
	{
	}

	// A date outside Validate's ranges is a programming error and aborts, as the engine's check does.
	FDateTime(int32 Year, int32 Month, int32 Day, int32 Hour = 0, int32 Minute = 0, int32 Second = 0, int32 Millisecond = 0);

	constexpr FDateTime operator+(const FTimespan& Other) const { return FDateTime(Ticks + Other.GetTicks()); }
	FDateTime& operator+=(const FTimespan& Other)
	{
		Ticks += Other.GetTicks();
		return *this;
	}
	constexpr FTimespan operator-(const FDateTime& Other) const { return FTimespan(Ticks - Other.Ticks); }
	constexpr FDateTime operator-(const FTimespan& Other) const { return FDateTime(Ticks - Other.GetTicks()); }
	FDateTime& operator-=(const FTimespan& Other)
	{
		Ticks -= Other.GetTicks();
		return *this;
	}

	constexpr bool operator==(const FDateTime& Other) const { return Ticks == Other.Ticks; }
	constexpr bool operator!=(const FDateTime& Other) const { return Ticks != Other.Ticks; }
	constexpr bool operator>(const FDateTime& Other) const { return Ticks > Other.Ticks; }
	constexpr bool operator>=(const FDateTime& Other) const { return Ticks >= Other.Ticks; }
	constexpr bool operator<(const FDateTime& Other) const { return Ticks < Other.Ticks; }
	constexpr bool operator<=(const FDateTime& Other) const { return Ticks <= Other.Ticks; }

	constexpr FDateTime GetDate() const { return FDateTime(Ticks - (Ticks % ETimespan::TicksPerDay)); }
	void GetDate(int32& OutYear, int32& OutMonth, int32& OutDay) const;
	int32 GetDay() const;
	EDayOfWeek GetDayOfWeek() const;
	int32 GetDayOfYear() const;
	constexpr int32 GetHour() const { return int32((Ticks / ETimespan::TicksPerHour) % 24); }
	int32 GetHour12() const;
	constexpr int32 GetMillisecond() const { return int32((Ticks / ETimespan::TicksPerMillisecond) % 1000); }
	constexpr int32 GetMinute() const { return int32((Ticks / ETimespan::TicksPerMinute) % 60); }
	int32 GetMonth() const;
	EMonthOfYear GetMonthOfYear() const { return static_cast<EMonthOfYear>(GetMonth()); }
	constexpr int32 GetSecond() const { return int32((Ticks / ETimespan::TicksPerSecond) % 60); }
	constexpr int64 GetTicks() const { return Ticks; }
	constexpr FTimespan GetTimeOfDay() const { return FTimespan(Ticks % ETimespan::TicksPerDay); }
	int32 GetYear() const;
	constexpr bool IsAfternoon() const { return GetHour() >= 12; }
	constexpr bool IsMorning() const { return GetHour() < 12; }
	double GetJulianDay() const { return 1721425.5 + double(Ticks / ETimespan::TicksPerDay) + GetTimeOfDay().GetTotalDays(); }
	double GetModifiedJulianDay() const { return GetJulianDay() - 2400000.5; }

	// RFC 1123 date as HTTP uses it, for example "Sun, 06 Nov 1994 08:49:37 GMT".
	FString ToHttpDate() const;

	// "yyyy-mm-ddThh:mm:ss.sssZ" (always UTC notation, milliseconds, trailing Z).
	FString ToIso8601() const;

	// "yyyy.mm.dd-hh.mm.ss".
	FString ToString() const;

	// %a am/pm, %A AM/PM, %d day 01-31, %D day of year 001-366, %m month 01-12, %y two-digit year,
	// %Y four-digit year, %h hour 01-12, %H hour 00-23, %M minute, %S second, %s millisecond 000-999;
	// any other character after % is written as it is.
	FString ToString(const TCHAR* Format) const;

	// strftime-like: %a %A %w %y %Y %b %B %m %d %e %l %I %H %M %S %p %P %j.
	FString ToFormattedString(const TCHAR* Format) const;

	// Seconds since 1970-01-01T00:00:00Z, truncated towards zero.
	constexpr int64 ToUnixTimestamp() const { return (Ticks - 621355968000000000LL) / ETimespan::TicksPerSecond; }
	constexpr double ToUnixTimestampDecimal() const { return double(Ticks - 621355968000000000LL) / double(ETimespan::TicksPerSecond); }

	static int32 DaysInMonth(int32 Year, int32 Month);
	static int32 DaysInYear(int32 Year);
	static constexpr FDateTime FromJulianDay(double JulianDay) { return FDateTime(int64((JulianDay - 1721425.5) * double(ETimespan::TicksPerDay))); }
	static constexpr FDateTime FromUnixTimestamp(int64 UnixTime) { return FDateTime(621355968000000000LL + UnixTime * ETimespan::TicksPerSecond); }
	static FDateTime FromUnixTimestampDecimal(double UnixTime);
	static bool IsLeapYear(int32 Year);
	static constexpr FDateTime MaxValue() { return FDateTime(3652059LL * ETimespan::TicksPerDay - 1); }
	static constexpr FDateTime MinValue() { return FDateTime(0); }

	// Local time and UTC from the stand-in clock (virtual in tests: see StandIn/Clock.h).
	static FDateTime Now();
	static FDateTime UtcNow();
	static FDateTime Today() { return Now().GetDate(); }

	// What ToString() writes ("yyyy.mm.dd-hh.mm.ss", optionally ":ms"), or just "yyyy.mm.dd".
	static bool Parse(const FString& DateTimeString, FDateTime& OutDateTime);

	// RFC 1123 ("Sun, 06 Nov 1994 08:49:37 GMT"), RFC 850 ("Sunday, 06-Nov-94 08:49:37 GMT") and asctime
	// ("Sun Nov  6 08:49:37 1994").
	static bool ParseHttpDate(const FString& HttpDate, FDateTime& OutDateTime);

	// "yyyy-mm-dd", or "yyyy-mm-ddThh:mm:ss" with an optional fraction (milliseconds kept) and an optional
	// zone: "Z", "+hh:mm", "-hh:mm", "+hhmm" or "+hh". No zone means UTC. The result is UTC.
	static bool ParseIso8601(const TCHAR* DateTimeString, FDateTime& OutDateTime);

	static bool Validate(int32 Year, int32 Month, int32 Day, int32 Hour, int32 Minute, int32 Second, int32 Millisecond);

	friend uint32 GetTypeHash(const FDateTime& DateTime)
	{
		return uint32(DateTime.Ticks) + uint32(uint64(DateTime.Ticks) >> 32) * 23u;
	}

private:
	int64 Ticks;
};

inline FString LexToString(const FDateTime& Value)
{
	return Value.ToString();
}
