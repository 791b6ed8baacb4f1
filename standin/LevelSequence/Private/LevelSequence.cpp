// ULevelSequence, and how its movie scene is kept in its package file.
#include "LevelSequence.h"

#include "Bindings/MovieSceneCustomBinding.h"
#include "Dom/JsonObject.h"
#include "Engine/Blueprint.h"
#include "Modules/ModuleManager.h"
#include "MovieScene.h"
#include "MovieSceneSection.h"
#include "StandIn/PackageFiles.h"
#include "StandIn/Reflection.h"
#include "UObject/Class.h"
#include "UObject/UObjectGlobals.h"

STANDIN_BEGIN_CLASS(ULevelSequence, UMovieSceneSequence, "/Script/LevelSequence")
	STANDIN_PROPERTY(DirectorBlueprint, CPF_None);
STANDIN_END_CLASS()

void ULevelSequence::Initialize()
{
	if (!MovieScene)
	{
		// Transient: the movie scene is saved as the sequence's own data (below), not as objects.
		MovieScene = NewObject<UMovieScene>(this, FName(TEXT("MovieScene")), RF_Transactional | RF_Transient);
	}
}

FGuid ULevelSequence::FindBindingFromObject(UObject* InObject, UObject* Context) const
{
	if (!InObject || !MovieScene)
	{
		return FGuid();
	}
	const FString Path = InObject->GetPathName();
	for (const FMovieSceneBindingReference& Reference : BindingReferences.GetReferences())
	{
		if (Reference.StandInObjectPath.Equals(Path, ESearchCase::IgnoreCase) && MovieScene->FindPossessable(Reference.ID))
		{
			return Reference.ID;
		}
	}
	return FGuid();
}

void ULevelSequence::BindPossessableObject(const FGuid& ObjectId, UObject& PossessedObject, UObject* Context)
{
	BindingReferences.AddBinding(ObjectId, PossessedObject.GetPathName());
}

bool ULevelSequence::CanPossessObject(UObject& Object, UObject* InPlaybackContext) const
{
	return true;
}

namespace LevelSequenceData
{
	FString RangeBoundText(const TRangeBound<FFrameNumber>& Bound)
	{
		if (Bound.IsOpen())
		{
			return TEXT("open");
		}
		return FString::Printf(TEXT("%s%d"), Bound.IsInclusive() ? TEXT("[") : TEXT("("), Bound.GetValue().Value);
	}

	TRangeBound<FFrameNumber> ParseRangeBound(const FString& Text)
	{
		if (Text.IsEmpty() || Text == TEXT("open"))
		{
			return TRangeBound<FFrameNumber>::Open();
		}
		const FFrameNumber Value(FCString::Atoi(*Text.Mid(1)));
		return Text[0] == TEXT('(') ? TRangeBound<FFrameNumber>::Exclusive(Value) : TRangeBound<FFrameNumber>::Inclusive(Value);
	}

	void SaveRange(FJsonObject& Object, const TRange<FFrameNumber>& Range)
	{
		Object.SetStringField(TEXT("lower"), RangeBoundText(Range.GetLowerBound()));
		Object.SetStringField(TEXT("upper"), RangeBoundText(Range.GetUpperBound()));
	}

	TRange<FFrameNumber> LoadRange(const FJsonObject& Object)
	{
		return TRange<FFrameNumber>(ParseRangeBound(Object.GetStringField(TEXT("lower"))), ParseRangeBound(Object.GetStringField(TEXT("upper"))));
	}

	TSharedPtr<FJsonValue> SaveTrack(const UMovieSceneTrack& Track)
	{
		TSharedPtr<FJsonObject> Object = MakeShared<FJsonObject>();
		Object->SetStringField(TEXT("class"), Track.GetClass()->GetPathName());
		TArray<TSharedPtr<FJsonValue>> Sections;
		for (const UMovieSceneSection* Section : Track.GetAllSections())
		{
			TSharedPtr<FJsonObject> SectionObject = MakeShared<FJsonObject>();
			SectionObject->SetStringField(TEXT("class"), Section->GetClass()->GetPathName());
			SaveRange(*SectionObject, Section->GetRange());
			Section->StandInSaveData(*SectionObject);
			Sections.Add(MakeShared<FJsonValueObject>(SectionObject));
		}
		Object->SetArrayField(TEXT("sections"), Sections);
		return MakeShared<FJsonValueObject>(Object);
	}

	UClass* FindClassByPath(const FString& Path)
	{
		return Cast<UClass>(StaticFindObject(UClass::StaticClass(), Path));
	}

	// A section of the saved class when the track can hold it (event tracks hold two kinds), else the track's own kind.
	UMovieSceneSection* MakeSection(UMovieSceneTrack& Track, const FString& ClassPath)
	{
		UClass* SectionClass = FindClassByPath(ClassPath);
		if (SectionClass && SectionClass->IsChildOf(UMovieSceneSection::StaticClass()) && !SectionClass->HasAnyClassFlags(CLASS_Abstract))
		{
			return NewObject<UMovieSceneSection>(&Track, SectionClass, NAME_None, RF_Transactional | RF_Transient);
		}
		return Track.CreateNewSection();
	}

	UObject* MakeSpawnableTemplate(UMovieScene& MovieScene, UClass* TemplateClass)
	{
		if (!TemplateClass || TemplateClass->HasAnyClassFlags(CLASS_Abstract))
		{
			return nullptr;
		}
		return NewObject<UObject>(&MovieScene, TemplateClass, NAME_None, RF_Transient);
	}

	// One binding's references: the common single located object stays a plain "object"; several, or
	// custom bindings, go in a "references" list ({"object"} or {"custom": class, label, bound class}).
	void SaveReferences(const ULevelSequence& Sequence, const FGuid& Guid, FJsonObject& BindingObject)
	{
		TArray<const FMovieSceneBindingReference*> Mine;
		bool bAnyCustom = false;
		for (const FMovieSceneBindingReference& Reference : Sequence.BindingReferences.GetReferences())
		{
			if (Reference.ID == Guid)
			{
				Mine.Add(&Reference);
				bAnyCustom |= Reference.CustomBinding != nullptr;
			}
		}
		if (Mine.Num() == 1 && !bAnyCustom)
		{
			BindingObject.SetStringField(TEXT("object"), Mine[0]->StandInObjectPath);
			return;
		}
		if (Mine.Num() == 0)
		{
			return;
		}
		TArray<TSharedPtr<FJsonValue>> List;
		for (const FMovieSceneBindingReference* Reference : Mine)
		{
			TSharedPtr<FJsonObject> Entry = MakeShared<FJsonObject>();
			if (const UMovieSceneCustomBinding* Custom = Reference->CustomBinding)
			{
				TSharedPtr<FJsonObject> CustomObject = MakeShared<FJsonObject>();
				CustomObject->SetStringField(TEXT("class"), Custom->GetClass()->GetPathName());
				CustomObject->SetStringField(TEXT("label"), Custom->StandInPrettyName.ToString());
				CustomObject->SetStringField(TEXT("bound_class"), Custom->StandInBoundClass ? Custom->StandInBoundClass->GetPathName() : FString());
				Entry->SetObjectField(TEXT("custom"), CustomObject);
			}
			else
			{
				Entry->SetStringField(TEXT("object"), Reference->StandInObjectPath);
			}
			List.Add(MakeShared<FJsonValueObject>(Entry));
		}
		BindingObject.SetArrayField(TEXT("references"), List);
	}

	void LoadReferences(ULevelSequence& Sequence, const FGuid& Guid, const FJsonObject& BindingObject)
	{
		FString ObjectPath;
		if (BindingObject.TryGetStringField(TEXT("object"), ObjectPath))
		{
			Sequence.BindingReferences.AddBinding(Guid, ObjectPath);
		}
		const TArray<TSharedPtr<FJsonValue>>* List = nullptr;
		if (!BindingObject.TryGetArrayField(TEXT("references"), List))
		{
			return;
		}
		for (const TSharedPtr<FJsonValue>& Value : *List)
		{
			const TSharedPtr<FJsonObject> Entry = Value->AsObject();
			if (!Entry.IsValid())
			{
				continue;
			}
			const TSharedPtr<FJsonObject>* CustomObject = nullptr;
			if (!Entry->TryGetObjectField(TEXT("custom"), CustomObject))
			{
				Sequence.BindingReferences.AddBinding(Guid, Entry->GetStringField(TEXT("object")));
				continue;
			}
			UClass* CustomClass = FindClassByPath((*CustomObject)->GetStringField(TEXT("class")));
			UMovieSceneCustomBinding* Custom = nullptr;
			if (CustomClass && CustomClass->IsChildOf(UMovieSceneCustomBinding::StaticClass()) && !CustomClass->HasAnyClassFlags(CLASS_Abstract))
			{
				Custom = NewObject<UMovieSceneCustomBinding>(&Sequence, CustomClass, NAME_None, RF_Transient);
				Custom->StandInPrettyName = FText::FromString((*CustomObject)->GetStringField(TEXT("label")));
				Custom->StandInBoundClass = FindClassByPath((*CustomObject)->GetStringField(TEXT("bound_class")));
			}
			FMovieSceneBindingReference& Reference = Sequence.BindingReferences.References.AddDefaulted_GetRef();
			Reference.ID = Guid;
			Reference.CustomBinding = Custom;
		}
	}

	UMovieSceneTrack* LoadTrack(UMovieScene& MovieScene, const FJsonObject& Object, const FGuid* BindingGuid, FString& OutError)
	{
		UClass* TrackClass = FindClassByPath(Object.GetStringField(TEXT("class")));
		UMovieSceneTrack* Track = BindingGuid ? MovieScene.AddTrack(TrackClass, *BindingGuid) : MovieScene.AddTrack(TrackClass);
		if (!Track)
		{
			OutError = FString::Printf(TEXT("unknown track class %s"), *Object.GetStringField(TEXT("class")));
			return nullptr;
		}
		const TArray<TSharedPtr<FJsonValue>>* Sections = nullptr;
		if (Object.TryGetArrayField(TEXT("sections"), Sections))
		{
			for (const TSharedPtr<FJsonValue>& Value : *Sections)
			{
				const FJsonObject& SectionObject = *Value->AsObject();
				UMovieSceneSection* Section = MakeSection(*Track, SectionObject.GetStringField(TEXT("class")));
				if (!Section)
				{
					continue;
				}
				Section->SetRange(LoadRange(SectionObject));
				Section->StandInLoadData(SectionObject);
				Track->AddSection(*Section);
			}
		}
		return Track;
	}

	FString RateText(const FFrameRate& Rate)
	{
		return FString::Printf(TEXT("%d/%d"), Rate.Numerator, Rate.Denominator);
	}

	FFrameRate ParseRate(const FString& Text)
	{
		FString Numerator, Denominator;
		if (!Text.Split(TEXT("/"), &Numerator, &Denominator))
		{
			return FFrameRate();
		}
		return FFrameRate(static_cast<uint32>(FCString::Atoi(*Numerator)), static_cast<uint32>(FCString::Atoi(*Denominator)));
	}

	TSharedPtr<FJsonObject> Save(const UObject& Object)
	{
		const ULevelSequence& Sequence = static_cast<const ULevelSequence&>(Object);
		UMovieScene* MovieScene = Sequence.GetMovieScene();
		if (!MovieScene)
		{
			return nullptr;
		}
		TSharedPtr<FJsonObject> Data = MakeShared<FJsonObject>();
		Data->SetStringField(TEXT("tick_resolution"), RateText(MovieScene->GetTickResolution()));
		Data->SetStringField(TEXT("display_rate"), RateText(MovieScene->GetDisplayRate()));
		TSharedPtr<FJsonObject> Playback = MakeShared<FJsonObject>();
		SaveRange(*Playback, MovieScene->GetPlaybackRange());
		Data->SetObjectField(TEXT("playback_range"), Playback);
		TArray<TSharedPtr<FJsonValue>> Bindings;
		for (const FMovieSceneBinding& Binding : MovieScene->GetBindings())
		{
			TSharedPtr<FJsonObject> BindingObject = MakeShared<FJsonObject>();
			BindingObject->SetStringField(TEXT("guid"), Binding.GetObjectGuid().ToString());
			BindingObject->SetStringField(TEXT("name"), Binding.GetName());
			if (FMovieScenePossessable* Possessable = MovieScene->FindPossessable(Binding.GetObjectGuid()))
			{
				BindingObject->SetStringField(TEXT("possessable_class"),
					Possessable->GetPossessedObjectClass() ? Possessable->GetPossessedObjectClass()->GetPathName() : FString());
			}
			else if (FMovieSceneSpawnable* Spawnable = MovieScene->FindSpawnable(Binding.GetObjectGuid()))
			{
				BindingObject->SetStringField(TEXT("spawnable_template_class"),
					Spawnable->GetObjectTemplate() ? Spawnable->GetObjectTemplate()->GetClass()->GetPathName() : FString());
			}
			SaveReferences(Sequence, Binding.GetObjectGuid(), *BindingObject);
			TArray<TSharedPtr<FJsonValue>> Tracks;
			for (const UMovieSceneTrack* Track : Binding.GetTracks())
			{
				Tracks.Add(SaveTrack(*Track));
			}
			BindingObject->SetArrayField(TEXT("tracks"), Tracks);
			Bindings.Add(MakeShared<FJsonValueObject>(BindingObject));
		}
		Data->SetArrayField(TEXT("bindings"), Bindings);
		TArray<TSharedPtr<FJsonValue>> Tracks;
		for (const UMovieSceneTrack* Track : MovieScene->GetTracks())
		{
			Tracks.Add(SaveTrack(*Track));
		}
		Data->SetArrayField(TEXT("tracks"), Tracks);
		return Data;
	}

	bool Load(UObject& Object, const FJsonObject& Data, FString& OutError)
	{
		ULevelSequence& Sequence = static_cast<ULevelSequence&>(Object);
		Sequence.Initialize();
		UMovieScene* MovieScene = Sequence.GetMovieScene();
		MovieScene->SetTickResolutionDirectly(ParseRate(Data.GetStringField(TEXT("tick_resolution"))));
		MovieScene->SetDisplayRate(ParseRate(Data.GetStringField(TEXT("display_rate"))));
		const TSharedPtr<FJsonObject>* Playback = nullptr;
		if (Data.TryGetObjectField(TEXT("playback_range"), Playback))
		{
			MovieScene->SetPlaybackRange(LoadRange(**Playback), false);
		}
		const TArray<TSharedPtr<FJsonValue>>* Bindings = nullptr;
		if (Data.TryGetArrayField(TEXT("bindings"), Bindings))
		{
			for (const TSharedPtr<FJsonValue>& Value : *Bindings)
			{
				const FJsonObject& BindingObject = *Value->AsObject();
				FGuid Guid;
				if (!FGuid::Parse(BindingObject.GetStringField(TEXT("guid")), Guid))
				{
					OutError = TEXT("a binding has no valid guid");
					return false;
				}
				const FString Name = BindingObject.GetStringField(TEXT("name"));
				FString ClassPath;
				if (BindingObject.TryGetStringField(TEXT("possessable_class"), ClassPath))
				{
					FMovieScenePossessable Possessable(Name, FindClassByPath(ClassPath));
					Possessable.Guid = Guid;
					MovieScene->AddPossessable(Possessable, FMovieSceneBinding(Guid, Name));
				}
				else if (BindingObject.TryGetStringField(TEXT("spawnable_template_class"), ClassPath))
				{
					FMovieSceneSpawnable Spawnable(Name, MakeSpawnableTemplate(*MovieScene, FindClassByPath(ClassPath)));
					Spawnable.Guid = Guid;
					MovieScene->AddSpawnable(Spawnable, FMovieSceneBinding(Guid, Name));
				}
				else
				{
					MovieScene->AddGivenBinding(FMovieSceneBinding(Guid, Name));
				}
				LoadReferences(Sequence, Guid, BindingObject);
				const TArray<TSharedPtr<FJsonValue>>* Tracks = nullptr;
				if (BindingObject.TryGetArrayField(TEXT("tracks"), Tracks))
				{
					for (const TSharedPtr<FJsonValue>& TrackValue : *Tracks)
					{
						if (!LoadTrack(*MovieScene, *TrackValue->AsObject(), &Guid, OutError))
						{
							return false;
						}
					}
				}
			}
		}
		const TArray<TSharedPtr<FJsonValue>>* Tracks = nullptr;
		if (Data.TryGetArrayField(TEXT("tracks"), Tracks))
		{
			for (const TSharedPtr<FJsonValue>& TrackValue : *Tracks)
			{
				if (!LoadTrack(*MovieScene, *TrackValue->AsObject(), nullptr, OutError))
				{
					return false;
				}
			}
		}
		return true;
	}

	const StandIn::Reflection::FAutoRegister AutoRegisterLevelSequenceData([] {
		StandIn::RegisterObjectData(ULevelSequence::StaticClass(), {&Save, &Load});
	});
}

IMPLEMENT_MODULE(FDefaultModuleImpl, LevelSequence)

void ULevelSequence::AddReferencedObjects(UObject* InThis, FReferenceCollector& Collector)
{
	ULevelSequence* This = static_cast<ULevelSequence*>(InThis);
	Collector.AddReferencedObject(This->MovieScene, This);
	UMovieSceneSequence::AddReferencedObjects(InThis, Collector);
}
