// UTextureExporterPNG: a texture whose source is a PNG is written as that PNG. The stand-in decodes no
// other source format, so a JPEG source is an export error here (the engine re-encodes it).
#include "Exporters/TextureExporterPNG.h"

#include "Engine/Texture2D.h"
#include "Misc/FileHelper.h"
#include "StandIn/Reflection.h"

STANDIN_BEGIN_CLASS(UTextureExporterPNG, UExporter, "/Script/UnrealEd")
	static_cast<void>(sizeof(ThisType));
STANDIN_END_CLASS()

UTextureExporterPNG::UTextureExporterPNG()
{
	SupportedClass = UTexture2D::StaticClass();
	FormatExtension.Add(TEXT("PNG"));
	FormatDescription.Add(TEXT("Portable Network Graphic"));
	bText = false;
}

bool UTextureExporterPNG::ExportToFile(UObject* Object, const FString& Filename, TArray<FString>& OutErrors)
{
	const UTexture2D* Texture = Cast<UTexture2D>(Object);
	if (!Texture || !Texture->Source.IsValid())
	{
		OutErrors.Add(FString::Printf(TEXT("%s has no source image"), Object ? *Object->GetPathName() : TEXT("None")));
		return false;
	}
	if (Texture->Source.GetSourceCompression() != ETextureSourceCompressionFormat::TSCF_PNG)
	{
		OutErrors.Add(FString::Printf(TEXT("%s: the stand-in exports only PNG sources as PNG"), *Object->GetPathName()));
		return false;
	}
	if (!FFileHelper::SaveArrayToFile(Texture->Source.GetStandInFile(), *Filename))
	{
		OutErrors.Add(FString::Printf(TEXT("could not write %s"), *Filename));
		return false;
	}
	return true;
}
