// UTextureFactory: PNG and JPEG files become UTexture2D assets that keep the file as their source; .hdr and
// .exr files become HDR textures, cube textures with bImportAsTextureCube.
#include "Factories/TextureFactory.h"

#include "Engine/Texture2D.h"
#include "Engine/TextureCube.h"
#include "Misc/Paths.h"
#include "StandIn/MediaFiles.h"
#include "StandIn/Reflection.h"
#include "UObject/UObjectGlobals.h"

STANDIN_BEGIN_CLASS(UTextureFactory, UFactory, "/Script/UnrealEd")
STANDIN_END_CLASS()

namespace TextureFactoryLocal
{
	UObject* MakeTexture(const StandIn::FBulkPayload& File, bool bCube, UObject* InParent, FName InName, EObjectFlags Flags, const FString& Type)
	{
		StandIn::FImageFileInfo Info;
		FString Error;
		const FString Extension = Type.ToLower();
		if (Extension == TEXT("hdr") || Extension == TEXT("exr"))
		{
			FString Found;
			if (!StandIn::ReadHdrImageFile(File, Info, Found, Error) || Found != Extension)
			{
				UE_LOG(LogTemp, Warning, TEXT("Texture import of %s refused: %s"), *InName.ToString(),
					Error.IsEmpty() ? *FString::Printf(TEXT("the bytes do not match the .%s extension"), *Extension) : *Error);
				return nullptr;
			}
			UTexture* Hdr = bCube ? static_cast<UTexture*>(NewObject<UTextureCube>(InParent, InName, Flags))
								  : static_cast<UTexture*>(NewObject<UTexture2D>(InParent, InName, Flags));
			Hdr->Source.SetStandInPayload(File, Info.Format, Info.Width, Info.Height);
			Hdr->CompressionSettings = TC_HDR;
			Hdr->SRGB = false;
			return Hdr;
		}
		if (!StandIn::ReadImageFile(File, Info, Error))
		{
			UE_LOG(LogTemp, Warning, TEXT("Texture import of %s refused: %s"), *InName.ToString(), *Error);
			return nullptr;
		}
		const bool bPngExtension = Extension == TEXT("png");
		if (bPngExtension != (Info.Format == ETextureSourceCompressionFormat::TSCF_PNG))
		{
			UE_LOG(LogTemp, Warning, TEXT("Texture import of %s refused: the bytes do not match the .%s extension"), *InName.ToString(), *Extension);
			return nullptr;
		}
		UTexture2D* Texture = NewObject<UTexture2D>(InParent, InName, Flags);
		Texture->Source.SetStandInPayload(File, Info.Format, Info.Width, Info.Height);
		return Texture;
	}
}

UTextureFactory::UTextureFactory()
{
	SupportedClass = UTexture2D::StaticClass();
	Formats.Add(TEXT("png;Texture"));
	Formats.Add(TEXT("jpg;Texture"));
	Formats.Add(TEXT("jpeg;Texture"));
	Formats.Add(TEXT("hdr;HDR Texture"));
	Formats.Add(TEXT("exr;OpenEXR Texture"));
	bEditorImport = true;
}

UObject* UTextureFactory::FactoryCreateFile(UClass* InClass, UObject* InParent, FName InName, EObjectFlags Flags, const FString& Filename,
	const TCHAR* Parms, FFeedbackContext* Warn, bool& bOutOperationCanceled)
{
	// The engine reads the image whole and keeps its source as bulk data; the stand-in keeps a copy of the
	// file instead, so a large image costs the editor no memory while it waits to be saved.
	bOutOperationCanceled = false;
	StandIn::FBulkPayload File;
	FString Error;
	if (!StandIn::FBulkPayload::CopyFromFile(Filename, File, Error))
	{
		UE_LOG(LogTemp, Warning, TEXT("Texture import of %s failed: %s"), *InName.ToString(), *Error);
		return nullptr;
	}
	return TextureFactoryLocal::MakeTexture(File, bImportAsTextureCube, InParent, InName, Flags, FPaths::GetExtension(Filename));
}

UObject* UTextureFactory::FactoryCreateBinary(UClass* InClass, UObject* InParent, FName InName, EObjectFlags Flags, UObject* Context,
	const TCHAR* Type, const uint8*& Buffer, const uint8* BufferEnd, FFeedbackContext* Warn)
{
	TArray<uint8> Bytes;
	Bytes.Append(Buffer, static_cast<int32>(BufferEnd - Buffer));
	return TextureFactoryLocal::MakeTexture(StandIn::FBulkPayload::FromBytes(MoveTemp(Bytes)), bImportAsTextureCube, InParent, InName, Flags, Type);
}
