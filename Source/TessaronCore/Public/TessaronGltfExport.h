#pragma once

#include "CoreMinimal.h"

class UObject;

// Unattended export of one loaded asset (a static mesh, a level's world …) to glTF through the engine's
// glTF exporter plug-in, for programs and services outside the editor.
namespace TessaronGltfExport
{
	// Writes Asset to OutputPath (".glb" or ".gltf", any case), which must lie inside the project's Saved/
	// folder (relative paths count from the project folder); missing folders are created. False with
	// OutError set otherwise; OutError is written only on failure.
	TESSARONCORE_API bool ExportObjectToGlb(UObject* Asset, const FString& OutputPath, FString& OutError);
	// The same, with OutputPath confined to OutputFolder, a folder inside the project that the caller names.
	TESSARONCORE_API bool ExportObjectToGlbInFolder(UObject* Asset, const FString& OutputPath, const FString& OutputFolder, FString& OutError);
	// Whether an exporter takes Asset to glTF, asked before anything is written for an export; false with
	// OutError set (the reason the export itself would give) otherwise.
	TESSARONCORE_API bool CanExportToGlb(UObject* Asset, FString& OutError);
}
