// UTextureFactory: PNG and JPEG files become UTexture2D assets that keep the file as their source; .hdr and
// .exr files become HDR textures, cube textures with bImportAsTextureCube.
#include "Factories/TextureFactory.h"

#include "Engine/Texture2D.h"
#include "Engine/TextureCube.h"
#include "StandIn/MediaFiles.h"
#include "StandIn/Reflection.h"
#include "UObject/UObjectGlobals.h"

STANDIN_BEGIN_CLASS(UTextureFactory, UFactory, "/Script/UnrealEd")
STANDIN_END_CLASS()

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

UObject* UTextureFactory::FactoryCreateBinary(UClass* InClass, UObject* InParent, FName InName, EObjectFlags Flags, UObject* Context,
	const TCHAR* Type, const uint8*& Buffer, const uint8* BufferEnd, FFeedbackContext* Warn)
{
	TArray<uint8> Bytes;
	Bytes.Append(Buffer, static_cast<int32>(BufferEnd - Buffer));
	StandIn::FImageFileInfo Info;
	FString Error;
	const FString Extension = FString(Type).ToLower();
	if (Extension == TEXT("hdr") || Extension == TEXT("exr"))
	{
		FString Found;
		if (!StandIn::ReadHdrImageFile(Bytes, Info, Found, Error) || Found != Extension)
		{
			UE_LOG(LogTemp, Warning, TEXT("Texture import of %s refused: %s"), *InName.ToString(),
				Error.IsEmpty() ? *FString::Printf(TEXT("the bytes do not match the .%s extension"), *Extension) : *Error);
			return nullptr;
		}
		UTexture* Hdr = bImportAsTextureCube ? static_cast<UTexture*>(NewObject<UTextureCube>(InParent, InName, Flags))
											 : static_cast<UTexture*>(NewObject<UTexture2D>(InParent, InName, Flags));
		Hdr->Source.SetStandInFile(MoveTemp(Bytes), Info.Format, Info.Width, Info.Height);
		Hdr->CompressionSettings = TC_HDR;
		Hdr->SRGB = false;
		return Hdr;
	}
	if (!StandIn::ReadImageFile(Bytes, Info, Error))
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
	Texture->Source.SetStandInFile(MoveTemp(Bytes), Info.Format, Info.Width, Info.Height);
	return Texture;
}
