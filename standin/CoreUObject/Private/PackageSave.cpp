// UPackage::Save: a package's objects written as one JSON document, then its bulk payloads (see
// StandIn/PackageFiles.h), through a temporary file renamed over the target.
#include "UObject/Package.h"

#include "HAL/FileManager.h"
#include "HAL/PlatformProcess.h"
#include "Misc/FileHelper.h"
#include "Misc/Paths.h"
#include "PackageFormat.h"
#include "Policies/PrettyJsonPrintPolicy.h"
#include "Serialization/JsonSerializer.h"
#include "Serialization/JsonWriter.h"
#include "UObject/AssetRegistryTagsContext.h"
#include "UObject/SavePackage.h"
#include "UObject/UObjectGlobals.h"
#include "UObject/UObjectHash.h"
#include "UObject/UnrealType.h"

#include <atomic>

DEFINE_LOG_CATEGORY_STATIC(LogSavePackage, Log, All);

namespace
{
	using namespace StandIn::Private;

	// Counts the outers between an object and its package: 0 for a direct child, 1 for that
	// child's child. WriteDocument sorts on it so that an outer is written before what it
	// contains.
	int32 Depth(const UObject* Object, const UObject* Package)
	{
		int32 Result = 0;
		for (const UObject* Outer = Object->GetOuter(); Outer && Outer != Package; Outer = Outer->GetOuter())
		{
			++Result;
		}
		return Result;
	}

	// Objects referenced from a property value (through structs, arrays and maps).
	void CollectReferences(const FProperty* Property, const void* Value, TSet<UObject*>& Out)
	{
		if (const FObjectPropertyBase* ObjectProperty = CastField<FObjectPropertyBase>(Property))
		{
			// Null references are skipped. The walk records the object and stops there; it does
			// not go on into that object's own properties.
			if (UObject* Referenced = ObjectProperty->GetObjectPropertyValue(Value))
			{
				Out.Add(Referenced);
			}
		}
		else if (const FStructProperty* StructProperty = CastField<FStructProperty>(Property))
		{
			// The members' offsets are relative to the struct, so the struct value serves as their
			// container.
			for (TFieldIterator<FProperty> It(StructProperty->Struct); It; ++It)
			{
				CollectReferences(*It, It->ContainerPtrToValuePtr<void>(Value), Out);
			}
		}
		else if (const FArrayProperty* ArrayProperty = CastField<FArrayProperty>(Property))
		{
			FScriptArrayHelper Helper(ArrayProperty, Value);
			for (int32 Index = 0; Index < Helper.Num(); ++Index)
			{
				CollectReferences(ArrayProperty->Inner, Helper.GetRawPtr(Index), Out);
			}
		}
		else if (const FMapProperty* MapProperty = CastField<FMapProperty>(Property))
		{
			FScriptMapHelper Helper(MapProperty, Value);
			for (int32 Index = 0; Index < Helper.Num(); ++Index)
			{
				// Keys can hold references as well as values, so both are walked.
				CollectReferences(MapProperty->KeyProp, Helper.GetKeyPtr(Index), Out);
				CollectReferences(MapProperty->ValueProp, Helper.GetValuePtr(Index), Out);
			}
		}
	}

	// Checks the object and its outers up to the package. A child of a transient or garbage object
	// is left out even if it carries no such flag, as its outer would have no record in the file.
	// The package's own flags are not looked at here; Save tests for a transient package.
	bool IsSaved(const UObject* Object, const UPackage* Package)
	{
		for (const UObject* Current = Object; Current && Current != Package; Current = Current->GetOuter())
		{
			if (Current->HasAnyFlags(RF_Transient) || Current->IsGarbage())
			{
				return false;
			}
		}
		return true;
	}

	// The payloads of the objects being written, in file order, and where the next one starts.
	struct FPayloadTail
	{
		TArray<StandIn::FBulkPayload> Payloads;
		// Total bytes so far, which is also the offset of the next payload, counted from the first
		// one. Payloads of 10 and 4 bytes get offsets 0 and 10 and leave Size at 14.
		int64 Size = 0;
	};

	// Builds the record for one object and, on the side, adds to the shared imports and payload
	// tail. Because offsets grow from call to call, objects have to be passed in their final order
	// and once each.
	TSharedRef<FJsonObject> WriteObject(UObject* Object, const UPackage* Package, TSet<FString>& OutImports, FPayloadTail& OutTail)
	{
		TSharedRef<FJsonObject> Record = MakeShared<FJsonObject>();
		Record->SetStringField(TEXT("path"), Object->GetPathName(Package));
		// An empty outer stands for the package itself; any other outer is written as its path
		// within the package.
		Record->SetStringField(TEXT("outer"), Object->GetOuter() == Package ? FString() : Object->GetOuter()->GetPathName(Package));
		Record->SetStringField(TEXT("class"), Object->GetClass()->GetPathName());
		TArray<TSharedPtr<FJsonValue>> Flags;
		// Only flags in the SavedFlags table reach the file, written by name.
		for (const PackageFormat::FFlagName& Flag : PackageFormat::SavedFlags)
		{
			if (Object->HasAnyFlags(Flag.Flag))
			{
				Flags.Add(MakeShared<FJsonValueString>(Flag.Name));
			}
		}
		Record->SetArrayField(TEXT("flags"), Flags);

		const UObject* Default = Object->GetClass()->GetDefaultObject(true);
		TSharedRef<FJsonObject> Properties = MakeShared<FJsonObject>();
		TSet<UObject*> Referenced;
		for (TFieldIterator<FProperty> It(Object->GetClass()); It; ++It)
		{
			// Properties equal to the class default are left out, which keeps records small:
			// loading leaves them at whatever the class default is.
			const FProperty* Property = *It;
			if (Property->HasAnyPropertyFlags(CPF_Transient | CPF_SkipSerialization)
				|| (Default && Property->Identical_InContainer(Object, Default)))
			{
				continue;
			}
			FString Text;
			if (!Property->ExportText_InContainer(0, Text, Object, nullptr, Object, PPF_None))
			{
				// At the type's default but not the class default's (a bool the constructor sets true, now
				// false): the whole value, or loading would keep the class default.
				Property->ExportText_InContainer(0, Text, Object, Object, Object, PPF_None);
			}
			Properties->SetStringField(Property->GetName(), Text);
			// Runs only for properties that are written, so a reference held in a skipped property
			// adds no import.
			CollectReferences(Property, Property->ContainerPtrToValuePtr<void>(Object), Referenced);
		}
		Record->SetObjectField(TEXT("properties"), Properties);
		for (const UObject* Target : Referenced)
		{
			// An import is another package that has to be available for the references to resolve.
			// The object's own package, the transient package and compiled-in script packages are
			// not listed. OutImports is a set, so two references into one package give one entry.
			const UPackage* TargetPackage = Target->GetPackage();
			if (TargetPackage && TargetPackage != Package && TargetPackage != GetTransientPackage() && !TargetPackage->HasAnyPackageFlags(PKG_CompiledIn))
			{
				OutImports.Add(TargetPackage->GetName());
			}
		}

		// The metadata field is written only when the object has entries.
		if (const TMap<FName, FString>* Values = Package->GetMetaData().GetMapForObject(Object); Values && Values->Num() > 0)
		{
			TSharedPtr<FJsonObject> MetaData = MakeShared<FJsonObject>();
			for (const auto& Pair : *Values)
			{
				MetaData->SetStringField(Pair.Key.ToString(), Pair.Value);
			}
			Record->SetObjectField(TEXT("metadata"), MetaData);
		}

		// Classes may register handlers for state that their properties do not cover. An empty
		// result is dropped, so the record then has no "data" field.
		if (const StandIn::FObjectDataHandlers* Handlers = PackageFormat::FindObjectData(Object->GetClass()); Handlers && Handlers->Save)
		{
			const TSharedPtr<FJsonObject> Data = Handlers->Save(*Object);
			if (Data.IsValid() && Data->Values.Num() > 0)
			{
				Record->SetObjectField(TEXT("data"), Data);
			}
		}
		if (const StandIn::FObjectDataHandlers* Handlers = PackageFormat::FindObjectData(Object->GetClass()); Handlers && Handlers->SavePayloads)
		{
			TArray<TSharedPtr<FJsonValue>> Entries;
			for (const StandIn::FBulkPayload& Payload : Handlers->SavePayloads(*Object))
			{
				TSharedRef<FJsonObject> Entry = MakeShared<FJsonObject>();
				// Has to be read before Size grows by this payload, since it is where this payload
				// begins.
				Entry->SetNumberField(TEXT("offset"), double(OutTail.Size));
				Entry->SetNumberField(TEXT("size"), double(Payload.Num()));
				Entries.Add(MakeShared<FJsonValueObject>(Entry));
				OutTail.Size += Payload.Num();
				// Appended in the same order as the offsets were given out; the file writer relies
				// on this list for the payload order.
				OutTail.Payloads.Add(Payload);
			}
			if (Entries.Num() > 0)
			{
				Record->SetArrayField(TEXT("payloads"), Entries);
			}
		}
		return Record;
	}

	// Describes a top-level asset by name, class and registry tags. This is a summary beside the
	// object's full record from WriteObject, not a replacement for it.
	TSharedRef<FJsonObject> WriteAsset(UObject* Asset)
	{
		TSharedRef<FJsonObject> Record = MakeShared<FJsonObject>();
		Record->SetStringField(TEXT("name"), Asset->GetName());
		Record->SetStringField(TEXT("class"), Asset->GetClass()->GetPathName());
		FAssetRegistryTagsContextData TagData(Asset);
		Asset->GetAssetRegistryTags(FAssetRegistryTagsContext(TagData));
		TSharedRef<FJsonObject> Tags = MakeShared<FJsonObject>();
		for (const TPair<FName, UObject::FAssetRegistryTag>& Tag : TagData.Tags)
		{
			Tags->SetStringField(Tag.Key.ToString(), Tag.Value.Value);
		}
		Record->SetObjectField(TEXT("tags"), Tags);
		return Record;
	}

	// Collects the package's objects, drops unsaved ones, sorts them, and turns them into records
	// and then text. OutTail is filled on the way and must be written to the same file as the
	// returned text, since the records hold offsets into it.
	FString WriteDocument(UPackage* Package, FPayloadTail& OutTail)
	{
		TArray<UObject*> Objects;
		// The last argument includes nested objects, not just direct children of the package.
		GetObjectsWithOuter(Package, Objects, true);
		Objects.RemoveAll([Package](const UObject* Object) { return !IsSaved(Object, Package); });
		// Shallower objects come first, then paths in case-sensitive order: "B" at depth 0
		// precedes "A.C" at depth 1. This fixed order also keeps the payload offsets the same
		// between saves of equal content.
		Objects.Sort([Package](const UObject& A, const UObject& B) {
			const int32 DepthA = Depth(&A, Package);
			const int32 DepthB = Depth(&B, Package);
			return DepthA != DepthB ? DepthA < DepthB : A.GetPathName(Package).Compare(B.GetPathName(Package), ESearchCase::CaseSensitive) < 0;
		});

		TSet<FString> Imports;
		TArray<TSharedPtr<FJsonValue>> ObjectRecords;
		TArray<TSharedPtr<FJsonValue>> AssetRecords;
		for (UObject* Object : Objects)
		{
			ObjectRecords.Add(MakeShared<FJsonValueObject>(WriteObject(Object, Package, Imports, OutTail)));
			// Only direct children of the package that call themselves assets get an asset entry;
			// nested objects appear in the object list alone.
			if (Object->GetOuter() == Package && Object->IsAsset())
			{
				AssetRecords.Add(MakeShared<FJsonValueObject>(WriteAsset(Object)));
			}
		}
		// A set has no order to rely on, so the names are sorted to keep the output stable.
		TArray<FString> SortedImports = Imports.Array();
		SortedImports.Sort([](const FString& A, const FString& B) { return A.Compare(B, ESearchCase::CaseSensitive) < 0; });
		TArray<TSharedPtr<FJsonValue>> ImportValues;
		for (const FString& Import : SortedImports)
		{
			ImportValues.Add(MakeShared<FJsonValueString>(Import));
		}

		TSharedRef<FJsonObject> Document = MakeShared<FJsonObject>();
		Document->SetStringField(TEXT("format"), PackageFormat::FormatName);
		// Depends on the payload count, so it has to come after the loop that calls WriteObject.
		Document->SetNumberField(TEXT("version"), OutTail.Payloads.Num() > 0 ? PackageFormat::Version : PackageFormat::VersionWithoutPayloads);
		Document->SetStringField(TEXT("package"), Package->GetName());
		Document->SetArrayField(TEXT("imports"), ImportValues);
		Document->SetArrayField(TEXT("assets"), AssetRecords);
		Document->SetArrayField(TEXT("objects"), ObjectRecords);

		FString Text;
		const TSharedRef<TJsonWriter<TCHAR, TPrettyJsonPrintPolicy<TCHAR>>> Writer = TJsonWriterFactory<TCHAR, TPrettyJsonPrintPolicy<TCHAR>>::Create(&Text);
		FJsonSerializer::Serialize(Document, Writer);
		return Text + TEXT("\n");
	}

	// Adds the process id and a counter, for example "A.uasset.1234-1.tmp", so that saves running
	// at once in several threads or processes do not share a file. The temporary file sits in the
	// target's folder, which lets the final move be a rename within one volume.
	FString MakeTempFilename(const FString& Filename)
	{
		static std::atomic<uint32> Counter{0};
		return FString::Printf(TEXT("%s.%u-%u.tmp"), *Filename, FPlatformProcess::GetCurrentProcessId(), ++Counter);
	}
}

// Checks the arguments, writes everything to a temporary file and moves that over the target, so a
// failed write leaves the existing file as it was. InAsset may be null and is only checked for
// membership; the whole package is saved either way. Flags and listeners are touched only after
// the move succeeds.
FSavePackageResultStruct UPackage::Save(UPackage* InOuter, UObject* InAsset, const TCHAR* Filename, const FSavePackageArgs& SaveArgs)
{
	// Every failure exit goes through here. The message is always logged; SaveArgs.Error gets it
	// too, unless it is null or SAVE_NoError is set.
	auto Fail = [&SaveArgs](const FString& Message) {
		UE_LOG(LogSavePackage, Error, TEXT("%s"), *Message);
		if (!(SaveArgs.SaveFlags & SAVE_NoError) && SaveArgs.Error)
		{
			SaveArgs.Error->Logf(ELogVerbosity::Warning, TEXT("%s"), *Message);
		}
		return FSavePackageResultStruct(ESavePackageResult::Error);
	};

	if (!InOuter)
	{
		return Fail(TEXT("Cannot save a null package"));
	}
	if (!Filename || !*Filename)
	{
		return Fail(FString::Printf(TEXT("Cannot save package '%s': no file name"), *InOuter->GetName()));
	}
	if (InOuter == GetTransientPackage() || InOuter->HasAnyFlags(RF_Transient) || InOuter->HasAnyPackageFlags(PKG_CompiledIn))
	{
		return Fail(FString::Printf(TEXT("Cannot save package '%s': it is a transient or script package"), *InOuter->GetName()));
	}
	if (InAsset && InAsset->GetPackage() != InOuter)
	{
		return Fail(FString::Printf(TEXT("Cannot save package '%s': the asset %s is not in it"), *InOuter->GetName(), *InAsset->GetPathName()));
	}

	const FString Target = FPaths::ConvertRelativePathToFull(Filename);
	FPayloadTail Tail;
	// Fills Tail as well as returning the text, so it must run before the payloads are written.
	const FString Text = WriteDocument(InOuter, Tail);
	IFileManager& FileManager = IFileManager::Get();
	// The result is not tested here: if the folder is missing, writing the temporary file fails
	// and reports it.
	FileManager.MakeDirectory(*FPaths::GetPath(Target), true);
	const FString Temp = MakeTempFilename(Target);
	// The payloads go to the file in pieces, never as text: a large imported file costs the save no memory.
	if (!StandIn::WriteTextAndPayloads(Temp, Text, Tail.Payloads))
	{
		// Removes a partly written file, quietly and without minding if none was created.
		FileManager.Delete(*Temp, false, true, true);
		return Fail(FString::Printf(TEXT("Error saving '%s': cannot write the temporary file '%s'"), *Target, *Temp));
	}
	// A read-only target refuses the replacement, as the engine's move onto it does.
	if (!FileManager.Move(*Target, *Temp, true, false))
	{
		FileManager.Delete(*Temp, false, true, true);
		return Fail(FString::Printf(TEXT("Error saving '%s': the file is read-only or cannot be replaced"), *Target));
	}

	// Reached only after the file is in place, so a package whose save failed stays dirty.
	if (!(SaveArgs.SaveFlags & SAVE_KeepDirty))
	{
		InOuter->SetDirtyFlag(false);
	}
	InOuter->ClearPackageFlags(PKG_NewlyCreated);
	// Sent last, so listeners find the finished file and the updated flags.
	PackageSavedWithContextEvent.Broadcast(Target, InOuter, FObjectPostSaveContext(Target, SaveArgs.SaveFlags));
	return FSavePackageResultStruct(ESavePackageResult::Success, FileManager.FileSize(*Target));
}

bool UPackage::SavePackage(UPackage* InOuter, UObject* InAsset, const TCHAR* Filename, const FSavePackageArgs& SaveArgs)
{
	return Save(InOuter, InAsset, Filename, SaveArgs).IsSuccessful();
}
