// Stand-in only: what the stand-in's texture and sound imports read of an image or audio file. The
// stand-in keeps imported files as they came; these readers check that a file is whole and read the
// numbers the assets report, without decoding pixels or samples.
#pragma once

#include "CoreMinimal.h"
#include "Engine/Texture.h"
#include "StandIn/BulkPayload.h"

#ifndef ENGINE_API
#define ENGINE_API
#endif

namespace StandIn
{
	struct FImageFileInfo
	{
		ETextureSourceCompressionFormat Format = ETextureSourceCompressionFormat::TSCF_None;
		int32 Width = 0;
		int32 Height = 0;
	};

	// A PNG (signature, chunk CRCs, header, image data that inflates to the size the header gives) or a
	// baseline/progressive JPEG (its frame header). False with a reason for anything else.
	ENGINE_API bool ReadImageFile(const TArray<uint8>& Bytes, FImageFileInfo& OutInfo, FString& OutError);

	// A high-dynamic-range image: Radiance RGBE (.hdr: its header and resolution line) or OpenEXR (.exr: its
	// magic number and the data window of its header). OutExtension is "hdr" or "exr"; the format stays
	// TSCF_None (the engine keeps such sources uncompressed). False with a reason for anything else.
	ENGINE_API bool ReadHdrImageFile(const TArray<uint8>& Bytes, FImageFileInfo& OutInfo, FString& OutExtension, FString& OutError);

	struct FSoundFileInfo
	{
		// "wav", "mp3", "ogg" or "flac".
		FString Format;
		int32 NumChannels = 0;
		int32 SampleRate = 0;
		double Duration = 0.0;
	};

	// A RIFF/WAVE file with its "fmt " and "data" chunks, an MP3 (an ID3 tag or an MPEG audio frame
	// first), an Ogg Vorbis or Opus stream, or a FLAC stream with its STREAMINFO block.
	ENGINE_API bool ReadSoundFile(const TArray<uint8>& Bytes, FSoundFileInfo& OutInfo, FString& OutError);

	// The same readers over a bulk payload, reading only what they look at: a sound's headers (and an Ogg
	// stream's last page), an image's header; a PNG is read whole, as its check needs every chunk.
	ENGINE_API bool ReadSoundFile(const FBulkPayload& File, FSoundFileInfo& OutInfo, FString& OutError);
	ENGINE_API bool ReadImageFile(const FBulkPayload& File, FImageFileInfo& OutInfo, FString& OutError);
	ENGINE_API bool ReadHdrImageFile(const FBulkPayload& File, FImageFileInfo& OutInfo, FString& OutExtension, FString& OutError);

	// A PNG of 8-bit RGBA pixels, rows top to bottom.
	ENGINE_API TArray<uint8> EncodePng(int32 Width, int32 Height, const TArray<uint8>& Rgba);
}
