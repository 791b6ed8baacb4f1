#pragma once

#include "CoreMinimal.h"
#include "Dom/JsonObject.h"
#include "Interfaces/IHttpRequest.h"
#include "Templates/Function.h"

// The requests every import provider sends: one User-Agent, fixed time-outs and one set of error texts.
// Completions run on the game thread; each callback is called exactly once.
namespace AssetImportHttp
{
	using FBytesCallback = TFunction<void(bool bSuccess, const TArray<uint8>& Bytes, const FString& ContentType, const FString& Error)>;
	using FJsonCallback = TFunction<void(bool bSuccess, const TSharedPtr<FJsonObject>& Json, const FString& Error)>;
	using FFileCallback = TFunction<void(bool bSuccess, const FString& ContentType, const FString& Error)>;

	inline constexpr float BytesTimeoutSeconds = 480.0f;
	inline constexpr float JsonTimeoutSeconds = 60.0f;
	// How much of a reply body an error text quotes.
	inline constexpr int32 ErrorBodyChars = 512;

	// The largest download body GetBytes holds: the transfer stops as soon as more arrives.
	inline constexpr int64 MaxBytesBody = 1024ll * 1024 * 1024;

	// For small bodies a caller takes whole (manifests, an alpha map).
	TESSARONCORE_API void GetBytes(const FString& Url, const TMap<FString, FString>& Headers, FBytesCallback OnComplete, int64 MaxBytes = MaxBytesBody);
	// A download that is imported from its file: the body goes to Path as it arrives and is never held in
	// memory; Path is replaced (never written through) only once the whole 2xx body is there. The error texts
	// are GetBytes' own.
	TESSARONCORE_API void GetFile(const FString& Url, const TMap<FString, FString>& Headers, const FString& Path, FFileCallback OnComplete,
		int64 MaxBytes = MaxBytesBody);
	// GetFile waited for on a worker thread (refused on the game thread, which delivers the completion).
	TESSARONCORE_API bool GetFileBlocking(const FString& Url, const TMap<FString, FString>& Headers, const FString& Path, FString& OutError,
		int64 MaxBytes = MaxBytesBody);
	TESSARONCORE_API void GetJson(const FString& Url, const TMap<FString, FString>& Headers, FJsonCallback OnComplete);
	TESSARONCORE_API void PostString(const FString& Url, const TMap<FString, FString>& Headers, const TCHAR* ContentType, const FString& Body, FJsonCallback OnComplete);
	TESSARONCORE_API void PostForm(const FString& Url, const TMap<FString, FString>& Headers, const TMap<FString, FString>& Fields, FJsonCallback OnComplete);
	TESSARONCORE_API void PostJson(const FString& Url, const TMap<FString, FString>& Headers, const FString& JsonText, FJsonCallback OnComplete);

	// RFC 3986 unreserved characters stay; every other UTF-8 byte becomes %XX.
	TESSARONCORE_API FString PercentEncode(const FString& Text);
	// name=value pairs, percent-encoded, in the map's order, joined by "&".
	TESSARONCORE_API FString EncodeForm(const TMap<FString, FString>& Fields);
	// Empty for the Fab store and Epic's account services, which get only the engine's own agent.
	TESSARONCORE_API FString MakeUserAgent(const FString& Url);
	// The User-Agent, then the caller's headers (an empty name is skipped; later entries win).
	TESSARONCORE_API void ApplyHeaders(const TSharedRef<IHttpRequest, ESPMode::ThreadSafe>& Request, const TMap<FString, FString>& Headers);
}
