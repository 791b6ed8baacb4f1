// The import actions end to end inside one process: every switch on, the import root at /Game/Imported, the
// stand-in editor's own import actions registered, and a scratch folder of the test's own.
#pragma once

#include "HttpModule.h"
#include "ImportActions.h"
#include "ImportTestSupport.h"
#include "TessaronAssetImportActions.h"
#include "TessaronAsyncJobRegistry.h"
#include "TessaronSettings.h"
#include "TessaronToolRegistry.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <initializer_list>
#include <string>
#include <utility>

class ImportActionsTest : public ::testing::Test
{
protected:
	void SetUp() override
	{
		StandIn::BecomeGameThread();
		FHttpModule::Get();
		UTessaronSettings* Settings = GetMutableDefault<UTessaronSettings>();
		Settings->bAssetImportEnabled = true;
		Settings->QuaterniusMaxFilesPerPack = 200;
		Settings->AssetImportContentRoot = TEXT("/Game/Imported");
		FTessaronAssetImportActions::Register(FTessaronToolRegistry::Get());
		StandInEditor::RegisterImportActions();
		Work = ImportTest::MakeTestWorkFolder("ImportTests");
	}

	void TearDown() override
	{
		GetMutableDefault<UTessaronSettings>()->bAssetImportEnabled = true;
		std::error_code Ignored;
		std::filesystem::remove_all(Work, Ignored);
	}

	FTessaronActionResult Call(const char* Action, const TSharedPtr<FJsonObject>& Params)
	{
		return FTessaronToolRegistry::Get().ExecuteAction(TEXT("import"), ImportTest::Str(Action), Params);
	}

	static TSharedPtr<FJsonObject> Params(std::initializer_list<std::pair<const char*, std::string>> Strings)
	{
		TSharedPtr<FJsonObject> Out = MakeShared<FJsonObject>();
		for (const auto& Pair : Strings)
		{
			Out->SetStringField(ImportTest::Str(Pair.first), ImportTest::Str(Pair.second));
		}
		return Out;
	}

	// Runs the game thread until the job has finished.
	FTessaronAsyncJob Finish(const FTessaronActionResult& Reply)
	{
		FTessaronAsyncJob Job;
		EXPECT_TRUE(Reply.bSuccess) << ImportTest::Utf8(Reply.ErrorMessage);
		if (!Reply.bSuccess)
		{
			return Job;
		}
		return ImportTest::WaitForJob(Reply.Result->GetStringField(TEXT("job_id")));
	}

	std::filesystem::path Work;
};
