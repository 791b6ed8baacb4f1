#include "PackageTools.h"

#include "Misc/PackageName.h"
#include "StandIn/PackageFiles.h"
#include "UObject/Package.h"
#include "UObject/UObjectGlobals.h"

bool UPackageTools::ReloadPackages(const TArray<UPackage*>& PackagesToReload, FText& OutErrorMessage, const EReloadPackagesInteractionMode InteractionMode)
{
	bool bAll = true;
	FString Errors;
	for (UPackage* Package : PackagesToReload)
	{
		if (!Package)
		{
			continue;
		}
		const FString Name = Package->GetName();
		if (!FPackageName::DoesPackageExist(Name))
		{
			Errors += FString::Printf(TEXT("%s has no file to reload. "), *Name);
			bAll = false;
			continue;
		}
		// The engine loads the file beside the live package and swaps the objects over; the stand-in forgets
		// the live one first, so a holder of an old object sees a garbage object.
		StandIn::DiscardPackage(Package);
		if (!LoadPackage(nullptr, *Name, LOAD_None))
		{
			Errors += FString::Printf(TEXT("%s did not load. "), *Name);
			bAll = false;
		}
	}
	OutErrorMessage = FText::FromString(Errors.TrimEnd());
	return bAll;
}
