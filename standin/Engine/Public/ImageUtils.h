// Stand-in for the engine's ImageUtils.h: FImageUtils' file-format helpers, which go through the
// "ImageWrapper" module.
#pragma once

#include "CoreMinimal.h"
#include "ImageCore.h"

#ifndef ENGINE_API
#define ENGINE_API
#endif

class ENGINE_API FImageUtils
{
public:
	// Reads PNG or JPEG bytes into OutImage; false for anything else.
	static bool DecompressImage(const void* InCompressedData, int64 InCompressedSize, FImage& OutImage);
	// Writes InImage in the format that the extension ("png", "x.jpg" …) names; null means PNG.
	static bool CompressImage(TArray64<uint8>& OutData, const TCHAR* ToFormatExtension, const FImageView& InImage, int32 Quality = 0);
};
