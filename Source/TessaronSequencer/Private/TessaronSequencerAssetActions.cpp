/*
 * Creates, opens, closes and describes Level Sequence assets for JSON requests. Refusals made here
 * carry -32602 for bad parameters and -32603 for editor or asset failures. Creation checks names
 * and paths first, then makes the asset, sets its playback range and optionally binds a camera
 * through the helpers at the top; the duration limit depends on the new asset's tick rate, so it
 * is tested afterwards and a refusal deletes the asset. Open and info load the sequence the
 * request names, while close works on the one open in the editor.
 */
#include "TessaronSequencerActions.h"

#include "AssetToolsModule.h"
#include "CineCameraActor.h"
#include "EditorAssetLibrary.h"
#include "Editor.h"
#include "Editor/EditorEngine.h"
#include "Engine/Level.h"
#include "Engine/World.h"
#include "Factories/Factory.h"
#include "LevelSequence.h"
#include "LevelSequenceEditorBlueprintLibrary.h"
#include "Modules/ModuleManager.h"
#include "MovieScene.h"
#include "MovieSceneObjectBindingID.h"
#include "Sections/MovieSceneCameraCutSection.h"
#include "Subsystems/AssetEditorSubsystem.h"
#include "TessaronContentDestination.h"
#include "TessaronPersistence.h"
#include "TessaronSequencerCalls.h"
#include "TessaronSequencerClamp.h"
#include "TessaronSequencerGuids.h"
#include "TessaronSequencerRanges.h"
#include "Tracks/MovieSceneCameraCutTrack.h"
#include "UObject/Package.h"
#include "UObject/UObjectGlobals.h"

namespace TessaronSequencerAssets
{
	// Kept as a fraction so that rates such as 24000/1001 lose nothing to rounding.
	FString RateText(const FFrameRate& Rate)
	{
		return FString::Printf(TEXT("%d/%d"), Rate.Numerator, Rate.Denominator);
	}

	// An existing cut track is reused, so repeated calls do not add a second one. Callers must
	// allow for null.
	UMovieSceneCameraCutTrack* FindOrAddCameraCutTrack(UMovieScene& MovieScene)
	{
		if (UMovieSceneCameraCutTrack* Track = Cast<UMovieSceneCameraCutTrack>(MovieScene.FindTrack(UMovieSceneCameraCutTrack::StaticClass())))
		{
			return Track;
		}
		return Cast<UMovieSceneCameraCutTrack>(MovieScene.AddTrack(UMovieSceneCameraCutTrack::StaticClass()));
	}

	// An actor that already carries the label is returned whatever its class; only when there is
	// none is a cine camera spawned, at the origin. Null means no editor world or a failed spawn.
	AActor* FindOrSpawnCamera(const FString& Label)
	{
		if (AActor* Existing = FTessaronSequencerActions::FindActorByLabel(Label))
		{
			return Existing;
		}
		UWorld* World = FTessaronSequencerActions::GetEditorWorld();
		if (!World)
		{
			return nullptr;
		}
		FActorSpawnParameters SpawnParams;
		// The object name is made unique within the level, because spawning under a taken name is
		// an error; the label is set separately below.
		SpawnParams.Name = MakeUniqueObjectName(World->GetCurrentLevel(), ACineCameraActor::StaticClass(), FName(*Label));
		ACineCameraActor* Camera = World->SpawnActor<ACineCameraActor>(ACineCameraActor::StaticClass(), FTransform::Identity, SpawnParams);
		if (!Camera)
		{
			return nullptr;
		}
		Camera->SetActorLabel(Label, true);
		Tessaron::Persistence::MarkSpawnedActorDirty(Camera);
		return Camera;
	}

	// Binds the camera and gives it a cut over [0, Ticks); the binding's GUID, or the zero GUID.
	FGuid BindCamera(ULevelSequence& Sequence, UMovieScene& MovieScene, const FString& Label, int32 Ticks)
	{
		AActor* Camera = FindOrSpawnCamera(Label);
		if (!Camera)
		{
			return FGuid();
		}
		FString IgnoredError;
		const FGuid Guid = FTessaronSequencerActions::FindOrAddPossessable(&Sequence, Camera, IgnoredError);
		if (!Guid.IsValid())
		{
			return Guid;
		}
		if (UMovieSceneCameraCutTrack* Track = FindOrAddCameraCutTrack(MovieScene))
		{
			if (UMovieSceneCameraCutSection* Cut = Track->AddNewCameraCut(UE::MovieScene::FRelativeObjectBindingID(Guid), FFrameNumber(0)))
			{
				Cut->SetRange(TRange<FFrameNumber>(FFrameNumber(0), FFrameNumber(Ticks)));
			}
		}
		return Guid;
	}
}

// Bad names and paths are refused before any asset exists, so those refusals leave nothing behind.
// A camera that cannot be spawned or bound does not fail the call: the result then has no
// camera_binding_guid.
FTessaronActionResult FTessaronSequencerActions::HandleCreateSequence(const TSharedPtr<FJsonObject>& Params)
{
	if (!Params.IsValid())
	{
		return FTessaronActionResult::Error(TEXT("Missing params"), -32602);
	}
	FString Name, Path;
	if (!Params->TryGetStringField(TEXT("name"), Name) || Name.IsEmpty())
	{
		return FTessaronActionResult::Error(TEXT("Missing 'name'"), -32602);
	}
	if (!Params->TryGetStringField(TEXT("path"), Path) || Path.IsEmpty())
	{
		return FTessaronActionResult::Error(TEXT("Missing 'path'"), -32602);
	}
	// Client text becomes a package name: refuse anything that is not a valid long package name in the
	// project's own content.
	FString PackageName;
	const FString PathError = Tessaron::ContentDestination::Validate(Path + TEXT("/") + Name, PackageName);
	if (!PathError.IsEmpty())
	{
		return FTessaronActionResult::Error(PathError, -32602);
	}
	// The name is the asset's own: a '/' or '.' in it would pass as a longer path or an object path.
	if (Name.Contains(TEXT("/")) || Name.Contains(TEXT(".")))
	{
		return FTessaronActionResult::Error(FString::Printf(TEXT("Invalid asset name '%s': it may not contain '/' or '.'"), *Name), -32602);
	}
	// TryGetNumberField leaves the value untouched when the field is missing, so 5 seconds is the
	// default. A missing camera_name likewise stays empty and means no camera.
	double Duration = 5.0;
	Params->TryGetNumberField(TEXT("duration"), Duration);
	FString CameraLabel;
	Params->TryGetStringField(TEXT("camera_name"), CameraLabel);

	IAssetTools& AssetTools = FModuleManager::LoadModuleChecked<FAssetToolsModule>(TEXT("AssetTools")).Get();
	// The factory class is looked up by path, so its header is not needed. StaticFindObject finds
	// only what is already loaded, hence null when the plugin's module is not.
	UClass* FactoryClass = Cast<UClass>(StaticFindObject(UClass::StaticClass(), nullptr, TEXT("/Script/LevelSequenceEditor.LevelSequenceFactoryNew")));
	if (!FactoryClass)
	{
		return FTessaronActionResult::Error(TEXT("LevelSequenceFactoryNew class not found \u2014 ensure the LevelSequenceEditor plugin is enabled."), -32603);
	}
	UFactory* Factory = NewObject<UFactory>(GetTransientPackage(), FactoryClass);
	ULevelSequence* Sequence = Cast<ULevelSequence>(AssetTools.CreateAsset(Name, Path, ULevelSequence::StaticClass(), Factory));
	if (!Sequence)
	{
		return FTessaronActionResult::Error(FString::Printf(TEXT("Failed to create Level Sequence at %s/%s"), *Path, *Name), -32603);
	}
	UMovieScene* MovieScene = Sequence->GetMovieScene();
	if (!MovieScene)
	{
		return FTessaronActionResult::Error(TEXT("Created sequence has no MovieScene"), -32603);
	}

	const FFrameRate TickResolution = MovieScene->GetTickResolution();
	// Rounded half up and kept as a double, so the size test comes before any cast to int32. At
	// 24000 ticks per second, 5 s gives 120000, and the limit of 2147483647 is passed just beyond
	// 89478 s.
	const double RoundedTicks = FMath::FloorToDouble(TickResolution.AsDecimal() * Duration + 0.5);
	if (RoundedTicks > double(MAX_int32))
	{
		// The tick count would wrap: take the new asset away again so the refusal changes nothing.
		UEditorAssetLibrary::DeleteLoadedAsset(Sequence);
		return FTessaronActionResult::Error(FString::Printf(TEXT("duration %g s is too long: at %s it exceeds %d ticks"), Duration,
			*TessaronSequencerAssets::RateText(TickResolution), MAX_int32), -32602);
	}
	// Zero and negative durations (however far below int32) make the shortest range there is.
	const int32 Ticks = RoundedTicks >= 1.0 ? static_cast<int32>(RoundedTicks) : 1;
	// The upper bound is exclusive, so the range holds exactly Ticks ticks: with 120000 it runs
	// from 0 to 119999.
	MovieScene->SetPlaybackRange(TRange<FFrameNumber>(TRangeBound<FFrameNumber>::Inclusive(0), TRangeBound<FFrameNumber>::Exclusive(Ticks)), true);

	FGuid CameraGuid;
	if (!CameraLabel.IsEmpty())
	{
		CameraGuid = TessaronSequencerAssets::BindCamera(*Sequence, *MovieScene, CameraLabel, Ticks);
	}
	Sequence->MarkPackageDirty();

	TSharedPtr<FJsonObject> Result = MakeShared<FJsonObject>();
	Result->SetStringField(TEXT("path"), Sequence->GetPathName());
	Result->SetNumberField(TEXT("duration_seconds"), Duration);
	Result->SetNumberField(TEXT("duration_ticks"), Ticks);
	Result->SetStringField(TEXT("tick_resolution"), TessaronSequencerAssets::RateText(TickResolution));
	if (CameraGuid.IsValid())
	{
		Result->SetStringField(TEXT("camera_binding_guid"), TessaronSequencer::GuidText(CameraGuid));
	}
	return FTessaronActionResult::Success(Result);
}

// An editor that does not open is no error here: the call succeeds with opened false, and the
// viewport lock is not touched.
FTessaronActionResult FTessaronSequencerActions::HandleOpenSequence(const TSharedPtr<FJsonObject>& Params)
{
	ULevelSequence* Sequence = nullptr;
	FTessaronActionResult Failure;
	if (!TessaronSequencer::ReadAndLoadSequence(Params, Sequence, Failure))
	{
		return Failure;
	}
	if (!GEditor)
	{
		return FTessaronActionResult::Error(TEXT("GEditor unavailable"), -32603);
	}
	UAssetEditorSubsystem* AssetEditors = GEditor->GetEditorSubsystem<UAssetEditorSubsystem>();
	if (!AssetEditors)
	{
		return FTessaronActionResult::Error(TEXT("AssetEditorSubsystem unavailable"), -32603);
	}
	const bool bOpened = AssetEditors->OpenEditorForAsset(Sequence);
	bool bLock = false;
	// Without lock_camera_cut the present lock state is kept; an explicit false unlocks.
	if (bOpened && Params->TryGetBoolField(TEXT("lock_camera_cut"), bLock))
	{
		ULevelSequenceEditorBlueprintLibrary::SetLockCameraCutToViewport(bLock);
	}
	TSharedPtr<FJsonObject> Result = MakeShared<FJsonObject>();
	Result->SetBoolField(TEXT("opened"), bOpened);
	Result->SetStringField(TEXT("path"), Sequence->GetPathName());
	// Read back from the editor, so it tells the actual state even when the request named none.
	Result->SetBoolField(TEXT("camera_cut_locked"), bOpened && ULevelSequenceEditorBlueprintLibrary::IsCameraCutLockedToViewport());
	return FTessaronActionResult::Success(Result);
}

// Reads nothing from the request. Having no sequence open counts as success with closed false, so
// a repeated call does not fail.
FTessaronActionResult FTessaronSequencerActions::HandleCloseSequence(const TSharedPtr<FJsonObject>& Params)
{
	TSharedPtr<FJsonObject> Result = MakeShared<FJsonObject>();
	ULevelSequence* Open = ULevelSequenceEditorBlueprintLibrary::GetCurrentLevelSequence();
	if (!Open)
	{
		Result->SetBoolField(TEXT("closed"), false);
		Result->SetStringField(TEXT("message"), TEXT("No Level Sequence is open"));
		return FTessaronActionResult::Success(Result);
	}
	// The path is read while the sequence is still open; after the close, Open serves only for
	// comparing pointers.
	const FString OpenPath = Open->GetPathName();
	ULevelSequenceEditorBlueprintLibrary::CloseLevelSequence();
	// Compared with the sequence that is current now, so a close that had no effect is reported as
	// false.
	Result->SetBoolField(TEXT("closed"), ULevelSequenceEditorBlueprintLibrary::GetCurrentLevelSequence() != Open);
	Result->SetStringField(TEXT("sequence"), OpenPath);
	return FTessaronActionResult::Success(Result);
}

// Changes nothing in the sequence. Range values are in ticks of the tick resolution, not in
// display frames: at 24000 ticks per second and 24 fps, one frame is 1000 ticks.
FTessaronActionResult FTessaronSequencerActions::HandleGetInfo(const TSharedPtr<FJsonObject>& Params)
{
	ULevelSequence* Sequence = nullptr;
	FTessaronActionResult Failure;
	if (!TessaronSequencer::ReadAndLoadSequence(Params, Sequence, Failure))
	{
		return Failure;
	}
	UMovieScene* MovieScene = Sequence->GetMovieScene();
	if (!MovieScene)
	{
		return FTessaronActionResult::Error(TEXT("Sequence has no MovieScene"), -32603);
	}

	const FFrameRate Tick = MovieScene->GetTickResolution();
	const FFrameRate Display = MovieScene->GetDisplayRate();
	const TRange<FFrameNumber> Range = MovieScene->GetPlaybackRange();
	TSharedPtr<FJsonObject> Result = MakeShared<FJsonObject>();
	Result->SetStringField(TEXT("path"), Sequence->GetPathName());
	Result->SetStringField(TEXT("tick_resolution"), TessaronSequencerAssets::RateText(Tick));
	Result->SetStringField(TEXT("display_rate"), TessaronSequencerAssets::RateText(Display));
	Result->SetNumberField(TEXT("display_rate_decimal"), Display.AsDecimal());
	TSharedPtr<FJsonObject> RangeJson = MakeShared<FJsonObject>();
	// A range may be open at either end. An open end has no value to read, so its field is left
	// out, and duration_seconds is given only when both ends exist.
	if (Range.HasLowerBound())
	{
		RangeJson->SetNumberField(TEXT("start"), Range.GetLowerBoundValue().Value);
	}
	if (Range.HasUpperBound())
	{
		RangeJson->SetNumberField(TEXT("end"), Range.GetUpperBoundValue().Value);
	}
	Result->SetObjectField(TEXT("playback_range_ticks"), RangeJson);
	if (Range.HasLowerBound() && Range.HasUpperBound())
	{
		// Subtracted as doubles, because the distance between two int32 bounds can exceed int32.
		// Ticks 0 to 120000 at 24000 per second give 5 s.
		const double Span = double(Range.GetUpperBoundValue().Value) - double(Range.GetLowerBoundValue().Value);
		Result->SetNumberField(TEXT("duration_seconds"), Span / Tick.AsDecimal());
	}

	TArray<TSharedPtr<FJsonValue>> Bindings;
	for (const FMovieSceneBinding& Binding : MovieScene->GetBindings())
	{
		// Stays empty when the GUID belongs to neither a possessable nor a spawnable; the binding
		// is listed all the same.
		FString BindingName;
		if (FMovieScenePossessable* Possessable = MovieScene->FindPossessable(Binding.GetObjectGuid()))
		{
			BindingName = Possessable->GetName();
		}
		else if (FMovieSceneSpawnable* Spawnable = MovieScene->FindSpawnable(Binding.GetObjectGuid()))
		{
			BindingName = Spawnable->GetName();
		}
		TSharedPtr<FJsonObject> Entry = MakeShared<FJsonObject>();
		Entry->SetStringField(TEXT("guid"), TessaronSequencer::GuidText(Binding.GetObjectGuid()));
		Entry->SetStringField(TEXT("name"), BindingName);
		Entry->SetNumberField(TEXT("track_count"), Binding.GetTracks().Num());
		Bindings.Add(MakeShared<FJsonValueObject>(Entry));
	}
	Result->SetArrayField(TEXT("bindings"), Bindings);

	TArray<TSharedPtr<FJsonValue>> Tracks;
	// These tracks belong to the sequence itself; those under an object binding are only counted
	// in track_count above.
	for (UMovieSceneTrack* Track : MovieScene->GetTracks())
	{
		if (!Track)
		{
			continue;
		}
		TSharedPtr<FJsonObject> Entry = MakeShared<FJsonObject>();
		Entry->SetStringField(TEXT("class"), Track->GetClass()->GetName());
		Entry->SetStringField(TEXT("name"), Track->GetTrackName().ToString());
		Entry->SetNumberField(TEXT("section_count"), Track->GetAllSections().Num());
		Tracks.Add(MakeShared<FJsonValueObject>(Entry));
	}
	Result->SetArrayField(TEXT("master_tracks"), Tracks);
	return FTessaronActionResult::Success(Result);
}
