// Stand-in only: the importer of model files behind automated import tasks. It reads binary glTF 2.0
// (.glb) and ASCII FBX 7 (.fbx) and makes the assets the engine's importers would: static or skeletal
// meshes, the skeleton "<name>_Skeleton", animation sequences, materials and textures. Geometry is read
// from the files (positions and triangle indices); everything else the engine would build is left out.
// ImportModelFile also reads Wavefront OBJ (one static mesh) and text glTF (.gltf, its buffer a data URI or a
// file beside it), which no import-task factory here claims.
#pragma once

#include "CoreMinimal.h"

#ifndef ASSETTOOLS_API
#define ASSETTOOLS_API
#endif

class UObject;

namespace StandIn
{
	struct FModelImportArgs
	{
		FString Filename;
		// Long package path of the folder the assets go to.
		FString DestinationPath;
		// Base name of the assets; empty takes the file's base name.
		FString DestinationName;
		bool bReplaceExisting = true;
		// A UFbxImportUI for .fbx files, or null for the importer's defaults.
		UObject* Options = nullptr;
	};

	// Whether the importer names a model's materials and textures after their own names inside the file ("Wood",
	// "colormap"), as the engine's importers do, so that the models of one pack share such names; off (the default),
	// they are named after the base ("M_<Base>_Wood", "T_<Base>_colormap"). A material or image the file leaves
	// unnamed keeps the name made of the base either way.
	ASSETTOOLS_API void SetModelAssetNamesFromFile(bool bFromFile);
	ASSETTOOLS_API bool GetModelAssetNamesFromFile();

	// True for "glb" and "fbx" (letter case ignored).
	ASSETTOOLS_API bool IsModelFileExtension(const FString& Extension);

	// Imports the file and adds every object made or replaced to OutObjects (their packages dirty, known to
	// the asset registry). False with a reason when the file cannot be read or imported; assets made before
	// a failure stay.
	ASSETTOOLS_API bool ImportModelFile(const FModelImportArgs& Args, TArray<UObject*>& OutObjects, FString& OutError);

	// Keeps the importers' registration linked in (the asset tools call it before choosing a factory).
	ASSETTOOLS_API void LinkModelImporters();
}
