// Stand-in for the engine's MovieSceneTrack.h: a track of sections, on a binding or at the top of a movie scene.
#pragma once

#include "CoreMinimal.h"
#include "UObject/Object.h"

#ifndef MOVIESCENE_API
#define MOVIESCENE_API
#endif

class UMovieSceneSection;

UCLASS(Abstract)
class MOVIESCENE_API UMovieSceneTrack : public UObject
{
	GENERATED_BODY()

public:
	// Members the garbage collector cannot see as properties.
	static void AddReferencedObjects(UObject* InThis, FReferenceCollector& Collector);
	UMovieSceneTrack() = default;

	const TArray<UMovieSceneSection*>& GetAllSections() const { return Sections; }
	// A new section of the track's own kind, not yet added to it.
	virtual UMovieSceneSection* CreateNewSection();
	virtual void AddSection(UMovieSceneSection& Section);
	virtual void RemoveSection(UMovieSceneSection& Section);
	virtual bool SupportsMultipleRows() const { return false; }
	virtual FName GetTrackName() const { return NAME_None; }
	bool IsEmpty() const { return Sections.Num() == 0; }

protected:
	// The class of the sections CreateNewSection makes; null: the track makes none.
	virtual UClass* GetStandInSectionClass() const { return nullptr; }

	TArray<UMovieSceneSection*> Sections;
};
