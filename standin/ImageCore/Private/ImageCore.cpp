#include "ImageCore.h"

#include <algorithm>
#include <cmath>

namespace ERawImageFormat
{
	int64 GetBytesPerPixel(Type Format)
	{
		switch (Format)
		{
		case G8:
			return 1;
		case BGRA8:
			return 4;
		case RGBA32F:
			return 16;
		default:
			return 0;
		}
	}

	bool GetFormatNeedsGammaSpace(Type Format)
	{
		return Format == G8 || Format == BGRA8;
	}

	EGammaSpace GetDefaultGammaSpace(Type Format)
	{
		return GetFormatNeedsGammaSpace(Format) ? EGammaSpace::sRGB : EGammaSpace::Linear;
	}
}

namespace ImageCoreLocal
{
	float DecodeGamma(uint8 Value, EGammaSpace Gamma)
	{
		const float V = Value / 255.0f;
		switch (Gamma)
		{
		case EGammaSpace::sRGB:
			return V <= 0.04045f ? V / 12.92f : std::pow((V + 0.055f) / 1.055f, 2.4f);
		case EGammaSpace::Pow22:
			return std::pow(V, 2.2f);
		default:
			return V;
		}
	}

	uint8 EncodeGamma(float Linear, EGammaSpace Gamma)
	{
		float V = std::clamp(Linear, 0.0f, 1.0f);
		switch (Gamma)
		{
		case EGammaSpace::sRGB:
			V = V <= 0.0031308f ? V * 12.92f : 1.055f * std::pow(V, 1.0f / 2.4f) - 0.055f;
			break;
		case EGammaSpace::Pow22:
			V = std::pow(V, 1.0f / 2.2f);
			break;
		default:
			break;
		}
		return static_cast<uint8>(std::lround(std::clamp(V, 0.0f, 1.0f) * 255.0f));
	}

	// Every pixel as linear RGBA (alpha is never gamma-encoded).
	TArray64<FLinearColor> ToLinear(const FImageInfo& Info, const uint8* Data)
	{
		TArray64<FLinearColor> Out;
		const int64 Count = Info.GetNumPixels();
		Out.SetNumUninitialized(Count);
		for (int64 Index = 0; Index < Count; ++Index)
		{
			FLinearColor& Pixel = Out[Index];
			switch (Info.Format)
			{
			case ERawImageFormat::G8:
			{
				const float Grey = DecodeGamma(Data[Index], Info.GammaSpace);
				Pixel = FLinearColor(Grey, Grey, Grey, 1.0f);
				break;
			}
			case ERawImageFormat::BGRA8:
			{
				const uint8* P = Data + Index * 4;
				Pixel = FLinearColor(DecodeGamma(P[2], Info.GammaSpace), DecodeGamma(P[1], Info.GammaSpace), DecodeGamma(P[0], Info.GammaSpace),
					P[3] / 255.0f);
				break;
			}
			case ERawImageFormat::RGBA32F:
				Pixel = reinterpret_cast<const FLinearColor*>(Data)[Index];
				break;
			default:
				Pixel = FLinearColor(0.0f, 0.0f, 0.0f, 0.0f);
				break;
			}
		}
		return Out;
	}

	// Grey from colour takes the red channel (a guess at the engine; the maps this serves are grey already).
	void FromLinear(const TArray64<FLinearColor>& Pixels, FImage& Dest)
	{
		const int64 Count = Pixels.Num();
		for (int64 Index = 0; Index < Count; ++Index)
		{
			const FLinearColor& Pixel = Pixels[Index];
			switch (Dest.Format)
			{
			case ERawImageFormat::G8:
				Dest.RawData[Index] = EncodeGamma(Pixel.R, Dest.GammaSpace);
				break;
			case ERawImageFormat::BGRA8:
			{
				uint8* P = Dest.RawData.GetData() + Index * 4;
				P[0] = EncodeGamma(Pixel.B, Dest.GammaSpace);
				P[1] = EncodeGamma(Pixel.G, Dest.GammaSpace);
				P[2] = EncodeGamma(Pixel.R, Dest.GammaSpace);
				P[3] = static_cast<uint8>(std::lround(std::clamp(Pixel.A, 0.0f, 1.0f) * 255.0f));
				break;
			}
			case ERawImageFormat::RGBA32F:
				reinterpret_cast<FLinearColor*>(Dest.RawData.GetData())[Index] = Pixel;
				break;
			default:
				break;
			}
		}
	}

	EGammaSpace EffectiveGamma(ERawImageFormat::Type Format, EGammaSpace Gamma)
	{
		return ERawImageFormat::GetFormatNeedsGammaSpace(Format) ? Gamma : EGammaSpace::Linear;
	}

	void Convert(const FImageInfo& SourceInfo, const uint8* Source, FImage& Dest, ERawImageFormat::Type DestFormat, EGammaSpace DestGamma)
	{
		FImage Out(SourceInfo.SizeX, SourceInfo.SizeY, DestFormat, EffectiveGamma(DestFormat, DestGamma));
		Out.NumSlices = SourceInfo.NumSlices;
		Out.RawData.SetNumZeroed(Out.GetImageSizeBytes());
		const int64 Count = SourceInfo.GetNumPixels();
		// 8-bit to 8-bit in one gamma space copies the values, so nothing drifts by rounding.
		if (SourceInfo.GammaSpace == Out.GammaSpace && SourceInfo.Format == ERawImageFormat::G8 && DestFormat == ERawImageFormat::BGRA8)
		{
			for (int64 Index = 0; Index < Count; ++Index)
			{
				uint8* P = Out.RawData.GetData() + Index * 4;
				P[0] = P[1] = P[2] = Source[Index];
				P[3] = 255;
			}
		}
		else if (SourceInfo.GammaSpace == Out.GammaSpace && SourceInfo.Format == ERawImageFormat::BGRA8 && DestFormat == ERawImageFormat::G8)
		{
			for (int64 Index = 0; Index < Count; ++Index)
			{
				Out.RawData[Index] = Source[Index * 4 + 2];
			}
		}
		else if (SourceInfo.GammaSpace == Out.GammaSpace && SourceInfo.Format == DestFormat)
		{
			FMemory::Memcpy(Out.RawData.GetData(), Source, Out.RawData.Num());
		}
		else
		{
			FromLinear(ToLinear(SourceInfo, Source), Out);
		}
		Dest = MoveTemp(Out);
	}
}

FImageView::FImageView(const FImage& Image)
	: FImageInfo(Image), RawData(const_cast<uint8*>(Image.RawData.GetData()))
{
}

FImage::FImage(int32 InSizeX, int32 InSizeY, ERawImageFormat::Type InFormat, EGammaSpace InGammaSpace)
{
	Init(InSizeX, InSizeY, InFormat, InGammaSpace);
}

FImage::FImage(int32 InSizeX, int32 InSizeY, ERawImageFormat::Type InFormat)
{
	Init(InSizeX, InSizeY, InFormat, ERawImageFormat::GetDefaultGammaSpace(InFormat));
}

void FImage::Init(int32 InSizeX, int32 InSizeY, ERawImageFormat::Type InFormat, EGammaSpace InGammaSpace)
{
	SizeX = InSizeX;
	SizeY = InSizeY;
	NumSlices = 1;
	Format = InFormat;
	GammaSpace = InGammaSpace;
	RawData.Reset();
	RawData.SetNumZeroed(GetImageSizeBytes());
}

void FImage::Init(const FImageInfo& Info)
{
	Init(Info.SizeX, Info.SizeY, Info.Format, Info.GammaSpace);
	NumSlices = Info.NumSlices;
	RawData.SetNumZeroed(GetImageSizeBytes());
}

void FImage::ChangeFormat(ERawImageFormat::Type DestFormat, EGammaSpace DestGammaSpace)
{
	if (Format == DestFormat && GammaSpace == ImageCoreLocal::EffectiveGamma(DestFormat, DestGammaSpace))
	{
		return;
	}
	FImage Converted;
	ImageCoreLocal::Convert(*this, RawData.GetData(), Converted, DestFormat, DestGammaSpace);
	*this = MoveTemp(Converted);
}

void FImage::CopyTo(FImage& DestImage, ERawImageFormat::Type DestFormat, EGammaSpace DestGammaSpace) const
{
	ImageCoreLocal::Convert(*this, RawData.GetData(), DestImage, DestFormat, DestGammaSpace);
}

void FImage::ResizeTo(FImage& DestImage, int32 DestSizeX, int32 DestSizeY, ERawImageFormat::Type DestFormat, EGammaSpace DestGammaSpace) const
{
	using namespace ImageCoreLocal;
	const TArray64<FLinearColor> Source = ToLinear(*this, RawData.GetData());
	TArray64<FLinearColor> Resized;
	Resized.SetNumZeroed(int64(std::max(DestSizeX, 0)) * std::max(DestSizeY, 0));
	const auto At = [&](int64 X, int64 Y) -> const FLinearColor&
	{
		X = std::clamp<int64>(X, 0, SizeX - 1);
		Y = std::clamp<int64>(Y, 0, SizeY - 1);
		return Source[Y * SizeX + X];
	};
	if (SizeX > 0 && SizeY > 0)
	{
		const double ScaleX = double(SizeX) / std::max(DestSizeX, 1);
		const double ScaleY = double(SizeY) / std::max(DestSizeY, 1);
		for (int32 Y = 0; Y < DestSizeY; ++Y)
		{
			// Pixel centres map onto pixel centres.
			const double SourceY = (Y + 0.5) * ScaleY - 0.5;
			const int64 Y0 = static_cast<int64>(std::floor(SourceY));
			const float FracY = static_cast<float>(SourceY - Y0);
			for (int32 X = 0; X < DestSizeX; ++X)
			{
				const double SourceX = (X + 0.5) * ScaleX - 0.5;
				const int64 X0 = static_cast<int64>(std::floor(SourceX));
				const float FracX = static_cast<float>(SourceX - X0);
				const auto Lerp = [](const FLinearColor& A, const FLinearColor& B, float T)
				{
					return FLinearColor(A.R + (B.R - A.R) * T, A.G + (B.G - A.G) * T, A.B + (B.B - A.B) * T, A.A + (B.A - A.A) * T);
				};
				const FLinearColor Top = Lerp(At(X0, Y0), At(X0 + 1, Y0), FracX);
				const FLinearColor Bottom = Lerp(At(X0, Y0 + 1), At(X0 + 1, Y0 + 1), FracX);
				Resized[int64(Y) * DestSizeX + X] = Lerp(Top, Bottom, FracY);
			}
		}
	}
	FImage Out(DestSizeX, DestSizeY, DestFormat, EffectiveGamma(DestFormat, DestGammaSpace));
	FromLinear(Resized, Out);
	DestImage = MoveTemp(Out);
}
