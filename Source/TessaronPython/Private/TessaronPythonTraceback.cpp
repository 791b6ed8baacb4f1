#include "TessaronPythonActions.h"

#include <cwctype>

namespace TessaronPythonTraceback
{
	bool IsNameChar(TCHAR Char)
	{
		return Char == TEXT('_') || std::iswalnum(static_cast<wint_t>(Char));
	}

	bool IsDigit(TCHAR Char)
	{
		return Char >= TEXT('0') && Char <= TEXT('9');
	}

	// One frame line: File "<path>", line <n>[, in <name>]. False when the line is not one.
	bool ParseFrameLine(const FString& Line, FString& OutPath, int32& OutLine, FString& OutFunc)
	{
		const int32 FileAt = Line.Find(TEXT("File \""), ESearchCase::IgnoreCase);
		if (FileAt == INDEX_NONE)
		{
			return false;
		}
		const int32 PathStart = FileAt + 6;
		const int32 CloseQuote = Line.Find(TEXT("\""), ESearchCase::CaseSensitive, ESearchDir::FromStart, PathStart);
		if (CloseQuote == INDEX_NONE)
		{
			return false;
		}
		const int32 LineAt = Line.Find(TEXT("line "), ESearchCase::IgnoreCase, ESearchDir::FromStart, CloseQuote);
		if (LineAt == INDEX_NONE)
		{
			return false;
		}
		int32 DigitsEnd = LineAt + 5;
		int64 Value = 0;
		while (DigitsEnd < Line.Len() && IsDigit(Line[DigitsEnd]))
		{
			Value = FMath::Min<int64>(Value * 10 + (Line[DigitsEnd] - TEXT('0')), MAX_int32);
			++DigitsEnd;
		}
		if (DigitsEnd == LineAt + 5 || Value <= 0)
		{
			return false;
		}
		OutPath = Line.Mid(PathStart, CloseQuote - PathStart);
		OutLine = static_cast<int32>(Value);
		OutFunc.Reset();
		const int32 InAt = Line.Find(TEXT(", in "), ESearchCase::CaseSensitive, ESearchDir::FromStart, DigitsEnd);
		if (InAt != INDEX_NONE)
		{
			int32 NameEnd = InAt + 5;
			while (NameEnd < Line.Len() && IsNameChar(Line[NameEnd]))
			{
				++NameEnd;
			}
			OutFunc = Line.Mid(InAt + 5, NameEnd - (InAt + 5));
		}
		return true;
	}

	bool IsExceptionName(const FString& Name)
	{
		if (Name.IsEmpty() || !(Name[0] >= TEXT('A') && Name[0] <= TEXT('Z')))
		{
			return false;
		}
		for (const TCHAR* Ending : {TEXT("Error"), TEXT("Exception"), TEXT("Warning"), TEXT("Interrupt"), TEXT("Exit")})
		{
			if (Name.EndsWith(Ending, ESearchCase::IgnoreCase))
			{
				return true;
			}
		}
		return Name.Equals(TEXT("NotImplemented"), ESearchCase::CaseSensitive) || Name.Equals(TEXT("StopIteration"), ESearchCase::CaseSensitive)
			|| Name.Equals(TEXT("StopAsyncIteration"), ESearchCase::CaseSensitive);
	}

	// The rightmost "<Name>: <message>" of the line whose name reads as an exception class.
	bool ParseExceptionLine(const FString& RawLine, FString& OutType, FString& OutMessage)
	{
		const FString Line = RawLine.TrimStartAndEnd();
		for (int32 Colon = Line.Len() - 1; Colon > 0; --Colon)
		{
			if (Line[Colon] != TEXT(':'))
			{
				continue;
			}
			int32 RunStart = Colon;
			while (RunStart > 0 && (IsNameChar(Line[RunStart - 1]) || Line[RunStart - 1] == TEXT('.')))
			{
				--RunStart;
			}
			FString Candidate = Line.Mid(RunStart, Colon - RunStart);
			int32 LastDot = INDEX_NONE;
			if (Candidate.FindLastChar(TEXT('.'), LastDot))
			{
				Candidate = Candidate.Mid(LastDot + 1);
			}
			if (!IsExceptionName(Candidate))
			{
				continue;
			}
			const FString Message = Line.Mid(Colon + 1).TrimStartAndEnd();
			if (!Message.IsEmpty())
			{
				OutType = Candidate;
				OutMessage = Message;
				return true;
			}
		}
		return false;
	}
}

bool FTessaronPythonActions::ParsePythonTraceback(const FString& Text, const FString& ScriptPath, FTessaronPythonTraceback& Out)
{
	using namespace TessaronPythonTraceback;
	if (Text.IsEmpty())
	{
		return false;
	}
	TArray<FString> Lines;
	Text.ParseIntoArrayLines(Lines, false);

	int32 LastLine = 0;
	FString LastFunc;
	int32 ScriptLine = 0;
	FString ScriptFunc;
	for (const FString& Line : Lines)
	{
		FString Path;
		int32 LineNumber = 0;
		FString Func;
		if (!ParseFrameLine(Line, Path, LineNumber, Func))
		{
			continue;
		}
		LastLine = LineNumber;
		LastFunc = Func;
		if (!ScriptPath.IsEmpty() && Path.Equals(ScriptPath, ESearchCase::IgnoreCase))
		{
			ScriptLine = LineNumber;
			ScriptFunc = Func;
		}
	}
	Out.ErrorLine = ScriptLine > 0 ? ScriptLine : LastLine;
	Out.ErrorFrame = ScriptLine > 0 ? ScriptFunc : LastFunc;

	for (int32 Index = Lines.Num() - 1; Index >= 0 && Out.ErrorType.IsEmpty(); --Index)
	{
		ParseExceptionLine(Lines[Index], Out.ErrorType, Out.ErrorMessage);
	}
	return !Out.ErrorType.IsEmpty() || Out.ErrorLine > 0;
}
