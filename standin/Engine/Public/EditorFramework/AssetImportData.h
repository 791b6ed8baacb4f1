// Stand-in for the engine's EditorFramework/AssetImportData.h: the record of the file an asset was imported
// from. The engine keeps a list of sources with hashes and times; the stand-in keeps the first file only.
#pragma once

#include "CoreMinimal.h"
#include "UObject/Object.h"

#ifndef ENGINE_API
#define ENGINE_API
#endif

struct FMD5Hash;

UCLASS()
class ENGINE_API UAssetImportData : public UObject
{
	GENERATED_BODY()

public:
	UAssetImportData() = default;

	// Points the record at a new source file (absolute).
	void Update(const FString& AbsoluteFilename, FMD5Hash* Md5Hash = nullptr);
	FString GetFirstFilename() const { return StandInSourceFile; }
	TArray<FString> ExtractFilenames() const;

	// Stand-in only: how many times Update ran on this object (tests).
	int32 GetStandInUpdateCount() const { return StandInUpdateCount; }

	UPROPERTY()
	FString StandInSourceFile;

private:
	int32 StandInUpdateCount = 0;
};
