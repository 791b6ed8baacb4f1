#include "TessaronImportNames.h"

#include "Misc/PackageName.h"
#include "UObject/Class.h"
#include "UObject/Package.h"
#include "UObject/UObjectGlobals.h"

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

	// Where Base stands in Name as the importer puts it there, a word between "_"s or the name's ends ("Tree",
	// "M_Tree_Bark", "Tree_Skeleton"), letter case ignored; INDEX_NONE where it does not. A name taken from inside
	// the file that merely holds the base's letters ("Bark" beside the base "A", "colormap" beside "Color") is not
	// made from it, and never follows the base.
	int32 FindBase(const FString& Name, const FString& Base)
	{
		if (Base.IsEmpty())
		{
			return INDEX_NONE;
		}
		for (int32 At = Name.Find(Base, ESearchCase::IgnoreCase); At != INDEX_NONE;
			 At = Name.Find(Base, ESearchCase::IgnoreCase, ESearchDir::FromStart, At + 1))
		{
			const int32 End = At + Base.Len();
			if ((At == 0 || Name[At - 1] == TEXT('_')) && (End == Name.Len() || Name[End] == TEXT('_')))
			{
				return At;
			}
		}
		return INDEX_NONE;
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
	using namespace TessaronImportNamesLocal;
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

FString TessaronImportNames::RenameAfterBase(const FString& Name, const FString& Base, const FString& NewBase)
{
	const int32 At = TessaronImportNamesLocal::FindBase(Name, Base);
	return At == INDEX_NONE ? Name : Name.Left(At) + NewBase + Name.Mid(At + Base.Len());
}

bool TessaronImportNames::ChooseBaseName(const FString& Folder, const FString& Base, const TArray<FTessaronPlannedAsset>& Assets,
	const FTessaronImportSource& Source, FString& OutBase, TArray<FString>& OutNames, TArray<FTessaronImportRename>& OutRenames, FString& OutError,
	const TMap<FString, FString>& Unavailable)
{
	using namespace TessaronImportNamesLocal;
	OutNames.Reset();
	OutRenames.Reset();
	auto HoldsBase = [&Base](const FString& Name) { return FindBase(Name, Base) != INDEX_NONE; };
	// Only another source's asset at a name made from the base moves the base. A name another file of the import
	// has moves on alone below: a name inside the file may hold the base as a word by chance ("Tree_Bark" beside
	// the model Tree), and the model's own name, kept for it from the start, would follow that other file's asset
	// for nothing.
	bool bFits = false;
	for (int32 Suffix = 0; Suffix <= MaxSuffix && !bFits; ++Suffix)
	{
		const FString Candidate = WithSuffix(Base, Suffix);
		bFits = true;
		for (const FTessaronPlannedAsset& Asset : Assets)
		{
			if (!HoldsBase(Asset.Name))
			{
				continue;
			}
			const FString Package = Folder / RenameAfterBase(Asset.Name, Base, Candidate);
			if (!Unavailable.Contains(Package) && !MayTake(Package, Asset.Class, Source))
			{
				bFits = false;
				break;
			}
		}
		if (bFits)
		{
			OutBase = Candidate;
		}
	}
	if (!bFits)
	{
		OutError = FString::Printf(TEXT("no free name for %s in %s"), *Base, *Folder);
		return false;
	}
	// A name another file of the import has (models of one pack share their materials' and pictures' names), and
	// a name not made from the base that another source holds (another model's material of the same name inside
	// its file, the user's asset), move on alone: to the next name no other file of the import has, no other asset
	// of this one takes, and no other source holds. No other base would free such a name, and the model and its
	// other assets keep theirs.
	TSet<FString> Given;
	TArray<int32> Moving;
	TArray<FString> Because;
	Because.SetNum(Assets.Num());
	const bool bBaseMoved = !OutBase.Equals(Base, ESearchCase::CaseSensitive);
	for (int32 Index = 0; Index < Assets.Num(); ++Index)
	{
		const FString& Name = Assets[Index].Name;
		OutNames.Add(HoldsBase(Name) && bBaseMoved ? RenameAfterBase(Name, Base, OutBase) : Name);
		const FString Package = Folder / OutNames.Last();
		if (const FString* Reason = Unavailable.Find(Package))
		{
			Because[Index] = *Reason;
			Moving.Add(Index);
			continue;
		}
		if (!HoldsBase(Name) && !MayTake(Package, Assets[Index].Class, Source))
		{
			// Empty: an asset this job did not make had the name.
			Moving.Add(Index);
			continue;
		}
		Given.Add(Package);
	}
	for (const int32 Index : Moving)
	{
		const FString Wanted = OutNames[Index];
		bool bFree = false;
		for (int32 Suffix = 1; Suffix <= MaxSuffix && !bFree; ++Suffix)
		{
			const FString Package = Folder / WithSuffix(Wanted, Suffix);
			bFree = !Given.Contains(Package) && !Unavailable.Contains(Package) && MayTake(Package, Assets[Index].Class, Source);
			OutNames[Index] = WithSuffix(Wanted, Suffix);
		}
		if (!bFree)
		{
			OutError = FString::Printf(TEXT("no free name for %s in %s"), *Wanted, *Folder);
			return false;
		}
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
