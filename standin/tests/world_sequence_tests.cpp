// Movie scenes and level sequences in the world model: range bounds, asset creation through the level
// sequence factory, the package file round trip (bindings, tracks, keys, cuts) and the Sequencer state.
#include "world_test_helpers.h"

#include "AssetToolsModule.h"
#include "CineCameraActor.h"
#include "EngineUtils.h"
#include "Engine/StaticMeshActor.h"
#include "Engine/World.h"
#include "LevelSequence.h"
#include "LevelSequenceEditorBlueprintLibrary.h"
#include "LevelSequenceFactoryNew.h"
#include "MovieScene.h"
#include "Sections/MovieScene3DTransformSection.h"
#include "Sections/MovieSceneCameraCutSection.h"
#include "Subsystems/AssetEditorSubsystem.h"
#include "Tracks/MovieScene3DTransformTrack.h"
#include "Tracks/MovieSceneCameraCutTrack.h"

#include <type_traits>

using WorldTest::F;
using WorldTest::U8;

TEST(StandInRange, BoundsDecideContainment)
{
	using FBound = TRangeBound<FFrameNumber>;
	struct FCase
	{
		TRange<FFrameNumber> Range;
		int32 Frame;
		bool bContains;
	};
	// Two plain frames make an inclusive lower and an exclusive upper bound, so 0 to 10 holds 0
	// but not 10; the explicit bounds turn that around. Open bounds are tried at both ends of
	// int32, where a bound kept as an extreme number could fail. The lowest value is written as a
	// subtraction because 2147483648 does not fit an int.
	const FCase Cases[] = {
		{TRange<FFrameNumber>(FFrameNumber(0), FFrameNumber(10)), 0, true},
		{TRange<FFrameNumber>(FFrameNumber(0), FFrameNumber(10)), 10, false},
		{TRange<FFrameNumber>(FBound::Exclusive(0), FBound::Inclusive(10)), 0, false},
		{TRange<FFrameNumber>(FBound::Exclusive(0), FBound::Inclusive(10)), 10, true},
		{TRange<FFrameNumber>(FBound::Open(), FBound::Exclusive(10)), -2147483647 - 1, true},
		{TRange<FFrameNumber>(FBound::Inclusive(5), FBound::Open()), 2147483647, true},
		{TRange<FFrameNumber>::All(), 0, true},
	};
	for (const FCase& Case : Cases)
	{
		EXPECT_EQ(Case.Range.Contains(FFrameNumber(Case.Frame)), Case.bContains) << Case.Frame;
	}
}

class StandInSequences : public WorldTest::FWorldTest
{
protected:
	// Creates the sequence through the asset tools and the factory, in /Game/Cinematics. The
	// result is in memory and unsaved, and it is null when the name is already taken.
	static ULevelSequence* CreateSequence(const TCHAR* Name)
	{
		UFactory* Factory = NewObject<ULevelSequenceFactoryNew>();
		return Cast<ULevelSequence>(FModuleManager::LoadModuleChecked<FAssetToolsModule>(TEXT("AssetTools")).Get().CreateAsset(
			Name, TEXT("/Game/Cinematics"), ULevelSequence::StaticClass(), Factory));
	}
};

TEST_F(StandInSequences, FactoryMakesSequencesAndRefusesExistingNames)
{
	ULevelSequence* Sequence = CreateSequence(TEXT("Shot"));
	ASSERT_NE(Sequence, nullptr);
	EXPECT_EQ(U8(Sequence->GetPathName()), "/Game/Cinematics/Shot.Shot");
	// A new asset exists only in memory, so it has to be marked as unsaved.
	EXPECT_TRUE(Sequence->GetPackage()->IsDirty());
	// With 24000 ticks and 30 displayed frames a second, one displayed frame is 800 ticks.
	EXPECT_TRUE(Sequence->GetMovieScene()->GetTickResolution() == FFrameRate(24000, 1));
	EXPECT_TRUE(Sequence->GetMovieScene()->GetDisplayRate() == FFrameRate(30, 1));
	// This refusal comes from the sequence in memory, as nothing has been saved yet.
	EXPECT_EQ(CreateSequence(TEXT("Shot")), nullptr);
	// A saved asset that is no longer in memory is still there.
	ASSERT_TRUE(Save(Sequence->GetPackage()));
	StandIn::DiscardPackage(Sequence->GetPackage());
	EXPECT_EQ(CreateSequence(TEXT("Shot")), nullptr);
	// A free name still works, so the refusals above were about the name and not a general failure
	// to create.
	EXPECT_NE(CreateSequence(TEXT("Other")), nullptr);
}

TEST_F(StandInSequences, SavedSequenceLoadsWithBindingsTracksKeysAndCuts)
{
	UWorld* World = GEditor->GetEditorWorldContext().World();
	AStaticMeshActor* Hero = World->SpawnActor<AStaticMeshActor>(FVector(1, 2, 3), FRotator::ZeroRotator);
	Hero->SetActorLabel(TEXT("Hero"));
	ULevelSequence* Sequence = CreateSequence(TEXT("Saved"));
	UMovieScene* MovieScene = Sequence->GetMovieScene();
	using FBound = TRangeBound<FFrameNumber>;
	// A negative start and an open end cannot pass through a file that stores just two numbers
	// with fixed kinds of bound.
	MovieScene->SetPlaybackRange(TRange<FFrameNumber>(FBound::Inclusive(-5), FBound::Open()));
	// A possessable records only a name and a class. The call after it ties the GUID to the actual
	// actor, and without that the actor could not be found by its binding later.
	const FGuid Guid = MovieScene->AddPossessable(TEXT("Hero"), Hero->GetClass());
	Sequence->BindPossessableObject(Guid, *Hero, World);
	UMovieScene3DTransformTrack* Track = MovieScene->AddTrack<UMovieScene3DTransformTrack>(Guid);
	UMovieSceneSection* Section = Track->CreateNewSection();
	// Both bounds are the opposite of the default kinds, so a loader that fell back to the
	// defaults would be noticed.
	Section->SetRange(TRange<FFrameNumber>(FBound::Exclusive(0), FBound::Inclusive(100)));
	// CreateNewSection only makes the section; it belongs to the track's sections once it is added
	// here.
	Track->AddSection(*Section);
	// The engine answers a view of the section's own channels, which a TArray cannot be copy-initialised from.
	static_assert(std::is_same_v<decltype(Section->GetChannelProxy().GetChannels<FMovieSceneDoubleChannel>()), TArrayView<FMovieSceneDoubleChannel*>>);
	static_assert(!std::is_convertible_v<TArrayView<FMovieSceneDoubleChannel*>, TArray<FMovieSceneDoubleChannel*>>);
	const TArrayView<FMovieSceneDoubleChannel*> Channels = Section->GetChannelProxy().GetChannels<FMovieSceneDoubleChannel>();
	// Three channels each for location, rotation and scale. Index 5 is the last rotation channel,
	// the yaw.
	ASSERT_EQ(Channels.Num(), 9);
	Channels[5]->AddCubicKey(FFrameNumber(7), 12.5);
	// The channels are fetched a second time to show that the key went into the section's own data
	// and not into a copy.
	EXPECT_EQ(Section->GetChannelProxy().GetChannels<FMovieSceneDoubleChannel>()[5]->GetNumKeys(), 1);
	MovieScene->AddTrack<UMovieSceneCameraCutTrack>()->AddNewCameraCut(UE::MovieScene::FRelativeObjectBindingID(Guid), FFrameNumber(3));
	// The path is taken while the sequence is still in memory, as it is needed for the load after
	// the discard.
	const FString ObjectPath = Sequence->GetPathName();
	ASSERT_TRUE(Save(Sequence->GetPackage()));
	// Only the sequence is discarded. Hero and its world stay in memory, so the loaded binding can
	// be resolved to the same actor.
	StandIn::DiscardPackage(Sequence->GetPackage());

	ULevelSequence* Loaded = LoadObject<ULevelSequence>(nullptr, *ObjectPath);
	ASSERT_NE(Loaded, nullptr);
	ASSERT_NE(Loaded, Sequence);
	UMovieScene* LoadedScene = Loaded->GetMovieScene();
	ASSERT_NE(LoadedScene, nullptr);
	EXPECT_TRUE(LoadedScene->GetPlaybackRange() == TRange<FFrameNumber>(FBound::Inclusive(-5), FBound::Open()));
	// Looks the actor up through the loaded binding, which must still carry the GUID given out
	// before the save.
	EXPECT_EQ(Loaded->FindBindingFromObject(Hero, World), Guid);
	ASSERT_EQ(LoadedScene->GetPossessableCount(), 1);
	EXPECT_EQ(U8(LoadedScene->GetPossessable(0).GetName()), "Hero");
	EXPECT_EQ(LoadedScene->GetPossessable(0).GetPossessedObjectClass(), AStaticMeshActor::StaticClass());
	UMovieScene3DTransformTrack* LoadedTrack = LoadedScene->FindTrack<UMovieScene3DTransformTrack>(Guid);
	ASSERT_NE(LoadedTrack, nullptr);
	ASSERT_EQ(LoadedTrack->GetAllSections().Num(), 1);
	EXPECT_TRUE(LoadedTrack->GetAllSections()[0]->GetRange() == TRange<FFrameNumber>(FBound::Exclusive(0), FBound::Inclusive(100)));
	const FMovieSceneDoubleChannel* Yaw = LoadedTrack->GetAllSections()[0]->GetChannelProxy().GetChannels<FMovieSceneDoubleChannel>()[5];
	ASSERT_EQ(Yaw->GetNumKeys(), 1);
	EXPECT_EQ(Yaw->GetData().GetTimes()[0].Value, 7);
	// 12.5 has an exact binary form, so comparing for equality is sound if the file's text keeps
	// the value.
	EXPECT_EQ(Yaw->GetData().GetValues()[0].Value, 12.5);
	UMovieSceneCameraCutTrack* Cuts = LoadedScene->FindTrack<UMovieSceneCameraCutTrack>();
	ASSERT_NE(Cuts, nullptr);
	ASSERT_EQ(Cuts->GetAllSections().Num(), 1);
	// The cut refers to its camera by GUID alone, so it has to match the binding's GUID after the
	// load.
	EXPECT_EQ(Cast<UMovieSceneCameraCutSection>(Cuts->GetAllSections()[0])->GetCameraBindingID().GetGuid(), Guid);
}

// Cuts are added out of order on purpose: each new one must find its neighbours by time and not by
// the order of adding.
TEST_F(StandInSequences, CameraCutsRunToTheNextCutOrTheRangeEnd)
{
	ULevelSequence* Sequence = CreateSequence(TEXT("Cuts"));
	UMovieScene* MovieScene = Sequence->GetMovieScene();
	MovieScene->SetPlaybackRange(TRange<FFrameNumber>(FFrameNumber(0), FFrameNumber(1000)));
	UMovieSceneCameraCutTrack* Track = MovieScene->AddTrack<UMovieSceneCameraCutTrack>();
	// The GUID belongs to no binding; the ranges of the cuts do not depend on whether the camera
	// exists.
	const FMovieSceneObjectBindingID Camera = UE::MovieScene::FRelativeObjectBindingID(FGuid::NewGuid());
	UMovieSceneCameraCutSection* First = Track->AddNewCameraCut(Camera, FFrameNumber(0));
	// With no later cut, the first one runs to the end of the playback range at 1000.
	EXPECT_TRUE(First->GetRange() == TRange<FFrameNumber>(FFrameNumber(0), FFrameNumber(1000)));
	UMovieSceneCameraCutSection* Middle = Track->AddNewCameraCut(Camera, FFrameNumber(400));
	// Adding the cut at 400 shortens the one before it, from 0 to 1000 down to 0 to 400, and takes
	// over the rest.
	EXPECT_TRUE(First->GetRange() == TRange<FFrameNumber>(FFrameNumber(0), FFrameNumber(400)));
	EXPECT_TRUE(Middle->GetRange() == TRange<FFrameNumber>(FFrameNumber(400), FFrameNumber(1000)));
	UMovieSceneCameraCutSection* Early = Track->AddNewCameraCut(Camera, FFrameNumber(-100));
	// The start is not clamped to the playback range: the cut begins at -100 and ends where the
	// next one starts, at 0.
	EXPECT_TRUE(Early->GetRange() == TRange<FFrameNumber>(FFrameNumber(-100), FFrameNumber(0)));
	UMovieSceneCameraCutSection* Late = Track->AddNewCameraCut(Camera, FFrameNumber(2000));
	// At 2000 there is no later cut and the range end at 1000 lies behind it, which would give a
	// negative length; the cut gets the shortest range instead, one frame.
	EXPECT_TRUE(Late->GetRange() == TRange<FFrameNumber>(FFrameNumber(2000), FFrameNumber(2001)));
}

TEST_F(StandInSequences, AssetEditorOpensSequencesInTheSequencer)
{
	// The Sequencer state is reached through static functions and is shared between tests, so it
	// is reset before and after.
	StandIn::Sequencer::Reset();
	ULevelSequence* Sequence = CreateSequence(TEXT("Open"));
	UAssetEditorSubsystem* Editors = GEditor->GetEditorSubsystem<UAssetEditorSubsystem>();
	ASSERT_NE(Editors, nullptr);
	// A null asset is refused with false and opens nothing.
	EXPECT_FALSE(Editors->OpenEditorForAsset(nullptr));
	ASSERT_TRUE(Editors->OpenEditorForAsset(Sequence));
	EXPECT_EQ(ULevelSequenceEditorBlueprintLibrary::GetCurrentLevelSequence(), Sequence);
	EXPECT_EQ(Editors->GetAllEditedAssets().Num(), 1);
	// The playhead is kept in display frames and converts through both rates (24000/1 ticks, 30/1 shown).
	ULevelSequenceEditorBlueprintLibrary::SetLocalPosition(FMovieSceneSequencePlaybackParams(FFrameTime(FFrameNumber(48000)), EUpdatePositionMethod::Jump),
		EMovieSceneTimeUnit::TickResolution);
	// The engine answers a whole position request, not a bare frame time.
	const FMovieSceneSequencePlaybackParams Position = ULevelSequenceEditorBlueprintLibrary::GetLocalPosition(EMovieSceneTimeUnit::DisplayRate);
	// 48000 ticks at 24000 a second are 2 seconds, and 2 seconds at 30 frames a second are frame
	// 60.
	EXPECT_EQ(Position.Frame.FrameNumber.Value, 60);
	EXPECT_EQ(Position.PositionType, EMovieScenePositionType::Frame);
	// The way back is exact because 48000 is a whole multiple of 800 ticks, so the position falls
	// on a displayed frame.
	EXPECT_EQ(ULevelSequenceEditorBlueprintLibrary::GetLocalPosition(EMovieSceneTimeUnit::TickResolution).Frame.FrameNumber.Value, 48000);
	ULevelSequenceEditorBlueprintLibrary::Play();
	EXPECT_TRUE(ULevelSequenceEditorBlueprintLibrary::IsPlaying());
	// Closed while playing, to show that closing clears the current sequence and stops playback as
	// well.
	Editors->CloseAllEditorsForAsset(Sequence);
	EXPECT_EQ(ULevelSequenceEditorBlueprintLibrary::GetCurrentLevelSequence(), nullptr);
	EXPECT_FALSE(ULevelSequenceEditorBlueprintLibrary::IsPlaying());
	StandIn::Sequencer::Reset();
}

// Checks that the example's sequence and map fit together: the bindings stored in one must resolve
// to actors found by label in the other.
TEST_F(StandInSequences, ExampleIntroBindsTheDemoMapsHeroAndCamera)
{
	StandIn::SetProjectFile(F(std::string(DRAVIK_SOURCE_DIR) + "/examples/DemoProject/DemoProject.uproject"));
	GConfig->Reset();
	UWorld* World = StandIn::OpenEditorStartupMap();
	ASSERT_NE(World, nullptr);
	AActor* Hero = nullptr;
	AActor* Camera = nullptr;
	for (AActor* Actor : TActorRange<AActor>(World))
	{
		// Keeps the actor found so far when the label does not match, so one pass finds both; if a
		// label occurred twice, the last actor would win.
		Hero = Actor->GetActorLabel() == TEXT("Hero") ? Actor : Hero;
		Camera = Actor->GetActorLabel() == TEXT("IntroCam") ? Actor : Camera;
	}
	ASSERT_NE(Hero, nullptr);
	ASSERT_NE(Camera, nullptr);
	EXPECT_TRUE(Camera->IsA(ACineCameraActor::StaticClass()));

	// The map is opened first, because the lookups below need its live actors to compare the
	// bindings with.
	ULevelSequence* Intro = LoadObject<ULevelSequence>(nullptr, TEXT("/Game/Cinematics/LS_Intro.LS_Intro"));
	ASSERT_NE(Intro, nullptr);
	UMovieScene* MovieScene = Intro->GetMovieScene();
	EXPECT_TRUE(MovieScene->GetPlaybackRange() == TRange<FFrameNumber>(FFrameNumber(0), FFrameNumber(120000)));
	const FGuid HeroGuid = Intro->FindBindingFromObject(Hero, World);
	const FGuid CameraGuid = Intro->FindBindingFromObject(Camera, World);
	// A lookup that finds nothing gives an invalid GUID, and the searches for tracks below would
	// then be meaningless.
	ASSERT_TRUE(HeroGuid.IsValid());
	ASSERT_TRUE(CameraGuid.IsValid());
	UMovieScene3DTransformTrack* Track = MovieScene->FindTrack<UMovieScene3DTransformTrack>(HeroGuid);
	ASSERT_NE(Track, nullptr);
	const TArrayView<FMovieSceneDoubleChannel*> Channels = Track->GetAllSections()[0]->GetChannelProxy().GetChannels<FMovieSceneDoubleChannel>();
	ASSERT_EQ(Channels.Num(), 9);
	// Channel 1 is the Y location. Its second key is read next, so both keys have to be there.
	ASSERT_EQ(Channels[1]->GetNumKeys(), 2);
	EXPECT_EQ(Channels[1]->GetData().GetTimes()[1].Value, 48000);
	EXPECT_EQ(Channels[1]->GetData().GetValues()[1].Value, 300.0);
	const UMovieSceneCameraCutTrack* Cuts = MovieScene->FindTrack<UMovieSceneCameraCutTrack>();
	ASSERT_NE(Cuts, nullptr);
	EXPECT_EQ(Cast<UMovieSceneCameraCutSection>(Cuts->GetAllSections()[0])->GetCameraBindingID().GetGuid(), CameraGuid);
	// Both packages came from the example project, so they are taken out of memory again before
	// another test runs.
	StandIn::DiscardPackage(Intro->GetPackage());
	StandIn::DiscardPackage(World->GetPackage());
}
