// Stand-in for the engine's Misc/Base64.h: FBase64 encoding and decoding (RFC 4648).
#pragma once

#include "CoreTypes.h"
#include "Containers/Array.h"
#include "Containers/UnrealString.h"

enum class EBase64Mode : uint8
{
	// "+" and "/" as the last two digits (RFC 4648 table 1).
	Standard,
	// "-" and "_" as the last two digits (the URL and file name safe table).
	UrlSafe,
};

struct FBase64
{
	// Encodes each character's low 8 bits, as the engine does (ASCII text round-trips; use UTF-8 bytes for the rest).
	static FString Encode(const FString& Source, EBase64Mode Mode = EBase64Mode::Standard);
	static FString Encode(const TArray<uint8>& Source, EBase64Mode Mode = EBase64Mode::Standard);
	static FString Encode(const uint8* Source, uint32 Length, EBase64Mode Mode = EBase64Mode::Standard);

	// False for text that is not Base64 of the mode: a foreign character, whitespace, a bad length or misplaced
	// "=". Padding is required in Standard mode and optional in UrlSafe mode.
	static bool Decode(const FString& Source, FString& OutDest, EBase64Mode Mode = EBase64Mode::Standard);
	static bool Decode(const FString& Source, TArray<uint8>& OutDest, EBase64Mode Mode = EBase64Mode::Standard);
	static bool Decode(const TCHAR* Source, uint32 Length, uint8* Dest, EBase64Mode Mode = EBase64Mode::Standard);

	static uint32 GetEncodedDataSize(uint32 NumBytes) { return ((NumBytes + 2) / 3) * 4; }
	static uint32 GetDecodedDataSize(const FString& Source, EBase64Mode Mode = EBase64Mode::Standard);
	static uint32 GetDecodedDataSize(const TCHAR* Source, uint32 Length, EBase64Mode Mode = EBase64Mode::Standard);
};
