// The event track, its trigger and repeater sections, and how their events are kept in package files.
#include "Channels/MovieSceneEventChannel.h"
#include "Dom/JsonObject.h"
#include "Sections/MovieSceneEventRepeaterSection.h"
#include "Sections/MovieSceneEventTriggerSection.h"
#include "StandIn/Reflection.h"
#include "Tracks/MovieSceneEventTrack.h"
#include "UObject/Class.h"
#include "UObject/UObjectGlobals.h"

STANDIN_BEGIN_CLASS(UMovieSceneEventTriggerSection, UMovieSceneSection, "/Script/MovieSceneTracks")
STANDIN_END_CLASS()
STANDIN_BEGIN_CLASS(UMovieSceneEventRepeaterSection, UMovieSceneSection, "/Script/MovieSceneTracks")
STANDIN_END_CLASS()
STANDIN_BEGIN_CLASS(UMovieSceneEventTrack, UMovieSceneTrack, "/Script/MovieSceneTracks")
STANDIN_END_CLASS()

void FMovieSceneEventChannel::AddKey(FFrameNumber Time, const FMovieSceneEvent& Event)
{
	int32 Index = 0;
	while (Index < Data.Times.Num() && Data.Times[Index].Value <= Time.Value)
	{
		++Index;
	}
	Data.Times.Insert(Time, Index);
	Data.Values.Insert(Event, Index);
}

namespace MovieSceneEventData
{
	// The stored name and, when compiled, the path of the function the event calls.
	TSharedPtr<FJsonObject> SaveEvent(const FMovieSceneEvent& Event)
	{
		TSharedPtr<FJsonObject> Object = MakeShared<FJsonObject>();
		Object->SetStringField(TEXT("function_name"), Event.FunctionName.IsNone() ? FString() : Event.FunctionName.ToString());
		if (Event.Ptrs.Function)
		{
			Object->SetStringField(TEXT("function"), Event.Ptrs.Function->GetPathName());
		}
		return Object;
	}

	FMovieSceneEvent LoadEvent(const FJsonObject& Object)
	{
		FMovieSceneEvent Event;
		FString Name;
		if (Object.TryGetStringField(TEXT("function_name"), Name) && !Name.IsEmpty())
		{
			Event.FunctionName = FName(*Name);
		}
		FString FunctionPath;
		if (Object.TryGetStringField(TEXT("function"), FunctionPath))
		{
			// Found only when the director's class is already loaded; the stored name stands in otherwise.
			Event.Ptrs.Function = Cast<UFunction>(StaticFindObject(UFunction::StaticClass(), nullptr, *FunctionPath));
		}
		return Event;
	}
}

void UMovieSceneEventTriggerSection::StandInSaveData(FJsonObject& Data) const
{
	TArray<TSharedPtr<FJsonValue>> Keys;
	const FMovieSceneEventChannel::FData& Channel = EventChannel.GetData();
	for (int32 Index = 0; Index < Channel.Times.Num(); ++Index)
	{
		TSharedPtr<FJsonObject> Key = MovieSceneEventData::SaveEvent(Channel.Values[Index]);
		Key->SetNumberField(TEXT("frame"), Channel.Times[Index].Value);
		Keys.Add(MakeShared<FJsonValueObject>(Key));
	}
	Data.SetArrayField(TEXT("events"), Keys);
}

void UMovieSceneEventTriggerSection::StandInLoadData(const FJsonObject& Data)
{
	const TArray<TSharedPtr<FJsonValue>>* Keys = nullptr;
	if (!Data.TryGetArrayField(TEXT("events"), Keys))
	{
		return;
	}
	for (const TSharedPtr<FJsonValue>& Value : *Keys)
	{
		const TSharedPtr<FJsonObject> Key = Value->AsObject();
		if (Key.IsValid())
		{
			EventChannel.AddKey(FFrameNumber(static_cast<int32>(Key->GetNumberField(TEXT("frame")))), MovieSceneEventData::LoadEvent(*Key));
		}
	}
}

void UMovieSceneEventRepeaterSection::StandInSaveData(FJsonObject& Data) const
{
	Data.SetObjectField(TEXT("event"), MovieSceneEventData::SaveEvent(Event));
}

void UMovieSceneEventRepeaterSection::StandInLoadData(const FJsonObject& Data)
{
	const TSharedPtr<FJsonObject>* Object = nullptr;
	if (Data.TryGetObjectField(TEXT("event"), Object))
	{
		Event = MovieSceneEventData::LoadEvent(**Object);
	}
}

UClass* UMovieSceneEventTrack::GetStandInSectionClass() const
{
	return UMovieSceneEventTriggerSection::StaticClass();
}

UMovieSceneSection* UMovieSceneEventTrack::StandInAddSection(UClass* SectionClass)
{
	if (!SectionClass || !SectionClass->IsChildOf(UMovieSceneSection::StaticClass()) || SectionClass->HasAnyClassFlags(CLASS_Abstract))
	{
		return nullptr;
	}
	UMovieSceneSection* Section = NewObject<UMovieSceneSection>(this, SectionClass, NAME_None, RF_Transactional | RF_Transient);
	AddSection(*Section);
	return Section;
}
