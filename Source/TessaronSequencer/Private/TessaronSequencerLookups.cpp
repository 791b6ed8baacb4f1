#include "TessaronSequencerActions.h"

#include "Editor.h"
#include "Editor/EditorEngine.h"
#include "Engine/World.h"
#include "EngineUtils.h"
#include "GameFramework/Actor.h"
#include "LevelSequence.h"
#include "MovieScene.h"
#include "TessaronParamUtils.h"
#include "TessaronSequencerCalls.h"
#include "TessaronSequencerClamp.h"

ULevelSequence* FTessaronSequencerActions::LoadSequence(const FString& SequencePath, FString& OutError)
{
	FString Path = SequencePath.TrimStartAndEnd();
	if (Path.IsEmpty())
	{
		OutError = TEXT("Empty sequence_path");
		return nullptr;
	}
	int32 LastSlash = INDEX_NONE;
	if (!Path.Contains(TEXT(".")) && Path.FindLastChar(TEXT('/'), LastSlash))
	{
		// A package name: its asset has the package's short name.
		Path += TEXT(".") + Path.Mid(LastSlash + 1);
	}
	ULevelSequence* Sequence = Cast<ULevelSequence>(StaticLoadObject(ULevelSequence::StaticClass(), nullptr, *Path));
	if (!Sequence)
	{
		OutError = FString::Printf(TEXT("Level sequence not found: %s"), *SequencePath);
	}
	return Sequence;
}

UWorld* FTessaronSequencerActions::GetEditorWorld()
{
	return TessaronParamUtils::GetEditorWorld();
}

AActor* FTessaronSequencerActions::FindActorByLabel(const FString& Label)
{
	UWorld* World = GetEditorWorld();
	if (!World)
	{
		return nullptr;
	}
	for (TActorIterator<AActor> It(World); It; ++It)
	{
		if (It->GetActorLabel().Equals(Label, ESearchCase::IgnoreCase))
		{
			return *It;
		}
	}
	return nullptr;
}

FGuid FTessaronSequencerActions::FindOrAddPossessable(ULevelSequence* Sequence, AActor* Actor, FString& OutError)
{
	if (!Sequence || !Actor)
	{
		OutError = TEXT("Invalid sequence or actor");
		return FGuid();
	}
	UMovieScene* MovieScene = Sequence->GetMovieScene();
	if (MovieScene && Actor->GetWorld())
	{
		const FGuid Existing = Sequence->FindBindingFromObject(Actor, Actor->GetWorld());
		if (Existing.IsValid())
		{
			return Existing;
		}
	}
	if (!MovieScene)
	{
		OutError = TEXT("Sequence has no MovieScene");
		return FGuid();
	}
	const FGuid Guid = MovieScene->AddPossessable(Actor->GetActorLabel(), Actor->GetClass());
	Sequence->BindPossessableObject(Guid, *Actor, Actor->GetWorld());
	Sequence->MarkPackageDirty();
	return Guid;
}

FFrameNumber FTessaronSequencerActions::SecondsToTickFrame(double Seconds, const FFrameRate& TickResolution)
{
	const double Frames = Seconds * double(TickResolution.Numerator) / double(TickResolution.Denominator);
	if (!FMath::IsFinite(Frames))
	{
		// Times too large for a double once scaled: the nearest end of the frame range.
		return FFrameNumber(TessaronSequencer::FloorToInt32Clamped(Frames));
	}
	const double Floor = FMath::FloorToDouble(Frames);
	// A fraction that single precision rounds up to a whole frame counts as that frame.
	const int32 Carry = static_cast<int32>(static_cast<float>(Frames - Floor));
	return FFrameNumber(TessaronSequencer::FloorToInt32Clamped(Floor + Carry));
}

bool TessaronSequencer::ReadAndLoadSequence(const TSharedPtr<FJsonObject>& Params, ULevelSequence*& OutSequence, FTessaronActionResult& OutError)
{
	if (!Params.IsValid())
	{
		OutError = FTessaronActionResult::Error(TEXT("Missing params"), -32602);
		return false;
	}
	FString SequencePath;
	if (!Params->TryGetStringField(TEXT("sequence_path"), SequencePath))
	{
		OutError = FTessaronActionResult::Error(TEXT("Missing 'sequence_path'"), -32602);
		return false;
	}
	FString Error;
	OutSequence = FTessaronSequencerActions::LoadSequence(SequencePath, Error);
	if (!OutSequence)
	{
		OutError = FTessaronActionResult::Error(Error, -32603);
		return false;
	}
	return true;
}

bool TessaronSequencer::LoadSequenceWithScene(const FString& SequencePath, ULevelSequence*& OutSequence, UMovieScene*& OutScene, FTessaronActionResult& OutError)
{
	FString Error;
	OutSequence = FTessaronSequencerActions::LoadSequence(SequencePath, Error);
	if (!OutSequence)
	{
		OutError = FTessaronActionResult::Error(Error, -32603);
		return false;
	}
	OutScene = OutSequence->GetMovieScene();
	if (!OutScene)
	{
		OutError = FTessaronActionResult::Error(TEXT("Sequence has no MovieScene"), -32603);
		return false;
	}
	return true;
}

bool TessaronSequencer::BindActorByLabel(ULevelSequence& Sequence, const FString& Label, const TCHAR* NotFoundFormat, FGuid& OutGuid, FTessaronActionResult& OutError,
	AActor** OutActor)
{
	AActor* Actor = FTessaronSequencerActions::FindActorByLabel(Label);
	if (OutActor)
	{
		*OutActor = Actor;
	}
	if (!Actor)
	{
		OutError = FTessaronActionResult::Error(FString::Printf(NotFoundFormat, *Label), -32603);
		return false;
	}
	FString Error;
	OutGuid = FTessaronSequencerActions::FindOrAddPossessable(&Sequence, Actor, Error);
	if (!OutGuid.IsValid())
	{
		OutError = FTessaronActionResult::Error(Error, -32603);
		return false;
	}
	return true;
}
