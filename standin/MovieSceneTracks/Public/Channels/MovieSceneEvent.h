// Stand-in for the engine's Channels/MovieSceneEvent.h: one event that a sequence fires, naming the
// director function it calls.
#pragma once

#include "CoreMinimal.h"

class UFunction;

struct FMovieSceneEventPtrs
{
	// The function compiled for the event in the director's generated class; null until compiled.
	UFunction* Function = nullptr;
};

struct FMovieSceneEvent
{
	FMovieSceneEventPtrs Ptrs;
	// The name of the function the event calls, as stored with the event.
	FName FunctionName;
};
