// UMovieScene, its tracks, sections and channels.
#include "MovieScene.h"

#include "Channels/MovieSceneDoubleChannel.h"
#include "Dom/JsonObject.h"
#include "Modules/ModuleManager.h"
#include "MovieSceneSection.h"
#include "MovieSceneSequence.h"
#include "StandIn/Reflection.h"
#include "UObject/Package.h"
#include "UObject/UObjectGlobals.h"

// Registers the sequence classes and implements the data model below them: a movie scene holds
// tracks, tracks hold sections, and sections expose channels of keys. Possessables and spawnables
// are tied to their bindings by GUID alone, and lookups are linear searches that return the first
// match. Tracks are made with the movie scene as outer, then listed either at top level or in a
// binding. The AddReferencedObjects functions report these plain pointers to the garbage
// collector, so a new container of objects must be reported there too.
STANDIN_BEGIN_CLASS(UMovieSceneSequence, UObject, "/Script/MovieScene")
	STANDIN_CLASS_FLAGS(CLASS_Abstract);
STANDIN_END_CLASS()

STANDIN_BEGIN_CLASS(UMovieSceneSection, UObject, "/Script/MovieScene")
	STANDIN_CLASS_FLAGS(CLASS_Abstract);
STANDIN_END_CLASS()

STANDIN_BEGIN_CLASS(UMovieSceneTrack, UObject, "/Script/MovieScene")
	STANDIN_CLASS_FLAGS(CLASS_Abstract);
STANDIN_END_CLASS()

STANDIN_BEGIN_CLASS(UMovieScene, UObject, "/Script/MovieScene")
STANDIN_END_CLASS()

namespace
{
	// Keys at one time keep the order they were added in.
	int32 InsertMovieSceneKey(TArray<FFrameNumber>& Times, TArray<FMovieSceneDoubleValue>& Values, FFrameNumber Time, const FMovieSceneDoubleValue& Value)
	{
		// Finds the first key later than Time. With times 0, 10, 10, 20, a new key at 10 gets
		// index 3, behind both equal ones.
		int32 Index = 0;
		while (Index < Times.Num() && Times[Index] <= Time)
		{
			++Index;
		}
		// Times and Values are parallel arrays, so both inserts must use the same index.
		Times.Insert(Time, Index);
		Values.Insert(Value, Index);
		return Index;
	}
}

int32 FMovieSceneDoubleChannel::AddCubicKey(FFrameNumber InTime, double InValue, ERichCurveTangentMode TangentMode, const FMovieSceneTangentData& Tangent)
{
	FMovieSceneDoubleValue Value;
	Value.Value = InValue;
	Value.InterpMode = RCIM_Cubic;
	Value.TangentMode = TangentMode;
	Value.Tangent = Tangent;
	return InsertMovieSceneKey(Data.Times, Data.Values, InTime, Value);
}

int32 FMovieSceneDoubleChannel::AddLinearKey(FFrameNumber InTime, double InValue)
{
	// The tangent fields keep their defaults here, as the caller gives none.
	FMovieSceneDoubleValue Value;
	Value.Value = InValue;
	Value.InterpMode = RCIM_Linear;
	return InsertMovieSceneKey(Data.Times, Data.Values, InTime, Value);
}

FFrameNumber UMovieSceneSection::GetInclusiveStartFrame() const
{
	const TRangeBound<FFrameNumber> Lower = SectionRange.GetLowerBound();
	// Frames are whole numbers, so an exclusive lower bound of 9 means that the section starts at
	// 10.
	return Lower.IsInclusive() ? Lower.GetValue() : Lower.GetValue() + 1;
}

FFrameNumber UMovieSceneSection::GetExclusiveEndFrame() const
{
	const TRangeBound<FFrameNumber> Upper = SectionRange.GetUpperBound();
	// The end is one past the last frame: an inclusive upper bound of 99 gives 100.
	return Upper.IsInclusive() ? Upper.GetValue() + 1 : Upper.GetValue();
}

// Writes one array per double channel, in proxy order, with a [frame, value] pair per key.
// Interpolation and tangents are not stored. StandInLoadData reads this same layout, so the two
// must change together.
void UMovieSceneSection::StandInSaveData(FJsonObject& Data) const
{
	TArray<TSharedPtr<FJsonValue>> Channels;
	for (FMovieSceneDoubleChannel* Channel : ChannelProxy.GetChannels<FMovieSceneDoubleChannel>())
	{
		TArray<TSharedPtr<FJsonValue>> Keys;
		const FMovieSceneDoubleChannel::FData& Keyed = Channel->GetData();
		for (int32 Index = 0; Index < Keyed.Times.Num(); ++Index)
		{
			Keys.Add(MakeShared<FJsonValueArray>(TArray<TSharedPtr<FJsonValue>>{
				MakeShared<FJsonValueNumber>(Keyed.Times[Index].Value), MakeShared<FJsonValueNumber>(Keyed.Values[Index].Value)}));
		}
		Channels.Add(MakeShared<FJsonValueArray>(Keys));
	}
	// A section without double channels gets no field at all, which loading takes as nothing to
	// do.
	if (Channels.Num() > 0)
	{
		Data.SetArrayField(TEXT("double_channels"), Channels);
	}
}

void UMovieSceneSection::StandInLoadData(const FJsonObject& Data)
{
	const TArray<TSharedPtr<FJsonValue>>* Channels = nullptr;
	if (!Data.TryGetArrayField(TEXT("double_channels"), Channels))
	{
		return;
	}
	const TArrayView<FMovieSceneDoubleChannel*> Own = ChannelProxy.GetChannels<FMovieSceneDoubleChannel>();
	// Channels are matched by position, so the section must already expose them in the order they
	// were saved. Surplus saved channels are ignored, and surplus channels of the section keep
	// their keys.
	for (int32 ChannelIndex = 0; ChannelIndex < Channels->Num() && ChannelIndex < Own.Num(); ++ChannelIndex)
	{
		// Loaded keys replace the existing ones instead of being merged with them.
		Own[ChannelIndex]->Reset();
		for (const TSharedPtr<FJsonValue>& Key : (*Channels)[ChannelIndex]->AsArray())
		{
			const TArray<TSharedPtr<FJsonValue>>& Pair = Key->AsArray();
			if (Pair.Num() == 2)
			{
				// Keys come back as cubic with automatic tangents, the defaults of AddCubicKey.
				Own[ChannelIndex]->AddCubicKey(FFrameNumber(static_cast<int32>(Pair[0]->AsNumber())), Pair[1]->AsNumber());
			}
		}
	}
}

UMovieSceneSection* UMovieSceneTrack::CreateNewSection()
{
	UClass* SectionClass = GetStandInSectionClass();
	// The track is the section's outer, but the section is not in Sections until AddSection is
	// called. A track without a section class yields null.
	return SectionClass ? NewObject<UMovieSceneSection>(this, SectionClass, NAME_None, RF_Transactional | RF_Transient) : nullptr;
}

void UMovieSceneTrack::AddSection(UMovieSceneSection& Section)
{
	// Adding the same section twice leaves one entry.
	Sections.AddUnique(&Section);
}

void UMovieSceneTrack::RemoveSection(UMovieSceneSection& Section)
{
	Sections.Remove(&Section);
}

void UMovieScene::SetPlaybackRange(const TRange<FFrameNumber>& NewRange, bool bAlwaysMarkDirty)
{
	// Compared before the assignment, since afterwards the old range is gone.
	const bool bChanged = !(PlaybackRange == NewRange);
	PlaybackRange = NewRange;
	if (bChanged || bAlwaysMarkDirty)
	{
		MarkPackageDirty();
	}
}

void UMovieScene::SetPlaybackRange(FFrameNumber Start, int32 Duration, bool bAlwaysMarkDirty)
{
	// The end is exclusive: start 10 with duration 5 covers frames 10 to 14.
	SetPlaybackRange(TRange<FFrameNumber>(Start, Start + Duration), bAlwaysMarkDirty);
}

FGuid UMovieScene::AddPossessable(const FString& Name, UClass* Class)
{
	FMovieScenePossessable& Possessable = Possessables.Add_GetRef(FMovieScenePossessable(Name, Class));
	// The binding takes the GUID that the possessable's constructor made; this shared GUID is the
	// only link between the two. The reference stays valid because the append goes to a different
	// array.
	ObjectBindings.Add(FMovieSceneBinding(Possessable.GetGuid(), Name));
	return Possessable.GetGuid();
}

void UMovieScene::AddPossessable(const FMovieScenePossessable& Possessable, const FMovieSceneBinding& Binding)
{
	// Neither the GUIDs' agreement nor their uniqueness is checked; the caller has to ensure both.
	Possessables.Add(Possessable);
	ObjectBindings.Add(Binding);
}

FGuid UMovieScene::AddSpawnable(const FString& Name, UObject& ObjectTemplate)
{
	FMovieSceneSpawnable& Spawnable = Spawnables.Add_GetRef(FMovieSceneSpawnable(Name, &ObjectTemplate));
	ObjectBindings.Add(FMovieSceneBinding(Spawnable.GetGuid(), Name));
	return Spawnable.GetGuid();
}

void UMovieScene::AddSpawnable(const FMovieSceneSpawnable& Spawnable, const FMovieSceneBinding& Binding)
{
	Spawnables.Add(Spawnable);
	ObjectBindings.Add(Binding);
}

// The result points into the array, so it must not be kept across a call that adds possessables.
// The same holds for FindSpawnable and FindBinding with their arrays.
FMovieScenePossessable* UMovieScene::FindPossessable(const FGuid& Guid)
{
	for (FMovieScenePossessable& Possessable : Possessables)
	{
		if (Possessable.GetGuid() == Guid)
		{
			return &Possessable;
		}
	}
	return nullptr;
}

FMovieSceneSpawnable* UMovieScene::FindSpawnable(const FGuid& Guid)
{
	for (FMovieSceneSpawnable& Spawnable : Spawnables)
	{
		if (Spawnable.GetGuid() == Guid)
		{
			return &Spawnable;
		}
	}
	return nullptr;
}

FMovieSceneBinding* UMovieScene::FindBinding(const FGuid& Guid)
{
	for (FMovieSceneBinding& Binding : ObjectBindings)
	{
		if (Binding.GetObjectGuid() == Guid)
		{
			return &Binding;
		}
	}
	return nullptr;
}

bool UMovieScene::AddGivenBinding(const FMovieSceneBinding& Binding)
{
	// Refusing a second binding with the same GUID matters because FindBinding would never reach
	// it.
	if (FindBinding(Binding.GetObjectGuid()))
	{
		return false;
	}
	ObjectBindings.Add(Binding);
	return true;
}

UMovieSceneTrack* UMovieScene::FindTrack(TSubclassOf<UMovieSceneTrack> TrackClass) const
{
	for (UMovieSceneTrack* Track : Tracks)
	{
		// A null class matches nothing, and subclasses of the class count as matches.
		if (Track && TrackClass.Get() && Track->IsA(TrackClass.Get()))
		{
			return Track;
		}
	}
	return nullptr;
}

UMovieSceneTrack* UMovieScene::FindTrack(TSubclassOf<UMovieSceneTrack> TrackClass, const FGuid& ObjectGuid, const FName& TrackName) const
{
	for (const FMovieSceneBinding& Binding : ObjectBindings)
	{
		if (Binding.GetObjectGuid() != ObjectGuid)
		{
			continue;
		}
		// The search goes on after a binding without a fitting track, so a later binding with the
		// same GUID can still supply one.
		for (UMovieSceneTrack* Track : Binding.GetTracks())
		{
			if (Track && TrackClass.Get() && Track->IsA(TrackClass.Get()) && (TrackName.IsNone() || Track->GetTrackName() == TrackName))
			{
				return Track;
			}
		}
	}
	return nullptr;
}

UMovieSceneTrack* UMovieScene::MakeTrack(UClass* TrackClass)
{
	// The class is checked before creation: null, a class that is no track and an abstract track
	// class all give null.
	if (!TrackClass || !TrackClass->IsChildOf(UMovieSceneTrack::StaticClass()) || TrackClass->HasAnyClassFlags(CLASS_Abstract))
	{
		return nullptr;
	}
	return NewObject<UMovieSceneTrack>(this, TrackClass, NAME_None, RF_Transactional | RF_Transient);
}

UMovieSceneTrack* UMovieScene::AddTrack(TSubclassOf<UMovieSceneTrack> TrackClass)
{
	UMovieSceneTrack* Track = MakeTrack(TrackClass.Get());
	// A null track is ignored by AddGivenTrack, so a refused class just returns null.
	AddGivenTrack(Track);
	return Track;
}

UMovieSceneTrack* UMovieScene::AddTrack(TSubclassOf<UMovieSceneTrack> TrackClass, const FGuid& ObjectGuid)
{
	// Checked before the track is made, so an unknown GUID leaves no unlisted track behind.
	if (!FindBinding(ObjectGuid))
	{
		return nullptr;
	}
	UMovieSceneTrack* Track = MakeTrack(TrackClass.Get());
	if (Track)
	{
		AddGivenTrack(Track, ObjectGuid);
	}
	return Track;
}

bool UMovieScene::AddGivenTrack(UMovieSceneTrack* Track, const FGuid& ObjectGuid)
{
	FMovieSceneBinding* Binding = FindBinding(ObjectGuid);
	if (!Track || !Binding)
	{
		return false;
	}
	Binding->AddTrack(*Track);
	return true;
}

IMPLEMENT_MODULE(FDefaultModuleImpl, MovieScene)

void UMovieScene::AddReferencedObjects(UObject* InThis, FReferenceCollector& Collector)
{
	UMovieScene* This = static_cast<UMovieScene*>(InThis);
	Collector.AddReferencedObjects(This->Tracks, This);
	for (FMovieSceneSpawnable& Spawnable : This->Spawnables)
	{
		// The template is held only by a plain pointer in a struct, so without this report it
		// could be collected while still in use.
		Collector.AddReferencedObject(Spawnable.ObjectTemplate, This);
	}
	for (FMovieSceneBinding& Binding : This->ObjectBindings)
	{
		// Tracks on bindings are not in the top-level list, so they need a report of their own.
		Collector.AddReferencedObjects(Binding.Tracks, This);
	}
	UObject::AddReferencedObjects(InThis, Collector);
}

void UMovieSceneTrack::AddReferencedObjects(UObject* InThis, FReferenceCollector& Collector)
{
	UMovieSceneTrack* This = static_cast<UMovieSceneTrack*>(InThis);
	Collector.AddReferencedObjects(This->Sections, This);
	UObject::AddReferencedObjects(InThis, Collector);
}
