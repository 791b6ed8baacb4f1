// Stand-in for the engine's MovieSceneBindingReferences.h: what each binding GUID of a sequence resolves
// to. One GUID may have several references (indexes 0, 1, ...), each a located object or a custom binding.
#pragma once

#include "CoreMinimal.h"
#include "Containers/ArrayView.h"
#include "Misc/Guid.h"

#ifndef MOVIESCENE_API
#define MOVIESCENE_API
#endif

class UMovieSceneCustomBinding;

struct FMovieSceneBindingReference
{
	FGuid ID;
	UMovieSceneCustomBinding* CustomBinding = nullptr;
	// Stand-in only: the bound object's path, in place of the engine's object locator.
	FString StandInObjectPath;
};

struct MOVIESCENE_API FMovieSceneBindingReferences
{
	TArrayView<const FMovieSceneBindingReference> GetReferences() const { return References; }
	// The custom binding of the GUID's reference at that index; null when there is none.
	UMovieSceneCustomBinding* GetCustomBinding(const FGuid& ObjectId, int32 BindingIndex) const;
	// Appends a reference to an object by path.
	void AddBinding(const FGuid& ObjectId, const FString& ObjectPath);
	// Replaces the custom binding of the GUID's reference at that index, appending a reference when the
	// GUID has fewer.
	void AddOrReplaceBinding(const FGuid& ObjectId, UMovieSceneCustomBinding* NewCustomBinding, int32 BindingIndex);

	TArray<FMovieSceneBindingReference> References;
};
