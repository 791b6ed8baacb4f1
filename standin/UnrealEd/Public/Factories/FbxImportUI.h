// Stand-in for the engine's Factories/FbxImportUI.h: the options of an automated FBX import.
#pragma once

#include "CoreMinimal.h"
#include "Factories/FbxAnimSequenceImportData.h"
#include "UObject/Object.h"

#ifndef UNREALED_API
#define UNREALED_API
#endif

class USkeleton;

UENUM()
enum EFBXImportType : int
{
	FBXIT_StaticMesh,
	FBXIT_SkeletalMesh,
	FBXIT_Animation,
	FBXIT_MAX,
};

UCLASS()
class UNREALED_API UFbxImportUI : public UObject
{
	GENERATED_BODY()

public:
	// Members the garbage collector cannot see as properties.
	static void AddReferencedObjects(UObject* InThis, FReferenceCollector& Collector);
	UFbxImportUI();

	UPROPERTY()
	bool bImportAsSkeletal = false;
	UPROPERTY()
	TEnumAsByte<EFBXImportType> MeshTypeToImport = FBXIT_StaticMesh;
	UPROPERTY()
	bool bImportMesh = true;
	UPROPERTY()
	USkeleton* Skeleton = nullptr;
	UPROPERTY()
	bool bImportAnimations = true;
	UPROPERTY()
	bool bImportMaterials = true;
	UPROPERTY()
	bool bImportTextures = true;
	UPROPERTY()
	UFbxAnimSequenceImportData* AnimSequenceImportData = nullptr;
};
