// USoundFactory: WAV, MP3, Ogg and FLAC files become USoundWave assets that keep the file, with the channel
// count, rate and length their headers give.
#include "Factories/SoundFactory.h"

#include "Misc/Paths.h"
#include "Sound/SoundWave.h"
#include "StandIn/MediaFiles.h"
#include "StandIn/Reflection.h"
#include "UObject/UObjectGlobals.h"

STANDIN_BEGIN_CLASS(USoundFactory, UFactory, "/Script/AudioEditor")
STANDIN_END_CLASS()

namespace SoundFactoryLocal
{
	UObject* MakeSound(const StandIn::FBulkPayload& File, UObject* InParent, FName InName, EObjectFlags Flags, const FString& Type)
	{
		StandIn::FSoundFileInfo Info;
		FString Error;
		if (!StandIn::ReadSoundFile(File, Info, Error))
		{
			UE_LOG(LogTemp, Warning, TEXT("Sound import of %s refused: %s"), *InName.ToString(), *Error);
			return nullptr;
		}
		if (!Info.Format.Equals(Type, ESearchCase::IgnoreCase))
		{
			UE_LOG(LogTemp, Warning, TEXT("Sound import of %s refused: the bytes are %s, not .%s"), *InName.ToString(), *Info.Format, *Type);
			return nullptr;
		}
		USoundWave* Sound = NewObject<USoundWave>(InParent, InName, Flags);
		Sound->SetStandInPayload(File, Info.Format);
		Sound->NumChannels = Info.NumChannels;
		Sound->SampleRate = Info.SampleRate;
		Sound->Duration = float(Info.Duration);
		return Sound;
	}
}

USoundFactory::USoundFactory()
{
	SupportedClass = USoundWave::StaticClass();
	Formats.Add(TEXT("wav;Wave Audio File"));
	Formats.Add(TEXT("mp3;MPEG Layer 3 Audio File"));
	Formats.Add(TEXT("ogg;Ogg Vorbis or Opus Audio File"));
	Formats.Add(TEXT("flac;Free Lossless Audio Codec File"));
	bEditorImport = true;
}

UObject* USoundFactory::FactoryCreateFile(UClass* InClass, UObject* InParent, FName InName, EObjectFlags Flags, const FString& Filename,
	const TCHAR* Parms, FFeedbackContext* Warn, bool& bOutOperationCanceled)
{
	// The engine reads the file whole into the wave's bulk data; the stand-in keeps a copy of the file, read
	// only for its headers, so tests can tell a sound imported from its file from one carried in memory.
	bOutOperationCanceled = false;
	StandIn::FBulkPayload File;
	FString Error;
	if (!StandIn::FBulkPayload::CopyFromFile(Filename, File, Error))
	{
		UE_LOG(LogTemp, Warning, TEXT("Sound import of %s failed: %s"), *InName.ToString(), *Error);
		return nullptr;
	}
	return SoundFactoryLocal::MakeSound(File, InParent, InName, Flags, FPaths::GetExtension(Filename));
}

UObject* USoundFactory::FactoryCreateBinary(UClass* InClass, UObject* InParent, FName InName, EObjectFlags Flags, UObject* Context,
	const TCHAR* Type, const uint8*& Buffer, const uint8* BufferEnd, FFeedbackContext* Warn)
{
	TArray<uint8> Bytes;
	Bytes.Append(Buffer, static_cast<int32>(BufferEnd - Buffer));
	return SoundFactoryLocal::MakeSound(StandIn::FBulkPayload::FromBytes(MoveTemp(Bytes)), InParent, InName, Flags, Type);
}
