#include "TessaronMeshTerrainActions.h"
#include "TessaronMeshTerrainCommon.h"

#include "AssetRegistry/AssetRegistryModule.h"
#include "EditorAssetLibrary.h"
#include "Materials/MaterialInterface.h"
#include "MeshPartition.h"
#include "MeshPartitionDefinition.h"
#include "MeshPartitionEditorComponent.h"
#include "ScopedTransaction.h"
#include "TessaronContentDestination.h"
#include "TessaronPackageSave.h"
#include "UObject/Package.h"
#include "UObject/SoftObjectPath.h"
#include "UObject/UObjectGlobals.h"
#include "UObject/UnrealType.h"

#define LOCTEXT_NAMESPACE "TessaronMeshTerrain"

using namespace TessaronMeshTerrainCommon;

namespace TessaronMeshTerrainDefinitionActions
{
	const TCHAR* const TemplatePath = TEXT("/MeshPartition/DataAssets/MPD_Default.MPD_Default");

	// The definition's "Material" property when the class has it as an object property.
	FObjectPropertyBase* FindMaterialProperty()
	{
		return CastField<FObjectPropertyBase>(UMeshPartitionDefinition::StaticClass()->FindPropertyByName(TEXT("Material")));
	}

	UMaterialInterface* LoadMaterial(const FString& Path)
	{
		return Cast<UMaterialInterface>(FSoftObjectPath(Path).TryLoad());
	}

	UMeshPartitionDefinition* LoadDefinition(const FString& Path)
	{
		return Cast<UMeshPartitionDefinition>(FSoftObjectPath(Path).TryLoad());
	}
}

FTessaronActionResult FTessaronMeshTerrainActions::HandleCreateDefinition(const TSharedPtr<FJsonObject>& Params)
{
	using namespace TessaronMeshTerrainDefinitionActions;
	if (IsPlayInEditorRunning())
	{
		return Fail(TEXT("Cannot create definition during PIE. Exit PIE first."));
	}
	FString SavePath = StringParam(Params, TEXT("save_path"));
	if (SavePath.IsEmpty())
	{
		return Fail(TEXT("Missing required param: save_path"));
	}
	// A new asset goes to the project's own content, never into the engine's (shared by every project).
	const FString PathError = Tessaron::ContentDestination::ValidateInPlace(SavePath);
	if (!PathError.IsEmpty())
	{
		return Fail(PathError);
	}
	int32 LastSlash = INDEX_NONE;
	if (!SavePath.FindLastChar(TEXT('/'), LastSlash) || LastSlash <= 0)
	{
		return Fail(FString::Printf(TEXT("save_path '%s' is malformed. Expected /Game/MeshTerrain/MPD_Name"), *SavePath));
	}
	const FString Folder = SavePath.Left(LastSlash);
	const FString AssetName = SavePath.Mid(LastSlash + 1);
	if (AssetName.IsEmpty())
	{
		return Fail(TEXT("save_path is missing an asset name"));
	}
	const FString PackagePath = Folder + TEXT("/") + AssetName;
	if (StaticLoadObject(UObject::StaticClass(), nullptr, *PackagePath, nullptr, LOAD_None))
	{
		return Fail(FString::Printf(TEXT("Asset already exists at '%s'."), *PackagePath));
	}
	UPackage* Package = CreatePackage(*PackagePath);
	if (!Package)
	{
		return Fail(FString::Printf(TEXT("Failed to create package '%s'"), *PackagePath));
	}
	Package->FullyLoad();
	const EObjectFlags Flags = RF_Public | RF_Standalone | RF_Transactional;
	TArray<FString> Warnings;
	UMeshPartitionDefinition* Definition = nullptr;
	FString BasedOn;
	if (UMeshPartitionDefinition* Template =
			Cast<UMeshPartitionDefinition>(StaticLoadObject(UMeshPartitionDefinition::StaticClass(), nullptr, TemplatePath, nullptr, LOAD_None)))
	{
		Definition = DuplicateObject<UMeshPartitionDefinition>(Template, Package, FName(*AssetName));
		if (Definition)
		{
			Definition->SetFlags(Flags);
			BasedOn = TemplatePath;
		}
	}
	if (!Definition)
	{
		Warnings.Add(FString::Printf(TEXT("%s not found: created an empty definition without build variants. It will not compile sections for ")
									 TEXT("PIE/runtime until CompiledSectionBuildVariants etc. are set."),
			TemplatePath));
		Definition = NewObject<UMeshPartitionDefinition>(Package, FName(*AssetName), Flags);
		if (!Definition)
		{
			return Fail(TEXT("NewObject<UMeshPartitionDefinition> returned null"));
		}
	}
	const FString MaterialPath = StringParam(Params, TEXT("material"));
	if (!MaterialPath.IsEmpty())
	{
		UMaterialInterface* Material = LoadMaterial(MaterialPath);
		FObjectPropertyBase* Property = FindMaterialProperty();
		if (Material && Property)
		{
			Property->SetObjectPropertyValue_InContainer(Definition, Material, 0);
		}
	}
	Definition->PostEditChange();
	FAssetRegistryModule::AssetCreated(Definition);
	Definition->MarkPackageDirty();
	const bool bSaved = UEditorAssetLibrary::SaveAsset(PackagePath, false);
	const UObject* Material = Definition->GetMaterial();
	TSharedPtr<FJsonObject> Result = OkResult();
	Result->SetStringField(TEXT("definition"), Definition->GetPathName());
	Result->SetStringField(TEXT("material"), Material ? Material->GetPathName() : FString());
	Result->SetBoolField(TEXT("saved"), bSaved);
	if (!bSaved)
	{
		// Worded as the product's other saves word it: the file that was not written, and that the editor log says why.
		Result->SetStringField(TEXT("not_saved_reason"),
			FString::Printf(TEXT("could not save %s (see LogSavePackage in the editor log); the new definition is in this editor session only until it "
								 "is saved"),
				*TessaronCore::DescribeUnsavedPackage(PackagePath)));
	}
	Result->SetStringField(TEXT("based_on"), BasedOn);
	if (!Warnings.IsEmpty())
	{
		Result->SetArrayField(TEXT("warnings"), ToJsonStrings(Warnings));
	}
	return FTessaronActionResult::Success(Result);
}

FTessaronActionResult FTessaronMeshTerrainActions::HandleSetTerrainDefinition(const TSharedPtr<FJsonObject>& Params)
{
	using namespace TessaronMeshTerrainDefinitionActions;
	if (IsPlayInEditorRunning())
	{
		return Fail(TEXT("Cannot edit terrain during PIE. Exit PIE first."));
	}
	FString Error;
	AMeshPartition* Terrain = FindMeshTerrain(GetEditorWorld(), StringParam(Params, TEXT("terrain")), Error);
	if (!Terrain)
	{
		return Fail(Error);
	}
	const FString DefinitionPath = StringParam(Params, TEXT("definition"));
	if (DefinitionPath.IsEmpty())
	{
		return Fail(TEXT("Missing required param: definition"));
	}
	UMeshPartitionDefinition* Definition = LoadDefinition(DefinitionPath);
	if (!Definition)
	{
		return Fail(FString::Printf(TEXT("definition '%s' is not a UMeshPartitionDefinition"), *DefinitionPath));
	}
	FScopedTransaction Transaction(LOCTEXT("SetTerrainDefinition", "Set Mesh Terrain Definition"), true);
	Terrain->Modify();
	Terrain->SetMeshPartitionDefinition(Definition);
	TSharedPtr<FJsonObject> Result = OkResult();
	Result->SetStringField(TEXT("terrain"), Terrain->GetActorLabel());
	Result->SetStringField(TEXT("definition"), Definition->GetPathName());
	return FTessaronActionResult::Success(Result);
}

FTessaronActionResult FTessaronMeshTerrainActions::HandleSetDefinitionMaterial(const TSharedPtr<FJsonObject>& Params)
{
	using namespace TessaronMeshTerrainDefinitionActions;
	if (IsPlayInEditorRunning())
	{
		return Fail(TEXT("Cannot edit definition during PIE. Exit PIE first."));
	}
	const FString MaterialPath = StringParam(Params, TEXT("material"));
	if (MaterialPath.IsEmpty())
	{
		return Fail(TEXT("Missing required param: material"));
	}
	UMaterialInterface* Material = LoadMaterial(MaterialPath);
	if (!Material)
	{
		return Fail(FString::Printf(TEXT("material '%s' is not a UMaterialInterface"), *MaterialPath));
	}
	const FString DefinitionPath = StringParam(Params, TEXT("definition"));
	UMeshPartitionDefinition* Definition = nullptr;
	if (!DefinitionPath.IsEmpty())
	{
		Definition = LoadDefinition(DefinitionPath);
		if (!Definition)
		{
			return Fail(FString::Printf(TEXT("definition '%s' not found"), *DefinitionPath));
		}
	}
	AMeshPartition* Terrain = nullptr;
	if (!Definition || Params->HasField(TEXT("terrain")))
	{
		FString Error;
		Terrain = FindMeshTerrain(GetEditorWorld(), StringParam(Params, TEXT("terrain")), Error);
		if (!Definition)
		{
			if (!Terrain)
			{
				return Fail(Error);
			}
			Definition = Terrain->GetMeshPartitionDefinition();
			if (!Definition)
			{
				return Fail(TEXT("Terrain has no definition assigned \u2014 pass 'definition' or call set_terrain_definition first."));
			}
		}
	}
	FScopedTransaction Transaction(LOCTEXT("SetDefinitionMaterial", "Set Mesh Terrain Material"), true);
	Definition->Modify();
	FObjectPropertyBase* Property = FindMaterialProperty();
	if (!Property)
	{
		return Fail(TEXT("Could not resolve the MPD Material property via reflection"));
	}
	Property->SetObjectPropertyValue_InContainer(Definition, Material, 0);
	Definition->PostEditChange();
	Definition->MarkPackageDirty();
	if (Terrain && Terrain->GetMeshPartitionDefinition() == Definition)
	{
		Terrain->SetMeshPartitionDefinition(Definition);
	}
	TSharedPtr<FJsonObject> Result = OkResult();
	Result->SetStringField(TEXT("definition"), Definition->GetPathName());
	Result->SetStringField(TEXT("material"), Material->GetPathName());
	if (Terrain)
	{
		Result->SetStringField(TEXT("terrain"), Terrain->GetActorLabel());
	}
	return FTessaronActionResult::Success(Result);
}

FTessaronActionResult FTessaronMeshTerrainActions::HandleRebuildTerrain(const TSharedPtr<FJsonObject>& Params)
{
	FString Error;
	AMeshPartition* Terrain = FindMeshTerrain(GetEditorWorld(), StringParam(Params, TEXT("terrain")), Error);
	if (!Terrain)
	{
		return Fail(Error);
	}
	UMeshPartitionEditorComponent* Editor = GetEditorComponent(Terrain);
	if (!Editor)
	{
		return Fail(TEXT("Terrain has no editor component"));
	}
	Editor->ForceRebuildAllSections(0);
	TSharedPtr<FJsonObject> Result = OkResult();
	Result->SetStringField(TEXT("terrain"), Terrain->GetActorLabel());
	Result->SetStringField(TEXT("note"), TEXT("Rebuild triggered; Nanite mesh generation runs on subsequent editor ticks."));
	return FTessaronActionResult::Success(Result);
}

#undef LOCTEXT_NAMESPACE
