#pragma once

// The ElevenLabs HTTP transport: request senders, the error mapping, multipart writers and small encoders.
// Completions run where the HTTP module delivers them (the game thread).

#include "CoreMinimal.h"
#include "Dom/JsonObject.h"
#include "Templates/Function.h"
#include "TessaronAudioGenTypes.h"

struct FElevenLabsResponse
{
	bool bOk = false;
	int32 StatusCode = 0;
	TArray<uint8> Body;
	FString ContentType;
	FString Error;
	bool bOutputFormatNotAllowed = false;
	int32 CharacterCost = -1;
	// Set when the request asked for its body in a file: the whole 2xx body is there and Body stays empty.
	FString BodyFile;
};

struct FElevenLabsMultipart
{
	FString Boundary;
	TArray<uint8> Bytes;
};

using FElevenLabsResponseCallback = TFunction<void(FElevenLabsResponse)>;
using FElevenLabsJsonCallback = TFunction<void(bool bOk, TSharedPtr<FJsonObject> Json, FString Error)>;

namespace ElevenLabsHttp
{
	// The API origin: DRAVIK_ELEVENLABS_API_URL when it is https or loopback http, else the vendor's.
	TESSARONCORE_API FString BaseUrl();
	// True for https URLs and http URLs on a loopback host: the only places the key is sent.
	TESSARONCORE_API bool MayCarryKey(const FString& Url);
	TESSARONCORE_API FString GetApiKey();

	TESSARONCORE_API void PostJson(const FString& Url, const TSharedPtr<FJsonObject>& Body, const FString& Accept, FElevenLabsResponseCallback OnDone);
	// BodyFile, when set, takes a 2xx body as it arrives (an archive imported from its file is never held).
	TESSARONCORE_API void PostMultipart(const FString& Url, const FString& Boundary, TArray<uint8> Body, const FString& Accept, FElevenLabsResponseCallback OnDone,
		const FString& BodyFile = FString());
	TESSARONCORE_API void PostMultipartJson(const FString& Url, const FString& Boundary, TArray<uint8> Body, FElevenLabsJsonCallback OnDone);
	TESSARONCORE_API void GetJson(const FString& Url, FElevenLabsJsonCallback OnDone);
	TESSARONCORE_API void DeleteJson(const FString& Url, FElevenLabsJsonCallback OnDone);

	TESSARONCORE_API FString DescribeError(const FString& Body, int32 Status);
	TESSARONCORE_API TSharedPtr<FJsonObject> ParseJsonObject(const FString& Text);
	TESSARONCORE_API FString JsonToString(const TSharedPtr<FJsonObject>& Object);
	TESSARONCORE_API FString Utf8ToString(const TArray<uint8>& Bytes);
	TESSARONCORE_API void AppendUtf8(TArray<uint8>& Bytes, const FString& Text);
	TESSARONCORE_API void AddTextPart(FElevenLabsMultipart& Multipart, const FString& Name, const FString& Value);
	TESSARONCORE_API void AddFilePart(FElevenLabsMultipart& Multipart, const FString& Name, const FString& FileName, const FString& ContentType, const TArray<uint8>& FileBytes);
	// Appends the closing delimiter.
	TESSARONCORE_API void FinishMultipart(FElevenLabsMultipart& Multipart);
	// "TessaronBoundary_" and a new GUID as 32 upper-case hex digits.
	TESSARONCORE_API FString NewBoundary();
	TESSARONCORE_API FString MimeTypeForExtension(const FString& Extension);
	TESSARONCORE_API FString PercentEncode(const FString& Text);
	TESSARONCORE_API TSharedPtr<FJsonObject> BuildVoiceSettings(const FAudioGenVoiceSettings& Settings);
	// A float as the decimal a reader expects (0.7f is sent as 0.7, not 0.699999988).
	TESSARONCORE_API double WireNumber(float Value);
	// The largest reply taken; one that grows past it is stopped as it arrives.
	inline constexpr int64 DefaultMaxResponseBytes = 1024ll * 1024 * 1024;
	TESSARONCORE_API int64 GetMaxResponseBytes();
	// Tests: a smaller cap (0 or less restores the default).
	TESSARONCORE_API void SetMaxResponseBytesForTests(int64 Bytes);
	// A 200 that brings no audio of the asked format (an error page, a JSON message, nothing): empty when the
	// body fits Format (WAV and MP3 by their leading bytes, PCM by whole 16-bit samples) and the content type is
	// audio or bytes; else the error text.
	TESSARONCORE_API FString CheckDeliveredAudio(const TArray<uint8>& Body, const FString& ContentType, const FString& Format);
	// True when Format is a caller-safe output_format code: [a-z0-9_]+.
	TESSARONCORE_API bool IsValidOutputFormat(const FString& Format);
}
