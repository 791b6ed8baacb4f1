// WAV bytes come from the vendor and from users' files: the header reader takes any bytes, keeps the
// sample data inside the buffer, and the provider's PCM wrapping reads back as what it wrapped.
#include "AudioGen/ElevenLabsAudioGenProvider.h"
#include "Audio.h"
#include "FuzzCheck.h"

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* Data, size_t Size)
{
	FWaveModInfo Info;
	FString Reason;
	if (Info.ReadWaveInfo(Data, static_cast<int32>(Size), &Reason))
	{
		FUZZ_CHECK(Info.pChannels && Info.pSamplesPerSec && Info.pBitsPerSample && Info.pFormatTag, "a read header has its format fields");
		FUZZ_CHECK(Info.SampleDataStart >= Data && Info.SampleDataEnd <= Data + Size && Info.SampleDataStart <= Info.SampleDataEnd,
			"the sample data lies inside the buffer");
		FUZZ_CHECK(Info.SampleDataEnd - Info.SampleDataStart == Info.SampleDataSize, "the sample size matches its span");
	}
	else
	{
		FUZZ_CHECK(!Reason.IsEmpty(), "a refused header says why");
	}
	FWaveModInfo HeaderOnly;
	HeaderOnly.ReadWaveInfo(Data, static_cast<int32>(Size), nullptr, true);

	// The same bytes as the vendor's raw PCM: the first byte picks the rate and the channels.
	TArray<uint8> Bytes;
	Bytes.Append(Data, static_cast<int32>(Size));
	const int32 Rates[] = {8000, 16000, 22050, 24000, 44100, 48000};
	const int32 Rate = Size > 0 ? Rates[Data[0] % 6] : 44100;
	const int32 Channels = Size > 0 ? 1 + (Data[0] >> 7) : 1;
	FElevenLabsPackagedAudio Packaged;
	FString Error;
	FUZZ_CHECK(FElevenLabsAudioGenProvider::PackageAudioBytes(Bytes, FString::Printf(TEXT("pcm_%d"), Rate), Channels, Packaged, Error), "small PCM is always wrapped");
	FWaveModInfo Wrapped;
	FUZZ_CHECK(Wrapped.ReadWaveInfo(Packaged.Bytes.GetData(), Packaged.Bytes.Num()), "a wrapped file reads back");
	FUZZ_CHECK(*Wrapped.pSamplesPerSec == uint32(Rate) && *Wrapped.pChannels == Channels && *Wrapped.pBitsPerSample == 16 && *Wrapped.pFormatTag == 1,
		"the wrapped header says what was asked");
	FUZZ_CHECK(Wrapped.SampleDataSize == Size && (Size == 0 || FMemory::Memcmp(Wrapped.SampleDataStart, Data, Size) == 0), "the wrapped data is the PCM");
	for (const TCHAR* Format : {TEXT("wav_44100"), TEXT("mp3_44100_128"), TEXT("opus_48000_64"), TEXT("pcm_"), TEXT("pcm_99999999999")})
	{
		FUZZ_CHECK(FElevenLabsAudioGenProvider::PackageAudioBytes(Bytes, Format, 1, Packaged, Error), "every format code packages");
	}
	return 0;
}
