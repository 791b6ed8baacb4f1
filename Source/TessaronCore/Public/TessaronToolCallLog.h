#pragma once

#include "CoreMinimal.h"
#include "HAL/CriticalSection.h"
#include "Misc/DateTime.h"

// One tool call as the tools/call handler saw it.
struct FTessaronToolCallRecord
{
	FDateTime Timestamp;
	FString Tool;
	FString Action;
	bool bSuccess = false;
	// On failure the start of the action's error message (the caller cuts it); empty on success.
	FString Error;
};

// The last MaxEntries tool calls, in a ring; read newest first.
class TESSARONCORE_API FTessaronToolCallLog
{
public:
	static constexpr int32 MaxEntries = 100;

	static FTessaronToolCallLog& Get();

	void Append(const FTessaronToolCallRecord& Record);

	// Copies of up to N records, newest first.
	TArray<FTessaronToolCallRecord> GetRecent(int32 N) const;

private:
	FTessaronToolCallLog() = default;
	FTessaronToolCallLog(const FTessaronToolCallLog&) = delete;
	FTessaronToolCallLog& operator=(const FTessaronToolCallLog&) = delete;

	mutable FCriticalSection Lock;
	TArray<FTessaronToolCallRecord> Entries;
	int32 Head = 0;
	int32 Count = 0;
};
