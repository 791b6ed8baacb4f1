// Stand-in for the engine's Misc/FileHelper.h: FFileHelper, whole-file loads and saves.
#pragma once

#include "CoreTypes.h"
#include "Containers/Array.h"
#include "Containers/ArrayView.h"
#include "Containers/UnrealString.h"
#include "HAL/FileManager.h"

class IPlatformFile;

class FFileHelper
{
public:
	enum class EHashOptions
	{
		None = 0,
		EnableVerify = 1 << 0,
		ErrorMissingHash = 1 << 1,
	};

	// How SaveStringToFile writes text. AutoDetect writes plain 8-bit text when every character is ASCII and
	// UTF-16 LE with a byte order mark otherwise; ForceAnsi writes 8-bit text ('?' for what does not fit);
	// ForceUnicode is UTF-16 LE with a byte order mark; ForceUTF8 is UTF-8 with a byte order mark.
	enum class EEncodingOptions
	{
		AutoDetect,
		ForceAnsi,
		ForceUnicode,
		ForceUTF8,
		ForceUTF8WithoutBOM,
	};

	static bool LoadFileToArray(TArray<uint8>& Result, const TCHAR* Filename, uint32 Flags = 0);

	// Reads text: UTF-16 LE or BE with a byte order mark, UTF-8 with or without one (no mark means UTF-8).
	static bool LoadFileToString(FString& Result, const TCHAR* Filename, EHashOptions VerifyFlags = EHashOptions::None, uint32 ReadFlags = 0);
	static bool LoadFileToString(FString& Result, IPlatformFile* PlatformFile, const TCHAR* Filename,
		EHashOptions VerifyFlags = EHashOptions::None, uint32 ReadFlags = 0);

	// One element per line (lines end with "\n", "\r\n" or "\r"); empty lines are kept.
	static bool LoadFileToStringArray(TArray<FString>& Result, const TCHAR* Filename);

	// Text of a loaded buffer, decoded as LoadFileToString does.
	static void BufferToString(FString& Result, const uint8* Buffer, int32 Size);

	// Writes straight to Filename (creating its folder). WriteFlags: FILEWRITE_Append adds to the end,
	// FILEWRITE_NoReplaceExisting fails when the file exists, FILEWRITE_EvenIfReadOnly overwrites a read-only file.
	static bool SaveArrayToFile(TArrayView<const uint8> Array, const TCHAR* Filename, IFileManager* FileManager = &IFileManager::Get(), uint32 WriteFlags = 0);
	static bool SaveStringToFile(const FString& String, const TCHAR* Filename, EEncodingOptions EncodingOptions = EEncodingOptions::AutoDetect,
		IFileManager* FileManager = &IFileManager::Get(), uint32 WriteFlags = 0);
	// Every line followed by a line terminator.
	static bool SaveStringArrayToFile(const TArray<FString>& Lines, const TCHAR* Filename, EEncodingOptions EncodingOptions = EEncodingOptions::AutoDetect,
		IFileManager* FileManager = &IFileManager::Get(), uint32 WriteFlags = 0);
};
