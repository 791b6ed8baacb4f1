/*
 * Packages delivered audio bytes for storage: headerless 16-bit PCM gets a 44-byte WAV header,
 * while other formats keep their bytes and only gain a format hint, MIME type and extension. The
 * prefix of the format string picks the branch, ignoring case. The packaging step runs the header
 * check itself to give a precise error, and the wrapper repeats it so that it holds for direct
 * callers too.
 */
#include "AudioGen/ElevenLabsAudioGenProvider.h"

namespace ElevenLabsWavLocal
{
	// The largest PCM payload whose RIFF size (36 + n) still fits in 32 bits.
	constexpr int64 MaxPcmBytes = int64(MAX_uint32) - 36;

	// RIFF numbers are little-endian, so the low byte goes first whatever the host's byte order:
	// 44100 (0xAC44) is stored as 44 AC 00 00.
	void Put32(uint8* Out, uint32 Value)
	{
		Out[0] = uint8(Value);
		Out[1] = uint8(Value >> 8);
		Out[2] = uint8(Value >> 16);
		Out[3] = uint8(Value >> 24);
	}

	void Put16(uint8* Out, uint16 Value)
	{
		Out[0] = uint8(Value);
		Out[1] = uint8(Value >> 8);
	}

	// The header's byte rate is 32 bits and its block align 16: a rate or channel count past them would wrap.
	bool FitsWavHeader(int32 SampleRateHz, int32 Channels)
	{
		return SampleRateHz > 0 && Channels > 0 && int64(Channels) * 2 <= int64(MAX_uint16)
			&& int64(SampleRateHz) * Channels * 2 <= int64(MAX_uint32);
	}

	bool StartsWithIgnoreCase(const FString& Text, const TCHAR* Prefix)
	{
		return Text.StartsWith(Prefix, ESearchCase::IgnoreCase);
	}
}

bool WrapPcm16AsWav(const TArray<uint8>& Pcm, int32 SampleRateHz, int32 Channels, TArray<uint8>& OutWav)
{
	using namespace ElevenLabsWavLocal;
	const int64 DataSize = Pcm.Num();
	// The array's size is an int32, so the 44 header bytes must fit beside the data. Refusing here
	// leaves OutWav untouched.
	if (DataSize > MaxPcmBytes || int64(DataSize) + 44 > int64(MAX_int32) || !FitsWavHeader(SampleRateHz, Channels))
	{
		return false;
	}
	OutWav.SetNumUninitialized(int32(44 + DataSize));
	uint8* Out = OutWav.GetData();
	FMemory::Memcpy(Out, "RIFF", 4);
	Put32(Out + 4, uint32(36 + DataSize));
	FMemory::Memcpy(Out + 8, "WAVEfmt ", 8);
	Put32(Out + 16, 16);
	Put16(Out + 20, 1);
	Put16(Out + 22, uint16(Channels));
	Put32(Out + 24, uint32(SampleRateHz));
	// Multiplied in 64 bits so the product cannot overflow before the cast: 44100 Hz in stereo
	// gives 44100 * 2 * 2 = 176400 bytes per second.
	Put32(Out + 28, uint32(int64(SampleRateHz) * Channels * 2));
	Put16(Out + 32, uint16(Channels * 2));
	Put16(Out + 34, 16);
	FMemory::Memcpy(Out + 36, "data", 4);
	Put32(Out + 40, uint32(DataSize));
	if (DataSize > 0)
	{
		FMemory::Memcpy(Out + 44, Pcm.GetData(), DataSize);
	}
	return true;
}

bool FElevenLabsAudioGenProvider::PackageAudioBytes(TArray<uint8> Bytes, const FString& Format, int32 Channels, FElevenLabsPackagedAudio& Out, FString& OutError)
{
	using namespace ElevenLabsWavLocal;
	if (StartsWithIgnoreCase(Format, TEXT("pcm_")))
	{
		const FString RateText = Format.Mid(4);
		// "pcm_22050" yields 22050. Text that is not a plain number yields 0 and falls back to
		// 44100 below, and the nine-digit limit keeps Atoi inside int32.
		int32 Rate = RateText.IsNumeric() && !RateText.Contains(TEXT(".")) && RateText.Len() <= 9 ? FCString::Atoi(*RateText) : 0;
		if (Rate <= 0)
		{
			Rate = 44100;
		}
		const int32 WavChannels = Channels > 0 ? Channels : 1;
		if (!FitsWavHeader(Rate, WavChannels))
		{
			OutError = FString::Printf(TEXT("Output format '%s' cannot be wrapped as WAV: %d Hz with %d channel(s) is %lld bytes per second, more than a WAV header holds (%u)."),
				*Format, Rate, WavChannels, static_cast<long long>(int64(Rate) * WavChannels * 2), MAX_uint32);
			return false;
		}
		// Rate and channels have already passed the header check, so only the payload size can
		// fail here, and the error names just that.
		if (!WrapPcm16AsWav(Bytes, Rate, WavChannels, Out.Bytes))
		{
			OutError = FString::Printf(TEXT("ElevenLabs delivered %d bytes of PCM, more than a WAV file can hold."), Bytes.Num());
			return false;
		}
		Out.FormatHint = TEXT("wav");
		Out.MimeType = TEXT("audio/wav");
		Out.Extension = TEXT(".wav");
		return true;
	}
	Out.Bytes = MoveTemp(Bytes);
	if (StartsWithIgnoreCase(Format, TEXT("wav_")))
	{
		Out.FormatHint = TEXT("wav");
		Out.MimeType = TEXT("audio/wav");
		Out.Extension = TEXT(".wav");
	}
	else if (StartsWithIgnoreCase(Format, TEXT("mp3_")))
	{
		Out.FormatHint = TEXT("mp3");
		Out.MimeType = TEXT("audio/mpeg");
		Out.Extension = TEXT(".mp3");
	}
	else
	{
		// The sound import cannot read these bytes; the "raw" hint is what makes the finish hand
		// over the staged file instead of importing.
		Out.FormatHint = TEXT("raw");
		Out.MimeType = TEXT("application/octet-stream");
		Out.Extension = TEXT(".raw");
	}
	return true;
}
