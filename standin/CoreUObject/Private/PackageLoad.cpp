// LoadPackage and StaticLoadObject: packages read from their files (see StandIn/PackageFiles.h) on first use.
#include "HAL/FileManager.h"
#include "Misc/FileHelper.h"
#include "Misc/PackageName.h"
#include "Misc/Paths.h"
#include "Misc/StringOutputDevice.h"
#include "ObjectInternals.h"
#include "PackageBuiltIns.h"
#include "PackageFormat.h"
#include "UObject/Package.h"
#include "UObject/UObjectGlobals.h"
#include "UObject/UObjectHash.h"
#include "UObject/UnrealType.h"

// Finds packages and objects by path and brings them into memory on first use, from a registered
// builder or from a package file. StaticLoadObject looks in memory, calls LoadPackage if the
// package is absent, then looks again. A file is loaded in phases: all its objects are created,
// its imports are loaded, saved values are read into the objects, and PostLoad runs last. The
// phases must keep this order, because saved values may refer to objects here or in the imports.
// Problems with single objects are logged and loading goes on, while an unreadable file gives
// null.
DEFINE_LOG_CATEGORY_STATIC(LogLinker, Log, All);
DEFINE_LOG_CATEGORY_STATIC(LogUObjectGlobals, Log, All);

namespace
{
	using namespace StandIn::Private;

	// Either flag is enough to silence the warnings.
	bool IsQuiet(uint32 LoadFlags)
	{
		return (LoadFlags & (LOAD_NoWarn | LOAD_Quiet)) != 0;
	}

	// The last name of a relative path ("World:Level.Actor" -> "Actor").
	FString LeafName(const FString& RelativePath)
	{
		const int32 Cut = RelativePath.FindLastCharByPredicate([](TCHAR Char) { return Char == TEXT('.') || Char == TEXT(':'); });
		return Cut == INDEX_NONE ? RelativePath : RelativePath.RightChop(Cut + 1);
	}

	EObjectFlags ReadFlags(const FJsonObject& Record)
	{
		EObjectFlags Flags = RF_NoFlags;
		const TArray<TSharedPtr<FJsonValue>>* Names = nullptr;
		if (Record.TryGetArrayField(TEXT("flags"), Names))
		{
			for (const TSharedPtr<FJsonValue>& Name : *Names)
			{
				// A name that is not in SavedFlags adds nothing and is ignored.
				for (const PackageFormat::FFlagName& Flag : PackageFormat::SavedFlags)
				{
					if (Name->AsString() == Flag.Name)
					{
						Flags |= Flag.Flag;
					}
				}
			}
		}
		return Flags;
	}

	// Keeps an object with its record, so that values can be read after all objects and imports
	// exist.
	struct FCreatedObject
	{
		UObject* Object = nullptr;
		TSharedPtr<FJsonObject> Record;
	};

	// Builds or finds (a sub-object its outer's constructor made) every object of the document.
	TArray<FCreatedObject> CreateObjects(UPackage* Package, const FJsonObject& Document, const FString& Filename)
	{
		// Created keeps the file's order, outers before their contents. ByPath holds only objects
		// that were really made, so leaving one out also leaves out everything inside it.
		TArray<FCreatedObject> Created;
		TMap<FString, UObject*> ByPath;
		for (const TSharedPtr<FJsonValue>& Value : Document.GetArrayField(TEXT("objects")))
		{
			const TSharedPtr<FJsonObject> Record = Value->AsObject();
			const FString Path = Record->GetStringField(TEXT("path"));
			const FString OuterPath = Record->GetStringField(TEXT("outer"));
			const FString ClassPath = Record->GetStringField(TEXT("class"));
			UObject* const* Outer = OuterPath.IsEmpty() ? nullptr : ByPath.Find(OuterPath);
			if (!OuterPath.IsEmpty() && !Outer)
			{
				// Its outer was skipped, so it is skipped too.
				continue;
			}
			UClass* Class = Cast<UClass>(StaticFindObject(UClass::StaticClass(), nullptr, *ClassPath));
			if (!Class)
			{
				UE_LOG(LogLinker, Warning, TEXT("%s: object '%s' is of an unknown class '%s' and is not loaded"), *Filename, *Path, *ClassPath);
				continue;
			}
			UObject* OuterObject = Outer ? *Outer : Package;
			const FString Name = LeafName(Path);
			const EObjectFlags Flags = ReadFlags(*Record) | RF_WasLoaded | RF_LoadCompleted;
			// Searches with no class, so that a sub-object of another class is found and reported
			// below instead of a second object being built under its name.
			UObject* Object = StaticFindObject(nullptr, OuterObject, *Name);
			if (Object && !Object->IsA(Class))
			{
				UE_LOG(LogLinker, Warning, TEXT("%s: object '%s' is a %s in the file but its outer made a %s"), *Filename, *Path, *Class->GetName(),
					*Object->GetClass()->GetName());
				continue;
			}
			if (Object)
			{
				// Adds the saved flags to those the constructor gave; none are cleared.
				Object->SetFlags(Flags);
			}
			else
			{
				Object = StaticConstructObject(Class, OuterObject, FName(*Name), Flags);
			}
			if (!Object)
			{
				UE_LOG(LogLinker, Warning, TEXT("%s: object '%s' of class %s cannot be created"), *Filename, *Path, *Class->GetName());
				continue;
			}
			ByPath.Add(Path, Object);
			Created.Add({Object, Record});
		}
		return Created;
	}

	// Where a loaded package's payloads are read from.
	struct FPayloadSource
	{
		TSharedPtr<StandIn::FPayloadFile, ESPMode::ThreadSafe> File;
		// Negative means there is no payload section, and ReadPayloads then refuses every entry.
		int64 Start = -1;
	};

	// The record's payloads as regions of the package file; false (with a reason) when one is not there.
	bool ReadPayloads(const FJsonObject& Record, const FPayloadSource& Source, TArray<StandIn::FBulkPayload>& OutPayloads, FString& OutError)
	{
		// One bad entry fails the whole list, so a handler never gets a partial set.
		const TArray<TSharedPtr<FJsonValue>>* Entries = nullptr;
		if (!Record.TryGetArrayField(TEXT("payloads"), Entries))
		{
			OutError = TEXT("\"payloads\" is not a list");
			return false;
		}
		for (const TSharedPtr<FJsonValue>& Value : *Entries)
		{
			const TSharedPtr<FJsonObject>* Entry = nullptr;
			int64 Offset = -1;
			int64 Size = -1;
			StandIn::FBulkPayload Payload;
			// Offsets count from the start of the payloads: with Start 500, offset 20 is byte 520
			// of the file. The tests run left to right, so the range checks come before the
			// addition and it cannot overflow.
			if (!Value->TryGetObject(Entry) || !(*Entry)->TryGetNumberField(TEXT("offset"), Offset) || !(*Entry)->TryGetNumberField(TEXT("size"), Size)
				|| Source.Start < 0 || Offset < 0 || Offset > MAX_int64 - Source.Start
				|| !StandIn::FBulkPayload::FromFileRegion(Source.File, Source.Start + Offset, Size, Payload))
			{
				OutError = TEXT("a payload is not within the file");
				return false;
			}
			OutPayloads.Add(MoveTemp(Payload));
		}
		return true;
	}

	// Fills one object from its record: properties, then metadata, then the class's own data, then
	// payloads, so a handler can rely on the properties having been read. Each part is optional,
	// and a failure is logged without stopping the next.
	void ReadObject(const FCreatedObject& Entry, const FString& Filename, const FPayloadSource& Source)
	{
		UObject* Object = Entry.Object;
		const TSharedPtr<FJsonObject>* Properties = nullptr;
		if (Entry.Record->TryGetObjectField(TEXT("properties"), Properties))
		{
			for (const TPair<FString, TSharedPtr<FJsonValue>>& Pair : (*Properties)->Values)
			{
				FProperty* Property = Object->GetClass()->FindPropertyByName(FName(*Pair.Key));
				if (!Property)
				{
					UE_LOG(LogLinker, Warning, TEXT("%s: %s has no property '%s'; its saved value is dropped"), *Filename, *Object->GetPathName(), *Pair.Key);
					continue;
				}
				FStringOutputDevice Errors;
				const FString Text = Pair.Value->AsString();
				// Writes straight into the object's memory, with the object passed as the owner of
				// the value.
				if (!Property->ImportText_Direct(*Text, Property->ContainerPtrToValuePtr<void>(Object), Object, PPF_None, &Errors))
				{
					UE_LOG(LogLinker, Warning, TEXT("%s: property '%s' of %s cannot be read from '%s' %s"), *Filename, *Pair.Key, *Object->GetPathName(),
						*Text, *Errors);
				}
			}
		}
		// The editor keeps a package's metadata with it, so provenance written before a save is there after a load.
		const TSharedPtr<FJsonObject>* MetaData = nullptr;
		if (Entry.Record->TryGetObjectField(TEXT("metadata"), MetaData))
		{
			// The store belongs to the outermost package, so nested objects share it, each under
			// its own key.
			FMetaData& Store = Object->GetOutermost()->GetMetaData();
			for (const TPair<FString, TSharedPtr<FJsonValue>>& Pair : (*MetaData)->Values)
			{
				FString Value;
				// ParseDocument does not check metadata, so the type is tested here; a value that
				// is not text is passed over without a warning.
				if (Pair.Value.IsValid() && Pair.Value->Type == EJson::String && Pair.Value->TryGetString(Value))
				{
					Store.SetValue(Object, FName(*Pair.Key), *Value);
				}
			}
		}
		const TSharedPtr<FJsonObject>* Data = nullptr;
		if (Entry.Record->TryGetObjectField(TEXT("data"), Data))
		{
			const StandIn::FObjectDataHandlers* Handlers = PackageFormat::FindObjectData(Object->GetClass());
			FString Error;
			if (!Handlers || !Handlers->Load)
			{
				UE_LOG(LogLinker, Warning, TEXT("%s: %s has saved data that no handler reads"), *Filename, *Object->GetPathName());
			}
			else if (!Handlers->Load(*Object, **Data, Error))
			{
				UE_LOG(LogLinker, Warning, TEXT("%s: the data of %s cannot be read: %s"), *Filename, *Object->GetPathName(), *Error);
			}
		}
		if (Entry.Record->HasField(TEXT("payloads")))
		{
			// Looked up again because a record can have payloads without data.
			const StandIn::FObjectDataHandlers* Handlers = PackageFormat::FindObjectData(Object->GetClass());
			TArray<StandIn::FBulkPayload> Payloads;
			FString Error;
			if (!Handlers || !Handlers->LoadPayloads)
			{
				UE_LOG(LogLinker, Warning, TEXT("%s: %s has saved payloads that no handler reads"), *Filename, *Object->GetPathName());
			}
			else if (!ReadPayloads(*Entry.Record, Source, Payloads, Error) || !Handlers->LoadPayloads(*Object, Payloads, Error))
			{
				UE_LOG(LogLinker, Warning, TEXT("%s: the payloads of %s cannot be read: %s"), *Filename, *Object->GetPathName(), *Error);
			}
		}
	}

	// Reads and checks the file before creating the package, so that a bad file leaves no empty
	// package behind for a later FindPackage to return as loaded.
	UPackage* LoadFromFile(const FString& PackageName, const FString& Filename)
	{
		FString Text;
		FPayloadSource Payloads;
		if (!StandIn::ReadTextBeforePayloads(Filename, Text, Payloads.Start, Payloads.File))
		{
			UE_LOG(LogLinker, Error, TEXT("Failed to load package '%s': cannot read the file '%s'"), *PackageName, *Filename);
			return nullptr;
		}
		TSharedPtr<FJsonObject> Document;
		FString Reason;
		if (!PackageFormat::ParseDocument(Text, Document, Reason))
		{
			UE_LOG(LogLinker, Error, TEXT("Failed to load package '%s': the file '%s' cannot be read: %s"), *PackageName, *Filename, *Reason);
			return nullptr;
		}
		const FString SavedName = Document->GetStringField(TEXT("package"));
		// A different saved name, as after a file was copied, only warns; the requested name is
		// used.
		if (!SavedName.Equals(PackageName, ESearchCase::IgnoreCase))
		{
			UE_LOG(LogLinker, Warning, TEXT("%s was saved as package '%s' and is loaded as '%s'"), *Filename, *SavedName, *PackageName);
		}

		// Keeps MarkPackageDirty from acting while objects are built and filled.
		FLoadingScope Loading;
		UPackage* Package = CreatePackage(*PackageName);
		Package->ClearPackageFlags(PKG_NewlyCreated);
		Package->SetFlags(RF_WasLoaded);
		const TArray<FCreatedObject> Created = CreateObjects(Package, *Document, Filename);
		// Other packages come in once this one's objects exist, so references back to it resolve.
		const TArray<TSharedPtr<FJsonValue>>* Imports = nullptr;
		if (Document->TryGetArrayField(TEXT("imports"), Imports))
		{
			for (const TSharedPtr<FJsonValue>& Import : *Imports)
			{
				const FString ImportName = Import->AsString();
				// Imports may form a cycle. If A imports B and B imports A, the inner call finds A
				// already registered and returns it, so the recursion ends. B then finishes,
				// PostLoad included, before A's saved values are read. LOAD_NoWarn leaves the
				// warning to this place, which knows the importing file.
				if (!LoadPackage(nullptr, *ImportName, LOAD_NoWarn))
				{
					UE_LOG(LogLinker, Warning, TEXT("%s: the imported package '%s' cannot be loaded"), *Filename, *ImportName);
				}
			}
		}
		for (const FCreatedObject& Entry : Created)
		{
			ReadObject(Entry, Filename, Payloads);
		}
		// A separate loop, so that each PostLoad sees every object of this package with its values
		// read.
		for (const FCreatedObject& Entry : Created)
		{
			Entry.Object->PostLoad();
		}
		// SetDirtyFlag itself does not look at the loading scope, so the flag is cleared once more
		// at the end.
		Package->SetDirtyFlag(false);
		return Package;
	}
}

UPackage* LoadPackage(UPackage* InOuter, const TCHAR* InLongPackageNameOrFilename, uint32 LoadFlags, FArchive* InReaderOverride,
	const FLinkerInstancingContext* InstancingContext)
{
	// A null name becomes empty text and fails both tests below.
	const FString Input = FString(InLongPackageNameOrFilename ? InLongPackageNameOrFilename : TEXT("")).TrimStartAndEnd();
	FString PackageName;
	FString Filename;
	// The cast selects the overload that takes an error code, as a bare nullptr would fit more
	// than one.
	if (FPackageName::IsValidLongPackageName(Input, true, static_cast<FPackageName::EErrorCode*>(nullptr)))
	{
		PackageName = Input;
	}
	else if (FPaths::FileExists(Input) && FPackageName::TryConvertFilenameToLongPackageName(Input, PackageName))
	{
		// Set only when the caller gave a file; the search on disk below is then skipped.
		Filename = FPaths::ConvertRelativePathToFull(Input);
	}
	else
	{
		if (!IsQuiet(LoadFlags))
		{
			UE_LOG(LogLinker, Warning, TEXT("LoadPackage: '%s' is neither a package name nor a package file under a content folder"), *Input);
		}
		return nullptr;
	}

	// A package in memory is returned as it is, even if it is still loading or was asked for by
	// file name; nothing is read again.
	if (UPackage* Existing = FindPackage(nullptr, *PackageName))
	{
		return Existing;
	}
	// Builders come before the disk, so a registered name hides a file of the same package name.
	if (const StandIn::FBuiltInPackageBuilder Build = FindBuiltInPackage(PackageName))
	{
		FLoadingScope Loading;
		UPackage* Package = CreatePackage(*PackageName);
		Package->ClearPackageFlags(PKG_NewlyCreated);
		Build(Package);
		Package->SetDirtyFlag(false);
		return Package;
	}
	if (Filename.IsEmpty() && !FPackageName::DoesPackageExist(PackageName, &Filename))
	{
		if (!IsQuiet(LoadFlags))
		{
			UE_LOG(LogLinker, Warning, TEXT("LoadPackage: there is no package '%s' on disk"), *PackageName);
		}
		return nullptr;
	}
	return LoadFromFile(PackageName, Filename);
}

UObject* StaticLoadObject(UClass* Class, UObject* InOuter, const TCHAR* Name, const TCHAR* Filename, uint32 LoadFlags, UPackageMap* Sandbox,
	bool bAllowObjectReconciliation, const FLinkerInstancingContext* InstancingContext)
{
	if (!Name || !*Name)
	{
		return nullptr;
	}
	// Reduces export text such as "Class'/Game/A/B.B'" to "/Game/A/B.B"; a plain path stays as it
	// is.
	FString Path = FPackageName::ExportTextPathToObjectPath(FString(Name).TrimStartAndEnd());
	if (InOuter)
	{
		// Turns the relative name into a full path, so the steps below work the same with or
		// without an outer.
		Path = MakeObjectPath(InOuter, FName(*Path));
	}
	else if (!Path.StartsWith(TEXT("/")))
	{
		// A short name is no path: it could name any object of that name anywhere.
		if (!IsQuiet(LoadFlags))
		{
			UE_LOG(LogUObjectGlobals, Warning, TEXT("Failed to find object '%s %s'"), Class ? *Class->GetName() : TEXT("Object"), *Path);
		}
		return nullptr;
	}
	if (UObject* Found = StaticFindObject(Class, nullptr, *Path))
	{
		return Found;
	}
	const FString PackageName = FPackageName::ObjectPathToPackageName(Path);
	// For "/Game/A/B.B" this is "/Game/A/B". If that package is already in memory, the object is
	// simply not in it and no load is tried.
	if (PackageName.StartsWith(TEXT("/")) && !FindPackage(nullptr, *PackageName))
	{
		LoadPackage(nullptr, *PackageName, LoadFlags);
	}
	UObject* Found = StaticFindObject(Class, nullptr, *Path);
	int32 LastSlash = INDEX_NONE;
	// Reached when the bare path itself matched nothing of the wanted class: "/Game/A/B" is tried
	// as "/Game/A/B.B". A null Class can already have matched the package above.
	if (!Found && !InOuter && Path.StartsWith(TEXT("/")) && !Path.Contains(TEXT(".")) && Path.FindLastChar(TEXT('/'), LastSlash))
	{
		// A bare package name stands for the package's asset of the same short name.
		const FString AssetPath = Path + TEXT(".") + Path.RightChop(LastSlash + 1);
		Found = StaticFindObject(Class, nullptr, *AssetPath);
	}
	if (!Found && !IsQuiet(LoadFlags))
	{
		UE_LOG(LogUObjectGlobals, Warning, TEXT("Failed to find object '%s %s'"), Class ? *Class->GetName() : TEXT("Object"), *Path);
	}
	return Found;
}

UClass* StaticLoadClass(UClass* BaseClass, UObject* InOuter, const TCHAR* Name, const TCHAR* Filename, uint32 LoadFlags, UPackageMap* Sandbox)
{
	UClass* Class = Cast<UClass>(StaticLoadObject(UClass::StaticClass(), InOuter, Name, Filename, LoadFlags, Sandbox));
	// A null BaseClass accepts any class.
	if (Class && BaseClass && !Class->IsChildOf(BaseClass))
	{
		if (!IsQuiet(LoadFlags))
		{
			UE_LOG(LogUObjectGlobals, Warning, TEXT("LoadClass: %s is not a child of %s"), *Class->GetPathName(), *BaseClass->GetPathName());
		}
		return nullptr;
	}
	return Class;
}

namespace StandIn
{
	// Takes a package out of use so its name can be loaded afresh. The transient package and
	// compiled-in ones are left alone.
	void DiscardPackage(UPackage* Package)
	{
		if (!Package || Package == GetTransientPackage() || Package->HasAnyPackageFlags(PKG_CompiledIn))
		{
			return;
		}
		TArray<UObject*> Inner;
		// Nested objects are included, since each has to be marked separately.
		GetObjectsWithOuter(Package, Inner, true);
		// Frees the old name: LoadPackage would otherwise find this package and return it instead
		// of reading the file. The flags keep the rename from dirtying the package or being
		// recorded for undo.
		Package->Rename(*MakeUniqueObjectName(nullptr, UPackage::StaticClass(), FName(TEXT("/Temp/Discarded"))).ToString(), nullptr, REN_DoNotDirty | REN_NonTransactional);
		for (UObject* Object : Inner)
		{
			Object->MarkAsGarbage();
		}
		// Listeners hear of the change, if there is one, before the package is marked as garbage.
		Package->SetDirtyFlag(false);
		Package->MarkAsGarbage();
	}

	bool IsLoadingPackage()
	{
		// Answers for the calling thread only; a load on another thread does not count.
		return IsLoadingOnThisThread();
	}
}
