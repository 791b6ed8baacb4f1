// Small audio files of each format the stand-in's sound import reads, with what their headers say.
#pragma once

#include "CoreMinimal.h"

#include <initializer_list>

namespace SoundFileFixtures
{
	inline TArray<uint8> Bytes(std::initializer_list<uint8> List)
	{
		TArray<uint8> Out;
		Out.Append(List.begin(), int32(List.size()));
		return Out;
	}

	inline void PutLE(TArray<uint8>& Out, uint32 Value, int32 Count)
	{
		for (int32 Index = 0; Index < Count; ++Index)
		{
			Out.Add(uint8(Value >> (8 * Index)));
		}
	}

	// PCM, 16 bits: one second is Rate * Channels * 2 bytes.
	inline TArray<uint8> Wav(int32 Rate, int32 Channels, double Seconds)
	{
		const uint32 DataBytes = uint32(Rate * Channels * 2 * Seconds);
		TArray<uint8> Out = Bytes({'R', 'I', 'F', 'F'});
		PutLE(Out, 36 + DataBytes, 4);
		Out.Append(Bytes({'W', 'A', 'V', 'E', 'f', 'm', 't', ' '}));
		PutLE(Out, 16, 4);
		PutLE(Out, 1, 2);
		PutLE(Out, Channels, 2);
		PutLE(Out, Rate, 4);
		PutLE(Out, Rate * Channels * 2, 4);
		PutLE(Out, Channels * 2, 2);
		PutLE(Out, 16, 2);
		Out.Append(Bytes({'d', 'a', 't', 'a'}));
		PutLE(Out, DataBytes, 4);
		Out.AddZeroed(DataBytes);
		return Out;
	}

	// fLaC and a STREAMINFO block: 44100 Hz, 2 channels, 16 bits, 88200 samples (2 s).
	inline TArray<uint8> Flac()
	{
		TArray<uint8> Out = Bytes({'f', 'L', 'a', 'C', 0x80, 0, 0, 34, 0x10, 0x00, 0x10, 0x00, 0, 0, 0, 0, 0, 0});
		// 20 bits rate (0x0AC44), 3 bits channels-1 (1), 5 bits bps-1 (15), 36 bits samples (88200).
		Out.Append(Bytes({0x0A, 0xC4, 0x42, 0xF0, 0x00, 0x01, 0x58, 0x88}));
		Out.AddZeroed(16);
		return Out;
	}

	// One Ogg page with a Vorbis identification header (48000 Hz, mono) and granule 96000 (2 s).
	inline TArray<uint8> OggVorbis()
	{
		TArray<uint8> Out = Bytes({'O', 'g', 'g', 'S', 0, 2});
		PutLE(Out, 96000, 4);
		PutLE(Out, 0, 4);
		Out.AddZeroed(12);
		Out.Add(1);
		Out.Add(30);
		Out.Append(Bytes({1, 'v', 'o', 'r', 'b', 'i', 's', 0, 0, 0, 0, 1}));
		PutLE(Out, 48000, 4);
		Out.AddZeroed(14);
		return Out;
	}

	// An ID3 tag, then MPEG-1 layer III frames at 128 kbit/s, 44100 Hz, joint stereo: 16000 bytes after
	// the tag make one second.
	inline TArray<uint8> Mp3()
	{
		TArray<uint8> Out = Bytes({'I', 'D', '3', 4, 0, 0, 0, 0, 0, 10});
		Out.AddZeroed(10);
		for (int32 Frame = 0; Frame < 16000 / 4; ++Frame)
		{
			Out.Append(Bytes({0xFF, 0xFB, 0x90, 0x40}));
		}
		return Out;
	}
}
