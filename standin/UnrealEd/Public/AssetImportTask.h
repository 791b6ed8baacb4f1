// Stand-in for the engine's AssetImportTask.h: UAssetImportTask, one file to import unattended through
// IAssetTools::ImportAssetTasks.
#pragma once

#include "CoreMinimal.h"
#include "UObject/Object.h"

#ifndef UNREALED_API
#define UNREALED_API
#endif

class UFactory;

UCLASS(Transient, BlueprintType, MinimalAPI)
class UAssetImportTask : public UObject
{
	GENERATED_BODY()

public:
	// Members the garbage collector cannot see as properties.
	static void AddReferencedObjects(UObject* InThis, FReferenceCollector& Collector);
	UAssetImportTask() = default;

	UPROPERTY(BlueprintReadWrite, EditAnywhere, Category = "Asset Import Task")
	FString Filename;
	// Long package path of the folder ("/Game/Imported").
	UPROPERTY(BlueprintReadWrite, EditAnywhere, Category = "Asset Import Task")
	FString DestinationPath;
	// Empty: the asset is named after the file's base name.
	UPROPERTY(BlueprintReadWrite, EditAnywhere, Category = "Asset Import Task")
	FString DestinationName;
	UPROPERTY(BlueprintReadWrite, EditAnywhere, Category = "Asset Import Task")
	bool bReplaceExisting = true;
	UPROPERTY(BlueprintReadWrite, EditAnywhere, Category = "Asset Import Task")
	bool bReplaceExistingSettings = false;
	UPROPERTY(BlueprintReadWrite, EditAnywhere, Category = "Asset Import Task")
	bool bAutomated = false;
	UPROPERTY(BlueprintReadWrite, EditAnywhere, Category = "Asset Import Task")
	bool bSave = false;
	UPROPERTY(BlueprintReadWrite, EditAnywhere, Category = "Asset Import Task")
	bool bAsync = false;
	// Optional; otherwise the asset tools choose a factory by the file's extension.
	UPROPERTY(BlueprintReadWrite, EditAnywhere, Category = "Asset Import Task")
	UFactory* Factory = nullptr;
	// Options of the chosen importer (a UFbxImportUI and the like).
	UPROPERTY(BlueprintReadWrite, EditAnywhere, Category = "Asset Import Task")
	UObject* Options = nullptr;
	// Paths of the objects created or updated by the import.
	UPROPERTY(BlueprintReadWrite, EditAnywhere, Category = "Asset Import Task")
	TArray<FString> ImportedObjectPaths;

	// The objects the import created or updated (the import is synchronous in the stand-in).
	const TArray<UObject*>& GetObjects() const { return Result; }

	// Stand-in only, for the asset tools: what an import made.
	TArray<UObject*> Result;
};
