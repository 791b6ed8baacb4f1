#pragma once

// Clean-up of downloaded binary glTF files before import: WebP textures (EXT_texture_webp, which the
// engine's glTF import cannot read) become PNG, or the textures go when a conversion fails. Also packs
// local files into data URIs for services that take inputs inline.

#include "CoreMinimal.h"
#include "Dom/JsonObject.h"

namespace TessaronAssetGen
{
	// True when the file may be imported: unchanged, or rewritten and saved (OutNote then says what was
	// done). False, with the file unchanged, when it cannot be read, is damaged or cannot be saved.
	// The WebP conversions of one file share one time limit: once it has passed, a running conversion is
	// killed and the images left are not tried (they count as failed). It may take that long, so callers on
	// the game thread run it on a worker.
	bool SanitizeGlb(const FString& Path, FString& OutNote);

	// PNG bytes of the first frame of a WebP image, through Windows PowerShell and its imaging classes;
	// empty on any failure, including a conversion that runs past DeadlineSeconds (FPlatformTime::Seconds).
	TArray<uint8> ConvertWebpToPng(TConstArrayView<uint8> WebpBytes, double DeadlineSeconds);
	// As above, with the whole time limit of one file.
	TArray<uint8> ConvertWebpToPng(TConstArrayView<uint8> WebpBytes);
	// How long the conversions of one file may run together before they are stopped.
	constexpr double WebpConversionTimeoutSeconds = 60.0;

	// "data:<type>;base64,<bytes>" of a file a client named, read only when it is a regular file of at most
	// MaxBytes; empty with why (for the caller's message that names the file) otherwise, or when it is empty.
	FString MakeDataUri(const FString& Path, int64 MaxBytes, FString& OutReason);

	// Drops the array's string elements equal to Value (letter case ignored); an emptied field goes.
	void RemoveStringFromArrayField(const TSharedPtr<FJsonObject>& Object, const FString& Field, const FString& Value);

	uint32 ReadUInt32LE(const TArray<uint8>& Bytes, int64 Index);
	void AppendUInt32LE(TArray<uint8>& Bytes, uint32 Value);

	// The two chunks of a GLB container, every length checked in 64 bits. False when it is no GLB
	// (bIsGlb false) or a damaged one.
	struct FGlbChunks
	{
		bool bIsGlb = false;
		TSharedPtr<FJsonObject> Json;
		TArray<uint8> Bin;
	};
	bool ReadGlbChunks(const TArray<uint8>& Bytes, FGlbChunks& Out);
	// The container around a JSON object and binary data, both padded to multiples of 4.
	TArray<uint8> WriteGlbChunks(const TSharedPtr<FJsonObject>& Json, const TArray<uint8>& Bin);
}
