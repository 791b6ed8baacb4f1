#include "AssetGen/TessaronPackageBackup.h"

#include "HAL/FileManager.h"
#include "Misc/FileHelper.h"
#include "Misc/Guid.h"
#include "Misc/PackageName.h"
#include "PackageTools.h"
#include "TessaronLog.h"
#include "UObject/Package.h"
#include "UObject/UObjectGlobals.h"

void FTessaronPackageBackup::Keep(const FString& PackageName)
{
	FString Filename;
	if (!FPackageName::DoesPackageExist(PackageName, &Filename))
	{
		return;
	}
	FKept Entry{ PackageName, FPaths::ConvertRelativePathToFull(Filename), {} };
	if (FFileHelper::LoadFileToArray(Entry.Bytes, *Entry.Filename))
	{
		Kept.Add(MoveTemp(Entry));
	}
	else
	{
		UE_LOG(LogTessaron, Warning, TEXT("%s could not be read before the import: a failed import cannot put it back"), *Entry.Filename);
	}
}

bool FTessaronPackageBackup::Restore(FString& OutError) const
{
	IFileManager& Files = IFileManager::Get();
	TArray<FString> Errors;
	TArray<UPackage*> Reload;
	for (const FKept& Entry : Kept)
	{
		TArray<uint8> Now;
		const bool bSame = FFileHelper::LoadFileToArray(Now, *Entry.Filename) && Now == Entry.Bytes;
		if (!bSame)
		{
			const FString Temporary = Entry.Filename + TEXT(".") + FGuid::NewGuid().ToString(EGuidFormats::Digits) + TEXT(".restore");
			if (!FFileHelper::SaveArrayToFile(Entry.Bytes, *Temporary) || !Files.Move(*Entry.Filename, *Temporary, true, true))
			{
				Files.Delete(*Temporary, false, true, true);
				Errors.Add(FString::Printf(TEXT("could not put back %s"), *Entry.Filename));
				continue;
			}
		}
		if (UPackage* Package = FindPackage(nullptr, *Entry.PackageName))
		{
			Reload.Add(Package);
		}
	}
	FText ReloadError;
	if (Reload.Num() > 0 && !UPackageTools::ReloadPackages(Reload, ReloadError, EReloadPackagesInteractionMode::AssumePositive))
	{
		Errors.Add(ReloadError.ToString());
	}
	OutError = FString::Join(Errors, TEXT("; "));
	return Errors.IsEmpty();
}
