// Stand-in for the engine's LevelSequence.h: the level sequence asset, a movie scene whose possessables are
// bound to level objects by path.
#pragma once

#include "CoreMinimal.h"
#include "MovieSceneBindingReferences.h"
#include "MovieSceneSequence.h"

#ifndef LEVELSEQUENCE_API
#define LEVELSEQUENCE_API
#endif

class UBlueprint;
class UMovieScene;

UCLASS()
class LEVELSEQUENCE_API ULevelSequence : public UMovieSceneSequence
{
	GENERATED_BODY()

public:
	// Members the garbage collector cannot see as properties.
	static void AddReferencedObjects(UObject* InThis, FReferenceCollector& Collector);
	ULevelSequence() = default;

	// Gives the sequence its movie scene (what the asset factory does for a new asset).
	void Initialize();

	UMovieScene* GetMovieScene() const override { return MovieScene; }
	FGuid FindBindingFromObject(UObject* InObject, UObject* Context) const override;
	void BindPossessableObject(const FGuid& ObjectId, UObject& PossessedObject, UObject* Context) override;
	bool CanPossessObject(UObject& Object, UObject* InPlaybackContext) const override;
	const FMovieSceneBindingReferences* GetBindingReferences() const override { return &BindingReferences; }

	// The director Blueprint whose functions the sequence's events call; null when it has none.
	UBlueprint* GetDirectorBlueprint() const { return DirectorBlueprint; }
	void SetDirectorBlueprint(UBlueprint* NewDirectorBlueprint) { DirectorBlueprint = NewDirectorBlueprint; }

	UMovieScene* MovieScene = nullptr;
	UBlueprint* DirectorBlueprint = nullptr;
	FMovieSceneBindingReferences BindingReferences;
};
