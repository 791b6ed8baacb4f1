// Stand-in for the glTF exporter plug-in's level exporter: a world's actors as nodes (their scene
// components as child nodes, static mesh components with their meshes).
#pragma once

#include "CoreMinimal.h"
#include "Exporters/GLTFExporter.h"

UCLASS()
class GLTFEXPORTER_API UGLTFLevelExporter : public UGLTFExporter
{
	GENERATED_BODY()

public:
	UGLTFLevelExporter();

protected:
	bool AddObject(FGLTFBuilder& Builder, UObject* Object, FString& OutError) override;
};
