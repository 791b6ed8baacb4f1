// The render-pass settings and the image writers behind the output classes.
#include "MoviePipelineDeferredPasses.h"
#include "MoviePipelineEXROutput.h"
#include "MoviePipelineImageSequenceOutput.h"
#include "MoviePipelineWidgetRenderer.h"
#include "Misc/FileHelper.h"
#include "StandIn/MediaFiles.h"
#include "StandIn/Reflection.h"


// Registers the pass and output classes for reflection and turns RGBA frames into image files.
// Each WriteStandInFrame builds the whole file in memory, then hands it to Save, whose result
// tells the caller whether the file was written. PNG and BMP carry the frame's pixels, with four
// bytes per pixel expected and the top row first. JPG and EXR ignore size and pixels and write a
// fixed run of bytes. The shared sequence base is flagged abstract, so only the format classes are
// meant to be instantiated.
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
	// Appends the lowest Bytes bytes of Value, low byte first, whatever the byte order of the
	// machine: PutLE(Out, 54, 4) adds 36 00 00 00 in hex. Bytes must not exceed 4, the width of
	// Value.
	void PutLE(TArray<uint8>& Out, uint32 Value, int32 Bytes)
	{
		for (int32 Index = 0; Index < Bytes; ++Index)
		{
			Out.Add(uint8(Value >> (8 * Index)));
		}
	}

	void PutText(TArray<uint8>& Out, const char* Text)
	{
		// The terminating zero is not written; a format that needs one has to append it itself.
		while (*Text)
		{
			Out.Add(uint8(*Text++));
		}
	}

	bool Save(const TArray<uint8>& Bytes, const FString& Filename)
	{
		return FFileHelper::SaveArrayToFile(Bytes, *Filename);
	}
}

bool UMoviePipelineImageSequenceOutput_PNG::WriteStandInFrame(const FString& Filename, int32 Width, int32 Height, const TArray<uint8>& Rgba) const
{
	const TArray<uint8> Png = StandIn::EncodePng(Width, Height, Rgba);
	// An empty array from the encoder counts as failure, and no file is written then.
	return Png.Num() > 0 && ImageWriters::Save(Png, Filename);
}

bool UMoviePipelineImageSequenceOutput_BMP::WriteStandInFrame(const FString& Filename, int32 Width, int32 Height, const TArray<uint8>& Rgba) const
{
	using namespace ImageWriters;
	// BMP rows take a multiple of four bytes, so the row size is rounded up: a width of 5 needs 15
	// bytes and gets 16.
	const uint32 RowBytes = (uint32(Width) * 3 + 3) & ~3u;
	const uint32 PixelBytes = RowBytes * uint32(Height);
	TArray<uint8> Out;
	PutText(Out, "BM");
	// The total file size: 54 bytes of headers (14 for the file, 40 for the picture) plus the
	// pixels. A 5 x 2 picture gives 54 + 32 = 86.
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
	// A positive height in the header means that the bottom row is stored first, so the rows are
	// walked backwards.
	for (int32 Y = Height - 1; Y >= 0; --Y)
	{
		// The 64-bit cast comes first so that the whole offset is computed in 64 bits.
		const uint8* Row = Rgba.GetData() + int64(Y) * Width * 4;
		for (int32 X = 0; X < Width; ++X)
		{
			// BMP stores blue, green, red; the source is red, green, blue, alpha, and alpha is
			// dropped.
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
	// The first zero here ends the "JFIF" identifier, which PutText wrote without its terminator.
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
