// Stand-in for the engine's Factories/Factory.h: UFactory, what makes new assets of one class.
#pragma once

#include "CoreMinimal.h"
#include "UObject/Object.h"

#ifndef UNREALED_API
#define UNREALED_API
#endif

class FFeedbackContext;
class UAssetImportTask;

UCLASS(Abstract)
class UNREALED_API UFactory : public UObject
{
	GENERATED_BODY()

public:
	// Members the garbage collector cannot see as properties.
	static void AddReferencedObjects(UObject* InThis, FReferenceCollector& Collector);
	UFactory() = default;

	// Makes the new object in InParent (its package); null when it cannot.
	virtual UObject* FactoryCreateNew(UClass* InClass, UObject* InParent, FName InName, EObjectFlags Flags, UObject* Context, FFeedbackContext* Warn)
	{
		return nullptr;
	}
	virtual bool ShouldShowInNewMenu() const { return bCreateNew; }
	UClass* GetSupportedClass() const { return SupportedClass; }

	// Importing. The asset tools pick, among factories with bEditorImport, the one of highest
	// ImportPriority whose Formats name the file's extension and that FactoryCanImport the file.
	// FactoryCreateFile reads the file and hands its bytes to FactoryCreateBinary; an importer overrides
	// either. Null means nothing was imported.
	virtual bool FactoryCanImport(const FString& Filename) { return true; }
	virtual UObject* FactoryCreateFile(UClass* InClass, UObject* InParent, FName InName, EObjectFlags Flags, const FString& Filename,
		const TCHAR* Parms, FFeedbackContext* Warn, bool& bOutOperationCanceled);
	virtual UObject* FactoryCreateBinary(UClass* InClass, UObject* InParent, FName InName, EObjectFlags Flags, UObject* Context,
		const TCHAR* Type, const uint8*& Buffer, const uint8* BufferEnd, FFeedbackContext* Warn)
	{
		return nullptr;
	}
	// Objects an import made beside the one it returned (a mesh's materials and textures, a skeleton).
	virtual TArray<UObject*> GetAdditionalImportedObjects() const { return {}; }
	// True when Formats names this extension (without the dot, any case).
	bool SupportsFileExtension(const FString& Extension) const;

	UPROPERTY()
	UClass* SupportedClass = nullptr;
	// "ext;Description" entries.
	UPROPERTY()
	TArray<FString> Formats;
	UPROPERTY()
	int32 ImportPriority = DEFAULT_IMPORT_PRIORITY;
	// The task being imported, set by the asset tools around FactoryCreateFile (not reflected here: the
	// task's class names UFactory back).
	UAssetImportTask* AssetImportTask = nullptr;
	uint32 bCreateNew : 1 = false;
	uint32 bEditAfterNew : 1 = false;
	uint32 bEditorImport : 1 = false;
	uint32 bText : 1 = false;

	static constexpr int32 DEFAULT_IMPORT_PRIORITY = 100;
};
