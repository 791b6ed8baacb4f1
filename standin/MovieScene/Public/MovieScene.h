// Stand-in for the engine's MovieScene.h: UMovieScene, a sequence's frame rates, playback range,
// possessables, spawnables, object bindings with their tracks, and top-level tracks.
#pragma once

#include "CoreMinimal.h"
#include "Math/Range.h"
#include "Misc/FrameNumber.h"
#include "Misc/FrameRate.h"
#include "Misc/Guid.h"
#include "Templates/SubclassOf.h"
#include "UObject/Object.h"
#include "MovieSceneTrack.h"

#ifndef MOVIESCENE_API
#define MOVIESCENE_API
#endif

// An object the sequence animates without owning it (a level actor), found through the sequence's bindings.
struct FMovieScenePossessable
{
	FMovieScenePossessable() = default;
	FMovieScenePossessable(const FString& InName, UClass* InPossessedObjectClass)
		: Guid(FGuid::NewGuid()), Name(InName), PossessedObjectClass(InPossessedObjectClass) {}

	const FGuid& GetGuid() const { return Guid; }
	const FString& GetName() const { return Name; }
	void SetName(const FString& InName) { Name = InName; }
	UClass* GetPossessedObjectClass() const { return PossessedObjectClass; }

	FGuid Guid;
	FString Name;
	UClass* PossessedObjectClass = nullptr;
};

// An object the sequence spawns itself from a template.
struct FMovieSceneSpawnable
{
	FMovieSceneSpawnable() = default;
	FMovieSceneSpawnable(const FString& InName, UObject* InTemplate) : Guid(FGuid::NewGuid()), Name(InName), ObjectTemplate(InTemplate) {}

	const FGuid& GetGuid() const { return Guid; }
	const FString& GetName() const { return Name; }
	UObject* GetObjectTemplate() const { return ObjectTemplate; }

	FGuid Guid;
	FString Name;
	UObject* ObjectTemplate = nullptr;
};

// The tracks of one object binding.
struct FMovieSceneBinding
{
	FMovieSceneBinding() = default;
	FMovieSceneBinding(const FGuid& InObjectGuid, const FString& InName) : ObjectGuid(InObjectGuid), BindingName(InName) {}

	const FGuid& GetObjectGuid() const { return ObjectGuid; }
	const FString& GetName() const { return BindingName; }
	const TArray<UMovieSceneTrack*>& GetTracks() const { return Tracks; }
	void AddTrack(UMovieSceneTrack& Track) { Tracks.Add(&Track); }

	FGuid ObjectGuid;
	FString BindingName;
	TArray<UMovieSceneTrack*> Tracks;
};

UCLASS()
class MOVIESCENE_API UMovieScene : public UObject
{
	GENERATED_BODY()

public:
	// Members the garbage collector cannot see as properties.
	static void AddReferencedObjects(UObject* InThis, FReferenceCollector& Collector);
	UMovieScene() = default;

	FFrameRate GetTickResolution() const { return TickResolution; }
	void SetTickResolutionDirectly(FFrameRate InTickResolution) { TickResolution = InTickResolution; }
	FFrameRate GetDisplayRate() const { return DisplayRate; }
	void SetDisplayRate(FFrameRate InDisplayRate) { DisplayRate = InDisplayRate; }

	TRange<FFrameNumber> GetPlaybackRange() const { return PlaybackRange; }
	// Marks the package dirty when the range changes, or always with bAlwaysMarkDirty.
	void SetPlaybackRange(const TRange<FFrameNumber>& NewRange, bool bAlwaysMarkDirty = true);
	// [Start, Start + Duration).
	void SetPlaybackRange(FFrameNumber Start, int32 Duration, bool bAlwaysMarkDirty = true);

	// A new possessable with a new GUID and an empty binding for it; its GUID.
	FGuid AddPossessable(const FString& Name, UClass* Class);
	// A possessable with its binding, both as given (the binding's GUID is the possessable's).
	void AddPossessable(const FMovieScenePossessable& Possessable, const FMovieSceneBinding& Binding);
	FGuid AddSpawnable(const FString& Name, UObject& ObjectTemplate);
	// A spawnable with its binding, both as given (the binding's GUID is the spawnable's).
	void AddSpawnable(const FMovieSceneSpawnable& Spawnable, const FMovieSceneBinding& Binding);
	FMovieScenePossessable* FindPossessable(const FGuid& Guid);
	FMovieSceneSpawnable* FindSpawnable(const FGuid& Guid);
	int32 GetPossessableCount() const { return Possessables.Num(); }
	FMovieScenePossessable& GetPossessable(int32 Index) { return Possessables[Index]; }
	int32 GetSpawnableCount() const { return Spawnables.Num(); }
	FMovieSceneSpawnable& GetSpawnable(int32 Index) { return Spawnables[Index]; }

	const TArray<FMovieSceneBinding>& GetBindings() const { return ObjectBindings; }
	FMovieSceneBinding* FindBinding(const FGuid& Guid);
	// Adds a binding of its own (as the engine's binding editing does); false when one with that GUID exists.
	bool AddGivenBinding(const FMovieSceneBinding& Binding);

	// The top-level track of that class (or a subclass), or null.
	UMovieSceneTrack* FindTrack(TSubclassOf<UMovieSceneTrack> TrackClass) const;
	// The track of that class on the binding (with that name unless NAME_None), or null.
	UMovieSceneTrack* FindTrack(TSubclassOf<UMovieSceneTrack> TrackClass, const FGuid& ObjectGuid, const FName& TrackName = NAME_None) const;
	// A new top-level track; null for a class that is no track.
	UMovieSceneTrack* AddTrack(TSubclassOf<UMovieSceneTrack> TrackClass);
	// A new track on the binding; null when the movie scene has no binding with that GUID.
	UMovieSceneTrack* AddTrack(TSubclassOf<UMovieSceneTrack> TrackClass, const FGuid& ObjectGuid);
	void AddGivenTrack(UMovieSceneTrack* Track) { if (Track) { Tracks.Add(Track); } }
	bool AddGivenTrack(UMovieSceneTrack* Track, const FGuid& ObjectGuid);

	template <typename TrackClass>
	TrackClass* FindTrack() const { return static_cast<TrackClass*>(FindTrack(TrackClass::StaticClass())); }
	template <typename TrackClass>
	TrackClass* FindTrack(const FGuid& ObjectGuid, const FName& TrackName = NAME_None) const
	{
		return static_cast<TrackClass*>(FindTrack(TrackClass::StaticClass(), ObjectGuid, TrackName));
	}
	template <typename TrackClass>
	TrackClass* AddTrack() { return static_cast<TrackClass*>(AddTrack(TrackClass::StaticClass())); }
	template <typename TrackClass>
	TrackClass* AddTrack(const FGuid& ObjectGuid) { return static_cast<TrackClass*>(AddTrack(TrackClass::StaticClass(), ObjectGuid)); }

	// The top-level tracks (bound to no object).
	const TArray<UMovieSceneTrack*>& GetTracks() const { return Tracks; }

private:
	UMovieSceneTrack* MakeTrack(UClass* TrackClass);

	FFrameRate TickResolution = FFrameRate(60000, 1);
	FFrameRate DisplayRate = FFrameRate(30, 1);
	TRange<FFrameNumber> PlaybackRange = TRange<FFrameNumber>(FFrameNumber(0), FFrameNumber(0));
	TArray<FMovieScenePossessable> Possessables;
	TArray<FMovieSceneSpawnable> Spawnables;
	TArray<FMovieSceneBinding> ObjectBindings;
	TArray<UMovieSceneTrack*> Tracks;
};
