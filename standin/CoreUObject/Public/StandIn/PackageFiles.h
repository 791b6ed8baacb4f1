// Stand-in only: how packages live on disk here, and the hooks that asset types and tests use.
//
// A package file (<Content>/…/<Name>.uasset, .umap for a level) is one JSON document:
//   {"format": "dravik-standin-package", "version": 1, "package": "/Game/Maps/DemoMap",
//    "imports": ["/Engine/BasicShapes/Cube"],                       packages loaded first
//    "assets": [{"name": "DemoMap", "class": "/Script/Engine.World", "tags": {…}}],   read by the asset registry
//    "objects": [{"path": "DemoMap:PersistentLevel", "outer": "DemoMap", "class": "/Script/Engine.Level",
//                 "flags": ["Public", "Transactional"], "properties": {"Actors": "(…)"}, "data": {…}}]}
// Objects are listed outer first; "path" and "outer" are relative to the package ("" is the package).
// "properties" holds each saved property that differs from the class default, in export-text form;
// "data" holds what a class keeps outside reflected properties (RegisterObjectData).
//
// Bulk payloads (the file a texture or sound was imported from) are not text: like the engine's binary
// packages, the file then goes on after the document with one NUL byte and the payloads' bytes, the document
// says "version": 2, and an object's record lists its payloads as "payloads": [{"offset": …, "size": …}],
// offsets counted from the byte after the NUL. A package without payloads is the JSON document alone.
#pragma once

#include "CoreMinimal.h"
#include "UObject/ObjectMacros.h"
#include "Dom/JsonObject.h"
#include "StandIn/BulkPayload.h"
#include "Templates/Function.h"

class UClass;
class UObject;
class UPackage;

namespace StandIn
{
	// Engine content that the stand-in builds in memory when it is first loaded (the basic shapes under
	// /Engine/BasicShapes): Build fills the empty package. Such packages exist for FPackageName and the
	// asset registry as if their files were on disk.
	using FBuiltInPackageBuilder = void (*)(UPackage* Package);
	COREUOBJECT_API void RegisterBuiltInPackage(const FString& PackageName, FBuiltInPackageBuilder Build);
	COREUOBJECT_API void UnregisterBuiltInPackage(const FString& PackageName);
	COREUOBJECT_API TArray<FString> GetBuiltInPackageNames();

	// A class's own data beside its reflected properties (a mesh's vertices); applies to subclasses too.
	struct FObjectDataHandlers
	{
		// Null or an empty object when there is nothing to save.
		TFunction<TSharedPtr<FJsonObject>(const UObject& Object)> Save;
		// False (with a reason) when the data cannot be read; the object keeps its defaults then.
		TFunction<bool(UObject& Object, const FJsonObject& Data, FString& OutError)> Load;
		// The object's bulk payloads in order (none: an empty list), and their reader, called after Load
		// with the payloads as the file holds them (read when asked for, never as text).
		TFunction<TArray<FBulkPayload>(const UObject& Object)> SavePayloads;
		TFunction<bool(UObject& Object, const TArray<FBulkPayload>& Payloads, FString& OutError)> LoadPayloads;
	};
	COREUOBJECT_API void RegisterObjectData(UClass* Class, FObjectDataHandlers Handlers);

	// What a package file says about its assets, read without loading the package.
	struct FPackageFileAsset
	{
		FString Name;
		// "/Script/Engine.StaticMesh".
		FString ClassPath;
		TMap<FName, FString> Tags;
	};
	struct FPackageFileSummary
	{
		FString PackageName;
		TArray<FPackageFileAsset> Assets;
		TArray<FString> Imports;
	};
	// False with a reason naming the file when it is not a package file the stand-in can read.
	COREUOBJECT_API bool ReadPackageFileSummary(const FString& Filename, FPackageFileSummary& OutSummary, FString& OutError);

	// Forgets a loaded package: its objects become garbage and move out of the way, so the next load of
	// the name reads the file again (the engine frees unreferenced packages through its garbage collector).
	COREUOBJECT_API void DiscardPackage(UPackage* Package);

	// True while LoadPackage creates and fills objects (MarkPackageDirty does nothing then).
	COREUOBJECT_API bool IsLoadingPackage();
}
