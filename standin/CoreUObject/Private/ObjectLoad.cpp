// Loading by path. The stand-in's objects all live in memory, so loading is finding; the editor model of
// packages on disk extends StaticLoadObject.
#include "UObject/UObjectGlobals.h"

namespace
{
	// "Class'/Game/A/B.B'" -> "/Game/A/B.B"; "/Game/A/B" -> "/Game/A/B.B".
	FString NormaliseLoadPath(const FString& Name)
	{
		FString Path = Name.TrimStartAndEnd();
		int32 Quote = INDEX_NONE;
		if (!Path.StartsWith(TEXT("/")) && Path.FindChar(TEXT('\''), Quote) && Path.EndsWith(TEXT("'")))
		{
			// Takes what lies between the quotes: in "Class'/Game/A/B.B'" the first quote is at 5
			// and the length is 18, so 11 characters are kept from index 6.
			Path = Path.Mid(Quote + 1, Path.Len() - Quote - 2).TrimQuotes();
		}
		int32 Slash = INDEX_NONE;
		// Only the part from the last slash on is checked for a dot, so "/Game/A.x/B" still
		// becomes "/Game/A.x/B.B".
		if (Path.StartsWith(TEXT("/")) && Path.FindLastChar(TEXT('/'), Slash) && !Path.Mid(Slash).Contains(TEXT(".")))
		{
			Path += TEXT(".") + Path.Mid(Slash + 1);
		}
		return Path;
	}
}

UObject* StaticLoadObject(UClass* Class, UObject* InOuter, const TCHAR* Name, const TCHAR* Filename, uint32 LoadFlags, UPackageMap* Sandbox,
	bool bAllowObjectReconciliation, const FLinkerInstancingContext* InstancingContext)
{
	if (!Name || !*Name)
	{
		return nullptr;
	}
	if (InOuter)
	{
		// With an outer the name is relative to it, so it is passed on without normalising.
		return StaticFindObject(Class, InOuter, Name);
	}
	const FString Path = NormaliseLoadPath(Name);
	// A name that is still not rooted at '/' gives null instead of a search by short name.
	return Path.StartsWith(TEXT("/")) ? StaticFindObject(Class, nullptr, *Path) : nullptr;
}

UClass* StaticLoadClass(UClass* BaseClass, UObject* InOuter, const TCHAR* Name, const TCHAR* Filename, uint32 LoadFlags, UPackageMap* Sandbox)
{
	UClass* Class = Cast<UClass>(StaticLoadObject(UClass::StaticClass(), InOuter, Name, Filename, LoadFlags, Sandbox));
	return Class && (!BaseClass || Class->IsChildOf(BaseClass)) ? Class : nullptr;
}
