// UPackage: the dirty flag, the package's asset and the package events.
#include "UObject/Package.h"

#include "UObject/UObjectGlobals.h"
#include "UObject/UObjectHash.h"

FOnPackageDirtyStateChanged UPackage::PackageDirtyStateChangedEvent;
FOnPackageMarkedDirty UPackage::PackageMarkedDirtyEvent;
FOnPackageSavedWithContext UPackage::PackageSavedWithContextEvent;

void UPackage::SetDirtyFlag(bool bIsDirty)
{
	if (this == GetTransientPackage() || bDirty == bIsDirty)
	{
		return;
	}
	bDirty = bIsDirty;
	PackageDirtyStateChangedEvent.Broadcast(this);
}

UObject* UPackage::FindAssetInPackage(EObjectFlags RequiredTopLevelFlags) const
{
	UObject* Asset = nullptr;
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
