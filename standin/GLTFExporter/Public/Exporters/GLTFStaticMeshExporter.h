// Stand-in for the glTF exporter plug-in's static mesh exporter: one node showing the mesh.
#pragma once

#include "CoreMinimal.h"
#include "Exporters/GLTFExporter.h"

UCLASS()
class GLTFEXPORTER_API UGLTFStaticMeshExporter : public UGLTFExporter
{
	GENERATED_BODY()

public:
	UGLTFStaticMeshExporter();

protected:
	bool AddObject(FGLTFBuilder& Builder, UObject* Object, FString& OutError) override;
};
