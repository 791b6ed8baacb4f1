/*
 * Moves config properties between an object and ini files. LoadConfig reads through the config
 * cache and SaveConfig writes through it, while the default-file methods rewrite keys directly in
 * an ini file and then refresh the cache. Both directions choose the section through SectionFor,
 * and the writers share ExportForIni for the text, so a saved value is looked up again under the
 * same section and key. Transient properties are never written.
 */
#include "UObject/Object.h"

#include "Misc/ConfigCacheIni.h"
#include "Misc/Paths.h"
#include "UObject/Class.h"
#include "UObject/UObjectGlobals.h"
#include "UObject/UnrealType.h"

DEFINE_LOG_CATEGORY_STATIC(LogConfig, Log, All);

namespace
{
	bool IsConfigProperty(const FProperty* Property)
	{
		return Property->HasAnyPropertyFlags((EPropertyFlags)(CPF_Config | CPF_GlobalConfig));
	}

	// Global-config properties keep the section of the class that declares them.
	FString SectionFor(const UClass* ObjectClass, const FProperty* Property)
	{
		// If class A declares a property and B derives from it, a B object finds a plain config
		// value in B's section but a global one in A's.
		if (Property->HasAnyPropertyFlags(CPF_GlobalConfig))
		{
			if (const UClass* Owner = Property->GetOwnerClass())
			{
				return Owner->GetPathName();
			}
		}
		return ObjectClass->GetPathName();
	}

	// The ini values of one property: one per element for arrays, else one.
	StandIn::Config::FKeyUpdate ExportForIni(const FProperty* Property, const void* Container, UObject* Owner)
	{
		StandIn::Config::FKeyUpdate Update;
		Update.Key = Property->GetName();
		if (const FArrayProperty* Array = CastField<FArrayProperty>(Property))
		{
			// An empty array leaves Values empty with this flag set. A property that is not an
			// array always yields exactly one value, which SaveConfig relies on when it takes the
			// first.
			Update.bIsArray = true;
			FScriptArrayHelper Helper(Array, Array->ContainerPtrToValuePtr<void>(Container));
			for (int32 Index = 0; Index < Helper.Num(); ++Index)
			{
				FString Value;
				Array->Inner->ExportTextItem_Direct(Value, Helper.GetRawPtr(Index), Helper.GetRawPtr(Index), Owner, PPF_None);
				Update.Values.Add(Value);
			}
			return Update;
		}
		FString Value;
		// Compared with itself, a struct writes every member, as the engine saves config.
		Property->ExportTextItem_InContainer(Value, Container, Container, Owner, PPF_None);
		Update.Values.Add(Value);
		return Update;
	}

	// Reloads the config branch whose default layer is IniFile, so readers see what was written.
	void ReloadAfterWrite(const UClass* Class, const FString& IniFile)
	{
		const FString Branch = Class->GetConfigName();
		// A write to the branch's default layer needs the whole branch loaded again, since readers
		// see the layers combined. Any other file is just dropped from the cache.
		if (!Branch.IsEmpty() && FPaths::IsSamePath(FConfigCacheIni::GetDefaultLayerPath(Branch), IniFile))
		{
			GConfig->LoadFile(Branch);
		}
		else
		{
			GConfig->UnloadFile(IniFile);
		}
	}
}

FString GetConfigFilename(UObject* SourceObject)
{
	const UClass* Class = SourceObject ? SourceObject->GetClass() : nullptr;
	return Class ? Class->GetConfigName() : FString();
}

void UObject::LoadConfig(UClass* ConfigClass, const TCHAR* Filename, uint32 PropagationFlags, FProperty* PropertyToLoad)
{
	UClass* Class = ConfigClass ? ConfigClass : GetClass();
	// An explicit file name lets a class without the config flag load too; only its config
	// properties are read even then.
	if (!Class || (!Filename && !Class->HasAnyClassFlags(CLASS_Config)))
	{
		return;
	}
	const FString File = Filename ? FString(Filename) : GetConfigFilename(this);
	FConfigFile* Config = GConfig->Find(File);
	// Missing files, sections and keys are no errors: the members keep the values they already
	// have.
	if (!Config)
	{
		return;
	}
	for (FProperty* Property = Class->PropertyLink; Property; Property = Property->PropertyLinkNext)
	{
		if (!IsConfigProperty(Property) || (PropertyToLoad && Property != PropertyToLoad))
		{
			continue;
		}
		const FConfigSection* Section = Config->FindSection(SectionFor(Class, Property));
		if (!Section)
		{
			continue;
		}
		const FName Key = Property->GetFName();
		if (const FArrayProperty* Array = CastField<FArrayProperty>(Property))
		{
			TArray<FString> Values;
			Section->MultiFind(Key, Values);
			// No values can mean that the key is absent or that it was cleared on purpose. Only
			// the second empties the array.
			if (Values.Num() == 0 && !Section->WasCleared(Key))
			{
				continue;
			}
			FScriptArrayHelper Helper(Array, Array->ContainerPtrToValuePtr<void>(this));
			// The values read replace the array's contents and are not added to them.
			Helper.EmptyValues();
			for (const FString& Value : Values)
			{
				const int32 Index = Helper.AddValue();
				if (!Array->Inner->ImportText_Direct(*Value, Helper.GetRawPtr(Index), this, PPF_None))
				{
					UE_LOG(LogConfig, Warning, TEXT("%s: skipping invalid element '%s' of %s in [%s]"), *File, *Value, *Property->GetName(),
						*SectionFor(Class, Property));
					// Later elements move up: if the second of three fails, the array ends with
					// two and the third value sits at index 1.
					Helper.RemoveValues(Index);
				}
			}
			continue;
		}
		const FConfigValue* Value = Section->Find(Key);
		if (!Value)
		{
			continue;
		}
		if (!Property->ImportText_InContainer(*Value->GetValue(), this, this, PPF_None))
		{
			UE_LOG(LogConfig, Warning, TEXT("%s: invalid value '%s' for %s in [%s]; keeping the default"), *File, *Value->GetValue(),
				*Property->GetName(), *SectionFor(Class, Property));
		}
	}
}

void UObject::ReloadConfig(UClass* ConfigClass, const TCHAR* Filename, uint32 PropagationFlags, FProperty* PropertyToLoad)
{
	// Reads again over the current values, so a member whose key has gone from the file is not
	// reset.
	LoadConfig(ConfigClass, Filename, PropagationFlags, PropertyToLoad);
}

void UObject::SaveConfig(uint64 RequiredPropertyFlags, const TCHAR* Filename, FConfigCacheIni* Config, bool bAllowCopyToDefaultObject)
{
	UClass* Class = GetClass();
	if (!Class)
	{
		return;
	}
	FConfigCacheIni* Cache = Config ? Config : GConfig;
	const FString File = Filename ? FString(Filename) : GetConfigFilename(this);
	// A class without a config name has nowhere to save unless the caller names a file.
	if (File.IsEmpty())
	{
		return;
	}
	for (FProperty* Property = Class->PropertyLink; Property; Property = Property->PropertyLinkNext)
	{
		// One of the required flags is enough to select a property.
		if (!Property->HasAnyPropertyFlags(RequiredPropertyFlags) || Property->HasAnyPropertyFlags(CPF_Transient))
		{
			continue;
		}
		const StandIn::Config::FKeyUpdate Update = ExportForIni(Property, this, this);
		const FString Section = SectionFor(Class, Property);
		if (Update.bIsArray)
		{
			Cache->SetArray(*Section, *Update.Key, Update.Values, File);
		}
		else
		{
			Cache->SetString(*Section, *Update.Key, *Update.Values[0], File);
		}
	}
	// Written once after the loop and not once per property.
	Cache->Flush(false, File);
}

FString UObject::GetDefaultConfigFilename() const
{
	const UClass* Class = GetClass();
	const FString ConfigName = Class ? Class->GetConfigName() : FString();
	// For the config name Game this is DefaultGame.ini in the source config directory.
	return ConfigName.IsEmpty() ? FString() : FPaths::Combine(FPaths::SourceConfigDir(), TEXT("Default") + ConfigName + TEXT(".ini"));
}

FString UObject::GetGlobalUserConfigFilename() const
{
	const UClass* Class = GetClass();
	const FString ConfigName = Class ? Class->GetConfigName() : FString();
	// For the config name Game this is UserGame.ini in the Config folder of the engine's user
	// directory.
	return ConfigName.IsEmpty() ? FString() : FPaths::Combine(FPaths::EngineUserDir(), TEXT("Config"), TEXT("User") + ConfigName + TEXT(".ini"));
}

bool UObject::TryUpdateDefaultConfigFile(const FString& SpecificFileLocation, bool bWarnIfFail)
{
	UClass* Class = GetClass();
	const FString File = SpecificFileLocation.IsEmpty() ? GetDefaultConfigFilename() : SpecificFileLocation;
	if (!Class || File.IsEmpty())
	{
		return false;
	}
	// One rewrite per section; Transient properties never reach the file.
	TMap<FString, TArray<StandIn::Config::FKeyUpdate>> BySection;
	for (FProperty* Property = Class->PropertyLink; Property; Property = Property->PropertyLinkNext)
	{
		if (!IsConfigProperty(Property) || Property->HasAnyPropertyFlags(CPF_Transient))
		{
			continue;
		}
		// One object can fill several sections, as global-config properties go to the class that
		// declares them.
		BySection.FindOrAdd(SectionFor(Class, Property)).Add(ExportForIni(Property, this, this));
	}
	bool bOk = true;
	for (const TPair<FString, TArray<StandIn::Config::FKeyUpdate>>& Pair : BySection)
	{
		// A failure is remembered but does not stop the remaining sections from being written.
		bOk &= StandIn::Config::UpdateKeysInIniFile(File, Pair.Key, Pair.Value);
	}
	if (!bOk && bWarnIfFail)
	{
		UE_LOG(LogConfig, Warning, TEXT("Could not write %s"), *File);
	}
	// Runs after a failure too, because some sections may have reached the file.
	ReloadAfterWrite(Class, File);
	return bOk;
}

void UObject::UpdateDefaultConfigFile(const FString& SpecificFileLocation)
{
	TryUpdateDefaultConfigFile(SpecificFileLocation, true);
}

void UObject::UpdateSinglePropertyInConfigFile(const FProperty* InProperty, const FString& InConfigIniName)
{
	UClass* Class = GetClass();
	if (!Class || !InProperty || InConfigIniName.IsEmpty())
	{
		return;
	}
	// Only config properties have a place in a config file; a transient one (a key kept elsewhere) never does.
	if (!IsConfigProperty(InProperty) || InProperty->HasAnyPropertyFlags(CPF_Transient))
	{
		UE_LOG(LogConfig, Warning, TEXT("%s is not a config property; %s left unchanged"), *InProperty->GetName(), *InConfigIniName);
		return;
	}
	const StandIn::Config::FKeyUpdate Update = ExportForIni(InProperty, this, this);
	// Rewrites this one key only; other properties changed in memory do not reach the file.
	if (!StandIn::Config::UpdateKeysInIniFile(InConfigIniName, SectionFor(Class, InProperty), {Update}))
	{
		UE_LOG(LogConfig, Warning, TEXT("Could not write %s to %s"), *InProperty->GetName(), *InConfigIniName);
	}
	ReloadAfterWrite(Class, InConfigIniName);
}
