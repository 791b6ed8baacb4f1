// A staging copy that cannot be written (here: a folder already sits where the file goes, which even
// root cannot write through) must not fail the job: the path stays empty and a warning names the file.
#include "AudioGen/TessaronAudioGenActions.h"
#include "AudioGenTestSupport.h"
#include "HAL/FileManager.h"
#include "ImportActions.h"
#include "TessaronJsonUtils.h"
#include "TessaronToolRegistry.h"

using namespace AudioGenTest;

namespace
{
	class FStagingFailureTest : public FElevenLabsFixture
	{
	protected:
		// Puts a folder where the job's staging file Name would go.
		static void Block(const FString& JobId, const FString& Name)
		{
			// The staging folder is derived from the job id, so the id given here must be the one
			// later passed to the Start method, and the block must be in place before that call.
			// The last argument creates missing parent folders too.
			ASSERT_TRUE(IFileManager::Get().MakeDirectory(*FPaths::Combine(FElevenLabsAudioGenProvider::MakeStagingDir(JobId), Name), true));
		}

		static void ExpectOneWarningNaming(const TArray<FString>& Warnings, const FString& Name, const char* What)
		{
			// The count is asserted first because the next line reads Warnings[0]; on a mismatch
			// the helper returns before it indexes an empty array.
			ASSERT_EQ(Warnings.Num(), 1) << What;
			EXPECT_TRUE(Warnings[0].Contains(Name) && Warnings[0].Contains(TEXT("is empty"))) << What << ": " << Utf8(Warnings[0]);
		}
	};
}

TEST_F(FStagingFailureTest, EachStagedFileThatCannotBeWrittenLeavesItsPathEmptyWithAWarning)
{
	// Sound effect: the audio copy.
	FAudioGenSfxRequest Sfx;
	Sfx.Prompt = TEXT("door creak");
	Sfx.OutputFormat = TEXT("pcm_16000");
	// PCM is delivered wrapped as WAV, so the staged copy of a pcm_16000 effect is called
	// audio.wav.
	Block(TEXT("job_stage_sfx"), TEXT("audio.wav"));
	const FAudioGenResult Audio = Run<FAudioGenResult>([&](TFunction<void(FAudioGenResult)> Done) { Provider->StartSfx(Sfx, TEXT("job_stage_sfx"), MoveTemp(Done)); });
	ASSERT_TRUE(Audio.bSuccess) << Utf8(Audio.Error);
	EXPECT_TRUE(Audio.LocalAudioPath.IsEmpty());
	// A WAV header takes 44 bytes, so anything above that shows that samples came along and not
	// just a header.
	EXPECT_GT(Audio.AudioBytes.Num(), 44) << "the bytes still travel in the result";
	ExpectOneWarningNaming(Audio.Warnings, TEXT("audio.wav"), "audio");

	// Speech with timestamps: the alignment document; the audio beside it is still staged.
	FAudioGenTtsRequest Tts;
	Tts.Text = TEXT("Hi yo");
	Tts.VoiceId = TEXT("premade_1");
	Tts.OutputFormat = TEXT("pcm_16000");
	Tts.bWithTimestamps = true;
	Block(TEXT("job_stage_tts"), TEXT("alignment.json"));
	const FAudioGenTtsResult Speech = Run<FAudioGenTtsResult>([&](TFunction<void(FAudioGenTtsResult)> Done) { Provider->StartTts(Tts, TEXT("job_stage_tts"), MoveTemp(Done)); });
	ASSERT_TRUE(Speech.bSuccess) << Utf8(Speech.Error);
	EXPECT_TRUE(Speech.AlignmentPath.IsEmpty());
	// The blocked name is alignment.json alone. The audio goes into the same folder under another
	// name, so one failed file must not stop its neighbour from being staged.
	EXPECT_FALSE(Speech.LocalAudioPath.IsEmpty());
	EXPECT_EQ(Speech.Words.Num(), 2) << "the words do not depend on the file";
	ExpectOneWarningNaming(Speech.Warnings, TEXT("alignment.json"), "alignment");

	// Voice design: only the second of three previews.
	FAudioGenDesignVoiceRequest Design;
	Design.Description = TEXT("gravelly old sea captain, thick accent");
	// File names count previews from 1 while the array counts from 0, so preview_2.wav belongs to
	// Previews[1], and the entries on both sides of it must keep their paths.
	Block(TEXT("job_stage_design"), TEXT("preview_2.wav"));
	const FAudioGenDesignVoiceResult Previews = Run<FAudioGenDesignVoiceResult>([&](TFunction<void(FAudioGenDesignVoiceResult)> Done) { Provider->StartDesignVoice(Design, TEXT("job_stage_design"), MoveTemp(Done)); });
	ASSERT_TRUE(Previews.bSuccess) << Utf8(Previews.Error);
	ASSERT_EQ(Previews.Previews.Num(), 3);
	EXPECT_FALSE(Previews.Previews[0].LocalAudioPath.IsEmpty());
	EXPECT_TRUE(Previews.Previews[1].LocalAudioPath.IsEmpty());
	EXPECT_GT(Previews.Previews[1].AudioBytes.Num(), 0);
	EXPECT_FALSE(Previews.Previews[2].LocalAudioPath.IsEmpty());
	ExpectOneWarningNaming(Previews.Warnings, TEXT("preview_2.wav"), "preview");

	// Stems: only the drums.
	setenv("SystemRoot", AUDIOGEN_FAKE_WINDOWS_DIR, 1);
	TArray<uint8> Pcm;
	// One second of silence: 16000 samples x 1 channel x 2 bytes = 32000 bytes, which agrees with
	// the SourceDurationSeconds of 1 given below.
	Pcm.Init(0, 32000);
	TArray<uint8> Wav;
	ASSERT_TRUE(WrapPcm16AsWav(Pcm, 16000, 1, Wav));
	FAudioGenStemSeparationRequest Stems;
	Stems.SourceAudioPath = ProjectFile(TEXT("Audio/mix.wav"), Text(Wav));
	Stems.SourceChannels = 1;
	Stems.SourceDurationSeconds = 1.0f;
	Block(TEXT("job_stage_stems"), TEXT("drums.wav"));
	const FAudioGenStemSeparationResult Separated = Run<FAudioGenStemSeparationResult>([&](TFunction<void(FAudioGenStemSeparationResult)> Done) { Provider->StartStemSeparation(Stems, TEXT("job_stage_stems"), MoveTemp(Done)); });
	unsetenv("SystemRoot");
	ASSERT_TRUE(Separated.bSuccess) << Utf8(Separated.Error);
	ASSERT_EQ(Separated.Stems.Num(), 6);
	for (const FAudioGenStem& Stem : Separated.Stems)
	{
		// Comparing the two truth values checks both directions at once: the path is empty for
		// drums and filled for the other five stems.
		EXPECT_EQ(Stem.LocalAudioPath.IsEmpty(), Stem.Name == TEXT("drums")) << Utf8(Stem.Name);
	}
	ExpectOneWarningNaming(Separated.Warnings, TEXT("drums.wav"), "stem");
}

TEST_F(FStagingFailureTest, DesignVoiceJobReportsThePreviewsItCouldNotStage)
{
	FTessaronAudioGenActions::Register(FTessaronToolRegistry::Get());
	StandInEditor::RegisterImportActions();
	// A file where the provider's staging folders go: no preview can be written, every import still runs.
	const FString Root = FPaths::GetPath(FElevenLabsAudioGenProvider::MakeStagingDir(TEXT("probe")));
	// The arguments mean that a missing folder is no error and that contents are deleted with it.
	// The folder has to go first, or the file of the same name could not be created.
	ASSERT_TRUE(IFileManager::Get().DeleteDirectory(*Root, false, true));
	ASSERT_TRUE(FFileHelper::SaveStringToFile(TEXT("in the way"), *Root));
	const FTessaronActionResult Reply = FTessaronToolRegistry::Get().ExecuteAction(TEXT("asset"), TEXT("design_voice"),
		FTessaronJsonUtils::Parse(TEXT("{\"description\":\"gravelly old sea captain, thick accent\",\"destination\":\"/Game/Audio/VD_Captain\"}")));
	ASSERT_TRUE(Reply.bSuccess) << Utf8(Reply.ErrorMessage);
	// The action's reply only carries the id of a job; the previews and warnings are in the result
	// of the finished job.
	const FTessaronAsyncJob Done = Finish(Reply.Result->GetStringField(TEXT("job_id")));
	// The blocking file is removed before the outcome is asserted, so a failed assertion from here
	// on does not leave it in the way of later tests.
	IFileManager::Get().Delete(*Root);
	ASSERT_EQ(Done.Status, ETessaronAsyncJobStatus::Completed) << Utf8(Done.Error);
	const TArray<TSharedPtr<FJsonValue>>& Previews = Done.Result->GetArrayField(TEXT("previews"));
	ASSERT_EQ(Previews.Num(), 3);
	for (const TSharedPtr<FJsonValue>& Preview : Previews)
	{
		EXPECT_EQ(Preview->AsObject()->GetStringField(TEXT("local_audio_path")), TEXT(""));
		EXPECT_FALSE(Preview->AsObject()->HasField(TEXT("import_error"))) << "the import does not need the staged copy";
	}
	const TArray<TSharedPtr<FJsonValue>>& Warnings = Done.Result->GetArrayField(TEXT("warnings"));
	// One warning per preview, in preview order, so index 2 speaks of preview_3.
	ASSERT_EQ(Warnings.Num(), 3);
	EXPECT_TRUE(Warnings[2]->AsString().Contains(TEXT("preview_3"))) << Utf8(Warnings[2]->AsString());
}
