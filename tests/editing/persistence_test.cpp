// Spawned actors count as unsaved work of their level: the map's package is dirty, the editor hears once,
// and the saved map holds them.
#include "PackageTestProject.h"

#include "Engine/Level.h"
#include "Engine/StaticMeshActor.h"
#include "Engine/World.h"
#include "EngineUtils.h"
#include "FileHelpers.h"
#include "TessaronPackageSave.h"
#include "TessaronPersistence.h"

using namespace PackageTest;
using namespace Tessaron::Persistence;

namespace
{
	// Each test starts from an editor world whose package has been saved once and is clean, so a
	// dirty flag or a notification seen later comes from the test's own calls.
	class SpawnedActors : public FPackageTestProject
	{
	protected:
		void SetUp() override
		{
			FPackageTestProject::SetUp();
			World = UWorld::CreateWorld(EWorldType::Editor, false, TEXT("Arena"), CreatePackage(TEXT("/Game/Maps/Arena")));
			ASSERT_TRUE(Save(World->GetPackage()));
			ASSERT_FALSE(World->GetPackage()->IsDirty());
			// The event is static and outlives the fixture, while the lambda holds a bare this.
			// TearDown has to remove the handle, or a later broadcast would write to a destroyed
			// counter.
			Handle = ULevel::LevelDirtiedEvent.AddLambda([this] { ++Notifications; });
		}

		void TearDown() override
		{
			ULevel::LevelDirtiedEvent.Remove(Handle);
			FPackageTestProject::TearDown();
		}

		AActor* Spawn(const TCHAR* Name, const FVector& Location)
		{
			FActorSpawnParameters Parameters;
			Parameters.Name = Name;
			return World->SpawnActor<AStaticMeshActor>(Location, FRotator::ZeroRotator, Parameters);
		}

		UWorld* World = nullptr;
		FDelegateHandle Handle;
		int32 Notifications = 0;
	};
}

TEST_F(SpawnedActors, OneNotificationPerCallAndTheLevelIsDirty)
{
	struct FCase
	{
		const char* Name;
		int32 Spawned;      // actors put in the view (or marked one by one)
		int32 Nulls;        // null entries mixed in
		bool bOneByOne;
		int32 Notifications;
	};
	const FCase Cases[] = {
		{ "three at once", 3, 0, false, 1 },
		{ "three one by one", 3, 0, true, 3 },
		{ "with nulls", 2, 2, false, 1 },
		{ "null alone", 0, 1, true, 0 },
		{ "only nulls", 0, 3, false, 0 },
		{ "empty", 0, 0, false, 0 },
	};
	// Counts across all cases because they share one world and actor names must not repeat: the
	// first case makes Rock1 to Rock3, the second Rock4 to Rock6.
	int32 Made = 0;
	for (const FCase& Case : Cases)
	{
		SCOPED_TRACE(Case.Name);
		// The previous case may have left the package dirty and the counter raised, so both are
		// reset.
		World->GetPackage()->SetDirtyFlag(false);
		Notifications = 0;
		TArray<AActor*> Actors;
		for (int32 Index = 0; Index < Case.Spawned; ++Index)
		{
			++Made;
			Actors.Add(Spawn(*FString::Printf(TEXT("Rock%d"), Made), FVector(100.0 * Made, 0, 0)));
		}
		for (int32 Index = 0; Index < Case.Nulls; ++Index)
		{
			// The modulo keeps the insert position within 0 to Num. Two actors with two nulls
			// become null, null, A, B; an empty array takes its first null at 0 % 1 = 0.
			Actors.Insert(nullptr, Index % (Actors.Num() + 1));
		}
		EXPECT_FALSE(World->GetPackage()->IsDirty()) << "spawning alone dirties nothing";

		if (Case.bOneByOne)
		{
			for (AActor* Actor : Actors)
			{
				MarkSpawnedActorDirty(Actor);
			}
		}
		else
		{
			MarkSpawnedActorsDirty(Actors);
		}
		// The count follows calls that contain a live actor, not actors: three in one view give 1,
		// three separate calls give 3, and nulls alone give 0.
		EXPECT_EQ(Notifications, Case.Notifications);
		EXPECT_EQ(World->GetPackage()->IsDirty(), Case.Spawned > 0);
	}
}

TEST_F(SpawnedActors, MarkedLevelIsSavedWithItsActors)
{
	AActor* Actors[] = { Spawn(TEXT("Boulder"), FVector(10, 20, 30)), Spawn(TEXT("Pebble"), FVector(-5, 0, 0)) };
	MarkSpawnedActorsDirty(Actors);
	UPackage* Package = World->GetPackage();
	ASSERT_TRUE(Package->IsDirty());

	TArray<UPackage*> DirtyMaps;
	FEditorFileUtils::GetDirtyWorldPackages(DirtyMaps);
	EXPECT_TRUE(DirtyMaps.Contains(Package)) << "offered for saving like a hand-made change";

	const TessaronCore::FSafeSaveResult Result = TessaronCore::SavePackageChecked(Package, World, AssetFile(Package), FSavePackageArgs());
	ASSERT_TRUE(Result.bSaved) << U8(Result.Error);
	EXPECT_FALSE(Package->IsDirty());

	// LoadObject returns an object that is still in memory, so the package is dropped first to
	// force a read of the saved file. From here on the test uses Loaded, not World or Actors.
	StandIn::DiscardPackage(Package);
	UWorld* Loaded = LoadObject<UWorld>(nullptr, TEXT("/Game/Maps/Arena.Arena"));
	ASSERT_NE(Loaded, nullptr);
	// A map sorted by name makes the comparison independent of iteration order, and comparing
	// whole maps also fails on a missing or an extra actor.
	std::map<std::string, FVector> Found;
	for (AActor* Actor : TActorRange<AActor>(Loaded))
	{
		Found[U8(Actor->GetName())] = Actor->GetActorLocation();
	}
	EXPECT_EQ(Found, (std::map<std::string, FVector>{ { "Boulder", FVector(10, 20, 30) }, { "Pebble", FVector(-5, 0, 0) } }));
}
