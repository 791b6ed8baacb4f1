// WAV wrapping of delivered PCM, the packaging of deliveries by output-format code, the stand-in's
// wave-header reader and the imported PCM of a sound wave.
#include "AudioGen/ElevenLabsAudioGenProvider.h"
#include "Audio.h"
#include "AudioGenTestSupport.h"
#include "Sound/SoundWave.h"

using namespace AudioGenTest;

namespace
{
	// Reads four bytes as a little-endian number whatever the host's byte order; Offset + 3 must
	// lie inside Data. The bytes 00 7D 00 00 give 0x7D00 = 32000. Each byte is widened to uint32
	// before its shift, because a plain uint8 would become a signed int, which a shift by 24 can
	// overflow.
	uint32 U32(const TArray<uint8>& Data, int32 Offset)
	{
		return uint32(Data[Offset]) | (uint32(Data[Offset + 1]) << 8) | (uint32(Data[Offset + 2]) << 16) | (uint32(Data[Offset + 3]) << 24);
	}

	// The two-byte counterpart: 10 00 gives 16. Here the sum is at most 65535 and fits an int, so
	// one cast at the end is enough.
	uint16 U16(const TArray<uint8>& Data, int32 Offset)
	{
		return uint16(Data[Offset] | (Data[Offset + 1] << 8));
	}
}

TEST(ElevenLabsWav, PcmDeliveryBecomesA44ByteHeaderedWav)
{
	TArray<uint8> Pcm;
	Pcm.SetNumZeroed(32000);
	// One byte that is not zero marks the start of the samples, so the check at offset 44 shows
	// that they follow the header directly and unshifted.
	Pcm[0] = 0x12;
	FElevenLabsPackagedAudio Out;
	FString Error;
	ASSERT_TRUE(FElevenLabsAudioGenProvider::PackageAudioBytes(Pcm, TEXT("pcm_16000"), 1, Out, Error));
	ASSERT_EQ(Out.Bytes.Num(), 32044);
	EXPECT_EQ(Text(Out.Bytes).substr(0, 4), "RIFF");
	// The RIFF size leaves out the first eight bytes of the file: 32044 - 8 = 32036.
	EXPECT_EQ(U32(Out.Bytes, 4), 32036u);
	EXPECT_EQ(Text(Out.Bytes).substr(8, 8), "WAVEfmt ");
	EXPECT_EQ(U32(Out.Bytes, 16), 16u);
	EXPECT_EQ(U16(Out.Bytes, 20), 1);
	EXPECT_EQ(U16(Out.Bytes, 22), 1);
	EXPECT_EQ(U32(Out.Bytes, 24), 16000u);
	// Byte rate is rate x channels x bytes per sample: 16000 x 1 x 2 = 32000. The block align
	// checked next is the same product without the rate, 2.
	EXPECT_EQ(U32(Out.Bytes, 28), 32000u);
	EXPECT_EQ(U16(Out.Bytes, 32), 2);
	EXPECT_EQ(U16(Out.Bytes, 34), 16);
	EXPECT_EQ(Text(Out.Bytes).substr(36, 4), "data");
	EXPECT_EQ(U32(Out.Bytes, 40), 32000u);
	EXPECT_EQ(Out.Bytes[44], 0x12);
	EXPECT_EQ(Out.FormatHint, TEXT("wav"));
	EXPECT_EQ(Out.MimeType, TEXT("audio/wav"));
	EXPECT_EQ(Out.Extension, TEXT(".wav"));
}

TEST(ElevenLabsWav, FormatCodesChooseHintMimeExtensionAndHeader)
{
	struct FCase
	{
		const TCHAR* Format;
		int32 Channels;
		int32 DeliveredBytes;
		int32 ExpectedBytes;
		const TCHAR* Hint;
		const TCHAR* Mime;
		const TCHAR* Extension;
		uint32 HeaderRate;
		uint16 HeaderChannels;
	};
	// The pcm_ prefix matches in any letter case, a missing or non-numeric rate falls back to
	// 44100, and 0 channels count as 1. PCM rows grow by the 44 header bytes, so 8 become 52 and
	// an empty delivery becomes a bare header. The other rows keep their bytes, and the opus and
	// ulaw codes are labelled raw.
	const FCase Cases[] = {
		{TEXT("PCM_22050"), 1, 100, 144, TEXT("wav"), TEXT("audio/wav"), TEXT(".wav"), 22050, 1},
		{TEXT("pcm_"), 2, 8, 52, TEXT("wav"), TEXT("audio/wav"), TEXT(".wav"), 44100, 2},
		{TEXT("pcm_fast"), 0, 8, 52, TEXT("wav"), TEXT("audio/wav"), TEXT(".wav"), 44100, 1},
		{TEXT("pcm_48000"), 2, 0, 44, TEXT("wav"), TEXT("audio/wav"), TEXT(".wav"), 48000, 2},
		{TEXT("wav_44100"), 1, 60, 60, TEXT("wav"), TEXT("audio/wav"), TEXT(".wav"), 0, 0},
		{TEXT("mp3_44100_128"), 1, 60, 60, TEXT("mp3"), TEXT("audio/mpeg"), TEXT(".mp3"), 0, 0},
		{TEXT("opus_48000_64"), 1, 60, 60, TEXT("raw"), TEXT("application/octet-stream"), TEXT(".raw"), 0, 0},
		{TEXT("ulaw_8000"), 1, 60, 60, TEXT("raw"), TEXT("application/octet-stream"), TEXT(".raw"), 0, 0},
	};
	for (const FCase& Case : Cases)
	{
		TArray<uint8> Delivered;
		Delivered.Init(0x5A, Case.DeliveredBytes);
		FElevenLabsPackagedAudio Out;
		FString Error;
		ASSERT_TRUE(FElevenLabsAudioGenProvider::PackageAudioBytes(Delivered, Case.Format, Case.Channels, Out, Error)) << Utf8(Case.Format);
		EXPECT_EQ(Out.Bytes.Num(), Case.ExpectedBytes) << Utf8(Case.Format);
		EXPECT_EQ(Out.FormatHint, Case.Hint) << Utf8(Case.Format);
		EXPECT_EQ(Out.MimeType, Case.Mime) << Utf8(Case.Format);
		EXPECT_EQ(Out.Extension, Case.Extension) << Utf8(Case.Format);
		// A HeaderRate of 0 marks the rows that get no new header; there the output must equal the
		// delivery byte for byte.
		if (Case.HeaderRate != 0)
		{
			EXPECT_EQ(U32(Out.Bytes, 24), Case.HeaderRate) << Utf8(Case.Format);
			EXPECT_EQ(U16(Out.Bytes, 22), Case.HeaderChannels) << Utf8(Case.Format);
			EXPECT_EQ(U32(Out.Bytes, 40), uint32(Case.DeliveredBytes)) << Utf8(Case.Format);
		}
		else
		{
			EXPECT_EQ(Out.Bytes, Delivered) << Utf8(Case.Format);
		}
	}
}

TEST(ElevenLabsWav, WrapperTakesRateAndChannelsAsGiven)
{
	TArray<uint8> Pcm;
	Pcm.Init(1, 10);
	TArray<uint8> Wav;
	ASSERT_TRUE(WrapPcm16AsWav(Pcm, 48000, 2, Wav));
	// 48000 x 2 channels x 2 bytes = 192000, with 4 bytes per frame. The 10 bytes of input are two
	// and a half frames, and they are still wrapped whole: 44 + 10 = 54.
	EXPECT_EQ(U32(Wav, 28), 192000u);
	EXPECT_EQ(U16(Wav, 32), 4);
	EXPECT_EQ(Wav.Num(), 54);
}

TEST(ElevenLabsWav, RatesWhoseByteRateWouldWrapAreRefused)
{
	struct FCase
	{
		const TCHAR* Format;
		int32 Channels;
		bool bWrapped;
		uint32 HeaderByteRate;
	};
	// The third row is the largest rate that fits for four channels: 536870911 x 4 x 2 =
	// 4294967288, just under 2^32. The last row's byte rate, 3840000000, would fit as well, but
	// its frame of 40000 x 2 = 80000 bytes is too large for the header's 16-bit block align.
	const FCase Cases[] = {
		{TEXT("pcm_999999999"), 1, true, 1999999998u},
		{TEXT("pcm_999999999"), 2, true, 3999999996u},
		{TEXT("pcm_536870911"), 4, true, 4294967288u},
		// One step past 32 bits: 536870912 x 4 x 2 is 2^32, which wraps to 0.
		{TEXT("pcm_536870912"), 4, false, 0},
		{TEXT("pcm_999999999"), 6, false, 0},
		{TEXT("pcm_48000"), 40000, false, 0},
	};
	for (const FCase& Case : Cases)
	{
		TArray<uint8> Pcm;
		Pcm.Init(1, 8);
		FElevenLabsPackagedAudio Out;
		FString Error;
		const bool bWrapped = FElevenLabsAudioGenProvider::PackageAudioBytes(Pcm, Case.Format, Case.Channels, Out, Error);
		ASSERT_EQ(bWrapped, Case.bWrapped) << Utf8(Case.Format) << " x" << Case.Channels;
		if (bWrapped)
		{
			EXPECT_EQ(U32(Out.Bytes, 28), Case.HeaderByteRate) << Utf8(Case.Format);
			continue;
		}
		EXPECT_TRUE(Error.StartsWith(FString::Printf(TEXT("Output format '%s' cannot be wrapped as WAV:"), Case.Format))) << Utf8(Error);
		TArray<uint8> Wav;
		// Skipping the four characters of pcm_ leaves the rate. The direct call shows that the
		// wrapper itself refuses these values, not just the packaging around it.
		EXPECT_FALSE(WrapPcm16AsWav(Pcm, FCString::Atoi(Case.Format + 4), Case.Channels, Wav)) << Utf8(Case.Format);
	}
}

TEST(StandInWaveModInfo, ReadsTheHeaderItWasGivenAndRefusesOthers)
{
	TArray<uint8> Pcm;
	Pcm.Init(7, 96000);
	TArray<uint8> Wav;
	ASSERT_TRUE(WrapPcm16AsWav(Pcm, 48000, 1, Wav));
	FWaveModInfo Info;
	ASSERT_TRUE(Info.ReadWaveInfo(Wav.GetData(), Wav.Num()));
	EXPECT_EQ(*Info.pSamplesPerSec, 48000u);
	EXPECT_EQ(*Info.pChannels, 1);
	EXPECT_EQ(*Info.pBitsPerSample, 16);
	EXPECT_EQ(Info.SampleDataSize, 96000u);

	// A data chunk that claims more than the file holds is cut to what is there.
	TArray<uint8> Short(Wav.GetData(), 44 + 10);
	FWaveModInfo Cut;
	ASSERT_TRUE(Cut.ReadWaveInfo(Short.GetData(), Short.Num()));
	EXPECT_EQ(Cut.SampleDataSize, 10u);

	// The third entry gives its length because the zero bytes in it would otherwise end the string
	// after RIFF. It opens like a wave file but has no chunks, so the opening alone must not be
	// enough.
	const std::string NotWave[] = {"", "RIFF", std::string("RIFF\0\0\0\0WAVE", 12), "ID3\x04 not a wave at all"};
	for (const std::string& Data : NotWave)
	{
		const TArray<uint8> Input = Bytes(Data);
		FWaveModInfo Bad;
		FString Error;
		EXPECT_FALSE(Bad.ReadWaveInfo(Input.GetData(), Input.Num(), &Error)) << Data;
		EXPECT_FALSE(Error.IsEmpty());
	}
}

TEST(StandInSoundWave, ImportedPcmComesFromSixteenBitWavSourcesOnly)
{
	TArray<uint8> Pcm;
	Pcm.Init(3, 400);
	TArray<uint8> Wav;
	ASSERT_TRUE(WrapPcm16AsWav(Pcm, 22050, 2, Wav));
	USoundWave* Wave = NewObject<USoundWave>();
	Wave->SetStandInFile(Wav, TEXT("wav"));
	TArray<uint8> Out;
	uint32 Rate = 0;
	uint16 Channels = 0;
	ASSERT_TRUE(Wave->GetImportedSoundWaveData(Out, Rate, Channels));
	// The samples come back without the 44 header bytes, equal to what was wrapped.
	EXPECT_EQ(Out, Pcm);
	EXPECT_EQ(Rate, 22050u);
	EXPECT_EQ(Channels, 2);

	USoundWave* Mp3 = NewObject<USoundWave>();
	Mp3->SetStandInFile(Bytes(fake_elevenlabs::FakeElevenLabs::Mp3Frames(2)), TEXT("mp3"));
	EXPECT_FALSE(Mp3->GetImportedSoundWaveData(Out, Rate, Channels));
}
