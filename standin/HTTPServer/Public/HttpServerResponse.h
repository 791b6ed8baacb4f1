// Stand-in for the engine's HttpServerResponse.h: FHttpServerResponse and its factories.
#pragma once

#include "CoreTypes.h"
#include "Containers/Array.h"
#include "Containers/Map.h"
#include "Containers/UnrealString.h"
#include "HttpServerConstants.h"
#include "Templates/UniquePtr.h"

struct FHttpServerResponse
{
	FHttpServerResponse() = default;
	explicit FHttpServerResponse(TArray<uint8>&& InBody)
		: Body(MoveTemp(InBody))
	{
	}

	EHttpServerResponseCodes Code = EHttpServerResponseCodes::Unknown;
	// Header names compare without regard to case. The listener writes Content-Length itself.
	TMap<FString, TArray<FString>> Headers;
	TArray<uint8> Body;
	HttpVersion::EHttpServerHttpVersion HttpVersion = HttpVersion::EHttpServerHttpVersion::HTTP_VERSION_1_1;

	// Status 200; the body is the text in UTF-8 with the given content type.
	static TUniquePtr<FHttpServerResponse> Create(const FString& Text, const FString& ContentType);
	static TUniquePtr<FHttpServerResponse> Create(const TArray<uint8>& RawBytes, const FString& ContentType);
	// Status 200 with no body.
	static TUniquePtr<FHttpServerResponse> Ok();
	// The given status with a JSON body {"errorCode","errorMessage"} (empty body when both are empty).
	static TUniquePtr<FHttpServerResponse> Error(EHttpServerResponseCodes ResponseCode, const FString& ErrorCode = FString(),
		const FString& ErrorMessage = FString());
};
