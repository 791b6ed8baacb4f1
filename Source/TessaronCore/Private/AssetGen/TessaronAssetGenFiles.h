#pragma once

// File-side helpers shared by the generation actions and clients.

#include "CoreMinimal.h"

namespace TessaronAssetGen
{
	// Image file type from the leading bytes: png, jpg, webp, bmp, gif, tiff, dds, exr, or empty.
	FString DetectImageExtension(const TArray<uint8>& Bytes);

	// Audio format from the leading bytes: flac, mp3, ogg, else wav.
	FString SniffAudioFormat(const TArray<uint8>& Bytes);

	// Local files sent to a service must lie inside the project folder (after ".." and without links).
	// False with an error naming the project folder.
	bool ResolveProjectFile(const FString& Path, FString& OutFullPath, FString& OutError);

	// Writes Bytes beside Path and renames them over it: a failed write leaves the old file as it was
	// and no part of the new one. False when Path was not replaced.
	bool SaveBytesReplacing(const TArray<uint8>& Bytes, const FString& Path);
}
