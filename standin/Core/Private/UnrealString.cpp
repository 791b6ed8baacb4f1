#include "Containers/UnrealString.h"

#include "Containers/StringConv.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <string>
#include <string_view>

namespace
{
	uint32 FoldCase(TCHAR Char)
	{
		return StandIn::Private::FoldAsciiForCompare(Char);
	}

	bool UnitsMatch(const TCHAR* A, const TCHAR* B, int32 Count, ESearchCase::Type SearchCase)
	{
		if (SearchCase == ESearchCase::CaseSensitive)
		{
			return std::char_traits<TCHAR>::compare(A, B, static_cast<SIZE_T>(Count)) == 0;
		}
		for (int32 Index = 0; Index < Count; ++Index)
		{
			if (FoldCase(A[Index]) != FoldCase(B[Index]))
			{
				return false;
			}
		}
		return true;
	}
}

namespace UnrealStringSearch
{
	// Horspool search: shifts by whole needle lengths past text that cannot start a match, so
	// looking for a long key in a long script costs a fraction of a compare at every position.
	// The shift table is keyed on the low byte of each (folded) unit; units sharing a low byte
	// take the smallest shift, which stays safe.
	class FForwardSearcher
	{
	public:
		FForwardSearcher(const TCHAR* InNeedle, int32 InNeedleLen, ESearchCase::Type InSearchCase)
			: Needle(InNeedle), NeedleLen(InNeedleLen), bIgnoreCase(InSearchCase == ESearchCase::IgnoreCase)
		{
			Shift.fill(NeedleLen);
			for (int32 Index = 0; Index < NeedleLen - 1; ++Index)
			{
				Shift[Key(Needle[Index])] = NeedleLen - 1 - Index;
			}
		}

		// The first match at or after From, or INDEX_NONE.
		int32 FindIn(const TCHAR* Text, int32 TextLen, int32 From) const
		{
			const uint32 Last = Unit(Needle[NeedleLen - 1]);
			for (int32 Index = From; Index <= TextLen - NeedleLen;)
			{
				const TCHAR Tail = Text[Index + NeedleLen - 1];
				if (Unit(Tail) == Last && UnitsMatch(Text + Index, Needle, NeedleLen - 1, bIgnoreCase ? ESearchCase::IgnoreCase : ESearchCase::CaseSensitive))
				{
					return Index;
				}
				Index += Shift[Key(Tail)];
			}
			return INDEX_NONE;
		}

	private:
		uint32 Unit(TCHAR Char) const
		{
			return bIgnoreCase ? FoldCase(Char) : static_cast<uint32>(Char);
		}

		SIZE_T Key(TCHAR Char) const
		{
			return Unit(Char) & 0xFFu;
		}

		const TCHAR* Needle;
		int32 NeedleLen;
		bool bIgnoreCase;
		std::array<int32, 256> Shift;
	};
}

namespace
{
	std::u16string WidenLatin1(const ANSICHAR* Str, SIZE_T Length)
	{
		std::u16string Out;
		Out.reserve(Length);
		for (SIZE_T Index = 0; Index < Length; ++Index)
		{
			Out += static_cast<TCHAR>(static_cast<unsigned char>(Str[Index]));
		}
		return Out;
	}

	std::u16string FromUtf8(const UTF8CHAR* Str, SIZE_T Length)
	{
		return StandIn::Private::Utf8ToUtf16(reinterpret_cast<const char*>(Str), Length);
	}

	int32 ClampInt(int64 Value, int64 Low, int64 High)
	{
		return static_cast<int32>(std::min(std::max(Value, Low), High));
	}
}

int32 StandIn::Private::CompareStrings(const TCHAR* A, int32 LenA, const TCHAR* B, int32 LenB, ESearchCase::Type SearchCase)
{
	// Map keys and names mostly meet spelled alike: units that are equal need no folding.
	const int32 Common = std::min(LenA, LenB);
	const bool bIgnoreCase = SearchCase == ESearchCase::IgnoreCase;
	for (int32 Index = 0; Index < Common; ++Index)
	{
		if (A[Index] == B[Index])
		{
			continue;
		}
		const uint32 CA = bIgnoreCase ? FoldCase(A[Index]) : static_cast<uint32>(A[Index]);
		const uint32 CB = bIgnoreCase ? FoldCase(B[Index]) : static_cast<uint32>(B[Index]);
		if (CA != CB)
		{
			return CA < CB ? -1 : 1;
		}
	}
	return LenA == LenB ? 0 : (LenA < LenB ? -1 : 1);
}

FString::FString(const TCHAR* Str)
{
	if (Str)
	{
		Data = Str;
	}
}

FString::FString(const ANSICHAR* Str)
{
	if (Str)
	{
		Data = WidenLatin1(Str, std::char_traits<char>::length(Str));
	}
}

FString::FString(const UTF8CHAR* Str)
{
	if (Str)
	{
		Data = FromUtf8(Str, StandIn::Private::CStringLength(Str));
	}
}

FString::FString(const WIDECHAR* Str)
{
	if (Str)
	{
		Data = StandIn::Private::EncodeUtf16(StandIn::Private::DecodeAny(Str, StandIn::Private::CStringLength(Str)));
	}
}

FString::FString(const FString& Other, int32 ExtraSlack)
{
	Data.reserve(Other.Data.size() + static_cast<SIZE_T>(std::max(ExtraSlack, 0)));
	Data = Other.Data;
}

FString::FString(FString&& Other, int32 ExtraSlack)
	: Data(std::move(Other.Data))
{
	Data.reserve(Data.size() + static_cast<SIZE_T>(std::max(ExtraSlack, 0)));
}

FString::FString(int32 Count, const TCHAR* Src)
	: FString(ConstructFromPtrSize(Src, Count))
{
}

FString::FString(int32 Count, const ANSICHAR* Src)
	: FString(ConstructFromPtrSize(Src, Count))
{
}

FString::FString(int32 Count, const UTF8CHAR* Src)
	: FString(ConstructFromPtrSize(Src, Count))
{
}

FString FString::ConstructFromPtrSize(const TCHAR* Ptr, int32 Size)
{
	FString Result;
	if (Ptr && Size > 0)
	{
		Result.Data.assign(Ptr, static_cast<SIZE_T>(Size));
	}
	return Result;
}

FString FString::ConstructFromPtrSize(const ANSICHAR* Ptr, int32 Size)
{
	FString Result;
	if (Ptr && Size > 0)
	{
		Result.Data = WidenLatin1(Ptr, static_cast<SIZE_T>(Size));
	}
	return Result;
}

FString FString::ConstructFromPtrSize(const UTF8CHAR* Ptr, int32 Size)
{
	FString Result;
	if (Ptr && Size > 0)
	{
		Result.Data = FromUtf8(Ptr, static_cast<SIZE_T>(Size));
	}
	return Result;
}

FString FString::ConstructWithSlack(const TCHAR* Ptr, int32 Slack)
{
	FString Result(Ptr);
	Result.Reserve(Result.Len() + std::max(Slack, 0));
	return Result;
}

FString& FString::operator=(const TCHAR* Str)
{
	if (!Str)
	{
		Data.clear();
	}
	else if (Str >= Data.data() && Str <= Data.data() + Data.size())
	{
		// Assigning from our own buffer: copy first.
		Data = std::u16string(Str);
	}
	else
	{
		Data = Str;
	}
	return *this;
}

void FString::Empty(int32 Slack)
{
	Data.clear();
	if (Slack > 0)
	{
		Data.reserve(static_cast<SIZE_T>(Slack));
	}
	else
	{
		Data.shrink_to_fit();
	}
}

void FString::Reset(int32 NewReservedSize)
{
	Data.clear();
	if (NewReservedSize > 0)
	{
		Data.reserve(static_cast<SIZE_T>(NewReservedSize));
	}
}

void FString::Reserve(int32 CharacterCount)
{
	if (CharacterCount > 0)
	{
		Data.reserve(static_cast<SIZE_T>(CharacterCount));
	}
}

void FString::TrimToNullTerminator()
{
	const SIZE_T Terminator = Data.find(u'\0');
	if (Terminator != std::u16string::npos)
	{
		Data.resize(Terminator);
	}
}

FString& FString::Append(const TCHAR* Str, int32 Count)
{
	check(Count >= 0);
	if (Str && Count > 0)
	{
		if (Str >= Data.data() && Str < Data.data() + Data.size())
		{
			const std::u16string Copy(Str, static_cast<SIZE_T>(Count));
			Data += Copy;
		}
		else
		{
			Data.append(Str, static_cast<SIZE_T>(Count));
		}
	}
	return *this;
}

FString& FString::Append(const TCHAR* Str)
{
	return Append(Str, FCString::Strlen(Str));
}

FString& FString::Append(const FString& Str)
{
	Data += Str.Data;
	return *this;
}

FString& FString::Append(const ANSICHAR* Str)
{
	if (Str)
	{
		Data += WidenLatin1(Str, std::char_traits<char>::length(Str));
	}
	return *this;
}

void FString::AppendInt(int32 Number)
{
	Append(FromInt(Number));
}

void FString::PathAppend(const TCHAR* Str, int32 StrLength)
{
	if (!Str || StrLength < 0)
	{
		StrLength = 0;
	}
	const auto IsSeparator = [](TCHAR Char) { return Char == TEXT('/') || Char == TEXT('\\'); };
	if (!Data.empty() && !IsSeparator(Data.back()))
	{
		Data += TEXT('/');
	}
	if (StrLength == 0)
	{
		return;
	}
	if (!Data.empty() && IsSeparator(Data.back()) && Str[0] == TEXT('/'))
	{
		++Str;
		--StrLength;
	}
	Append(Str, StrLength);
}

FString& FString::operator/=(const TCHAR* Str)
{
	PathAppend(Str, FCString::Strlen(Str));
	return *this;
}

FString& FString::operator/=(const FString& Str)
{
	const FString Copy(Str);
	PathAppend(*Copy, Copy.Len());
	return *this;
}

FString& FString::operator/=(const ANSICHAR* Str)
{
	return *this /= FString(Str);
}

bool FString::Equals(const FString& Other, ESearchCase::Type SearchCase) const
{
	return Len() == Other.Len() && StandIn::Private::CompareStrings(**this, Len(), *Other, Other.Len(), SearchCase) == 0;
}

int32 FString::Compare(const FString& Other, ESearchCase::Type SearchCase) const
{
	return StandIn::Private::CompareStrings(**this, Len(), *Other, Other.Len(), SearchCase);
}

int32 FString::FindImpl(const TCHAR* SubStr, int32 SubLen, ESearchCase::Type SearchCase, ESearchDir::Type SearchDir, int32 StartPosition) const
{
	const int32 Length = Len();
	if (SubLen == 0)
	{
		return ClampInt(StartPosition, 0, Length);
	}
	if (SearchDir == ESearchDir::FromStart)
	{
		const int32 Begin = StartPosition == INDEX_NONE ? 0 : std::max(StartPosition, 0);
		return UnrealStringSearch::FForwardSearcher(SubStr, SubLen, SearchCase).FindIn(Data.data(), Length, Begin);
	}
	const int32 Limit = (StartPosition == INDEX_NONE || StartPosition > Length) ? Length : StartPosition;
	for (int32 Index = Limit - SubLen; Index >= 0; --Index)
	{
		if (UnitsMatch(Data.data() + Index, SubStr, SubLen, SearchCase))
		{
			return Index;
		}
	}
	return INDEX_NONE;
}

int32 FString::Find(const TCHAR* SubStr, ESearchCase::Type SearchCase, ESearchDir::Type SearchDir, int32 StartPosition) const
{
	if (!SubStr)
	{
		return INDEX_NONE;
	}
	return FindImpl(SubStr, FCString::Strlen(SubStr), SearchCase, SearchDir, StartPosition);
}

int32 FString::Find(const FString& SubStr, ESearchCase::Type SearchCase, ESearchDir::Type SearchDir, int32 StartPosition) const
{
	return FindImpl(*SubStr, SubStr.Len(), SearchCase, SearchDir, StartPosition);
}

bool FString::FindChar(TCHAR Char, int32& Index) const
{
	const SIZE_T Found = Data.find(Char);
	Index = Found == std::u16string::npos ? INDEX_NONE : static_cast<int32>(Found);
	return Index != INDEX_NONE;
}

bool FString::FindLastChar(TCHAR Char, int32& Index) const
{
	const SIZE_T Found = Data.rfind(Char);
	Index = Found == std::u16string::npos ? INDEX_NONE : static_cast<int32>(Found);
	return Index != INDEX_NONE;
}

bool FString::StartsWith(const TCHAR* Prefix, ESearchCase::Type SearchCase) const
{
	const int32 PrefixLen = FCString::Strlen(Prefix);
	return PrefixLen > 0 && PrefixLen <= Len() && UnitsMatch(Data.data(), Prefix, PrefixLen, SearchCase);
}

bool FString::StartsWith(const FString& Prefix, ESearchCase::Type SearchCase) const
{
	return !Prefix.IsEmpty() && Prefix.Len() <= Len() && UnitsMatch(Data.data(), *Prefix, Prefix.Len(), SearchCase);
}

bool FString::EndsWith(const TCHAR* Suffix, ESearchCase::Type SearchCase) const
{
	const int32 SuffixLen = FCString::Strlen(Suffix);
	return SuffixLen > 0 && SuffixLen <= Len() && UnitsMatch(Data.data() + (Len() - SuffixLen), Suffix, SuffixLen, SearchCase);
}

bool FString::EndsWith(const FString& Suffix, ESearchCase::Type SearchCase) const
{
	return !Suffix.IsEmpty() && Suffix.Len() <= Len() && UnitsMatch(Data.data() + (Len() - Suffix.Len()), *Suffix, Suffix.Len(), SearchCase);
}

bool FString::RemoveFromStart(const TCHAR* Prefix, ESearchCase::Type SearchCase)
{
	if (!StartsWith(Prefix, SearchCase))
	{
		return false;
	}
	Data.erase(0, static_cast<SIZE_T>(FCString::Strlen(Prefix)));
	return true;
}

bool FString::RemoveFromStart(const FString& Prefix, ESearchCase::Type SearchCase)
{
	if (!StartsWith(Prefix, SearchCase))
	{
		return false;
	}
	Data.erase(0, static_cast<SIZE_T>(Prefix.Len()));
	return true;
}

bool FString::RemoveFromEnd(const TCHAR* Suffix, ESearchCase::Type SearchCase)
{
	if (!EndsWith(Suffix, SearchCase))
	{
		return false;
	}
	Data.resize(Data.size() - static_cast<SIZE_T>(FCString::Strlen(Suffix)));
	return true;
}

bool FString::RemoveFromEnd(const FString& Suffix, ESearchCase::Type SearchCase)
{
	if (!EndsWith(Suffix, SearchCase))
	{
		return false;
	}
	Data.resize(Data.size() - static_cast<SIZE_T>(Suffix.Len()));
	return true;
}

bool FString::Split(const FString& InS, FString* LeftS, FString* RightS, ESearchCase::Type SearchCase, ESearchDir::Type SearchDir) const
{
	const int32 Position = Find(InS, SearchCase, SearchDir);
	if (Position == INDEX_NONE)
	{
		return false;
	}
	// Build both halves before assigning: either output may be this string.
	FString LeftPart = Left(Position);
	FString RightPart = Mid(Position + InS.Len());
	if (LeftS)
	{
		*LeftS = std::move(LeftPart);
	}
	if (RightS)
	{
		*RightS = std::move(RightPart);
	}
	return true;
}

FString FString::Left(int32 Count) const
{
	return ConstructFromPtrSize(Data.data(), ClampInt(Count, 0, Len()));
}

FString FString::LeftChop(int32 Count) const
{
	return ConstructFromPtrSize(Data.data(), Len() - ClampInt(Count, 0, Len()));
}

FString FString::Right(int32 Count) const
{
	const int32 Kept = ClampInt(Count, 0, Len());
	return ConstructFromPtrSize(Data.data() + (Len() - Kept), Kept);
}

FString FString::RightChop(int32 Count) const
{
	const int32 Start = ClampInt(Count, 0, Len());
	return ConstructFromPtrSize(Data.data() + Start, Len() - Start);
}

FString FString::Mid(int32 Start, int32 Count) const
{
	if (Count < 0)
	{
		return FString();
	}
	const int32 Length = Len();
	const int32 ClampedStart = ClampInt(Start, 0, Length);
	const int32 End = ClampInt(static_cast<int64>(Start) + Count, ClampedStart, Length);
	return ConstructFromPtrSize(Data.data() + ClampedStart, End - ClampedStart);
}

void FString::LeftInline(int32 Count, EAllowShrinking AllowShrinking)
{
	*this = Left(Count);
}

void FString::LeftChopInline(int32 Count, EAllowShrinking AllowShrinking)
{
	*this = LeftChop(Count);
}

void FString::RightInline(int32 Count, EAllowShrinking AllowShrinking)
{
	*this = Right(Count);
}

void FString::RightChopInline(int32 Count, EAllowShrinking AllowShrinking)
{
	*this = RightChop(Count);
}

void FString::MidInline(int32 Start, int32 Count, EAllowShrinking AllowShrinking)
{
	*this = Mid(Start, Count);
}

FString FString::TrimStart() const
{
	int32 Start = 0;
	while (Start < Len() && FChar::IsWhitespace(Data[static_cast<SIZE_T>(Start)]))
	{
		++Start;
	}
	return RightChop(Start);
}

FString FString::TrimEnd() const
{
	int32 End = Len();
	while (End > 0 && FChar::IsWhitespace(Data[static_cast<SIZE_T>(End - 1)]))
	{
		--End;
	}
	return Left(End);
}

FString FString::TrimStartAndEnd() const
{
	return TrimStart().TrimEnd();
}

void FString::TrimStartInline()
{
	*this = TrimStart();
}

void FString::TrimEndInline()
{
	*this = TrimEnd();
}

void FString::TrimStartAndEndInline()
{
	*this = TrimStartAndEnd();
}

FString FString::TrimQuotes(bool* bQuotesRemoved) const
{
	int32 Start = 0;
	int32 Count = Len();
	bool bRemoved = false;
	if (Count > 0 && Data.front() == TEXT('"'))
	{
		++Start;
		--Count;
		bRemoved = true;
	}
	if (Len() > 1 && Data.back() == TEXT('"'))
	{
		--Count;
		bRemoved = true;
	}
	if (bQuotesRemoved)
	{
		*bQuotesRemoved = bRemoved;
	}
	return Mid(Start, Count);
}

void FString::TrimQuotesInline(bool* bQuotesRemoved)
{
	*this = TrimQuotes(bQuotesRemoved);
}

FString FString::TrimChar(TCHAR CharacterToTrim, bool* bCharRemoved) const
{
	int32 Start = 0;
	int32 Count = Len();
	bool bRemoved = false;
	if (Count > 0 && Data.front() == CharacterToTrim)
	{
		++Start;
		--Count;
		bRemoved = true;
	}
	if (Len() > 1 && Data.back() == CharacterToTrim)
	{
		--Count;
		bRemoved = true;
	}
	if (bCharRemoved)
	{
		*bCharRemoved = bRemoved;
	}
	return Mid(Start, Count);
}

void FString::TrimCharInline(TCHAR CharacterToTrim, bool* bCharRemoved)
{
	*this = TrimChar(CharacterToTrim, bCharRemoved);
}

FString FString::ToUpper() const
{
	FString Result(*this);
	Result.ToUpperInline();
	return Result;
}

FString FString::ToLower() const
{
	FString Result(*this);
	Result.ToLowerInline();
	return Result;
}

void FString::ToUpperInline()
{
	for (TCHAR& Char : Data)
	{
		Char = FChar::ToUpper(Char);
	}
}

void FString::ToLowerInline()
{
	for (TCHAR& Char : Data)
	{
		Char = FChar::ToLower(Char);
	}
}

FString FString::LeftPad(int32 ChCount) const
{
	const int32 Pad = ChCount - Len();
	return Pad > 0 ? ChrN(Pad, TEXT(' ')) + *this : *this;
}

FString FString::RightPad(int32 ChCount) const
{
	const int32 Pad = ChCount - Len();
	return Pad > 0 ? *this + ChrN(Pad, TEXT(' ')) : *this;
}

FString FString::Replace(const TCHAR* From, const TCHAR* To, ESearchCase::Type SearchCase) const
{
	FString Result(*this);
	Result.ReplaceInline(From, To, SearchCase);
	return Result;
}

int32 FString::ReplaceInline(const TCHAR* From, const TCHAR* To, ESearchCase::Type SearchCase)
{
	const int32 FromLen = From ? FCString::Strlen(From) : 0;
	if (FromLen == 0 || IsEmpty())
	{
		return 0;
	}
	const UnrealStringSearch::FForwardSearcher Searcher(From, FromLen, SearchCase);
	const int32 Length = Len();
	int32 Match = Searcher.FindIn(Data.data(), Length, 0);
	if (Match == INDEX_NONE)
	{
		return 0;
	}
	const std::u16string_view Replacement(To ? To : TEXT(""));
	std::u16string Result;
	Result.reserve(Data.size());
	int32 Count = 0;
	int32 Copied = 0;
	while (Match != INDEX_NONE)
	{
		Result.append(Data, static_cast<SIZE_T>(Copied), static_cast<SIZE_T>(Match - Copied));
		Result.append(Replacement);
		Copied = Match + FromLen;
		++Count;
		Match = Searcher.FindIn(Data.data(), Length, Copied);
	}
	Result.append(Data, static_cast<SIZE_T>(Copied));
	Data = std::move(Result);
	return Count;
}

void FString::ReplaceCharInline(TCHAR SearchChar, TCHAR ReplacementChar, ESearchCase::Type SearchCase)
{
	for (TCHAR& Char : Data)
	{
		const bool bMatch = SearchCase == ESearchCase::CaseSensitive ? Char == SearchChar : FoldCase(Char) == FoldCase(SearchChar);
		if (bMatch)
		{
			Char = ReplacementChar;
		}
	}
}

void FString::InsertAt(int32 Index, TCHAR Character)
{
	check(Index >= 0 && Index <= Len());
	Data.insert(Data.begin() + Index, Character);
}

void FString::InsertAt(int32 Index, const FString& Characters)
{
	check(Index >= 0 && Index <= Len());
	const std::u16string Copy(Characters.Data);
	Data.insert(static_cast<SIZE_T>(Index), Copy);
}

void FString::RemoveAt(int32 Index, int32 Count, EAllowShrinking AllowShrinking)
{
	check(Index >= 0 && Count >= 0 && Index + Count <= Len());
	Data.erase(static_cast<SIZE_T>(Index), static_cast<SIZE_T>(Count));
	if (AllowShrinking == EAllowShrinking::Yes)
	{
		Data.shrink_to_fit();
	}
}

FString FString::Reverse() const
{
	FString Result(*this);
	Result.ReverseString();
	return Result;
}

void FString::ReverseString()
{
	std::reverse(Data.begin(), Data.end());
}

namespace
{
	bool WildcardMatch(const TCHAR* Str, int32 StrLen, const TCHAR* Pattern, int32 PatternLen, ESearchCase::Type SearchCase)
	{
		int32 S = 0;
		int32 P = 0;
		int32 StarP = -1;
		int32 StarS = 0;
		const auto Same = [SearchCase](TCHAR A, TCHAR B) {
			return SearchCase == ESearchCase::CaseSensitive ? A == B : FoldCase(A) == FoldCase(B);
		};
		while (S < StrLen)
		{
			if (P < PatternLen && (Pattern[P] == TEXT('?') || (Pattern[P] != TEXT('*') && Same(Pattern[P], Str[S]))))
			{
				++S;
				++P;
			}
			else if (P < PatternLen && Pattern[P] == TEXT('*'))
			{
				StarP = P++;
				StarS = S;
			}
			else if (StarP >= 0)
			{
				P = StarP + 1;
				S = ++StarS;
			}
			else
			{
				return false;
			}
		}
		while (P < PatternLen && Pattern[P] == TEXT('*'))
		{
			++P;
		}
		return P == PatternLen;
	}
}

bool FString::MatchesWildcard(const FString& Wildcard, ESearchCase::Type SearchCase) const
{
	return WildcardMatch(**this, Len(), *Wildcard, Wildcard.Len(), SearchCase);
}

FString FString::FromInt(int32 Num)
{
	return Printf(TEXT("%d"), Num);
}

FString FString::FormatAsNumber(int32 InNumber)
{
	const FString Digits = Printf(TEXT("%lld"), InNumber < 0 ? -static_cast<int64>(InNumber) : static_cast<int64>(InNumber));
	FString Result;
	if (InNumber < 0)
	{
		Result += TEXT('-');
	}
	for (int32 Index = 0; Index < Digits.Len(); ++Index)
	{
		if (Index > 0 && (Digits.Len() - Index) % 3 == 0)
		{
			Result += TEXT(',');
		}
		Result += Digits[Index];
	}
	return Result;
}

FString FString::SanitizeFloat(double InFloat, int32 InMinFractionalDigits)
{
	if (InFloat == 0.0)
	{
		InFloat = 0.0; // negative zero would print as "-0.0"
	}
	FString Text = Printf(TEXT("%f"), InFloat);
	if (!std::isfinite(InFloat))
	{
		return Text;
	}
	int32 Dot = INDEX_NONE;
	if (!Text.FindChar(TEXT('.'), Dot))
	{
		return Text;
	}
	int32 End = Text.Len();
	while (End > Dot + 1 && Text[End - 1] == TEXT('0'))
	{
		--End;
	}
	const int32 MinDigits = std::max(InMinFractionalDigits, 0);
	int32 Fraction = End - Dot - 1;
	Text.LeftInline(End);
	if (Fraction == 0 && MinDigits == 0)
	{
		Text.LeftInline(Dot);
		return Text;
	}
	for (; Fraction < MinDigits; ++Fraction)
	{
		Text += TEXT('0');
	}
	return Text;
}

FString FString::Chr(TCHAR Char)
{
	FString Result;
	Result += Char;
	return Result;
}

FString FString::ChrN(int32 NumCharacters, TCHAR Char)
{
	FString Result;
	if (NumCharacters > 0)
	{
		Result.Data.assign(static_cast<SIZE_T>(NumCharacters), Char);
	}
	return Result;
}

uint32 GetTypeHash(const FString& Str)
{
	// FNV-1a over case-folded code units, one step per unit; maps hash every key they touch, so this
	// runs on every look-up.
	uint32 Hash = 2166136261u;
	for (TCHAR Char : Str)
	{
		Hash = (Hash ^ FoldCase(Char)) * 16777619u;
	}
	return Hash;
}

FString FStringFormatArg::ToText() const
{
	switch (Type)
	{
	case Int:
		return FString::Printf(TEXT("%lld"), IntValue);
	case UInt:
		return FString::Printf(TEXT("%llu"), UIntValue);
	case Double:
		return FString::Printf(TEXT("%f"), DoubleValue);
	default:
		return StringValue;
	}
}

bool LexTryParseString(bool& OutValue, const TCHAR* Buffer)
{
	if (!Buffer)
	{
		return false;
	}
	using StandIn::Private::EqualsAsciiIgnoreCase;
	if (EqualsAsciiIgnoreCase(Buffer, "true") || EqualsAsciiIgnoreCase(Buffer, "yes") || EqualsAsciiIgnoreCase(Buffer, "on"))
	{
		OutValue = true;
		return true;
	}
	if (EqualsAsciiIgnoreCase(Buffer, "false") || EqualsAsciiIgnoreCase(Buffer, "no") || EqualsAsciiIgnoreCase(Buffer, "off"))
	{
		OutValue = false;
		return true;
	}
	if (FCString::IsNumeric(Buffer))
	{
		OutValue = FCString::Atod(Buffer) != 0.0;
		return true;
	}
	return false;
}

namespace
{
	FString BytesToHexImpl(const uint8* Bytes, int32 Count, const char* Digits)
	{
		FString Result;
		Result.Reserve(Count * 2);
		for (int32 Index = 0; Index < Count; ++Index)
		{
			Result += static_cast<TCHAR>(Digits[Bytes[Index] >> 4]);
			Result += static_cast<TCHAR>(Digits[Bytes[Index] & 0xF]);
		}
		return Result;
	}
}

FString BytesToHex(const uint8* Bytes, int32 Count)
{
	return BytesToHexImpl(Bytes, Count, "0123456789ABCDEF");
}

FString BytesToHexLower(const uint8* Bytes, int32 Count)
{
	return BytesToHexImpl(Bytes, Count, "0123456789abcdef");
}

uint8 TCharToNibble(TCHAR Hex)
{
	if (Hex >= TEXT('0') && Hex <= TEXT('9'))
	{
		return static_cast<uint8>(Hex - TEXT('0'));
	}
	if (Hex >= TEXT('A') && Hex <= TEXT('F'))
	{
		return static_cast<uint8>(Hex - TEXT('A') + 10);
	}
	if (Hex >= TEXT('a') && Hex <= TEXT('f'))
	{
		return static_cast<uint8>(Hex - TEXT('a') + 10);
	}
	return 0;
}

int32 HexToBytes(const FString& HexString, uint8* OutBytes)
{
	int32 NumBytes = 0;
	int32 Index = 0;
	if (HexString.Len() % 2 == 1)
	{
		OutBytes[NumBytes++] = TCharToNibble(HexString[Index++]);
	}
	for (; Index + 1 < HexString.Len(); Index += 2)
	{
		OutBytes[NumBytes++] = static_cast<uint8>((TCharToNibble(HexString[Index]) << 4) | TCharToNibble(HexString[Index + 1]));
	}
	return NumBytes;
}

int32 FString::ParseIntoArray(TArray<FString>& OutArray, const TCHAR* Delim, bool bCullEmpty) const
{
	OutArray.Reset();
	const int32 DelimLen = FCString::Strlen(Delim);
	if (IsEmpty() || DelimLen == 0)
	{
		return OutArray.Num();
	}
	int32 PieceStart = 0;
	for (int32 Index = 0; Index + DelimLen <= Len();)
	{
		if (UnitsMatch(Data.data() + Index, Delim, DelimLen, ESearchCase::CaseSensitive))
		{
			if (!bCullEmpty || Index > PieceStart)
			{
				OutArray.Add(ConstructFromPtrSize(Data.data() + PieceStart, Index - PieceStart));
			}
			Index += DelimLen;
			PieceStart = Index;
		}
		else
		{
			++Index;
		}
	}
	if (!bCullEmpty || Len() > PieceStart)
	{
		OutArray.Add(ConstructFromPtrSize(Data.data() + PieceStart, Len() - PieceStart));
	}
	return OutArray.Num();
}

int32 FString::ParseIntoArray(TArray<FString>& OutArray, const TCHAR* const* DelimArray, int32 NumDelims, bool bCullEmpty) const
{
	OutArray.Reset();
	if (IsEmpty())
	{
		return 0;
	}
	int32 PieceStart = 0;
	for (int32 Index = 0; Index < Len();)
	{
		int32 MatchedLen = 0;
		for (int32 DelimIndex = 0; DelimIndex < NumDelims; ++DelimIndex)
		{
			const int32 DelimLen = FCString::Strlen(DelimArray[DelimIndex]);
			if (DelimLen > 0 && Index + DelimLen <= Len() && UnitsMatch(Data.data() + Index, DelimArray[DelimIndex], DelimLen, ESearchCase::CaseSensitive))
			{
				MatchedLen = DelimLen;
				break;
			}
		}
		if (MatchedLen > 0)
		{
			if (!bCullEmpty || Index > PieceStart)
			{
				OutArray.Add(ConstructFromPtrSize(Data.data() + PieceStart, Index - PieceStart));
			}
			Index += MatchedLen;
			PieceStart = Index;
		}
		else
		{
			++Index;
		}
	}
	if (!bCullEmpty || Len() > PieceStart)
	{
		OutArray.Add(ConstructFromPtrSize(Data.data() + PieceStart, Len() - PieceStart));
	}
	return OutArray.Num();
}

int32 FString::ParseIntoArrayLines(TArray<FString>& OutArray, bool bCullEmpty) const
{
	static const TCHAR* const LineEndings[] = {TEXT("\r\n"), TEXT("\r"), TEXT("\n")};
	return ParseIntoArray(OutArray, LineEndings, 3, bCullEmpty);
}

int32 FString::ParseIntoArrayWS(TArray<FString>& OutArray, const TCHAR* ExtraDelim, bool bCullEmpty) const
{
	const TCHAR* Delims[] = {TEXT(" "), TEXT("\t"), TEXT("\r"), TEXT("\n"), ExtraDelim};
	const int32 NumDelims = (ExtraDelim && *ExtraDelim) ? 5 : 4;
	return ParseIntoArray(OutArray, Delims, NumDelims, bCullEmpty);
}
