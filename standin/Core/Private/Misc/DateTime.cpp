// FDateTime: calendar arithmetic (proleptic Gregorian, years 1-9999), text forms and the clock.
#include "Misc/DateTime.h"
#include "StandIn/ClockInternal.h"
#include "StandIn/RuntimeText.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <ctime>

using namespace StandIn::Private;

namespace
{
	constexpr int32 DaysToMonth[] = {0, 31, 59, 90, 120, 151, 181, 212, 243, 273, 304, 334, 365};
	constexpr int32 DaysToMonthLeap[] = {0, 31, 60, 91, 121, 152, 182, 213, 244, 274, 305, 335, 366};

	const char* const ShortDayNames[] = {"Mon", "Tue", "Wed", "Thu", "Fri", "Sat", "Sun"};
	const char* const LongDayNames[] = {"Monday", "Tuesday", "Wednesday", "Thursday", "Friday", "Saturday", "Sunday"};
	const char* const ShortMonthNames[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun", "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
	const char* const LongMonthNames[] = {"January", "February", "March", "April", "May", "June", "July", "August", "September", "October", "November", "December"};

	bool IsLeap(int32 Year)
	{
		return (Year % 4 == 0) && ((Year % 100 != 0) || (Year % 400 == 0));
	}

	// Days from 0001-01-01 to the given date (which must be valid).
	int64 DaysFromCivil(int32 Year, int32 Month, int32 Day)
	{
		const int64 Y = int64(Year) - 1;
		const int32* Table = IsLeap(Year) ? DaysToMonthLeap : DaysToMonth;
		return Y * 365 + Y / 4 - Y / 100 + Y / 400 + Table[Month - 1] + (Day - 1);
	}

	struct FCivil
	{
		int32 Year;
		int32 Month;
		int32 Day;
		int32 DayOfYear; // 1-based
	};

	FCivil CivilFromTicks(int64 Ticks)
	{
		int64 Days = Ticks / ETimespan::TicksPerDay;
		if (Days < 0)
		{
			Days = 0;
		}
		const int64 N400 = Days / 146097;
		Days %= 146097;
		int64 N100 = Days / 36524;
		if (N100 == 4)
		{
			N100 = 3;
		}
		Days -= N100 * 36524;
		const int64 N4 = Days / 1461;
		Days %= 1461;
		int64 N1 = Days / 365;
		if (N1 == 4)
		{
			N1 = 3;
		}
		Days -= N1 * 365;

		FCivil Result;
		Result.Year = int32(N400 * 400 + N100 * 100 + N4 * 4 + N1 + 1);
		Result.DayOfYear = int32(Days) + 1;
		const int32* Table = IsLeap(Result.Year) ? DaysToMonthLeap : DaysToMonth;
		int32 Month = 1;
		while (Month < 12 && Days >= Table[Month])
		{
			++Month;
		}
		Result.Month = Month;
		Result.Day = int32(Days - Table[Month - 1]) + 1;
		return Result;
	}

	int64 TicksFromParts(int32 Year, int32 Month, int32 Day, int32 Hour, int32 Minute, int32 Second, int32 Millisecond)
	{
		return DaysFromCivil(Year, Month, Day) * ETimespan::TicksPerDay + Hour * ETimespan::TicksPerHour + Minute * ETimespan::TicksPerMinute +
			Second * ETimespan::TicksPerSecond + Millisecond * ETimespan::TicksPerMillisecond;
	}

	bool MatchesWord(const TCHAR*& Cursor, const char* Word)
	{
		const TCHAR* Probe = Cursor;
		for (; *Word; ++Word, ++Probe)
		{
			if (*Probe != TCHAR(static_cast<unsigned char>(*Word)))
			{
				return false;
			}
		}
		Cursor = Probe;
		return true;
	}

	// Month from a three-letter English abbreviation; 0 when unknown.
	int32 ReadShortMonth(const TCHAR*& Cursor)
	{
		for (int32 Index = 0; Index < 12; ++Index)
		{
			if (MatchesWord(Cursor, ShortMonthNames[Index]))
			{
				return Index + 1;
			}
		}
		return 0;
	}

	bool ReadTimeOfDay(const TCHAR*& Cursor, int32& Hour, int32& Minute, int32& Second)
	{
		return ReadDigits(Cursor, 2, Hour) && *Cursor++ == u':' && ReadDigits(Cursor, 2, Minute) && *Cursor++ == u':' && ReadDigits(Cursor, 2, Second);
	}
}

FDateTime::FDateTime(int32 Year, int32 Month, int32 Day, int32 Hour, int32 Minute, int32 Second, int32 Millisecond)
{
	if (!Validate(Year, Month, Day, Hour, Minute, Second, Millisecond))
	{
		std::fprintf(stderr, "FDateTime: invalid date %d-%d-%d %d:%d:%d.%d\n", Year, Month, Day, Hour, Minute, Second, Millisecond);
		std::abort();
	}
	Ticks = TicksFromParts(Year, Month, Day, Hour, Minute, Second, Millisecond);
}

void FDateTime::GetDate(int32& OutYear, int32& OutMonth, int32& OutDay) const
{
	const FCivil Civil = CivilFromTicks(Ticks);
	OutYear = Civil.Year;
	OutMonth = Civil.Month;
	OutDay = Civil.Day;
}

int32 FDateTime::GetDay() const
{
	return CivilFromTicks(Ticks).Day;
}

EDayOfWeek FDateTime::GetDayOfWeek() const
{
	// 0001-01-01 was a Monday.
	return static_cast<EDayOfWeek>((Ticks / ETimespan::TicksPerDay) % 7);
}

int32 FDateTime::GetDayOfYear() const
{
	return CivilFromTicks(Ticks).DayOfYear;
}

int32 FDateTime::GetHour12() const
{
	const int32 Hour = GetHour();
	if (Hour < 1)
	{
		return 12;
	}
	return Hour > 12 ? Hour - 12 : Hour;
}

int32 FDateTime::GetMonth() const
{
	return CivilFromTicks(Ticks).Month;
}

int32 FDateTime::GetYear() const
{
	return CivilFromTicks(Ticks).Year;
}

FString FDateTime::ToHttpDate() const
{
	const FCivil Civil = CivilFromTicks(Ticks);
	std::u16string Out;
	AppendAscii(Out, ShortDayNames[int32(GetDayOfWeek())]);
	AppendAscii(Out, ", ");
	AppendInt(Out, Civil.Day, 2);
	Out.push_back(u' ');
	AppendAscii(Out, ShortMonthNames[Civil.Month - 1]);
	Out.push_back(u' ');
	AppendInt(Out, Civil.Year);
	Out.push_back(u' ');
	AppendInt(Out, GetHour(), 2);
	Out.push_back(u':');
	AppendInt(Out, GetMinute(), 2);
	Out.push_back(u':');
	AppendInt(Out, GetSecond(), 2);
	AppendAscii(Out, " GMT");
	return ToFString(Out);
}

FString FDateTime::ToIso8601() const
{
	return ToString(TEXT("%Y-%m-%dT%H:%M:%S.%sZ"));
}

FString FDateTime::ToString() const
{
	return ToString(TEXT("%Y.%m.%d-%H.%M.%S"));
}

FString FDateTime::ToString(const TCHAR* Format) const
{
	const FCivil Civil = CivilFromTicks(Ticks);
	std::u16string Out;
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
		case u'a': AppendAscii(Out, IsMorning() ? "am" : "pm"); break;
		case u'A': AppendAscii(Out, IsMorning() ? "AM" : "PM"); break;
		case u'd': AppendInt(Out, Civil.Day, 2); break;
		case u'D': AppendInt(Out, Civil.DayOfYear, 3); break;
		case u'm': AppendInt(Out, Civil.Month, 2); break;
		case u'y': AppendInt(Out, Civil.Year % 100, 2); break;
		case u'Y': AppendInt(Out, Civil.Year, 4); break;
		case u'h': AppendInt(Out, GetHour12(), 2); break;
		case u'H': AppendInt(Out, GetHour(), 2); break;
		case u'M': AppendInt(Out, GetMinute(), 2); break;
		case u'S': AppendInt(Out, GetSecond(), 2); break;
		case u's': AppendInt(Out, GetMillisecond(), 3); break;
		default: Out.push_back(*Cursor); break;
		}
	}
	return ToFString(Out);
}

FString FDateTime::ToFormattedString(const TCHAR* Format) const
{
	const FCivil Civil = CivilFromTicks(Ticks);
	const int32 WeekdayIndex = int32(GetDayOfWeek());
	std::u16string Out;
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
		case u'a': AppendAscii(Out, ShortDayNames[WeekdayIndex]); break;
		case u'A': AppendAscii(Out, LongDayNames[WeekdayIndex]); break;
		case u'w': AppendInt(Out, (WeekdayIndex + 1) % 7); break; // Sunday is 0
		case u'y': AppendInt(Out, Civil.Year % 100, 2); break;
		case u'Y': AppendInt(Out, Civil.Year, 4); break;
		case u'b': AppendAscii(Out, ShortMonthNames[Civil.Month - 1]); break;
		case u'B': AppendAscii(Out, LongMonthNames[Civil.Month - 1]); break;
		case u'm': AppendInt(Out, Civil.Month, 2); break;
		case u'd': AppendInt(Out, Civil.Day, 2); break;
		case u'e': AppendInt(Out, Civil.Day); break;
		case u'l': AppendInt(Out, GetHour12()); break;
		case u'I': AppendInt(Out, GetHour12(), 2); break;
		case u'H': AppendInt(Out, GetHour(), 2); break;
		case u'M': AppendInt(Out, GetMinute(), 2); break;
		case u'S': AppendInt(Out, GetSecond(), 2); break;
		case u'p': AppendAscii(Out, IsMorning() ? "AM" : "PM"); break;
		case u'P': AppendAscii(Out, IsMorning() ? "am" : "pm"); break;
		case u'j': AppendInt(Out, Civil.DayOfYear, 3); break;
		default: Out.push_back(*Cursor); break;
		}
	}
	return ToFString(Out);
}

int32 FDateTime::DaysInMonth(int32 Year, int32 Month)
{
	if (Month < 1 || Month > 12)
	{
		return 0;
	}
	if (Month == 2 && IsLeap(Year))
	{
		return 29;
	}
	return DaysToMonth[Month] - DaysToMonth[Month - 1];
}

int32 FDateTime::DaysInYear(int32 Year)
{
	return IsLeap(Year) ? 366 : 365;
}

FDateTime FDateTime::FromUnixTimestampDecimal(double UnixTime)
{
	return FDateTime(UnixEpochTicks + int64(UnixTime * double(ETimespan::TicksPerSecond)));
}

bool FDateTime::IsLeapYear(int32 Year)
{
	return IsLeap(Year);
}

FDateTime FDateTime::UtcNow()
{
	return FDateTime(ClockUtcTicks());
}

FDateTime FDateTime::Now()
{
	const FDateTime Utc = UtcNow();
	const time_t UnixSeconds = time_t(Utc.ToUnixTimestamp());
	tm Local{};
	if (localtime_r(&UnixSeconds, &Local) == nullptr)
	{
		return Utc;
	}
	return Utc + FTimespan(int64(Local.tm_gmtoff) * ETimespan::TicksPerSecond);
}

bool FDateTime::Parse(const FString& DateTimeString, FDateTime& OutDateTime)
{
	// Any of '-', ':', '.' and ' ' separates the fields: "yyyy.mm.dd-hh.mm.ss[:ms]" and its relatives.
	int64 Fields[7] = {};
	int32 FieldCount = 0;
	const TCHAR* Cursor = *DateTimeString;
	while (*Cursor)
	{
		if (*Cursor == u'-' || *Cursor == u':' || *Cursor == u'.' || *Cursor == u' ')
		{
			++Cursor;
			continue;
		}
		if (FieldCount == 7 || !ReadNumber(Cursor, 9, Fields[FieldCount]))
		{
			return false;
		}
		++FieldCount;
	}
	if (FieldCount < 6)
	{
		return false;
	}
	const int32 Year = int32(Fields[0]);
	const int32 Month = int32(Fields[1]);
	const int32 Day = int32(Fields[2]);
	const int32 Hour = int32(Fields[3]);
	const int32 Minute = int32(Fields[4]);
	const int32 Second = int32(Fields[5]);
	const int32 Millisecond = int32(Fields[6]);
	if (!Validate(Year, Month, Day, Hour, Minute, Second, Millisecond))
	{
		return false;
	}
	OutDateTime = FDateTime(Year, Month, Day, Hour, Minute, Second, Millisecond);
	return true;
}

bool FDateTime::ParseHttpDate(const FString& HttpDate, FDateTime& OutDateTime)
{
	const TCHAR* Cursor = *HttpDate;
	while (*Cursor == u' ')
	{
		++Cursor;
	}

	int32 Weekday = -1;
	bool bLongName = false;
	for (int32 Index = 0; Index < 7 && Weekday < 0; ++Index)
	{
		if (MatchesWord(Cursor, LongDayNames[Index]))
		{
			Weekday = Index;
			bLongName = true;
		}
		else if (MatchesWord(Cursor, ShortDayNames[Index]))
		{
			Weekday = Index;
		}
	}
	if (Weekday < 0)
	{
		return false;
	}

	int32 Year = 0, Month = 0, Day = 0, Hour = 0, Minute = 0, Second = 0;
	if (bLongName)
	{
		// RFC 850: "Sunday, 06-Nov-94 08:49:37 GMT"
		if (!MatchesWord(Cursor, ", ") || !ReadDigits(Cursor, 2, Day) || *Cursor++ != u'-' || (Month = ReadShortMonth(Cursor)) == 0 || *Cursor++ != u'-' ||
			!ReadDigits(Cursor, 2, Year) || *Cursor++ != u' ' || !ReadTimeOfDay(Cursor, Hour, Minute, Second) || !MatchesWord(Cursor, " GMT"))
		{
			return false;
		}
		Year += (Year < 50) ? 2000 : 1900;
	}
	else if (*Cursor == u',')
	{
		// RFC 1123: "Sun, 06 Nov 1994 08:49:37 GMT"
		if (!MatchesWord(Cursor, ", ") || !ReadDigits(Cursor, 2, Day) || *Cursor++ != u' ' || (Month = ReadShortMonth(Cursor)) == 0 || *Cursor++ != u' ' ||
			!ReadDigits(Cursor, 4, Year) || *Cursor++ != u' ' || !ReadTimeOfDay(Cursor, Hour, Minute, Second) || !MatchesWord(Cursor, " GMT"))
		{
			return false;
		}
	}
	else
	{
		// asctime: "Sun Nov  6 08:49:37 1994"
		if (*Cursor++ != u' ' || (Month = ReadShortMonth(Cursor)) == 0 || *Cursor++ != u' ')
		{
			return false;
		}
		if (*Cursor == u' ')
		{
			++Cursor;
			if (!ReadDigits(Cursor, 1, Day))
			{
				return false;
			}
		}
		else if (!ReadDigits(Cursor, 2, Day))
		{
			return false;
		}
		if (*Cursor++ != u' ' || !ReadTimeOfDay(Cursor, Hour, Minute, Second) || *Cursor++ != u' ' || !ReadDigits(Cursor, 4, Year))
		{
			return false;
		}
	}
	while (*Cursor == u' ')
	{
		++Cursor;
	}
	if (*Cursor != u'\0' || !Validate(Year, Month, Day, Hour, Minute, Second, 0))
	{
		return false;
	}
	OutDateTime = FDateTime(Year, Month, Day, Hour, Minute, Second);
	return true;
}

bool FDateTime::ParseIso8601(const TCHAR* DateTimeString, FDateTime& OutDateTime)
{
	if (DateTimeString == nullptr)
	{
		return false;
	}
	const TCHAR* Cursor = DateTimeString;
	int32 Year = 0, Month = 0, Day = 0, Hour = 0, Minute = 0, Second = 0, Millisecond = 0;
	if (!ReadDigits(Cursor, 4, Year) || *Cursor++ != u'-' || !ReadDigits(Cursor, 2, Month) || *Cursor++ != u'-' || !ReadDigits(Cursor, 2, Day))
	{
		return false;
	}

	int64 OffsetMinutes = 0;
	if (*Cursor == u'T' || *Cursor == u't')
	{
		++Cursor;
		if (!ReadTimeOfDay(Cursor, Hour, Minute, Second))
		{
			return false;
		}
		if (*Cursor == u'.' || *Cursor == u',')
		{
			++Cursor;
			// Milliseconds from the first three digits; further digits are read and dropped.
			int32 Digits = 0;
			while (IsAsciiDigit(*Cursor))
			{
				if (Digits < 3)
				{
					Millisecond = Millisecond * 10 + int32(*Cursor - u'0');
				}
				++Digits;
				++Cursor;
			}
			if (Digits == 0)
			{
				return false;
			}
			for (int32 Pad = Digits; Pad < 3; ++Pad)
			{
				Millisecond *= 10;
			}
		}
		if (*Cursor == u'Z' || *Cursor == u'z')
		{
			++Cursor;
		}
		else if (*Cursor == u'+' || *Cursor == u'-')
		{
			const int64 Sign = (*Cursor == u'-') ? -1 : 1;
			++Cursor;
			int32 ZoneHours = 0;
			int32 ZoneMinutes = 0;
			if (!ReadDigits(Cursor, 2, ZoneHours))
			{
				return false;
			}
			if (*Cursor == u':')
			{
				++Cursor;
				if (!ReadDigits(Cursor, 2, ZoneMinutes))
				{
					return false;
				}
			}
			else if (IsAsciiDigit(*Cursor) && !ReadDigits(Cursor, 2, ZoneMinutes))
			{
				return false;
			}
			if (ZoneHours > 23 || ZoneMinutes > 59)
			{
				return false;
			}
			OffsetMinutes = Sign * (ZoneHours * 60 + ZoneMinutes);
		}
	}
	if (*Cursor != u'\0' || !Validate(Year, Month, Day, Hour, Minute, Second, Millisecond))
	{
		return false;
	}

	// Local time minus its offset is UTC.
	const int64 Result = TicksFromParts(Year, Month, Day, Hour, Minute, Second, Millisecond) - OffsetMinutes * ETimespan::TicksPerMinute;
	if (Result < MinValue().GetTicks() || Result > MaxValue().GetTicks())
	{
		return false;
	}
	OutDateTime = FDateTime(Result);
	return true;
}

bool FDateTime::Validate(int32 Year, int32 Month, int32 Day, int32 Hour, int32 Minute, int32 Second, int32 Millisecond)
{
	return (Year >= 1) && (Year <= 9999) && (Month >= 1) && (Month <= 12) && (Day >= 1) && (Day <= DaysInMonth(Year, Month)) && (Hour >= 0) && (Hour <= 23) &&
		(Minute >= 0) && (Minute <= 59) && (Second >= 0) && (Second <= 59) && (Millisecond >= 0) && (Millisecond <= 999);
}
