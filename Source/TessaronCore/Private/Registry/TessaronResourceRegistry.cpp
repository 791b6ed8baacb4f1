/*
 * Holds resource records by URI in one process-wide map guarded by a single lock. A second
 * registration under the same URI replaces the first and logs a warning.
 */
#include "TessaronResourceRegistry.h"

#include "Misc/ScopeLock.h"
#include "TessaronLog.h"

FTessaronResourceRegistry& FTessaronResourceRegistry::Get()
{
	static FTessaronResourceRegistry Registry;
	return Registry;
}

void FTessaronResourceRegistry::Register(const FTessaronResourceInfo& Info)
{
	FScopeLock ScopeLock(&Lock);
	if (Resources.Contains(Info.Uri))
	{
		UE_LOG(LogTessaron, Warning, TEXT("Overwriting existing resource: %s"), *Info.Uri);
	}
	Resources.Add(Info.Uri, Info);
	UE_LOG(LogTessaron, Verbose, TEXT("Registered resource: %s — %s"), *Info.Uri, *Info.Description);
}

void FTessaronResourceRegistry::Unregister(const FString& Uri)
{
	FScopeLock ScopeLock(&Lock);
	Resources.Remove(Uri);
}

void FTessaronResourceRegistry::UnregisterAll()
{
	FScopeLock ScopeLock(&Lock);
	Resources.Empty();
}

const FTessaronResourceInfo* FTessaronResourceRegistry::Find(const FString& Uri) const
{
	// Null when the URI is unknown. Otherwise the pointer leads into the map and must not be kept
	// across a later Register or Unregister; GetAll gives copies.
	FScopeLock ScopeLock(&Lock);
	return Resources.Find(Uri);
}

TArray<FTessaronResourceInfo> FTessaronResourceRegistry::GetAll() const
{
	TArray<FTessaronResourceInfo> Copies;
	{
		FScopeLock ScopeLock(&Lock);
		Resources.GenerateValueArray(Copies);
	}
	// Gives listings a stable order by URI, whatever the map's own; the lock is already free here.
	Copies.Sort([](const FTessaronResourceInfo& A, const FTessaronResourceInfo& B) { return A.Uri.Compare(B.Uri, ESearchCase::IgnoreCase) < 0; });
	return Copies;
}

int32 FTessaronResourceRegistry::Num() const
{
	FScopeLock ScopeLock(&Lock);
	return Resources.Num();
}
