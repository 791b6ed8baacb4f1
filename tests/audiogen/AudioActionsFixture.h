// The audio actions registered against the ElevenLabs fake, with the stand-in editor's sound import.
#pragma once

#include "AudioGen/TessaronAudioGenActions.h"
#include "AudioGenTestSupport.h"
#include "ImportActions.h"
#include "TessaronJsonUtils.h"
#include "TessaronToolRegistry.h"

namespace AudioGenTest
{
	class FAudioActionsTest : public FElevenLabsFixture
	{
	protected:
		void SetUp() override
		{
			FElevenLabsFixture::SetUp();
			FTessaronAudioGenActions::Register(FTessaronToolRegistry::Get());
			StandInEditor::RegisterImportActions();
		}

		void TearDown() override
		{
			FElevenLabsFixture::TearDown();
			// The settings object outlives the test, so the key is taken out again.
			GetMutableDefault<UTessaronSettings>()->ElevenLabsApiKey.Reset();
		}

		FTessaronActionResult Call(const FString& Action, const FString& Json)
		{
			return FTessaronToolRegistry::Get().ExecuteAction(TEXT("asset"), Action, FTessaronJsonUtils::Parse(Json));
		}

		FString QueuedJob(const FTessaronActionResult& Reply)
		{
			EXPECT_TRUE(Reply.bSuccess) << Utf8(Reply.ErrorMessage);
			return Reply.bSuccess ? Reply.Result->GetStringField(TEXT("job_id")) : FString();
		}

		int32 JobCount() const
		{
			return FTessaronAsyncJobRegistry::Get().ListJobs().Num();
		}
	};
}
