// Stand-in for the engine's Internationalization/Text.h: FText, its format arguments and number formatting.
#pragma once

#include "CoreTypes.h"
#include "Containers/Array.h"
#include "Containers/Map.h"
#include "Containers/UnrealString.h"
#include "UObject/NameTypes.h"

#include <iosfwd>
#include <type_traits>
#include <utility>

class FText;

namespace ETextComparisonLevel
{
	enum Type
	{
		Default,
		Primary,
		Secondary,
		Tertiary,
		Quaternary,
		Quinary,
	};
}

enum ERoundingMode : uint8
{
	HalfToEven,
	HalfFromZero,
	HalfToZero,
	FromZero,
	ToZero,
	ToNegativeInfinity,
	ToPositiveInfinity,
};

// How AsNumber writes a number. The defaults are the engine's: grouping on, half-to-even
// rounding, at most 3 fractional digits.
struct FNumberFormattingOptions
{
	bool AlwaysSign = false;
	bool UseGrouping = true;
	ERoundingMode RoundingMode = ERoundingMode::HalfToEven;
	int32 MinimumIntegralDigits = 1;
	int32 MaximumIntegralDigits = 324;
	int32 MinimumFractionalDigits = 0;
	int32 MaximumFractionalDigits = 3;

	FNumberFormattingOptions& SetAlwaysSign(bool bValue) { AlwaysSign = bValue; return *this; }
	FNumberFormattingOptions& SetUseGrouping(bool bValue) { UseGrouping = bValue; return *this; }
	FNumberFormattingOptions& SetRoundingMode(ERoundingMode Value) { RoundingMode = Value; return *this; }
	FNumberFormattingOptions& SetMinimumIntegralDigits(int32 Value) { MinimumIntegralDigits = Value; return *this; }
	FNumberFormattingOptions& SetMaximumIntegralDigits(int32 Value) { MaximumIntegralDigits = Value; return *this; }
	FNumberFormattingOptions& SetMinimumFractionalDigits(int32 Value) { MinimumFractionalDigits = Value; return *this; }
	FNumberFormattingOptions& SetMaximumFractionalDigits(int32 Value) { MaximumFractionalDigits = Value; return *this; }

	static const FNumberFormattingOptions& DefaultWithGrouping();
	static const FNumberFormattingOptions& DefaultNoGrouping();
};

enum class EFormatArgumentType : uint8
{
	Int,
	UInt,
	Float,
	Double,
	Text,
	Gender,
};

class FFormatArgumentValue;

using FFormatOrderedArguments = TArray<FFormatArgumentValue>;
using FFormatNamedArguments = TMap<FString, FFormatArgumentValue>;

class FTextFormat;

// Display text. The stand-in has one culture ("en"), so a text is its display string plus the
// namespace and key it was declared with.
class FText
{
public:
	FText() = default;

	[[nodiscard]] static const FText& GetEmpty();
	[[nodiscard]] static FText FromString(const FString& String);
	[[nodiscard]] static FText FromString(FString&& String);
	[[nodiscard]] static FText FromName(const FName& Name);
	[[nodiscard]] static FText AsCultureInvariant(const FString& String);
	[[nodiscard]] static FText AsCultureInvariant(FString&& String);
	[[nodiscard]] static FText AsCultureInvariant(FText Text);
	[[nodiscard]] static FText AsLocalizable_Advanced(const TCHAR* Namespace, const TCHAR* Key, const TCHAR* String);

	// Numbers as the "en" culture writes them: digits grouped by three with ',', '.' before the
	// fraction, at most 3 fractional digits unless the options say otherwise.
	template <typename T>
		requires(std::is_arithmetic_v<T> && !std::is_same_v<T, bool>)
	[[nodiscard]] static FText AsNumber(T Value, const FNumberFormattingOptions* Options = nullptr)
	{
		if constexpr (std::is_floating_point_v<T>)
		{
			return FromString(FormatDouble(static_cast<double>(Value), Options ? *Options : FNumberFormattingOptions::DefaultWithGrouping()));
		}
		else if constexpr (std::is_signed_v<T>)
		{
			return FromString(FormatInteger(static_cast<int64>(Value) < 0, UnsignedMagnitude(static_cast<int64>(Value)),
				Options ? *Options : FNumberFormattingOptions::DefaultWithGrouping()));
		}
		else
		{
			return FromString(FormatInteger(false, static_cast<uint64>(Value), Options ? *Options : FNumberFormattingOptions::DefaultWithGrouping()));
		}
	}

	// The value times 100 followed by '%', with no fractional digits by default.
	[[nodiscard]] static FText AsPercent(double Value, const FNumberFormattingOptions* Options = nullptr);

	[[nodiscard]] static FText Format(FTextFormat Fmt, const FFormatNamedArguments& Arguments);
	[[nodiscard]] static FText Format(FTextFormat Fmt, FFormatNamedArguments&& Arguments);
	[[nodiscard]] static FText Format(FTextFormat Fmt, const FFormatOrderedArguments& Arguments);
	[[nodiscard]] static FText Format(FTextFormat Fmt, FFormatOrderedArguments&& Arguments);

	// Ordered arguments: the first value replaces {0}, the next {1}, and so on.
	template <typename... ArgTypes>
		requires(sizeof...(ArgTypes) > 0 && (std::is_constructible_v<FFormatArgumentValue, ArgTypes&&> && ...))
	[[nodiscard]] static FText Format(FTextFormat Fmt, ArgTypes&&... Args);

	template <typename... ArgTypes>
	[[nodiscard]] static FText FormatOrdered(FTextFormat Fmt, ArgTypes&&... Args);

	// Key then value pairs: FormatNamed(Fmt, TEXT("Name"), Value, ...).
	template <typename... ArgTypes>
	[[nodiscard]] static FText FormatNamed(FTextFormat Fmt, ArgTypes&&... Args);

	[[nodiscard]] static FText Join(const FText& Delimiter, const TArray<FText>& Args);
	[[nodiscard]] static FText Join(const FText& Delimiter, const FFormatOrderedArguments& Args);

	[[nodiscard]] static FText TrimPreceding(const FText& Text);
	[[nodiscard]] static FText TrimTrailing(const FText& Text);
	[[nodiscard]] static FText TrimPrecedingAndTrailing(const FText& Text);

	[[nodiscard]] const FString& ToString() const { return Display; }
	[[nodiscard]] FString BuildSourceString() const { return Display; }
	[[nodiscard]] bool IsEmpty() const { return Display.IsEmpty(); }
	[[nodiscard]] bool IsEmptyOrWhitespace() const;
	[[nodiscard]] bool IsNumeric() const { return Display.IsNumeric(); }
	[[nodiscard]] bool IsTransient() const { return false; }
	[[nodiscard]] bool IsCultureInvariant() const { return bCultureInvariant; }
	[[nodiscard]] bool IsFromStringTable() const { return false; }
	[[nodiscard]] bool ShouldGatherForLocalization() const { return !bCultureInvariant && !Key.IsEmpty(); }

	[[nodiscard]] FText ToUpper() const;
	[[nodiscard]] FText ToLower() const;

	// Default and stronger levels compare exactly; Primary and Secondary ignore case.
	[[nodiscard]] bool EqualTo(const FText& Other, ETextComparisonLevel::Type ComparisonLevel = ETextComparisonLevel::Default) const;
	[[nodiscard]] bool EqualToCaseIgnored(const FText& Other) const { return EqualTo(Other, ETextComparisonLevel::Secondary); }
	[[nodiscard]] int32 CompareTo(const FText& Other, ETextComparisonLevel::Type ComparisonLevel = ETextComparisonLevel::Default) const;
	[[nodiscard]] int32 CompareToCaseIgnored(const FText& Other) const { return CompareTo(Other, ETextComparisonLevel::Secondary); }
	[[nodiscard]] bool IdenticalTo(const FText& Other) const { return Display.Equals(Other.Display, ESearchCase::CaseSensitive); }

	// Where a localizable text came from; empty for texts made from strings.
	[[nodiscard]] const FString& GetNamespace() const { return Namespace; }
	[[nodiscard]] const FString& GetKey() const { return Key; }

private:
	friend class FTextFormat;

	static FString FormatDouble(double Value, const FNumberFormattingOptions& Options);
	static FString FormatInteger(bool bNegative, uint64 Magnitude, const FNumberFormattingOptions& Options);
	static uint64 UnsignedMagnitude(int64 Value) { return Value < 0 ? uint64(0) - static_cast<uint64>(Value) : static_cast<uint64>(Value); }
	static FText FormatImpl(const FTextFormat& Fmt, const FFormatNamedArguments* Named, const FFormatOrderedArguments* Ordered);

	FString Display;
	FString Namespace;
	FString Key;
	bool bCultureInvariant = false;
};

// GoogleTest printer, defined with the stand-in's interop helpers.
void PrintTo(const FText& Text, std::ostream* Os);

// A format pattern ("{0} of {Total}"). Made implicitly from an FText, so FText::Format accepts
// LOCTEXT(...) directly.
class FTextFormat
{
public:
	FTextFormat() = default;
	FTextFormat(const FText& InText)
		: SourceText(InText)
	{
	}

	[[nodiscard]] static FTextFormat FromString(const FString& InString) { return FTextFormat(FText::FromString(InString)); }
	[[nodiscard]] static FTextFormat FromString(FString&& InString) { return FTextFormat(FText::FromString(std::move(InString))); }

	[[nodiscard]] const FText& GetSourceText() const { return SourceText; }
	[[nodiscard]] bool IsValid() const { return true; }

private:
	FText SourceText;
};

// A value for FText::Format: a number (written with the default number formatting, so 1234
// becomes "1,234") or a text.
class FFormatArgumentValue
{
public:
	FFormatArgumentValue() = default;

	template <typename T>
		requires(std::is_arithmetic_v<T>)
	FFormatArgumentValue(T Value)
	{
		if constexpr (std::is_same_v<T, float>)
		{
			Type = EFormatArgumentType::Float;
			DoubleValue = Value;
		}
		else if constexpr (std::is_floating_point_v<T>)
		{
			Type = EFormatArgumentType::Double;
			DoubleValue = static_cast<double>(Value);
		}
		else if constexpr (std::is_signed_v<T> || std::is_same_v<T, bool>)
		{
			Type = EFormatArgumentType::Int;
			IntValue = static_cast<int64>(Value);
		}
		else
		{
			Type = EFormatArgumentType::UInt;
			UIntValue = static_cast<uint64>(Value);
		}
	}

	FFormatArgumentValue(const FText& Value)
		: Type(EFormatArgumentType::Text)
		, TextValue(Value)
	{
	}

	FFormatArgumentValue(FText&& Value)
		: Type(EFormatArgumentType::Text)
		, TextValue(std::move(Value))
	{
	}

	[[nodiscard]] EFormatArgumentType GetType() const { return Type; }
	[[nodiscard]] int64 GetIntValue() const { return IntValue; }
	[[nodiscard]] uint64 GetUIntValue() const { return UIntValue; }
	[[nodiscard]] float GetFloatValue() const { return static_cast<float>(DoubleValue); }
	[[nodiscard]] double GetDoubleValue() const { return DoubleValue; }
	[[nodiscard]] const FText& GetTextValue() const { return TextValue; }

	// The text this value contributes to a formatted result.
	[[nodiscard]] FString ToFormattedString() const;

private:
	EFormatArgumentType Type = EFormatArgumentType::Int;
	int64 IntValue = 0;
	uint64 UIntValue = 0;
	double DoubleValue = 0.0;
	FText TextValue;
};

template <typename... ArgTypes>
	requires(sizeof...(ArgTypes) > 0 && (std::is_constructible_v<FFormatArgumentValue, ArgTypes&&> && ...))
FText FText::Format(FTextFormat Fmt, ArgTypes&&... Args)
{
	FFormatOrderedArguments Ordered;
	(Ordered.Add(FFormatArgumentValue(std::forward<ArgTypes>(Args))), ...);
	return FormatImpl(Fmt, nullptr, &Ordered);
}

template <typename... ArgTypes>
FText FText::FormatOrdered(FTextFormat Fmt, ArgTypes&&... Args)
{
	FFormatOrderedArguments Ordered;
	(Ordered.Add(FFormatArgumentValue(std::forward<ArgTypes>(Args))), ...);
	return FormatImpl(Fmt, nullptr, &Ordered);
}

namespace StandIn::Private
{
	inline void AddNamedTextArguments(FFormatNamedArguments&)
	{
	}

	template <typename NameType, typename ValueType, typename... RestTypes>
	void AddNamedTextArguments(FFormatNamedArguments& Out, NameType&& Name, ValueType&& Value, RestTypes&&... Rest)
	{
		Out.Add(FString(std::forward<NameType>(Name)), FFormatArgumentValue(std::forward<ValueType>(Value)));
		AddNamedTextArguments(Out, std::forward<RestTypes>(Rest)...);
	}
}

template <typename... ArgTypes>
FText FText::FormatNamed(FTextFormat Fmt, ArgTypes&&... Args)
{
	static_assert(sizeof...(ArgTypes) % 2 == 0, "FormatNamed takes key then value pairs");
	FFormatNamedArguments Named;
	StandIn::Private::AddNamedTextArguments(Named, std::forward<ArgTypes>(Args)...);
	return FormatImpl(Fmt, &Named, nullptr);
}
