/*
 * Keeps the latest tool calls in a ring buffer guarded by one lock and returns copies of them,
 * newest first. Entries grows to MaxEntries; after that Head marks the oldest record, which the
 * next Append overwrites.
 */
#include "TessaronToolCallLog.h"

#include "Misc/ScopeLock.h"

FTessaronToolCallLog& FTessaronToolCallLog::Get()
{
	static FTessaronToolCallLog Log;
	return Log;
}

void FTessaronToolCallLog::Append(const FTessaronToolCallRecord& Record)
{
	FScopeLock ScopeLock(&Lock);
	if (Entries.Num() >= MaxEntries)
	{
		Entries[Head] = Record;
		Head = (Head + 1) % MaxEntries;
		Count = MaxEntries;
	}
	else
	{
		Entries.Add(Record);
		Count = Entries.Num();
		Head = Count % MaxEntries;
	}
}

TArray<FTessaronToolCallRecord> FTessaronToolCallLog::GetRecent(int32 N) const
{
	FScopeLock ScopeLock(&Lock);
	TArray<FTessaronToolCallRecord> Out;
	if (Count == 0 || N <= 0)
	{
		return Out;
	}
	const int32 Take = FMath::Min(N, Count);
	Out.Reserve(Take);
	for (int32 i = 0; i < Take; ++i)
	{
		// Until the buffer is full, the newest record is the last one. After that it sits just
		// before Head: with MaxEntries 4 and Head 1, i = 0 gives (1 - 0 + 3) % 4 = 0.
		const int32 Index = Count < MaxEntries ? Count - 1 - i : (Head - i + MaxEntries - 1) % MaxEntries;
		Out.Add(Entries[Index]);
	}
	return Out;
}
