// Stand-in for the engine's Exporters/TextureExporterPNG.h: writes a Texture2D's source image as a PNG file.
#pragma once

#include "Exporters/Exporter.h"

#ifndef UNREALED_API
#define UNREALED_API
#endif

UCLASS()
class UNREALED_API UTextureExporterPNG : public UExporter
{
	GENERATED_BODY()

public:
	UTextureExporterPNG();

protected:
	bool ExportToFile(UObject* Object, const FString& Filename, TArray<FString>& OutErrors) override;
};
