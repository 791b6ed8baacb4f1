#include "CoreFilesTestUtils.h"

#include "StandIn/LogCapture.h"
#include "TessaronLog.h"
#include "TessaronLogCategories.h"

#include <functional>

using namespace CoreFilesTest;

TEST(LogCategoriesTest, EveryCoreCategoryStartsAtLogAndHasEveryLevelCompiledIn)
{
	struct FCategoryCase
	{
		const TCHAR* Name;
		std::function<void()> LogDetail; // writes "detail" at VeryVerbose
	};
	const std::vector<FCategoryCase> Cases = {
		{TEXT("LogTessaron"), [] { UE_LOG(LogTessaron, VeryVerbose, TEXT("detail")); }},
		{TEXT("LogTessaronPackageSave"), [] { UE_LOG(LogTessaronPackageSave, VeryVerbose, TEXT("detail")); }},
		{TEXT("LogElevenLabsAudioGen"), [] { UE_LOG(LogElevenLabsAudioGen, VeryVerbose, TEXT("detail")); }},
		{TEXT("LogFalImageGen"), [] { UE_LOG(LogFalImageGen, VeryVerbose, TEXT("detail")); }},
		{TEXT("LogFalVideoGen"), [] { UE_LOG(LogFalVideoGen, VeryVerbose, TEXT("detail")); }},
		{TEXT("LogMeshyAssetGen"), [] { UE_LOG(LogMeshyAssetGen, VeryVerbose, TEXT("detail")); }},
		{TEXT("LogOpenAiImageGen"), [] { UE_LOG(LogOpenAiImageGen, VeryVerbose, TEXT("detail")); }},
		{TEXT("LogAssetImport"), [] { UE_LOG(LogAssetImport, VeryVerbose, TEXT("detail")); }},
		{TEXT("LogImportedMaterial"), [] { UE_LOG(LogImportedMaterial, VeryVerbose, TEXT("detail")); }},
		{TEXT("LogAmbientCGImport"), [] { UE_LOG(LogAmbientCGImport, VeryVerbose, TEXT("detail")); }},
		{TEXT("LogPolyHavenImport"), [] { UE_LOG(LogPolyHavenImport, VeryVerbose, TEXT("detail")); }},
		{TEXT("LogQuaterniusImport"), [] { UE_LOG(LogQuaterniusImport, VeryVerbose, TEXT("detail")); }},
		{TEXT("LogSketchfabImport"), [] { UE_LOG(LogSketchfabImport, VeryVerbose, TEXT("detail")); }},
		{TEXT("LogVRoidImport"), [] { UE_LOG(LogVRoidImport, VeryVerbose, TEXT("detail")); }},
		{TEXT("LogVRoidHubAuth"), [] { UE_LOG(LogVRoidHubAuth, VeryVerbose, TEXT("detail")); }},
		{TEXT("LogTessaronPieControl"), [] { UE_LOG(LogTessaronPieControl, VeryVerbose, TEXT("detail")); }},
	};
	for (const FCategoryCase& Case : Cases)
	{
		SCOPED_TRACE(Utf8(Case.Name));
		FLogCategoryBase* Category = StandIn::FindLogCategory(Case.Name);
		ASSERT_NE(Category, nullptr);
		Category->ResetToDefault();
		EXPECT_EQ(Category->GetVerbosity(), ELogVerbosity::Log);

		StandIn::FLogCapture Log;
		Case.LogDetail();
		EXPECT_EQ(Log.Count(TEXT("detail")), 0) << "VeryVerbose is below the default";

		Category->SetVerbosity(ELogVerbosity::VeryVerbose);
		Case.LogDetail();
		Category->ResetToDefault();
		ASSERT_EQ(Log.Num(), 1);
		EXPECT_EQ(Log.GetLines()[0].Category, FString(Case.Name));
		EXPECT_EQ(Log.GetLines()[0].Verbosity, ELogVerbosity::VeryVerbose);
	}
}
