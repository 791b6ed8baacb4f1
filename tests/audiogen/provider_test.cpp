// The ElevenLabs provider on its own: key check, estimates, automatic formats, text ceilings, the
// account-tier gate and its cache against the fake's subscription endpoint, and shut-down mid-request.
#include "AudioGenTestSupport.h"

using namespace AudioGenTest;

using FProviderTest = FElevenLabsFixture;

TEST(ElevenLabsProvider, KeyCheck)
{
	UTessaronSettings* Settings = GetMutableDefault<UTessaronSettings>();
	FElevenLabsAudioGenProvider Provider;
	const TPair<const TCHAR*, bool> Cases[] = {{TEXT("sk_abc"), true}, {TEXT("SK_ABC"), true}, {TEXT(""), false}, {TEXT("   "), false}, {TEXT("xi_abc"), false}};
	for (const auto& Case : Cases)
	{
		Settings->ElevenLabsApiKey = Case.Key;
		FString Message = TEXT("unchanged");
		EXPECT_EQ(Provider.IsConfigured(Message), Case.Value) << Utf8(Case.Key);
		if (Case.Value)
		{
			EXPECT_EQ(Message, TEXT("unchanged"));
		}
		else if (FString(Case.Key).IsEmpty())
		{
			EXPECT_EQ(Message, TEXT("ElevenLabs API key is empty. Set it in Project Settings → Plugins → Dravik → Audio Generation → ElevenLabs."));
		}
		else
		{
			EXPECT_TRUE(Message.Contains(TEXT("sk_"))) << Utf8(Message);
		}
	}
	Settings->ElevenLabsApiKey.Reset();
}

TEST(ElevenLabsProvider, Estimates)
{
	FElevenLabsAudioGenProvider Provider;
	FAudioGenSfxRequest Sfx;
	const TPair<float, int32> SfxCases[] = {{0.0f, 200}, {-1.0f, 200}, {0.4f, 20}, {2.01f, 81}, {30.0f, 1200}};
	for (const auto& Case : SfxCases)
	{
		Sfx.DurationSeconds = Case.Key;
		EXPECT_EQ(Provider.EstimateSfxCredits(Sfx), Case.Value) << Case.Key;
	}
	FAudioGenMusicRequest Music;
	Music.DurationSeconds = 1.0f;
	EXPECT_EQ(Provider.EstimateMusicCredits(Music), 105);
	Music.DurationSeconds = 30.0f;
	EXPECT_EQ(Provider.EstimateMusicCredits(Music), 1050);
	FAudioGenTtsRequest Tts;
	EXPECT_EQ(Provider.EstimateTtsCredits(Tts), 1);
	Tts.Text = TEXT("hello");
	EXPECT_EQ(Provider.EstimateTtsCredits(Tts), 10);
	FAudioGenDialogueRequest Dialogue;
	Dialogue.Inputs.Add({TEXT("abc"), TEXT("v1")});
	Dialogue.Inputs.Add({TEXT("de"), TEXT("v2")});
	EXPECT_EQ(Provider.EstimateDialogueCredits(Dialogue), 10);
	FAudioGenDesignVoiceRequest Design;
	EXPECT_EQ(Provider.EstimateDesignVoiceCredits(Design), 900);
	Design.Text = FString::ChrN(100, TEXT('a'));
	EXPECT_EQ(Provider.EstimateDesignVoiceCredits(Design), 300);
	FAudioGenSpeechToSpeechRequest Sts;
	Sts.SourceDurationSeconds = 30.0f;
	EXPECT_EQ(Provider.EstimateSpeechToSpeechCredits(Sts), 500);
	Sts.SourceDurationSeconds = 0.0f;
	EXPECT_EQ(Provider.EstimateSpeechToSpeechCredits(Sts), 1000);
	Sts.SourceDurationSeconds = 3.0f;
	EXPECT_EQ(Provider.EstimateSpeechToSpeechCredits(Sts), 100);
	FAudioGenStemSeparationRequest Stems;
	Stems.SourceDurationSeconds = 6.0f;
	EXPECT_EQ(Provider.EstimateStemSeparationCredits(Stems), 200);
	Stems.SourceDurationSeconds = 90.0f;
	EXPECT_EQ(Provider.EstimateStemSeparationCredits(Stems), 1500);
}

TEST(ElevenLabsProvider, TextCeilingByModel)
{
	const TPair<const TCHAR*, int32> Cases[] = {{TEXT(""), 10000}, {TEXT("ELEVEN_FLASH_V2_5"), 40000}, {TEXT("eleven_turbo_v2_5"), 40000},
		{TEXT("eleven_flash_v2"), 30000}, {TEXT("eleven_turbo_v2"), 30000}, {TEXT("eleven_multilingual_v2"), 10000}, {TEXT("eleven_v3"), 5000}, {TEXT("mystery"), 5000}};
	for (const auto& Case : Cases)
	{
		EXPECT_EQ(FElevenLabsAudioGenProvider::MaxCharactersForModel(Case.Key), Case.Value) << Utf8(Case.Key);
	}
}

TEST_F(FProviderTest, AutomaticFormatFollowsTheCachedTier)
{
	// Unknown tier: 44.1 kHz lossless is Pro-only, so 48 kHz.
	EXPECT_EQ(Provider->PickAutoOutputFormat(44100, false), TEXT("pcm_48000"));
	struct FCase
	{
		const char* Tier;
		int32 Rate;
		bool bWav;
		const TCHAR* Expected;
	};
	const FCase Cases[] = {{"pro", 44100, false, TEXT("pcm_44100")}, {"creator", 44100, false, TEXT("pcm_48000")}, {"creator", 22050, true, TEXT("wav_22050")},
		{"pro", 22050, false, TEXT("pcm_22050")}, {"pro", 11025, true, TEXT("wav_44100")}, {"starter", 11025, false, TEXT("pcm_48000")}, {"enterprise", 44100, true, TEXT("wav_44100")}};
	for (const FCase& Case : Cases)
	{
		Fake.SetTier(Case.Tier);
		Provider->ForgetTier();
		bool bDone = false;
		Provider->EnsurePaidTier([&](bool, FString) { bDone = true; });
		ASSERT_TRUE(PumpUntil([&] { return bDone; }));
		EXPECT_EQ(Provider->PickAutoOutputFormat(Case.Rate, Case.bWav), Case.Expected) << Case.Tier << " " << Case.Rate;
	}
}

TEST_F(FProviderTest, GateProbesOnceThenAnswersFromTheCacheInsideTheCall)
{
	bool bPaid = false;
	bool bDone = false;
	Provider->EnsurePaidTier([&](bool bAllowed, FString) { bPaid = bAllowed; bDone = true; });
	EXPECT_FALSE(bDone) << "an empty cache waits for the probe";
	ASSERT_TRUE(PumpUntil([&] { return bDone; }));
	EXPECT_TRUE(bPaid);
	const FElevenLabsTierSnapshot Snapshot = Provider->GetTierSnapshot();
	EXPECT_TRUE(Snapshot.bKnown);
	EXPECT_EQ(Snapshot.Tier, TEXT("creator"));
	EXPECT_EQ(Snapshot.VoiceLimit, 30);
	EXPECT_EQ(Snapshot.VoiceSlotsUsed, 2);
	EXPECT_TRUE(Snapshot.bCanInstantVoiceCloning);

	bDone = false;
	Provider->EnsurePaidTier([&](bool bAllowed, FString) { bPaid = bAllowed; bDone = true; });
	EXPECT_TRUE(bDone) << "a cached tier answers before EnsurePaidTier returns";
	EXPECT_EQ(Fake.RequestsMatching("GET /v1/user/subscription").size(), 1u);
}

TEST_F(FProviderTest, FreeTierAndFailedProbesAreRefused)
{
	Fake.SetTier("Free");
	TOptional<TPair<bool, FString>> Verdict;
	Provider->EnsurePaidTier([&](bool bAllowed, FString Message) { Verdict = TPair<bool, FString>(bAllowed, Message); });
	ASSERT_TRUE(PumpUntil([&] { return Verdict.IsSet(); }));
	EXPECT_FALSE(Verdict->Key);
	EXPECT_EQ(Verdict->Value, TEXT("ElevenLabs key resolves to 'Free' tier — output is non-commercial. Upgrade to a paid plan (Starter or above) before generating shipped assets."));

	Provider->ForgetTier();
	GetMutableDefault<UTessaronSettings>()->ElevenLabsApiKey = TEXT("sk_bad_key");
	Verdict.Reset();
	Provider->EnsurePaidTier([&](bool bAllowed, FString Message) { Verdict = TPair<bool, FString>(bAllowed, Message); });
	ASSERT_TRUE(PumpUntil([&] { return Verdict.IsSet(); }));
	EXPECT_FALSE(Verdict->Key);
	EXPECT_EQ(Verdict->Value, TEXT("ElevenLabs subscription probe failed (ElevenLabs rejected the API key. Re-paste it from the dashboard.). Check API key + network."));
	EXPECT_FALSE(Provider->GetTierSnapshot().bKnown) << "a failed probe caches nothing";
}

TEST_F(FProviderTest, AnotherKeyIsAnotherAccount)
{
	bool bDone = false;
	Provider->EnsurePaidTier([&](bool, FString) { bDone = true; });
	ASSERT_TRUE(PumpUntil([&] { return bDone; }));
	ASSERT_EQ(Provider->GetTierSnapshot().Tier, TEXT("creator"));

	// The cached creator tier must not vouch for a free account's key.
	Fake.SetTier("free");
	GetMutableDefault<UTessaronSettings>()->ElevenLabsApiKey = TEXT("sk_other_account");
	TOptional<bool> bPaid;
	Provider->EnsurePaidTier([&](bool bAllowed, FString) { bPaid = bAllowed; });
	ASSERT_TRUE(PumpUntil([&] { return bPaid.IsSet(); }));
	EXPECT_FALSE(bPaid.GetValue());
	EXPECT_EQ(Fake.RequestsMatching("GET /v1/user/subscription").size(), 2u);
}

TEST_F(FProviderTest, CloningEntitlementAndSlots)
{
	Fake.AddFault({"GET /v1/user/subscription", 200, {}, R"({"tier":"starter","voice_limit":10,"voice_slots_used":10,"can_use_instant_voice_cloning":true})"});
	TOptional<TPair<bool, FString>> Verdict;
	Provider->CheckInstantVoiceCloning([&](bool bAllowed, FString Message) { Verdict = TPair<bool, FString>(bAllowed, Message); });
	ASSERT_TRUE(PumpUntil([&] { return Verdict.IsSet(); }));
	EXPECT_FALSE(Verdict->Key);
	EXPECT_EQ(Verdict->Value, TEXT("ElevenLabs voice slot quota full (10 / 10 used). Free a slot via asset.delete_voice (use asset.list_voices {category:'cloned'} to enumerate)."));

	Provider->ForgetTier();
	Fake.AddFault({"GET /v1/user/subscription", 200, {}, R"({"tier":"starter","voice_limit":0,"voice_slots_used":10})"});
	Verdict.Reset();
	Provider->CheckInstantVoiceCloning([&](bool bAllowed, FString Message) { Verdict = TPair<bool, FString>(bAllowed, Message); });
	ASSERT_TRUE(PumpUntil([&] { return Verdict.IsSet(); }));
	EXPECT_FALSE(Verdict->Key);
	EXPECT_TRUE(Verdict->Value.StartsWith(TEXT("ElevenLabs account ('starter' tier) cannot use Instant Voice Cloning."))) << Utf8(Verdict->Value);

	Provider->ForgetTier();
	Fake.AddFault({"GET /v1/user/subscription", 200, {}, R"({"tier":"starter","voice_limit":0,"voice_slots_used":10,"can_use_instant_voice_cloning":true})"});
	Verdict.Reset();
	Provider->CheckInstantVoiceCloning([&](bool bAllowed, FString Message) { Verdict = TPair<bool, FString>(bAllowed, Message); });
	ASSERT_TRUE(PumpUntil([&] { return Verdict.IsSet(); }));
	EXPECT_TRUE(Verdict->Key) << "a limit of 0 never refuses on slots";
}

TEST_F(FProviderTest, ShutDownWhileTheProbeIsOutFailsWithoutTouchingTheProvider)
{
	Fake.Hold("/v1/user/subscription");
	TOptional<FAudioGenResult> Result;
	FAudioGenSfxRequest Request;
	Request.Prompt = TEXT("door");
	Provider->StartSfx(Request, TEXT("job_shutdown"), [&](FAudioGenResult Done) { Result = MoveTemp(Done); });
	// Shut-down destroys the provider while its probe is still out.
	FTessaronAudioGenRegistry::Get().UnregisterProvider(TEXT("elevenlabs"));
	Provider = nullptr;
	Fake.Release();
	ASSERT_TRUE(PumpUntil([&] { return Result.IsSet(); }));
	EXPECT_FALSE(Result->bSuccess);
	EXPECT_EQ(Result->Error, FElevenLabsAudioGenProvider::ShutDownMessage);
	EXPECT_TRUE(Fake.RequestsMatching("POST /v1/sound-generation").empty());
}

TEST_F(FProviderTest, AProbeOutWhenTheCacheIsDroppedDoesNotRefillItWithOldCounts)
{
	// The probe leaves with two slots used; a clone then finishes and drops the cache.
	Fake.Hold("/v1/user/subscription");
	TOptional<bool> bPaid;
	Provider->EnsurePaidTier([&](bool bAllowed, FString) { bPaid = bAllowed; });
	ASSERT_TRUE(PumpUntil([&] { return Fake.RequestsMatching("GET /v1/user/subscription").size() == 1; }));
	Provider->ForgetTier();
	Fake.AddFault({"GET /v1/user/subscription", 200, {}, R"({"tier":"creator","voice_limit":30,"voice_slots_used":3,"can_use_instant_voice_cloning":true})"});
	Fake.Release();
	ASSERT_TRUE(PumpUntil([&] { return bPaid.IsSet(); }));
	EXPECT_TRUE(bPaid.GetValue());
	const FElevenLabsTierSnapshot Snapshot = Provider->GetTierSnapshot();
	EXPECT_TRUE(Snapshot.bKnown) << "the caller reads the cache after the gate";
	EXPECT_EQ(Snapshot.VoiceSlotsUsed, 3) << "the count from before the clone came back";
	EXPECT_EQ(Fake.RequestsMatching("GET /v1/user/subscription").size(), 2u);
}

TEST_F(FProviderTest, ProbesSentSideBySideBothFillTheCacheOnce)
{
	int32 Answers = 0;
	Provider->EnsurePaidTier([&](bool bAllowed, FString) { Answers += bAllowed ? 1 : 0; });
	Provider->EnsurePaidTier([&](bool bAllowed, FString) { Answers += bAllowed ? 1 : 0; });
	ASSERT_TRUE(PumpUntil([&] { return Answers == 2; }));
	EXPECT_EQ(Provider->GetTierSnapshot().VoiceSlotsUsed, 2);
	EXPECT_EQ(Fake.RequestsMatching("GET /v1/user/subscription").size(), 2u) << "one probe must not void the other";
}
