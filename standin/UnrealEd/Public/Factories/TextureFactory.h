// Stand-in for the engine's Factories/TextureFactory.h: the importer of image files as textures. The
// stand-in understands PNG and JPEG, and Radiance .hdr and OpenEXR .exr (checked by their signatures); a
// file whose bytes are not what its extension says makes nothing, as the engine's importer refuses it.
#pragma once

#include "CoreMinimal.h"
#include "Factories/Factory.h"

UCLASS(HideCategories = Object, MinimalAPI)
class UTextureFactory : public UFactory
{
	GENERATED_BODY()

public:
	UNREALED_API UTextureFactory();

	// A .hdr or .exr image becomes a UTextureCube (its long-lat layout unwrapped) rather than a UTexture2D.
	// The option's name is the stand-in's guess.
	uint8 bImportAsTextureCube = false;

	UNREALED_API UObject* FactoryCreateFile(UClass* InClass, UObject* InParent, FName InName, EObjectFlags Flags, const FString& Filename,
		const TCHAR* Parms, FFeedbackContext* Warn, bool& bOutOperationCanceled) override;
	UNREALED_API UObject* FactoryCreateBinary(UClass* InClass, UObject* InParent, FName InName, EObjectFlags Flags, UObject* Context,
		const TCHAR* Type, const uint8*& Buffer, const uint8* BufferEnd, FFeedbackContext* Warn) override;
};
