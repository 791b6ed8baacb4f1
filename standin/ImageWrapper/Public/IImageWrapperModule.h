// Stand-in for the engine's IImageWrapperModule.h: the "ImageWrapper" module, reading and writing PNG and
// JPEG files through Debian's libpng and libjpeg-turbo. Decoded 8-bit images are sRGB: grey files without
// alpha become G8, everything else BGRA8 (16-bit PNGs are reduced to 8 bits; the engine keeps 16).
#pragma once

#include "CoreMinimal.h"
#include "IImageWrapper.h"
#include "ImageCore.h"
#include "Modules/ModuleInterface.h"

#ifndef IMAGEWRAPPER_API
#define IMAGEWRAPPER_API
#endif

class IImageWrapperModule : public IModuleInterface
{
public:
	// From the first bytes: PNG or JPEG; Invalid for anything else.
	virtual EImageFormat DetectImageFormat(const void* CompressedData, int64 CompressedSize) = 0;
	// "png", "jpg", "jpeg" (a leading dot or a whole file name allowed); Invalid otherwise.
	virtual EImageFormat GetImageFormatFromExtension(const TCHAR* Name) = 0;
	// False (and OutImage empty) when the bytes are not a PNG or JPEG this can read.
	virtual bool DecompressImage(const void* InCompressedData, int64 InCompressedSize, FImage& OutImage) = 0;
	// PNG or JPEG (Quality 1..100, 0 for the default 85); the image is converted to 8 bits first as needed.
	virtual bool CompressImage(TArray64<uint8>& OutData, EImageFormat ToFormat, const FImageView& InImage, int32 Quality = 0) = 0;
};
