// Stand-in for the engine's Interfaces/IHttpBase.h: what requests and responses both answer.
#pragma once

#include "CoreMinimal.h"

class IHttpBase
{
public:
	virtual ~IHttpBase() = default;

	virtual const FString& GetURL() const = 0;
	// The value of one query parameter of the URL, empty when absent.
	virtual FString GetURLParameter(const FString& ParameterName) const = 0;
	// Header names compare without case; empty when absent.
	virtual FString GetHeader(const FString& HeaderName) const = 0;
	// Every header as "Name: Value".
	virtual TArray<FString> GetAllHeaders() const = 0;
	virtual FString GetContentType() const = 0;
	virtual uint64 GetContentLength() const = 0;
	virtual const TArray<uint8>& GetContent() const = 0;
};
