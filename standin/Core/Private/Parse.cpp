#include "Misc/Parse.h"

#include "OsText.h"
#include "UObject/NameTypes.h"

#include <cstdlib>
#include <string>

using namespace StandIn::Os;

namespace
{
	bool IsAlnumOrUnderscore(TCHAR C)
	{
		return (C >= u'a' && C <= u'z') || (C >= u'A' && C <= u'Z') || (C >= u'0' && C <= u'9') || C == u'_' || C > 0x7F;
	}

	bool IsLineSpace(TCHAR C)
	{
		return C == u' ' || C == u'\t' || C == u'\r' || C == u'\n';
	}

	// Where Match begins a word outside double quotes (letter case ignored), or npos.
	size_t FindWord(std::u16string_view Stream, std::u16string_view Match)
	{
		if (Match.empty())
		{
			return std::u16string_view::npos;
		}
		bool bInQuotes = false;
		for (size_t Index = 0; Index + Match.size() <= Stream.size(); ++Index)
		{
			if (Stream[Index] == u'"')
			{
				bInQuotes = !bInQuotes;
				continue;
			}
			if (bInQuotes)
			{
				continue;
			}
			if (Index > 0 && IsAlnumOrUnderscore(Stream[Index - 1]))
			{
				continue;
			}
			if (EqualsIgnoreCaseAscii(Stream.substr(Index, Match.size()), Match))
			{
				return Index;
			}
		}
		return std::u16string_view::npos;
	}

	// The value text after Match, as FParse::Value reads it; npos position when Match is absent.
	bool ReadValue(std::u16string_view Stream, std::u16string_view Match, bool bShouldStopOnSeparator, std::u16string& OutValue, size_t* OutEnd = nullptr)
	{
		const size_t Found = FindWord(Stream, Match);
		if (Found == std::u16string_view::npos)
		{
			return false;
		}
		size_t Cursor = Found + Match.size();
		OutValue.clear();
		if (Cursor < Stream.size() && Stream[Cursor] == u'"')
		{
			const size_t Close = Stream.find(u'"', Cursor + 1);
			const size_t End = Close == std::u16string_view::npos ? Stream.size() : Close;
			OutValue.assign(Stream.substr(Cursor + 1, End - Cursor - 1));
			if (OutEnd)
			{
				*OutEnd = Close == std::u16string_view::npos ? Stream.size() : Close + 1;
			}
			return true;
		}
		while (Cursor < Stream.size() && IsLineSpace(Stream[Cursor]))
		{
			++Cursor;
		}
		size_t End = Cursor;
		while (End < Stream.size() && !IsLineSpace(Stream[End]) && !(bShouldStopOnSeparator && (Stream[End] == u',' || Stream[End] == u')')))
		{
			++End;
		}
		OutValue.assign(Stream.substr(Cursor, End - Cursor));
		if (OutEnd)
		{
			*OutEnd = End;
		}
		return true;
	}

	// The text right after Match (for numbers, which are read from there as atoi/atof would).
	bool NumberText(const TCHAR* Stream, const TCHAR* Match, std::string& Out)
	{
		const std::u16string_view Text = View(Stream);
		const std::u16string_view Wanted = View(Match);
		const size_t Found = FindWord(Text, Wanted);
		if (Found == std::u16string_view::npos)
		{
			return false;
		}
		Out.clear();
		for (size_t Index = Found + Wanted.size(); Index < Text.size() && Out.size() < 64; ++Index)
		{
			const TCHAR C = Text[Index];
			if (C > 0x7F || (IsLineSpace(C) && !Out.empty()))
			{
				break;
			}
			Out.push_back(static_cast<char>(C));
		}
		return true;
	}

	bool ToBool(std::u16string_view Text)
	{
		if (EqualsIgnoreCaseAscii(Text, u"true") || EqualsIgnoreCaseAscii(Text, u"yes") || EqualsIgnoreCaseAscii(Text, u"on"))
		{
			return true;
		}
		std::string Ascii;
		for (TCHAR C : Text)
		{
			Ascii.push_back(C <= 0x7F ? static_cast<char>(C) : '?');
		}
		return std::atoi(Ascii.c_str()) != 0;
	}

	template <typename T>
	bool SignedValue(const TCHAR* Stream, const TCHAR* Match, T& Value)
	{
		std::string Text;
		if (!NumberText(Stream, Match, Text))
		{
			return false;
		}
		Value = static_cast<T>(std::strtoll(Text.c_str(), nullptr, 10));
		return true;
	}

	template <typename T>
	bool UnsignedValue(const TCHAR* Stream, const TCHAR* Match, T& Value)
	{
		std::string Text;
		if (!NumberText(Stream, Match, Text))
		{
			return false;
		}
		Value = static_cast<T>(std::strtoull(Text.c_str(), nullptr, 10));
		return true;
	}
}

bool FParse::Param(const TCHAR* Stream, const TCHAR* Param)
{
	const std::u16string_view Text = View(Stream);
	std::u16string_view Wanted = View(Param);
	if (Wanted.empty())
	{
		return false;
	}
	size_t Index = 0;
	while (Index < Text.size())
	{
		while (Index < Text.size() && IsSpace(Text[Index]))
		{
			++Index;
		}
		const size_t Start = Index;
		bool bInQuotes = false;
		while (Index < Text.size() && (bInQuotes || !IsSpace(Text[Index])))
		{
			if (Text[Index] == u'"')
			{
				bInQuotes = !bInQuotes;
			}
			++Index;
		}
		const std::u16string_view Token = Text.substr(Start, Index - Start);
		if (Token.size() == Wanted.size() + 1 && Token[0] == u'-' && EqualsIgnoreCaseAscii(Token.substr(1), Wanted))
		{
			return true;
		}
	}
	return false;
}

bool FParse::Value(const TCHAR* Stream, const TCHAR* Match, FString& Value, bool bShouldStopOnSeparator)
{
	std::u16string Found;
	if (!ReadValue(View(Stream), View(Match), bShouldStopOnSeparator, Found))
	{
		return false;
	}
	Value = ToFString(Found);
	return true;
}

bool FParse::Value(const TCHAR* Stream, const TCHAR* Match, TCHAR* Value, int32 MaxLen, bool bShouldStopOnSeparator, const TCHAR** OptStreamGotTo)
{
	std::u16string Found;
	size_t End = 0;
	if (!Value || MaxLen <= 0 || !ReadValue(View(Stream), View(Match), bShouldStopOnSeparator, Found, &End))
	{
		return false;
	}
	const size_t Count = std::min<size_t>(Found.size(), static_cast<size_t>(MaxLen - 1));
	std::copy(Found.begin(), Found.begin() + static_cast<std::ptrdiff_t>(Count), Value);
	Value[Count] = 0;
	if (OptStreamGotTo)
	{
		*OptStreamGotTo = Stream + End;
	}
	return true;
}

bool FParse::Value(const TCHAR* Stream, const TCHAR* Match, FName& Name)
{
	FString Text;
	if (!Value(Stream, Match, Text))
	{
		return false;
	}
	Name = FName(*Text);
	return true;
}

bool FParse::Value(const TCHAR* Stream, const TCHAR* Match, int8& Value) { return SignedValue(Stream, Match, Value); }
bool FParse::Value(const TCHAR* Stream, const TCHAR* Match, uint8& Value) { return UnsignedValue(Stream, Match, Value); }
bool FParse::Value(const TCHAR* Stream, const TCHAR* Match, int16& Value) { return SignedValue(Stream, Match, Value); }
bool FParse::Value(const TCHAR* Stream, const TCHAR* Match, uint16& Value) { return UnsignedValue(Stream, Match, Value); }
bool FParse::Value(const TCHAR* Stream, const TCHAR* Match, int32& Value) { return SignedValue(Stream, Match, Value); }
bool FParse::Value(const TCHAR* Stream, const TCHAR* Match, uint32& Value) { return UnsignedValue(Stream, Match, Value); }
bool FParse::Value(const TCHAR* Stream, const TCHAR* Match, int64& Value) { return SignedValue(Stream, Match, Value); }
bool FParse::Value(const TCHAR* Stream, const TCHAR* Match, uint64& Value) { return UnsignedValue(Stream, Match, Value); }

bool FParse::Value(const TCHAR* Stream, const TCHAR* Match, float& Value)
{
	std::string Text;
	if (!NumberText(Stream, Match, Text))
	{
		return false;
	}
	Value = std::strtof(Text.c_str(), nullptr);
	return true;
}

bool FParse::Value(const TCHAR* Stream, const TCHAR* Match, double& Value)
{
	std::string Text;
	if (!NumberText(Stream, Match, Text))
	{
		return false;
	}
	Value = std::strtod(Text.c_str(), nullptr);
	return true;
}

bool FParse::Bool(const TCHAR* Stream, const TCHAR* Match, bool& OnOff)
{
	std::u16string Found;
	if (!ReadValue(View(Stream), View(Match), true, Found))
	{
		return false;
	}
	OnOff = ToBool(Found);
	return true;
}

bool FParse::Token(const TCHAR*& Str, FString& Arg, bool UseEscape)
{
	std::u16string Result;
	if (!Str)
	{
		Arg = FString();
		return false;
	}
	while (*Str && IsSpace(*Str))
	{
		++Str;
	}
	if (*Str == u'"')
	{
		++Str;
		while (*Str && *Str != u'"')
		{
			TCHAR C = *Str++;
			if (C == u'\\' && UseEscape)
			{
				C = *Str;
				if (!C)
				{
					break;
				}
				++Str;
			}
			Result.push_back(C);
		}
		if (*Str == u'"')
		{
			++Str;
		}
	}
	else
	{
		// A quoted part inside the token (-Arg="a b") stays in it, quotes and all.
		bool bInQuotes = false;
		while (*Str && (bInQuotes || !IsSpace(*Str)))
		{
			TCHAR C = *Str++;
			if (C == u'\\' && UseEscape && bInQuotes)
			{
				Result.push_back(C);
				C = *Str;
				if (!C)
				{
					break;
				}
				++Str;
			}
			else if (C == u'"')
			{
				bInQuotes = !bInQuotes;
			}
			Result.push_back(C);
		}
	}
	Arg = ToFString(Result);
	return !Result.empty();
}

bool FParse::Token(const TCHAR*& Str, TCHAR* Result, int32 MaxLen, bool UseEscape)
{
	FString Arg;
	const bool bFound = Token(Str, Arg, UseEscape);
	if (Result && MaxLen > 0)
	{
		const std::u16string_view Text = View(Arg);
		const size_t Count = std::min<size_t>(Text.size(), static_cast<size_t>(MaxLen - 1));
		std::copy(Text.begin(), Text.begin() + static_cast<std::ptrdiff_t>(Count), Result);
		Result[Count] = 0;
	}
	return bFound;
}

FString FParse::Token(const TCHAR*& Str, bool UseEscape)
{
	FString Arg;
	Token(Str, Arg, UseEscape);
	return Arg;
}

bool FParse::Command(const TCHAR** Stream, const TCHAR* Match, bool bParseMightTriggerExecution)
{
	if (!Stream || !*Stream || !Match)
	{
		return false;
	}
	while (**Stream && IsSpace(**Stream))
	{
		++*Stream;
	}
	const std::u16string_view Wanted = View(Match);
	const std::u16string_view Text = View(*Stream);
	if (Wanted.empty() || Text.size() < Wanted.size() || !EqualsIgnoreCaseAscii(Text.substr(0, Wanted.size()), Wanted))
	{
		return false;
	}
	if (Text.size() > Wanted.size() && IsAlnumOrUnderscore(Text[Wanted.size()]))
	{
		return false;
	}
	*Stream += Wanted.size();
	while (**Stream && IsSpace(**Stream))
	{
		++*Stream;
	}
	return true;
}

bool FParse::Line(const TCHAR** Stream, FString& Result, bool Exact)
{
	if (!Stream || !*Stream || !**Stream)
	{
		Result = FString();
		return false;
	}
	const TCHAR* Cursor = *Stream;
	std::u16string Text;
	while (*Cursor && *Cursor != u'\n' && *Cursor != u'\r')
	{
		Text.push_back(*Cursor++);
	}
	if (*Cursor == u'\r')
	{
		++Cursor;
	}
	if (*Cursor == u'\n')
	{
		++Cursor;
	}
	*Stream = Cursor;
	Result = ToFString(Text);
	return true;
}

bool FParse::QuotedString(const TCHAR* Buffer, FString& Value, int32* OutNumCharsRead)
{
	if (OutNumCharsRead)
	{
		*OutNumCharsRead = 0;
	}
	if (!Buffer || *Buffer != u'"')
	{
		return false;
	}
	const TCHAR* Cursor = Buffer + 1;
	std::u16string Text;
	while (*Cursor && *Cursor != u'"')
	{
		TCHAR C = *Cursor++;
		if (C == u'\\')
		{
			const TCHAR Escaped = *Cursor;
			if (!Escaped)
			{
				return false;
			}
			++Cursor;
			switch (Escaped)
			{
			case u'n': C = u'\n'; break;
			case u'r': C = u'\r'; break;
			case u't': C = u'\t'; break;
			default: C = Escaped; break;
			}
		}
		Text.push_back(C);
	}
	if (*Cursor != u'"')
	{
		return false;
	}
	++Cursor;
	Value = ToFString(Text);
	if (OutNumCharsRead)
	{
		*OutNumCharsRead = static_cast<int32>(Cursor - Buffer);
	}
	return true;
}

uint32 FParse::HexNumber(const TCHAR* HexString)
{
	uint32 Result = 0;
	if (!HexString)
	{
		return 0;
	}
	const TCHAR* Cursor = HexString;
	if (Cursor[0] == u'0' && (Cursor[1] == u'x' || Cursor[1] == u'X'))
	{
		Cursor += 2;
	}
	for (; *Cursor; ++Cursor)
	{
		const TCHAR C = *Cursor;
		uint32 Digit = 0;
		if (C >= u'0' && C <= u'9') Digit = C - u'0';
		else if (C >= u'a' && C <= u'f') Digit = C - u'a' + 10;
		else if (C >= u'A' && C <= u'F') Digit = C - u'A' + 10;
		else break;
		Result = Result * 16 + Digit;
	}
	return Result;
}
