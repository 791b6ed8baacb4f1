/*
 * Answers the questions a video request raises about its model: which endpoint row serves it,
 * which duration and resolution are sent, and what it costs. Each answer starts at FindModel,
 * which turns a model number into a row of one constant table, so no state changes and calls may
 * come in any order. VideoCostCents runs the same SnapDuration that WriteDuration uses, so the
 * length paid for is the length written to the body. A request value the row does not take is
 * moved to one it does, not refused.
 */
#include "AssetGen/Providers/FalVideoGenProvider.h"

#include "Dom/JsonValue.h"

#include <cmath>

namespace FalVideoModels
{
	using enum EFalDurationRule;

	// A null key or list means the row lacks that option, and the functions below test for null
	// instead of naming models. Rows are found by their Model number, not their position, except
	// that the first one also serves unknown numbers. Lists are split at commas without trimming,
	// so an entry must carry no spaces. A new row also needs its own case in CentsPerSecond, whose
	// default rate is 0.
	const FFalVideoModelSpec Table[] = {
		{0, TEXT("fal-ai/wan-25-preview/image-to-video"), TEXT("wan-25-preview"), TEXT("image_url"), nullptr, FiveOrTen, 5, 10, nullptr,
			TEXT("480p,720p,1080p"), TEXT("1080p"), nullptr, true, true},
		{1, TEXT("fal-ai/kling-video/v2.5-turbo/pro/image-to-video"), TEXT("kling-2.5-turbo-pro"), TEXT("image_url"), TEXT("tail_image_url"),
			FiveOrTen, 5, 10, nullptr, nullptr, nullptr, nullptr, true, false},
		{2, TEXT("fal-ai/veo3.1/fast/image-to-video"), TEXT("veo3.1-fast"), TEXT("image_url"), nullptr, VeoSteps, 4, 8, TEXT("generate_audio"),
			TEXT("720p,1080p,4k"), TEXT("720p"), TEXT("auto,16:9,9:16"), true, true},
		{3, TEXT("bytedance/seedance-2.0/image-to-video"), TEXT("seedance-2"), TEXT("image_url"), TEXT("end_image_url"), ClampText, 4, 15,
			TEXT("generate_audio"), TEXT("480p,720p,1080p,4k"), TEXT("720p"), TEXT("auto,21:9,16:9,4:3,1:1,3:4,9:16"), false, false},
		{4, TEXT("fal-ai/kling-video/v3/pro/image-to-video"), TEXT("kling-3-pro"), TEXT("start_image_url"), TEXT("end_image_url"), ClampText, 3, 15,
			TEXT("generate_audio"), nullptr, nullptr, nullptr, true, false},
		{5, TEXT("fal-ai/pixverse/v6/image-to-video"), TEXT("pixverse-v6"), TEXT("image_url"), nullptr, ClampNumber, 1, 15,
			TEXT("generate_audio_switch"), TEXT("360p,540p,720p,1080p"), TEXT("720p"), nullptr, true, true},
		{6, TEXT("fal-ai/kling-video/v3/4k/image-to-video"), TEXT("kling-3-4k"), TEXT("start_image_url"), TEXT("end_image_url"), ClampText, 3, 15,
			TEXT("generate_audio"), nullptr, nullptr, nullptr, true, false},
		{7, TEXT("alibaba/happy-horse/image-to-video"), TEXT("happy-horse"), TEXT("image_url"), nullptr, ClampNumber, 3, 15, nullptr,
			TEXT("720p,1080p"), TEXT("1080p"), nullptr, false, true},
		{8, TEXT("bytedance/seedance-2.0/fast/image-to-video"), TEXT("seedance-2-fast"), TEXT("image_url"), TEXT("end_image_url"), ClampText, 4, 15,
			TEXT("generate_audio"), TEXT("480p,720p"), TEXT("720p"), TEXT("auto,21:9,16:9,4:3,1:1,3:4,9:16"), false, false},
		{9, TEXT("bytedance/seedance-2.5/image-to-video"), TEXT("seedance-2.5"), TEXT("image_url"), TEXT("end_image_url"), ClampText, 4, 30,
			TEXT("generate_audio"), TEXT("480p,720p,1080p"), TEXT("720p"), nullptr, false, false},
		{10, TEXT("fal-ai/kling-video/o3/pro/image-to-video"), TEXT("kling-o3-pro"), TEXT("image_url"), TEXT("end_image_url"), ClampText, 3, 15,
			TEXT("generate_audio"), nullptr, nullptr, nullptr, false, false},
		{11, TEXT("fal-ai/kling-video/v3/standard/image-to-video"), TEXT("kling-3-standard"), TEXT("start_image_url"), TEXT("end_image_url"),
			ClampText, 3, 15, TEXT("generate_audio"), nullptr, nullptr, nullptr, true, false},
		{12, TEXT("alibaba/wan-3.0/image-to-video"), TEXT("wan-3.0"), TEXT("start_image_url"), TEXT("end_image_url"), ClampNumber, 2, 30,
			TEXT("audio"), TEXT("480p,720p,1080p"), TEXT("1080p"), TEXT("adaptive,16:9,4:3,1:1,3:4,9:16"), false, true},
		{13, TEXT("minimax/h3/image-to-video"), TEXT("minimax-h3"), TEXT("image_url"), TEXT("end_image_url"), ClampNumber, 5, 15, nullptr,
			TEXT("480P,768P,2K,4K"), TEXT("768P"), nullptr, false, true},
		{14, TEXT("fal-ai/veo3.1/image-to-video"), TEXT("veo3.1"), TEXT("image_url"), nullptr, VeoSteps, 4, 8, TEXT("generate_audio"),
			TEXT("720p,1080p,4k"), TEXT("720p"), TEXT("auto,16:9,9:16"), true, true},
		{15, TEXT("alibaba/happy-horse/v1.1/image-to-video"), TEXT("happy-horse-1.1"), TEXT("image_url"), nullptr, ClampNumber, 3, 15, nullptr,
			TEXT("720p,1080p"), TEXT("1080p"), nullptr, false, true},
	};

	// Compares whole entries and ignores case: "720P" matches the entry "720p", but "720" does
	// not. A null list or an empty value matches nothing.
	bool ListContains(const TCHAR* List, const FString& Value)
	{
		if (!List || Value.IsEmpty())
		{
			return false;
		}
		TArray<FString> Entries;
		FString(List).ParseIntoArray(Entries, TEXT(","));
		for (const FString& Entry : Entries)
		{
			if (Entry.Equals(Value, ESearchCase::IgnoreCase))
			{
				return true;
			}
		}
		return false;
	}

	// Matches a part of the text, unlike ListContains, so "1080" finds "1080p".
	bool Has(const FString& Text, const TCHAR* Part)
	{
		return Text.Contains(Part, ESearchCase::IgnoreCase);
	}
}

const FFalVideoModelSpec& FFalVideoGenProvider::FindModel(uint8 Model)
{
	for (const FFalVideoModelSpec& Row : FalVideoModels::Table)
	{
		if (Row.Model == Model)
		{
			return Row;
		}
	}
	// The caller still gets a usable row, but its Model may differ from the number asked for. Code
	// that branches on the model must therefore read Row.Model, as VideoCostCents does.
	return FalVideoModels::Table[0];
}

FString FFalVideoGenProvider::ModelLabel(uint8 Model)
{
	return FindModel(Model).Label;
}

bool FFalVideoGenProvider::ModelSupportsEndFrame(uint8 Model)
{
	return FindModel(Model).EndImageKey != nullptr;
}

int32 FFalVideoGenProvider::SnapDuration(uint8 Model, int32 Seconds)
{
	const FFalVideoModelSpec& Row = FindModel(Model);
	switch (Row.DurationRule)
	{
	case EFalDurationRule::FiveOrTen:
		// Rounds down to the shorter clip: 9 gives 5, and 10 or more gives 10. MinSeconds and
		// MaxSeconds are not read for this rule or the next.
		return Seconds < 10 ? 5 : 10;
	case EFalDurationRule::VeoSteps:
		// Rounds up to the next step instead: 5 gives 6, 7 gives 8, and anything longer stays at
		// 8.
		return Seconds <= 4 ? 4 : (Seconds <= 6 ? 6 : 8);
	default:
		// Both clamp rules end here and differ only in how WriteDuration writes the value. With a
		// range of 4 to 15, 2 becomes 4 and 20 becomes 15.
		return FMath::Max(FMath::Min(Seconds, Row.MaxSeconds), Row.MinSeconds);
	}
}

// Snaps the seconds itself, so callers may pass the raw request. Seven seconds become the text
// "8s" for model 2, the number 7 for model 5 and the text "5" for model 0. Body must be valid.
void FFalVideoGenProvider::WriteDuration(const TSharedPtr<FJsonObject>& Body, uint8 Model, int32 Seconds)
{
	const int32 Snapped = SnapDuration(Model, Seconds);
	switch (FindModel(Model).DurationRule)
	{
	case EFalDurationRule::VeoSteps:
		Body->SetStringField(TEXT("duration"), FString::Printf(TEXT("%ds"), Snapped));
		break;
	case EFalDurationRule::ClampNumber:
		Body->SetNumberField(TEXT("duration"), Snapped);
		break;
	default:
		Body->SetStringField(TEXT("duration"), FString::FromInt(Snapped));
		break;
	}
}

FString FFalVideoGenProvider::ResolveResolution(uint8 Model, const FString& Requested)
{
	const FFalVideoModelSpec& Row = FindModel(Model);
	if (!Row.Resolutions)
	{
		// Empty tells the caller that the row has no resolution to choose. The rates of these rows
		// do not depend on it either.
		return FString();
	}
	// The lowered text is also what gets returned, so "4K" leaves as "4k", the spelling used in
	// the lists of the other rows.
	const FString Lower = Requested.ToLower();
	// This row spells its sizes in capitals and has no 720 or 1080 step, so the request is mapped
	// to a neighbour: "1080p" becomes "2K", while "720p" or an empty request becomes "768P".
	if (Row.Model == 13)
	{
		if (Lower.Contains(TEXT("480")))
		{
			return TEXT("480P");
		}
		if (Lower.Contains(TEXT("1080")) || Lower == TEXT("2k"))
		{
			return TEXT("2K");
		}
		if (Lower.Contains(TEXT("4k")))
		{
			return TEXT("4K");
		}
		return TEXT("768P");
	}
	return FalVideoModels::ListContains(Row.Resolutions, Lower) ? Lower : FString(Row.DefaultResolution);
}

bool FFalVideoGenProvider::AcceptsAspectRatio(uint8 Model, const FString& AspectRatio)
{
	return FalVideoModels::ListContains(FindModel(Model).AspectRatios, AspectRatio);
}

// Expects a resolution that has been through ResolveResolution. The last value of a chain is the
// rate for whatever was not tested before it: for model 0 that is 720p, at 10 cents. Rates are
// fractional, so rounding is left to VideoCostCents.
float FFalVideoGenProvider::CentsPerSecond(uint8 Model, const FString& Res, bool bAudio)
{
	using FalVideoModels::Has;
	// Values no row carries are served, and so priced, by the first row.
	switch (FindModel(Model).Model)
	{
	case 0:
		return Has(Res, TEXT("1080")) ? 15.0f : (Has(Res, TEXT("480")) ? 5.0f : 10.0f);
	case 1:
		return 7.0f;
	case 2:
		return Has(Res, TEXT("4k")) ? (bAudio ? 35.0f : 30.0f) : (bAudio ? 15.0f : 10.0f);
	case 3:
		return Has(Res, TEXT("4k")) ? 155.6f : Has(Res, TEXT("1080")) ? 68.2f : Has(Res, TEXT("480")) ? 13.5f : 30.34f;
	case 4:
		return bAudio ? 16.8f : 11.2f;
	case 5:
		if (Has(Res, TEXT("1080")))
		{
			return bAudio ? 11.5f : 9.0f;
		}
		if (Has(Res, TEXT("540")))
		{
			return bAudio ? 4.5f : 3.5f;
		}
		if (Has(Res, TEXT("360")))
		{
			return bAudio ? 3.5f : 2.5f;
		}
		return bAudio ? 6.0f : 4.5f;
	case 6:
		return 42.0f;
	case 7:
		return Has(Res, TEXT("1080")) ? 28.0f : 14.0f;
	case 8:
		return Has(Res, TEXT("480")) ? 10.8f : 24.19f;
	case 9:
		return Has(Res, TEXT("1080")) ? 116.4f : (Has(Res, TEXT("480")) ? 22.05f : 47.3f);
	case 10:
		return bAudio ? 14.0f : 11.2f;
	case 11:
		return bAudio ? 12.6f : 8.4f;
	case 12:
		return Has(Res, TEXT("1080")) ? 20.0f : (Has(Res, TEXT("480")) ? 5.0f : 10.0f);
	case 13:
		// Compares the exact names ResolveResolution returns for this row; "768P" takes the final
		// rate of 6.
		return Res.Equals(TEXT("4K"), ESearchCase::IgnoreCase) ? 16.0f
			: Res.Equals(TEXT("2K"), ESearchCase::IgnoreCase) ? 13.0f
			: Res.Equals(TEXT("480P"), ESearchCase::IgnoreCase) ? 5.0f : 6.0f;
	case 14:
		return Has(Res, TEXT("4k")) ? (bAudio ? 60.0f : 40.0f) : (bAudio ? 40.0f : 20.0f);
	case 15:
		return Has(Res, TEXT("1080")) ? 18.0f : 14.0f;
	default:
		return 0.0f;
	}
}

int32 FFalVideoGenProvider::VideoCostCents(uint8 Model, int32 Seconds, const FString& RequestedResolution, bool bAudioRequested)
{
	const FFalVideoModelSpec& Row = FindModel(Model);
	const int32 Snapped = SnapDuration(Model, Seconds);
	if (Row.Model == 1)
	{
		// Computed in whole numbers: the snapped length is 5 or 10, so the cost is 35 or 70 cents.
		return 7 * FMath::Max(Snapped, 5);
	}
	// A request for sound does not raise the price of a row that has no audio switch to send.
	const bool bAudio = bAudioRequested && Row.AudioKey != nullptr;
	const float Product = CentsPerSecond(Row.Model, ResolveResolution(Model, RequestedResolution), bAudio) * static_cast<float>(Snapped);
	// Rounds up so a fraction of a cent is not lost: model 3 at 720p for 4 seconds is 30.34 * 4 =
	// 121.36, which costs 122.
	return static_cast<int32>(std::ceil(Product));
}
