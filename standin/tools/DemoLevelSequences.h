// The example project's level sequences for the level-sequence index: LS_Director (a director Blueprint,
// event tracks, possessable, spawnable and custom replaceable bindings) and LS_Plain (no director).
#pragma once

class AActor;
class ULevelSequence;

namespace DemoLevelSequences
{
	ULevelSequence* MakeDirectorSequence(AActor* Hero);
	ULevelSequence* MakePlainSequence(AActor* Cube);
}
