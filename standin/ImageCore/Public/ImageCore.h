// Stand-in for the engine's ImageCore.h: FImage and its views in three formats (G8, BGRA8, RGBA32F),
// format and gamma changes, and the bilinear resize.
#pragma once

#include "CoreMinimal.h"
#include "Math/Color.h"

#ifndef IMAGECORE_API
#define IMAGECORE_API
#endif

namespace ERawImageFormat
{
	// The formats the stand-in converts between; the engine has more (16-bit, half float, BGRE8).
	enum Type : uint8
	{
		G8,
		BGRA8,
		RGBA32F,
		MAX,
		Invalid = 0xFF,
	};

	IMAGECORE_API int64 GetBytesPerPixel(Type Format);
	// Only the 8-bit formats store gamma-encoded values.
	IMAGECORE_API bool GetFormatNeedsGammaSpace(Type Format);
	IMAGECORE_API EGammaSpace GetDefaultGammaSpace(Type Format);
}

struct IMAGECORE_API FImageInfo
{
	int32 SizeX = 0;
	int32 SizeY = 0;
	int32 NumSlices = 0;
	ERawImageFormat::Type Format = ERawImageFormat::Invalid;
	EGammaSpace GammaSpace = EGammaSpace::Linear;

	FImageInfo() = default;
	FImageInfo(int32 InSizeX, int32 InSizeY, int32 InNumSlices, ERawImageFormat::Type InFormat, EGammaSpace InGammaSpace)
		: SizeX(InSizeX), SizeY(InSizeY), NumSlices(InNumSlices), Format(InFormat), GammaSpace(InGammaSpace)
	{
	}

	int64 GetWidth() const { return SizeX; }
	int64 GetHeight() const { return SizeY; }
	int64 GetNumPixels() const { return int64(SizeX) * SizeY * NumSlices; }
	int64 GetBytesPerPixel() const { return ERawImageFormat::GetBytesPerPixel(Format); }
	int64 GetImageSizeBytes() const { return GetNumPixels() * GetBytesPerPixel(); }
	EGammaSpace GetGammaSpace() const { return GammaSpace; }
	bool IsGammaCorrected() const { return GammaSpace != EGammaSpace::Linear; }
};

struct FImage;

// Pixels owned elsewhere, described by an FImageInfo.
struct IMAGECORE_API FImageView : public FImageInfo
{
	void* RawData = nullptr;

	FImageView() = default;
	FImageView(const FImage& Image);
	FImageView(const void* InRawData, int32 InSizeX, int32 InSizeY, ERawImageFormat::Type InFormat, EGammaSpace InGammaSpace)
		: FImageInfo(InSizeX, InSizeY, 1, InFormat, InGammaSpace), RawData(const_cast<void*>(InRawData))
	{
	}
};

struct IMAGECORE_API FImage : public FImageInfo
{
	TArray64<uint8> RawData;

	FImage() = default;
	FImage(int32 InSizeX, int32 InSizeY, ERawImageFormat::Type InFormat, EGammaSpace InGammaSpace);
	FImage(int32 InSizeX, int32 InSizeY, ERawImageFormat::Type InFormat);

	// Allocates RawData (zeroed) for one slice.
	void Init(int32 InSizeX, int32 InSizeY, ERawImageFormat::Type InFormat, EGammaSpace InGammaSpace);
	void Init(const FImageInfo& Info);

	// In place; nothing happens when format and gamma already match.
	void ChangeFormat(ERawImageFormat::Type DestFormat, EGammaSpace DestGammaSpace);
	// Converts into DestImage, which is allocated.
	void CopyTo(FImage& DestImage, ERawImageFormat::Type DestFormat, EGammaSpace DestGammaSpace) const;
	// Bilinear, in linear light through RGBA32F, into DestImage of the given size and format.
	void ResizeTo(FImage& DestImage, int32 DestSizeX, int32 DestSizeY, ERawImageFormat::Type DestFormat, EGammaSpace DestGammaSpace) const;

	TArrayView64<uint8> AsG8() { return TArrayView64<uint8>(RawData.GetData(), RawData.Num()); }
	TArrayView64<FColor> AsBGRA8() { return TArrayView64<FColor>(reinterpret_cast<FColor*>(RawData.GetData()), RawData.Num() / 4); }
	TArrayView64<FLinearColor> AsRGBA32F()
	{
		return TArrayView64<FLinearColor>(reinterpret_cast<FLinearColor*>(RawData.GetData()), RawData.Num() / int64(sizeof(FLinearColor)));
	}
};
