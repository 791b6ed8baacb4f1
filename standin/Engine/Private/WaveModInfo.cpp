// FWaveModInfo and the imported PCM of USoundWave.
#include "Audio.h"
#include "Sound/SoundWave.h"

namespace WaveModInfoLocal
{
	uint32 Read32(const uint8* Bytes)
	{
		return uint32(Bytes[0]) | (uint32(Bytes[1]) << 8) | (uint32(Bytes[2]) << 16) | (uint32(Bytes[3]) << 24);
	}

	uint16 Read16(const uint8* Bytes)
	{
		return uint16(Bytes[0] | (Bytes[1] << 8));
	}

	bool Refuse(FString* ErrorMessage, const TCHAR* Text)
	{
		if (ErrorMessage)
		{
			*ErrorMessage = Text;
		}
		return false;
	}
}

bool FWaveModInfo::ReadWaveInfo(const uint8* WaveData, int32 WaveDataSize, FString* ErrorMessage, bool InHeaderDataOnly, void** OutFormatHeader)
{
	using namespace WaveModInfoLocal;
	if (!WaveData || WaveDataSize < 12 || FMemory::Memcmp(WaveData, "RIFF", 4) != 0 || FMemory::Memcmp(WaveData + 8, "WAVE", 4) != 0)
	{
		return Refuse(ErrorMessage, TEXT("Invalid WAVE file: no RIFF/WAVE header."));
	}
	ChunkSizeValue = Read32(WaveData + 4);
	pChunkSize = &ChunkSizeValue;
	WaveDataEnd = WaveData + WaveDataSize;
	bool bFormat = false;
	bool bData = false;
	int64 Offset = 12;
	while (Offset + 8 <= WaveDataSize)
	{
		const uint8* Chunk = WaveData + Offset;
		const int64 Size = Read32(Chunk + 4);
		const int64 Available = FMath::Min<int64>(Size, WaveDataSize - Offset - 8);
		if (FMemory::Memcmp(Chunk, "fmt ", 4) == 0)
		{
			if (Available < 16)
			{
				return Refuse(ErrorMessage, TEXT("Invalid WAVE file: format chunk too short."));
			}
			FormatTagValue = Read16(Chunk + 8);
			ChannelsValue = Read16(Chunk + 10);
			SamplesPerSecValue = Read32(Chunk + 12);
			AvgBytesPerSecValue = Read32(Chunk + 16);
			BlockAlignValue = Read16(Chunk + 20);
			BitsPerSampleValue = Read16(Chunk + 22);
			pFormatTag = &FormatTagValue;
			pChannels = &ChannelsValue;
			pSamplesPerSec = &SamplesPerSecValue;
			pAvgBytesPerSec = &AvgBytesPerSecValue;
			pBlockAlign = &BlockAlignValue;
			pBitsPerSample = &BitsPerSampleValue;
			if (OutFormatHeader)
			{
				*OutFormatHeader = const_cast<uint8*>(Chunk + 8);
			}
			bFormat = true;
		}
		else if (FMemory::Memcmp(Chunk, "data", 4) == 0 && !bData)
		{
			WaveDataSizeValue = uint32(Size);
			pWaveDataSize = &WaveDataSizeValue;
			SampleDataStart = Chunk + 8;
			SampleDataSize = uint32(FMath::Max<int64>(Available, 0));
			SampleDataEnd = SampleDataStart + SampleDataSize;
			bData = true;
		}
		Offset += 8 + Size + (Size & 1);
	}
	if (!bFormat)
	{
		return Refuse(ErrorMessage, TEXT("Invalid WAVE file: no format chunk."));
	}
	if (!bData && !InHeaderDataOnly)
	{
		return Refuse(ErrorMessage, TEXT("Invalid WAVE file: no data chunk."));
	}
	return true;
}

bool USoundWave::GetImportedSoundWaveData(TArray<uint8>& OutRawPCMData, uint32& OutSampleRate, uint16& OutNumChannels) const
{
	if (!FileFormat.Equals(TEXT("wav"), ESearchCase::IgnoreCase))
	{
		return false;
	}
	// The engine reads the wave's whole bulk data for this too.
	const TArray<uint8> FileBytes = File.Load();
	FWaveModInfo Info;
	if (!Info.ReadWaveInfo(FileBytes.GetData(), FileBytes.Num())
		|| *Info.pFormatTag != 1 || *Info.pBitsPerSample != 16)
	{
		return false;
	}
	OutRawPCMData = TArray<uint8>(Info.SampleDataStart, int32(Info.SampleDataSize));
	OutSampleRate = *Info.pSamplesPerSec;
	OutNumChannels = *Info.pChannels;
	return true;
}
