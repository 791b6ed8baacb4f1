#include "DemoLevelSequences.h"

#include "Bindings/MovieSceneCustomBinding.h"
#include "EdGraphSchema_K2.h"
#include "Engine/Blueprint.h"
#include "Engine/StaticMeshActor.h"
#include "Engine/World.h"
#include "LevelSequence.h"
#include "MovieScene.h"
#include "Sections/MovieSceneEventRepeaterSection.h"
#include "Sections/MovieSceneEventTriggerSection.h"
#include "StandIn/BlueprintBuilder.h"
#include "Tracks/MovieSceneEventTrack.h"
#include "UObject/Package.h"
#include "UObject/UObjectGlobals.h"

namespace DemoLevelSequences
{
	namespace BP = StandIn::Blueprints;

	FGuid FixedGuid(uint32 Sequence, uint32 Item)
	{
		return FGuid(0x5A1D0B45, 0x15000000, Sequence, Item);
	}

	FGuid AddPossessable(UMovieScene& MovieScene, const FGuid& Guid, const FString& Name, UClass* Class)
	{
		FMovieScenePossessable Possessable;
		Possessable.Guid = Guid;
		Possessable.Name = Name;
		Possessable.PossessedObjectClass = Class;
		MovieScene.AddPossessable(Possessable, FMovieSceneBinding(Guid, Name));
		return Guid;
	}

	FGuid AddSpawnable(UMovieScene& MovieScene, const FGuid& Guid, const FString& Name, UObject& Template)
	{
		FMovieSceneSpawnable Spawnable;
		Spawnable.Guid = Guid;
		Spawnable.Name = Name;
		Spawnable.ObjectTemplate = &Template;
		MovieScene.AddSpawnable(Spawnable, FMovieSceneBinding(Guid, Name));
		return Guid;
	}

	ULevelSequence* NewSequence(const TCHAR* PackageName, const TCHAR* Name)
	{
		ULevelSequence* Sequence = NewObject<ULevelSequence>(CreatePackage(PackageName), FName(Name), (EObjectFlags)(RF_Public | RF_Standalone | RF_Transactional));
		Sequence->Initialize();
		UMovieScene* MovieScene = Sequence->GetMovieScene();
		MovieScene->SetTickResolutionDirectly(FFrameRate(24000, 1));
		MovieScene->SetDisplayRate(FFrameRate(30, 1));
		MovieScene->SetPlaybackRange(TRange<FFrameNumber>(FFrameNumber(0), FFrameNumber(120000)));
		return Sequence;
	}

	FGuid AddDrone(UMovieScene* MovieScene, const FGuid& Guid)
	{
		return AddSpawnable(*MovieScene, Guid, TEXT("Drone"), *NewObject<AStaticMeshActor>(MovieScene, NAME_None, RF_Transient));
	}

	FMovieSceneEvent Fires(const TCHAR* FunctionName)
	{
		FMovieSceneEvent Event;
		Event.FunctionName = FName(FunctionName);
		return Event;
	}

	ULevelSequence* MakeDirectorSequence(AActor* Hero)
	{
		ULevelSequence* Sequence = NewSequence(TEXT("/Game/Cinematics/LS_Director"), TEXT("LS_Director"));
		UMovieScene* MovieScene = Sequence->GetMovieScene();

		UBlueprint* Director = BP::MakeBlueprint(Sequence, TEXT("LS_Director_DirectorBP"), UObject::StaticClass());
		BP::AddFunction(Director, TEXT("Start"), {});
		BP::AddFunction(Director, TEXT("SetSpeed"), {{TEXT("Speed"), BP::PinType(UEdGraphSchema_K2::PC_Real, nullptr, UEdGraphSchema_K2::PC_Float)}});
		BP::AddCustomEvent(Director, TEXT("OnBeat"), {{TEXT("Count"), BP::PinType(UEdGraphSchema_K2::PC_Int)}});
		BP::AddGeneratedFunction(Director, TEXT("SequenceEvent__ENTRYPOINTLS_Director"));
		BP::AddGeneratedFunction(Director, TEXT("ExecuteUbergraph_LS_Director_DirectorBP"));
		BP::AddVariable(Director, TEXT("ShotCount"), BP::PinType(UEdGraphSchema_K2::PC_Int));
		BP::AddVariable(Director, TEXT("Target"), BP::PinType(UEdGraphSchema_K2::PC_Object, AActor::StaticClass()));
		for (int32 Index = 0; Index < Director->NewVariables.Num(); ++Index)
		{
			Director->NewVariables[Index].VarGuid = FixedGuid(2, 0x100 + Index);
		}
		Sequence->SetDirectorBlueprint(Director);

		// The master track fires Start, then a function the director does not have.
		auto* Master = MovieScene->AddTrack<UMovieSceneEventTrack>();
		auto* Trigger = static_cast<UMovieSceneEventTriggerSection*>(Master->StandInAddSection(UMovieSceneEventTriggerSection::StaticClass()));
		Trigger->EventChannel.AddKey(FFrameNumber(0), Fires(TEXT("Start")));
		Trigger->EventChannel.AddKey(FFrameNumber(48000), Fires(TEXT("Missing")));

		const FGuid HeroGuid = AddPossessable(*MovieScene, FixedGuid(2, 1), Hero->GetActorLabel(), Hero->GetClass());
		Sequence->BindPossessableObject(HeroGuid, *Hero, Hero->GetWorld());
		auto* HeroTrack = MovieScene->AddTrack<UMovieSceneEventTrack>(HeroGuid);
		auto* Repeater = static_cast<UMovieSceneEventRepeaterSection*>(HeroTrack->StandInAddSection(UMovieSceneEventRepeaterSection::StaticClass()));
		Repeater->Event = Fires(TEXT("OnBeat"));

		AddDrone(MovieScene, FixedGuid(2, 2));

		const FGuid CrowdGuid = AddPossessable(*MovieScene, FixedGuid(2, 3), TEXT("Crowd"), AActor::StaticClass());
		auto* Crowd = NewObject<UMovieSceneReplaceableActorBinding>(Sequence, NAME_None, RF_Transient);
		Crowd->StandInPrettyName = FText::FromString(TEXT("Replaceable Actor"));
		Crowd->StandInBoundClass = AStaticMeshActor::StaticClass();
		Sequence->BindingReferences.AddOrReplaceBinding(CrowdGuid, Crowd, 0);

		Sequence->GetPackage()->MarkPackageDirty();
		return Sequence;
	}

	ULevelSequence* MakePlainSequence(AActor* Cube)
	{
		ULevelSequence* Sequence = NewSequence(TEXT("/Game/Cinematics/LS_Plain"), TEXT("LS_Plain"));
		UMovieScene* MovieScene = Sequence->GetMovieScene();
		const FGuid CubeGuid = AddPossessable(*MovieScene, FixedGuid(3, 1), Cube->GetActorLabel(), Cube->GetClass());
		Sequence->BindPossessableObject(CubeGuid, *Cube, Cube->GetWorld());
		AddDrone(MovieScene, FixedGuid(3, 2));
		Sequence->GetPackage()->MarkPackageDirty();
		return Sequence;
	}
}
