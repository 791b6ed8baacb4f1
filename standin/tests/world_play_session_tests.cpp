// Play in editor: the play world is a separate copy of the editor world's level, started and ended on the
// editor tick after a request, or at once through the stand-in helper.
#include "world_test_helpers.h"

#include "Components/StaticMeshComponent.h"
#include "Engine/Engine.h"
#include "Engine/Level.h"
#include "Engine/StaticMesh.h"
#include "Engine/StaticMeshActor.h"
#include "Engine/World.h"
#include "EngineUtils.h"
#include "StandIn/GameThread.h"
#include "StandIn/PlaySession.h"

#include <string>
#include <vector>

using namespace WorldTest;

namespace
{
	// Each test starts with the demo project's startup map as the editor world. Handlers bound
	// through RecordEvents capture the fixture, so they have to be removed before it is destroyed.
	class PlaySession : public FWorldTest
	{
	protected:
		void SetUp() override
		{
			FWorldTest::SetUp();
			// The project has to be chosen and the cached configuration dropped before the startup
			// map is asked for, so that settings read for another project do not decide which map
			// opens.
			StandIn::SetProjectFile(F(std::string(DRAVIK_SOURCE_DIR) + "/examples/DemoProject/DemoProject.uproject"));
			GConfig->Reset();
			EditorWorld = StandIn::OpenEditorStartupMap();
			// A fatal failure in SetUp makes the test framework skip the test body, so the tests
			// can use EditorWorld without checking it.
			ASSERT_NE(EditorWorld, nullptr);
		}

		void TearDown() override
		{
			// Bound does not note which event issued a handle. Handles are unique across
			// delegates, so offering each one to all five removes just the matching binding and
			// does nothing on the others.
			for (const FDelegateHandle& Handle : Bound)
			{
				FEditorDelegates::PreBeginPIE.Remove(Handle);
				FEditorDelegates::BeginPIE.Remove(Handle);
				FEditorDelegates::PostPIEStarted.Remove(Handle);
				FEditorDelegates::PrePIEEnded.Remove(Handle);
				FEditorDelegates::EndPIE.Remove(Handle);
			}
			FWorldTest::TearDown();
		}

		// Records each event with whether a play world existed when it fired.
		void RecordEvents()
		{
			// Makes one handler per event name. Whether a play world exists is read when the event
			// fires, not when it is bound: "PostPIEStarted+world" means there was one, a bare name
			// means there was none.
			const auto Recorder = [this](const char* Name) {
				return [this, Name](bool) { Events.push_back(std::string(Name) + (GEditor->PlayWorld ? "+world" : "")); };
			};
			Bound.Add(FEditorDelegates::PreBeginPIE.AddLambda(Recorder("PreBeginPIE")));
			Bound.Add(FEditorDelegates::BeginPIE.AddLambda(Recorder("BeginPIE")));
			Bound.Add(FEditorDelegates::PostPIEStarted.AddLambda(Recorder("PostPIEStarted")));
			Bound.Add(FEditorDelegates::PrePIEEnded.AddLambda(Recorder("PrePIEEnded")));
			Bound.Add(FEditorDelegates::EndPIE.AddLambda(Recorder("EndPIE")));
		}

		// Counts by type, so a test can tell that a play world came in addition to the editor
		// world and did not replace it.
		static int32 CountContexts(EWorldType::Type Type)
		{
			int32 Count = 0;
			for (const FWorldContext& Context : GEngine->GetWorldContexts())
			{
				Count += Context.WorldType == Type ? 1 : 0;
			}
			return Count;
		}

		UWorld* EditorWorld = nullptr;
		std::vector<std::string> Events;
		TArray<FDelegateHandle> Bound;
	};
}

TEST_F(PlaySession, PlayWorldIsACopyOfTheEditorLevelUnderThePiePackage)
{
	// The helper starts the session at once, with no request and no tick needed.
	UWorld* Play = StandIn::StartPlaySession();
	ASSERT_NE(Play, nullptr);
	EXPECT_EQ(GEditor->PlayWorld, Play);
	EXPECT_TRUE(GEditor->IsPlaySessionInProgress());
	EXPECT_EQ(Play->WorldType, EWorldType::PIE);
	EXPECT_TRUE(Play->IsPlayInEditor());
	// The prefix goes on the package's short name only: the world inside is still DemoMap, and
	// instance 0 gives UEDPIE_0_.
	EXPECT_EQ(U8(Play->GetPathName()), "/Game/Maps/UEDPIE_0_DemoMap.DemoMap");
	EXPECT_EQ(U8(Play->GetMapName()), "UEDPIE_0_DemoMap");
	EXPECT_FALSE(Play->IsAsset()) << "a play world is never listed or saved as an asset";
	EXPECT_TRUE(Play->GetPackage()->HasAnyPackageFlags(PKG_PlayInEditor));

	// The contexts are counted through GEngine but the session runs through GEditor, so both must
	// be the same object.
	ASSERT_EQ(GEngine, static_cast<UEngine*>(GEditor));
	EXPECT_EQ(CountContexts(EWorldType::Editor), 1);
	EXPECT_EQ(CountContexts(EWorldType::PIE), 1);
	FWorldContext* Context = GEditor->GetPIEWorldContext();
	ASSERT_NE(Context, nullptr);
	EXPECT_EQ(Context->World(), Play);
	EXPECT_EQ(Context->PIEInstance, 0);
	EXPECT_EQ(U8(Context->PIEPrefix), "UEDPIE_0_");

	TArray<AStaticMeshActor*> Sources;
	for (AStaticMeshActor* Actor : TActorRange<AStaticMeshActor>(EditorWorld))
	{
		Sources.Add(Actor);
	}
	TArray<AStaticMeshActor*> Copies;
	for (AStaticMeshActor* Actor : TActorRange<AStaticMeshActor>(Play))
	{
		Copies.Add(Actor);
	}
	// Actors are compared by position below, which needs both lists to be equally long; the next
	// check keeps two empty lists from passing.
	ASSERT_EQ(Copies.Num(), Sources.Num());
	ASSERT_GT(Copies.Num(), 0);
	for (int32 Index = 0; Index < Copies.Num(); ++Index)
	{
		AStaticMeshActor* Source = Sources[Index];
		AStaticMeshActor* Copy = Copies[Index];
		const std::string Label = U8(Source->GetActorLabel());
		EXPECT_NE(Copy, Source);
		EXPECT_EQ(Copy->GetWorld(), Play) << Label;
		// The same name is possible because the two actors live in different levels.
		EXPECT_EQ(Copy->GetFName(), Source->GetFName()) << Label;
		EXPECT_EQ(U8(Copy->GetActorLabel()), Label);
		EXPECT_TRUE(Copy->GetActorTransform().Equals(Source->GetActorTransform())) << Label;
		// Components are the copy's own, and shared assets stay shared.
		UStaticMeshComponent* Component = Copy->GetStaticMeshComponent();
		ASSERT_NE(Component, nullptr) << Label;
		EXPECT_EQ(Component->GetOuter(), Copy) << Label;
		EXPECT_EQ(Copy->GetRootComponent(), Component) << Label;
		// The same pointer is expected here: the mesh asset is referred to, not copied along with
		// the level.
		EXPECT_EQ(Component->GetStaticMesh(), Source->GetStaticMeshComponent()->GetStaticMesh()) << Label;
	}

	// Moving the copy leaves the edited level alone.
	const FVector Before = Sources[0]->GetActorLocation();
	// The move goes to the copy after its transform was compared, and by 1000 units, well beyond
	// what Equals tolerates.
	Copies[0]->SetActorLocation(Before + FVector(1000, 0, 0));
	EXPECT_TRUE(Sources[0]->GetActorLocation().Equals(Before));
	EXPECT_FALSE(EditorWorld->GetPackage()->IsDirty());

	// A second start while one runs gives the running world.
	EXPECT_EQ(StandIn::StartPlaySession(), Play);
	// The repeated start must not leave a second play context behind either.
	EXPECT_EQ(CountContexts(EWorldType::PIE), 1);
}

TEST_F(PlaySession, RequestsTakeEffectOnTheNextEditorTick)
{
	// Bound before the request, so that an event fired too early would be recorded and caught by
	// the check for an empty list.
	RecordEvents();
	GEditor->RequestPlaySession(FRequestPlaySessionParams());
	EXPECT_TRUE(GEditor->IsPlaySessionRequestQueued());
	EXPECT_FALSE(GEditor->IsPlaySessionInProgress());
	EXPECT_TRUE(Events.empty());

	StandIn::PumpGameThread();
	EXPECT_FALSE(GEditor->IsPlaySessionRequestQueued());
	ASSERT_TRUE(GEditor->IsPlaySessionInProgress());
	UWorld* Play = GEditor->PlayWorld;
	// A copy of the array and not a reference, because the actors are examined after the session
	// that owns the level has ended.
	TArray<AActor*> PlayActors = Play->PersistentLevel->Actors;
	ASSERT_GT(PlayActors.Num(), 0);
	// The play world does not exist yet during PreBeginPIE and BeginPIE; a handler that needs it
	// has to wait for PostPIEStarted.
	EXPECT_EQ(Events, (std::vector<std::string>{"PreBeginPIE", "BeginPIE", "PostPIEStarted+world"}));

	Events.clear();
	GEditor->RequestEndPlayMap();
	EXPECT_TRUE(GEditor->ShouldEndPlayMap());
	// The request only sets a mark; the world stays usable until the next tick.
	EXPECT_TRUE(GEditor->IsPlaySessionInProgress());
	StandIn::PumpGameThread();
	// Both end events fire while the play world still exists, so handlers can use it for their
	// last work.
	EXPECT_EQ(Events, (std::vector<std::string>{"PrePIEEnded+world", "EndPIE+world"}));
	EXPECT_FALSE(GEditor->IsPlaySessionInProgress());
	EXPECT_EQ(GEditor->PlayWorld, nullptr);
	EXPECT_EQ(GEditor->GetPIEWorldContext(), nullptr);
	EXPECT_EQ(CountContexts(EWorldType::PIE), 0);
	// IsValid reads the object, so this relies on the ended world being marked as garbage with its
	// memory not yet released.
	EXPECT_FALSE(IsValid(Play));
	for (AActor* Actor : PlayActors)
	{
		EXPECT_FALSE(IsValid(Actor));
	}
	EXPECT_EQ(FindObject<UWorld>(nullptr, TEXT("/Game/Maps/UEDPIE_0_DemoMap.DemoMap")), nullptr);
	// The edited level is untouched.
	EXPECT_TRUE(IsValid(EditorWorld));
	EXPECT_EQ(GEditor->GetEditorWorldContext().World(), EditorWorld);
	// The play level was a full copy, so the number of its actors also serves as the expected
	// count for the untouched editor level.
	EXPECT_EQ(EditorWorld->PersistentLevel->Actors.Num(), PlayActors.Num());

	// The package name is free again for the next session.
	UWorld* Again = StandIn::StartPlaySession();
	ASSERT_NE(Again, nullptr);
	EXPECT_NE(Again, Play);
	EXPECT_EQ(U8(Again->GetPathName()), "/Game/Maps/UEDPIE_0_DemoMap.DemoMap");
	StandIn::EndPlaySession();
	EXPECT_EQ(GEditor->PlayWorld, nullptr);
}

TEST_F(PlaySession, EndRequestWithoutASessionAndCancelledStartDoNothing)
{
	RecordEvents();
	GEditor->RequestEndPlayMap();
	// The request is dropped and not remembered; a remembered one would end the next session as
	// soon as it started.
	EXPECT_FALSE(GEditor->ShouldEndPlayMap());
	GEditor->RequestPlaySession(FRequestPlaySessionParams());
	GEditor->CancelRequestPlaySession();
	// The tick is what would start a queued session, so only after it do the checks show that the
	// cancel worked.
	StandIn::PumpGameThread();
	EXPECT_FALSE(GEditor->IsPlaySessionInProgress());
	EXPECT_TRUE(Events.empty());
}

// Tests the naming function on its own and needs no world, hence no fixture. The prefix goes in
// after the last slash and carries the instance number, as in UEDPIE_2_DemoMap; a number at the
// end of the map's name, as in Untitled_1, stays in place.
TEST(PlaySessionNames, PiePackageNames)
{
	const struct
	{
		const char* Package;
		int32 Instance;
		const char* Expected;
	} Cases[] = {
		{"/Game/Maps/DemoMap", 0, "/Game/Maps/UEDPIE_0_DemoMap"},
		{"/Game/DemoMap", 2, "/Game/UEDPIE_2_DemoMap"},
		{"/Temp/Untitled_1", 0, "/Temp/UEDPIE_0_Untitled_1"},
	};
	for (const auto& Case : Cases)
	{
		EXPECT_EQ(OsTest::U8(UWorld::ConvertToPIEPackageName(OsTest::F(Case.Package), Case.Instance)), Case.Expected) << Case.Package;
	}
}
