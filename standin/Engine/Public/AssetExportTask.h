// Stand-in for the engine's AssetExportTask.h: UAssetExportTask, the settings of one unattended export.
#pragma once

#include "CoreMinimal.h"
#include "UObject/Object.h"

#ifndef ENGINE_API
#define ENGINE_API
#endif

class UExporter;

UCLASS(Transient, BlueprintType)
class ENGINE_API UAssetExportTask : public UObject
{
	GENERATED_BODY()

public:
	UAssetExportTask() = default;

	// The asset to export.
	UPROPERTY(BlueprintReadWrite, EditAnywhere, Category = Misc)
	UObject* Object = nullptr;
	// Optional; otherwise found from the file name's extension.
	UPROPERTY(BlueprintReadWrite, EditAnywhere, Category = Misc)
	UExporter* Exporter = nullptr;
	UPROPERTY(BlueprintReadWrite, EditAnywhere, Category = Misc)
	FString Filename;
	UPROPERTY(BlueprintReadWrite, EditAnywhere, Category = Misc)
	bool bSelected = false;
	UPROPERTY(BlueprintReadWrite, EditAnywhere, Category = Misc)
	bool bReplaceIdentical = false;
	UPROPERTY(BlueprintReadWrite, EditAnywhere, Category = Misc)
	bool bPrompt = false;
	UPROPERTY(BlueprintReadWrite, EditAnywhere, Category = Misc)
	bool bAutomated = false;
	UPROPERTY(BlueprintReadWrite, EditAnywhere, Category = Misc)
	bool bUseFileArchive = false;
	UPROPERTY(BlueprintReadWrite, EditAnywhere, Category = Misc)
	bool bWriteEmptyFiles = false;
	UPROPERTY(BlueprintReadWrite, EditAnywhere, Category = Misc)
	TArray<UObject*> IgnoreObjectList;
	// Exporter-specific options object.
	UPROPERTY(BlueprintReadWrite, EditAnywhere, Category = Misc)
	UObject* Options = nullptr;
	UPROPERTY(BlueprintReadWrite, EditAnywhere, Category = Misc)
	TArray<FString> Errors;
};
