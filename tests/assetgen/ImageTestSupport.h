// Set-up of the image, character and rigging tests: the Meshy fixture plus the OpenAI fake, both image
// keys, the action table, and the stand-in editor's `ui`, `material`, `niagara` and `animation` actions.
#pragma once

#include "AssetGen/TessaronAssetGenActions.h"
#include "ContentActions.h"
#include "Engine/Texture2D.h"
#include "FakeOpenAi.h"
#include "ImportActions.h"
#include "MeshyTestSupport.h"

namespace AssetGenTest
{
	class FImageFixture : public FMeshyFixture
	{
	protected:
		void SetUp() override
		{
			FMeshyFixture::SetUp();
			ASSERT_GT(OpenAi.Start(), 0);
			setenv("DRAVIK_OPENAI_API_URL", OpenAi.BaseUrl().c_str(), 1);
			UTessaronSettings* Settings = GetMutableDefault<UTessaronSettings>();
			Settings->OpenAiApiKey = TEXT("sk-test-openai");
			Settings->OpenAiImageModel = ETessaronOpenAiImageModel::GptImage25Flare;
			Settings->FalImageModelsMask = 3;
			Settings->AssetGenVendor = ETessaronAssetGenVendor::Meshy;
			FTessaronAssetGenActions::Register(FTessaronToolRegistry::Get());
			StandInEditor::RegisterImportActions();
			StandInEditor::RegisterContentActions();
		}

		void TearDown() override
		{
			StandInEditor::UnregisterContentActions();
			StandInEditor::UnregisterImportActions();
			OpenAi.Stop();
			unsetenv("DRAVIK_OPENAI_API_URL");
			FMeshyFixture::TearDown();
		}

		static std::string JobIdOf(const FTessaronActionResult& Reply)
		{
			return Reply.Result.IsValid() ? Utf8(Reply.Result->GetStringField(TEXT("job_id"))) : std::string();
		}

		// Starts an action and runs its job to the end; the job as it ended.
		FTessaronAsyncJob Run(const TCHAR* Action, const FString& Json)
		{
			const FTessaronActionResult Reply = Call(Action, Json);
			EXPECT_TRUE(Reply.bSuccess) << Utf8(Reply.ErrorMessage);
			return Reply.bSuccess ? Finish(Str(JobIdOf(Reply))) : FTessaronAsyncJob();
		}

		static std::vector<std::string> Strings(const TSharedPtr<FJsonObject>& Object, const TCHAR* Field)
		{
			std::vector<std::string> Out;
			const TArray<TSharedPtr<FJsonValue>>* Values = nullptr;
			if (Object.IsValid() && Object->TryGetArrayField(Field, Values))
			{
				for (const TSharedPtr<FJsonValue>& Value : *Values)
				{
					Out.push_back(Utf8(Value->AsString()));
				}
			}
			return Out;
		}

		static TArray<TSharedPtr<FJsonObject>> Items(const TSharedPtr<FJsonObject>& Result)
		{
			TArray<TSharedPtr<FJsonObject>> Out;
			const TArray<TSharedPtr<FJsonValue>>* Values = nullptr;
			if (Result.IsValid() && Result->TryGetArrayField(TEXT("items"), Values))
			{
				for (const TSharedPtr<FJsonValue>& Value : *Values)
				{
					Out.Add(Value->AsObject());
				}
			}
			return Out;
		}

		fake_openai::FakeOpenAi OpenAi;
	};
}
