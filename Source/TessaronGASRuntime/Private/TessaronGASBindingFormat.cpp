#include "TessaronGASBindingFormat.h"

#include "Misc/CString.h"

namespace TessaronGASBindingFormat
{
	namespace
	{
		FString SanitizedText(float Value)
		{
			return FString::SanitizeFloat(Value);
		}

		// Attribute values beyond 32 bits (gold, experience) keep their digits; a value no integer can hold
		// (infinite, not a number, beyond 64 bits) is shown as the float it is.
		bool FitsInt64(float Value)
		{
			return FMath::IsFinite(Value) && FMath::Abs(static_cast<double>(Value)) < 9.2e18;
		}

		FString IntText(float Value)
		{
			return FitsInt64(Value) ? FString::Printf(TEXT("%lld"), static_cast<long long>(RoundHalfUp(Value))) : SanitizedText(Value);
		}

		bool TryReadColor(const FString& Part, FLinearColor& OutColor)
		{
			TArray<FString> Pieces;
			Part.ParseIntoArray(Pieces, TEXT(","), true);
			if (Pieces.Num() < 3)
			{
				return false;
			}
			OutColor = FLinearColor(FCString::Atof(*Pieces[0]), FCString::Atof(*Pieces[1]), FCString::Atof(*Pieces[2]),
				Pieces.Num() > 3 ? FCString::Atof(*Pieces[3]) : 1.0f);
			return true;
		}
	}

	int64 RoundHalfUp(float Value)
	{
		// In double, so that adding the half neither rounds 0.49999997 up nor loses large values.
		return FMath::FloorToInt64(static_cast<double>(Value) + 0.5);
	}

	FString FormatText(const FTessaronGASAttributeBindingSpec& Spec, float Value, float Max)
	{
		switch (Spec.Format)
		{
		case ETessaronAttrBindFormat::Auto:
		{
			const bool bWhole = FitsInt64(Value) && FMath::Abs(static_cast<double>(Value) - static_cast<double>(RoundHalfUp(Value))) <= 1e-8;
			return bWhole ? IntText(Value) : SanitizedText(Value);
		}
		case ETessaronAttrBindFormat::IntText:
			return IntText(Value);
		case ETessaronAttrBindFormat::FloatText:
		{
			const int32 Decimals = FMath::Clamp(FCString::Atoi(*Spec.FormatPayload), 0, 6);
			return FString::Printf(TEXT("%.*f"), Decimals, Value);
		}
		case ETessaronAttrBindFormat::FormatString:
		{
			if (Spec.FormatPayload.IsEmpty())
			{
				return SanitizedText(Value);
			}
			FString Text = Spec.FormatPayload;
			Text = Text.Replace(TEXT("{0:int}"), *IntText(Value), ESearchCase::IgnoreCase);
			Text = Text.Replace(TEXT("{0}"), *SanitizedText(Value), ESearchCase::IgnoreCase);
			Text = Text.Replace(TEXT("{1:int}"), *IntText(Max), ESearchCase::IgnoreCase);
			Text = Text.Replace(TEXT("{1}"), *SanitizedText(Max), ESearchCase::IgnoreCase);
			return Text;
		}
		default:
			return SanitizedText(Value);
		}
	}

	FLinearColor GradientColor(const FTessaronGASAttributeBindingSpec& Spec, float Ratio)
	{
		FLinearColor Low(1.0f, 0.0f, 0.0f, 1.0f);
		FLinearColor High(0.0f, 1.0f, 0.0f, 1.0f);
		FString LowPart;
		FString HighPart;
		if (Spec.Format == ETessaronAttrBindFormat::Gradient && Spec.FormatPayload.Split(TEXT("|"), &LowPart, &HighPart) && TryReadColor(LowPart, Low))
		{
			TryReadColor(HighPart, High);
		}
		return FLinearColor(FMath::Lerp(Low.R, High.R, Ratio), FMath::Lerp(Low.G, High.G, Ratio), FMath::Lerp(Low.B, High.B, Ratio),
			FMath::Lerp(Low.A, High.A, Ratio));
	}

	float Threshold(const FTessaronGASAttributeBindingSpec& Spec)
	{
		return FCString::Atof(*Spec.FormatPayload);
	}
}
