// Stand-in for the engine's Sound/SoundWave.h: USoundWave, a sound asset imported from an audio file. The
// stand-in keeps the imported file (WAV, MP3, Ogg or FLAC) as it came, with what its header says.
#pragma once

#include "Sound/SoundBase.h"
#include "StandIn/BulkPayload.h"

UCLASS()
class ENGINE_API USoundWave : public USoundBase
{
	GENERATED_BODY()

public:
	USoundWave() = default;

	UPROPERTY(EditAnywhere, Category = Sound)
	bool bLooping = false;
	UPROPERTY(AssetRegistrySearchable, VisibleAnywhere, Category = Info)
	int32 NumChannels = 0;
	UPROPERTY(AssetRegistrySearchable, VisibleAnywhere, Category = Info)
	int32 SampleRate = 0;

	// The rate of the file it was imported from (the stand-in keeps one rate).
	uint32 GetImportedSampleRate() const { return uint32(SampleRate); }

	// Stand-in only: the imported file and its format ("wav", "mp3", "ogg", "flac"), kept as a bulk payload
	// (in memory when given as bytes; a file it was imported or loaded from stays out of memory until read).
	void SetStandInFile(TArray<uint8> Bytes, const FString& Format)
	{
		SetStandInPayload(StandIn::FBulkPayload::FromBytes(MoveTemp(Bytes)), Format);
	}
	void SetStandInPayload(StandIn::FBulkPayload Payload, const FString& Format)
	{
		File = MoveTemp(Payload);
		FileFormat = Format;
	}
	// The whole file in memory (a read of the payload).
	TArray<uint8> GetStandInFile() const { return File.Load(); }
	const StandIn::FBulkPayload& GetStandInPayload() const { return File; }
	const FString& GetStandInFormat() const { return FileFormat; }

	// The 16-bit PCM of the source the wave was imported from. The stand-in has it only for 16-bit
	// integer WAV sources (compressed sources would need a decoder): false for anything else.
	bool GetImportedSoundWaveData(TArray<uint8>& OutRawPCMData, uint32& OutSampleRate, uint16& OutNumChannels) const;

private:
	StandIn::FBulkPayload File;
	FString FileFormat;
};
