// The eleven `asset` audio actions through the tool registry: refusals before any job (order, texts,
// codes, clamps), the queued replies, and whole jobs on the fake through the stand-in sound import.
#include "AudioActionsFixture.h"
#include "AssetRegistry/AssetRegistryModule.h"
#include "Audio.h"
#include "Engine/StaticMesh.h"
#include "HAL/FileManager.h"
#include "HAL/PlatformFileManager.h"
#include "Misc/FileHelper.h"
#include "Misc/Base64.h"
#include "Misc/PackageName.h"
#include "StandIn/PackageFiles.h"
#include "Sound/SoundWave.h"
#include "UObject/SavePackage.h"

using namespace AudioGenTest;

namespace
{
	// Drives the audio actions with JSON text and checks three stages: the immediate reply, the
	// finished job, and what remains in the credit pool, the asset packages and the fake's request
	// log. A refused call must leave the job count as it was; an accepted one gives a job id,
	// which Finish pumps to its end. The pool counts spent and held credits apart. Several tests
	// depend on what happens between queuing and pumping, where a job is canceled or a mesh takes
	// the destination.
	FString Repeat(int32 Count)
	{
		return FString::ChrN(Count, TEXT('a'));
	}
}

// Most limits are probed one step past their edge: 501 characters against 500, 801 against 800, 19
// against a minimum of 20, 99 against 100, and a seed of 4294967296, one more than 32 bits hold.
// BoundariesThatPass holds the matching accepted values, so a changed limit needs both tests
// changed.
TEST_F(FAudioActionsTest, RefusalsComeBeforeAnyJobInOrderWithTheirCodes)
{
	struct FCase
	{
		const TCHAR* Action;
		FString Params;
		int32 Code;
		// Left empty where only the error code is compared, as for the '/etc/passwd' clone source.
		FString Message;
	};
	// Index 0 adds an entry without a comma and later ones put a comma first, giving voices v0 to
	// v10. That is eleven different voices but only 11 characters of text, so the voice limit is
	// what refuses it and not the 2000-character total.
	const FString Dialogue11 = [] {
		FString Lines;
		for (int32 Index = 0; Index < 11; ++Index)
		{
			Lines += FString::Printf(TEXT("%s{\"text\":\"x\",\"voice_id\":\"v%d\"}"), Index ? TEXT(",") : TEXT(""), Index);
		}
		return Lines;
	}();
	// Some rows show how input is read before it is judged: the category 'Mine' comes back as
	// 'mine', and a path list holding an empty string, an object and an array counts as no
	// reference at all. The 6000-character voice text is refused only because the row names
	// eleven_v3; without a model the same length passes in the next test.
	const FCase Cases[] = {
		{TEXT("generate_sfx"), TEXT("{\"prompt\":\"\"}"), -32602, TEXT("Missing or empty required param: prompt")},
		{TEXT("generate_sfx"), FString::Printf(TEXT("{\"prompt\":\"%s\"}"), *Repeat(501)), -32602, TEXT("prompt exceeds 500-char ceiling for SFX (501 chars). Trim and resubmit.")},
		{TEXT("generate_sfx"), TEXT("{\"prompt\":\"x\",\"output_format\":\"pcm_16000&seed=1\"}"), -32602, TEXT("'output_format' 'pcm_16000&seed=1' must be a vendor format code of lower-case letters, digits and '_' (e.g. mp3_44100_192).")},
		{TEXT("generate_sfx"), TEXT("{\"prompt\":\"x\",\"destination\":\"not a path\"}"), -32602, TEXT("")},
		{TEXT("generate_sfx"), TEXT("{\"prompt\":\"x\",\"destination\":\"/Engine/Audio/SFX\"}"), -32602,
			TEXT("destination: Invalid package path '/Engine/Audio/SFX': /Engine is the engine's own content; new assets go under /Game (the project's Content folder) or a project plug-in's content root")},
		{TEXT("separate_music_stems"), TEXT("{\"source_audio_path\":\"Audio/x.wav\",\"destination\":\"/Engine/Stems\"}"), -32602, TEXT("")},
		{TEXT("generate_music"), FString::Printf(TEXT("{\"prompt\":\"%s\"}"), *Repeat(801)), -32602, TEXT("prompt exceeds 800-char ceiling for music (801 chars). Trim and resubmit.")},
		{TEXT("generate_music"), TEXT("{\"prompt\":\"x\",\"composition_plan\":\"{}\",\"seed\":4294967296}"), -32602, TEXT("'seed' must be 0–4294967295 (got 4294967296).")},
		{TEXT("generate_voice"), TEXT("{\"text\":\"hi\",\"voice_id\":\"\"}"), -32602, TEXT("Missing or empty required param: voice_id (use a built-in voice id from the ElevenLabs dashboard)")},
		{TEXT("generate_voice"), FString::Printf(TEXT("{\"text\":\"%s\",\"voice_id\":\"v\",\"model_id\":\"eleven_v3\"}"), *Repeat(6000)), -32602,
			TEXT("text exceeds the 5000-char ceiling of model 'eleven_v3' (6000 chars). Split into shorter lines or use eleven_flash_v2_5 (40k).")},
		{TEXT("clone_voice"), TEXT("{\"name\":\"n\",\"local_audio_paths\":[\"\",{},[]]}"), -32602, TEXT("clone_voice: provide at least one reference audio file via 'local_audio_path' (string) or 'local_audio_paths' (array).")},
		{TEXT("clone_voice"), TEXT("{\"name\":\"n\",\"local_audio_path\":\"/etc/passwd\"}"), -32602, TEXT("")},
		{TEXT("list_voices"), TEXT("{\"category\":\"Mine\"}"), -32602, TEXT("list_voices: invalid 'category' 'mine' — expected 'all' | 'premade' | 'cloned' | 'generated' | 'professional'.")},
		{TEXT("design_voice"), FString::Printf(TEXT("{\"description\":\"%s\"}"), *Repeat(19)), -32602, TEXT("'description' is required (20–1000 chars), e.g. 'gravelly old sea captain, thick Irish accent, slow and warm'.")},
		{TEXT("design_voice"), FString::Printf(TEXT("{\"description\":\"%s\",\"text\":\"%s\"}"), *Repeat(20), *Repeat(99)), -32602, TEXT("'text' (preview line) must be 100–1000 chars, or omit it to auto-generate.")},
		{TEXT("create_designed_voice"), TEXT("{\"generated_voice_id\":\"g\",\"name\":\"\",\"description\":\"\"}"), -32602, TEXT("Missing required param: name")},
		{TEXT("generate_dialogue"), TEXT("{\"inputs\":[]}"), -32602, TEXT("Missing required param: inputs (array of {text, voice_id})")},
		{TEXT("generate_dialogue"), TEXT("{\"inputs\":[{\"text\":\"a\",\"voice_id\":\"v\"},{\"text\":\"b\"}]}"), -32602, TEXT("inputs[]: every entry needs non-empty 'text' and 'voice_id'.")},
		{TEXT("generate_dialogue"), TEXT("{\"inputs\":[") + Dialogue11 + TEXT("]}"), -32602, TEXT("inputs[] uses 11 unique voices (max 10).")},
		{TEXT("generate_dialogue"), FString::Printf(TEXT("{\"inputs\":[{\"text\":\"%s\",\"voice_id\":\"v\"}]}"), *Repeat(2001)), -32602, TEXT("inputs[] total 2001 chars (max 2000 per request) — split the scene.")},
		{TEXT("speech_to_speech"), TEXT("{\"voice_id\":\"v\"}"), -32602, TEXT("Provide the source audio via 'source_audio_path' (absolute local file) or 'source_sound' (USoundWave object path).")},
		{TEXT("separate_music_stems"), TEXT("{\"source_audio_path\":\"Audio/no_such_take.wav\"}"), -32602, TEXT("source_audio_path 'Audio/no_such_take.wav' does not exist.")},
		{TEXT("separate_music_stems"), TEXT("{\"source_sound\":\"/Game/Nothing/S_None\"}"), -32602, TEXT("source_sound '/Game/Nothing/S_None' is not a loadable USoundWave.")},
	};
	for (const FCase& Case : Cases)
	{
		// Counted anew for each row, so a job created by one row is blamed on that row alone.
		const int32 JobsBefore = JobCount();
		const FTessaronActionResult Reply = Call(Case.Action, Case.Params);
		EXPECT_FALSE(Reply.bSuccess) << Utf8(Case.Action) << " " << Utf8(Case.Params.Left(80));
		EXPECT_EQ(Reply.ErrorCode, Case.Code) << Utf8(Case.Action) << " " << Utf8(Reply.ErrorMessage);
		// The code is compared first for each row; the text only where the row gives one.
		if (!Case.Message.IsEmpty())
		{
			EXPECT_EQ(Reply.ErrorMessage, Case.Message) << Utf8(Case.Action);
		}
		EXPECT_EQ(JobCount(), JobsBefore) << Utf8(Case.Action);
	}
}

// The values that sit on a limit or within it. The dialogue row adds 1999 characters and 1 to
// reach exactly 2000, and the seed 4294967295 is the largest 32-bit value.
TEST_F(FAudioActionsTest, BoundariesThatPass)
{
	// A cap of 0 switches the cap off. It has to be off here: voice text is estimated at two
	// credits a character, as SwitchesCapAndKey shows, so 6000 characters come to 12000, far over
	// the fixture's 5000.
	GetMutableDefault<UTessaronSettings>()->AudioGenSessionCreditCap = 0;
	const TPair<const TCHAR*, FString> Cases[] = {
		{TEXT("generate_sfx"), FString::Printf(TEXT("{\"prompt\":\"%s\"}"), *Repeat(500))},
		{TEXT("generate_voice"), FString::Printf(TEXT("{\"text\":\"%s\",\"voice_id\":\"v\"}"), *Repeat(6000))},
		{TEXT("generate_dialogue"), FString::Printf(TEXT("{\"inputs\":[{\"text\":\"%s\",\"voice_id\":\"V\"},{\"text\":\"b\",\"voice_id\":\"v\"}]}"), *Repeat(1999))},
		{TEXT("design_voice"), FString::Printf(TEXT("{\"description\":\"%s\"}"), *Repeat(20))},
		{TEXT("generate_music"), TEXT("{\"prompt\":\"x\",\"composition_plan\":\"{}\",\"seed\":4294967295}")},
	};
	// Only the queued reply is checked. The jobs are left unfinished, and the fixture's tear-down
	// cancels them.
	for (const auto& Case : Cases)
	{
		const FTessaronActionResult Reply = Call(Case.Key, Case.Value);
		EXPECT_TRUE(Reply.bSuccess) << Utf8(Case.Key) << " " << Utf8(Reply.ErrorMessage);
	}
}

// The steps build on each other, since the spent total and the credits held by the running voice
// job carry on from one call to the next. Moving a call changes the numbers in the messages that
// follow.
TEST_F(FAudioActionsTest, SwitchesCapAndKey)
{
	UTessaronSettings* Settings = GetMutableDefault<UTessaronSettings>();
	Settings->bAudioGenEnabled = false;
	EXPECT_EQ(Call(TEXT("generate_sfx"), TEXT("{\"prompt\":\"x\"}")).ErrorMessage, TEXT("Audio generation is disabled. Enable in Project Settings → Plugins → Dravik → Audio Generation."));
	Settings->bAudioGenEnabled = true;
	Settings->bAudioGenVoiceCloningConsent = false;
	// The file a.wav is never created by this test, so the answer also shows that consent is
	// checked before the reference file is looked for.
	EXPECT_EQ(Call(TEXT("clone_voice"), TEXT("{\"name\":\"n\",\"local_audio_path\":\"a.wav\"}")).ErrorMessage,
		TEXT("Voice cloning requires both Audio Generation enabled and Voice Cloning Consent enabled in Project Settings → Plugins → Dravik → Audio Generation."));
	// Listing voices needs audio generation switched on but no cloning consent, which is still off
	// at this point.
	EXPECT_TRUE(Call(TEXT("list_voices"), TEXT("{}")).bSuccess);

	// Cap 5000 with 4900 spent: an estimate of 100 lands on the cap and passes, 101 does not.
	FTessaronGenCreditPool::Get().AddSpentCredits(4900);
	// The estimates fit 40 credits a second, rounded up: 2.51 seconds make 100.4, so 101, and 4900
	// + 101 = 5001 is one over the cap.
	const FTessaronActionResult Over = Call(TEXT("generate_sfx"), TEXT("{\"prompt\":\"x\",\"duration_seconds\":2.51}"));
	EXPECT_EQ(Over.ErrorCode, -32603);
	EXPECT_EQ(Over.ErrorMessage, TEXT("Would exceed audio session credit cap (4900 already spent + estimated 101 > cap 5000). Raise AudioGenSessionCreditCap or restart the editor."));
	// Fifty characters are estimated at 100, and 4900 + 100 = 5000 equals the cap. Only a sum
	// above the cap is refused.
	EXPECT_TRUE(Call(TEXT("generate_voice"), TEXT("{\"text\":\"") + Repeat(50) + TEXT("\",\"voice_id\":\"v\"}")).bSuccess);
	// The running voice job holds its 100 until it ends: the next one counts them, as reserved, not spent.
	EXPECT_EQ(Call(TEXT("generate_voice"), TEXT("{\"text\":\"a\",\"voice_id\":\"v\"}")).ErrorMessage,
		TEXT("Would exceed audio session credit cap (4900 already spent + 100 reserved by running jobs + estimated 2 > cap 5000). Raise AudioGenSessionCreditCap or restart the editor."));
	// The sound refused above now passes, although spent and held credits already add up to 5000:
	// with a cap of 0 no sum is compared.
	Settings->AudioGenSessionCreditCap = 0;
	EXPECT_TRUE(Call(TEXT("generate_sfx"), TEXT("{\"prompt\":\"x\",\"duration_seconds\":2.51}")).bSuccess);

	// An empty key is refused in the reply itself, before a job exists. The fixture's set-up puts
	// a key back for the next test.
	Settings->ElevenLabsApiKey.Reset();
	EXPECT_EQ(Call(TEXT("generate_sfx"), TEXT("{\"prompt\":\"x\"}")).ErrorMessage,
		TEXT("ElevenLabs API key is empty. Set it in Project Settings → Plugins → Dravik → Audio Generation → ElevenLabs."));
}

// Follows one job from the queued reply to the asset, and shows that the estimate and the charge
// are separate numbers.
TEST_F(FAudioActionsTest, SoundEffectJobImportsAWavAndCountsCredits)
{
	const FTessaronActionResult Reply = Call(TEXT("generate_sfx"), TEXT("{\"prompt\":\"glass shatter\",\"duration_seconds\":2.01,\"destination\":\"/Game/Audio/SFX_Glass\"}"));
	ASSERT_TRUE(Reply.bSuccess) << Utf8(Reply.ErrorMessage);
	// The job id differs from run to run, so it is swapped for J and the rest of the reply can be
	// compared as one exact string, field order included. The estimate of 81 is 2.01 × 40 = 80.4,
	// rounded up.
	EXPECT_EQ(FTessaronJsonUtils::Serialize(Reply.Result).Replace(*Reply.Result->GetStringField(TEXT("job_id")), TEXT("J")),
		TEXT("{\"job_id\":\"J\",\"status\":\"queued\",\"estimated_credits\":81,\"poll_hint\":\"Call dravik_get_async_job(job_id) every 1–3s until status=completed.\"}"));
	const FTessaronAsyncJob Done = Finish(Reply.Result->GetStringField(TEXT("job_id")));
	ASSERT_EQ(Done.Status, ETessaronAsyncJobStatus::Completed) << Utf8(Done.Error);
	// The call names no format, so this is the default one. Its rate has to match the SampleRate
	// of the imported asset, checked below.
	EXPECT_EQ(Done.Result->GetStringField(TEXT("output_format")), TEXT("pcm_48000"));
	EXPECT_EQ(Done.Result->GetNumberField(TEXT("credits_spent")), 13);
	EXPECT_EQ(Done.Result->GetStringField(TEXT("vendor")), TEXT("elevenlabs"));
	EXPECT_EQ(Done.Result->GetStringField(TEXT("model_id")), TEXT("eleven_text_to_sound_v2"));
	// The pool books the 13 credits the job reports as spent, not the 81 it was estimated at.
	EXPECT_EQ(FTessaronGenCreditPool::Get().GetSpentCredits(), 13);
	USoundWave* Wave = LoadObject<USoundWave>(nullptr, TEXT("/Game/Audio/SFX_Glass.SFX_Glass"));
	ASSERT_NE(Wave, nullptr);
	EXPECT_EQ(Wave->SampleRate, 48000);
	EXPECT_EQ(Wave->NumChannels, 1);
}

TEST_F(FAudioActionsTest, RepeatedSoundsTakeTheNextNameAndAreOnDisk)
{
	// The default destination twice: the second sound takes "_1" (as replace_existing's text promises)
	// instead of failing after its credits were spent, and replace_existing overwrites in place. Every
	// sound is saved at once, so it is still there after the editor forgets its packages.
	GetMutableDefault<UTessaronSettings>()->AudioGenContentRoot = TEXT("/Game/RepeatTests/Audio");
	// The rows run in order and rely on the assets of the rows before them: the second finds the
	// first one's name taken, and the third replaces what the first one made.
	struct FCase
	{
		const TCHAR* Params;
		const TCHAR* AssetPath;
	};
	const FCase Cases[] = {
		{TEXT("{\"prompt\":\"door\"}"), TEXT("/Game/RepeatTests/Audio")},
		{TEXT("{\"prompt\":\"door\"}"), TEXT("/Game/RepeatTests/Audio_1")},
		{TEXT("{\"prompt\":\"door\",\"replace_existing\":true}"), TEXT("/Game/RepeatTests/Audio")},
	};
	// Added up from what each job reports, so that the pool total can be checked without fixing
	// the price of a sound.
	int32 Charged = 0;
	for (const FCase& Case : Cases)
	{
		const FTessaronAsyncJob Done = Finish(QueuedJob(Call(TEXT("generate_sfx"), Case.Params)));
		ASSERT_EQ(Done.Status, ETessaronAsyncJobStatus::Completed) << Utf8(Case.Params) << ": " << Utf8(Done.Error);
		EXPECT_EQ(Done.Result->GetStringField(TEXT("asset_path")), Case.AssetPath) << Utf8(Case.Params);
		Charged += int32(Done.Result->GetNumberField(TEXT("credits_spent")));
	}
	// A job that was charged but delivered nothing would make the pool's total larger than this
	// sum.
	EXPECT_EQ(FTessaronGenCreditPool::Get().GetSpentCredits(), Charged) << "every charged sound was delivered";
	for (const TCHAR* Package : {TEXT("/Game/RepeatTests/Audio"), TEXT("/Game/RepeatTests/Audio_1")})
	{
		const FString Name = FPackageName::GetShortName(Package);
		// An object path is the package path, a dot and the asset name, here
		// '/Game/RepeatTests/Audio.Audio'.
		const FString ObjectPath = FString(Package) + TEXT(".") + Name;
		// FindObject looks only at objects already in memory, so this is the sound the job made
		// and not a copy read back from disk.
		USoundWave* Wave = FindObject<USoundWave>(nullptr, *ObjectPath);
		ASSERT_NE(Wave, nullptr) << Utf8(Package);
		EXPECT_FALSE(Wave->GetOutermost()->IsDirty()) << Utf8(Package);
		EXPECT_TRUE(FPaths::FileExists(FPackageName::LongPackageNameToFilename(Package, FPackageName::GetAssetPackageExtension()))) << Utf8(Package);
		// Dropping the package forces the LoadObject below to read the file. Without this step it
		// would return the object still in memory and prove nothing about the save.
		StandIn::DiscardPackage(Wave->GetOutermost());
		USoundWave* Loaded = LoadObject<USoundWave>(nullptr, *ObjectPath);
		ASSERT_NE(Loaded, nullptr) << Utf8(Package);
		EXPECT_EQ(Loaded->SampleRate, 48000);
	}
	// The replacing call must not take a further name: three jobs leave two packages.
	EXPECT_FALSE(FPackageName::DoesPackageExist(TEXT("/Game/RepeatTests/Audio_2")));
}

// The two calls differ only in with_timestamps and the destination, so the extra fields can come
// from that switch alone.
TEST_F(FAudioActionsTest, VoiceJobCarriesWordsOnlyWhenAsked)
{
	const FTessaronAsyncJob Plain = Finish(QueuedJob(Call(TEXT("generate_voice"), TEXT("{\"text\":\"Hello there\",\"voice_id\":\"premade_1\",\"destination\":\"/Game/Audio/VO_1\"}"))));
	ASSERT_EQ(Plain.Status, ETessaronAsyncJobStatus::Completed) << Utf8(Plain.Error);
	EXPECT_FALSE(Plain.Result->HasField(TEXT("words")));
	EXPECT_FALSE(Plain.Result->HasField(TEXT("alignment_path")));
	const FTessaronAsyncJob Timed = Finish(QueuedJob(Call(TEXT("generate_voice"), TEXT("{\"text\":\"Hello there\",\"voice_id\":\"premade_1\",\"with_timestamps\":true,\"destination\":\"/Game/Audio/VO_2\"}"))));
	ASSERT_EQ(Timed.Status, ETessaronAsyncJobStatus::Completed) << Utf8(Timed.Error);
	// One entry for each word of 'Hello there'.
	EXPECT_EQ(Timed.Result->GetArrayField(TEXT("words")).Num(), 2);
}

// Listing voices costs nothing, so the queued reply carries no estimate. The job adds the
// account's slots and tier to the list.
TEST_F(FAudioActionsTest, ListVoicesReportsSlotsAndTier)
{
	const FTessaronActionResult Reply = Call(TEXT("list_voices"), TEXT("{}"));
	ASSERT_TRUE(Reply.bSuccess);
	EXPECT_FALSE(Reply.Result->HasField(TEXT("estimated_credits")));
	const FTessaronAsyncJob Done = Finish(Reply.Result->GetStringField(TEXT("job_id")));
	ASSERT_EQ(Done.Status, ETessaronAsyncJobStatus::Completed) << Utf8(Done.Error);
	EXPECT_EQ(Done.Result->GetNumberField(TEXT("count")), 3);
	// The remaining count is derived: 30 allowed less 2 used leaves 28. Used slots are not the
	// number of voices listed, which is 3.
	EXPECT_EQ(FTessaronJsonUtils::Serialize(Done.Result->GetObjectField(TEXT("slots"))), TEXT("{\"limit\":30,\"used\":2,\"remaining\":28}"));
	EXPECT_EQ(Done.Result->GetStringField(TEXT("tier")), TEXT("creator"));
}

// The job needs both the voice list and the subscription data, but only the list is essential. If
// the provider is gone when the probe's answer arrives, the job must still end, just without slots
// and tier.
TEST_F(FAudioActionsTest, ListVoicesWhoseTierProbeOutlivesTheProviderCompletesWithoutSlots)
{
	// The hold has to be in place before the call, or the probe could be answered before the
	// provider is removed.
	Fake.Hold("/v1/user/subscription");
	const FString JobId = QueuedJob(Call(TEXT("list_voices"), TEXT("{}")));
	// Waits until the fake has seen the probe, so that the provider is destroyed with the request
	// under way and not before it was sent.
	ASSERT_TRUE(PumpUntil([&] { return !Fake.RequestsMatching("/v1/user/subscription").empty(); }));
	// Shut-down destroys the provider while its tier probe is still out.
	FTessaronAudioGenRegistry::Get().UnregisterProvider(TEXT("elevenlabs"));
	// The registry owned the object, so the fixture's pointer no longer points at anything.
	Provider = nullptr;
	Fake.Release();
	const FTessaronAsyncJob Done = Finish(JobId);
	ASSERT_EQ(Done.Status, ETessaronAsyncJobStatus::Completed) << Utf8(Done.Error);
	// The voice list is complete even though the probe's answer found no provider.
	EXPECT_EQ(Done.Result->GetNumberField(TEXT("count")), 3);
	EXPECT_FALSE(Done.Result->HasField(TEXT("slots")));
	EXPECT_FALSE(Done.Result->HasField(TEXT("tier")));
}

// Covers both kinds of source: a sound asset, which is written out as a WAV file, and a path,
// which must name an audio file inside the project. Channels and length are reported along with
// the path.
TEST_F(FAudioActionsTest, SourceSoundBecomesATemporaryWav)
{
	TArray<uint8> Pcm;
	// At 48000 frames a second, two channels and two bytes a sample, one second takes 192000
	// bytes, so 1920000 bytes make the 10 seconds expected below.
	Pcm.Init(0, 1920000);
	TArray<uint8> Wav;
	ASSERT_TRUE(WrapPcm16AsWav(Pcm, 48000, 2, Wav));
	TSharedPtr<FJsonObject> Import = MakeShared<FJsonObject>();
	Import->SetStringField(TEXT("destination"), TEXT("/Game/Audio/Song"));
	Import->SetStringField(TEXT("bytes_b64"), FBase64::Encode(Wav.GetData(), Wav.Num()));
	Import->SetStringField(TEXT("format_hint"), TEXT("wav"));
	// Goes through the import action registered by the fixture, so that a real asset stands at
	// /Game/Audio/Song to be resolved.
	ASSERT_TRUE(FTessaronToolRegistry::Get().ExecuteAction(TEXT("ui"), TEXT("import_sound_from_bytes"), Import).bSuccess);

	FString Path;
	int32 Channels = 0;
	float Seconds = 0.0f;
	FString Error;
	// Both sources are given on purpose: the sound wins, and the missing path beside it causes no
	// error.
	ASSERT_TRUE(TessaronAudioGen::ResolveSourceAudio(FTessaronJsonUtils::Parse(TEXT("{\"source_sound\":\"/Game/Audio/Song.Song\",\"source_audio_path\":\"/missing.wav\"}")), Path, Channels, Seconds, Error)) << Utf8(Error);
	EXPECT_EQ(Channels, 2);
	EXPECT_FLOAT_EQ(Seconds, 10.0f);
	EXPECT_TRUE(Path.Contains(TEXT("/TessaronAssetGen/elevenlabs/sources/")));
	TArray<uint8> Written;
	ASSERT_TRUE(FFileHelper::LoadFileToArray(Written, *Path));
	// The temporary file equals the imported WAV byte for byte, header included; nothing is
	// encoded again on the way.
	EXPECT_EQ(Written, Wav);

	// The content is only zero bytes, so the length can come from the size alone: 1600000 bytes in
	// 100 seconds means 16000 bytes a second, or 128 kbit/s. The upper-case extension is accepted
	// too.
	const FString Mp3 = ProjectFile(TEXT("Audio/track.MP3"), std::string(1600000, '\0'));
	ASSERT_TRUE(TessaronAudioGen::ResolveSourceAudio(FTessaronJsonUtils::Parse(FString::Printf(TEXT("{\"source_audio_path\":\"%s\"}"), *Mp3)), Path, Channels, Seconds, Error));
	// Zero stands for a channel count that is not known.
	EXPECT_EQ(Channels, 0);
	EXPECT_FLOAT_EQ(Seconds, 100.0f);

	// An audio file outside the project would be uploaded to the vendor: refused.
	const FString Outside = FPaths::ConvertRelativePathToFull(FPaths::ProjectDir() / TEXT("../outside_take.wav"));
	// The file is really written, so the refusal is due to where it lies and not to its absence.
	FFileHelper::SaveArrayToFile(Wav, *Outside);
	EXPECT_FALSE(TessaronAudioGen::ResolveSourceAudio(FTessaronJsonUtils::Parse(FString::Printf(TEXT("{\"source_audio_path\":\"%s\"}"), *Outside)), Path, Channels, Seconds, Error));
	EXPECT_TRUE(Error.Contains(TEXT("must be a file inside the project folder"))) << Utf8(Error);
	// Whether a file outside exists is not told, and a relative path names the project's file.
	EXPECT_FALSE(TessaronAudioGen::ResolveSourceAudio(FTessaronJsonUtils::Parse(TEXT("{\"source_audio_path\":\"/no/such/file.wav\"}")), Path, Channels, Seconds, Error));
	EXPECT_TRUE(Error.Contains(TEXT("must be a file inside the project folder"))) << Utf8(Error);
	ProjectFile(TEXT("Audio/relative_take.wav"), Text(Wav));
	ASSERT_TRUE(TessaronAudioGen::ResolveSourceAudio(FTessaronJsonUtils::Parse(TEXT("{\"source_audio_path\":\"Audio/relative_take.wav\"}")), Path, Channels, Seconds, Error)) << Utf8(Error);
	// A relative path is handed back in absolute form, so callers need not know which folder it
	// was relative to.
	EXPECT_EQ(Path, FPaths::ConvertRelativePathToFull(FPaths::ProjectDir() / TEXT("Audio/relative_take.wav")));
	EXPECT_EQ(Channels, 2);
	// Lies inside the project, so only the kind of file can refuse it. From here on this local
	// hides the Text helper, which therefore has to be called above.
	const FString Text = ProjectFile(TEXT("Audio/notes.txt"), "hello");
	EXPECT_FALSE(TessaronAudioGen::ResolveSourceAudio(FTessaronJsonUtils::Parse(FString::Printf(TEXT("{\"source_audio_path\":\"%s\"}"), *Text)), Path, Channels, Seconds, Error));
	EXPECT_TRUE(Error.Contains(TEXT("is not an audio file"))) << Utf8(Error);
}

// The three actions each check the destination on their own call, and all must give the same text.
TEST_F(FAudioActionsTest, ReplacingAnAssetOfAnotherClassIsRefusedBeforeThePaidCall)
{
	// The import would refuse to put a sound in place of a mesh, after the vendor was paid: the destination is
	// checked first. Without replace_existing the sound takes the next free name, so nothing is refused.
	UStaticMesh* Mesh = NewObject<UStaticMesh>(CreatePackage(TEXT("/Game/AudioClash/Crate")), TEXT("Crate"), RF_Public | RF_Standalone);
	// Announces the mesh to the asset registry. It is never saved here, so the check has to notice
	// an asset that has no file yet.
	FAssetRegistryModule::AssetCreated(Mesh);
	const FString Refusal = TEXT("destination: /Game/AudioClash/Crate is a StaticMesh, not a SoundWave; replace_existing replaces a sound only. Choose another destination.");
	const TPair<const TCHAR*, const TCHAR*> Cases[] = {
		{TEXT("generate_sfx"), TEXT("{\"prompt\":\"thud\",\"destination\":\"/Game/AudioClash/Crate\",\"replace_existing\":true}")},
		{TEXT("generate_voice"), TEXT("{\"text\":\"hi\",\"voice_id\":\"v\",\"destination\":\"/Game/AudioClash/Crate\",\"replace_existing\":true}")},
		{TEXT("generate_dialogue"),
			TEXT("{\"inputs\":[{\"text\":\"a\",\"voice_id\":\"v\"}],\"destination\":\"/Game/AudioClash/Crate\",\"replace_existing\":true}")},
	};
	const int32 JobsBefore = JobCount();
	for (const auto& Case : Cases)
	{
		const FTessaronActionResult Reply = Call(Case.Key, Case.Value);
		EXPECT_FALSE(Reply.bSuccess) << Utf8(Case.Key);
		EXPECT_EQ(Reply.ErrorCode, FTessaronJsonUtils::ErrInvalidParams) << Utf8(Case.Key);
		EXPECT_EQ(Reply.ErrorMessage, Refusal) << Utf8(Case.Key);
	}
	EXPECT_EQ(JobCount(), JobsBefore);
	// Not even a subscription request may go out, so the refusal happens entirely on this side.
	EXPECT_TRUE(Fake.Requests().empty());
	// A refused call must not keep credits reserved, or they would count against the cap for later
	// calls.
	EXPECT_EQ(FTessaronGenCreditPool::Get().GetHeldCredits(), 0);
	// The same taken destination without replace_existing is accepted, which shows that the flag
	// and not the name led to the refusal.
	EXPECT_TRUE(Call(TEXT("generate_sfx"), TEXT("{\"prompt\":\"thud\",\"destination\":\"/Game/AudioClash/Crate\"}")).bSuccess);
}

// Looks at import failures twice: first by calling the import directly with bad input, then
// through a whole job, where credits are involved as well.
TEST_F(FAudioActionsTest, ImportFailureTexts)
{
	// Audio the sound import cannot take, each refused with its reason after the common prefix.
	TArray<uint8> Pcm;
	// A tenth of a second: 16000 samples a second at two bytes each make 32000 bytes, and this is
	// 3200. The WAV itself is valid, so the rows that use it fail because of the format they name.
	Pcm.Init(0, 3200);
	TArray<uint8> Wav;
	ASSERT_TRUE(WrapPcm16AsWav(Pcm, 16000, 1, Wav));
	struct FCase
	{
		const char* Name;
		TArray<uint8> Bytes;
		const TCHAR* Hint;
		const TCHAR* Reason;
	};
	const FCase Cases[] = {
		{"no bytes", TArray<uint8>(), TEXT("wav"), TEXT("could not be imported as a sound")},
		{"not the format named", Wav, TEXT("mp3"), TEXT("could not be imported as a sound")},
		{"a format the import does not read", Wav, TEXT("raw"), TEXT("'raw' is no sound format the import reads")},
	};
	for (const FCase& Case : Cases)
	{
		// Unset until the callback runs, which keeps 'no answer yet' apart from 'answered with a
		// failure'.
		TOptional<bool> bImported;
		FString Error;
		TessaronAudioGen::ImportSoundBytes(TEXT("/Game/Audio/S_Refused"), Case.Bytes, Case.Hint, false, false,
			[&bImported, &Error](bool bDone, const TSharedPtr<FJsonObject>&, const FString& Reason)
			{
				bImported = bDone;
				Error = Reason;
			});
		ASSERT_TRUE(PumpUntil([&bImported] { return bImported.IsSet(); })) << Case.Name;
		EXPECT_FALSE(bImported.GetValue()) << Case.Name;
		EXPECT_TRUE(Error.StartsWith(TEXT("Sound import failed: ")) && Error.Contains(Case.Reason)) << Case.Name << ": " << Utf8(Error);
	}
	EXPECT_EQ(LoadObject<USoundWave>(nullptr, TEXT("/Game/Audio/S_Refused.S_Refused")), nullptr);
	TArray<FString> Left;
	// The last two arguments ask for files and not folders, so a scratch folder that stays behind
	// empty is no failure.
	IFileManager::Get().FindFiles(Left, *(FPaths::ProjectSavedDir() / TEXT("TessaronAssetGen/Downloads/*")), true, false);
	EXPECT_TRUE(Left.IsEmpty()) << "the scratch files are gone: " << Utf8(FString::Join(Left, TEXT(", ")));

	// A job whose import fails (a mesh took the destination while the sound was made) fails with that text and
	// charges nothing.
	const FString JobId = QueuedJob(Call(TEXT("generate_sfx"), TEXT("{\"prompt\":\"x\",\"destination\":\"/Game/AudioClash/Late\",\"replace_existing\":true}")));
	// The order matters: the destination was free when the call was checked, and the mesh appears
	// before the game thread is pumped. Created earlier, it would be refused at the call and the
	// import would never be reached.
	UStaticMesh* Mesh = NewObject<UStaticMesh>(CreatePackage(TEXT("/Game/AudioClash/Late")), TEXT("Late"), RF_Public | RF_Standalone);
	FAssetRegistryModule::AssetCreated(Mesh);
	const FTessaronAsyncJob Done = Finish(JobId);
	EXPECT_EQ(Done.Status, ETessaronAsyncJobStatus::Failed);
	EXPECT_EQ(Done.Error, TEXT("Sound import failed: /Game/AudioClash/Late is a StaticMesh, not a SoundWave")) << Utf8(Done.Error);
	EXPECT_EQ(FTessaronGenCreditPool::Get().GetSpentCredits(), 0) << "a clip that never became an asset is not charged";
	// The failed job also gives back its reservation, not just the charge.
	EXPECT_EQ(FTessaronGenCreditPool::Get().GetHeldCredits(), 0);
}

// A clone call accepts several references, and one outside the project refuses the whole call,
// even next to a good one.
TEST_F(FAudioActionsTest, CloneReferencesOutsideTheProjectAreNotUploaded)
{
	const FString Inside = ProjectFile(TEXT("Audio/clone_ref.wav"), "RIFF");
	const FString Outside = FPaths::ConvertRelativePathToFull(FPaths::ProjectDir() / TEXT("../clone_ref_outside.wav"));
	FFileHelper::SaveArrayToFile(Bytes("RIFF"), *Outside);
	// Written relative but ending outside: 'Audio/..' is the project folder, and the next '..' its
	// parent. It names the same file as Outside, so the path has to be resolved before it is
	// judged.
	const FString Relative = TEXT("Audio/../../clone_ref_outside.wav");
	for (const FString& Bad : {Outside, Relative})
	{
		const int32 JobsBefore = JobCount();
		const FTessaronActionResult Reply = Call(TEXT("clone_voice"),
			FString::Printf(TEXT("{\"name\":\"n\",\"local_audio_paths\":[\"%s\",\"%s\"]}"), *Inside, *Bad));
		EXPECT_FALSE(Reply.bSuccess) << Utf8(Bad);
		EXPECT_EQ(Reply.ErrorCode, -32602);
		// The message quotes the path as the caller wrote it, not in its resolved form.
		EXPECT_TRUE(Reply.ErrorMessage.StartsWith(FString::Printf(TEXT("local_audio_path '%s' must be a file inside the project folder"), *Bad))) << Utf8(Reply.ErrorMessage);
		EXPECT_EQ(JobCount(), JobsBefore);
	}
	// The parameter text asks for an absolute local path; the refusal says where the line is and where to put the file.
	FString Root = FPaths::ConvertRelativePathToFull(FPaths::ProjectDir());
	// The message puts the folder in quotes and adds '/Saved/Imports/' to it, so a slash at the
	// end would appear in the first place and double in the second.
	Root.RemoveFromEnd(TEXT("/"));
	EXPECT_EQ(Call(TEXT("clone_voice"), FString::Printf(TEXT("{\"name\":\"n\",\"local_audio_path\":\"%s\"}"), *Outside)).ErrorMessage,
		FString::Printf(TEXT("local_audio_path '%s' must be a file inside the project folder '%s' (it is uploaded to the audio vendor). An absolute path is accepted only there, or a path relative to the project folder: copy the file into the project first, for example into '%s/Saved/Imports/', and pass that path."),
			*Outside, *Root, *Root));
	EXPECT_TRUE(Fake.Requests().empty()) << "nothing reaches the vendor";
}

// The cancel comes before the game thread is pumped, so the job is stopped while its paid request
// is still to be sent.
TEST_F(FAudioActionsTest, AJobCanceledBeforeItsRequestLeavesSendsNothingAndImportsNothing)
{
	const FString JobId = QueuedJob(Call(TEXT("generate_sfx"), TEXT("{\"prompt\":\"glass shatter\",\"destination\":\"/Game/Audio/SFX_Canceled\"}")));
	FTessaronAsyncJobRegistry::Get().CancelJob(JobId, TEXT("not needed"));
	// Also waits for the subscription request to have been seen. With only the two idle conditions
	// the wait could end before any work had begun, and the checks below would pass without
	// testing anything.
	PumpUntil([&] { return StandIn::HttpClient::NumRequestsInFlight() == 0 && StandIn::NumQueuedGameThreadTasks() == 0 && !Fake.RequestsMatching("/v1/user/subscription").empty(); });
	PumpUntil([] { return StandIn::HttpClient::NumRequestsInFlight() == 0 && StandIn::NumQueuedGameThreadTasks() == 0; });
	EXPECT_TRUE(Fake.RequestsMatching("/v1/sound-generation").empty()) << "no paid request after the cancel";
	EXPECT_EQ(FTessaronGenCreditPool::Get().GetSpentCredits(), 0);
	EXPECT_EQ(LoadObject<USoundWave>(nullptr, TEXT("/Game/Audio/SFX_Canceled.SFX_Canceled")), nullptr);
	// What arrives after the cancel must not change the status to completed or failed.
	EXPECT_EQ(Job(JobId).Status, ETessaronAsyncJobStatus::Canceled);
}

// The counterpart of the test above: once the paid request is out, its cost is booked although its
// sound is dropped.
TEST_F(FAudioActionsTest, AJobCanceledWhileItsAudioIsOnTheWayImportsNothing)
{
	// The tier is known, so the paid request leaves at once; its reply is held until the cancel is in.
	Finish(QueuedJob(Call(TEXT("generate_sfx"), TEXT("{\"prompt\":\"warm up\",\"destination\":\"/Game/Audio/SFX_Warm\"}"))));
	// The warm-up job was charged already, so the canceled job's charge can only be seen as a rise
	// above this value.
	const int32 SpentBefore = FTessaronGenCreditPool::Get().GetSpentCredits();
	Fake.Hold("/v1/sound-generation");
	const FString JobId = QueuedJob(Call(TEXT("generate_sfx"), TEXT("{\"prompt\":\"glass shatter\",\"destination\":\"/Game/Audio/SFX_Late\"}")));
	// Two matches are the warm-up request and this one. A cancel before the second had reached the
	// fake would be the unsent case of the test above.
	ASSERT_TRUE(PumpUntil([this] { return Fake.RequestsMatching("/v1/sound-generation").size() == 2; }));
	FTessaronAsyncJobRegistry::Get().CancelJob(JobId, TEXT("too late"));
	Fake.Release();
	// The reply reaches the job through the HTTP thread and then the game thread: wait for its charge.
	EXPECT_TRUE(PumpUntil([SpentBefore] { return FTessaronGenCreditPool::Get().GetSpentCredits() > SpentBefore; }))
		<< "what ElevenLabs charged still counts";
	PumpUntil([] { return StandIn::HttpClient::NumRequestsInFlight() == 0 && StandIn::NumQueuedGameThreadTasks() == 0; });
	StandIn::PumpGameThread();
	// Still two: the canceled job did not send its request again.
	EXPECT_EQ(Fake.RequestsMatching("/v1/sound-generation").size(), 2u);
	EXPECT_EQ(LoadObject<USoundWave>(nullptr, TEXT("/Game/Audio/SFX_Late.SFX_Late")), nullptr) << "nothing imported for a canceled job";
}

// A success status does not prove that audio came. The body and its type decide, and the error
// quotes both so that the cause can be read from the job.
TEST_F(FAudioActionsTest, ARepliedPageOrMessageOrNothingIsNoSoundAndIsNotCharged)
{
	struct FCase
	{
		const char* Name;
		std::string Body;
		std::string Type;
		FString Error;
	};
	const FCase Cases[] = {
		{"html page", "<html><body>Bad gateway</body></html>", "text/html",
			TEXT("ElevenLabs returned no pcm_48000 audio: content type 'text/html', starting '<html><body>Bad gateway</body></html>'.")},
		{"json message", "{\"detail\":{\"status\":\"busy\"}}", "application/json",
			TEXT("ElevenLabs returned no pcm_48000 audio: content type 'application/json', starting '{\"detail\":{\"status\":\"busy\"}}'.")},
		{"empty body", "", "application/octet-stream",
			TEXT("ElevenLabs returned an empty body where pcm_48000 audio was expected (content type 'application/octet-stream').")},
	};
	int32 Row = 0;
	for (const FCase& Case : Cases)
	{
		SCOPED_TRACE(Case.Name);
		// Each row expects a total of zero, so it must not inherit anything from the row before.
		FTessaronGenCreditPool::Get().ResetSession();
		// The reply has status 200 and states a cost of 13. Neither may lead to a charge when the
		// body is no audio.
		Fake.AddFault({"/v1/sound-generation", 200, {{"character-cost", "13"}}, Case.Body, Case.Type});
		// Gives SFX_NotAudio1 to SFX_NotAudio3, so the check that no asset exists looks at this
		// row's result only.
		const FString Destination = FString::Printf(TEXT("/Game/Audio/SFX_NotAudio%d"), ++Row);
		const FTessaronAsyncJob Done = Finish(QueuedJob(Call(TEXT("generate_sfx"),
			FString::Printf(TEXT("{\"prompt\":\"glass\",\"destination\":\"%s\"}"), *Destination))));
		EXPECT_EQ(Done.Status, ETessaronAsyncJobStatus::Failed);
		EXPECT_EQ(Done.Error, Case.Error);
		EXPECT_EQ(FTessaronGenCreditPool::Get().GetSpentCredits(), 0);
		EXPECT_EQ(LoadObject<USoundWave>(nullptr, *(Destination + TEXT(".") + FPackageName::GetShortName(Destination))), nullptr);
	}
}

// Not being importable is a limit of the import and not a failed job: the job completes with
// imported set to false, a warning and the path of the file.
TEST_F(FAudioActionsTest, AFormatTheImportCannotReadIsHandedOverAsItsFile)
{
	const FTessaronAsyncJob Done = Finish(QueuedJob(Call(TEXT("generate_sfx"),
		TEXT("{\"prompt\":\"phone ring\",\"output_format\":\"ulaw_8000\",\"destination\":\"/Game/Audio/SFX_Phone\"}"))));
	ASSERT_EQ(Done.Status, ETessaronAsyncJobStatus::Completed) << Utf8(Done.Error);
	EXPECT_FALSE(Done.Result->GetBoolField(TEXT("imported")));
	const FString Local = Done.Result->GetStringField(TEXT("local_audio_path"));
	TArray<uint8> Kept;
	ASSERT_TRUE(FFileHelper::LoadFileToArray(Kept, *Local)) << Utf8(Local);
	// Compared with the bytes the fake makes for this format, so the file holds the audio
	// unchanged, with no header added.
	EXPECT_EQ(Text(Kept), fake_elevenlabs::FakeElevenLabs::AudioFor("ulaw_8000", 1));
	EXPECT_EQ(Done.Result->GetStringField(TEXT("output_format")), TEXT("ulaw_8000"));
	const TArray<TSharedPtr<FJsonValue>> Warnings = Done.Result->GetArrayField(TEXT("warnings"));
	ASSERT_EQ(Warnings.Num(), 1);
	EXPECT_EQ(Warnings[0]->AsString(),
		TEXT("output_format 'ulaw_8000' is no format the sound import reads: no asset was made; the audio is in local_audio_path."));
	EXPECT_EQ(LoadObject<USoundWave>(nullptr, TEXT("/Game/Audio/SFX_Phone.SFX_Phone")), nullptr);
	// Unlike the failed import in ImportFailureTexts, this job is charged, since the caller gets
	// the audio.
	EXPECT_GT(FTessaronGenCreditPool::Get().GetSpentCredits(), 0) << "the audio was made and is delivered";
}

TEST_F(FAudioActionsTest, AReplyPastTheCapIsStoppedAsItArrives)
{
	// Its destructor runs however the test is left, also after a failed ASSERT. The size limit is
	// not part of the fixture and would otherwise stay at the test value for later tests.
	struct FCapGuard
	{
		~FCapGuard() { ElevenLabsHttp::SetMaxResponseBytesForTests(0); }
	} Guard;
	// Far below the 48000 bytes the fake sends, so the limit is passed while most of the body is
	// still to come.
	ElevenLabsHttp::SetMaxResponseBytesForTests(4096);
	// Half a second of 48 kHz PCM is 48000 bytes.
	const FTessaronAsyncJob Done = Finish(QueuedJob(Call(TEXT("generate_sfx"), TEXT("{\"prompt\":\"glass\",\"destination\":\"/Game/Audio/SFX_Big\"}"))));
	EXPECT_EQ(Done.Status, ETessaronAsyncJobStatus::Failed);
	EXPECT_EQ(Done.Error, TEXT("ElevenLabs reply stopped: it is larger than 4096 bytes."));
	EXPECT_EQ(FTessaronGenCreditPool::Get().GetSpentCredits(), 0);
	// The same folder is searched as in ImportFailureTexts; here a partly received reply is what
	// must not remain.
	TArray<FString> Left;
	IFileManager::Get().FindFiles(Left, *(FPaths::ProjectSavedDir() / TEXT("TessaronAssetGen/Downloads/*")), true, false);
	EXPECT_TRUE(Left.IsEmpty()) << "the part of the reply that came is not left behind: " << Utf8(FString::Join(Left, TEXT(", ")));
}

// Separated stems and voice previews bring several sounds from one job, so both actions are held
// to the same rule.
TEST_F(FAudioActionsTest, AJobOfSeveralSoundsFailsWhenOneCannotBeSavedAndChargesOnlyWhatWasSaved)
{
	// A folder name longer than a file name may be: every sound is delivered and imported, none can be written.
	// The job names what was not saved instead of completing with an import_error per item, and charges nothing.
	setenv("SystemRoot", AUDIOGEN_FAKE_WINDOWS_DIR, 1);
	TArray<uint8> Pcm;
	// Two seconds of audio: 16000 samples a second at two bytes each are 32000 bytes.
	Pcm.Init(0, 64000);
	TArray<uint8> Wav;
	ASSERT_TRUE(WrapPcm16AsWav(Pcm, 16000, 1, Wav));
	const FString Mix = ProjectFile(TEXT("Audio/stems_mix.wav"), Text(Wav));
	// File systems in common use allow 255 bytes for one name, so a folder of 300 letters cannot
	// be created, whereas a package path in memory can still hold it.
	const FString Folder = TEXT("/Game/") + FString::ChrN(300, TEXT('s'));
	struct FCase
	{
		const TCHAR* Action;
		FString Params;
		// The start of the error, which is followed directly by the path of an item that was not
		// saved.
		const char* Prefix;
	};
	const FCase Cases[] = {
		{TEXT("separate_music_stems"), FString::Printf(TEXT("{\"source_audio_path\":\"%s\",\"destination\":\"%s/Stems\"}"), *Mix, *Folder),
			"Not every stem was saved: "},
		{TEXT("design_voice"), FString::Printf(TEXT("{\"description\":\"gravelly old sea captain, thick accent\",\"destination\":\"%s/VD\"}"), *Folder),
			"Not every voice preview was saved: "},
	};
	for (const FCase& Case : Cases)
	{
		SCOPED_TRACE(Utf8(Case.Action));
		FTessaronGenCreditPool::Get().ResetSession();
		const FTessaronAsyncJob Done = Finish(QueuedJob(Call(Case.Action, Case.Params)));
		ASSERT_EQ(Done.Status, ETessaronAsyncJobStatus::Failed);
		// Searching backwards from position 0 can match only at the very start, so this tests that
		// the error begins with the prefix, the folder and a slash.
		EXPECT_EQ(Utf8(Done.Error).rfind(std::string(Case.Prefix) + Utf8(Folder) + "/", 0), 0u) << Utf8(Done.Error);
		EXPECT_TRUE(Done.Error.Contains(TEXT("could not save"))) << Utf8(Done.Error);
		EXPECT_EQ(FTessaronGenCreditPool::Get().GetSpentCredits(), 0);
		EXPECT_EQ(FTessaronGenCreditPool::Get().GetHeldCredits(), 0);
	}
	unsetenv("SystemRoot");
}

// The good case beside the test above: three previews from one request, with the vendor's one
// charge divided among them and booked in full.
TEST_F(FAudioActionsTest, AJobOfSeveralSoundsThatAreSavedCompletesAndChargesThemAll)
{
	const FTessaronAsyncJob Done = Finish(QueuedJob(Call(TEXT("design_voice"),
		TEXT("{\"description\":\"gravelly old sea captain, thick accent\",\"destination\":\"/Game/Audio/VD_Saved\"}"))));
	ASSERT_EQ(Done.Status, ETessaronAsyncJobStatus::Completed) << Utf8(Done.Error);
	const int32 Charged = static_cast<int32>(Done.Result->GetNumberField(TEXT("credits_spent")));
	EXPECT_GT(Charged, 0);
	// Would fail if dividing the charge lost or added a credit through rounding.
	EXPECT_EQ(FTessaronGenCreditPool::Get().GetSpentCredits(), Charged) << "the shares add up to what the vendor charged";
	const TArray<TSharedPtr<FJsonValue>>& Previews = Done.Result->GetArrayField(TEXT("previews"));
	ASSERT_EQ(Previews.Num(), 3);
	for (const TSharedPtr<FJsonValue>& Preview : Previews)
	{
		const FString Asset = Preview->AsObject()->GetStringField(TEXT("asset_path"));
		// A reported asset path is not enough; the package file has to be on disk.
		EXPECT_TRUE(FPaths::FileExists(FPackageName::LongPackageNameToFilename(Asset, TEXT(".uasset")))) << Utf8(Asset);
	}
}

TEST_F(FAudioActionsTest, AReplacingSoundThatCannotBeSavedLeavesTheEarlierOne)
{
	// An earlier sound at the destination, replaced: with its file writable the new sound takes its place;
	// read-only (not checked out) the job fails, the file stays byte for byte, and the editor holds the
	// earlier sound with nothing to save, so a later save of all cannot write the failed one over it.
	int32 Index = 0;
	// The writable round shows that replacing works with this set-up, so the failure in the second
	// round is due to the read-only file alone.
	for (const bool bReadOnly : {false, true})
	{
		SCOPED_TRACE(bReadOnly ? "read-only" : "writable");
		// Each round gets a package of its own, SoundAgain0 and SoundAgain1, so the second does
		// not start from the sound the first one put in place.
		const FString Package = FString::Printf(TEXT("/Game/SoundAgain%d/Door"), Index++);
		const FString File = FPaths::ConvertRelativePathToFull(FPackageName::LongPackageNameToFilename(Package, FPackageName::GetAssetPackageExtension()));
		USoundWave* Earlier = NewObject<USoundWave>(CreatePackage(*Package), TEXT("Door"), RF_Public | RF_Standalone);
		// Marks the earlier sound: new ones arrive at 48000, so the rate tells which of the two is
		// held.
		Earlier->SampleRate = 8000;
		FAssetRegistryModule::AssetCreated(Earlier);
		FSavePackageArgs Args;
		Args.TopLevelFlags = RF_Public | RF_Standalone;
		// The earlier sound needs a file on disk, both to be made read-only and to be compared
		// afterwards.
		ASSERT_TRUE(UPackage::SavePackage(Earlier->GetOutermost(), Earlier, *File, Args));
		TArray<uint8> Before;
		ASSERT_TRUE(FFileHelper::LoadFileToArray(Before, *File));
		if (bReadOnly)
		{
			FPlatformFileManager::Get().GetPlatformFile().SetReadOnly(*File, true);
		}
		const FTessaronAsyncJob Done = Finish(QueuedJob(Call(TEXT("generate_sfx"),
			FString::Printf(TEXT("{\"prompt\":\"door\",\"destination\":\"%s\",\"replace_existing\":true}"), *Package))));
		// Cleared before the first check that can end the test, so that no read-only file is left
		// to block a later run.
		FPlatformFileManager::Get().GetPlatformFile().SetReadOnly(*File, false);
		// Returns the object in memory if there is one and otherwise loads the file, so it gives
		// what the editor would show at this path.
		USoundWave* Held = LoadObject<USoundWave>(nullptr, *(Package + TEXT(".Door")));
		ASSERT_NE(Held, nullptr);
		if (!bReadOnly)
		{
			ASSERT_EQ(Done.Status, ETessaronAsyncJobStatus::Completed) << Utf8(Done.Error);
			EXPECT_EQ(Held->SampleRate, 48000);
			continue;
		}
		ASSERT_EQ(Done.Status, ETessaronAsyncJobStatus::Failed);
		EXPECT_TRUE(Done.Error.StartsWith(TEXT("Sound import failed: "))) << Utf8(Done.Error);
		TArray<uint8> After;
		ASSERT_TRUE(FFileHelper::LoadFileToArray(After, *File));
		EXPECT_EQ(After, Before);
		EXPECT_EQ(Held->SampleRate, 8000) << "the editor holds the earlier sound";
		// A package marked as changed would be written by the next save of everything, by then
		// perhaps to a writable file.
		EXPECT_FALSE(Held->GetOutermost()->IsDirty());
	}
}
