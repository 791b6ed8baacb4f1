// Stand-in for the glTF exporter plug-in's Options/GLTFExportOptions.h: the settings of a glTF export
// (only the scale is modelled).
#pragma once

#include "CoreMinimal.h"
#include "UObject/Object.h"

#ifndef GLTFEXPORTER_API
#define GLTFEXPORTER_API
#endif

UCLASS(Config = EditorPerProjectUserSettings)
class GLTFEXPORTER_API UGLTFExportOptions : public UObject
{
	GENERATED_BODY()

public:
	UGLTFExportOptions() = default;

	// Engine units (centimetres) to glTF units (metres).
	UPROPERTY(EditAnywhere, Config, Category = General)
	float ExportUniformScale = 0.01f;
};
