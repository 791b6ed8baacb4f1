// The example project's level sequences for the level-sequence index: LS_Director (a director Blueprint,
// event tracks, possessable, spawnable and custom replaceable bindings) and LS_Plain (no director).
#pragma once

#include "CoreMinimal.h"
#include "Misc/Guid.h"

class AActor;
class UClass;
class UMovieScene;
class UObject;
class ULevelSequence;

namespace DemoLevelSequences
{
	// Bindings and director variables get fixed GUIDs so that writing the demo again gives byte-identical
	// files. Sequence numbers the demo's sequence, Item the binding or variable within it.
	FGuid FixedGuid(uint32 Sequence, uint32 Item);
	FGuid AddPossessable(UMovieScene& MovieScene, const FGuid& Guid, const FString& Name, UClass* Class);
	FGuid AddSpawnable(UMovieScene& MovieScene, const FGuid& Guid, const FString& Name, UObject& Template);

	ULevelSequence* MakeDirectorSequence(AActor* Hero);
	ULevelSequence* MakePlainSequence(AActor* Cube);
}
