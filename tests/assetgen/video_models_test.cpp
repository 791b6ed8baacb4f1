// The fal video model table: duration snapping and form, resolutions, aspect ratios and prices.
#include "AssetGen/Providers/FalVideoGenProvider.h"
#include "AssetGenTestSupport.h"
#include "TessaronJsonUtils.h"

using namespace AssetGenTest;

namespace
{
	enum : uint8
	{
		Wan25 = 0, Kling25 = 1, Veo3Fast = 2, Seedance2 = 3, KlingV3Pro = 4, PixVerse = 5, HappyHorse = 7, Seedance25 = 9,
		KlingStd = 11, Wan30 = 12, MiniMax = 13, Veo31 = 14,
	};

	FString DurationJson(uint8 Model, int32 Seconds)
	{
		TSharedPtr<FJsonObject> Body = MakeShared<FJsonObject>();
		FFalVideoGenProvider::WriteDuration(Body, Model, Seconds);
		return FTessaronJsonUtils::Serialize(Body);
	}
}

TEST(FalVideoModels, DurationIsSnappedAndWrittenInTheRowsForm)
{
	struct FCase
	{
		uint8 Model;
		int32 Seconds;
		const TCHAR* Json;
	};
	const FCase Cases[] = {
		{Wan25, 8, TEXT("{\"duration\":\"5\"}")}, {Veo31, 8, TEXT("{\"duration\":\"8s\"}")}, {Seedance2, 8, TEXT("{\"duration\":\"8\"}")},
		{Wan30, 8, TEXT("{\"duration\":8}")}, {Wan25, 0, TEXT("{\"duration\":\"5\"}")}, {Veo31, 0, TEXT("{\"duration\":\"4s\"}")},
		{Seedance2, 0, TEXT("{\"duration\":\"4\"}")}, {Wan30, 0, TEXT("{\"duration\":2}")}, {Wan25, 40, TEXT("{\"duration\":\"10\"}")},
		{Veo31, 40, TEXT("{\"duration\":\"8s\"}")}, {Seedance2, 40, TEXT("{\"duration\":\"15\"}")}, {Seedance25, 40, TEXT("{\"duration\":\"30\"}")},
		{Wan30, 40, TEXT("{\"duration\":30}")}, {Veo31, 5, TEXT("{\"duration\":\"6s\"}")}, {Veo31, 6, TEXT("{\"duration\":\"6s\"}")},
		{Veo31, 7, TEXT("{\"duration\":\"8s\"}")},
	};
	for (const FCase& Case : Cases)
	{
		EXPECT_EQ(DurationJson(Case.Model, Case.Seconds), FString(Case.Json)) << int(Case.Model) << " at " << Case.Seconds;
	}
}

TEST(FalVideoModels, Resolutions)
{
	struct FCase
	{
		uint8 Model;
		const TCHAR* Requested;
		const TCHAR* Sent;
	};
	const FCase Cases[] = {
		{Wan25, TEXT("1080P"), TEXT("1080p")}, {Wan25, TEXT("4k"), TEXT("1080p")}, {Wan25, TEXT(""), TEXT("1080p")},
		{MiniMax, TEXT("1080p"), TEXT("2K")}, {MiniMax, TEXT("2k"), TEXT("2K")}, {MiniMax, TEXT("4K"), TEXT("4K")},
		{MiniMax, TEXT("480p"), TEXT("480P")}, {MiniMax, TEXT(""), TEXT("768P")}, {MiniMax, TEXT("720p"), TEXT("768P")},
		{KlingV3Pro, TEXT("1080p"), TEXT("")}, {Kling25, TEXT("720p"), TEXT("")},
	};
	for (const FCase& Case : Cases)
	{
		EXPECT_EQ(FFalVideoGenProvider::ResolveResolution(Case.Model, Case.Requested), FString(Case.Sent)) << int(Case.Model) << " " << Utf8(Case.Requested);
	}
	EXPECT_TRUE(FFalVideoGenProvider::AcceptsAspectRatio(Veo31, TEXT("16:9")));
	EXPECT_FALSE(FFalVideoGenProvider::AcceptsAspectRatio(Wan25, TEXT("16:9")));
	EXPECT_TRUE(FFalVideoGenProvider::AcceptsAspectRatio(Seedance2, TEXT("21:9")));
	EXPECT_FALSE(FFalVideoGenProvider::AcceptsAspectRatio(Veo31, TEXT("21:9")));
	EXPECT_FALSE(FFalVideoGenProvider::AcceptsAspectRatio(Veo31, TEXT("")));
}

TEST(FalVideoModels, Prices)
{
	struct FCase
	{
		const char* Name;
		uint8 Model;
		int32 Seconds;
		const TCHAR* Resolution;
		bool bAudio;
		int32 Cents;
	};
	const FCase Cases[] = {
		{"seedance 720p 5 s", Seedance2, 5, TEXT("720p"), false, 152},
		{"pixverse 720p 5 s", PixVerse, 5, TEXT("720p"), false, 23},
		{"kling standard 5 s", KlingStd, 5, TEXT("720p"), false, 42},
		{"kling standard 5 s with audio", KlingStd, 5, TEXT("720p"), true, 63},
		{"veo 3.1 8 s with audio", Veo31, 8, TEXT("720p"), true, 320},
		{"kling 2.5 below 10 s", Kling25, 9, TEXT("1080p"), false, 35},
		{"kling 2.5 from 10 s", Kling25, 10, TEXT(""), false, 70},
		{"happy horse ignores audio", HappyHorse, 5, TEXT("720p"), true, 70},
		{"veo fast audio raises the rate", Veo3Fast, 8, TEXT("720p"), true, 120},
		{"veo fast without audio", Veo3Fast, 8, TEXT("720p"), false, 80},
		{"kling 3 pro ignores the resolution", KlingV3Pro, 8, TEXT("4k"), false, 90},
		{"seedance 8 s", Seedance2, 8, TEXT("720p"), false, 243},
		// Values no row carries are served by the first row and priced as it, never free.
		{"value 16 priced as the first row", 16, 8, TEXT("720p"), false, 50},
		{"value 200 priced as the first row", 200, 10, TEXT("480p"), false, 50},
	};
	for (const FCase& Case : Cases)
	{
		EXPECT_EQ(FFalVideoGenProvider::VideoCostCents(Case.Model, Case.Seconds, Case.Resolution, Case.bAudio), Case.Cents) << Case.Name;
	}
	EXPECT_EQ(FFalVideoGenProvider::ModelLabel(KlingV3Pro), TEXT("kling-3-pro"));
	EXPECT_EQ(FFalVideoGenProvider::ModelLabel(99), TEXT("wan-25-preview"));
	EXPECT_TRUE(FFalVideoGenProvider::ModelSupportsEndFrame(KlingV3Pro));
	EXPECT_FALSE(FFalVideoGenProvider::ModelSupportsEndFrame(Veo31));
}
