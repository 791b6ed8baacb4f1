// Stand-in for the engine's Bindings/MovieSceneCustomBinding.h: a binding that resolves its object itself
// (spawnable and replaceable families, or anything a project defines).
#pragma once

#include "CoreMinimal.h"
#include "Internationalization/Text.h"
#include "UObject/Object.h"

#ifndef MOVIESCENE_API
#define MOVIESCENE_API
#endif

UCLASS(Abstract, DefaultToInstanced, EditInlineNew)
class MOVIESCENE_API UMovieSceneCustomBinding : public UObject
{
	GENERATED_BODY()

public:
	UMovieSceneCustomBinding() = default;

	// The most specific class of the bound object; null when it does not know.
	virtual UClass* GetBoundObjectClass() const { return StandInBoundClass; }
	// The label the binding shows for its own kind.
	virtual FText GetBindingTypePrettyName() const { return StandInPrettyName; }

	// Stand-in only: what the two questions above answer (kept in the sequence's package file).
	UClass* StandInBoundClass = nullptr;
	FText StandInPrettyName;
};

UCLASS(Abstract)
class MOVIESCENE_API UMovieSceneSpawnableBindingBase : public UMovieSceneCustomBinding
{
	GENERATED_BODY()

public:
	UMovieSceneSpawnableBindingBase() = default;
};

UCLASS(Abstract)
class MOVIESCENE_API UMovieSceneReplaceableBindingBase : public UMovieSceneCustomBinding
{
	GENERATED_BODY()

public:
	UMovieSceneReplaceableBindingBase() = default;
};

// The engine's actor flavours of both families.
UCLASS()
class MOVIESCENE_API UMovieSceneSpawnableActorBinding : public UMovieSceneSpawnableBindingBase
{
	GENERATED_BODY()

public:
	UMovieSceneSpawnableActorBinding() = default;
};

UCLASS()
class MOVIESCENE_API UMovieSceneReplaceableActorBinding : public UMovieSceneReplaceableBindingBase
{
	GENERATED_BODY()

public:
	UMovieSceneReplaceableActorBinding() = default;
};
