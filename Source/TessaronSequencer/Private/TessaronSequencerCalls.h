#pragma once

#include "CoreMinimal.h"
#include "TessaronActionTypes.h"

class AActor;
class ULevelSequence;
class UMovieScene;

// The steps several handlers open with; each gives false with the error result set.
namespace TessaronSequencer
{
	// A parameters object with a readable `sequence_path`, and the sequence it names.
	bool ReadAndLoadSequence(const TSharedPtr<FJsonObject>& Params, ULevelSequence*& OutSequence, FTessaronActionResult& OutError);
	// The sequence at the path (already read) and its movie scene.
	bool LoadSequenceWithScene(const FString& SequencePath, ULevelSequence*& OutSequence, UMovieScene*& OutScene, FTessaronActionResult& OutError);
	// The binding of the actor with that label, added when missing; NotFoundFormat names the actor (one %s).
	bool BindActorByLabel(ULevelSequence& Sequence, const FString& Label, const TCHAR* NotFoundFormat, FGuid& OutGuid, FTessaronActionResult& OutError,
		AActor** OutActor = nullptr);
}
