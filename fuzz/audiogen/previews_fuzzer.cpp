// A voice-design reply is outside input: each preview element may be any JSON value, its Base64 any
// text, its media type anything. A decoded preview is staged inside the job's folder and its bytes are
// what was written there.
#include "AudioGen/ElevenLabsAudioGenProvider.h"
#include "AudioGen/ElevenLabsHttp.h"
#include "FuzzCheck.h"
#include "Misc/FileHelper.h"
#include "Misc/Paths.h"
#include "StandIn/StringInterop.h"

#include <cstddef>
#include <cstdint>
#include <string_view>

// The provider's preview decoder has external linkage in its own namespace; declared here so the
// target runs the shipped code rather than a copy.
namespace ElevenLabsVoicesLocal
{
	bool DecodePreview(const TSharedPtr<FJsonValue>& Element, const FString& Format, const FString& Staging, int32 Number, FAudioGenVoicePreview& Out,
		TArray<FString>& OutWarnings);
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* Data, size_t Size)
{
	const FString Staging = StandIn::FromUtf8(FuzzSupport::ScratchFolder());
	const FString Text = StandIn::FromUtf8(std::string_view(reinterpret_cast<const char*>(Data), Size));
	const TSharedPtr<FJsonObject> Json = ElevenLabsHttp::ParseJsonObject(Text);
	const TArray<TSharedPtr<FJsonValue>>* Previews = nullptr;
	if (!Json.IsValid() || !Json->TryGetArrayField(TEXT("previews"), Previews))
	{
		return 0;
	}
	int32 Number = 0;
	for (const TSharedPtr<FJsonValue>& Element : *Previews)
	{
		FAudioGenVoicePreview Preview;
		TArray<FString> Warnings;
		if (!ElevenLabsVoicesLocal::DecodePreview(Element, TEXT("pcm_24000"), Staging, ++Number, Preview, Warnings))
		{
			continue;
		}
		FUZZ_CHECK(!Preview.FormatHint.IsEmpty(), "a decoded preview names its format");
		FUZZ_CHECK(Preview.LocalAudioPath.IsEmpty() == (Warnings.Num() == 1), "a preview without a staged file carries a warning");
		if (!Preview.LocalAudioPath.IsEmpty())
		{
			FUZZ_CHECK(FPaths::GetPath(Preview.LocalAudioPath) == Staging, "a preview is staged in the job's folder");
			TArray<uint8> Written;
			FUZZ_CHECK(FFileHelper::LoadFileToArray(Written, *Preview.LocalAudioPath), "a staged preview can be read back");
			FUZZ_CHECK(Preview.AudioBytes.IsEmpty(), "a staged preview's bytes are let go: the file carries them");
		}
	}
	return 0;
}
