// Each ElevenLabs endpoint of the provider against the loopback fake: what is sent (bodies, queries,
// parts) and what the result holds (formats, fallback, words, previews, voices).
#include <sys/stat.h>
#include "AudioGenTestSupport.h"
#include "Audio.h"
#include "HAL/FileManager.h"
#include "StandIn/FileReads.h"

#include <map>

using namespace AudioGenTest;

namespace
{
	// Fixture for the endpoint tests, adding two shortcuts to the shared base: one runs a sound
	// effect job to its end, the other reads back the newest body the fake received. The tests
	// share one pattern: start a job on Provider, wait for its result through Run, then compare
	// both the recorded request and the returned result.
	class FEndpointsTest : public FElevenLabsFixture
	{
	protected:
		// Runs the sound effect job under the fixed id "job_sfx", which is why the staged path is
		// expected to contain /job_sfx/. Repeated calls within one test reuse that id.
		FAudioGenResult Sfx(const FAudioGenSfxRequest& Request)
		{
			return Run<FAudioGenResult>([&](TFunction<void(FAudioGenResult)> Done) { Provider->StartSfx(Request, TEXT("job_sfx"), MoveTemp(Done)); });
		}

		// Gives the parsed body of the newest recorded request that matches. With no match it
		// returns a null value, and with a body that is not JSON a discarded one, because the last
		// argument of parse turns exceptions off. Neither equals an expected object, so the
		// comparison in the test fails instead of throwing.
		nlohmann::json LastBody(const std::string& Match)
		{
			const std::vector<fake_elevenlabs::Recorded> Sent = Fake.RequestsMatching(Match);
			return Sent.empty() ? nlohmann::json() : nlohmann::json::parse(Sent.back().body, nullptr, false);
		}
	};
}

TEST_F(FEndpointsTest, SoundEffectSendsOnlyWhatWasGivenAndWrapsPcm)
{
	FAudioGenSfxRequest Request;
	Request.Prompt = TEXT("glass shatter");
	const FAudioGenResult Plain = Sfx(Request);
	ASSERT_TRUE(Plain.bSuccess) << Utf8(Plain.Error);
	// Objects compare by their full set of keys, whatever the order, so this also proves that the
	// unset duration, influence and loop fields were left out rather than sent as defaults.
	EXPECT_EQ(LastBody("POST /v1/sound-generation"), nlohmann::json::parse(R"({"text":"glass shatter","model_id":"eleven_text_to_sound_v2"})"));
	EXPECT_EQ(Fake.RequestsMatching("POST /v1/sound-generation").back().target, "/v1/sound-generation?output_format=pcm_48000");
	EXPECT_EQ(Plain.OutputFormat, TEXT("pcm_48000"));
	// The service is asked for bare PCM samples, but the staged file has a WAV header, so
	// OutputFormat and FormatHint differ on purpose.
	EXPECT_EQ(Plain.FormatHint, TEXT("wav"));
	EXPECT_EQ(Plain.CreditsSpent, 13) << "the character-cost header wins over the estimate";
	EXPECT_TRUE(Plain.Warnings.IsEmpty());
	EXPECT_TRUE(Plain.LocalAudioPath.EndsWith(TEXT("/job_sfx/audio.wav"))) << Utf8(Plain.LocalAudioPath);
	EXPECT_TRUE(Plain.AudioBytes.IsEmpty()) << "the staged file carries the audio; the result does not hold it too";
	TArray<uint8> OnDisk;
	ASSERT_TRUE(FFileHelper::LoadFileToArray(OnDisk, *Plain.LocalAudioPath));
	// The pointers in FWaveModInfo refer into the loaded bytes, so OnDisk must stay alive and
	// unchanged while Info is read.
	FWaveModInfo Info;
	ASSERT_TRUE(Info.ReadWaveInfo(OnDisk.GetData(), OnDisk.Num()));
	EXPECT_EQ(*Info.pSamplesPerSec, 48000u);
	EXPECT_EQ(*Info.pChannels, 1);

	// Both numbers are above their limits and are expected to be clamped, not refused: 45 seconds
	// goes out as 30 and an influence of 2.5 as 1. The JSON library compares numbers by value, so
	// an integer 30 in the expected text matches a floating-point 30.0 in the body.
	Request.DurationSeconds = 45.0f;
	Request.PromptInfluence = 2.5f;
	Request.bLoop = true;
	ASSERT_TRUE(Sfx(Request).bSuccess);
	EXPECT_EQ(LastBody("POST /v1/sound-generation"),
		nlohmann::json::parse(R"({"text":"glass shatter","model_id":"eleven_text_to_sound_v2","duration_seconds":30,"prompt_influence":1,"loop":true})"));
}

TEST_F(FEndpointsTest, RefusedAutomaticFormatFallsBackOnceToMp3)
{
	// The fake now refuses lossless formats. The request leaves OutputFormat unset, so the
	// provider picks pcm_48000 itself and may replace it.
	Fake.SetRefuseLossless(true);
	FAudioGenSfxRequest Request;
	Request.Prompt = TEXT("door");
	const FAudioGenResult Result = Sfx(Request);
	ASSERT_TRUE(Result.bSuccess) << Utf8(Result.Error);
	const std::vector<fake_elevenlabs::Recorded> Sent = Fake.RequestsMatching("POST /v1/sound-generation");
	// Exactly two requests: the refused pcm_48000 and one retry as mp3_44100_128. A larger count
	// would mean that the fallback repeats.
	ASSERT_EQ(Sent.size(), 2u);
	EXPECT_EQ(Sent[0].target, "/v1/sound-generation?output_format=pcm_48000");
	EXPECT_EQ(Sent[1].target, "/v1/sound-generation?output_format=mp3_44100_128");
	EXPECT_EQ(Result.OutputFormat, TEXT("mp3_44100_128"));
	EXPECT_EQ(Result.FormatHint, TEXT("mp3"));
	ASSERT_EQ(Result.Warnings.Num(), 1);
	EXPECT_EQ(Result.Warnings[0], TEXT("output_format 'pcm_48000' not allowed on this tier — fell back to mp3_44100_128."));

	// A format the caller chose is reported as refused, never replaced.
	Request.OutputFormat = TEXT("pcm_44100");
	const FAudioGenResult Chosen = Sfx(Request);
	EXPECT_FALSE(Chosen.bSuccess);
	EXPECT_EQ(Chosen.Error, TEXT("ElevenLabs HTTP 403 [output_format_not_allowed]: This output format is not allowed on your subscription tier."));
	// Two requests came from the automatic run above and one from this run, so the refusal of a
	// chosen format caused no retry.
	EXPECT_EQ(Fake.RequestsMatching("POST /v1/sound-generation").size(), 3u);
}

TEST_F(FEndpointsTest, SpeechWithTimestampsGivesWordsAndAnAlignmentFile)
{
	FAudioGenTtsRequest Request;
	Request.Text = TEXT("Hi yo");
	// The slashes and dots would climb out of the voice path if they were pasted into the URL as
	// they are. Each slash must arrive as %2F, which keeps the whole id in one path segment.
	Request.VoiceId = TEXT("voice/../1");
	// The mixed case is deliberate: the model must still be recognised as a v3 model that takes
	// audio tags, while the id is sent with the spelling the caller gave.
	Request.ModelId = TEXT("Eleven_V3_alpha");
	Request.Emotion = TEXT("whispers");
	Request.bWithTimestamps = true;
	Request.Seed = 7;
	const FAudioGenTtsResult Result = Run<FAudioGenTtsResult>([&](TFunction<void(FAudioGenTtsResult)> Done) { Provider->StartTts(Request, TEXT("job_tts"), MoveTemp(Done)); });
	ASSERT_TRUE(Result.bSuccess) << Utf8(Result.Error);
	const fake_elevenlabs::Recorded Sent = Fake.RequestsMatching("POST /v1/text-to-speech/").back();
	EXPECT_EQ(Sent.target, "/v1/text-to-speech/voice%2F..%2F1/with-timestamps?output_format=wav_48000") << "a voice id cannot change the path";
	// The emotion becomes a bracketed tag in front of the text. Its ten characters and the space
	// shift the spoken text by 11, which the word times below depend on.
	EXPECT_EQ(nlohmann::json::parse(Sent.body), nlohmann::json::parse(R"({"text":"[whispers] Hi yo","model_id":"Eleven_V3_alpha","seed":7})"));
	// With timestamps the audio arrives as base64 inside a JSON reply, so JSON is asked for
	// instead of an audio type.
	EXPECT_EQ(Sent.headers.at("accept"), "application/json");
	// "[whispers] Hi yo": the tag is a word of its own, then Hi (chars 11-12) and yo (14-15).
	ASSERT_EQ(Result.Words.Num(), 3);
	EXPECT_EQ(Result.Words[1].Word, TEXT("Hi"));
	// The expected times fit 0.1 seconds per character, counted from 0: "Hi" starts with character
	// 11 at 1.1 and ends with the end of character 12 at 1.3. The tolerance absorbs float
	// rounding.
	EXPECT_NEAR(Result.Words[1].StartSeconds, 1.1f, 1e-4);
	EXPECT_NEAR(Result.Words[1].EndSeconds, 1.3f, 1e-4);
	EXPECT_EQ(Result.Words[2].Word, TEXT("yo"));
	EXPECT_TRUE(Result.AlignmentPath.EndsWith(TEXT("/job_tts/alignment.json")));
	FString Alignment;
	ASSERT_TRUE(FFileHelper::LoadFileToString(Alignment, *Result.AlignmentPath));
	EXPECT_TRUE(Alignment.Contains(TEXT("character_start_times_seconds")));
	// The alignment file keeps the timing data only; the encoded audio is left out of it.
	EXPECT_FALSE(Alignment.Contains(TEXT("audio_base64")));

	// The opposite case: a model without audio tags, and no timestamps requested. The emotion is
	// dropped with a warning, a second warning names the replacement for the deprecated model, and
	// no alignment file is reported.
	FAudioGenTtsRequest Turbo;
	Turbo.Text = TEXT("Line");
	Turbo.VoiceId = TEXT("v");
	Turbo.ModelId = TEXT("eleven_turbo_v2_5");
	Turbo.Emotion = TEXT("angry");
	const FAudioGenTtsResult Warned = Run<FAudioGenTtsResult>([&](TFunction<void(FAudioGenTtsResult)> Done) { Provider->StartTts(Turbo, TEXT("job_tts2"), MoveTemp(Done)); });
	ASSERT_EQ(Warned.Warnings.Num(), 2);
	EXPECT_EQ(Warned.Warnings[0], TEXT("emotion 'angry' ignored: only eleven_v3 supports audio tags (model is eleven_turbo_v2_5)."));
	EXPECT_EQ(Warned.Warnings[1], TEXT("eleven_turbo_v2_5 is deprecated by ElevenLabs — use eleven_flash_v2_5 (same latency, lower price)."));
	EXPECT_TRUE(Warned.AlignmentPath.IsEmpty());
}

TEST_F(FEndpointsTest, MusicFormatsAndPlanMode)
{
	Fake.SetTier("Starter");
	FAudioGenMusicRequest Request;
	Request.Prompt = TEXT("lofi");
	// One second above the 120 used for the next request. This run is expected to ask for
	// mp3_48000_128 at once: the single warning is about the seed, so no refused format and
	// fallback came before it.
	Request.DurationSeconds = 121.0f;
	Request.Seed = 5;
	FAudioGenMusicResult Long = Run<FAudioGenMusicResult>([&](TFunction<void(FAudioGenMusicResult)> Done) { Provider->StartMusic(Request, TEXT("job_m1"), MoveTemp(Done)); });
	ASSERT_TRUE(Long.bSuccess) << Utf8(Long.Error);
	EXPECT_EQ(Fake.RequestsMatching("POST /v1/music").back().target, "/v1/music?output_format=mp3_48000_128");
	// 121 seconds are sent as 121000 milliseconds. The seed is missing because prompt mode does
	// not take one, which the warning below tells the caller.
	EXPECT_EQ(LastBody("POST /v1/music"), nlohmann::json::parse(R"({"model_id":"music_v2_5","prompt":"lofi","music_length_ms":121000})"));
	ASSERT_EQ(Long.Warnings.Num(), 1);
	EXPECT_EQ(Long.Warnings[0], TEXT("seed ignored in prompt mode (composition_plan only)."));

	// The same request is changed, so the prompt and the seed of 5 are still set. With a valid
	// plan, the plan takes the place of both prompt and length, and the seed is now sent.
	Request.DurationSeconds = 120.0f;
	Request.CompositionPlan = TEXT("{\"sections\":[]}");
	Request.bForceInstrumental = true;
	FAudioGenMusicResult Plan = Run<FAudioGenMusicResult>([&](TFunction<void(FAudioGenMusicResult)> Done) { Provider->StartMusic(Request, TEXT("job_m2"), MoveTemp(Done)); });
	ASSERT_TRUE(Plan.bSuccess);
	EXPECT_EQ(Fake.RequestsMatching("POST /v1/music").back().target, "/v1/music?output_format=pcm_48000");
	// The plan must be embedded as a JSON object, not as a quoted string. The full comparison also
	// shows that the prompt, the length and the instrumental flag are all absent in plan mode.
	EXPECT_EQ(LastBody("POST /v1/music"), nlohmann::json::parse(R"({"model_id":"music_v2_5","composition_plan":{"sections":[]},"seed":5})"));
	TArray<uint8> Staged;
	ASSERT_TRUE(FFileHelper::LoadFileToArray(Staged, *Plan.LocalAudioPath));
	FWaveModInfo Info;
	ASSERT_TRUE(Info.ReadWaveInfo(Staged.GetData(), Staged.Num()));
	EXPECT_EQ(*Info.pChannels, 2) << "music is stereo";

	// A plan that cannot be parsed does not fail the job. The prompt still held by the request is
	// used, and the first warning says so.
	Request.CompositionPlan = TEXT("not json");
	FAudioGenMusicResult Bad = Run<FAudioGenMusicResult>([&](TFunction<void(FAudioGenMusicResult)> Done) { Provider->StartMusic(Request, TEXT("job_m3"), MoveTemp(Done)); });
	ASSERT_TRUE(Bad.bSuccess);
	EXPECT_EQ(Bad.Warnings[0], TEXT("composition_plan was not valid JSON — used the freeform prompt instead."));
	EXPECT_TRUE(LastBody("POST /v1/music").contains("prompt"));
}

TEST_F(FEndpointsTest, DialogueBody)
{
	FAudioGenDialogueRequest Request;
	Request.Inputs.Add({TEXT("Hello"), TEXT("a")});
	Request.Inputs.Add({TEXT("Hi"), TEXT("b")});
	// Above the limit, so it must be sent as 1. The order of the two lines is checked as well,
	// because JSON arrays compare element by element.
	Request.Stability = 3.0f;
	const FAudioGenDialogueResult Result = Run<FAudioGenDialogueResult>([&](TFunction<void(FAudioGenDialogueResult)> Done) { Provider->StartDialogue(Request, TEXT("job_d"), MoveTemp(Done)); });
	ASSERT_TRUE(Result.bSuccess);
	EXPECT_EQ(LastBody("POST /v1/text-to-dialogue"),
		nlohmann::json::parse(R"({"inputs":[{"text":"Hello","voice_id":"a"},{"text":"Hi","voice_id":"b"}],"model_id":"eleven_v3","settings":{"stability":1}})"));
	EXPECT_TRUE(Result.LocalAudioPath.EndsWith(TEXT("/job_d/dialogue.wav")));
	// Equal to the number of characters spoken: 5 for "Hello" plus 2 for "Hi".
	EXPECT_EQ(Result.CreditsSpent, 7);
}

TEST_F(FEndpointsTest, SpeechToSpeechUploadsTheSourceAsParts)
{
	FAudioGenSpeechToSpeechRequest Request;
	Request.VoiceId = TEXT("target");
	Request.SourceAudioPath = ProjectFile(TEXT("Audio/take.mp3"), fake_elevenlabs::FakeElevenLabs::Mp3Frames(2));
	Request.Seed = 42;
	Request.bRemoveBackgroundNoise = true;
	Request.VoiceSettings.Stability = 0.25f;
	const FAudioGenSpeechToSpeechResult Result = Run<FAudioGenSpeechToSpeechResult>([&](TFunction<void(FAudioGenSpeechToSpeechResult)> Done) { Provider->StartSpeechToSpeech(Request, TEXT("job_sts"), MoveTemp(Done)); });
	ASSERT_TRUE(Result.bSuccess) << Utf8(Result.Error);
	const fake_elevenlabs::Recorded Sent = Fake.RequestsMatching("POST /v1/speech-to-speech/target").back();
	// Keyed by part name, so the order of the parts is not tested here. A repeated name would
	// overwrite the earlier entry and lower the count asserted below.
	std::map<std::string, fake_elevenlabs::Part> Parts;
	for (const fake_elevenlabs::Part& Part : Sent.parts)
	{
		Parts[Part.name] = Part;
	}
	ASSERT_EQ(Parts.size(), 5u);
	EXPECT_EQ(Parts["audio"].filename, "take.mp3");
	EXPECT_EQ(Parts["audio"].content_type, "audio/mpeg");
	EXPECT_EQ(Parts["audio"].content.size(), 834u);
	EXPECT_EQ(Parts["model_id"].content, "eleven_multilingual_sts_v2");
	// Only the setting that was given is written. 0.25 is exact in binary floating point, so the
	// text can be compared literally without rounding digits.
	EXPECT_EQ(Parts["voice_settings"].content, R"({"stability":0.25})");
	EXPECT_EQ(Parts["seed"].content, "42");
	EXPECT_EQ(Parts["remove_background_noise"].content, "true");
	EXPECT_EQ(Sent.headers.at("accept"), "audio/*");
	// rfind with start position 0 can match only at the beginning, so this is a prefix test; the
	// rest of the boundary is left open.
	EXPECT_EQ(Sent.headers.at("content-type").rfind("multipart/form-data; boundary=TessaronBoundary_", 0), 0u);

	Request.SourceAudioPath = FPaths::ProjectDir() / TEXT("Audio/missing.wav");
	const FAudioGenSpeechToSpeechResult Missing = Run<FAudioGenSpeechToSpeechResult>([&](TFunction<void(FAudioGenSpeechToSpeechResult)> Done) { Provider->StartSpeechToSpeech(Request, TEXT("job_sts2"), MoveTemp(Done)); });
	EXPECT_EQ(Missing.Error, FString::Printf(TEXT("Could not read source audio '%s': not found"), *Request.SourceAudioPath));

	// A pipe at the name is never waited on, and nothing is sent.
	const size_t SentBefore = Fake.RequestsMatching("POST /v1/speech-to-speech").size();
	Request.SourceAudioPath = FPaths::ProjectDir() / TEXT("Audio/pipe.wav");
	// Opening a pipe for reading normally blocks until a writer appears, so the file type has to
	// be checked before the open or this test would hang. mkfifo creates no parent folders and
	// fails if the name exists, so it needs the Audio folder used for take.mp3 and no earlier
	// pipe.wav.
	ASSERT_EQ(::mkfifo(TCHAR_TO_UTF8(*Request.SourceAudioPath), 0600), 0);
	const FAudioGenSpeechToSpeechResult Pipe = Run<FAudioGenSpeechToSpeechResult>([&](TFunction<void(FAudioGenSpeechToSpeechResult)> Done) { Provider->StartSpeechToSpeech(Request, TEXT("job_sts3"), MoveTemp(Done)); });
	EXPECT_EQ(Pipe.Error, FString::Printf(TEXT("Could not read source audio '%s': not a regular file (a folder, pipe or device is never read)"), *Request.SourceAudioPath));
	EXPECT_EQ(Fake.RequestsMatching("POST /v1/speech-to-speech").size(), SentBefore);
}

TEST_F(FEndpointsTest, DesignVoiceWritesEachPreviewByMediaType)
{
	FAudioGenDesignVoiceRequest Request;
	Request.Description = TEXT("gravelly old sea captain, thick accent");
	Request.Loudness = -4.0f;
	const FAudioGenDesignVoiceResult Result = Run<FAudioGenDesignVoiceResult>([&](TFunction<void(FAudioGenDesignVoiceResult)> Done) { Provider->StartDesignVoice(Request, TEXT("job_design"), MoveTemp(Done)); });
	ASSERT_TRUE(Result.bSuccess) << Utf8(Result.Error);
	// The loudness of -4 is clamped to -1. No preview text was given, so the body asks the service
	// to generate one.
	EXPECT_EQ(LastBody("POST /v1/text-to-voice/design"), nlohmann::json::parse(R"({"voice_description":"gravelly old sea captain, thick accent","auto_generate_text":true,"loudness":-1})"));
	ASSERT_EQ(Result.Previews.Num(), 3);
	// Each preview gets its own extension: the first is an MP3 although the result as a whole
	// reports pcm_48000. File numbers start at 1 while the array starts at 0.
	EXPECT_TRUE(Result.Previews[0].LocalAudioPath.EndsWith(TEXT("preview_1.mp3")));
	EXPECT_TRUE(Result.Previews[1].LocalAudioPath.EndsWith(TEXT("preview_2.wav")));
	EXPECT_TRUE(Result.Previews[2].LocalAudioPath.EndsWith(TEXT("preview_3.wav")));
	EXPECT_EQ(Result.Previews[2].FormatHint, TEXT("wav"));
	EXPECT_EQ(Result.Previews[0].GeneratedVoiceId, TEXT("gen_a"));
	EXPECT_EQ(Result.Previews[0].Language, TEXT("en"));
	EXPECT_EQ(Result.OutputFormat, TEXT("pcm_48000"));

	// A reply with status 200 whose entries are a number, a string and an array, none of them a
	// preview object. The provider must skip the wrong types and report an error, not return a
	// success with no previews.
	Fake.AddFault({"POST /v1/text-to-voice/design", 200, {}, R"({"previews":[1,"x",[]]})"});
	const FAudioGenDesignVoiceResult Empty = Run<FAudioGenDesignVoiceResult>([&](TFunction<void(FAudioGenDesignVoiceResult)> Done) { Provider->StartDesignVoice(Request, TEXT("job_design2"), MoveTemp(Done)); });
	EXPECT_EQ(Empty.Error, TEXT("ElevenLabs voice design: previews could not be decoded."));
}

TEST_F(FEndpointsTest, CloneSendsPartsInOrderAndRefreshesTheSlotCount)
{
	FAudioGenCloneVoiceRequest Request;
	Request.Name = TEXT("Narrator");
	Request.Description = TEXT("calm");
	Request.Labels.Add(TEXT("accent"), TEXT("british"));
	// The contents are five-byte markers, not real audio, so the clone must pass the files on
	// without decoding them. The markers let the checks below tie each upload to its source.
	Request.LocalAudioPaths = {ProjectFile(TEXT("Ref/one.wav"), "RIFF1"), ProjectFile(TEXT("Ref/two.flac"), "fLaC2")};
	const FAudioGenCloneVoiceResult Result = Run<FAudioGenCloneVoiceResult>([&](TFunction<void(FAudioGenCloneVoiceResult)> Done) { Provider->StartCloneVoice(Request, TEXT("job_clone"), MoveTemp(Done)); });
	ASSERT_TRUE(Result.bSuccess) << Utf8(Result.Error);
	EXPECT_TRUE(Result.VoiceId.StartsWith(TEXT("cloned_")));
	const fake_elevenlabs::Recorded Sent = Fake.RequestsMatching("POST /v1/voices/add").back();
	// A multimap, because both recordings are sent under the one name "files". The five parts are
	// the name, the description, the labels and the two files.
	std::multimap<std::string, fake_elevenlabs::Part> Parts;
	for (const fake_elevenlabs::Part& Part : Sent.parts)
	{
		Parts.emplace(Part.name, Part);
	}
	EXPECT_EQ(Parts.size(), 5u);
	EXPECT_EQ(Parts.find("name")->second.content, "Narrator");
	EXPECT_EQ(Parts.find("description")->second.content, "calm");
	EXPECT_EQ(Parts.find("labels")->second.content, R"({"accent":"british"})");
	ASSERT_EQ(Parts.count("files"), 2u);
	std::vector<std::string> Files;
	// Entries with equal keys keep their insertion order in a multimap, so this loop sees the
	// files in the order they were sent, and the comparison below covers that order.
	for (auto It = Parts.equal_range("files").first; It != Parts.equal_range("files").second; ++It)
	{
		Files.push_back(It->second.filename + " " + It->second.content_type + " " + It->second.content);
	}
	EXPECT_EQ(Files, (std::vector<std::string>{"one.wav audio/wav RIFF1", "two.flac audio/flac fLaC2"}));
	EXPECT_FALSE(Provider->GetTierSnapshot().bKnown) << "a clone uses a slot: the cached count is dropped";

	// The first file is readable and the second is missing. One unreadable recording must stop the
	// whole clone before any upload, hence the unchanged request count.
	Request.LocalAudioPaths = {ProjectFile(TEXT("Ref/one.wav"), "RIFF1"), FPaths::ProjectDir() / TEXT("Ref/gone.wav")};
	const size_t Before = Fake.RequestsMatching("POST /v1/voices/add").size();
	const FAudioGenCloneVoiceResult Missing = Run<FAudioGenCloneVoiceResult>([&](TFunction<void(FAudioGenCloneVoiceResult)> Done) { Provider->StartCloneVoice(Request, TEXT("job_clone2"), MoveTemp(Done)); });
	EXPECT_EQ(Missing.Error, FString::Printf(TEXT("clone_voice: could not read reference audio '%s': not found"), *Request.LocalAudioPaths[1]));
	EXPECT_EQ(Fake.RequestsMatching("POST /v1/voices/add").size(), Before);
}

TEST_F(FEndpointsTest, ListQueryAndVoices)
{
	struct FCase
	{
		FString Category;
		FString Search;
		int32 PageSize;
		std::string Query;
	};
	// The cases cover these rules: "ALL" in any case sends no category, other categories are
	// lowercased, an empty search is omitted, and a space becomes %20. A page size of 0 gives 100,
	// 250 is cut to 100, and 1 is kept.
	const FCase Cases[] = {
		{TEXT("ALL"), FString(), 0, "/v2/voices?page_size=100"},
		{TEXT("Cloned"), TEXT("a b"), 1, "/v2/voices?category=cloned&search=a%20b&page_size=1"},
		{TEXT("premade"), FString(), 250, "/v2/voices?category=premade&page_size=100"},
	};
	for (const FCase& Case : Cases)
	{
		FAudioGenListVoicesRequest Request;
		Request.Category = Case.Category;
		Request.Search = Case.Search;
		Request.PageSize = Case.PageSize;
		const FAudioGenListVoicesResult Result = Run<FAudioGenListVoicesResult>([&](TFunction<void(FAudioGenListVoicesResult)> Done) { Provider->ListVoices(Request, MoveTemp(Done)); });
		ASSERT_TRUE(Result.bSuccess);
		EXPECT_EQ(Fake.RequestsMatching("GET /v2/voices").back().target, Case.Query);
		ASSERT_EQ(Result.Voices.Num(), 3);
		EXPECT_FALSE(Result.Voices[0].bIsOwner);
		EXPECT_EQ(Result.Voices[0].Labels.Num(), 1) << "the numeric age label is skipped";
		EXPECT_TRUE(Result.Voices[1].bIsOwner) << "a voice without is_owner counts as owned";
	}
}

TEST_F(FEndpointsTest, DeleteVoice)
{
	// Each pair holds a voice id and the expected error; an empty error means the deletion must
	// succeed. The refusal for a voice the user does not own is wrapped in an explanation that
	// keeps the service's own message at the end.
	const TPair<const TCHAR*, const TCHAR*> Cases[] = {
		{TEXT("cloned_1"), TEXT("")},
		{TEXT("premade_1"), TEXT("Cannot delete voice 'premade_1' — likely a built-in (premade) voice you don't own. Underlying: ElevenLabs HTTP 403 [voice_not_owned]: You cannot delete a premade voice.")},
	};
	for (const auto& Case : Cases)
	{
		FAudioGenDeleteVoiceRequest Request;
		Request.VoiceId = Case.Key;
		const FAudioGenDeleteVoiceResult Result = Run<FAudioGenDeleteVoiceResult>([&](TFunction<void(FAudioGenDeleteVoiceResult)> Done) { Provider->DeleteVoice(Request, MoveTemp(Done)); });
		EXPECT_EQ(Result.bSuccess, FString(Case.Value).IsEmpty());
		EXPECT_EQ(Result.Error, Case.Value);
	}
	// A 404 gets no such explanation: the plain service error is expected. The id with a space
	// also shows that delete paths are encoded.
	Fake.AddFault({"DELETE /v1/voices/", 404, {}, R"({"detail":{"status":"voice_not_found","message":"gone"}})"});
	FAudioGenDeleteVoiceRequest Request;
	Request.VoiceId = TEXT("x y");
	const FAudioGenDeleteVoiceResult NotFound = Run<FAudioGenDeleteVoiceResult>([&](TFunction<void(FAudioGenDeleteVoiceResult)> Done) { Provider->DeleteVoice(Request, MoveTemp(Done)); });
	EXPECT_EQ(NotFound.Error, TEXT("ElevenLabs HTTP 404 [voice_not_found]: gone"));
	EXPECT_EQ(Fake.RequestsMatching("DELETE").back().target, "/v1/voices/x%20y");
}

TEST_F(FEndpointsTest, StemsComeBackInNameOrderWithDistinctFilesPerName)
{
	// Points SystemRoot at the fake Windows folder for all the separation runs in this test; the
	// last argument replaces a value that is already set. The variable is removed again at the
	// end.
	setenv("SystemRoot", AUDIOGEN_FAKE_WINDOWS_DIR, 1);
	TArray<uint8> Pcm;
	// Two seconds of silence: 16000 samples per second, one channel and 2 bytes per sample make
	// 32000 bytes per second, so 64000 bytes match the duration given in the request.
	Pcm.Init(0, 64000);
	TArray<uint8> Wav;
	ASSERT_TRUE(WrapPcm16AsWav(Pcm, 16000, 1, Wav));
	FAudioGenStemSeparationRequest Request;
	Request.SourceAudioPath = ProjectFile(TEXT("Audio/mix.wav"), Text(Wav));
	Request.SourceChannels = 1;
	Request.SourceDurationSeconds = 2.0f;
	const FAudioGenStemSeparationResult Six = Run<FAudioGenStemSeparationResult>([&](TFunction<void(FAudioGenStemSeparationResult)> Done) { Provider->StartStemSeparation(Request, TEXT("job_stems"), MoveTemp(Done)); });
	ASSERT_TRUE(Six.bSuccess) << Utf8(Six.Error);
	TArray<FString> Names;
	for (const FAudioGenStem& Stem : Six.Stems)
	{
		Names.Add(Stem.Name);
	}
	EXPECT_EQ(FString::Join(Names, TEXT(",")), TEXT("bass,drums,guitar,other,piano,vocals"));
	EXPECT_EQ(Fake.RequestsMatching("POST /v1/music/stem-separation").back().target, "/v1/music/stem-separation?output_format=pcm_48000");
	TArray<uint8> Bass;
	ASSERT_TRUE(FFileHelper::LoadFileToArray(Bass, *Six.Stems[0].LocalAudioPath));
	FWaveModInfo Info;
	ASSERT_TRUE(Info.ReadWaveInfo(Bass.GetData(), Bass.Num()));
	// Bare PCM does not say how many channels it has, so the count has to come from the request
	// when the WAV header is written.
	EXPECT_EQ(*Info.pChannels, 1) << "PCM stems take the source's channel count";
	for (const FAudioGenStem& Stem : Six.Stems)
	{
		EXPECT_TRUE(Stem.AudioBytes.IsEmpty()) << Utf8(Stem.Name) << ": the staged file carries the stem";
	}

	// Two entries with one base name must not overwrite each other's file or asset.
	Fake.SetStemFiles({{"a/Vocals.wav", "RIFFa"}, {"b/vocals.mp3", "ID3b"}, {"notes.txt", "hi"}});
	const FAudioGenStemSeparationResult Same = Run<FAudioGenStemSeparationResult>([&](TFunction<void(FAudioGenStemSeparationResult)> Done) { Provider->StartStemSeparation(Request, TEXT("job_stems2"), MoveTemp(Done)); });
	ASSERT_TRUE(Same.bSuccess) << Utf8(Same.Error);
	ASSERT_EQ(Same.Stems.Num(), 3);
	EXPECT_EQ(Same.Stems[0].Name, TEXT("Vocals"));
	// The folder and extension are dropped from the name and case is ignored when looking for
	// clashes, so "Vocals" and "vocals" collide. The later one gets the suffix and keeps its own
	// spelling.
	EXPECT_EQ(Same.Stems[1].Name, TEXT("vocals_2"));
	// The text file is kept as a stem with the hint "raw". It comes last because the order follows
	// the full entry names, a/, b/, then notes.txt; by base name it would come before the vocals.
	EXPECT_EQ(Same.Stems[2].FormatHint, TEXT("raw"));
	EXPECT_NE(Same.Stems[0].LocalAudioPath, Same.Stems[1].LocalAudioPath);
	TArray<uint8> First;
	ASSERT_TRUE(FFileHelper::LoadFileToArray(First, *Same.Stems[0].LocalAudioPath));
	EXPECT_EQ(Text(First), "RIFFa");

	// The archive is unpacked from the file it arrived in: no step reads it whole (each stem is read on its own).
	std::string Noise(256 * 1024, '\0');
	for (size_t Index = 0; Index < Noise.size(); ++Index)
	{
		// Fills the buffer with varied bytes from a fixed formula, so the data is not one repeated
		// value and is the same on every run.
		Noise[Index] = static_cast<char>((Index * 2654435761u) >> 13);
	}
	Fake.SetStemFiles({{"vocals.mp3", "ID3" + Noise}, {"drums.mp3", "ID3" + Noise.substr(7) + "x"}});
	// Reset just before the run, so that whole-file reads made earlier in this test do not count
	// towards the limit checked below.
	StandIn::ResetLargestWholeFileRead();
	const FAudioGenStemSeparationResult Big = Run<FAudioGenStemSeparationResult>([&](TFunction<void(FAudioGenStemSeparationResult)> Done) { Provider->StartStemSeparation(Request, TEXT("job_stems_big"), MoveTemp(Done)); });
	ASSERT_TRUE(Big.bSuccess) << Utf8(Big.Error);
	ASSERT_EQ(Big.Stems.Num(), 2);
	// The larger stem has 262144 + 3 = 262147 bytes and the limit is 262160. Both stems together
	// hold 524288 bytes, so reading them in one piece would go well past it.
	EXPECT_LT(StandIn::LargestWholeFileRead(), int64(Noise.size()) + 16) << "the largest whole read is one stem, not the archive";

	// A PCM stem whose byte rate cannot be written in a WAV header is skipped with a warning, not wrapped wrong.
	Fake.SetStemFiles({{"vocals.pcm", std::string(16, '\0')}, {"drums.mp3", "ID3d"}});
	// With 6 channels and 2 bytes per sample this rate needs 11,999,999,988 bytes per second,
	// while the WAV byte rate field has 32 bits and ends at 4,294,967,295.
	Request.OutputFormat = TEXT("pcm_999999999");
	Request.SourceChannels = 6;
	const FAudioGenStemSeparationResult Wide = Run<FAudioGenStemSeparationResult>([&](TFunction<void(FAudioGenStemSeparationResult)> Done) { Provider->StartStemSeparation(Request, TEXT("job_stems3"), MoveTemp(Done)); });
	ASSERT_TRUE(Wide.bSuccess) << Utf8(Wide.Error);
	// The MP3 stem needs no WAV header, so it survives and the job still succeeds; only the PCM
	// entry is dropped.
	ASSERT_EQ(Wide.Stems.Num(), 1);
	EXPECT_EQ(Wide.Stems[0].Name, TEXT("drums"));
	ASSERT_EQ(Wide.Warnings.Num(), 1);
	EXPECT_TRUE(Wide.Warnings[0].StartsWith(TEXT("stem 'vocals.pcm' skipped: Output format 'pcm_999999999' cannot be wrapped as WAV:"))) << Utf8(Wide.Warnings[0]);
	unsetenv("SystemRoot");
}
