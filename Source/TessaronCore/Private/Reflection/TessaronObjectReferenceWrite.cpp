#include "TessaronPropertyWriter.h"

#include "Engine/World.h"
#include "EngineUtils.h"
#include "GameFramework/Actor.h"
#include "Misc/PackageName.h"
#include "UObject/SoftObjectPath.h"
#include "UObject/UObjectGlobals.h"
#include "UObject/UnrealType.h"

namespace ObjectReferenceWriteImpl
{
	using namespace Tessaron::PropertyWriter;

	bool IsEngineContent(const FString& Text)
	{
		return Text.StartsWith(TEXT("/Engine/"), ESearchCase::IgnoreCase);
	}

	// JSON null, a JSON kind that is no path, and engine content when it is dropped: alike for hard and soft
	// references, which differ only in their route names. True when the write is decided (Out holds it).
	bool WriteWithoutLookup(const FObjectPropertyBase* Prop, void* ValuePtr, const TSharedPtr<FJsonValue>& Value, const FWriteOptions& Options,
		const TCHAR* RoutePrefix, const TCHAR* KindError, FWriteResult& Out)
	{
		if (!Prop || !Value.IsValid())
		{
			Out = FWriteResult::Fail(KindError);
			return true;
		}
		if (Value->Type == EJson::Null)
		{
			Prop->SetObjectPropertyValue(ValuePtr, nullptr);
			Out = FWriteResult::Ok(FString(RoutePrefix) + TEXT("_null"), TEXT("None"));
			return true;
		}
		if (Value->Type != EJson::String)
		{
			Out = FWriteResult::Fail(KindError);
			return true;
		}
		if (Options.bDropEngine && IsEngineContent(Value->AsString()))
		{
			Prop->SetObjectPropertyValue(ValuePtr, nullptr);
			Out = FWriteResult::Ok(FString(RoutePrefix) + TEXT("_dropped_engine"), TEXT("None (drop_engine)"));
			return true;
		}
		return false;
	}

	// Where a path leads nowhere: the actor lookup's text when it applied, else the loader's.
	FString NothingLoadedError(EActorLookup Lookup, const FString& LookupError, const FString& Text)
	{
		return Lookup == EActorLookup::NotFound ? LookupError : FString::Printf(TEXT("could not load asset '%s'"), *Text);
	}

	// Checks the path, then loads it the way the engine's loaders do; null when it is refused or loads nothing.
	UObject* LoadChecked(const FString& Text, bool bAlsoStaticLoad, FString& OutPathError)
	{
		if (!CheckAssetPathText(Text, OutPathError))
		{
			return nullptr;
		}
		UObject* Loaded = nullptr;
		if (bAlsoStaticLoad)
		{
			Loaded = StaticLoadObject(UObject::StaticClass(), nullptr, *Text, nullptr, LOAD_None, nullptr, true);
		}
		if (!Loaded)
		{
			FSoftObjectPath SoftPath;
			SoftPath.SetPath(Text);
			Loaded = SoftPath.TryLoad(nullptr);
		}
		return Loaded;
	}

	// Whether a reference of Class holds Found; a class reference (MetaClass set) holds only classes of it.
	bool IsHeldByReference(const UObject* Found, const UClass* Class, const UClass* MetaClass, const FString& Text, FString& OutError)
	{
		if (Class && !Found->GetClass()->IsChildOf(Class))
		{
			OutError = FString::Printf(TEXT("asset '%s' is %s, expected %s"), *Text, *Found->GetClass()->GetName(), *Class->GetName());
			return false;
		}
		const UClass* AsClass = Cast<UClass>(Found);
		if (MetaClass && (!AsClass || !AsClass->IsChildOf(MetaClass)))
		{
			OutError = FString::Printf(TEXT("class '%s' is not a child of %s"), *Text, *MetaClass->GetName());
			return false;
		}
		return true;
	}

	// Text names an actor in the world or an asset to load; either must be something the reference may hold.
	// Hard and soft references differ only in their route names and in how far the loaders go.
	FWriteResult WriteFoundReference(const FObjectPropertyBase* Prop, const UClass* MetaClass, void* ValuePtr, const FString& Text,
		const FWriteOptions& Options, bool bAlsoStaticLoad, const TCHAR* RoutePrefix)
	{
		UObject* Found = nullptr;
		FString LookupError;
		const EActorLookup Lookup = ResolveActorReference(Prop->PropertyClass, Text, Options, Found, LookupError);
		if (Lookup == EActorLookup::Ambiguous || (Lookup == EActorLookup::NotFound && !Text.Contains(TEXT("/"))))
		{
			return FWriteResult::Fail(LookupError);
		}
		const bool bFromActorLookup = Lookup == EActorLookup::Found;
		if (!bFromActorLookup)
		{
			// A path that loads nothing is refused rather than clearing the reference: a typo must not pass as a
			// successful write of "nothing".
			FString PathError;
			Found = LoadChecked(Text, bAlsoStaticLoad, PathError);
			if (!Found)
			{
				return FWriteResult::Fail(PathError.IsEmpty() || Lookup == EActorLookup::NotFound ? NothingLoadedError(Lookup, LookupError, Text) : PathError);
			}
		}
		FString ClassError;
		if (!IsHeldByReference(Found, Prop->PropertyClass, MetaClass, Text, ClassError))
		{
			return FWriteResult::Fail(ClassError);
		}
		Prop->SetObjectPropertyValue(ValuePtr, Found);
		return bFromActorLookup ? FWriteResult::Ok(FString(RoutePrefix) + TEXT("_actor"), Found->GetPathName())
								: FWriteResult::Ok(FString(RoutePrefix) + TEXT("_loaded"), Text);
	}
}

namespace Tessaron::PropertyWriter
{
	using namespace ObjectReferenceWriteImpl;

	bool CheckAssetPathText(const FString& Text, FString& OutError)
	{
		FString Reason;
		if (Text.Contains(TEXT("\\")))
		{
			Reason = TEXT("'\\' is not allowed");
		}
		else if (Text.Contains(TEXT("..")))
		{
			Reason = TEXT("'..' is not allowed");
		}
		else if (!Text.Contains(TEXT("/")))
		{
			// A bare name is no path: the loaders look it up by name, never on disk.
			return true;
		}
		else
		{
			const FString PackageName = FPackageName::ObjectPathToPackageName(Text);
			const FString ObjectPart = Text.RightChop(PackageName.Len());
			FText PackageReason;
			if (!FPackageName::IsValidLongPackageName(PackageName, true, &PackageReason))
			{
				Reason = PackageReason.ToString();
			}
			else if (ObjectPart.Contains(TEXT("/")))
			{
				Reason = TEXT("the object name may not contain '/'");
			}
			else
			{
				return true;
			}
		}
		OutError = FString::Printf(TEXT("invalid asset path '%s': %s"), *Text, *Reason);
		return false;
	}

	EActorLookup ResolveActorReference(UClass* Class, const FString& Text, const FWriteOptions& Options, UObject*& OutObject, FString& OutError)
	{
		OutObject = nullptr;
		if (!Options.World || !Class || !Class->IsChildOf(AActor::StaticClass()) || Text.IsEmpty())
		{
			return EActorLookup::NotApplicable;
		}
		if (Text.Contains(TEXT("/")) || Text.Contains(TEXT(":")))
		{
			if (UObject* ByPath = StaticFindObject(AActor::StaticClass(), nullptr, *Text))
			{
				OutObject = ByPath;
				return EActorLookup::Found;
			}
		}
		TArray<AActor*> LabelMatches;
		AActor* NameMatch = nullptr;
		for (TActorIterator<AActor> It(Options.World); It; ++It)
		{
			AActor* Actor = *It;
			if (Actor->GetActorLabel(true).Equals(Text, ESearchCase::IgnoreCase))
			{
				LabelMatches.Add(Actor);
			}
			if (!NameMatch && Actor->GetName().Equals(Text, ESearchCase::IgnoreCase))
			{
				NameMatch = Actor;
			}
		}
		if (LabelMatches.Num() == 1)
		{
			OutObject = LabelMatches[0];
			return EActorLookup::Found;
		}
		if (LabelMatches.Num() > 1)
		{
			TArray<FString> Names;
			for (const AActor* Actor : LabelMatches)
			{
				Names.Add(Actor->GetName());
			}
			OutError = FString::Printf(TEXT("actor label '%s' is ambiguous (%d actors: %s) — pass the object name or full path"), *Text,
				LabelMatches.Num(), *FString::Join(Names, TEXT(", ")));
			return EActorLookup::Ambiguous;
		}
		if (NameMatch)
		{
			OutObject = NameMatch;
			return EActorLookup::Found;
		}
		OutError = FString::Printf(TEXT("no actor with label, name or path '%s' in world '%s'"), *Text, *Options.World->GetName());
		return EActorLookup::NotFound;
	}

	FWriteResult WriteObjectReference(FProperty* Prop, void* ValuePtr, const TSharedPtr<FJsonValue>& Value, const FWriteOptions& Options)
	{
		if (Prop && Prop->IsA<FSoftObjectProperty>())
		{
			return WriteSoftObjectReference(Prop, ValuePtr, Value, Options);
		}
		const FObjectProperty* ObjectProp = CastField<FObjectProperty>(Prop);
		FWriteResult Decided;
		if (WriteWithoutLookup(ObjectProp, ValuePtr, Value, Options, TEXT("object"), TEXT("FObjectProperty expects a string asset path or null"), Decided))
		{
			return Decided;
		}
		// A class reference holds only classes of its meta class (TSubclassOf<UFoo> never holds a UBar class).
		const FClassProperty* ClassProp = CastField<FClassProperty>(ObjectProp);
		return WriteFoundReference(ObjectProp, ClassProp ? ClassProp->MetaClass : nullptr, ValuePtr, Value->AsString(), Options, true, TEXT("object"));
	}

	FWriteResult WriteSoftObjectReference(FProperty* Prop, void* ValuePtr, const TSharedPtr<FJsonValue>& Value, const FWriteOptions& Options)
	{
		const FSoftObjectProperty* SoftProp = CastField<FSoftObjectProperty>(Prop);
		FWriteResult Decided;
		if (WriteWithoutLookup(SoftProp, ValuePtr, Value, Options, TEXT("soft_object"), TEXT("FSoftObjectProperty expects a string asset path or null"),
				Decided))
		{
			return Decided;
		}
		const FSoftClassProperty* SoftClassProp = CastField<FSoftClassProperty>(SoftProp);
		return WriteFoundReference(SoftProp, SoftClassProp ? SoftClassProp->MetaClass : nullptr, ValuePtr, Value->AsString(), Options, false, TEXT("soft_object"));
	}
}
