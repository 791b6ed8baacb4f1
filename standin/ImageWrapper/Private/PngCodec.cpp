#include "ImageCodecs.h"

#include <png.h>

namespace StandIn::ImageCodecs
{
	bool DecodePng(const uint8* Data, int64 Size, FImage& OutImage)
	{
		png_image Image;
		FMemory::Memzero(&Image, sizeof(Image));
		Image.version = PNG_IMAGE_VERSION;
		if (!png_image_begin_read_from_memory(&Image, Data, static_cast<size_t>(Size)))
		{
			return false;
		}
		if (int64(Image.width) * Image.height > MaxPixels || Image.width == 0 || Image.height == 0)
		{
			png_image_free(&Image);
			return false;
		}
		const bool bGrey = (Image.format & PNG_FORMAT_FLAG_COLOR) == 0 && (Image.format & PNG_FORMAT_FLAG_ALPHA) == 0;
		Image.format = bGrey ? PNG_FORMAT_GRAY : PNG_FORMAT_BGRA;
		FImage Decoded(static_cast<int32>(Image.width), static_cast<int32>(Image.height), bGrey ? ERawImageFormat::G8 : ERawImageFormat::BGRA8,
			EGammaSpace::sRGB);
		if (!png_image_finish_read(&Image, nullptr, Decoded.RawData.GetData(), 0, nullptr))
		{
			png_image_free(&Image);
			return false;
		}
		OutImage = MoveTemp(Decoded);
		return true;
	}

	bool EncodePng(const FImage& Image8, TArray64<uint8>& OutData)
	{
		png_image Image;
		FMemory::Memzero(&Image, sizeof(Image));
		Image.version = PNG_IMAGE_VERSION;
		Image.width = static_cast<png_uint_32>(Image8.SizeX);
		Image.height = static_cast<png_uint_32>(Image8.SizeY);
		Image.format = Image8.Format == ERawImageFormat::G8 ? PNG_FORMAT_GRAY : PNG_FORMAT_BGRA;
		png_alloc_size_t Needed = 0;
		if (!png_image_write_to_memory(&Image, nullptr, &Needed, 0, Image8.RawData.GetData(), 0, nullptr))
		{
			return false;
		}
		OutData.SetNumUninitialized(static_cast<int64>(Needed));
		if (!png_image_write_to_memory(&Image, OutData.GetData(), &Needed, 0, Image8.RawData.GetData(), 0, nullptr))
		{
			OutData.Reset();
			return false;
		}
		OutData.SetNum(static_cast<int64>(Needed));
		return true;
	}
}
