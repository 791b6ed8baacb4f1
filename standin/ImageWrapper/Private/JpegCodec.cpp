#include "ImageCodecs.h"

#include <csetjmp>
#include <cstdio>
#include <cstdlib>

#include <jpeglib.h>

namespace StandIn::ImageCodecs
{
	namespace JpegCodecLocal
	{
		// libjpeg reports fatal errors by calling error_exit, which must not return: jump back out.
		struct FErrorManager
		{
			jpeg_error_mgr Base;
			std::jmp_buf Jump;
		};

		[[noreturn]] void OnError(j_common_ptr Info)
		{
			std::longjmp(reinterpret_cast<FErrorManager*>(Info->err)->Jump, 1);
		}

		void Silence(j_common_ptr, int) {}

		// Plain C state only between setjmp and longjmp: nothing here has a destructor to skip.
		struct FDecoded
		{
			unsigned char* Pixels = nullptr;
			unsigned Width = 0;
			unsigned Height = 0;
			bool bGrey = false;
		};

		bool Decode(const unsigned char* Data, unsigned long Size, FDecoded& Out)
		{
			jpeg_decompress_struct Info;
			FErrorManager Errors;
			Info.err = jpeg_std_error(&Errors.Base);
			Errors.Base.error_exit = OnError;
			Errors.Base.emit_message = Silence;
			if (setjmp(Errors.Jump))
			{
				jpeg_destroy_decompress(&Info);
				std::free(Out.Pixels);
				Out.Pixels = nullptr;
				return false;
			}
			jpeg_create_decompress(&Info);
			jpeg_mem_src(&Info, Data, Size);
			if (jpeg_read_header(&Info, TRUE) != JPEG_HEADER_OK)
			{
				jpeg_destroy_decompress(&Info);
				return false;
			}
			Out.bGrey = Info.jpeg_color_space == JCS_GRAYSCALE;
			Info.out_color_space = Out.bGrey ? JCS_GRAYSCALE : JCS_EXT_BGRA;
			jpeg_start_decompress(&Info);
			const unsigned long long Pixels = static_cast<unsigned long long>(Info.output_width) * Info.output_height;
			if (Pixels == 0 || Pixels > static_cast<unsigned long long>(MaxPixels))
			{
				jpeg_destroy_decompress(&Info);
				return false;
			}
			const unsigned Stride = Info.output_width * static_cast<unsigned>(Info.output_components);
			Out.Pixels = static_cast<unsigned char*>(std::malloc(static_cast<size_t>(Stride) * Info.output_height));
			Out.Width = Info.output_width;
			Out.Height = Info.output_height;
			while (Info.output_scanline < Info.output_height)
			{
				JSAMPROW Row = Out.Pixels + static_cast<size_t>(Info.output_scanline) * Stride;
				jpeg_read_scanlines(&Info, &Row, 1);
			}
			jpeg_finish_decompress(&Info);
			jpeg_destroy_decompress(&Info);
			return true;
		}

		bool Encode(const unsigned char* Pixels, unsigned Width, unsigned Height, bool bGrey, int Quality, unsigned char** OutBuffer,
			unsigned long* OutSize)
		{
			jpeg_compress_struct Info;
			FErrorManager Errors;
			Info.err = jpeg_std_error(&Errors.Base);
			Errors.Base.error_exit = OnError;
			Errors.Base.emit_message = Silence;
			if (setjmp(Errors.Jump))
			{
				jpeg_destroy_compress(&Info);
				return false;
			}
			jpeg_create_compress(&Info);
			jpeg_mem_dest(&Info, OutBuffer, OutSize);
			Info.image_width = Width;
			Info.image_height = Height;
			Info.input_components = bGrey ? 1 : 4;
			Info.in_color_space = bGrey ? JCS_GRAYSCALE : JCS_EXT_BGRA;
			jpeg_set_defaults(&Info);
			jpeg_set_quality(&Info, Quality, TRUE);
			jpeg_start_compress(&Info, TRUE);
			const unsigned Stride = Width * static_cast<unsigned>(Info.input_components);
			while (Info.next_scanline < Info.image_height)
			{
				JSAMPROW Row = const_cast<unsigned char*>(Pixels) + static_cast<size_t>(Info.next_scanline) * Stride;
				jpeg_write_scanlines(&Info, &Row, 1);
			}
			jpeg_finish_compress(&Info);
			jpeg_destroy_compress(&Info);
			return true;
		}
	}

	bool DecodeJpeg(const uint8* Data, int64 Size, FImage& OutImage)
	{
		JpegCodecLocal::FDecoded Decoded;
		if (Size <= 0 || !JpegCodecLocal::Decode(Data, static_cast<unsigned long>(Size), Decoded))
		{
			return false;
		}
		FImage Image(static_cast<int32>(Decoded.Width), static_cast<int32>(Decoded.Height), Decoded.bGrey ? ERawImageFormat::G8 : ERawImageFormat::BGRA8,
			EGammaSpace::sRGB);
		FMemory::Memcpy(Image.RawData.GetData(), Decoded.Pixels, Image.RawData.Num());
		std::free(Decoded.Pixels);
		OutImage = MoveTemp(Image);
		return true;
	}

	bool EncodeJpeg(const FImage& Image8, int32 Quality, TArray64<uint8>& OutData)
	{
		unsigned char* Buffer = nullptr;
		unsigned long Size = 0;
		const bool bOk = JpegCodecLocal::Encode(Image8.RawData.GetData(), static_cast<unsigned>(Image8.SizeX), static_cast<unsigned>(Image8.SizeY),
			Image8.Format == ERawImageFormat::G8, Quality, &Buffer, &Size);
		if (bOk)
		{
			OutData.SetNumUninitialized(static_cast<int64>(Size));
			FMemory::Memcpy(OutData.GetData(), Buffer, Size);
		}
		std::free(Buffer);
		return bOk;
	}
}
