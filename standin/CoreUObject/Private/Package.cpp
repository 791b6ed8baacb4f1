// UPackage: the dirty flag, the package's asset and the package events.
#include "UObject/Package.h"

#include "ObjectInternals.h"

#include "UObject/UObjectGlobals.h"
#include "UObject/UObjectHash.h"

// Tracks whether a package has unsaved changes, picks the object that counts as its asset, and
// keeps text metadata for the objects inside it. The events are static, so a listener hears about
// every package and gets the one concerned as an argument. Metadata is a map per object inside the
// package's store, and an entry stays until it is removed. ForgetMetaDataOf therefore walks the
// object table and drops the given objects from the stores of the packages that remain.
FOnPackageDirtyStateChanged UPackage::PackageDirtyStateChangedEvent;
FOnPackageMarkedDirty UPackage::PackageMarkedDirtyEvent;
FOnPackageSavedWithContext UPackage::PackageSavedWithContextEvent;

void UPackage::SetDirtyFlag(bool bIsDirty)
{
	if (this == GetTransientPackage() || bDirty == bIsDirty)
	{
		return;
	}
	// The flag is set before the broadcast so that listeners read the new state; a call that
	// changes nothing never gets here.
	bDirty = bIsDirty;
	PackageDirtyStateChangedEvent.Broadcast(this);
}

UObject* UPackage::FindAssetInPackage(EObjectFlags RequiredTopLevelFlags) const
{
	UObject* Asset = nullptr;
	// The final false limits the search to direct children. The first match wins, except that a
	// World found later replaces it.
	ForEachObjectWithOuter(this, [&Asset, RequiredTopLevelFlags](UObject* Object) {
		if (!Object->IsAsset() || (RequiredTopLevelFlags != RF_NoFlags && !Object->HasAnyFlags(RequiredTopLevelFlags)))
		{
			return;
		}
		// A map package's asset is its world, whatever else it holds.
		if (!Asset || Object->GetClass()->GetName() == TEXT("World"))
		{
			Asset = Object;
		}
	}, false);
	return Asset;
}

void FMetaData::SetValue(const UObject* Object, FName Key, const TCHAR* Value)
{
	// A null value is stored as empty text, so HasValue then answers true although GetValue
	// returns the same empty text as for a missing key.
	ObjectMetaDataMap.FindOrAdd(Object).Add(Key, FString(Value ? Value : TEXT("")));
}

const FString& FMetaData::GetValue(const UObject* Object, FName Key) const
{
	// Static because the function returns a reference, which must outlive the call.
	static const FString None;
	const TMap<FName, FString>* Values = ObjectMetaDataMap.Find(Object);
	const FString* Found = Values ? Values->Find(Key) : nullptr;
	return Found ? *Found : None;
}

bool FMetaData::HasValue(const UObject* Object, FName Key) const
{
	const TMap<FName, FString>* Values = ObjectMetaDataMap.Find(Object);
	return Values && Values->Contains(Key);
}

void FMetaData::RemoveValue(const UObject* Object, FName Key)
{
	if (TMap<FName, FString>* Values = ObjectMetaDataMap.Find(Object))
	{
		Values->Remove(Key);
	}
}

const TMap<FName, FString>* FMetaData::GetMapForObject(const UObject* Object) const
{
	return ObjectMetaDataMap.Find(Object);
}

void FMetaData::ForgetObjects(const TSet<const UObject*>& Objects)
{
	for (const UObject* Object : Objects)
	{
		ObjectMetaDataMap.Remove(Object);
	}
}

namespace StandIn::Private
{
	void ForgetMetaDataOf(const TSet<const UObject*>& Objects)
	{
		// Garbage packages too: one the collector keeps still answers for its objects.
		for (UObject* Object : AllObjectsSnapshot())
		{
			// An object without an outer may be a package; one that is itself in Objects is
			// skipped and its store left alone.
			if (UPackage* Package = Object->GetOuter() ? nullptr : Cast<UPackage>(Object); Package && !Objects.Contains(Package))
			{
				Package->GetMetaData().ForgetObjects(Objects);
			}
		}
	}
}
