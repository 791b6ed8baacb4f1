// The level sequence factory and the Sequencer editor's scripting library.
#include "LevelSequenceEditorBlueprintLibrary.h"
#include "LevelSequenceFactoryNew.h"

#include "LevelSequence.h"
#include "Modules/ModuleManager.h"
#include "MovieScene.h"
#include "StandIn/Reflection.h"
#include "Subsystems/AssetEditorSubsystem.h"
#include "UObject/UObjectGlobals.h"

STANDIN_BEGIN_CLASS(ULevelSequenceFactoryNew, UFactory, "/Script/LevelSequenceEditor")
STANDIN_END_CLASS()
STANDIN_BEGIN_CLASS(ULevelSequenceEditorBlueprintLibrary, UBlueprintFunctionLibrary, "/Script/LevelSequenceEditor")
STANDIN_END_CLASS()

ULevelSequenceFactoryNew::ULevelSequenceFactoryNew()
{
	SupportedClass = ULevelSequence::StaticClass();
	bCreateNew = true;
	bEditAfterNew = true;
}

UObject* ULevelSequenceFactoryNew::FactoryCreateNew(UClass* InClass, UObject* InParent, FName InName, EObjectFlags Flags, UObject* Context, FFeedbackContext* Warn)
{
	ULevelSequence* Sequence = NewObject<ULevelSequence>(InParent, InName, Flags | RF_Transactional);
	if (!Sequence)
	{
		return nullptr;
	}
	Sequence->Initialize();
	Sequence->GetMovieScene()->SetTickResolutionDirectly(FFrameRate(24000, 1));
	Sequence->GetMovieScene()->SetDisplayRate(FFrameRate(30, 1));
	return Sequence;
}

namespace StandIn::Sequencer
{
	FState& GetState()
	{
		static FState State;
		// A sequence deleted or discarded since it was opened is no longer open.
		if (State.Sequence && !IsValid(State.Sequence))
		{
			const bool bLocked = State.bCameraCutLocked;
			State = FState();
			State.bCameraCutLocked = bLocked;
		}
		return State;
	}

	void Reset()
	{
		GetState() = FState();
	}
}

namespace LevelSequenceEditorStandIn
{
	const StandIn::Reflection::FAutoRegister AutoRegisterSequencerEditor([] {
		StandIn::RegisterAssetEditor(ULevelSequence::StaticClass(),
			{[](UObject& Asset) { return ULevelSequenceEditorBlueprintLibrary::OpenLevelSequence(static_cast<ULevelSequence*>(&Asset)); },
				[](UObject& Asset) {
					if (StandIn::Sequencer::GetState().Sequence == &Asset)
					{
						ULevelSequenceEditorBlueprintLibrary::CloseLevelSequence();
					}
				},
				[] {
					TArray<UObject*> Open;
					if (ULevelSequence* Sequence = StandIn::Sequencer::GetState().Sequence)
					{
						Open.Add(Sequence);
					}
					return Open;
				}});
	});

	// Display-rate frames to tick-resolution frames of the open sequence, and back.
	double DisplayToTickScale()
	{
		ULevelSequence* Sequence = StandIn::Sequencer::GetState().Sequence;
		UMovieScene* MovieScene = Sequence ? Sequence->GetMovieScene() : nullptr;
		if (!MovieScene)
		{
			return 1.0;
		}
		return MovieScene->GetTickResolution().AsDecimal() / MovieScene->GetDisplayRate().AsDecimal();
	}

	FFrameTime FromDouble(double Frames)
	{
		const double Floor = FMath::FloorToDouble(Frames);
		return FFrameTime(FFrameNumber(static_cast<int32>(Floor)), static_cast<float>(Frames - Floor));
	}

	double ToDouble(const FFrameTime& Time)
	{
		return double(Time.FrameNumber.Value) + double(Time.GetSubFrame());
	}
}

bool ULevelSequenceEditorBlueprintLibrary::OpenLevelSequence(ULevelSequence* LevelSequence)
{
	if (!LevelSequence)
	{
		return false;
	}
	StandIn::Sequencer::FState& State = StandIn::Sequencer::GetState();
	State.Sequence = LevelSequence;
	State.DisplayPosition = FFrameTime();
	State.bPlaying = false;
	return true;
}

ULevelSequence* ULevelSequenceEditorBlueprintLibrary::GetCurrentLevelSequence()
{
	return StandIn::Sequencer::GetState().Sequence;
}

void ULevelSequenceEditorBlueprintLibrary::CloseLevelSequence()
{
	StandIn::Sequencer::FState& State = StandIn::Sequencer::GetState();
	State.Sequence = nullptr;
	State.DisplayPosition = FFrameTime();
	State.bPlaying = false;
}

void ULevelSequenceEditorBlueprintLibrary::Play()
{
	StandIn::Sequencer::FState& State = StandIn::Sequencer::GetState();
	State.bPlaying = State.Sequence != nullptr;
}

void ULevelSequenceEditorBlueprintLibrary::Pause()
{
	StandIn::Sequencer::GetState().bPlaying = false;
}

bool ULevelSequenceEditorBlueprintLibrary::IsPlaying()
{
	return StandIn::Sequencer::GetState().bPlaying;
}

FMovieSceneSequencePlaybackParams ULevelSequenceEditorBlueprintLibrary::GetLocalPosition(EMovieSceneTimeUnit TimeUnit)
{
	const FFrameTime Display = StandIn::Sequencer::GetState().DisplayPosition;
	FMovieSceneSequencePlaybackParams Position;
	Position.Frame = TimeUnit == EMovieSceneTimeUnit::DisplayRate
		? Display
		: LevelSequenceEditorStandIn::FromDouble(LevelSequenceEditorStandIn::ToDouble(Display) * LevelSequenceEditorStandIn::DisplayToTickScale());
	Position.PositionType = EMovieScenePositionType::Frame;
	Position.UpdateMethod = EUpdatePositionMethod::Jump;
	return Position;
}

void ULevelSequenceEditorBlueprintLibrary::SetLocalPosition(const FMovieSceneSequencePlaybackParams& PlaybackParams, EMovieSceneTimeUnit TimeUnit)
{
	StandIn::Sequencer::FState& State = StandIn::Sequencer::GetState();
	State.LastPositionParams = PlaybackParams;
	State.LastPositionUnit = TimeUnit;
	if (!State.Sequence)
	{
		return;
	}
	State.DisplayPosition = TimeUnit == EMovieSceneTimeUnit::DisplayRate
		? PlaybackParams.Frame
		: LevelSequenceEditorStandIn::FromDouble(LevelSequenceEditorStandIn::ToDouble(PlaybackParams.Frame) / LevelSequenceEditorStandIn::DisplayToTickScale());
}

void ULevelSequenceEditorBlueprintLibrary::SetLockCameraCutToViewport(bool bLock)
{
	StandIn::Sequencer::GetState().bCameraCutLocked = bLock;
}

bool ULevelSequenceEditorBlueprintLibrary::IsCameraCutLockedToViewport()
{
	return StandIn::Sequencer::GetState().bCameraCutLocked;
}

IMPLEMENT_MODULE(FDefaultModuleImpl, LevelSequenceEditor)

void StandIn::Sequencer::FState::AddReferencedObjects(FReferenceCollector& Collector)
{
	Collector.AddReferencedObject(Sequence);
}
