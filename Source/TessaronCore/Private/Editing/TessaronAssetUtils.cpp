#include "TessaronAssetUtils.h"

#include "AssetRegistry/ARFilter.h"
#include "AssetRegistry/AssetRegistryModule.h"
#include "AssetRegistry/IAssetRegistry.h"
#include "Misc/PackageName.h"
#include "TessaronLog.h"
#include "UObject/Package.h"
#include "UObject/SoftObjectPath.h"
#include "UObject/UObjectGlobals.h"

namespace TessaronAssetUtilsDetail
{
	// The names LoadAssetByPath works with, split from a resolved path.
	struct FAssetPathParts
	{
		FString PackageName;
		// The object's name inside the package, cut before any ":" sub-object part.
		FString AssetName;
		FString ObjectPath;
	};

	FAssetPathParts Split(const FString& Resolved)
	{
		FAssetPathParts Parts;
		int32 Dot = INDEX_NONE;
		if (Resolved.FindLastChar(TEXT('.'), Dot))
		{
			Parts.PackageName = Resolved.Left(Dot);
			Parts.AssetName = Resolved.Mid(Dot + 1);
			Parts.ObjectPath = Resolved;
		}
		else
		{
			int32 Slash = INDEX_NONE;
			Resolved.FindLastChar(TEXT('/'), Slash);
			Parts.AssetName = Resolved.Mid(Slash + 1);
			Parts.PackageName = Resolved;
			Parts.ObjectPath = Resolved + TEXT(".") + Parts.AssetName;
		}
		int32 Colon = INDEX_NONE;
		if (Parts.AssetName.FindChar(TEXT(':'), Colon))
		{
			Parts.AssetName.LeftInline(Colon);
		}
		return Parts;
	}

	// Client text must name a package under a mounted root: no "..", no drive or disk path, no root of its own.
	// Sub-object names after the package are kept; they never reach the disk.
	bool IsConfinedObjectPath(const FString& ObjectPath)
	{
		int32 Dot = INDEX_NONE;
		if (!ObjectPath.FindChar(TEXT('.'), Dot))
		{
			return false;
		}
		const FString ObjectPart = ObjectPath.Mid(Dot + 1);
		return FPackageName::IsValidLongPackageName(ObjectPath.Left(Dot), true) && !ObjectPart.IsEmpty()
			&& !ObjectPart.Contains(TEXT("/"), ESearchCase::CaseSensitive) && !ObjectPart.Contains(TEXT(".."), ESearchCase::CaseSensitive);
	}

	// The object when it is of the requested class (a null class accepts any).
	UObject* OfClass(UObject* Object, const UClass* Class)
	{
		return Object && (!Class || Object->IsA(Class)) ? Object : nullptr;
	}
}

FString FTessaronAssetUtils::ResolveAssetPath(const FString& Path)
{
	FString Resolved = Path.TrimStartAndEnd();
	Resolved.ReplaceInline(TEXT("\\"), TEXT("/"), ESearchCase::CaseSensitive);
	static const FString ContentRoot(TEXT("/Content/"));
	static const FString GameRoot(TEXT("/Game/"));
	if (Resolved.StartsWith(ContentRoot, ESearchCase::IgnoreCase))
	{
		Resolved = GameRoot + Resolved.RightChop(ContentRoot.Len());
	}
	else if (!Resolved.StartsWith(TEXT("/"), ESearchCase::CaseSensitive))
	{
		Resolved = GameRoot + Resolved;
	}
	for (const FString& Extension : {FPackageName::GetAssetPackageExtension(), FPackageName::GetMapPackageExtension()})
	{
		if (Resolved.EndsWith(Extension, ESearchCase::IgnoreCase))
		{
			Resolved.LeftChopInline(Extension.Len());
			break;
		}
	}
	return Resolved;
}

bool FTessaronAssetUtils::AssetExists(const FString& Path)
{
	using namespace TessaronAssetUtilsDetail;
	// A package name stands for its asset of the same name, as in LoadAssetByPath.
	const FString ObjectPath = Split(ResolveAssetPath(Path)).ObjectPath;
	if (!IsConfinedObjectPath(ObjectPath))
	{
		return false;
	}
	return FAssetRegistryModule::GetRegistry().GetAssetByObjectPath(FSoftObjectPath(ObjectPath)).IsValid();
}

FString FTessaronAssetUtils::GetAssetName(const FString& Path)
{
	return FPackageName::GetShortName(Path);
}

TArray<FAssetData> FTessaronAssetUtils::GetAssetsByClass(const FTopLevelAssetPath& ClassPath, const FString& PackagePath)
{
	TArray<FAssetData> Assets;
	FARFilter Filter;
	Filter.ClassPaths.Add(ClassPath);
	Filter.bRecursiveClasses = false;
	if (!PackagePath.IsEmpty())
	{
		if (!FPackageName::IsValidTextForLongPackageName(PackagePath))
		{
			return Assets;
		}
		Filter.PackagePaths.Add(FName(*PackagePath));
		Filter.bRecursivePaths = true;
	}
	FAssetRegistryModule::GetRegistry().GetAssets(Filter, Assets);
	return Assets;
}

UObject* FTessaronAssetUtils::LoadAssetByPath(UClass* Class, const FString& Path)
{
	using namespace TessaronAssetUtilsDetail;
	if (Path.IsEmpty())
	{
		return nullptr;
	}
	UClass* LoadClass = Class ? Class : UObject::StaticClass();
	const FAssetPathParts Parts = Split(ResolveAssetPath(Path));

	if (IsConfinedObjectPath(Parts.ObjectPath))
	{
		// Cheapest first: the registry's record, then a package already in memory, then the loader.
		if (IAssetRegistry* Registry = IAssetRegistry::Get())
		{
			const FAssetData Record = Registry->GetAssetByObjectPath(FSoftObjectPath(Parts.ObjectPath));
			if (Record.IsValid())
			{
				if (UObject* Asset = Record.GetAsset())
				{
					return OfClass(Asset, Class);
				}
			}
		}
		if (UPackage* Package = FindPackage(nullptr, *Parts.PackageName))
		{
			if (UObject* Asset = StaticFindObject(UObject::StaticClass(), Package, *Parts.AssetName))
			{
				return OfClass(Asset, Class);
			}
		}
		// The loader's own "not found" lines would repeat the one warning below.
		if (UObject* Loaded = OfClass(StaticLoadObject(LoadClass, nullptr, *Parts.ObjectPath, nullptr, LOAD_NoWarn), Class))
		{
			return Loaded;
		}
		if (Class && Class != UObject::StaticClass())
		{
			if (UObject* Loaded = OfClass(StaticLoadObject(UObject::StaticClass(), nullptr, *Parts.ObjectPath, nullptr, LOAD_NoWarn), Class))
			{
				return Loaded;
			}
		}
	}
	UE_LOG(LogTessaron, Warning, TEXT("Failed to load asset: %s (tried: %s)"), *Path, *Parts.ObjectPath);
	return nullptr;
}

UObject* FTessaronAssetUtils::LoadAssetByPath(const FString& Path)
{
	return LoadAssetByPath(UObject::StaticClass(), Path);
}

UPackage* FTessaronAssetUtils::LoadPackageByPath(const FString& Path)
{
	const FString Resolved = ResolveAssetPath(Path);
	UPackage* Package = FPackageName::IsValidLongPackageName(Resolved, true) ? LoadPackage(nullptr, *Resolved, LOAD_None) : nullptr;
	if (!Package)
	{
		UE_LOG(LogTessaron, Warning, TEXT("Failed to load package: %s"), *Resolved);
	}
	return Package;
}
