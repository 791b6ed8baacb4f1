// The codecs behind the stand-in's ImageWrapper module.
#pragma once

#include "CoreMinimal.h"
#include "ImageCore.h"

namespace StandIn::ImageCodecs
{
	// Pictures bigger than this many pixels are refused rather than allocated.
	inline constexpr int64 MaxPixels = int64(1) << 28;

	bool DecodePng(const uint8* Data, int64 Size, FImage& OutImage);
	bool EncodePng(const FImage& Image8, TArray64<uint8>& OutData);
	bool DecodeJpeg(const uint8* Data, int64 Size, FImage& OutImage);
	bool EncodeJpeg(const FImage& Image8, int32 Quality, TArray64<uint8>& OutData);
}
