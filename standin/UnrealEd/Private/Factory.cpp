// UFactory: the base of asset factories; file imports read the whole file and hand over its bytes.
#include "Factories/Factory.h"

#include "AssetImportTask.h"
#include "Factories/MaterialFactoryNew.h"
#include "Factories/MaterialInstanceConstantFactoryNew.h"
#include "Materials/MaterialInstanceConstant.h"
#include "Materials/Material.h"
#include "Misc/FileHelper.h"
#include "Misc/Paths.h"
#include "StandIn/Reflection.h"
#include "UObject/UObjectGlobals.h"

STANDIN_BEGIN_CLASS(UFactory, UObject, "/Script/UnrealEd")
	STANDIN_CLASS_FLAGS(CLASS_Abstract);
	STANDIN_PROPERTY(SupportedClass, CPF_None);
	STANDIN_PROPERTY(Formats, CPF_None);
	STANDIN_PROPERTY(ImportPriority, CPF_None);
STANDIN_END_CLASS()

STANDIN_BEGIN_CLASS(UMaterialFactoryNew, UFactory, "/Script/UnrealEd")
STANDIN_END_CLASS()

STANDIN_BEGIN_CLASS(UMaterialInstanceConstantFactoryNew, UFactory, "/Script/UnrealEd")
	STANDIN_PROPERTY(InitialParent, CPF_None);
STANDIN_END_CLASS()

STANDIN_BEGIN_CLASS(UAssetImportTask, UObject, "/Script/UnrealEd")
	STANDIN_CLASS_FLAGS(CLASS_Transient);
	STANDIN_PROPERTY(Filename, CPF_Edit | CPF_BlueprintVisible, "Category=Asset Import Task");
	STANDIN_PROPERTY(DestinationPath, CPF_Edit | CPF_BlueprintVisible, "Category=Asset Import Task");
	STANDIN_PROPERTY(DestinationName, CPF_Edit | CPF_BlueprintVisible, "Category=Asset Import Task");
	STANDIN_PROPERTY(bReplaceExisting, CPF_Edit | CPF_BlueprintVisible, "Category=Asset Import Task");
	STANDIN_PROPERTY(bReplaceExistingSettings, CPF_Edit | CPF_BlueprintVisible, "Category=Asset Import Task");
	STANDIN_PROPERTY(bAutomated, CPF_Edit | CPF_BlueprintVisible, "Category=Asset Import Task");
	STANDIN_PROPERTY(bSave, CPF_Edit | CPF_BlueprintVisible, "Category=Asset Import Task");
	STANDIN_PROPERTY(bAsync, CPF_Edit | CPF_BlueprintVisible, "Category=Asset Import Task");
	STANDIN_PROPERTY(Factory, CPF_Edit | CPF_BlueprintVisible, "Category=Asset Import Task");
	STANDIN_PROPERTY(Options, CPF_Edit | CPF_BlueprintVisible, "Category=Asset Import Task");
	STANDIN_PROPERTY(ImportedObjectPaths, CPF_Edit | CPF_BlueprintVisible, "Category=Asset Import Task");
STANDIN_END_CLASS()

UObject* UFactory::FactoryCreateFile(UClass* InClass, UObject* InParent, FName InName, EObjectFlags Flags, const FString& Filename,
	const TCHAR* Parms, FFeedbackContext* Warn, bool& bOutOperationCanceled)
{
	bOutOperationCanceled = false;
	TArray<uint8> Bytes;
	if (!FFileHelper::LoadFileToArray(Bytes, *Filename))
	{
		return nullptr;
	}
	const FString Extension = FPaths::GetExtension(Filename);
	const uint8* Buffer = Bytes.GetData();
	return FactoryCreateBinary(InClass, InParent, InName, Flags, nullptr, *Extension, Buffer, Buffer + Bytes.Num(), Warn);
}

bool UFactory::SupportsFileExtension(const FString& Extension) const
{
	for (const FString& Format : Formats)
	{
		FString FormatExtension = Format;
		int32 Semicolon = INDEX_NONE;
		if (Format.FindChar(TEXT(';'), Semicolon))
		{
			FormatExtension = Format.Left(Semicolon);
		}
		if (FormatExtension.TrimStartAndEnd().Equals(Extension, ESearchCase::IgnoreCase))
		{
			return true;
		}
	}
	return false;
}

UMaterialFactoryNew::UMaterialFactoryNew()
{
	SupportedClass = UMaterial::StaticClass();
	bCreateNew = true;
	bEditAfterNew = true;
}

UObject* UMaterialFactoryNew::FactoryCreateNew(UClass* InClass, UObject* InParent, FName InName, EObjectFlags Flags, UObject* Context,
	FFeedbackContext* Warn)
{
	if (!InClass || !InClass->IsChildOf(UMaterial::StaticClass()))
	{
		return nullptr;
	}
	return NewObject<UMaterial>(InParent, InClass, InName, Flags);
}

UMaterialInstanceConstantFactoryNew::UMaterialInstanceConstantFactoryNew()
{
	SupportedClass = UMaterialInstanceConstant::StaticClass();
	bCreateNew = true;
	bEditAfterNew = true;
}

UObject* UMaterialInstanceConstantFactoryNew::FactoryCreateNew(UClass* InClass, UObject* InParent, FName InName, EObjectFlags Flags,
	UObject* Context, FFeedbackContext* Warn)
{
	if (!InClass || !InClass->IsChildOf(UMaterialInstanceConstant::StaticClass()))
	{
		return nullptr;
	}
	UMaterialInstanceConstant* Instance = NewObject<UMaterialInstanceConstant>(InParent, InClass, InName, Flags);
	if (Instance)
	{
		Instance->SetParentEditorOnly(InitialParent);
	}
	return Instance;
}

void UAssetImportTask::AddReferencedObjects(UObject* InThis, FReferenceCollector& Collector)
{
	UAssetImportTask* This = static_cast<UAssetImportTask*>(InThis);
	Collector.AddReferencedObjects(This->Result, This);
	UObject::AddReferencedObjects(InThis, Collector);
}

void UFactory::AddReferencedObjects(UObject* InThis, FReferenceCollector& Collector)
{
	UFactory* This = static_cast<UFactory*>(InThis);
	Collector.AddReferencedObject(This->AssetImportTask, This);
	UObject::AddReferencedObjects(InThis, Collector);
}
