/*
 * Holds prompt records by name in one process-wide map, with each access made under the same lock.
 * Registering a name again replaces its record and logs a warning.
 */
#include "TessaronPromptRegistry.h"

#include "Misc/ScopeLock.h"
#include "TessaronLog.h"

FTessaronPromptRegistry& FTessaronPromptRegistry::Get()
{
	static FTessaronPromptRegistry Registry;
	return Registry;
}

void FTessaronPromptRegistry::Register(const FTessaronPromptInfo& Info)
{
	FScopeLock ScopeLock(&Lock);
	if (Prompts.Contains(Info.Name))
	{
		UE_LOG(LogTessaron, Warning, TEXT("Overwriting existing prompt: %s"), *Info.Name);
	}
	Prompts.Add(Info.Name, Info);
	UE_LOG(LogTessaron, Verbose, TEXT("Registered prompt: %s — %s"), *Info.Name, *Info.Description);
}

void FTessaronPromptRegistry::Unregister(const FString& Name)
{
	FScopeLock ScopeLock(&Lock);
	Prompts.Remove(Name);
}

void FTessaronPromptRegistry::UnregisterAll()
{
	FScopeLock ScopeLock(&Lock);
	Prompts.Empty();
}

const FTessaronPromptInfo* FTessaronPromptRegistry::Find(const FString& Name) const
{
	// The lock ends on return, while the pointer leads into the map: it is good only until the
	// registry next changes. GetAll gives copies instead.
	FScopeLock ScopeLock(&Lock);
	return Prompts.Find(Name);
}

TArray<FTessaronPromptInfo> FTessaronPromptRegistry::GetAll() const
{
	TArray<FTessaronPromptInfo> Copies;
	{
		FScopeLock ScopeLock(&Lock);
		Prompts.GenerateValueArray(Copies);
	}
	// Sorted after the lock is released, since the copies belong to this call.
	Copies.Sort([](const FTessaronPromptInfo& A, const FTessaronPromptInfo& B) { return A.Name.Compare(B.Name, ESearchCase::IgnoreCase) < 0; });
	return Copies;
}

int32 FTessaronPromptRegistry::Num() const
{
	FScopeLock ScopeLock(&Lock);
	return Prompts.Num();
}
