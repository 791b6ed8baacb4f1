// UAssetImportData: the source file of an imported asset.
#include "EditorFramework/AssetImportData.h"

#include "StandIn/Reflection.h"

STANDIN_BEGIN_CLASS(UAssetImportData, UObject, "/Script/Engine")
	STANDIN_PROPERTY(StandInSourceFile, CPF_None);
STANDIN_END_CLASS()

void UAssetImportData::Update(const FString& AbsoluteFilename, FMD5Hash* Md5Hash)
{
	static_cast<void>(Md5Hash);
	StandInSourceFile = AbsoluteFilename;
	++StandInUpdateCount;
}

TArray<FString> UAssetImportData::ExtractFilenames() const
{
	TArray<FString> Files;
	if (!StandInSourceFile.IsEmpty())
	{
		Files.Add(StandInSourceFile);
	}
	return Files;
}
