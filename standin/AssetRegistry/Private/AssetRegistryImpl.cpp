// The stand-in's asset registry: records read from package files (without loading them), assets announced
// in memory, and the assets of loaded packages.
#include "AssetRegistryImpl.h"

#include "HAL/FileManager.h"
#include "Misc/PackageName.h"
#include "Misc/Paths.h"
#include "StandIn/PackageFiles.h"
#include "UObject/Package.h"
#include "UObject/UObjectGlobals.h"
#include "UObject/UObjectHash.h"

// Answers asset queries by merging live objects with a cache of records, one per long package
// name. The cache fills on first use: EnsureScanned compares the mounted roots with those last
// scanned and calls ScanAll when they differ, so even const queries may rewrite it. Candidates
// merges the two sources, Matches applies a filter, and results are sorted by path. Package saves
// and the explicit scans refresh records from files, while AssetCreated, AssetDeleted and
// AssetRenamed edit them directly and then broadcast.
DEFINE_LOG_CATEGORY_STATIC(LogAssetRegistry, Log, All);

namespace
{
	// The slash added to the prefix keeps "/Game/Foo" from matching "/Game/FooBar". Folder must
	// come without a trailing slash, or the prefix would end in two.
	bool IsUnderFolder(FName PackagePath, const FString& Folder, bool bRecursive)
	{
		const FString Path = PackagePath.ToString();
		return Path.Equals(Folder, ESearchCase::IgnoreCase) || (bRecursive && Path.StartsWith(Folder + TEXT("/"), ESearchCase::IgnoreCase));
	}

	// The content folder of a mounted root ("/Game/" -> "<Project>/Content/").
	FString ContentFolderOf(const FString& Root)
	{
		FString Folder;
		// An unmounted root gives an empty string, which ScanFolder takes as nothing to scan.
		return FPackageName::TryConvertLongPackageNameToFilename(Root, Folder) ? Folder : FString();
	}

	// A class path and, when asked, those of its subclasses (minus the excluded ones and theirs).
	TSet<FTopLevelAssetPath> ExpandClasses(const FARFilter& Filter)
	{
		TSet<FTopLevelAssetPath> Result;
		for (const FTopLevelAssetPath& ClassPath : Filter.ClassPaths)
		{
			Result.Add(ClassPath);
			if (!Filter.bRecursiveClasses)
			{
				continue;
			}
			// Subclasses can be found only for a class that exists in memory. Otherwise the path
			// itself stays in the set, so records read from files can still match it.
			UClass* Class = Cast<UClass>(StaticFindObject(UClass::StaticClass(), nullptr, *ClassPath.ToString()));
			TArray<UClass*> Derived;
			if (Class)
			{
				GetDerivedClasses(Class, Derived);
			}
			for (UClass* Child : Derived)
			{
				Result.Add(FTopLevelAssetPath(Child));
			}
		}
		for (const FTopLevelAssetPath& Excluded : Filter.RecursiveClassPathsExclusionSet)
		{
			// Exclusions are applied last, so they win over a class that was named or derived
			// above.
			Result.Remove(Excluded);
			if (UClass* Class = Cast<UClass>(StaticFindObject(UClass::StaticClass(), nullptr, *Excluded.ToString())))
			{
				TArray<UClass*> Derived;
				GetDerivedClasses(Class, Derived);
				for (UClass* Child : Derived)
				{
					Result.Remove(FTopLevelAssetPath(Child));
				}
			}
		}
		return Result;
	}

	// Conditions of different kinds must all hold. Within the package, path, object and class
	// lists one match is enough, and an empty list does not restrict.
	bool Matches(const FAssetData& Asset, const FARFilter& Filter, const TSet<FTopLevelAssetPath>& Classes)
	{
		if (Filter.PackageNames.Num() > 0 && !Filter.PackageNames.Contains(Asset.PackageName))
		{
			return false;
		}
		if (Filter.PackagePaths.Num() > 0
			&& !Filter.PackagePaths.ContainsByPredicate([&](FName Path) { return IsUnderFolder(Asset.PackagePath, Path.ToString(), Filter.bRecursivePaths); }))
		{
			return false;
		}
		if (Filter.SoftObjectPaths.Num() > 0 && !Filter.SoftObjectPaths.Contains(Asset.GetSoftObjectPath()))
		{
			return false;
		}
		// This tests the filter's own list, not the expanded set: if the exclusions emptied the
		// set, nothing may match, rather than everything.
		if (Filter.ClassPaths.Num() > 0 && !Classes.Contains(Asset.AssetClassPath))
		{
			return false;
		}
		for (const TPair<FName, TOptional<FString>>& Tag : Filter.TagsAndValues)
		{
			const FAssetDataTagMapSharedView::FFindTagResult Found = Asset.TagsAndValues.FindTag(Tag.Key);
			// A tag without a value asks only that the tag is present; with a value, the strings
			// must be equal.
			if (!Found.IsSet() || (Tag.Value.IsSet() && Found.GetValue() != Tag.Value.GetValue()))
			{
				return false;
			}
		}
		// One forbidden flag is enough to reject, but all required flags must be present: with
		// 0b11 required, a package with 0b01 fails. A requirement of 0 lets every package through.
		if ((Asset.PackageFlags & Filter.WithoutPackageFlags) != 0 || (Asset.PackageFlags & Filter.WithPackageFlags) != Filter.WithPackageFlags)
		{
			return false;
		}
		return true;
	}

	void SortByObjectPath(TArray<FAssetData>& Assets)
	{
		Assets.Sort([](const FAssetData& A, const FAssetData& B) {
			return A.GetObjectPathString().Compare(B.GetObjectPathString(), ESearchCase::IgnoreCase) < 0;
		});
	}

	bool IsListedPackage(const UPackage* Package)
	{
		return Package && !Package->GetOuter() && !Package->IsGarbage() && Package != GetTransientPackage() && !Package->HasAnyFlags(RF_Transient)
			&& !Package->HasAnyPackageFlags(PKG_CompiledIn);
	}
}

FStandInAssetRegistry::FStandInAssetRegistry()
{
	// AddRaw does not keep this object alive, so the destructor must remove the handle, or a later
	// save would call into a destroyed registry.
	SavedHandle = UPackage::PackageSavedWithContextEvent.AddRaw(this, &FStandInAssetRegistry::OnPackageSaved);
}

FStandInAssetRegistry::~FStandInAssetRegistry()
{
	UPackage::PackageSavedWithContextEvent.Remove(SavedHandle);
}

void FStandInAssetRegistry::EnsureScanned() const
{
	TArray<FString> Roots;
	FPackageName::QueryRootContentPaths(Roots);
	FString Mounts;
	for (const FString& Root : Roots)
	{
		// Each root is joined with its folder, so a root that is added, removed or moved to
		// another folder changes the string and triggers a new scan.
		Mounts += Root + TEXT("=") + ContentFolderOf(Root) + TEXT(";");
	}
	if (!bScanned || Mounts != ScannedMounts)
	{
		ScannedMounts = Mounts;
		ScanAll();
	}
}

void FStandInAssetRegistry::ScanAll() const
{
	// Set before the work starts, so a query made while packages load below does not begin another
	// full scan through EnsureScanned.
	bScanned = true;
	Records.Reset();
	Folders.Reset();
	TArray<FString> Roots;
	FPackageName::QueryRootContentPaths(Roots);
	for (const FString& Root : Roots)
	{
		ScanFolder(Root, ContentFolderOf(Root));
	}
	// Engine content built in memory stands for files that would be on disk.
	for (const FString& BuiltIn : StandIn::GetBuiltInPackageNames())
	{
		if (UPackage* Package = LoadPackage(nullptr, *BuiltIn, LOAD_NoWarn))
		{
			// These records keep an empty Filename, which is how ScanPathsSynchronous knows to
			// leave them alone.
			FPackageRecord& Record = Records.FindOrAdd(BuiltIn);
			ForEachObjectWithOuter(Package, [&Record](UObject* Object) {
				if (Object->IsAsset())
				{
					Record.Assets.Add(FAssetData(Object));
				}
			}, false);
			Folders.Add(FPackageName::GetLongPackagePath(BuiltIn));
		}
	}
}

void FStandInAssetRegistry::ScanFolder(const FString& Root, const FString& ContentDir) const
{
	if (ContentDir.IsEmpty() || !FPaths::DirectoryExists(ContentDir))
	{
		return;
	}
	// Root must end in a slash, which is cut here: "/Game/" becomes "/Game".
	const FString RootFolder = Root.LeftChop(1);
	Folders.Add(RootFolder);
	IFileManager::Get().IterateDirectoryRecursively(*ContentDir, [this, &ContentDir, &RootFolder](const TCHAR* Path, bool bIsDirectory) {
		const FString Entry(Path);
		if (bIsDirectory)
		{
			// ContentDir has to end in a slash too: taking "<Project>/Content/" off
			// "<Project>/Content/Maps" leaves "Maps", stored as "/Game/Maps".
			FString Relative = Entry.RightChop(ContentDir.Len());
			Relative.RemoveFromEnd(TEXT("/"));
			Folders.Add(RootFolder + TEXT("/") + Relative);
		}
		else if (FPackageName::IsPackageExtension(*FPaths::GetExtension(Entry, true)))
		{
			ReadPackageFile(Entry);
		}
		// Returning false would end the walk at this entry.
		return true;
	});
}

void FStandInAssetRegistry::ReadPackageFile(const FString& Filename) const
{
	FString PackageName;
	if (!FPackageName::TryConvertFilenameToLongPackageName(Filename, PackageName))
	{
		return;
	}
	StandIn::FPackageFileSummary Summary;
	FString Error;
	if (!StandIn::ReadPackageFileSummary(Filename, Summary, Error))
	{
		UE_LOG(LogAssetRegistry, Warning, TEXT("%s"), *Error);
		// An unreadable file also loses its earlier record, so queries stop returning assets the
		// file can no longer confirm.
		Records.Remove(PackageName);
		return;
	}
	const FName PackagePath(*FPackageName::GetLongPackagePath(PackageName));
	// The file's extension alone decides the flags, so for assets read from disk the package flag
	// filters can only tell maps from the rest.
	const uint32 Flags = FPaths::GetExtension(Filename, true).Equals(FPackageName::GetMapPackageExtension(), ESearchCase::IgnoreCase) ? PKG_ContainsMap : PKG_None;
	FPackageRecord Record;
	Record.Filename = Filename;
	for (const StandIn::FPackageFileAsset& Asset : Summary.Assets)
	{
		Record.Assets.Add(FAssetData(FName(*PackageName), PackagePath, FName(*Asset.Name), FTopLevelAssetPath(Asset.ClassPath), Asset.Tags, Flags));
	}
	// The new record replaces the old one whole, so assets that are no longer in the file
	// disappear.
	Records.Add(PackageName, MoveTemp(Record));
	Folders.Add(PackagePath.ToString());
}

TArray<FAssetData> FStandInAssetRegistry::Candidates(bool bIncludeOnlyOnDiskAssets) const
{
	EnsureScanned();
	TArray<FAssetData> Result;
	TSet<FString> InMemory;
	if (!bIncludeOnlyOnDiskAssets)
	{
		// One pass over the objects: loaded packages, and the assets directly inside them.
		TArray<UObject*> Objects;
		GetObjectsOfClass(UObject::StaticClass(), Objects);
		for (UObject* Object : Objects)
		{
			const UPackage* Package = Object->GetOuter() ? nullptr : Cast<UPackage>(Object);
			if (Package && IsListedPackage(Package))
			{
				// The name is noted even if the package holds no assets. Its record is then
				// skipped below, so an asset removed in memory does not come back from the file.
				// With on-disk assets only, this set stays empty and every record counts.
				InMemory.Add(Package->GetName());
			}
			else if (Object->IsAsset())
			{
				Result.Add(FAssetData(Object));
			}
		}
	}
	for (const TPair<FString, FPackageRecord>& Record : Records)
	{
		if (!InMemory.Contains(Record.Key))
		{
			Result.Append(Record.Value.Assets);
		}
	}
	return Result;
}

bool FStandInAssetRegistry::GetAssets(const FARFilter& Filter, TArray<FAssetData>& OutAssetData, bool bSkipARFilteredAssets) const
{
	const TSet<FTopLevelAssetPath> Classes = ExpandClasses(Filter);
	for (FAssetData& Asset : Candidates(Filter.bIncludeOnlyOnDiskAssets))
	{
		if (Matches(Asset, Filter, Classes))
		{
			// Candidates returns copies, so moving out of them leaves the cached records intact.
			OutAssetData.Add(MoveTemp(Asset));
		}
	}
	// Results are added to what the caller passed in, and the sort covers the whole array, earlier
	// entries included.
	SortByObjectPath(OutAssetData);
	return true;
}

bool FStandInAssetRegistry::GetAssetsByPackageName(FName PackageName, TArray<FAssetData>& OutAssetData, bool bIncludeOnlyOnDiskAssets,
	bool bSkipARFilteredAssets) const
{
	FARFilter Filter;
	// The wrappers from here on set only the fields they need; the lists left empty do not
	// restrict.
	Filter.PackageNames.Add(PackageName);
	Filter.bIncludeOnlyOnDiskAssets = bIncludeOnlyOnDiskAssets;
	return GetAssets(Filter, OutAssetData, bSkipARFilteredAssets);
}

bool FStandInAssetRegistry::GetAssetsByPath(FName PackagePath, TArray<FAssetData>& OutAssetData, bool bRecursive, bool bIncludeOnlyOnDiskAssets) const
{
	FARFilter Filter;
	Filter.PackagePaths.Add(PackagePath);
	Filter.bRecursivePaths = bRecursive;
	Filter.bIncludeOnlyOnDiskAssets = bIncludeOnlyOnDiskAssets;
	return GetAssets(Filter, OutAssetData);
}

bool FStandInAssetRegistry::GetAssetsByClass(FTopLevelAssetPath ClassPathName, TArray<FAssetData>& OutAssetData, bool bSearchSubClasses) const
{
	FARFilter Filter;
	Filter.ClassPaths.Add(ClassPathName);
	Filter.bRecursiveClasses = bSearchSubClasses;
	return GetAssets(Filter, OutAssetData);
}

bool FStandInAssetRegistry::GetAssetsByTags(const TArray<FName>& AssetTags, TArray<FAssetData>& OutAssetData) const
{
	// Any of the tags.
	for (FAssetData& Asset : Candidates(false))
	{
		if (AssetTags.ContainsByPredicate([&Asset](FName Tag) { return Asset.TagsAndValues.Contains(Tag); }))
		{
			OutAssetData.Add(MoveTemp(Asset));
		}
	}
	SortByObjectPath(OutAssetData);
	return true;
}

bool FStandInAssetRegistry::GetAssetsByTagValues(const TMultiMap<FName, FString>& AssetTagsAndValues, TArray<FAssetData>& OutAssetData) const
{
	// Any of the tag and value pairs.
	for (FAssetData& Asset : Candidates(false))
	{
		for (const TPair<FName, FString>& Pair : AssetTagsAndValues)
		{
			const FAssetDataTagMapSharedView::FFindTagResult Found = Asset.TagsAndValues.FindTag(Pair.Key);
			if (Found.IsSet() && Found.GetValue() == Pair.Value)
			{
				OutAssetData.Add(MoveTemp(Asset));
				// The asset has just been moved from, so testing further pairs would read an
				// emptied entry, and a second match would add it twice.
				break;
			}
		}
	}
	SortByObjectPath(OutAssetData);
	return true;
}

bool FStandInAssetRegistry::GetAllAssets(TArray<FAssetData>& OutAssetData, bool bIncludeOnlyOnDiskAssets) const
{
	FARFilter Filter;
	Filter.bIncludeOnlyOnDiskAssets = bIncludeOnlyOnDiskAssets;
	return GetAssets(Filter, OutAssetData);
}

FAssetData FStandInAssetRegistry::GetAssetByObjectPath(const FSoftObjectPath& ObjectPath, bool bIncludeOnlyOnDiskAssets, bool bSkipARFilteredAssets) const
{
	// A path to an object inside an asset is refused here, as is a null path.
	if (ObjectPath.IsNull() || !ObjectPath.IsAsset())
	{
		return FAssetData();
	}
	EnsureScanned();
	if (!bIncludeOnlyOnDiskAssets)
	{
		// The live object comes first, since it can hold changes that the record, read from a
		// file, does not have.
		UObject* Object = StaticFindObject(UObject::StaticClass(), nullptr, *ObjectPath.ToString());
		if (Object && Object->IsAsset())
		{
			return FAssetData(Object);
		}
	}
	if (const FPackageRecord* Record = Records.Find(ObjectPath.GetLongPackageName()))
	{
		for (const FAssetData& Asset : Record->Assets)
		{
			if (Asset.AssetName == ObjectPath.GetAssetFName())
			{
				return Asset;
			}
		}
	}
	return FAssetData();
}

bool FStandInAssetRegistry::HasAssets(const FName PackagePath, const bool bRecursive) const
{
	TArray<FAssetData> Assets;
	GetAssetsByPath(PackagePath, Assets, bRecursive);
	return Assets.Num() > 0;
}

void FStandInAssetRegistry::GetSubPaths(const FString& InBasePath, TArray<FString>& OutPathList, bool bInRecurse) const
{
	TSet<FString> All = Folders;
	for (const FAssetData& Asset : Candidates(false))
	{
		All.Add(Asset.PackagePath.ToString());
	}
	// Every parent of a folder is a folder too.
	for (const FString& Folder : All.Array())
	{
		FString Parent = Folder;
		int32 Slash = INDEX_NONE;
		// Stopping at the leading slash keeps "/" out: "/Game/A/B" adds "/Game/A" and "/Game".
		while (Parent.FindLastChar(TEXT('/'), Slash) && Slash > 0)
		{
			Parent.LeftInline(Slash);
			All.Add(Parent);
		}
	}
	FString Base = InBasePath;
	// "/Game/" and "/Game" give the same result. A base of "/" becomes empty, so the prefix below
	// is "/" and a call without recursion lists just the roots.
	Base.RemoveFromEnd(TEXT("/"));
	TArray<FString> Found;
	for (const FString& Folder : All)
	{
		if (!Folder.StartsWith(Base + TEXT("/"), ESearchCase::IgnoreCase))
		{
			continue;
		}
		const FString Rest = Folder.RightChop(Base.Len() + 1);
		// Under "/Game", the folder "/Game/A/B" leaves "A/B", whose slash marks it as deeper than
		// a direct child.
		if (!Rest.IsEmpty() && (bInRecurse || !Rest.Contains(TEXT("/"))))
		{
			Found.Add(Folder);
		}
	}
	Found.Sort([](const FString& A, const FString& B) { return A.Compare(B, ESearchCase::IgnoreCase) < 0; });
	OutPathList.Append(Found);
}

void FStandInAssetRegistry::ScanPathsSynchronous(const TArray<FString>& InPaths, bool bForceRescan, bool bIgnoreDenyListScanFilters)
{
	EnsureScanned();
	for (const FString& Path : InPaths)
	{
		FString Folder = Path;
		Folder.RemoveFromEnd(TEXT("/"));
		FString ContentDir;
		// A path that lies under no mounted root is skipped without an error.
		if (Folder.StartsWith(TEXT("/")) && FPackageName::TryConvertLongPackageNameToFilename(Folder + TEXT("/"), ContentDir))
		{
			// Records under the folder go; what is on disk now comes back.
			TArray<FString> Stale;
			for (const TPair<FString, FPackageRecord>& Record : Records)
			{
				// Only records that came from a file are dropped. Those without a Filename, built
				// in or announced by AssetCreated, would not be brought back by reading the disk.
				if (!Record.Value.Filename.IsEmpty() && (Record.Key.StartsWith(Folder + TEXT("/"), ESearchCase::IgnoreCase)))
				{
					Stale.Add(Record.Key);
				}
			}
			for (const FString& Key : Stale)
			{
				// Removal waits until the loop above is done, because the map must not change
				// while it is iterated.
				Records.Remove(Key);
			}
			ScanFolder(Folder + TEXT("/"), ContentDir);
		}
	}
}

void FStandInAssetRegistry::ScanFilesSynchronous(const TArray<FString>& InFilePaths, bool bForceRescan)
{
	EnsureScanned();
	for (const FString& File : InFilePaths)
	{
		FString PackageName;
		if (!FPackageName::TryConvertFilenameToLongPackageName(File, PackageName))
		{
			continue;
		}
		if (FPaths::FileExists(File))
		{
			ReadPackageFile(FPaths::ConvertRelativePathToFull(File));
		}
		else
		{
			// A file that is gone takes its record with it, so passing a deleted file's path is
			// how a caller clears it.
			Records.Remove(PackageName);
		}
	}
}

void FStandInAssetRegistry::SearchAllAssets(bool bSynchronousSearch)
{
	// Scans even if the cache is current, dropping every record first.
	ScanAll();
}

void FStandInAssetRegistry::AssetCreated(UObject* NewAsset)
{
	if (!NewAsset || !NewAsset->IsAsset())
	{
		return;
	}
	EnsureScanned();
	const FAssetData Data(NewAsset);
	FPackageRecord& Record = Records.FindOrAdd(Data.PackageName.ToString());
	// Any entry of the same name goes first, so announcing an asset twice replaces it instead of
	// listing it twice.
	Record.Assets.RemoveAll([&Data](const FAssetData& Existing) { return Existing.AssetName == Data.AssetName; });
	Record.Assets.Add(Data);
	Folders.Add(Data.PackagePath.ToString());
	// Sent last, so a listener that queries the registry already finds the new record.
	AssetAddedEvent.Broadcast(Data);
}

void FStandInAssetRegistry::AssetDeleted(UObject* DeletedAsset)
{
	if (!DeletedAsset)
	{
		return;
	}
	EnsureScanned();
	// The data is read from the object itself, so this must be called while the object is still
	// intact.
	const FAssetData Data(DeletedAsset);
	if (FPackageRecord* Record = Records.Find(Data.PackageName.ToString()))
	{
		Record->Assets.RemoveAll([&Data](const FAssetData& Existing) { return Existing.AssetName == Data.AssetName; });
		if (Record->Assets.Num() == 0)
		{
			Records.Remove(Data.PackageName.ToString());
		}
	}
	// Sent even if no record held the asset, as for one known only from memory.
	AssetRemovedEvent.Broadcast(Data);
}

void FStandInAssetRegistry::AssetRenamed(const UObject* RenamedAsset, const FString& OldObjectPath)
{
	if (!RenamedAsset)
	{
		return;
	}
	EnsureScanned();
	const FSoftObjectPath Old(OldObjectPath);
	if (FPackageRecord* Record = Records.Find(Old.GetLongPackageName()))
	{
		Record->Assets.RemoveAll([&Old](const FAssetData& Existing) { return Existing.AssetName == Old.GetAssetFName(); });
		// A record that has a file stays even when emptied; one without a file has nothing left to
		// stand for.
		if (Record->Assets.Num() == 0 && Record->Filename.IsEmpty())
		{
			Records.Remove(Old.GetLongPackageName());
		}
	}
	const FAssetData Data(RenamedAsset);
	// Renaming "/Game/A.A" to "/Game/B.B" takes A out of the "/Game/A" record and puts B into
	// "/Game/B". A rename within one package finds the same record again.
	FPackageRecord& Record = Records.FindOrAdd(Data.PackageName.ToString());
	Record.Assets.RemoveAll([&Data](const FAssetData& Existing) { return Existing.AssetName == Data.AssetName; });
	Record.Assets.Add(Data);
	AssetRenamedEvent.Broadcast(Data, OldObjectPath);
}

void FStandInAssetRegistry::OnPackageSaved(const FString& Filename, UPackage* Package, FObjectPostSaveContext Context)
{
	// Before the first scan there is nothing to refresh, since that scan will read the saved file
	// anyway.
	if (bScanned)
	{
		EnsureScanned();
		ReadPackageFile(Filename);
	}
}
