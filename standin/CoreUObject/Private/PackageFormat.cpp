// Reading package documents, the summary the asset registry uses, and the registries of object data and
// built-in packages.
#include "PackageFormat.h"

#include "Misc/FileHelper.h"
#include "PackageBuiltIns.h"
#include "Serialization/JsonReader.h"
#include "Serialization/JsonSerializer.h"
#include "UObject/Class.h"

#include <mutex>

namespace StandIn::Private
{
	namespace
	{
		struct FRegistries
		{
			// Guards both registries below. It is not re-entrant, so a function holding it must
			// not call another that locks it.
			std::mutex Mutex;
			TMap<FString, FBuiltInPackageBuilder> BuiltIns;
			TArray<TPair<UClass*, FObjectDataHandlers>> ObjectData;
		};

		FRegistries& Registries()
		{
			// Built on first use, so registrations made during static initialisation work in
			// whatever order they run. It is never deleted, which keeps it usable during shutdown.
			static FRegistries* Instance = new FRegistries();
			return *Instance;
		}

		// Checks one record against those before it; SeenPaths holds the paths accepted so far.
		// "World" with an empty outer followed by "World:Level" with outer "World" passes, while
		// the reverse order fails at the first record. The loader relies on this order to find
		// each outer already built.
		bool CheckObjectRecord(const TSharedPtr<FJsonValue>& Value, int32 Index, TSet<FString>& SeenPaths, FString& OutError)
		{
			const TSharedPtr<FJsonObject>* Record = nullptr;
			if (!Value.IsValid() || !Value->TryGetObject(Record))
			{
				OutError = FString::Printf(TEXT("objects[%d] is not an object"), Index);
				return false;
			}
			FString Path;
			FString Outer;
			FString Class;
			if (!(*Record)->TryGetStringField(TEXT("path"), Path) || Path.IsEmpty())
			{
				OutError = FString::Printf(TEXT("objects[%d] has no path"), Index);
				return false;
			}
			if (!(*Record)->TryGetStringField(TEXT("class"), Class) || Class.IsEmpty())
			{
				OutError = FString::Printf(TEXT("object '%s' has no class"), *Path);
				return false;
			}
			// The field must be present but may be empty, which places the object directly in the
			// package.
			if (!(*Record)->TryGetStringField(TEXT("outer"), Outer))
			{
				OutError = FString::Printf(TEXT("object '%s' has no outer"), *Path);
				return false;
			}
			if (!Outer.IsEmpty() && !SeenPaths.Contains(Outer))
			{
				OutError = FString::Printf(TEXT("object '%s' is listed before its outer '%s'"), *Path, *Outer);
				return false;
			}
			if (SeenPaths.Contains(Path))
			{
				OutError = FString::Printf(TEXT("object '%s' is listed twice"), *Path);
				return false;
			}
			const TSharedPtr<FJsonObject>* Properties = nullptr;
			// A record may leave out its properties, but if they are there each value has to be
			// text, because the loader hands it to the property's text import.
			if ((*Record)->HasField(TEXT("properties")))
			{
				if (!(*Record)->TryGetObjectField(TEXT("properties"), Properties))
				{
					OutError = FString::Printf(TEXT("the properties of '%s' are not an object"), *Path);
					return false;
				}
				for (const TPair<FString, TSharedPtr<FJsonValue>>& Pair : (*Properties)->Values)
				{
					if (!Pair.Value.IsValid() || Pair.Value->Type != EJson::String)
					{
						OutError = FString::Printf(TEXT("property '%s' of '%s' is not text"), *Pair.Key, *Path);
						return false;
					}
				}
			}
			// Added last, so a record that names itself as its outer is rejected.
			SeenPaths.Add(Path);
			return true;
		}
	}

	namespace PackageFormat
	{
		// Joins the two steps, reading and parsing, and puts the file name into either reason,
		// since ParseDocument sees only the text.
		bool ReadDocument(const FString& Filename, TSharedPtr<FJsonObject>& OutDocument, int64& OutPayloadStart,
			TSharedPtr<FPayloadFile, ESPMode::ThreadSafe>& OutFile, FString& OutError)
		{
			FString Text;
			if (!ReadTextBeforePayloads(Filename, Text, OutPayloadStart, OutFile))
			{
				OutError = FString::Printf(TEXT("cannot read the package file '%s'"), *Filename);
				return false;
			}
			FString Reason;
			if (!ParseDocument(Text, OutDocument, Reason))
			{
				OutError = FString::Printf(TEXT("the package file '%s' cannot be read: %s"), *Filename, *Reason);
				return false;
			}
			return true;
		}

		// Checks the header first, then the records, and stops at the first problem. OutDocument
		// is assigned only after everything has passed, so on failure the caller's pointer is
		// unchanged.
		bool ParseDocument(const FString& Text, TSharedPtr<FJsonObject>& OutDocument, FString& OutError)
		{
			TSharedPtr<FJsonObject> Document;
			const TSharedRef<TJsonReader<TCHAR>> Reader = TJsonReaderFactory<TCHAR>::Create(Text);
			if (!FJsonSerializer::Deserialize(Reader, Document) || !Document.IsValid())
			{
				OutError = TEXT("not a JSON document");
				return false;
			}
			FString Format;
			if (!Document->TryGetStringField(TEXT("format"), Format) || Format != FormatName)
			{
				OutError = FString::Printf(TEXT("not a stand-in package file (\"format\" is not \"%s\")"), FormatName);
				return false;
			}
			int32 FileVersion = 0;
			// Accepts 1 up to Version, currently 2: a missing number or 0 fails here, and 3 fails
			// below as newer than this reader.
			if (!Document->TryGetNumberField(TEXT("version"), FileVersion) || FileVersion < 1)
			{
				OutError = TEXT("no valid \"version\"");
				return false;
			}
			if (FileVersion > Version)
			{
				OutError = FString::Printf(TEXT("written in version %d, newer than this stand-in reads (%d)"), FileVersion, Version);
				return false;
			}
			FString PackageName;
			if (!Document->TryGetStringField(TEXT("package"), PackageName) || PackageName.IsEmpty())
			{
				OutError = TEXT("no \"package\" name");
				return false;
			}
			const TArray<TSharedPtr<FJsonValue>>* Objects = nullptr;
			if (!Document->TryGetArrayField(TEXT("objects"), Objects))
			{
				OutError = TEXT("no \"objects\" list");
				return false;
			}
			TSet<FString> SeenPaths;
			for (int32 Index = 0; Index < Objects->Num(); ++Index)
			{
				if (!CheckObjectRecord((*Objects)[Index], Index, SeenPaths, OutError))
				{
					return false;
				}
			}
			// Both lists are optional, but a field of that name that is not a list fails the
			// document. Their entries are not checked here.
			for (const TCHAR* ListName : {TEXT("imports"), TEXT("assets")})
			{
				const TArray<TSharedPtr<FJsonValue>>* List = nullptr;
				if (Document->HasField(ListName) && !Document->TryGetArrayField(ListName, List))
				{
					OutError = FString::Printf(TEXT("\"%s\" is not a list"), ListName);
					return false;
				}
			}
			OutDocument = Document;
			return true;
		}

		const FObjectDataHandlers* FindObjectData(const UClass* Class)
		{
			std::lock_guard<std::mutex> Lock(Registries().Mutex);
			// Walks from the class upwards and scans all registrations at each step, so the
			// nearest class wins whatever the order of registration. With handlers for A and its
			// subclass B, an object of a class derived from B gets those of B.
			for (const UClass* Current = Class; Current; Current = Current->GetSuperClass())
			{
				for (const TPair<UClass*, FObjectDataHandlers>& Entry : Registries().ObjectData)
				{
					if (Entry.Key == Current)
					{
						return &Entry.Value;
					}
				}
			}
			return nullptr;
		}
	}

	bool IsBuiltInPackage(const FString& PackageName)
	{
		// Takes no lock of its own, because FindBuiltInPackage locks the same mutex.
		return FindBuiltInPackage(PackageName) != nullptr;
	}

	FBuiltInPackageBuilder FindBuiltInPackage(const FString& PackageName)
	{
		std::lock_guard<std::mutex> Lock(Registries().Mutex);
		const FBuiltInPackageBuilder* Found = Registries().BuiltIns.Find(PackageName);
		// The builder is returned by value, so the caller runs it after the lock is released and
		// it may use the registries itself.
		return Found ? *Found : nullptr;
	}
}

namespace StandIn
{
	using namespace StandIn::Private;

	void RegisterBuiltInPackage(const FString& PackageName, FBuiltInPackageBuilder Build)
	{
		std::lock_guard<std::mutex> Lock(Registries().Mutex);
		// Registering a name again replaces its builder.
		Registries().BuiltIns.Add(PackageName, Build);
	}

	void UnregisterBuiltInPackage(const FString& PackageName)
	{
		std::lock_guard<std::mutex> Lock(Registries().Mutex);
		Registries().BuiltIns.Remove(PackageName);
	}

	TArray<FString> GetBuiltInPackageNames()
	{
		std::lock_guard<std::mutex> Lock(Registries().Mutex);
		TArray<FString> Names;
		Registries().BuiltIns.GetKeys(Names);
		return Names;
	}

	void RegisterObjectData(UClass* Class, FObjectDataHandlers Handlers)
	{
		std::lock_guard<std::mutex> Lock(Registries().Mutex);
		// Removing the old entry first keeps one entry per class, so the latest registration
		// counts.
		Registries().ObjectData.RemoveAll([Class](const TPair<UClass*, FObjectDataHandlers>& Entry) { return Entry.Key == Class; });
		Registries().ObjectData.Add(TPair<UClass*, FObjectDataHandlers>(Class, MoveTemp(Handlers)));
	}

	// Reads only the document's header lists and creates no objects. The payload position and file
	// handle that ReadDocument also returns are not needed and are dropped on return.
	bool ReadPackageFileSummary(const FString& Filename, FPackageFileSummary& OutSummary, FString& OutError)
	{
		TSharedPtr<FJsonObject> Document;
		int64 PayloadStart = -1;
		TSharedPtr<FPayloadFile, ESPMode::ThreadSafe> File;
		if (!PackageFormat::ReadDocument(Filename, Document, PayloadStart, File, OutError))
		{
			return false;
		}
		// Clears what the caller passed in, but only after a successful read; a failed one leaves
		// the summary as it was.
		OutSummary = FPackageFileSummary();
		OutSummary.PackageName = Document->GetStringField(TEXT("package"));
		const TArray<TSharedPtr<FJsonValue>>* Imports = nullptr;
		if (Document->TryGetArrayField(TEXT("imports"), Imports))
		{
			for (const TSharedPtr<FJsonValue>& Import : *Imports)
			{
				OutSummary.Imports.Add(Import->AsString());
			}
		}
		const TArray<TSharedPtr<FJsonValue>>* Assets = nullptr;
		if (Document->TryGetArrayField(TEXT("assets"), Assets))
		{
			for (const TSharedPtr<FJsonValue>& Value : *Assets)
			{
				const TSharedPtr<FJsonObject>* AssetObject = nullptr;
				if (!Value->TryGetObject(AssetObject))
				{
					// An entry of the wrong kind is passed over without failing the rest of the
					// summary.
					continue;
				}
				FPackageFileAsset Asset;
				(*AssetObject)->TryGetStringField(TEXT("name"), Asset.Name);
				(*AssetObject)->TryGetStringField(TEXT("class"), Asset.ClassPath);
				const TSharedPtr<FJsonObject>* Tags = nullptr;
				if ((*AssetObject)->TryGetObjectField(TEXT("tags"), Tags))
				{
					for (const TPair<FString, TSharedPtr<FJsonValue>>& Tag : (*Tags)->Values)
					{
						Asset.Tags.Add(FName(*Tag.Key), Tag.Value->AsString());
					}
				}
				// An asset without a name or a class is left out; tags are optional.
				if (!Asset.Name.IsEmpty() && !Asset.ClassPath.IsEmpty())
				{
					OutSummary.Assets.Add(MoveTemp(Asset));
				}
			}
		}
		return true;
	}
}
