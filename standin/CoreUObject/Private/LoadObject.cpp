// The object loader: objects in memory only, until packages are read from disk.
#include "UObject/UObjectGlobals.h"

UObject* StaticLoadObject(UClass* Class, UObject* InOuter, const TCHAR* Name, const TCHAR* Filename, uint32 LoadFlags, UPackageMap* Sandbox,
	bool bAllowObjectReconciliation, const FLinkerInstancingContext* InstancingContext)
{
	if (!Name || !*Name)
	{
		return nullptr;
	}
	if (UObject* Found = StaticFindObject(Class, InOuter, Name))
	{
		return Found;
	}
	const FString Path(Name);
	int32 LastSlash = INDEX_NONE;
	if (!InOuter && Path.StartsWith(TEXT("/")) && !Path.Contains(TEXT(".")) && Path.FindLastChar(TEXT('/'), LastSlash))
	{
		const FString AssetPath = Path + TEXT(".") + Path.RightChop(LastSlash + 1);
		return StaticFindObject(Class, nullptr, *AssetPath);
	}
	return nullptr;
}
