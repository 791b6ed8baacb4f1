#include "Internationalization/Text.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <string>
#include <vector>
#include "BraceFormat.h"

namespace
{
	// Integral digits (no leading zeros except a lone "0") and fractional digits, already rounded.
	FString ComposeNumber(bool bNegative, std::string IntegralDigits, std::string FractionalDigits, const FNumberFormattingOptions& Options)
	{
		const int32 MinIntegral = std::max(Options.MinimumIntegralDigits, 0);
		const int32 MaxIntegral = std::max(Options.MaximumIntegralDigits, 1);
		while (static_cast<int32>(IntegralDigits.size()) < MinIntegral)
		{
			IntegralDigits.insert(IntegralDigits.begin(), '0');
		}
		if (static_cast<int32>(IntegralDigits.size()) > MaxIntegral)
		{
			IntegralDigits.erase(0, IntegralDigits.size() - static_cast<SIZE_T>(MaxIntegral));
		}

		FString Result;
		if (bNegative)
		{
			Result += TEXT('-');
		}
		else if (Options.AlwaysSign)
		{
			Result += TEXT('+');
		}
		const int32 Count = static_cast<int32>(IntegralDigits.size());
		for (int32 Index = 0; Index < Count; ++Index)
		{
			if (Options.UseGrouping && Index > 0 && (Count - Index) % 3 == 0)
			{
				Result += TEXT(',');
			}
			Result += static_cast<TCHAR>(IntegralDigits[static_cast<SIZE_T>(Index)]);
		}
		if (!FractionalDigits.empty())
		{
			Result += TEXT('.');
			for (char Digit : FractionalDigits)
			{
				Result += static_cast<TCHAR>(Digit);
			}
		}
		return Result;
	}

	// Adds one unit in the last place of a string of decimal digits; may grow it by one digit.
	void IncrementDigits(std::string& Digits)
	{
		for (SIZE_T Index = Digits.size(); Index-- > 0;)
		{
			if (Digits[Index] == '9')
			{
				Digits[Index] = '0';
			}
			else
			{
				++Digits[Index];
				return;
			}
		}
		Digits.insert(Digits.begin(), '1');
	}

	bool ShouldRoundUp(ERoundingMode Mode, bool bNegative, char LastKept, const std::string& Rest)
	{
		const bool bRestNonZero = Rest.find_first_not_of('0') != std::string::npos;
		const char First = Rest.empty() ? '0' : Rest[0];
		const bool bAfterFirstNonZero = Rest.size() > 1 && Rest.find_first_not_of('0', 1) != std::string::npos;
		const bool bAboveHalf = First > '5' || (First == '5' && bAfterFirstNonZero);
		const bool bExactlyHalf = First == '5' && !bAfterFirstNonZero;
		switch (Mode)
		{
		case ERoundingMode::HalfToEven:
			return bAboveHalf || (bExactlyHalf && ((LastKept - '0') % 2 == 1));
		case ERoundingMode::HalfFromZero:
			return First >= '5';
		case ERoundingMode::HalfToZero:
			return bAboveHalf;
		case ERoundingMode::FromZero:
			return bRestNonZero;
		case ERoundingMode::ToZero:
			return false;
		case ERoundingMode::ToNegativeInfinity:
			return bNegative && bRestNonZero;
		case ERoundingMode::ToPositiveInfinity:
			return !bNegative && bRestNonZero;
		}
		return false;
	}

	FString FormatArgumentValue(const FFormatArgumentValue& Value)
	{
		return Value.ToFormattedString();
	}

	FText MakeText(FString&& Display, bool bInvariant)
	{
		FText Text = FText::FromString(std::move(Display));
		return bInvariant ? FText::AsCultureInvariant(std::move(Text)) : Text;
	}
}

const FNumberFormattingOptions& FNumberFormattingOptions::DefaultWithGrouping()
{
	static const FNumberFormattingOptions Options;
	return Options;
}

const FNumberFormattingOptions& FNumberFormattingOptions::DefaultNoGrouping()
{
	static const FNumberFormattingOptions Options = FNumberFormattingOptions().SetUseGrouping(false);
	return Options;
}

FString FFormatArgumentValue::ToFormattedString() const
{
	switch (Type)
	{
	case EFormatArgumentType::Int:
		return FText::AsNumber(IntValue).ToString();
	case EFormatArgumentType::UInt:
		return FText::AsNumber(UIntValue).ToString();
	case EFormatArgumentType::Float:
	case EFormatArgumentType::Double:
		return FText::AsNumber(DoubleValue).ToString();
	case EFormatArgumentType::Text:
		return TextValue.ToString();
	default:
		return FString();
	}
}

FString FText::FormatInteger(bool bNegative, uint64 Magnitude, const FNumberFormattingOptions& Options)
{
	std::string Digits = std::to_string(Magnitude);
	std::string Fraction(static_cast<SIZE_T>(std::clamp(Options.MinimumFractionalDigits, 0, 340)), '0');
	return ComposeNumber(bNegative, std::move(Digits), std::move(Fraction), Options);
}

FString FText::FormatDouble(double Value, const FNumberFormattingOptions& Options)
{
	if (std::isnan(Value))
	{
		return FString(TEXT("NaN"));
	}
	const bool bNegative = std::signbit(Value) && Value != 0.0;
	if (std::isinf(Value))
	{
		return FString(bNegative ? TEXT("-\u221E") : (Options.AlwaysSign ? TEXT("+\u221E") : TEXT("\u221E")));
	}

	// The exact decimal expansion of the double, so every rounding mode sees the true digits.
	const double Magnitude = std::fabs(Value);
	std::vector<char> Buffer(1500);
	const int Written = std::snprintf(Buffer.data(), Buffer.size(), "%.1100f", Magnitude);
	const std::string Exact(Buffer.data(), static_cast<SIZE_T>(std::max(Written, 0)));
	const SIZE_T Dot = Exact.find('.');
	std::string Integral = Exact.substr(0, Dot);
	std::string Fraction = Dot == std::string::npos ? std::string() : Exact.substr(Dot + 1);

	const SIZE_T MaxFraction = static_cast<SIZE_T>(std::clamp(Options.MaximumFractionalDigits, 0, 340));
	const SIZE_T MinFraction = std::min(static_cast<SIZE_T>(std::clamp(Options.MinimumFractionalDigits, 0, 340)), std::max(MaxFraction, SIZE_T(0)));
	if (Fraction.size() < MaxFraction)
	{
		Fraction.append(MaxFraction - Fraction.size(), '0');
	}
	const std::string Rest = Fraction.substr(MaxFraction);
	std::string Kept = Integral + Fraction.substr(0, MaxFraction);
	if (ShouldRoundUp(Options.RoundingMode, bNegative, Kept.back(), Rest))
	{
		IncrementDigits(Kept);
	}
	Integral = Kept.substr(0, Kept.size() - MaxFraction);
	Fraction = Kept.substr(Kept.size() - MaxFraction);

	while (Fraction.size() > MinFraction && Fraction.back() == '0')
	{
		Fraction.pop_back();
	}
	const SIZE_T FirstNonZero = Integral.find_first_not_of('0');
	Integral = FirstNonZero == std::string::npos ? std::string("0") : Integral.substr(FirstNonZero);
	return ComposeNumber(bNegative, std::move(Integral), std::move(Fraction), Options);
}

const FText& FText::GetEmpty()
{
	static const FText Empty;
	return Empty;
}

FText FText::FromString(const FString& String)
{
	FText Text;
	Text.Display = String;
	return Text;
}

FText FText::FromString(FString&& String)
{
	FText Text;
	Text.Display = std::move(String);
	return Text;
}

FText FText::FromName(const FName& Name)
{
	return FromString(Name.ToString());
}

FText FText::AsCultureInvariant(const FString& String)
{
	FText Text = FromString(String);
	Text.bCultureInvariant = true;
	return Text;
}

FText FText::AsCultureInvariant(FString&& String)
{
	FText Text = FromString(std::move(String));
	Text.bCultureInvariant = true;
	return Text;
}

FText FText::AsCultureInvariant(FText Text)
{
	Text.bCultureInvariant = true;
	return Text;
}

FText FText::AsLocalizable_Advanced(const TCHAR* InNamespace, const TCHAR* InKey, const TCHAR* String)
{
	FText Text = FromString(FString(String));
	Text.Namespace = InNamespace;
	Text.Key = InKey;
	return Text;
}

FText FText::AsPercent(double Value, const FNumberFormattingOptions* Options)
{
	FNumberFormattingOptions PercentOptions;
	PercentOptions.MaximumFractionalDigits = 0;
	const FString Number = FormatDouble(Value * 100.0, Options ? *Options : PercentOptions);
	return FromString(Number + TEXT("%"));
}

FText FText::Format(FTextFormat Fmt, const FFormatNamedArguments& Arguments)
{
	return FormatImpl(Fmt, &Arguments, nullptr);
}

FText FText::Format(FTextFormat Fmt, FFormatNamedArguments&& Arguments)
{
	return FormatImpl(Fmt, &Arguments, nullptr);
}

FText FText::Format(FTextFormat Fmt, const FFormatOrderedArguments& Arguments)
{
	return FormatImpl(Fmt, nullptr, &Arguments);
}

FText FText::Format(FTextFormat Fmt, FFormatOrderedArguments&& Arguments)
{
	return FormatImpl(Fmt, nullptr, &Arguments);
}

FText FText::FormatImpl(const FTextFormat& Fmt, const FFormatNamedArguments* Named, const FFormatOrderedArguments* Ordered)
{
	FString Result = StandIn::BraceFormat::Expand(Fmt.GetSourceText().ToString(), [Named, Ordered](const FString& Name, FString& Out) {
		const FFormatArgumentValue* Value = nullptr;
		if (Named)
		{
			Value = Named->Find(Name);
		}
		else if (Ordered)
		{
			const int32 ArgIndex = StandIn::BraceFormat::OrderedIndex(Name);
			if (ArgIndex != INDEX_NONE && ArgIndex < Ordered->Num())
			{
				Value = &(*Ordered)[ArgIndex];
			}
		}
		if (Value)
		{
			Out += FormatArgumentValue(*Value);
		}
		return Value != nullptr;
	});
	return MakeText(std::move(Result), false);
}

FText FText::Join(const FText& Delimiter, const TArray<FText>& Args)
{
	FString Result;
	for (int32 Index = 0; Index < Args.Num(); ++Index)
	{
		if (Index > 0)
		{
			Result += Delimiter.ToString();
		}
		Result += Args[Index].ToString();
	}
	return FromString(std::move(Result));
}

FText FText::Join(const FText& Delimiter, const FFormatOrderedArguments& Args)
{
	FString Result;
	for (int32 Index = 0; Index < Args.Num(); ++Index)
	{
		if (Index > 0)
		{
			Result += Delimiter.ToString();
		}
		Result += Args[Index].ToFormattedString();
	}
	return FromString(std::move(Result));
}

FText FText::TrimPreceding(const FText& Text)
{
	return MakeText(Text.ToString().TrimStart(), Text.bCultureInvariant);
}

FText FText::TrimTrailing(const FText& Text)
{
	return MakeText(Text.ToString().TrimEnd(), Text.bCultureInvariant);
}

FText FText::TrimPrecedingAndTrailing(const FText& Text)
{
	return MakeText(Text.ToString().TrimStartAndEnd(), Text.bCultureInvariant);
}

bool FText::IsEmptyOrWhitespace() const
{
	for (TCHAR Char : Display)
	{
		if (!FChar::IsWhitespace(Char))
		{
			return false;
		}
	}
	return true;
}

FText FText::ToUpper() const
{
	return MakeText(Display.ToUpper(), bCultureInvariant);
}

FText FText::ToLower() const
{
	return MakeText(Display.ToLower(), bCultureInvariant);
}

namespace
{
	bool IgnoresCase(ETextComparisonLevel::Type Level)
	{
		return Level == ETextComparisonLevel::Primary || Level == ETextComparisonLevel::Secondary;
	}
}

bool FText::EqualTo(const FText& Other, ETextComparisonLevel::Type ComparisonLevel) const
{
	return CompareTo(Other, ComparisonLevel) == 0;
}

int32 FText::CompareTo(const FText& Other, ETextComparisonLevel::Type ComparisonLevel) const
{
	if (IgnoresCase(ComparisonLevel))
	{
		return Display.ToLower().Compare(Other.Display.ToLower(), ESearchCase::CaseSensitive);
	}
	return Display.Compare(Other.Display, ESearchCase::CaseSensitive);
}
