#include "ProjectDescriptor.h"

#include "Dom/JsonValue.h"
#include "HAL/FileManager.h"
#include "HAL/PlatformProcess.h"
#include "Misc/FileHelper.h"
#include "Serialization/JsonReader.h"
#include "Serialization/JsonSerializer.h"
#include "Serialization/JsonWriter.h"

namespace
{
	const TCHAR* const TargetNames[] = {TEXT("Unknown"), TEXT("Game"), TEXT("Server"), TEXT("Client"), TEXT("Editor"), TEXT("Program")};

	TArray<FString> ReadStrings(const FJsonObject& Object, const TCHAR* Field)
	{
		TArray<FString> Strings;
		Object.TryGetStringArrayField(Field, Strings);
		return Strings;
	}

	TArray<EBuildTargetType> ReadTargets(const FJsonObject& Object, const TCHAR* Field)
	{
		TArray<EBuildTargetType> Targets;
		for (const FString& Name : ReadStrings(Object, Field))
		{
			EBuildTargetType Type;
			if (LexTryParseString(Type, *Name))
			{
				Targets.Add(Type);
			}
		}
		return Targets;
	}

	void WriteStrings(FJsonObject& Object, const TCHAR* Field, const TArray<FString>& Strings)
	{
		if (Strings.Num() == 0)
		{
			Object.RemoveField(Field);
			return;
		}
		TArray<TSharedPtr<FJsonValue>> Values;
		for (const FString& String : Strings)
		{
			Values.Add(MakeShared<FJsonValueString>(String));
		}
		Object.SetArrayField(Field, Values);
	}

	void WriteTargets(FJsonObject& Object, const TCHAR* Field, const TArray<EBuildTargetType>& Targets)
	{
		TArray<FString> Names;
		for (EBuildTargetType Type : Targets)
		{
			Names.Add(LexToString(Type));
		}
		WriteStrings(Object, Field, Names);
	}

	TSharedRef<FJsonObject> CopyOf(const TSharedPtr<FJsonObject>& Object)
	{
		const TSharedRef<FJsonObject> Copy = MakeShared<FJsonObject>();
		if (Object.IsValid())
		{
			Copy->Values = Object->Values;
		}
		return Copy;
	}

	void SetOrRemoveString(FJsonObject& Object, const TCHAR* Field, const FString& Value)
	{
		if (Value.IsEmpty())
		{
			Object.RemoveField(Field);
		}
		else
		{
			Object.SetStringField(Field, Value);
		}
	}
}

const TCHAR* LexToString(EBuildTargetType Type)
{
	const int32 Index = static_cast<int32>(Type);
	return Index >= 0 && Index < static_cast<int32>(UE_ARRAY_COUNT(TargetNames)) ? TargetNames[Index] : TEXT("Unknown");
}

bool LexTryParseString(EBuildTargetType& OutType, const TCHAR* Text)
{
	for (int32 Index = 0; Index < static_cast<int32>(UE_ARRAY_COUNT(TargetNames)); ++Index)
	{
		if (FCString::Stricmp(Text, TargetNames[Index]) == 0)
		{
			OutType = static_cast<EBuildTargetType>(Index);
			return true;
		}
	}
	return false;
}

bool FPluginReferenceDescriptor::Read(const FJsonObject& Object, FText* OutFailReason)
{
	if (!Object.TryGetStringField(TEXT("Name"), Name))
	{
		if (OutFailReason)
		{
			*OutFailReason = FText::FromString(TEXT("Plugin references must have a 'Name' field"));
		}
		return false;
	}
	bEnabled = false;
	Object.TryGetBoolField(TEXT("Enabled"), bEnabled);
	bOptional = false;
	Object.TryGetBoolField(TEXT("Optional"), bOptional);
	Object.TryGetStringField(TEXT("Description"), Description);
	Object.TryGetStringField(TEXT("MarketplaceURL"), MarketplaceURL);
	PlatformAllowList = ReadStrings(Object, TEXT("PlatformAllowList"));
	PlatformDenyList = ReadStrings(Object, TEXT("PlatformDenyList"));
	TargetAllowList = ReadTargets(Object, TEXT("TargetAllowList"));
	TargetDenyList = ReadTargets(Object, TEXT("TargetDenyList"));
	CachedJson = MakeShared<FJsonObject>();
	CachedJson->Values = Object.Values;
	return true;
}

TSharedRef<FJsonObject> FPluginReferenceDescriptor::ToJson() const
{
	const TSharedRef<FJsonObject> Object = CopyOf(CachedJson);
	Object->SetStringField(TEXT("Name"), Name);
	Object->SetBoolField(TEXT("Enabled"), bEnabled);
	if (bOptional)
	{
		Object->SetBoolField(TEXT("Optional"), true);
	}
	else
	{
		Object->RemoveField(TEXT("Optional"));
	}
	SetOrRemoveString(*Object, TEXT("Description"), Description);
	SetOrRemoveString(*Object, TEXT("MarketplaceURL"), MarketplaceURL);
	WriteStrings(*Object, TEXT("PlatformAllowList"), PlatformAllowList);
	WriteStrings(*Object, TEXT("PlatformDenyList"), PlatformDenyList);
	WriteTargets(*Object, TEXT("TargetAllowList"), TargetAllowList);
	WriteTargets(*Object, TEXT("TargetDenyList"), TargetDenyList);
	return Object;
}

bool FPluginReferenceDescriptor::IsEnabledForTarget(EBuildTargetType TargetType) const
{
	return (TargetAllowList.Num() == 0 || TargetAllowList.Contains(TargetType)) && !TargetDenyList.Contains(TargetType);
}

bool FProjectDescriptor::Read(const FString& Text, FText& OutFailReason)
{
	TSharedPtr<FJsonObject> Object;
	if (!FJsonSerializer::Deserialize(TJsonReaderFactory<>::Create(Text), Object) || !Object.IsValid())
	{
		OutFailReason = FText::FromString(TEXT("Failed to read project descriptor: not a JSON object"));
		return false;
	}
	double Version = 3;
	Object->TryGetNumberField(TEXT("FileVersion"), Version);
	FileVersion = static_cast<int32>(Version);
	Object->TryGetStringField(TEXT("EngineAssociation"), EngineAssociation);
	Object->TryGetStringField(TEXT("Category"), Category);
	Object->TryGetStringField(TEXT("Description"), Description);

	Plugins.Reset();
	const TArray<TSharedPtr<FJsonValue>>* Entries = nullptr;
	if (Object->TryGetArrayField(TEXT("Plugins"), Entries))
	{
		for (const TSharedPtr<FJsonValue>& Entry : *Entries)
		{
			const TSharedPtr<FJsonObject>* EntryObject = nullptr;
			if (!Entry.IsValid() || !Entry->TryGetObject(EntryObject) || !EntryObject || !EntryObject->IsValid())
			{
				OutFailReason = FText::FromString(TEXT("Plugin references must be objects"));
				return false;
			}
			FPluginReferenceDescriptor Reference;
			FText Reason;
			if (!Reference.Read(**EntryObject, &Reason))
			{
				OutFailReason = Reason;
				return false;
			}
			Plugins.Add(MoveTemp(Reference));
		}
	}
	CachedJson = Object;
	return true;
}

bool FProjectDescriptor::Load(const FString& FileName, FText& OutFailReason)
{
	FString Text;
	if (!FFileHelper::LoadFileToString(Text, *FileName))
	{
		OutFailReason = FText::FromString(FString::Printf(TEXT("Failed to open descriptor file '%s'"), *FileName));
		return false;
	}
	return Read(Text, OutFailReason);
}

FString FProjectDescriptor::ToJsonText() const
{
	const TSharedRef<FJsonObject> Object = CopyOf(CachedJson);
	Object->SetNumberField(TEXT("FileVersion"), FileVersion);
	Object->SetStringField(TEXT("EngineAssociation"), EngineAssociation);
	Object->SetStringField(TEXT("Category"), Category);
	Object->SetStringField(TEXT("Description"), Description);
	if (Plugins.Num() == 0)
	{
		Object->RemoveField(TEXT("Plugins"));
	}
	else
	{
		TArray<TSharedPtr<FJsonValue>> Entries;
		for (const FPluginReferenceDescriptor& Reference : Plugins)
		{
			Entries.Add(MakeShared<FJsonValueObject>(Reference.ToJson()));
		}
		Object->SetArrayField(TEXT("Plugins"), Entries);
	}
	FString Text;
	FJsonSerializer::Serialize(Object, *TJsonWriterFactory<>::Create(&Text));
	return Text;
}

bool FProjectDescriptor::Save(const FString& FileName, FText& OutFailReason) const
{
	const FString TempName = FString::Printf(TEXT("%s.tmp.%d"), *FileName, static_cast<int32>(FPlatformProcess::GetCurrentProcessId()));
	if (!FFileHelper::SaveStringToFile(ToJsonText(), *TempName, FFileHelper::EEncodingOptions::ForceUTF8WithoutBOM) ||
		!IFileManager::Get().Move(*FileName, *TempName, true, true))
	{
		IFileManager::Get().Delete(*TempName, false, true, true);
		OutFailReason = FText::FromString(FString::Printf(TEXT("Failed to write descriptor file '%s'"), *FileName));
		return false;
	}
	return true;
}
