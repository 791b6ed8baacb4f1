// The stand-in auto-reimport manager: records what it is told to ignore.
#include "AutoReimport/AutoReimportManager.h"

#include "StandIn/Reflection.h"

STANDIN_BEGIN_CLASS(UAutoReimportManager, UObject, "/Script/UnrealEd")
	// A class without reflected members of its own.
	static_cast<void>(sizeof(ThisType));
	STANDIN_CLASS_FLAGS(CLASS_Transient);
STANDIN_END_CLASS()

void UAutoReimportManager::IgnoreNewFile(const FString& Filename)
{
	IgnoredChanges.Add({ TEXT("New"), Filename, FString() });
}

void UAutoReimportManager::IgnoreFileModification(const FString& Filename)
{
	IgnoredChanges.Add({ TEXT("Modification"), Filename, FString() });
}

void UAutoReimportManager::IgnoreMovedFile(const FString& SrcFilename, const FString& DstFilename)
{
	IgnoredChanges.Add({ TEXT("Moved"), SrcFilename, DstFilename });
}

void UAutoReimportManager::IgnoreDeletedFile(const FString& Filename)
{
	IgnoredChanges.Add({ TEXT("Deleted"), Filename, FString() });
}
