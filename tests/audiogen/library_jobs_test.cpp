// Whole jobs of the audio actions on the ElevenLabs fake that the refusal tables only start: what each job
// sends, what it reports, and the sound it imports (or, for the voice library, what it changes there).
#include "AudioActionsFixture.h"
#include "Audio.h"
#include "Misc/Base64.h"
#include "Misc/PackageName.h"
#include "Sound/SoundWave.h"

#include <nlohmann/json.hpp>

using namespace AudioGenTest;

namespace
{
	std::vector<std::string> Keys(const TSharedPtr<FJsonObject>& Object)
	{
		std::vector<std::string> Out;
		for (const auto& Pair : Object->Values)
		{
			Out.push_back(Utf8(Pair.Key));
		}
		return Out;
	}

	USoundWave* LoadSound(const FString& PackagePath)
	{
		return LoadObject<USoundWave>(nullptr, *(PackagePath + TEXT(".") + FPackageName::GetShortName(PackagePath)));
	}

	// A short mono 16 kHz take, as a recorded performance would be.
	TArray<uint8> Take()
	{
		TArray<uint8> Pcm;
		Pcm.Init(0, 32000);
		TArray<uint8> Wav;
		WrapPcm16AsWav(Pcm, 16000, 1, Wav);
		return Wav;
	}
}

TEST_F(FAudioActionsTest, DeleteVoiceFreesAClonedVoiceAndRefusesAPremadeOne)
{
	struct FCase
	{
		const char* VoiceId;
		ETessaronAsyncJobStatus Status;
		FString Error;
	};
	const FCase Cases[] = {
		{"cloned_1", ETessaronAsyncJobStatus::Completed, TEXT("")},
		{"premade_1", ETessaronAsyncJobStatus::Failed,
			TEXT("Cannot delete voice 'premade_1' — likely a built-in (premade) voice you don't own. Underlying: ElevenLabs HTTP 403 [voice_not_owned]: You cannot delete a premade voice.")},
	};
	for (const FCase& Case : Cases)
	{
		SCOPED_TRACE(Case.VoiceId);
		const FTessaronActionResult Reply = Call(TEXT("delete_voice"), Str(std::string("{\"voice_id\":\"") + Case.VoiceId + "\"}"));
		ASSERT_TRUE(Reply.bSuccess) << Utf8(Reply.ErrorMessage);
		EXPECT_EQ(Keys(Reply.Result), (std::vector<std::string>{"job_id", "status", "poll_hint"})) << "nothing is estimated";
		const FTessaronAsyncJob Done = Finish(Reply.Result->GetStringField(TEXT("job_id")));
		ASSERT_EQ(Done.Status, Case.Status) << Utf8(Done.Error);
		EXPECT_EQ(Fake.RequestsMatching(std::string("DELETE /v1/voices/") + Case.VoiceId).size(), 1u);
		if (Case.Status == ETessaronAsyncJobStatus::Completed)
		{
			EXPECT_EQ(FTessaronJsonUtils::Serialize(Done.Result), Str(std::string("{\"vendor\":\"elevenlabs\",\"voice_id\":\"") + Case.VoiceId + "\",\"status\":\"deleted\"}"));
		}
		else
		{
			EXPECT_EQ(Done.Error, Case.Error);
		}
	}

	// An empty id is refused before any job or request.
	const int32 JobsBefore = JobCount();
	const size_t RequestsBefore = Fake.Requests().size();
	const FTessaronActionResult Empty = Call(TEXT("delete_voice"), TEXT("{\"voice_id\":\"\"}"));
	EXPECT_FALSE(Empty.bSuccess);
	EXPECT_EQ(Empty.ErrorCode, -32602);
	EXPECT_EQ(Empty.ErrorMessage, TEXT("Missing or empty required param: voice_id"));
	EXPECT_EQ(JobCount(), JobsBefore);
	EXPECT_EQ(Fake.Requests().size(), RequestsBefore);
}

TEST_F(FAudioActionsTest, ADesignedPreviewIsKeptAsAVoice)
{
	const FTessaronAsyncJob Designed = Finish(QueuedJob(Call(TEXT("design_voice"),
		TEXT("{\"description\":\"gravelly old sea captain, slow and warm\",\"destination\":\"/Game/Audio/Captain\"}"))));
	ASSERT_EQ(Designed.Status, ETessaronAsyncJobStatus::Completed) << Utf8(Designed.Error);
	const TArray<TSharedPtr<FJsonValue>> Previews = Designed.Result->GetArrayField(TEXT("previews"));
	ASSERT_EQ(Previews.Num(), 3);
	const FString Chosen = Previews[1]->AsObject()->GetStringField(TEXT("generated_voice_id"));
	EXPECT_EQ(Chosen, TEXT("gen_b"));
	EXPECT_NE(LoadSound(TEXT("/Game/Audio/Captain_Preview2")), nullptr) << "each preview can be auditioned";

	const FTessaronActionResult Reply = Call(TEXT("create_designed_voice"), FString::Printf(
		TEXT("{\"generated_voice_id\":\"%s\",\"name\":\"Captain\",\"description\":\"gravelly old sea captain, slow and warm\",\"labels\":{\"accent\":\"irish\",\"extra\":{}}}"), *Chosen));
	ASSERT_TRUE(Reply.bSuccess) << Utf8(Reply.ErrorMessage);
	EXPECT_EQ(Reply.Result->GetNumberField(TEXT("estimated_credits")), 0);
	const FTessaronAsyncJob Kept = Finish(Reply.Result->GetStringField(TEXT("job_id")));
	ASSERT_EQ(Kept.Status, ETessaronAsyncJobStatus::Completed) << Utf8(Kept.Error);
	EXPECT_EQ(FTessaronJsonUtils::Serialize(Kept.Result), TEXT("{\"vendor\":\"elevenlabs\",\"name\":\"Captain\",\"voice_id\":\"designed_1\"}"));

	const std::vector<fake_elevenlabs::Recorded> Sent = Fake.RequestsMatching("POST /v1/text-to-voice");
	std::vector<std::string> Saves;
	for (const fake_elevenlabs::Recorded& Request : Sent)
	{
		if (Request.path == "/v1/text-to-voice")
		{
			Saves.push_back(Request.body);
		}
	}
	ASSERT_EQ(Saves.size(), 1u);
	EXPECT_EQ(nlohmann::json::parse(Saves[0]), nlohmann::json::parse(
		R"({"voice_name":"Captain","voice_description":"gravelly old sea captain, slow and warm","generated_voice_id":"gen_b","labels":{"accent":"irish"}})"));
}

TEST_F(FAudioActionsTest, SpeechToSpeechRevoicesATakeFromAFileOrASound)
{
	const FString TakePath = ProjectFile(TEXT("Audio/take01.wav"), Text(Take()));
	TSharedPtr<FJsonObject> Import = MakeShared<FJsonObject>();
	const TArray<uint8> Wav = Take();
	Import->SetStringField(TEXT("destination"), TEXT("/Game/Audio/Take02"));
	Import->SetStringField(TEXT("bytes_b64"), FBase64::Encode(Wav.GetData(), Wav.Num()));
	Import->SetStringField(TEXT("format_hint"), TEXT("wav"));
	ASSERT_TRUE(FTessaronToolRegistry::Get().ExecuteAction(TEXT("ui"), TEXT("import_sound_from_bytes"), Import).bSuccess);

	struct FCase
	{
		const char* Name;
		FString Source;
		const TCHAR* Destination;
	};
	const FCase Cases[] = {
		{"a file in the project", FString::Printf(TEXT("\"source_audio_path\":\"%s\""), *TakePath), TEXT("/Game/Audio/Revoiced01")},
		{"an imported sound", TEXT("\"source_sound\":\"/Game/Audio/Take02.Take02\""), TEXT("/Game/Audio/Revoiced02")},
	};
	for (const FCase& Case : Cases)
	{
		SCOPED_TRACE(Case.Name);
		const size_t SentBefore = Fake.RequestsMatching("POST /v1/speech-to-speech/premade_1").size();
		const FTessaronAsyncJob Done = Finish(QueuedJob(Call(TEXT("speech_to_speech"),
			FString::Printf(TEXT("{\"voice_id\":\"premade_1\",%s,\"destination\":\"%s\"}"), *Case.Source, Case.Destination))));
		ASSERT_EQ(Done.Status, ETessaronAsyncJobStatus::Completed) << Utf8(Done.Error);
		EXPECT_EQ(Fake.RequestsMatching("POST /v1/speech-to-speech/premade_1").size(), SentBefore + 1);
		EXPECT_EQ(Done.Result->GetStringField(TEXT("vendor")), TEXT("elevenlabs"));
		EXPECT_EQ(Done.Result->GetStringField(TEXT("voice_id")), TEXT("premade_1"));
		EXPECT_EQ(Done.Result->GetStringField(TEXT("asset_path")), Case.Destination);
		const FString Source = Done.Result->GetStringField(TEXT("source_audio_path"));
		TArray<uint8> SourceBytes;
		ASSERT_TRUE(FFileHelper::LoadFileToArray(SourceBytes, *Source)) << Utf8(Source);
		EXPECT_EQ(SourceBytes, Wav) << "the take that was sent";
		EXPECT_TRUE(FPaths::FileExists(Done.Result->GetStringField(TEXT("local_audio_path"))));
		EXPECT_GE(Done.Result->GetNumberField(TEXT("credits_spent")), 0);
		USoundWave* Revoiced = LoadSound(Case.Destination);
		ASSERT_NE(Revoiced, nullptr);
		EXPECT_EQ(Revoiced->NumChannels, 1);
	}
}

TEST_F(FAudioActionsTest, MusicAndDialogueJobsImportTheirClip)
{
	struct FCase
	{
		const TCHAR* Action;
		FString Params;
		const char* Endpoint;
		const TCHAR* Destination;
		int32 Channels;
		bool bLooping;
		const char* ResultKey;
		double ResultValue;
	};
	const FCase Cases[] = {
		{TEXT("generate_music"), TEXT("{\"prompt\":\"lo-fi hip-hop, mellow\",\"loop\":true,\"destination\":\"/Game/Audio/Mus_Calm\"}"), "POST /v1/music",
			TEXT("/Game/Audio/Mus_Calm"), 2, true, "duration_seconds", 30},
		{TEXT("generate_dialogue"),
			TEXT("{\"inputs\":[{\"text\":\"Did you hear that?\",\"voice_id\":\"premade_1\"},{\"text\":\"Hear what?\",\"voice_id\":\"generated_1\"}],\"destination\":\"/Game/Audio/Dlg_Scene1\"}"),
			"POST /v1/text-to-dialogue", TEXT("/Game/Audio/Dlg_Scene1"), 1, false, "lines", 2},
	};
	for (const FCase& Case : Cases)
	{
		SCOPED_TRACE(Utf8(Case.Action));
		const int32 SpentBefore = FTessaronGenCreditPool::Get().GetSpentCredits();
		const FTessaronAsyncJob Done = Finish(QueuedJob(Call(Case.Action, Case.Params)));
		ASSERT_EQ(Done.Status, ETessaronAsyncJobStatus::Completed) << Utf8(Done.Error);
		const std::vector<fake_elevenlabs::Recorded> Sent = Fake.RequestsMatching(Case.Endpoint);
		ASSERT_EQ(Sent.size(), 1u);
		EXPECT_EQ(Done.Result->GetStringField(TEXT("asset_path")), Case.Destination);
		EXPECT_EQ(Done.Result->GetStringField(TEXT("vendor")), TEXT("elevenlabs"));
		EXPECT_EQ(Done.Result->GetNumberField(Str(Case.ResultKey)), Case.ResultValue);
		const int32 Credits = static_cast<int32>(Done.Result->GetNumberField(TEXT("credits_spent")));
		EXPECT_GT(Credits, 0);
		EXPECT_EQ(FTessaronGenCreditPool::Get().GetSpentCredits(), SpentBefore + Credits);
		EXPECT_TRUE(FPaths::FileExists(Done.Result->GetStringField(TEXT("local_audio_path"))));
		USoundWave* Sound = LoadSound(Case.Destination);
		ASSERT_NE(Sound, nullptr);
		EXPECT_EQ(Sound->NumChannels, Case.Channels);
		EXPECT_EQ(Sound->bLooping, Case.bLooping);
		EXPECT_TRUE(FPaths::FileExists(FPackageName::LongPackageNameToFilename(Case.Destination, FPackageName::GetAssetPackageExtension())));
	}
	const nlohmann::json Dialogue = nlohmann::json::parse(Fake.RequestsMatching("POST /v1/text-to-dialogue").at(0).body);
	EXPECT_EQ(Dialogue["inputs"], nlohmann::json::parse(R"([{"text":"Did you hear that?","voice_id":"premade_1"},{"text":"Hear what?","voice_id":"generated_1"}])"));
	const nlohmann::json Music = nlohmann::json::parse(Fake.RequestsMatching("POST /v1/music").at(0).body);
	EXPECT_EQ(Music["prompt"], "lo-fi hip-hop, mellow");
}
