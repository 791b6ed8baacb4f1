#include "Math/Color.h"

const FLinearColor FLinearColor::White(1.f, 1.f, 1.f);
const FLinearColor FLinearColor::Gray(0.5f, 0.5f, 0.5f);
const FLinearColor FLinearColor::Black(0.f, 0.f, 0.f);
const FLinearColor FLinearColor::Transparent(0.f, 0.f, 0.f, 0.f);
const FLinearColor FLinearColor::Red(1.f, 0.f, 0.f);
const FLinearColor FLinearColor::Green(0.f, 1.f, 0.f);
const FLinearColor FLinearColor::Blue(0.f, 0.f, 1.f);
const FLinearColor FLinearColor::Yellow(1.f, 1.f, 0.f);

const FColor FColor::White(255, 255, 255);
const FColor FColor::Black(0, 0, 0);
const FColor FColor::Transparent(0, 0, 0, 0);
const FColor FColor::Red(255, 0, 0);
const FColor FColor::Green(0, 255, 0);
const FColor FColor::Blue(0, 0, 255);
const FColor FColor::Yellow(255, 255, 0);

namespace
{
	float SRGBToLinear(uint8 Channel)
	{
		const float C = Channel / 255.0f;
		return C <= 0.04045f ? C / 12.92f : FMath::Pow((C + 0.055f) / 1.055f, 2.4f);
	}

	float LinearToSRGB(float Channel)
	{
		Channel = FMath::Clamp(Channel, 0.0f, 1.0f);
		return Channel <= 0.0031308f ? Channel * 12.92f : FMath::Pow(Channel, 1.0f / 2.4f) * 1.055f - 0.055f;
	}

	uint8 ToByte(float Unit)
	{
		return (uint8)FMath::FloorToInt(FMath::Clamp(Unit, 0.0f, 1.0f) * 255.999f);
	}
}

FLinearColor::FLinearColor(const FColor& Color)
	: R(SRGBToLinear(Color.R))
	, G(SRGBToLinear(Color.G))
	, B(SRGBToLinear(Color.B))
	, A(Color.A / 255.0f)
{
}

FLinearColor FLinearColor::FromSRGBColor(const FColor& Color)
{
	return FLinearColor(Color);
}

FColor FLinearColor::ToFColorSRGB() const
{
	return FColor(ToByte(LinearToSRGB(R)), ToByte(LinearToSRGB(G)), ToByte(LinearToSRGB(B)), ToByte(A));
}

FColor FLinearColor::ToFColor(const bool bSRGB) const
{
	return bSRGB ? ToFColorSRGB() : FColor(ToByte(R), ToByte(G), ToByte(B), ToByte(A));
}

FColor FLinearColor::QuantizeRound() const
{
	auto Round = [](float Unit) { return (uint8)FMath::RoundToInt(FMath::Clamp(Unit, 0.0f, 1.0f) * 255.0f); };
	return FColor(Round(R), Round(G), Round(B), Round(A));
}

FString FLinearColor::ToString() const
{
	return FString::Printf(TEXT("(R=%f,G=%f,B=%f,A=%f)"), (double)R, (double)G, (double)B, (double)A);
}

FString FColor::ToHex() const
{
	return FString::Printf(TEXT("%02X%02X%02X%02X"), (uint32)R, (uint32)G, (uint32)B, (uint32)A);
}

FString FColor::ToString() const
{
	return FString::Printf(TEXT("(R=%i,G=%i,B=%i,A=%i)"), (int32)R, (int32)G, (int32)B, (int32)A);
}
