#pragma once

#include "CoreMinimal.h"
#include "Dom/JsonObject.h"
#include "HAL/CriticalSection.h"

// One declared argument of a prompt.
struct FTessaronPromptArgument
{
	FString Name;
	FString Description;
	bool bRequired = false;
	// Documentation only: never sent to clients and never filled in for them.
	FString DefaultValue;
};

struct FTessaronPromptMessage
{
	FString Role;
	FString Text;
};

// What a prompt renders: an optional description and its chat messages.
struct FTessaronPromptResult
{
	FString Description;
	TArray<FTessaronPromptMessage> Messages;
};

// Takes the call's arguments object (never null) exactly as the client sent it.
DECLARE_DELEGATE_RetVal_OneParam(FTessaronPromptResult, FTessaronPromptHandler, const TSharedPtr<FJsonObject>& /*Arguments*/);

struct FTessaronPromptInfo
{
	FString Name;
	FString Description;
	TArray<FTessaronPromptArgument> Arguments;
	FTessaronPromptHandler Handler;
};

// The MCP prompts that modules contribute, keyed by name without regard to case.
class TESSARONCORE_API FTessaronPromptRegistry
{
public:
	static FTessaronPromptRegistry& Get();

	// Stores a copy; a prompt of the same name is replaced (with a warning).
	void Register(const FTessaronPromptInfo& Info);
	void Unregister(const FString& Name);
	void UnregisterAll();
	// Points into the registry; valid until that name is registered again or removed.
	const FTessaronPromptInfo* Find(const FString& Name) const;
	// Copies, sorted by name ignoring case.
	TArray<FTessaronPromptInfo> GetAll() const;
	int32 Num() const;

private:
	FTessaronPromptRegistry() = default;
	FTessaronPromptRegistry(const FTessaronPromptRegistry&) = delete;
	FTessaronPromptRegistry& operator=(const FTessaronPromptRegistry&) = delete;

	mutable FCriticalSection Lock;
	TMap<FString, FTessaronPromptInfo> Prompts;
};
