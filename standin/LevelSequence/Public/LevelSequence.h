// Stand-in for the engine's LevelSequence.h: the level sequence asset, a movie scene whose possessables are
// bound to level objects by path.
#pragma once

#include "CoreMinimal.h"
#include "MovieSceneSequence.h"

#ifndef LEVELSEQUENCE_API
#define LEVELSEQUENCE_API
#endif

class UMovieScene;

UCLASS()
class LEVELSEQUENCE_API ULevelSequence : public UMovieSceneSequence
{
	GENERATED_BODY()

public:
	ULevelSequence() = default;

	// Gives the sequence its movie scene (what the asset factory does for a new asset).
	void Initialize();

	UMovieScene* GetMovieScene() const override { return MovieScene; }
	FGuid FindBindingFromObject(UObject* InObject, UObject* Context) const override;
	void BindPossessableObject(const FGuid& ObjectId, UObject& PossessedObject, UObject* Context) override;
	bool CanPossessObject(UObject& Object, UObject* InPlaybackContext) const override;

	UMovieScene* MovieScene = nullptr;

	// Stand-in only: the bound objects' paths by binding, as the engine's binding references keep them.
	struct FStandInBindingReference
	{
		FGuid Guid;
		FString ObjectPath;
	};
	TArray<FStandInBindingReference> BindingReferences;
};
