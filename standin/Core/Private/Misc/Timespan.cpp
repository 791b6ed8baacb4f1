// FTimespan text conversion and construction from components and fractional units.
#include "Misc/Timespan.h"
#include "StandIn/RuntimeText.h"

#include <cmath>

using namespace StandIn::Private;

namespace
{
	int64 SaturatingTicks(double Ticks)
	{
		if (std::isnan(Ticks))
		{
			return 0;
		}
		// 2^63 is exactly representable; anything at or beyond it saturates.
		if (Ticks >= 9223372036854775808.0)
		{
			return ETimespan::MaxTicks;
		}
		if (Ticks <= -9223372036854775808.0)
		{
			return ETimespan::MinTicks;
		}
		return int64(Ticks);
	}

	int64 Magnitude(int64 Value)
	{
		return Value < 0 ? -Value : Value;
	}
}

void FTimespan::Assign(int32 Days, int32 Hours, int32 Minutes, int32 Seconds, int32 FractionNano)
{
	const __int128 TotalNano = __int128(1000000000) * (__int128(Days) * 86400 + __int128(Hours) * 3600 + __int128(Minutes) * 60 + Seconds) + FractionNano;
	const __int128 TotalTicks = TotalNano / ETimespan::NanosecondsPerTick;
	if (TotalTicks > ETimespan::MaxTicks)
	{
		Ticks = ETimespan::MaxTicks;
	}
	else if (TotalTicks < ETimespan::MinTicks)
	{
		Ticks = ETimespan::MinTicks;
	}
	else
	{
		Ticks = int64(TotalTicks);
	}
}

FString FTimespan::ToString() const
{
	return ToString(GetDays() == 0 ? TEXT("%h:%m:%s.%f") : TEXT("%d.%h:%m:%s.%f"));
}

FString FTimespan::ToString(const TCHAR* Format) const
{
	std::u16string Out;
	Out.push_back(Ticks < 0 ? u'-' : u'+');
	for (const TCHAR* Cursor = Format; Cursor && *Cursor; ++Cursor)
	{
		if (*Cursor != u'%' || Cursor[1] == u'\0')
		{
			Out.push_back(*Cursor);
			continue;
		}
		++Cursor;
		switch (*Cursor)
		{
		case u'd': AppendInt(Out, Magnitude(GetDays())); break;
		case u'D': AppendInt(Out, Magnitude(GetDays()), 8); break;
		case u'h': AppendInt(Out, Magnitude(GetHours()), 2); break;
		case u'm': AppendInt(Out, Magnitude(GetMinutes()), 2); break;
		case u's': AppendInt(Out, Magnitude(GetSeconds()), 2); break;
		case u'f': AppendInt(Out, Magnitude(GetFractionMilli()), 3); break;
		case u'u': AppendInt(Out, Magnitude(GetFractionMicro()), 6); break;
		case u't': AppendInt(Out, Magnitude(GetFractionTicks()), 7); break;
		case u'n': AppendInt(Out, Magnitude(GetFractionNano()), 9); break;
		default: Out.push_back(*Cursor); break;
		}
	}
	return ToFString(Out);
}

bool FTimespan::Parse(const FString& TimespanString, FTimespan& OutTimespan)
{
	const TCHAR* Cursor = *TimespanString;
	bool bNegative = false;
	if (*Cursor == u'+' || *Cursor == u'-')
	{
		bNegative = (*Cursor == u'-');
		++Cursor;
	}

	int64 First = 0;
	if (!ReadNumber(Cursor, 9, First))
	{
		return false;
	}
	int64 Days = 0;
	int64 Hours = First;
	if (*Cursor == u'.')
	{
		++Cursor;
		Days = First;
		if (!ReadNumber(Cursor, 2, Hours))
		{
			return false;
		}
	}
	int64 Minutes = 0;
	int64 Seconds = 0;
	if (*Cursor++ != u':' || !ReadNumber(Cursor, 2, Minutes) || *Cursor++ != u':' || !ReadNumber(Cursor, 2, Seconds))
	{
		return false;
	}
	int64 FractionTicks = 0;
	if (*Cursor == u'.')
	{
		++Cursor;
		int64 Fraction = 0;
		int32 Digits = 0;
		if (!ReadNumber(Cursor, 9, Fraction, &Digits))
		{
			return false;
		}
		int64 Nano = Fraction;
		for (int32 Pad = Digits; Pad < 9; ++Pad)
		{
			Nano *= 10;
		}
		FractionTicks = Nano / ETimespan::NanosecondsPerTick;
	}
	if (*Cursor != u'\0' || Hours > 23 || Minutes > 59 || Seconds > 59)
	{
		return false;
	}

	const int64 Total = Days * ETimespan::TicksPerDay + Hours * ETimespan::TicksPerHour + Minutes * ETimespan::TicksPerMinute + Seconds * ETimespan::TicksPerSecond + FractionTicks;
	OutTimespan = FTimespan(bNegative ? -Total : Total);
	return true;
}

FTimespan FTimespan::FromDays(double Days)
{
	return FTimespan(SaturatingTicks(std::round(Days * double(ETimespan::TicksPerDay))));
}

FTimespan FTimespan::FromHours(double Hours)
{
	return FTimespan(SaturatingTicks(std::round(Hours * double(ETimespan::TicksPerHour))));
}

FTimespan FTimespan::FromMinutes(double Minutes)
{
	return FTimespan(SaturatingTicks(std::round(Minutes * double(ETimespan::TicksPerMinute))));
}

FTimespan FTimespan::FromSeconds(double Seconds)
{
	return FTimespan(SaturatingTicks(std::round(Seconds * double(ETimespan::TicksPerSecond))));
}

FTimespan FTimespan::FromMilliseconds(double Milliseconds)
{
	return FTimespan(SaturatingTicks(std::round(Milliseconds * double(ETimespan::TicksPerMillisecond))));
}

FTimespan FTimespan::FromMicroseconds(double Microseconds)
{
	return FTimespan(SaturatingTicks(std::round(Microseconds * double(ETimespan::TicksPerMicrosecond))));
}
