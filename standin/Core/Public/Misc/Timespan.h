// Stand-in for the engine's Misc/Timespan.h: FTimespan, a signed duration in ticks of 100 ns.
#pragma once

#include "CoreTypes.h"
#include "Containers/UnrealString.h"

namespace ETimespan
{
	inline constexpr int64 MaxTicks = 9223372036854775807LL;
	inline constexpr int64 MinTicks = -9223372036854775807LL - 1;
	inline constexpr int64 NanosecondsPerTick = 100;
	inline constexpr int64 TicksPerDay = 864000000000LL;
	inline constexpr int64 TicksPerHour = 36000000000LL;
	inline constexpr int64 TicksPerMicrosecond = 10;
	inline constexpr int64 TicksPerMillisecond = 10000;
	inline constexpr int64 TicksPerMinute = 600000000LL;
	inline constexpr int64 TicksPerSecond = 10000000LL;
	inline constexpr int64 TicksPerWeek = 6048000000000LL;
	inline constexpr int64 TicksPerYear = 365 * TicksPerDay;
}

struct FTimespan
{
	constexpr FTimespan()
		: Ticks(0)
	{
	}

	constexpr explicit FTimespan(int64 InTicks)
		: Ticks(InTicks)
	{
	}

	FTimespan(int32 Hours, int32 Minutes, int32 Seconds)
	{
		Assign(0, Hours, Minutes, Seconds, 0);
	}

	FTimespan(int32 Days, int32 Hours, int32 Minutes, int32 Seconds)
	{
		Assign(Days, Hours, Minutes, Seconds, 0);
	}

	FTimespan(int32 Days, int32 Hours, int32 Minutes, int32 Seconds, int32 FractionNano)
	{
		Assign(Days, Hours, Minutes, Seconds, FractionNano);
	}

	constexpr FTimespan operator+(const FTimespan& Other) const { return FTimespan(Ticks + Other.Ticks); }
	FTimespan& operator+=(const FTimespan& Other)
	{
		Ticks += Other.Ticks;
		return *this;
	}
	constexpr FTimespan operator-() const { return FTimespan(-Ticks); }
	constexpr FTimespan operator-(const FTimespan& Other) const { return FTimespan(Ticks - Other.Ticks); }
	FTimespan& operator-=(const FTimespan& Other)
	{
		Ticks -= Other.Ticks;
		return *this;
	}
	FTimespan operator*(double Scalar) const { return FTimespan(int64(double(Ticks) * Scalar)); }
	FTimespan& operator*=(double Scalar)
	{
		Ticks = int64(double(Ticks) * Scalar);
		return *this;
	}
	FTimespan operator/(double Scalar) const { return FTimespan(int64(double(Ticks) / Scalar)); }
	FTimespan& operator/=(double Scalar)
	{
		Ticks = int64(double(Ticks) / Scalar);
		return *this;
	}
	constexpr FTimespan operator%(const FTimespan& Other) const { return FTimespan(Ticks % Other.Ticks); }
	FTimespan& operator%=(const FTimespan& Other)
	{
		Ticks = Ticks % Other.Ticks;
		return *this;
	}

	constexpr bool operator==(const FTimespan& Other) const { return Ticks == Other.Ticks; }
	constexpr bool operator!=(const FTimespan& Other) const { return Ticks != Other.Ticks; }
	constexpr bool operator>(const FTimespan& Other) const { return Ticks > Other.Ticks; }
	constexpr bool operator>=(const FTimespan& Other) const { return Ticks >= Other.Ticks; }
	constexpr bool operator<(const FTimespan& Other) const { return Ticks < Other.Ticks; }
	constexpr bool operator<=(const FTimespan& Other) const { return Ticks <= Other.Ticks; }

	// Components (each keeps the sign of the whole span).
	constexpr int32 GetDays() const { return int32(Ticks / ETimespan::TicksPerDay); }
	constexpr int32 GetHours() const { return int32((Ticks / ETimespan::TicksPerHour) % 24); }
	constexpr int32 GetMinutes() const { return int32((Ticks / ETimespan::TicksPerMinute) % 60); }
	constexpr int32 GetSeconds() const { return int32((Ticks / ETimespan::TicksPerSecond) % 60); }
	constexpr int32 GetFractionMilli() const { return int32((Ticks % ETimespan::TicksPerSecond) / ETimespan::TicksPerMillisecond); }
	constexpr int32 GetFractionMicro() const { return int32((Ticks % ETimespan::TicksPerSecond) / ETimespan::TicksPerMicrosecond); }
	constexpr int32 GetFractionTicks() const { return int32(Ticks % ETimespan::TicksPerSecond); }
	constexpr int32 GetFractionNano() const { return int32((Ticks % ETimespan::TicksPerSecond) * ETimespan::NanosecondsPerTick); }
	constexpr int64 GetTicks() const { return Ticks; }

	constexpr FTimespan GetDuration() const { return FTimespan(Ticks >= 0 ? Ticks : -Ticks); }

	constexpr double GetTotalDays() const { return double(Ticks) / double(ETimespan::TicksPerDay); }
	constexpr double GetTotalHours() const { return double(Ticks) / double(ETimespan::TicksPerHour); }
	constexpr double GetTotalMinutes() const { return double(Ticks) / double(ETimespan::TicksPerMinute); }
	constexpr double GetTotalSeconds() const { return double(Ticks) / double(ETimespan::TicksPerSecond); }
	constexpr double GetTotalMilliseconds() const { return double(Ticks) / double(ETimespan::TicksPerMillisecond); }
	constexpr double GetTotalMicroseconds() const { return double(Ticks) / double(ETimespan::TicksPerMicrosecond); }

	constexpr bool IsZero() const { return Ticks == 0; }

	// "p[d.]hh:mm:ss.fff": sign always written, days only when there are any.
	FString ToString() const;

	// %d days, %D days zero-padded to 8, %h %m %s two digits, %f milliseconds, %u microseconds, %n nanoseconds;
	// a + or - sign always comes first.
	FString ToString(const TCHAR* Format) const;

	// Accepts what ToString() writes: [+|-][d.]hh:mm:ss[.fff...].
	static bool Parse(const FString& TimespanString, FTimespan& OutTimespan);

	// Rounded to the nearest tick, as the engine does.
	static FTimespan FromDays(double Days);
	static FTimespan FromHours(double Hours);
	static FTimespan FromMinutes(double Minutes);
	static FTimespan FromSeconds(double Seconds);
	static FTimespan FromMilliseconds(double Milliseconds);
	static FTimespan FromMicroseconds(double Microseconds);

	static constexpr FTimespan MaxValue() { return FTimespan(ETimespan::MaxTicks); }
	static constexpr FTimespan MinValue() { return FTimespan(ETimespan::MinTicks); }
	static constexpr FTimespan Zero() { return FTimespan(0); }

	static double Ratio(FTimespan Dividend, FTimespan Divisor)
	{
		return double(Dividend.GetTicks()) / double(Divisor.GetTicks());
	}

	friend uint32 GetTypeHash(const FTimespan& Timespan)
	{
		return uint32(Timespan.Ticks) + uint32(uint64(Timespan.Ticks) >> 32) * 23u;
	}

private:
	void Assign(int32 Days, int32 Hours, int32 Minutes, int32 Seconds, int32 FractionNano);

	int64 Ticks;
};

inline FTimespan operator*(double Scalar, const FTimespan& Timespan)
{
	return Timespan * Scalar;
}
