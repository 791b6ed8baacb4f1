// Stand-in for the engine's Factories/FbxAnimSequenceImportData.h: the animation options of an FBX import.
#pragma once

#include "CoreMinimal.h"
#include "UObject/Object.h"

#ifndef UNREALED_API
#define UNREALED_API
#endif

UCLASS()
class UNREALED_API UFbxAnimSequenceImportData : public UObject
{
	GENERATED_BODY()

public:
	UFbxAnimSequenceImportData() = default;

	UPROPERTY()
	bool bImportMeshesInBoneHierarchy = true;
	UPROPERTY()
	bool bImportCustomAttribute = true;
	UPROPERTY()
	bool bRemoveRedundantKeys = true;
	UPROPERTY()
	bool bUseDefaultSampleRate = false;
};
