// Stand-in for the engine's Audio.h: FWaveModInfo, the RIFF/WAVE header reader.
#pragma once

#include "CoreMinimal.h"

#ifndef ENGINE_API
#define ENGINE_API
#endif

struct ENGINE_API FWaveModInfo
{
	// Point at the header's values after a successful ReadWaveInfo. The stand-in keeps copies of the
	// little-endian fields (the engine points into the buffer), so reads are the same on any host.
	uint32* pChunkSize = nullptr;
	uint32* pSamplesPerSec = nullptr;
	uint32* pAvgBytesPerSec = nullptr;
	uint16* pBlockAlign = nullptr;
	uint16* pBitsPerSample = nullptr;
	uint16* pChannels = nullptr;
	uint16* pFormatTag = nullptr;
	uint32* pWaveDataSize = nullptr;
	// The "data" chunk inside the caller's buffer; its size is cut to what the buffer holds.
	const uint8* SampleDataStart = nullptr;
	const uint8* SampleDataEnd = nullptr;
	uint32 SampleDataSize = 0;
	const uint8* WaveDataEnd = nullptr;

	FWaveModInfo() = default;
	FWaveModInfo(const FWaveModInfo&) = delete;
	FWaveModInfo& operator=(const FWaveModInfo&) = delete;

	// Parses a RIFF/WAVE header with its "fmt " and "data" chunks; false (with a reason) otherwise.
	bool ReadWaveInfo(const uint8* WaveData, int32 WaveDataSize, FString* ErrorMessage = nullptr, bool InHeaderDataOnly = false, void** OutFormatHeader = nullptr);

private:
	uint32 ChunkSizeValue = 0;
	uint32 SamplesPerSecValue = 0;
	uint32 AvgBytesPerSecValue = 0;
	uint16 BlockAlignValue = 0;
	uint16 BitsPerSampleValue = 0;
	uint16 ChannelsValue = 0;
	uint16 FormatTagValue = 0;
	uint32 WaveDataSizeValue = 0;
};
