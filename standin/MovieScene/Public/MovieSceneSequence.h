// Stand-in for the engine's MovieSceneSequence.h: the base of sequence assets that own a movie scene.
#pragma once

#include "CoreMinimal.h"
#include "Misc/Guid.h"
#include "UObject/Object.h"

#ifndef MOVIESCENE_API
#define MOVIESCENE_API
#endif

class UMovieScene;
struct FMovieSceneBindingReferences;

UCLASS(Abstract)
class MOVIESCENE_API UMovieSceneSequence : public UObject
{
	GENERATED_BODY()

public:
	UMovieSceneSequence() = default;

	virtual UMovieScene* GetMovieScene() const { return nullptr; }
	// The binding of the movie scene that refers to the object (resolved in Context); the zero GUID when none does.
	virtual FGuid FindBindingFromObject(UObject* InObject, UObject* Context) const { return FGuid(); }
	virtual void BindPossessableObject(const FGuid& ObjectId, UObject& PossessedObject, UObject* Context) {}
	virtual bool CanPossessObject(UObject& Object, UObject* InPlaybackContext) const { return false; }
	// What the bindings resolve to, for sequences that keep binding references; null otherwise.
	virtual const FMovieSceneBindingReferences* GetBindingReferences() const { return nullptr; }
};
