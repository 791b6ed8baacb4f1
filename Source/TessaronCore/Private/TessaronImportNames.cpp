#include "TessaronImportNames.h"

#include "HAL/FileManager.h"
#include "Misc/PackageName.h"
#include "Misc/Paths.h"
#include "UObject/Class.h"
#include "UObject/Package.h"
#include "UObject/UObjectGlobals.h"
#include "UObject/UObjectHash.h"

namespace TessaronImportNamesLocal
{
	// Enough for any real folder; past it the import fails rather than replace what it did not make.
	constexpr int32 MaxSuffix = 10000;

	const TCHAR* const SourceKey = TEXT("TessaronImport.Source");
	const TCHAR* const IdKey = TEXT("TessaronImport.OriginalId");
	const TCHAR* const UrlKey = TEXT("TessaronImport.OriginalUrl");
	const TCHAR* const LicenseKey = TEXT("TessaronImport.License");
	const TCHAR* const AuthorKey = TEXT("TessaronImport.Author");

	FString WithSuffix(const FString& Base, int32 Suffix)
	{
		return Suffix == 0 ? Base : FString::Printf(TEXT("%s_%d"), *Base, Suffix);
	}

	// The asset a package holds under its own name, loaded when only its file exists; null for a free name.
	// bTaken is true when the package exists at all (also when its asset has another name or will not load).
	UObject* FindExisting(const FString& PackageName, bool& bTaken)
	{
		const FString AssetName = FPackageName::GetShortName(PackageName);
		const FString ObjectPath = PackageName + TEXT(".") + AssetName;
		UObject* Existing = StaticFindObject(UObject::StaticClass(), nullptr, *ObjectPath);
		bTaken = Existing || FindPackage(nullptr, *PackageName) || FPackageName::DoesPackageExist(PackageName);
		if (!Existing && bTaken)
		{
			Existing = LoadObject<UObject>(nullptr, *ObjectPath);
		}
		return Existing;
	}

	// Whether Package holds an asset of Class that Source made: a name Source already has.
	bool IsHeldBy(const FString& Package, UClass* Class, const FTessaronImportSource& Source)
	{
		bool bTaken = false;
		const UObject* Existing = FindExisting(Package, bTaken);
		return Existing && (!Class || Existing->IsA(Class)) && TessaronImportNames::IsMadeBy(Existing, Source);
	}

	// What a rename says when the name wanted is free, but the same source's earlier import gave the asset another.
	const TCHAR* const OwnSlotReason = TEXT("the same source got this name on an earlier import and keeps it");
	// What a rename says when another asset the same import makes has the name wanted.
	const TCHAR* const PlanReason = TEXT("another asset of the same model has the name");

	// What a rename says of a name made from the model's name that moved with it, because Blocker (a package) holds
	// an asset the import may not replace at one of the names made from the model's name.
	FString BaseMovedReason(const FString& Blocker)
	{
		return FString::Printf(TEXT("the model's names moved on together: an asset this job did not make already had %s"), *Blocker);
	}

	// N when Name is Wanted (0) or Wanted_N as WithSuffix writes it (N from 1 to MaxSuffix), letter case ignored;
	// INDEX_NONE for any other name.
	int32 SuffixOf(const FString& Name, const FString& Wanted)
	{
		if (!Name.StartsWith(Wanted, ESearchCase::IgnoreCase))
		{
			return INDEX_NONE;
		}
		if (Name.Len() == Wanted.Len())
		{
			return 0;
		}
		const FString Digits = Name.Mid(Wanted.Len() + 1);
		if (Name[Wanted.Len()] != TEXT('_') || Digits.IsEmpty() || Digits.Len() > 5 || Digits[0] == TEXT('0'))
		{
			return INDEX_NONE;
		}
		int32 Suffix = 0;
		for (const TCHAR Char : Digits)
		{
			if (Char < TEXT('0') || Char > TEXT('9'))
			{
				return INDEX_NONE;
			}
			Suffix = Suffix * 10 + (Char - TEXT('0'));
		}
		return Suffix <= MaxSuffix ? Suffix : INDEX_NONE;
	}

	// The packages directly in Folder, each once: the package files on disk and the packages in memory (an unsaved
	// asset has no file yet). One listing, however many names are tried: the names a source holds may lie past free
	// ones. Read from the disk and the loaded packages rather than asked of the asset registry, whose every query
	// goes over all it knows: a folder of thousands of assets would cost that much for every name an import gives.
	TArray<FString> ListPackages(const FString& Folder)
	{
		TArray<FString> Listed;
		TSet<FString> Seen;
		auto Add = [&Listed, &Seen](const FString& Name)
		{
			bool bSeen = false;
			Seen.Add(Name.ToLower(), &bSeen);
			if (!bSeen)
			{
				Listed.Add(Name);
			}
		};
		FString Filename;
		if (FPackageName::TryConvertLongPackageNameToFilename(Folder / TEXT("x"), Filename, FPackageName::GetAssetPackageExtension()))
		{
			TArray<FString> Files;
			IFileManager::Get().FindFiles(Files, *(FPaths::GetPath(Filename) / (FString(TEXT("*")) + FPackageName::GetAssetPackageExtension())), true, false);
			for (const FString& File : Files)
			{
				Add(FPaths::GetBaseFilename(File));
			}
		}
		const FString Prefix = Folder + TEXT("/");
		TArray<UObject*> Packages;
		GetObjectsOfClass(UPackage::StaticClass(), Packages, false);
		for (const UObject* Package : Packages)
		{
			const FString Name = Package->GetName();
			if (Name.StartsWith(Prefix, ESearchCase::IgnoreCase) && Name.Len() > Prefix.Len())
			{
				const FString Short = Name.Mid(Prefix.Len());
				int32 Slash = INDEX_NONE;
				if (!Short.FindChar(TEXT('/'), Slash))
				{
					Add(Short);
				}
			}
		}
		return Listed;
	}

	// The suffixes, ascending, of Wanted and Wanted_N in Listing under which Source holds an asset of Class, but for
	// the packages Skip names.
	TArray<int32> HeldSuffixes(const FString& Folder, const TArray<FString>& Listing, const FString& Wanted, UClass* Class,
		const FTessaronImportSource& Source, TFunctionRef<bool(const FString& Package)> Skip)
	{
		TArray<int32> Suffixes;
		for (const FString& Listed : Listing)
		{
			const int32 Suffix = SuffixOf(Listed, Wanted);
			const FString Package = Folder / WithSuffix(Wanted, Suffix);
			if (Suffix != INDEX_NONE && !Skip(Package) && IsHeldBy(Package, Class, Source))
			{
				Suffixes.AddUnique(Suffix);
			}
		}
		Suffixes.Sort();
		return Suffixes;
	}
}

const TCHAR* const TessaronImportNames::GeneratedSource = TEXT("generated");

FTessaronImportSource TessaronImportNames::ForGeneration(const FString& AssetName)
{
	FTessaronImportSource Source;
	Source.Source = GeneratedSource;
	Source.OriginalId = AssetName;
	return Source;
}

void TessaronImportNames::Stamp(UObject* Object, const FTessaronImportSource& Source)
{
	using namespace TessaronImportNamesLocal;
	UPackage* Package = Object ? Object->GetOutermost() : nullptr;
	if (!Package)
	{
		return;
	}
	FMetaData& MetaData = Package->GetMetaData();
	const TPair<const TCHAR*, const FString*> Entries[] = {
		{ SourceKey, &Source.Source },
		{ IdKey, &Source.OriginalId },
		{ UrlKey, &Source.OriginalUrl },
		{ LicenseKey, &Source.License },
		{ AuthorKey, &Source.Author },
	};
	for (const auto& Entry : Entries)
	{
		if (!Entry.Value->IsEmpty())
		{
			MetaData.SetValue(Object, Entry.Key, **Entry.Value);
		}
	}
}

bool TessaronImportNames::IsSameSourceAddress(const FString& Recorded, const FString& Address)
{
	const int32 SchemeEnd = Address.Find(TEXT("://"), ESearchCase::CaseSensitive);
	if (SchemeEnd == INDEX_NONE)
	{
		return Recorded.Equals(Address, ESearchCase::IgnoreCase);
	}
	int32 AuthorityEnd = Address.Len();
	for (int32 Index = SchemeEnd + 3; Index < Address.Len(); ++Index)
	{
		if (Address[Index] == TEXT('/') || Address[Index] == TEXT('?') || Address[Index] == TEXT('#'))
		{
			AuthorityEnd = Index;
			break;
		}
	}
	return Recorded.Len() >= AuthorityEnd
		&& Recorded.Left(AuthorityEnd).Equals(Address.Left(AuthorityEnd), ESearchCase::IgnoreCase)
		&& Recorded.Mid(AuthorityEnd).Equals(Address.Mid(AuthorityEnd), ESearchCase::CaseSensitive);
}

bool TessaronImportNames::IsMadeBy(const UObject* Existing, const FTessaronImportSource& Source)
{
	using namespace TessaronImportNamesLocal;
	if (!Existing || Source.Source.IsEmpty())
	{
		return false;
	}
	const FMetaData& Meta = Existing->GetOutermost()->GetMetaData();
	// A library's ids tell models apart by case as well.
	return Meta.GetValue(Existing, SourceKey) == Source.Source
		&& Meta.GetValue(Existing, IdKey).Equals(Source.OriginalId, ESearchCase::CaseSensitive)
		&& IsSameSourceAddress(Meta.GetValue(Existing, UrlKey), Source.OriginalUrl);
}

bool TessaronImportNames::MayTake(const FString& PackageName, UClass* Class, const FTessaronImportSource& Source)
{
	bool bTaken = false;
	const UObject* Existing = TessaronImportNamesLocal::FindExisting(PackageName, bTaken);
	if (!bTaken)
	{
		return true;
	}
	return Existing && (!Class || Existing->IsA(Class)) && IsMadeBy(Existing, Source);
}

FString TessaronImportNames::ChooseName(const FString& Folder, const FString& Wanted, UClass* Class, const FTessaronImportSource& Source,
	TSet<FString>& Taken)
{
	FString Reason;
	return ChooseName(Folder, Wanted, Class, Source, Taken, Reason);
}

FString TessaronImportNames::ChooseName(const FString& Folder, const FString& Wanted, UClass* Class, const FTessaronImportSource& Source,
	TSet<FString>& Taken, FString& OutReason)
{
	using namespace TessaronImportNamesLocal;
	OutReason.Reset();
	const FString WantedPackage = Folder / Wanted;
	// The same source lands in the slot it got, though a name before it is free again by now (the other source's
	// asset there was deleted): what uses that slot goes on showing this source's asset. Without a class (a model
	// file, whose assets are known once it is imported) nothing tells which slot is its own: the whole model's
	// names are chosen then.
	const TArray<int32> Held = !Class ? TArray<int32>()
		: HeldSuffixes(Folder, ListPackages(Folder), Wanted, Class, Source, [&Taken](const FString& Package) { return Taken.Contains(Package); });
	if (!Held.IsEmpty())
	{
		const FString Name = WithSuffix(Wanted, Held[0]);
		if (Held[0] != 0 && !Taken.Contains(WantedPackage) && MayTake(WantedPackage, Class, Source))
		{
			OutReason = OwnSlotReason;
		}
		Taken.Add(Folder / Name);
		return Name;
	}
	FString Name = Wanted;
	for (int32 Suffix = 0; Suffix <= MaxSuffix; ++Suffix)
	{
		Name = WithSuffix(Wanted, Suffix);
		const FString PackageName = Folder / Name;
		if (!Taken.Contains(PackageName) && MayTake(PackageName, Class, Source))
		{
			break;
		}
	}
	Taken.Add(Folder / Name);
	return Name;
}

bool TessaronImportNames::ChooseBaseName(const FString& Folder, const FString& Base, const TArray<FTessaronPlannedAsset>& Assets,
	const FTessaronImportSource& Source, FString& OutBase, TArray<FString>& OutNames, TArray<FTessaronImportRename>& OutRenames, FString& OutError,
	const TMap<FString, FString>& Unavailable)
{
	using namespace TessaronImportNamesLocal;
	OutNames.Reset();
	OutRenames.Reset();
	const TArray<FString> Listing = ListPackages(Folder);
	// Only the names the importer made from the base follow it. A name inside the file may hold the base as a word
	// by chance ("Tree_Bark" beside the model Tree), and the model's own name would follow another source's asset of
	// that name for nothing.
	TArray<int32> BaseAt;
	for (const FTessaronPlannedAsset& Asset : Assets)
	{
		const bool bAtBase = Asset.BaseAt >= 0 && Asset.BaseAt + Base.Len() <= Asset.Name.Len()
			&& Asset.Name.Mid(Asset.BaseAt, Base.Len()).Equals(Base, ESearchCase::IgnoreCase);
		BaseAt.Add(bAtBase ? Asset.BaseAt : INDEX_NONE);
	}
	auto NameUnder = [&Assets, &BaseAt, &Base](int32 Index, const FString& Candidate)
	{
		const FString& Name = Assets[Index].Name;
		return BaseAt[Index] == INDEX_NONE ? Name : Name.Left(BaseAt[Index]) + Candidate + Name.Mid(BaseAt[Index] + Base.Len());
	};
	// The first package made from the base that Candidate may not write: another source's asset, or one of another
	// class. Empty when every one may be written. A name another file of the import has moves on alone below.
	auto Blocker = [&](const FString& Candidate) -> FString
	{
		for (int32 Index = 0; Index < Assets.Num(); ++Index)
		{
			const FString Package = Folder / NameUnder(Index, Candidate);
			if (BaseAt[Index] != INDEX_NONE && !Unavailable.Contains(Package) && !MayTake(Package, Assets[Index].Class, Source))
			{
				return Package;
			}
		}
		return FString();
	};
	// The bases under which this source already holds one of the model's own assets: the model lands there again,
	// though an earlier base is free by now.
	TArray<int32> Held;
	for (const FString& Listed : Listing)
	{
		for (int32 Index = 0; Index < Assets.Num(); ++Index)
		{
			if (BaseAt[Index] == INDEX_NONE)
			{
				continue;
			}
			const FString& Name = Assets[Index].Name;
			const FString Before = Name.Left(BaseAt[Index]);
			const FString After = Name.Mid(BaseAt[Index] + Base.Len());
			// (An empty Before or After starts or ends no name, as FString has it: compared whole.)
			if (Listed.Len() < Before.Len() + Base.Len() + After.Len() || !Listed.Left(Before.Len()).Equals(Before, ESearchCase::IgnoreCase)
				|| !Listed.Right(After.Len()).Equals(After, ESearchCase::IgnoreCase))
			{
				continue;
			}
			const int32 Suffix = SuffixOf(Listed.Mid(Before.Len(), Listed.Len() - Before.Len() - After.Len()), Base);
			const FString Package = Folder / Listed;
			if (Suffix != INDEX_NONE && !Held.Contains(Suffix) && !Unavailable.Contains(Package)
				&& IsHeldBy(Package, Assets[Index].Class, Source))
			{
				Held.Add(Suffix);
			}
		}
	}
	Held.Sort();
	const FString BlockedBy = Blocker(Base);
	int32 Chosen = INDEX_NONE;
	for (const int32 Suffix : Held)
	{
		if (Blocker(WithSuffix(Base, Suffix)).IsEmpty())
		{
			Chosen = Suffix;
			break;
		}
	}
	for (int32 Suffix = 0; Suffix <= MaxSuffix && Chosen == INDEX_NONE; ++Suffix)
	{
		if ((Suffix == 0 ? BlockedBy : Blocker(WithSuffix(Base, Suffix))).IsEmpty())
		{
			Chosen = Suffix;
		}
	}
	if (Chosen == INDEX_NONE)
	{
		OutError = FString::Printf(TEXT("no free name for %s in %s"), *Base, *Folder);
		return false;
	}
	OutBase = WithSuffix(Base, Chosen);
	OutNames.SetNum(Assets.Num());
	TArray<FString> Because;
	Because.SetNum(Assets.Num());
	TSet<FString> Given;
	// Why the asset did not get the package wanted (empty: an asset this job did not make has it).
	auto WhyNot = [&](const FString& Package, UClass* Class) -> FString
	{
		if (const FString* Reason = Unavailable.Find(Package))
		{
			return *Reason;
		}
		if (Given.Contains(Package))
		{
			return PlanReason;
		}
		return MayTake(Package, Class, Source) ? FString(OwnSlotReason) : FString();
	};
	// The names made from the base go with it. Why one moved: the asset that moved the base, or this source's
	// earlier base.
	const FString BaseReason = BlockedBy.IsEmpty() ? FString(OwnSlotReason) : BaseMovedReason(BlockedBy);
	TArray<bool> Open;
	Open.Init(true, Assets.Num());
	for (int32 Index = 0; Index < Assets.Num(); ++Index)
	{
		if (BaseAt[Index] == INDEX_NONE)
		{
			continue;
		}
		OutNames[Index] = NameUnder(Index, OutBase);
		const FString Package = Folder / OutNames[Index];
		if (const FString* Reason = Unavailable.Find(Package))
		{
			// Another file of the import has it: it moves on alone below.
			Because[Index] = *Reason;
			continue;
		}
		Open[Index] = false;
		Given.Add(Package);
		const FString Wanted = Folder / Assets[Index].Name;
		if (Chosen != 0)
		{
			const FString* Reason = Unavailable.Find(Wanted);
			Because[Index] = Reason ? *Reason : !MayTake(Wanted, Assets[Index].Class, Source) ? FString() : BaseReason;
		}
	}
	// A name not made from the base keeps the package this source holds under it; then one that no source holds, and
	// of which this source holds no other slot, keeps its name.
	for (const bool bHeldOnly : { true, false })
	{
		for (int32 Index = 0; Index < Assets.Num(); ++Index)
		{
			const FString Package = Folder / Assets[Index].Name;
			if (!Open[Index] || BaseAt[Index] != INDEX_NONE || Unavailable.Contains(Package) || Given.Contains(Package))
			{
				continue;
			}
			UClass* Class = Assets[Index].Class;
			const bool bKeeps = bHeldOnly ? IsHeldBy(Package, Class, Source)
				: MayTake(Package, Class, Source)
					&& HeldSuffixes(Folder, Listing, Assets[Index].Name, Class, Source,
						[&](const FString& Other) { return Unavailable.Contains(Other) || Given.Contains(Other); }).IsEmpty();
			if (bKeeps)
			{
				OutNames[Index] = Assets[Index].Name;
				Open[Index] = false;
				Given.Add(Package);
			}
		}
	}
	// The rest move on alone, in the order of the plan: a name another file of the import has (models of one pack
	// share their materials' and pictures' names), a name not made from the base that another source holds (another
	// model's material of the same name inside its file, the user's asset), a name of which this source holds
	// another slot. Each takes the first slot this source holds that no other file or asset of the import has, else
	// its own name when free, else the next name no other file of the import has, no other asset of this one takes,
	// and no other source holds. No other base would free such a name, and the model and its other assets keep theirs.
	for (int32 Index = 0; Index < Assets.Num(); ++Index)
	{
		if (!Open[Index])
		{
			continue;
		}
		UClass* Class = Assets[Index].Class;
		const FString Wanted = BaseAt[Index] == INDEX_NONE ? Assets[Index].Name : OutNames[Index];
		auto IsOut = [&](const FString& Package) { return Unavailable.Contains(Package) || Given.Contains(Package); };
		const TArray<int32> Slots = HeldSuffixes(Folder, Listing, Wanted, Class, Source, IsOut);
		int32 Suffix = Slots.IsEmpty() ? INDEX_NONE : Slots[0];
		for (int32 Next = 0; Next <= MaxSuffix && Suffix == INDEX_NONE; ++Next)
		{
			const FString Package = Folder / WithSuffix(Wanted, Next);
			if (!IsOut(Package) && MayTake(Package, Class, Source))
			{
				Suffix = Next;
			}
		}
		if (Suffix == INDEX_NONE)
		{
			OutError = FString::Printf(TEXT("no free name for %s in %s"), *Wanted, *Folder);
			return false;
		}
		if (BaseAt[Index] == INDEX_NONE && Suffix != 0)
		{
			Because[Index] = WhyNot(Folder / Wanted, Class);
		}
		OutNames[Index] = WithSuffix(Wanted, Suffix);
		Given.Add(Folder / OutNames[Index]);
	}
	for (int32 Index = 0; Index < Assets.Num(); ++Index)
	{
		if (!OutNames[Index].Equals(Assets[Index].Name, ESearchCase::IgnoreCase))
		{
			OutRenames.Add({ Folder / Assets[Index].Name, Folder / OutNames[Index], Because[Index] });
		}
	}
	return true;
}

void TessaronImportNames::WriteRenames(const TArray<FTessaronImportRename>& Renames, const TSharedPtr<FJsonObject>& Object)
{
	if (!Object.IsValid() || Renames.IsEmpty())
	{
		return;
	}
	TArray<TSharedPtr<FJsonValue>> Values;
	for (const FTessaronImportRename& Rename : Renames)
	{
		TSharedPtr<FJsonObject> Entry = MakeShared<FJsonObject>();
		Entry->SetStringField(TEXT("wanted"), Rename.Wanted);
		Entry->SetStringField(TEXT("given"), Rename.Given);
		Entry->SetStringField(TEXT("reason"), Rename.Reason.IsEmpty() ? FString(TEXT("an asset this job did not make already had the name")) : Rename.Reason);
		Values.Add(MakeShared<FJsonValueObject>(Entry));
	}
	Object->SetArrayField(TEXT("renamed_assets"), Values);
}
