#include "AssetGen/TessaronTextureFileImport.h"

#include "AssetGen/TessaronImportTask.h"
#include "Engine/Texture2D.h"
#include "TessaronJsonUtils.h"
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
	UTexture2D* Texture = nullptr;
	for (UObject* Object : ImportFileUnattended(File, Package, false))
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
