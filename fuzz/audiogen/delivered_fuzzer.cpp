// What a service sends where a result file belongs: the audio check of ElevenLabs replies and the image,
// audio and video check of downloaded results take any bytes and any content type, never read past them,
// and pass a body only when its leading bytes are of the asked kind.
#include "AudioGen/ElevenLabsHttp.h"
#include "AssetGen/TessaronAssetGenFiles.h"
#include "FuzzCheck.h"

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* Data, size_t Size)
{
	if (Size < 1)
	{
		return 0;
	}
	// The first byte picks the asked format and the content type; the rest is the body.
	const TCHAR* const Formats[] = {TEXT("pcm_48000"), TEXT("mp3_44100_128"), TEXT("wav_44100"), TEXT("opus_48000_64"), TEXT("ulaw_8000")};
	const TCHAR* const Types[] = {TEXT(""), TEXT("audio/mpeg"), TEXT("text/html; charset=utf-8"), TEXT("application/json"), TEXT("application/octet-stream")};
	const FString Format = Formats[Data[0] % 5];
	const FString Type = Types[(Data[0] / 5) % 5];
	TArray<uint8> Body;
	Body.Append(Data + 1, static_cast<int32>(Size - 1));

	const FString AudioError = ElevenLabsHttp::CheckDeliveredAudio(Body, Type, Format);
	if (AudioError.IsEmpty())
	{
		FUZZ_CHECK(Body.Num() > 0, "an empty body is never audio");
		FUZZ_CHECK(!Type.StartsWith(TEXT("text/")) && Type != TEXT("application/json"), "a page or a message is never audio");
	}

	using TessaronAssetGen::EGenResultKind;
	for (const EGenResultKind Kind : {EGenResultKind::Image, EGenResultKind::Audio, EGenResultKind::Video})
	{
		const FString Wrong = TessaronAssetGen::DescribeWrongResult(Kind, Body, Type);
		if (Wrong.IsEmpty())
		{
			FUZZ_CHECK(Body.Num() >= 2, "a result of a kind has its leading bytes");
		}
		else
		{
			FUZZ_CHECK(Wrong.Contains(Type), "a refusal names the content type");
		}
	}
	return 0;
}
