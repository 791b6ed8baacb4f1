// The model, animation and sound imports end on the game thread, at once or once their earlier files are
// copied aside: these run one and pump the game thread until it has ended.
#pragma once

#include "AssetGen/TessaronModelImport.h"
#include "AssetGen/TessaronSoundFileImport.h"
#include "AssetGenTestSupport.h"

namespace AssetGenTest
{
	inline FTessaronModelImportResult ImportModelAndWait(const FString& Source, const FString& Destination, const FString& Name, bool bSkeletalFbx,
		bool bImportAnimations)
	{
		TOptional<FTessaronModelImportResult> Out;
		TessaronAssetGen::ImportModelFile(Source, Destination, Name, bSkeletalFbx, bImportAnimations,
			[&Out](const FTessaronModelImportResult& Result) { Out = Result; });
		EXPECT_TRUE(PumpUntil([&Out] { return Out.IsSet(); }, 120.0)) << "the import never ended";
		return Out.IsSet() ? Out.GetValue() : FTessaronModelImportResult();
	}

	inline TArray<FString> ImportAnimationAndWait(const FString& Source, const FString& Destination, const FString& Name, USkeleton* Skeleton,
		FString& OutError)
	{
		TOptional<TArray<FString>> Out;
		TessaronAssetGen::ImportAnimationOntoSkeleton(Source, Destination, Name, Skeleton,
			[&Out, &OutError](const TArray<FString>& Paths, const FString& Error, const TArray<FTessaronImportRename>&)
		{
			Out = Paths;
			OutError = Error;
		});
		EXPECT_TRUE(PumpUntil([&Out] { return Out.IsSet(); }, 120.0)) << "the import never ended";
		return Out.IsSet() ? Out.GetValue() : TArray<FString>();
	}

	inline FTessaronActionResult ImportSoundAndWait(const FString& File, const FString& Package, bool bLoop, bool bReplaceExisting)
	{
		TOptional<FTessaronActionResult> Out;
		TessaronAssetGen::ImportSoundFileAndSave(File, Package, bLoop, bReplaceExisting, [&Out](const FTessaronActionResult& Result) { Out = Result; });
		EXPECT_TRUE(PumpUntil([&Out] { return Out.IsSet(); }, 120.0)) << "the import never ended";
		return Out.IsSet() ? Out.GetValue() : FTessaronActionResult::Error(TEXT("the import never ended"), 0);
	}
}
