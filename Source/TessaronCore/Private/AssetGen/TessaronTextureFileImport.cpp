#include "AssetGen/TessaronTextureFileImport.h"

#include "AssetImportTask.h"
#include "AssetToolsModule.h"
#include "Engine/Texture2D.h"
#include "Misc/PackageName.h"
#include "Modules/ModuleManager.h"
#include "TessaronJsonUtils.h"
#include "TessaronScopedGuards.h"
#include "UObject/Class.h"
#include "UObject/Package.h"
#include "UObject/UObjectGlobals.h"

FTessaronActionResult TessaronAssetGen::ImportTextureFile(const FString& File, const FString& Package, const FString& Compression, bool bSrgb,
	TextureGroup LODGroup)
{
	const int64 CompressionValue = StaticEnum<TextureCompressionSettings>()->GetValueByNameString(Compression);
	if (CompressionValue == INDEX_NONE)
	{
		return FTessaronActionResult::Error(FString::Printf(TEXT("unknown compression setting %s"), *Compression), FTessaronJsonUtils::ErrInternalError);
	}
	UAssetImportTask* Task = NewObject<UAssetImportTask>(GetTransientPackage());
	Task->Filename = File;
	Task->DestinationPath = FPackageName::GetLongPackagePath(Package);
	Task->DestinationName = FPackageName::GetShortName(Package);
	Task->bReplaceExisting = false;
	Task->bReplaceExistingSettings = false;
	Task->bAutomated = true;
	Task->bSave = false;
	Task->bAsync = false;
	Task->Factory = nullptr;
	{
		Tessaron::Diagnostics::FScopedNoMessageLogPopup NoPopups;
		FModuleManager::LoadModuleChecked<FAssetToolsModule>(TEXT("AssetTools")).Get().ImportAssetTasks({Task});
	}
	UTexture2D* Texture = nullptr;
	for (UObject* Object : Task->GetObjects())
	{
		Texture = Texture ? Texture : Cast<UTexture2D>(Object);
	}
	if (!Texture)
	{
		return FTessaronActionResult::Error(FString::Printf(TEXT("the image %s could not be imported as a texture"), *File), FTessaronJsonUtils::ErrInternalError);
	}
	Texture->CompressionSettings = TextureCompressionSettings(CompressionValue);
	Texture->SRGB = bSrgb;
	Texture->LODGroup = LODGroup;
	Texture->MarkPackageDirty();
	TSharedPtr<FJsonObject> Reply = MakeShared<FJsonObject>();
	Reply->SetStringField(TEXT("asset_path"), Texture->GetOutermost()->GetName());
	Reply->SetStringField(TEXT("object_path"), Texture->GetPathName());
	Reply->SetNumberField(TEXT("width"), Texture->Source.GetSizeX());
	Reply->SetNumberField(TEXT("height"), Texture->Source.GetSizeY());
	return FTessaronActionResult::Success(Reply);
}
