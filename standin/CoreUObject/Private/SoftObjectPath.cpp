/*
 * Holds asset references as text paths and turns them into objects on demand. A path is split into
 * package, asset and an optional sub-path; ToString joins them again, and that string is what
 * lookups and loads use. Resolving only finds objects already in memory, while the load functions
 * try that first and then go to the loader. FSoftObjectPtr adds a weak pointer as a cache over its
 * path.
 */
#include "UObject/SoftObjectPath.h"

#include "TextParsing.h"
#include "UObject/Class.h"
#include "UObject/PropertyHelper.h"
#include "UObject/SoftObjectPtr.h"
#include "UObject/TopLevelAssetPath.h"
#include "UObject/UObjectGlobals.h"

using namespace StandIn::Reflection::Text;

namespace
{
	// "Class'Path'" (the path possibly in double quotes) -> "Path"; other text unchanged.
	FString ExportTextPathToObjectPath(const FString& Text)
	{
		int32 First = INDEX_NONE;
		int32 Last = INDEX_NONE;
		// Needs two separate quotes; text with none or just one is returned as it is.
		if (!Text.FindChar(TEXT('\''), First) || !Text.FindLastChar(TEXT('\''), Last) || Last <= First)
		{
			return Text;
		}
		FString Inner = Text.Mid(First + 1, Last - First - 1);
		if (Inner.Len() >= 2 && Inner.StartsWith(TEXT("\"")) && Inner.EndsWith(TEXT("\"")))
		{
			Inner = Inner.Mid(1, Inner.Len() - 2);
		}
		return Inner;
	}
}

// ---- FTopLevelAssetPath ----

FTopLevelAssetPath::FTopLevelAssetPath(const UObject* InObject)
{
	// Accepts only an object directly inside an outermost object, normally an asset in its
	// package. Null, a package or a nested sub-object leaves the path unset.
	if (InObject && InObject->GetOuter() && !InObject->GetOuter()->GetOuter())
	{
		PackageName = InObject->GetOuter()->GetFName();
		AssetName = InObject->GetFName();
	}
}

// Resets first, so a refused path leaves this empty rather than keeping the old value. "/Game/A.A"
// gives package "/Game/A" and asset "A", "/Game/A" gives a package alone, and anything with a
// sub-object is refused.
bool FTopLevelAssetPath::TrySetPath(const FString& Path)
{
	Reset();
	if (!Path.StartsWith(TEXT("/")) || Path.Contains(TEXT(":")))
	{
		return false;
	}
	int32 Dot = INDEX_NONE;
	if (!Path.FindChar(TEXT('.'), Dot))
	{
		PackageName = FName(*Path);
		return true;
	}
	const FString Asset = Path.Mid(Dot + 1);
	if (Asset.IsEmpty() || Asset.Contains(TEXT(".")))
	{
		return false;
	}
	PackageName = FName(*Path.Left(Dot));
	AssetName = FName(*Asset);
	return true;
}

FString FTopLevelAssetPath::ToString() const
{
	if (PackageName.IsNone())
	{
		return FString();
	}
	return AssetName.IsNone() ? PackageName.ToString() : PackageName.ToString() + TEXT(".") + AssetName.ToString();
}

// ---- FSoftObjectPath ----

FSoftObjectPath::FSoftObjectPath(const UObject* Object)
{
	if (Object)
	{
		SetPath(Object->GetPathName());
	}
}

void FSoftObjectPath::SetPath(FTopLevelAssetPath InAssetPath, FString InSubPathString)
{
	AssetPath = InAssetPath;
	SubPathString = MoveTemp(InSubPathString);
}

// Accepts plain paths and the export form with a class in front. Whatever it cannot use leaves the
// path empty, since the reset comes first.
void FSoftObjectPath::SetPath(const FString& InPath)
{
	Reset();
	FString Path = InPath.TrimStartAndEnd();
	if (Path.IsEmpty() || Path.Equals(TEXT("None"), ESearchCase::CaseSensitive))
	{
		return;
	}
	if (Path.EndsWith(TEXT("'")))
	{
		Path = ExportTextPathToObjectPath(Path);
	}
	if (!Path.StartsWith(TEXT("/")))
	{
		// A short name is no path; the engine refuses it the same way.
		return;
	}
	int32 Dot = INDEX_NONE;
	if (!Path.FindChar(TEXT('.'), Dot))
	{
		AssetPath = FTopLevelAssetPath(FName(*Path), NAME_None);
		return;
	}
	FString Rest = Path.Mid(Dot + 1);
	int32 SubStart = INDEX_NONE;
	FString Sub;
	// The colon is tried first because the sub-path may contain dots. For
	// "/Game/Map.Map:Level.Actor", Rest is "Map:Level.Actor", which splits into asset "Map" and
	// sub-path "Level.Actor". A dot is accepted as separator too, but ToString writes a colon.
	if (Rest.FindChar(TEXT(':'), SubStart) || Rest.FindChar(TEXT('.'), SubStart))
	{
		Sub = Rest.Mid(SubStart + 1);
		Rest.LeftInline(SubStart);
	}
	if (Rest.IsEmpty())
	{
		return;
	}
	AssetPath = FTopLevelAssetPath(FName(*Path.Left(Dot)), FName(*Rest));
	SubPathString = MoveTemp(Sub);
}

void FSoftObjectPath::Reset()
{
	AssetPath.Reset();
	SubPathString.Reset();
}

FString FSoftObjectPath::ToString() const
{
	FString Result = AssetPath.ToString();
	if (!SubPathString.IsEmpty())
	{
		Result += TEXT(":") + SubPathString;
	}
	return Result;
}

UObject* FSoftObjectPath::ResolveObject() const
{
	return IsValid() ? StaticFindObject(UObject::StaticClass(), nullptr, *ToString()) : nullptr;
}

UObject* FSoftObjectPath::TryLoad(FUObjectSerializeContext* InLoadContext) const
{
	if (!IsValid())
	{
		return nullptr;
	}
	// An object already in memory is returned without calling the loader.
	if (UObject* Found = ResolveObject())
	{
		return Found;
	}
	return StaticLoadObject(UObject::StaticClass(), nullptr, *ToString(), nullptr, LOAD_None);
}

bool FSoftObjectPath::ExportTextItem(FString& ValueStr, const FSoftObjectPath& DefaultValue, UObject* Parent, int32 PortFlags,
	UObject* ExportRootScope) const
{
	const FString Path = ToString();
	ValueStr += (PortFlags & PPF_Delimited) ? Quote(Path) : Path;
	return true;
}

bool FSoftObjectPath::ImportTextItem(const TCHAR*& Buffer, int32 PortFlags, UObject* Parent, FOutputDevice* ErrorText, FArchive* InSerializingArchive)
{
	FString Imported;
	// For "Class'/Game/A.A'" the first token is just "Class", and At stops on the single quote.
	const TCHAR* At = FPropertyHelpers::ReadToken(Buffer, Imported, true);
	if (!At)
	{
		return false;
	}
	if (*At == TEXT('\''))
	{
		// "Class'/Game/Path.Path'": the path follows in single quotes.
		Imported.Reset();
		At = FPropertyHelpers::ReadToken(At + 1, Imported, true);
		if (!At || *At != TEXT('\''))
		{
			return false;
		}
		++At;
	}
	// The caller's position moves only once the whole value has parsed; the failing returns above
	// leave it and the stored path as they were.
	Buffer = At;
	SetPath(Imported.Equals(TEXT("None"), ESearchCase::IgnoreCase) ? FString() : Imported);
	return true;
}

// ---- FSoftClassPath ----

FSoftClassPath::FSoftClassPath(const UClass* Class)
	: FSoftObjectPath(static_cast<const UObject*>(Class))
{
}

UClass* FSoftClassPath::ResolveClass() const
{
	return Cast<UClass>(ResolveObject());
}

UClass* FSoftClassPath::TryLoadClassChildOf(const UClass* Base) const
{
	UClass* Class = Cast<UClass>(TryLoad());
	// A null Base accepts any class. A class that loads but does not derive from Base gives null.
	return Class && (!Base || Class->IsChildOf(Base)) ? Class : nullptr;
}

// ---- FSoftObjectPtr ----

FSoftObjectPtr& FSoftObjectPtr::operator=(const UObject* InObject)
{
	// The weak pointer does not keep the object alive; the path stored beside it allows it to be
	// found again later.
	WeakPtr = InObject;
	ObjectID = FSoftObjectPath(InObject);
	return *this;
}

UObject* FSoftObjectPtr::Get() const
{
	// When the cached object is gone or was never set, the path is looked up again and the result
	// cached, so an object loaded later is picked up.
	if (UObject* Object = WeakPtr.Get())
	{
		return Object;
	}
	UObject* Object = ObjectID.ResolveObject();
	WeakPtr = Object;
	return Object;
}

UObject* FSoftObjectPtr::LoadSynchronous() const
{
	if (UObject* Object = Get())
	{
		return Object;
	}
	UObject* Object = ObjectID.TryLoad();
	WeakPtr = Object;
	return Object;
}
