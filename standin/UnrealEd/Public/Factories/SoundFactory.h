// Stand-in for the engine's Factories/SoundFactory.h (the AudioEditor module's importer of audio files as
// sound waves; the stand-in builds it with UnrealEd). WAV, MP3, Ogg and FLAC files are checked by their
// headers (StandIn::ReadSoundFile); a file whose bytes are not what its extension says makes nothing.
#pragma once

#include "CoreMinimal.h"
#include "Factories/Factory.h"

UCLASS(HideCategories = Object, MinimalAPI)
class USoundFactory : public UFactory
{
	GENERATED_BODY()

public:
	UNREALED_API USoundFactory();

	UNREALED_API UObject* FactoryCreateFile(UClass* InClass, UObject* InParent, FName InName, EObjectFlags Flags, const FString& Filename,
		const TCHAR* Parms, FFeedbackContext* Warn, bool& bOutOperationCanceled) override;
	UNREALED_API UObject* FactoryCreateBinary(UClass* InClass, UObject* InParent, FName InName, EObjectFlags Flags, UObject* Context,
		const TCHAR* Type, const uint8*& Buffer, const uint8* BufferEnd, FFeedbackContext* Warn) override;
};
