// The render-pass settings and the image writers behind the output classes.
#include "MoviePipelineDeferredPasses.h"
#include "MoviePipelineEXROutput.h"
#include "MoviePipelineImageSequenceOutput.h"
#include "MoviePipelineWidgetRenderer.h"
#include "Misc/FileHelper.h"
#include "StandIn/Reflection.h"

#include <zlib.h>

STANDIN_BEGIN_CLASS(UMoviePipelineDeferredPassBase, UMoviePipelineSetting, "/Script/MovieRenderPipelineRenderPasses")
	static_cast<void>(sizeof(ThisType));
STANDIN_END_CLASS()

STANDIN_BEGIN_CLASS(UMoviePipelineWidgetRenderer, UMoviePipelineSetting, "/Script/MovieRenderPipelineRenderPasses")
	static_cast<void>(sizeof(ThisType));
STANDIN_END_CLASS()

STANDIN_BEGIN_CLASS(UMoviePipelineImageSequenceOutputBase, UMoviePipelineOutputBase, "/Script/MovieRenderPipelineRenderPasses")
	static_cast<void>(sizeof(ThisType));
	STANDIN_CLASS_FLAGS(CLASS_Abstract);
STANDIN_END_CLASS()

STANDIN_BEGIN_CLASS(UMoviePipelineImageSequenceOutput_PNG, UMoviePipelineImageSequenceOutputBase, "/Script/MovieRenderPipelineRenderPasses")
	static_cast<void>(sizeof(ThisType));
STANDIN_END_CLASS()

STANDIN_BEGIN_CLASS(UMoviePipelineImageSequenceOutput_JPG, UMoviePipelineImageSequenceOutputBase, "/Script/MovieRenderPipelineRenderPasses")
	static_cast<void>(sizeof(ThisType));
STANDIN_END_CLASS()

STANDIN_BEGIN_CLASS(UMoviePipelineImageSequenceOutput_BMP, UMoviePipelineImageSequenceOutputBase, "/Script/MovieRenderPipelineRenderPasses")
	static_cast<void>(sizeof(ThisType));
STANDIN_END_CLASS()

STANDIN_BEGIN_CLASS(UMoviePipelineImageSequenceOutput_EXR, UMoviePipelineImageSequenceOutputBase, "/Script/MovieRenderPipelineRenderPasses")
	static_cast<void>(sizeof(ThisType));
STANDIN_END_CLASS()

namespace ImageWriters
{
	void PutU32BE(TArray<uint8>& Out, uint32 Value)
	{
		for (int32 Shift = 24; Shift >= 0; Shift -= 8)
		{
			Out.Add(uint8(Value >> Shift));
		}
	}

	void PutLE(TArray<uint8>& Out, uint32 Value, int32 Bytes)
	{
		for (int32 Index = 0; Index < Bytes; ++Index)
		{
			Out.Add(uint8(Value >> (8 * Index)));
		}
	}

	void PutText(TArray<uint8>& Out, const char* Text)
	{
		while (*Text)
		{
			Out.Add(uint8(*Text++));
		}
	}

	void PngChunk(TArray<uint8>& Out, const char* Type, const TArray<uint8>& Data)
	{
		PutU32BE(Out, uint32(Data.Num()));
		const int32 Start = Out.Num();
		PutText(Out, Type);
		Out.Append(Data);
		const uLong Crc = crc32(0L, Out.GetData() + Start, uInt(Out.Num() - Start));
		PutU32BE(Out, uint32(Crc));
	}

	bool Save(const TArray<uint8>& Bytes, const FString& Filename)
	{
		return FFileHelper::SaveArrayToFile(Bytes, *Filename);
	}
}

bool UMoviePipelineImageSequenceOutput_PNG::WriteStandInFrame(const FString& Filename, int32 Width, int32 Height, const TArray<uint8>& Rgba) const
{
	using namespace ImageWriters;
	// Filter byte 0 before each row.
	TArray<uint8> Raw;
	Raw.Reserve(int64(Height) * (int64(Width) * 4 + 1));
	for (int32 Y = 0; Y < Height; ++Y)
	{
		Raw.Add(0);
		Raw.Append(Rgba.GetData() + int64(Y) * Width * 4, Width * 4);
	}
	uLongf Packed = compressBound(uLong(Raw.Num()));
	TArray<uint8> Deflated;
	Deflated.SetNumUninitialized(int32(Packed));
	if (compress2(Deflated.GetData(), &Packed, Raw.GetData(), uLong(Raw.Num()), Z_BEST_SPEED) != Z_OK)
	{
		return false;
	}
	Deflated.SetNum(int32(Packed));

	TArray<uint8> Out;
	const uint8 Signature[] = {0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A};
	Out.Append(Signature, 8);
	TArray<uint8> Header;
	PutU32BE(Header, uint32(Width));
	PutU32BE(Header, uint32(Height));
	// 8 bits, RGBA, deflate, no filter method, no interlace.
	Header.Append({8, 6, 0, 0, 0});
	PngChunk(Out, "IHDR", Header);
	PngChunk(Out, "IDAT", Deflated);
	PngChunk(Out, "IEND", TArray<uint8>());
	return Save(Out, Filename);
}

bool UMoviePipelineImageSequenceOutput_BMP::WriteStandInFrame(const FString& Filename, int32 Width, int32 Height, const TArray<uint8>& Rgba) const
{
	using namespace ImageWriters;
	const uint32 RowBytes = (uint32(Width) * 3 + 3) & ~3u;
	const uint32 PixelBytes = RowBytes * uint32(Height);
	TArray<uint8> Out;
	PutText(Out, "BM");
	PutLE(Out, 54 + PixelBytes, 4);
	PutLE(Out, 0, 4);
	PutLE(Out, 54, 4);
	PutLE(Out, 40, 4);
	PutLE(Out, uint32(Width), 4);
	PutLE(Out, uint32(Height), 4);
	PutLE(Out, 1, 2);
	PutLE(Out, 24, 2);
	PutLE(Out, 0, 4);
	PutLE(Out, PixelBytes, 4);
	PutLE(Out, 2835, 4);
	PutLE(Out, 2835, 4);
	PutLE(Out, 0, 4);
	PutLE(Out, 0, 4);
	for (int32 Y = Height - 1; Y >= 0; --Y)
	{
		const uint8* Row = Rgba.GetData() + int64(Y) * Width * 4;
		for (int32 X = 0; X < Width; ++X)
		{
			Out.Add(Row[X * 4 + 2]);
			Out.Add(Row[X * 4 + 1]);
			Out.Add(Row[X * 4 + 0]);
		}
		for (uint32 Pad = uint32(Width) * 3; Pad < RowBytes; ++Pad)
		{
			Out.Add(0);
		}
	}
	return Save(Out, Filename);
}

bool UMoviePipelineImageSequenceOutput_JPG::WriteStandInFrame(const FString& Filename, int32 Width, int32 Height, const TArray<uint8>& Rgba) const
{
	using namespace ImageWriters;
	TArray<uint8> Out;
	// Start of image and a JFIF application segment; no picture data.
	Out.Append({0xFF, 0xD8, 0xFF, 0xE0, 0x00, 0x10});
	PutText(Out, "JFIF");
	Out.Append({0x00, 0x01, 0x01, 0x00, 0x00, 0x01, 0x00, 0x01, 0x00, 0x00});
	Out.Append({0xFF, 0xD9});
	return Save(Out, Filename);
}

bool UMoviePipelineImageSequenceOutput_EXR::WriteStandInFrame(const FString& Filename, int32 Width, int32 Height, const TArray<uint8>& Rgba) const
{
	using namespace ImageWriters;
	TArray<uint8> Out;
	// Magic number and version 2, single-part scan lines; the header ends at once.
	Out.Append({0x76, 0x2F, 0x31, 0x01, 0x02, 0x00, 0x00, 0x00, 0x00});
	return Save(Out, Filename);
}
