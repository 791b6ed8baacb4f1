#pragma once

#include "CoreMinimal.h"
#include "HAL/CriticalSection.h"

// What a resource reader produces. An empty Uri means the URI that was asked for.
struct FTessaronResourceContent
{
	FString Uri;
	FString MimeType;
	FString Text;
};

DECLARE_DELEGATE_RetVal(FTessaronResourceContent, FTessaronResourceReader);

struct FTessaronResourceInfo
{
	FString Uri;
	FString Name;
	FString Description;
	FString MimeType;
	FTessaronResourceReader Reader;
};

// The MCP resources that modules contribute, keyed by URI without regard to case.
class TESSARONCORE_API FTessaronResourceRegistry
{
public:
	static FTessaronResourceRegistry& Get();

	// Stores a copy; a resource with the same URI is replaced (with a warning).
	void Register(const FTessaronResourceInfo& Info);
	void Unregister(const FString& Uri);
	void UnregisterAll();
	// Points into the registry; valid until that URI is registered again or removed.
	const FTessaronResourceInfo* Find(const FString& Uri) const;
	// Copies, sorted by URI ignoring case.
	TArray<FTessaronResourceInfo> GetAll() const;
	int32 Num() const;

private:
	FTessaronResourceRegistry() = default;
	FTessaronResourceRegistry(const FTessaronResourceRegistry&) = delete;
	FTessaronResourceRegistry& operator=(const FTessaronResourceRegistry&) = delete;

	mutable FCriticalSection Lock;
	TMap<FString, FTessaronResourceInfo> Resources;
};
