// Stand-in for the engine's Containers/UnrealString.h: FString, search options, Lex conversions and string hashing.
#pragma once

#include "CoreTypes.h"
#include "Containers/Array.h"
#include "Containers/ContainerAllocationPolicies.h"
#include "Containers/ContainersFwd.h"
#include "Misc/AssertionMacros.h"
#include "Misc/CString.h"
#include "Misc/Char.h"

#include <array>
#include <iosfwd>
#include <concepts>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>

namespace ESearchCase
{
	enum Type
	{
		CaseSensitive,
		IgnoreCase,
	};
}

namespace ESearchDir
{
	enum Type
	{
		FromStart,
		FromEnd,
	};
}

class FString;
struct FStringFormatArg;
using FStringFormatNamedArguments = TMap<FString, FStringFormatArg>;
using FStringFormatOrderedArguments = TArray<FStringFormatArg>;

namespace StandIn::Private
{
	// One Printf argument, captured with its type so the formatter can check it against the
	// conversion instead of trusting C varargs.
	struct FPrintfArg
	{
		enum class EKind : uint8
		{
			Signed,
			Unsigned,
			Double,
			TCharString,
			AnsiString,
			Utf8String,
			WideString,
			Pointer,
		};

		EKind Kind = EKind::Signed;
		union
		{
			int64 Signed;
			uint64 Unsigned;
			double Double;
			const TCHAR* TCharString;
			const ANSICHAR* AnsiString;
			const UTF8CHAR* Utf8String;
			const WIDECHAR* WideString;
			const void* Pointer;
		};

		FPrintfArg()
			: Signed(0)
		{
		}
	};

	template <typename T>
	inline constexpr bool TIsCharPointerV = false;

	template <typename T>
	FPrintfArg MakePrintfArg(const T& Value)
	{
		using DecayedType = std::decay_t<T>;
		static_assert(!std::is_same_v<DecayedType, FString>, "FString passed to Printf: pass *Str (a const TCHAR*) instead");
		static_assert(std::is_arithmetic_v<DecayedType> || std::is_enum_v<DecayedType> || std::is_pointer_v<DecayedType> || std::is_null_pointer_v<DecayedType>,
			"Printf accepts numbers, enums, character pointers and pointers only; convert the value first (for example *Name.ToString())");

		FPrintfArg Arg;
		if constexpr (std::is_enum_v<DecayedType>)
		{
			return MakePrintfArg(static_cast<std::underlying_type_t<DecayedType>>(Value));
		}
		else if constexpr (std::is_same_v<DecayedType, bool>)
		{
			Arg.Kind = FPrintfArg::EKind::Signed;
			Arg.Signed = Value ? 1 : 0;
		}
		else if constexpr (std::is_floating_point_v<DecayedType>)
		{
			Arg.Kind = FPrintfArg::EKind::Double;
			Arg.Double = static_cast<double>(Value);
		}
		else if constexpr (std::is_integral_v<DecayedType>)
		{
			// Narrow integers promote to int, as they would through C varargs.
			if constexpr (sizeof(DecayedType) < sizeof(int32) || std::is_signed_v<DecayedType>)
			{
				Arg.Kind = FPrintfArg::EKind::Signed;
				Arg.Signed = static_cast<int64>(Value);
			}
			else
			{
				Arg.Kind = FPrintfArg::EKind::Unsigned;
				Arg.Unsigned = static_cast<uint64>(Value);
			}
		}
		else if constexpr (std::is_null_pointer_v<DecayedType>)
		{
			Arg.Kind = FPrintfArg::EKind::Pointer;
			Arg.Pointer = nullptr;
		}
		else
		{
			using PointeeType = std::remove_cv_t<std::remove_pointer_t<DecayedType>>;
			if constexpr (std::is_same_v<PointeeType, TCHAR>)
			{
				Arg.Kind = FPrintfArg::EKind::TCharString;
				Arg.TCharString = Value;
			}
			else if constexpr (std::is_same_v<PointeeType, ANSICHAR>)
			{
				Arg.Kind = FPrintfArg::EKind::AnsiString;
				Arg.AnsiString = Value;
			}
			else if constexpr (std::is_same_v<PointeeType, UTF8CHAR>)
			{
				Arg.Kind = FPrintfArg::EKind::Utf8String;
				Arg.Utf8String = Value;
			}
			else if constexpr (std::is_same_v<PointeeType, WIDECHAR>)
			{
				Arg.Kind = FPrintfArg::EKind::WideString;
				Arg.WideString = Value;
			}
			else
			{
				Arg.Kind = FPrintfArg::EKind::Pointer;
				Arg.Pointer = static_cast<const void*>(Value);
			}
		}
		return Arg;
	}
}

// A string of TCHAR (UTF-16 code units). Len() counts code units, so a character outside the
// Basic Multilingual Plane counts 2. operator== and operator< ignore case; Equals and Compare
// are case-sensitive unless told otherwise, as in the engine.
class FString
{
public:
	using ElementType = TCHAR;

	FString() = default;
	FString(const FString&) = default;
	FString(FString&&) noexcept = default;
	FString& operator=(const FString&) = default;
	FString& operator=(FString&&) noexcept = default;

	FString(const TCHAR* Str);
	// ANSI text is widened byte by byte (Latin-1), as the engine does.
	FString(const ANSICHAR* Str);
	FString(const UTF8CHAR* Str);
#if !PLATFORM_WINDOWS
	FString(const WIDECHAR* Str);
#endif
	FString(const FString& Other, int32 ExtraSlack);
	FString(FString&& Other, int32 ExtraSlack);

	explicit FString(int32 Count, const TCHAR* Src);
	explicit FString(int32 Count, const ANSICHAR* Src);
	explicit FString(int32 Count, const UTF8CHAR* Src);

	// Any TCHAR range with GetData() and Len(), such as a string builder.
	template <typename RangeType>
		requires(!std::is_same_v<std::remove_cvref_t<RangeType>, FString> && requires(const RangeType& Range) {
			{ Range.GetData() } -> std::convertible_to<const TCHAR*>;
			{ Range.Len() } -> std::convertible_to<int32>;
		})
	explicit FString(const RangeType& Range)
		: FString(ConstructFromPtrSize(Range.GetData(), Range.Len()))
	{
	}

	[[nodiscard]] static FString ConstructFromPtrSize(const TCHAR* Ptr, int32 Size);
	[[nodiscard]] static FString ConstructFromPtrSize(const ANSICHAR* Ptr, int32 Size);
	[[nodiscard]] static FString ConstructFromPtrSize(const UTF8CHAR* Ptr, int32 Size);
	[[nodiscard]] static FString ConstructWithSlack(const TCHAR* Ptr, int32 Slack);

	FString& operator=(const TCHAR* Str);

	// Never null: an empty string gives a pointer to a terminator.
	[[nodiscard]] const TCHAR* operator*() const { return Data.c_str(); }

	[[nodiscard]] TCHAR& operator[](int32 Index)
	{
		check(IsValidIndex(Index));
		return Data[static_cast<SIZE_T>(Index)];
	}

	[[nodiscard]] const TCHAR& operator[](int32 Index) const
	{
		check(IsValidIndex(Index));
		return Data[static_cast<SIZE_T>(Index)];
	}

	[[nodiscard]] TCHAR* begin() { return Data.data(); }
	[[nodiscard]] TCHAR* end() { return Data.data() + Data.size(); }
	[[nodiscard]] const TCHAR* begin() const { return Data.data(); }
	[[nodiscard]] const TCHAR* end() const { return Data.data() + Data.size(); }

	[[nodiscard]] int32 Len() const { return static_cast<int32>(Data.size()); }
	[[nodiscard]] bool IsEmpty() const { return Data.empty(); }
	[[nodiscard]] bool IsValidIndex(int32 Index) const { return Index >= 0 && Index < Len(); }
	[[nodiscard]] SIZE_T GetAllocatedSize() const { return Data.capacity() * sizeof(TCHAR); }

	void Empty() { std::basic_string<TCHAR>().swap(Data); }
	void Empty(int32 Slack);
	void Reset(int32 NewReservedSize = 0);
	void Reserve(int32 CharacterCount);
	void Shrink() { Data.shrink_to_fit(); }
	void TrimToNullTerminator();

	FString& Append(const TCHAR* Str, int32 Count);
	FString& Append(const TCHAR* Str);
	FString& Append(const FString& Str);
	FString& Append(const ANSICHAR* Str);
	// Inline: the JSON reader and writer append one unit at a time.
	FString& AppendChar(TCHAR Char)
	{
		Data.push_back(Char);
		return *this;
	}
	FString& AppendChars(const TCHAR* Str, int32 Count) { return Append(Str, Count); }
	void AppendInt(int32 Number);

	template <typename... Types>
	FString& Appendf(const TCHAR* Fmt, const Types&... Args)
	{
		return Append(Printf(Fmt, Args...));
	}

	FString& operator+=(const TCHAR* Str) { return Append(Str); }
	FString& operator+=(const FString& Str) { return Append(Str); }
	FString& operator+=(const ANSICHAR* Str) { return Append(Str); }

	template <typename CharType>
		requires(std::is_same_v<CharType, TCHAR> || std::is_same_v<CharType, ANSICHAR> || std::is_same_v<CharType, WIDECHAR>)
	FString& operator+=(CharType Char)
	{
		if constexpr (std::is_same_v<CharType, WIDECHAR>)
		{
			const WIDECHAR Buffer[2] = {Char, 0};
			return Append(FString(Buffer));
		}
		else
		{
			return AppendChar(static_cast<TCHAR>(static_cast<std::make_unsigned_t<CharType>>(Char)));
		}
	}

	// Path joining: exactly one '/' between the parts (an empty left side adds none).
	void PathAppend(const TCHAR* Str, int32 StrLength);
	FString& operator/=(const TCHAR* Str);
	FString& operator/=(const FString& Str);
	FString& operator/=(const ANSICHAR* Str);

	[[nodiscard]] bool Equals(const FString& Other, ESearchCase::Type SearchCase = ESearchCase::CaseSensitive) const;
	[[nodiscard]] int32 Compare(const FString& Other, ESearchCase::Type SearchCase = ESearchCase::CaseSensitive) const;

	// Returns INDEX_NONE when SubStr is missing; an empty SubStr gives the clamped StartPosition.
	// Searching FromEnd with a StartPosition looks for matches that end at or before it.
	[[nodiscard]] int32 Find(const TCHAR* SubStr, ESearchCase::Type SearchCase = ESearchCase::IgnoreCase,
		ESearchDir::Type SearchDir = ESearchDir::FromStart, int32 StartPosition = INDEX_NONE) const;
	[[nodiscard]] int32 Find(const FString& SubStr, ESearchCase::Type SearchCase = ESearchCase::IgnoreCase,
		ESearchDir::Type SearchDir = ESearchDir::FromStart, int32 StartPosition = INDEX_NONE) const;

	[[nodiscard]] bool Contains(const TCHAR* SubStr, ESearchCase::Type SearchCase = ESearchCase::IgnoreCase,
		ESearchDir::Type SearchDir = ESearchDir::FromStart) const
	{
		return Find(SubStr, SearchCase, SearchDir) != INDEX_NONE;
	}

	[[nodiscard]] bool Contains(const FString& SubStr, ESearchCase::Type SearchCase = ESearchCase::IgnoreCase,
		ESearchDir::Type SearchDir = ESearchDir::FromStart) const
	{
		return Find(SubStr, SearchCase, SearchDir) != INDEX_NONE;
	}

	bool FindChar(TCHAR Char, int32& Index) const;
	bool FindLastChar(TCHAR Char, int32& Index) const;

	template <typename PredicateType>
	[[nodiscard]] int32 FindLastCharByPredicate(PredicateType Pred, int32 Count) const
	{
		check(Count >= 0 && Count <= Len());
		for (int32 Index = Count - 1; Index >= 0; --Index)
		{
			if (Pred(Data[static_cast<SIZE_T>(Index)]))
			{
				return Index;
			}
		}
		return INDEX_NONE;
	}

	template <typename PredicateType>
	[[nodiscard]] int32 FindLastCharByPredicate(PredicateType Pred) const
	{
		return FindLastCharByPredicate(Pred, Len());
	}

	// An empty prefix or suffix never matches, as in the engine.
	[[nodiscard]] bool StartsWith(const TCHAR* Prefix, ESearchCase::Type SearchCase = ESearchCase::IgnoreCase) const;
	[[nodiscard]] bool StartsWith(const FString& Prefix, ESearchCase::Type SearchCase = ESearchCase::IgnoreCase) const;
	[[nodiscard]] bool EndsWith(const TCHAR* Suffix, ESearchCase::Type SearchCase = ESearchCase::IgnoreCase) const;
	[[nodiscard]] bool EndsWith(const FString& Suffix, ESearchCase::Type SearchCase = ESearchCase::IgnoreCase) const;

	bool RemoveFromStart(const TCHAR* Prefix, ESearchCase::Type SearchCase = ESearchCase::IgnoreCase);
	bool RemoveFromStart(const FString& Prefix, ESearchCase::Type SearchCase = ESearchCase::IgnoreCase);
	bool RemoveFromEnd(const TCHAR* Suffix, ESearchCase::Type SearchCase = ESearchCase::IgnoreCase);
	bool RemoveFromEnd(const FString& Suffix, ESearchCase::Type SearchCase = ESearchCase::IgnoreCase);

	// Leaves LeftS and RightS untouched when InS is not found. Either may point at this string.
	bool Split(const FString& InS, FString* LeftS, FString* RightS, ESearchCase::Type SearchCase = ESearchCase::IgnoreCase,
		ESearchDir::Type SearchDir = ESearchDir::FromStart) const;

	// Counts are clamped to the string, so out-of-range values never fail.
	[[nodiscard]] FString Left(int32 Count) const;
	[[nodiscard]] FString LeftChop(int32 Count) const;
	[[nodiscard]] FString Right(int32 Count) const;
	[[nodiscard]] FString RightChop(int32 Count) const;
	[[nodiscard]] FString Mid(int32 Start, int32 Count = 0x7fffffff) const;

	void LeftInline(int32 Count, EAllowShrinking AllowShrinking = EAllowShrinking::Default);
	void LeftChopInline(int32 Count, EAllowShrinking AllowShrinking = EAllowShrinking::Default);
	void RightInline(int32 Count, EAllowShrinking AllowShrinking = EAllowShrinking::Default);
	void RightChopInline(int32 Count, EAllowShrinking AllowShrinking = EAllowShrinking::Default);
	void MidInline(int32 Start, int32 Count = 0x7fffffff, EAllowShrinking AllowShrinking = EAllowShrinking::Default);
	void LeftInline(int32 Count, bool bAllowShrinking) { LeftInline(Count, ToShrink(bAllowShrinking)); }
	void LeftChopInline(int32 Count, bool bAllowShrinking) { LeftChopInline(Count, ToShrink(bAllowShrinking)); }
	void RightInline(int32 Count, bool bAllowShrinking) { RightInline(Count, ToShrink(bAllowShrinking)); }
	void RightChopInline(int32 Count, bool bAllowShrinking) { RightChopInline(Count, ToShrink(bAllowShrinking)); }
	void MidInline(int32 Start, int32 Count, bool bAllowShrinking) { MidInline(Start, Count, ToShrink(bAllowShrinking)); }

	[[nodiscard]] FString TrimStart() const;
	[[nodiscard]] FString TrimEnd() const;
	[[nodiscard]] FString TrimStartAndEnd() const;
	void TrimStartInline();
	void TrimEndInline();
	void TrimStartAndEndInline();

	// Removes one '"' at the start and one at the end, each when present.
	[[nodiscard]] FString TrimQuotes(bool* bQuotesRemoved = nullptr) const;
	void TrimQuotesInline(bool* bQuotesRemoved = nullptr);
	[[nodiscard]] FString TrimChar(TCHAR CharacterToTrim, bool* bCharRemoved = nullptr) const;
	void TrimCharInline(TCHAR CharacterToTrim, bool* bCharRemoved = nullptr);

	[[nodiscard]] FString ToUpper() const;
	[[nodiscard]] FString ToLower() const;
	void ToUpperInline();
	void ToLowerInline();

	[[nodiscard]] FString LeftPad(int32 ChCount) const;
	[[nodiscard]] FString RightPad(int32 ChCount) const;

	// Replace and ReplaceInline ignore case unless told otherwise, as in the engine. An empty
	// From leaves the string unchanged.
	[[nodiscard]] FString Replace(const TCHAR* From, const TCHAR* To, ESearchCase::Type SearchCase = ESearchCase::IgnoreCase) const;
	int32 ReplaceInline(const TCHAR* From, const TCHAR* To, ESearchCase::Type SearchCase = ESearchCase::IgnoreCase);
	void ReplaceCharInline(TCHAR SearchChar, TCHAR ReplacementChar, ESearchCase::Type SearchCase = ESearchCase::IgnoreCase);

	void InsertAt(int32 Index, TCHAR Character);
	void InsertAt(int32 Index, const FString& Characters);
	void RemoveAt(int32 Index, int32 Count = 1, EAllowShrinking AllowShrinking = EAllowShrinking::Default);
	void RemoveAt(int32 Index, int32 Count, bool bAllowShrinking) { RemoveAt(Index, Count, ToShrink(bAllowShrinking)); }

	// Reverses code units, as the engine does (a surrogate pair is reversed too).
	[[nodiscard]] FString Reverse() const;
	void ReverseString();

	// Splits at every occurrence of Delim (compared case-sensitively); empty pieces are dropped
	// unless bCullEmpty is false. OutArray is emptied first. Returns the number of pieces.
	int32 ParseIntoArray(TArray<FString>& OutArray, const TCHAR* Delim, bool bCullEmpty = true) const;
	// At each position the first delimiter of the list that matches wins.
	int32 ParseIntoArray(TArray<FString>& OutArray, const TCHAR* const* DelimArray, int32 NumDelims, bool bCullEmpty = true) const;
	// Lines end at "\r\n", "\r" or "\n".
	int32 ParseIntoArrayLines(TArray<FString>& OutArray, bool bCullEmpty = true) const;
	// Splits at blanks, tabs, line ends and the optional extra delimiter.
	int32 ParseIntoArrayWS(TArray<FString>& OutArray, const TCHAR* ExtraDelim = nullptr, bool bCullEmpty = true) const;

	template <typename RangeType>
	[[nodiscard]] static FString Join(const RangeType& Range, const TCHAR* Separator)
	{
		FString Result;
		bool bFirst = true;
		for (const auto& Element : Range)
		{
			if (!bFirst)
			{
				Result += Separator;
			}
			bFirst = false;
			Result += Element;
		}
		return Result;
	}

	template <typename RangeType, typename ProjectionType>
	[[nodiscard]] static FString JoinBy(const RangeType& Range, const TCHAR* Separator, ProjectionType Projection)
	{
		FString Result;
		bool bFirst = true;
		for (const auto& Element : Range)
		{
			if (!bFirst)
			{
				Result += Separator;
			}
			bFirst = false;
			Result += Projection(Element);
		}
		return Result;
	}

	// Wildcards: '*' matches any run of characters, '?' exactly one.
	[[nodiscard]] bool MatchesWildcard(const FString& Wildcard, ESearchCase::Type SearchCase = ESearchCase::IgnoreCase) const;
	[[nodiscard]] bool MatchesWildcard(const TCHAR* Wildcard, ESearchCase::Type SearchCase = ESearchCase::IgnoreCase) const
	{
		return MatchesWildcard(FString(Wildcard), SearchCase);
	}

	[[nodiscard]] bool IsNumeric() const { return FCString::IsNumeric(**this); }
	[[nodiscard]] bool ToBool() const { return FCString::ToBool(**this); }

	// Type-checked printf: integers of every width, floating values, TCHAR strings for %s,
	// ANSI strings for %hs, pointers for %p. Flags, width, precision (with '*') and the length
	// modifiers h, hh, l, ll, z, j, t, L and I64 behave as in C.
	template <typename... Types>
	[[nodiscard]] static FString Printf(const TCHAR* Fmt, const Types&... Args)
	{
		const std::array<StandIn::Private::FPrintfArg, sizeof...(Types)> Packed = {StandIn::Private::MakePrintfArg(Args)...};
		return PrintfImpl(Fmt, Packed.data(), static_cast<int32>(Packed.size()));
	}

	// Replaces {Name} or {0} with the matching argument; unknown ones stay as written. A backquote
	// makes the next '{', '}' or '`' literal.
	[[nodiscard]] static FString Format(const TCHAR* InFormatString, const FStringFormatNamedArguments& InNamedArguments);
	[[nodiscard]] static FString Format(const TCHAR* InFormatString, const FStringFormatOrderedArguments& InOrderedArguments);

	[[nodiscard]] static FString FromInt(int32 Num);
	[[nodiscard]] static FString FormatAsNumber(int32 InNumber);
	// Prints with "%f", drops trailing zeros and keeps at least InMinFractionalDigits digits after
	// the point (5 -> "5.0", 0.5 -> "0.5"); negative zero prints as zero.
	[[nodiscard]] static FString SanitizeFloat(double InFloat, int32 InMinFractionalDigits = 1);
	[[nodiscard]] static FString Chr(TCHAR Char);
	[[nodiscard]] static FString ChrN(int32 NumCharacters, TCHAR Char);

private:
	static EAllowShrinking ToShrink(bool bAllowShrinking) { return bAllowShrinking ? EAllowShrinking::Yes : EAllowShrinking::No; }
	static FString PrintfImpl(const TCHAR* Fmt, const StandIn::Private::FPrintfArg* Args, int32 NumArgs);
	int32 FindImpl(const TCHAR* SubStr, int32 SubLen, ESearchCase::Type SearchCase, ESearchDir::Type SearchDir, int32 StartPosition) const;

	std::basic_string<TCHAR> Data;
};

namespace StandIn::Private
{
	// <0, 0 or >0 comparing code units; IgnoreCase folds ASCII letters only.
	[[nodiscard]] int32 CompareStrings(const TCHAR* A, int32 LenA, const TCHAR* B, int32 LenB, ESearchCase::Type SearchCase);
}

// Equality and ordering ignore case (ASCII letters), like the engine's FString operators.
[[nodiscard]] inline bool operator==(const FString& Lhs, const FString& Rhs)
{
	return Lhs.Len() == Rhs.Len() && StandIn::Private::CompareStrings(*Lhs, Lhs.Len(), *Rhs, Rhs.Len(), ESearchCase::IgnoreCase) == 0;
}

[[nodiscard]] inline bool operator==(const FString& Lhs, const TCHAR* Rhs)
{
	return StandIn::Private::CompareStrings(*Lhs, Lhs.Len(), Rhs, FCString::Strlen(Rhs), ESearchCase::IgnoreCase) == 0;
}

[[nodiscard]] inline bool operator==(const TCHAR* Lhs, const FString& Rhs) { return Rhs == Lhs; }
[[nodiscard]] inline bool operator==(const FString& Lhs, const ANSICHAR* Rhs) { return Lhs == FString(Rhs); }
[[nodiscard]] inline bool operator==(const ANSICHAR* Lhs, const FString& Rhs) { return Rhs == FString(Lhs); }
[[nodiscard]] inline bool operator!=(const FString& Lhs, const FString& Rhs) { return !(Lhs == Rhs); }
[[nodiscard]] inline bool operator!=(const FString& Lhs, const TCHAR* Rhs) { return !(Lhs == Rhs); }
[[nodiscard]] inline bool operator!=(const TCHAR* Lhs, const FString& Rhs) { return !(Rhs == Lhs); }
[[nodiscard]] inline bool operator!=(const FString& Lhs, const ANSICHAR* Rhs) { return !(Lhs == Rhs); }
[[nodiscard]] inline bool operator!=(const ANSICHAR* Lhs, const FString& Rhs) { return !(Rhs == Lhs); }

[[nodiscard]] inline bool operator<(const FString& Lhs, const FString& Rhs)
{
	return StandIn::Private::CompareStrings(*Lhs, Lhs.Len(), *Rhs, Rhs.Len(), ESearchCase::IgnoreCase) < 0;
}
[[nodiscard]] inline bool operator<(const FString& Lhs, const TCHAR* Rhs) { return Lhs < FString(Rhs); }
[[nodiscard]] inline bool operator<(const TCHAR* Lhs, const FString& Rhs) { return FString(Lhs) < Rhs; }
[[nodiscard]] inline bool operator>(const FString& Lhs, const FString& Rhs) { return Rhs < Lhs; }
[[nodiscard]] inline bool operator>(const FString& Lhs, const TCHAR* Rhs) { return FString(Rhs) < Lhs; }
[[nodiscard]] inline bool operator>(const TCHAR* Lhs, const FString& Rhs) { return Rhs < FString(Lhs); }
[[nodiscard]] inline bool operator<=(const FString& Lhs, const FString& Rhs) { return !(Rhs < Lhs); }
[[nodiscard]] inline bool operator<=(const FString& Lhs, const TCHAR* Rhs) { return !(FString(Rhs) < Lhs); }
[[nodiscard]] inline bool operator<=(const TCHAR* Lhs, const FString& Rhs) { return !(Rhs < FString(Lhs)); }
[[nodiscard]] inline bool operator>=(const FString& Lhs, const FString& Rhs) { return !(Lhs < Rhs); }
[[nodiscard]] inline bool operator>=(const FString& Lhs, const TCHAR* Rhs) { return !(Lhs < FString(Rhs)); }
[[nodiscard]] inline bool operator>=(const TCHAR* Lhs, const FString& Rhs) { return !(FString(Lhs) < Rhs); }

[[nodiscard]] inline FString operator+(const FString& Lhs, const FString& Rhs)
{
	FString Result(Lhs, Rhs.Len());
	Result += Rhs;
	return Result;
}

[[nodiscard]] inline FString operator+(FString&& Lhs, const FString& Rhs)
{
	Lhs += Rhs;
	return std::move(Lhs);
}

[[nodiscard]] inline FString operator+(const FString& Lhs, const TCHAR* Rhs)
{
	FString Result(Lhs);
	Result += Rhs;
	return Result;
}

[[nodiscard]] inline FString operator+(FString&& Lhs, const TCHAR* Rhs)
{
	Lhs += Rhs;
	return std::move(Lhs);
}

[[nodiscard]] inline FString operator+(const TCHAR* Lhs, const FString& Rhs)
{
	FString Result(Lhs);
	Result += Rhs;
	return Result;
}

[[nodiscard]] inline FString operator+(const TCHAR* Lhs, FString&& Rhs)
{
	Rhs.InsertAt(0, FString(Lhs));
	return std::move(Rhs);
}

template <typename CharType>
	requires(std::is_same_v<CharType, TCHAR> || std::is_same_v<CharType, ANSICHAR>)
[[nodiscard]] inline FString operator+(const FString& Lhs, CharType Rhs)
{
	FString Result(Lhs);
	Result += Rhs;
	return Result;
}

template <typename CharType>
	requires(std::is_same_v<CharType, TCHAR> || std::is_same_v<CharType, ANSICHAR>)
[[nodiscard]] inline FString operator+(FString&& Lhs, CharType Rhs)
{
	Lhs += Rhs;
	return std::move(Lhs);
}

[[nodiscard]] inline FString operator/(const FString& Lhs, const FString& Rhs)
{
	FString Result(Lhs);
	Result /= Rhs;
	return Result;
}

[[nodiscard]] inline FString operator/(const FString& Lhs, const TCHAR* Rhs)
{
	FString Result(Lhs);
	Result /= Rhs;
	return Result;
}

[[nodiscard]] inline FString operator/(FString&& Lhs, const FString& Rhs)
{
	Lhs /= Rhs;
	return std::move(Lhs);
}

[[nodiscard]] inline FString operator/(FString&& Lhs, const TCHAR* Rhs)
{
	Lhs /= Rhs;
	return std::move(Lhs);
}

[[nodiscard]] inline FString operator/(const TCHAR* Lhs, const FString& Rhs)
{
	FString Result(Lhs);
	Result /= Rhs;
	return Result;
}

// GoogleTest prints FString through this (as quoted UTF-8); declared here so every test sees the
// same printer. Defined with the stand-in's interop helpers.
void PrintTo(const FString& Str, std::ostream* Os);

// Hash that ignores case, consistent with operator==, so FString map keys ignore case.
[[nodiscard]] uint32 GetTypeHash(const FString& Str);

[[nodiscard]] inline const TCHAR* ToCStr(const FString& Str) { return *Str; }
[[nodiscard]] inline TCHAR* GetData(FString& Str) { return Str.begin(); }
[[nodiscard]] inline const TCHAR* GetData(const FString& Str) { return *Str; }
[[nodiscard]] inline int32 GetNum(const FString& Str) { return Str.Len(); }

// An argument of FString::Format.
struct FStringFormatArg
{
	enum EType
	{
		Int,
		UInt,
		Double,
		String,
		StringLiteralANSI,
		StringLiteralWIDE,
		StringLiteralUCS2,
		StringLiteralUTF8,
	};

	EType Type = String;
	int64 IntValue = 0;
	uint64 UIntValue = 0;
	double DoubleValue = 0.0;
	FString StringValue;

	// Every integer and floating type, so long and long long both work.
	template <typename T>
		requires(std::is_arithmetic_v<T> && !std::is_same_v<T, bool>)
	FStringFormatArg(T Value)
	{
		if constexpr (std::is_floating_point_v<T>)
		{
			Type = Double;
			DoubleValue = static_cast<double>(Value);
		}
		else if constexpr (std::is_signed_v<T>)
		{
			Type = Int;
			IntValue = static_cast<int64>(Value);
		}
		else
		{
			Type = UInt;
			UIntValue = static_cast<uint64>(Value);
		}
	}
	FStringFormatArg(FString Value) : Type(String), StringValue(std::move(Value)) {}
	FStringFormatArg(const TCHAR* Value) : Type(String), StringValue(Value) {}
	FStringFormatArg(const ANSICHAR* Value) : Type(StringLiteralANSI), StringValue(Value) {}
	FStringFormatArg(const UTF8CHAR* Value) : Type(StringLiteralUTF8), StringValue(Value) {}
#if !PLATFORM_WINDOWS
	FStringFormatArg(const WIDECHAR* Value) : Type(StringLiteralWIDE), StringValue(Value) {}
#endif

	// The text the argument contributes to the result.
	[[nodiscard]] FString ToText() const;
};

// Lex conversions. Floating values print with "%f", as the engine's LexToString does; use
// LexToSanitizedString for the trimmed form.
[[nodiscard]] inline FString LexToString(const FString& Str) { return Str; }
[[nodiscard]] inline FString LexToString(FString&& Str) { return std::move(Str); }
[[nodiscard]] inline FString LexToString(const TCHAR* Str) { return FString(Str); }
[[nodiscard]] inline FString LexToString(bool bValue) { return bValue ? FString(TEXT("true")) : FString(TEXT("false")); }

template <typename T>
	requires(std::is_integral_v<T> && !std::is_same_v<T, bool> && !std::is_same_v<T, TCHAR> && !std::is_same_v<T, ANSICHAR>)
[[nodiscard]] inline FString LexToString(T Value)
{
	if constexpr (std::is_signed_v<T>)
	{
		return FString::Printf(TEXT("%lld"), static_cast<long long>(Value));
	}
	else
	{
		return FString::Printf(TEXT("%llu"), static_cast<unsigned long long>(Value));
	}
}

[[nodiscard]] inline FString LexToString(float Value) { return FString::Printf(TEXT("%f"), Value); }
[[nodiscard]] inline FString LexToString(double Value) { return FString::Printf(TEXT("%f"), Value); }
[[nodiscard]] inline FString LexToSanitizedString(float Value) { return FString::SanitizeFloat(Value); }
[[nodiscard]] inline FString LexToSanitizedString(double Value) { return FString::SanitizeFloat(Value); }

template <typename T>
	requires(std::is_integral_v<T> && !std::is_same_v<T, bool>)
inline void LexFromString(T& OutValue, const TCHAR* Buffer)
{
	if constexpr (std::is_same_v<T, uint64> || std::is_same_v<T, unsigned long long> || std::is_same_v<T, unsigned long>)
	{
		OutValue = static_cast<T>(FCString::Strtoui64(Buffer, nullptr, 10));
	}
	else if constexpr (sizeof(T) == 8)
	{
		OutValue = static_cast<T>(FCString::Atoi64(Buffer));
	}
	else if constexpr (std::is_same_v<T, uint32>)
	{
		OutValue = static_cast<T>(FCString::Strtoui64(Buffer, nullptr, 10));
	}
	else
	{
		OutValue = static_cast<T>(FCString::Atoi(Buffer));
	}
}

inline void LexFromString(float& OutValue, const TCHAR* Buffer) { OutValue = FCString::Atof(Buffer); }
inline void LexFromString(double& OutValue, const TCHAR* Buffer) { OutValue = FCString::Atod(Buffer); }
inline void LexFromString(bool& OutValue, const TCHAR* Buffer) { OutValue = FCString::ToBool(Buffer); }
inline void LexFromString(FString& OutValue, const TCHAR* Buffer) { OutValue = Buffer; }

template <typename T>
inline void LexFromString(T& OutValue, const FString& Buffer)
{
	LexFromString(OutValue, *Buffer);
}

template <typename T>
inline bool LexTryParseString(T& OutValue, const FString& Buffer)
{
	return LexTryParseString(OutValue, *Buffer);
}

// Arithmetic values parse only from text that passes FCString::IsNumeric.
template <typename T>
	requires(std::is_arithmetic_v<T> && !std::is_same_v<T, bool>)
inline bool LexTryParseString(T& OutValue, const TCHAR* Buffer)
{
	if (!FCString::IsNumeric(Buffer))
	{
		return false;
	}
	LexFromString(OutValue, Buffer);
	return true;
}

bool LexTryParseString(bool& OutValue, const TCHAR* Buffer);

inline bool LexTryParseString(FString& OutValue, const TCHAR* Buffer)
{
	OutValue = Buffer;
	return true;
}

// Hex helpers. BytesToHex writes upper-case digits.
[[nodiscard]] FString BytesToHex(const uint8* Bytes, int32 Count);
[[nodiscard]] FString BytesToHexLower(const uint8* Bytes, int32 Count);
[[nodiscard]] inline bool CheckTCharIsHex(TCHAR Char) { return FChar::IsHexDigit(Char); }
[[nodiscard]] uint8 TCharToNibble(TCHAR Hex);
[[nodiscard]] inline TCHAR NibbleToTChar(uint8 Num) { return static_cast<TCHAR>(Num > 9 ? TEXT('A') + (Num - 10) : TEXT('0') + Num); }
// Reads pairs of hex digits (an odd count starts with a lone digit); returns the bytes written.
int32 HexToBytes(const FString& HexString, uint8* OutBytes);
