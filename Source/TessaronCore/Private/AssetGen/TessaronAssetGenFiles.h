#pragma once

// File-side helpers shared by the generation actions and clients.

#include "CoreMinimal.h"

namespace TessaronAssetGen
{
	// Image file type from the leading bytes: png, jpg, webp, bmp, gif, tiff, dds, exr, or empty.
	FString DetectImageExtension(const TArray<uint8>& Bytes);

	// Audio format from the leading bytes: flac, mp3, ogg, else wav.
	FString SniffAudioFormat(const TArray<uint8>& Bytes);

	enum class EGenResultKind : uint8
	{
		Image,
		Audio,
		Video,
		Model,
	};

	// A service that answers 200 with an error page or a JSON message has delivered nothing: empty when the
	// leading bytes are a file of the kind (PNG, JPEG or WebP; WAV, MP3, Ogg or FLAC; MP4 or WebM; binary glTF or FBX), else a
	// sentence naming the content type and the first bytes that came instead.
	FString DescribeWrongResult(EGenResultKind Kind, const TArray<uint8>& Head, const FString& ContentType);

	// The first Count bytes of a file (fewer when it is shorter; none when it cannot be read).
	TArray<uint8> ReadFileHead(const FString& Path, int32 Count);

	// Local files sent to a service must lie inside the project folder (after ".."; the user's linked folders on the way
	// are followed, a link at the file's own name is not).
	// False with an error naming the project folder, or what stands at the file's name.
	bool ResolveProjectFile(const FString& Path, FString& OutFullPath, FString& OutError);

	// Writes Bytes beside Path and renames them over it: a failed write leaves the old file as it was
	// and no part of the new one. False when Path was not replaced.
	bool SaveBytesReplacing(const TArray<uint8>& Bytes, const FString& Path);

	// Makes a job's folder and the folders above it. In the project none is made or entered through a link (the
	// folder is then left unmade, and the job's first write into it fails); elsewhere as the engine makes them.
	void MakeJobFolder(const FString& Folder);

	// Deletes, quietly, a file a job wrote. In the project only a regular file goes, reached with no link on the
	// way: a folder swapped for a link since the write is not followed.
	void DeleteWrittenFile(const FString& Path);

	// Writes Bytes as a file that did not exist: Path when it is free, else the first free of Path's stem with
	// "_1", "_2" … before the extension. No existing file is ever replaced. OutPath is the file written; false
	// when nothing could be written.
	bool SaveBytesAsNewFile(const TArray<uint8>& Bytes, const FString& Path, FString& OutPath);
	// The same for a finished file: From is moved to Path or the first free name after it, never over a file
	// that was there. From stays where it was when false.
	bool MoveFileAsNewFile(const FString& From, const FString& Path, FString& OutPath);

	// A name taken from a file or an address, made fit for a package: every character other than a letter,
	// digit, "_" or "-" becomes "_", at most 64 of them; Fallback when nothing but "_" is left.
	FString MakeSafeAssetName(const FString& Text, const FString& Fallback);

	// PackagePath when nothing is there yet, else the first of PackagePath_1, PackagePath_2 … that is free:
	// a repeat generation into the same place keeps what the earlier one made instead of failing on it.
	FString FreeAssetPackage(const FString& PackagePath);
}
