// The editor's start-up map: the example project's DemoMap opens as the editor world.
#include "world_test_helpers.h"

#include "Components/StaticMeshComponent.h"
#include "Engine/StaticMesh.h"
#include "Engine/StaticMeshActor.h"
#include "Engine/World.h"
#include "EngineUtils.h"
#include "StandIn/LogCapture.h"

using namespace WorldTest;

namespace
{
	// Checks which world the editor holds after its start-up map is asked for. UseProject switches
	// the project file first and resets the config second, so that settings read earlier do not
	// outlive the switch. One test opens the example project and compares its actors with a table;
	// the other tries no setting, then a setting that names a missing map, and expects the world
	// already open to stay.
	class EditorStartup : public FWorldTest
	{
	protected:
		void UseProject(const FString& UProject)
		{
			StandIn::SetProjectFile(UProject);
			GConfig->Reset();
		}
	};
}

TEST_F(EditorStartup, OpensTheExampleProjectsDemoMap)
{
	UseProject(F(std::string(DRAVIK_SOURCE_DIR) + "/examples/DemoProject/DemoProject.uproject"));
	UWorld* World = StandIn::OpenEditorStartupMap();
	ASSERT_NE(World, nullptr);
	EXPECT_EQ(GEditor->GetEditorWorldContext().World(), World);
	EXPECT_EQ(World->WorldType, EWorldType::Editor);
	EXPECT_EQ(U8(World->GetPathName()), "/Game/Maps/DemoMap.DemoMap");

	struct FExpected
	{
		const char* Label;
		FVector Location;
		FRotator Rotation;
		const char* Mesh;
	};
	const FExpected Expected[] = {
		{"Floor", FVector(0, 0, 0), FRotator(0, 0, 0), "/Engine/BasicShapes/Plane.Plane"},
		{"Hero", FVector(250, -100, 0), FRotator(0, 90, 0), "/Game/Meshes/SM_Hero.SM_Hero"},
		{"Cube", FVector(0, 200, 50), FRotator(0, 0, 0), "/Engine/BasicShapes/Cube.Cube"},
	};
	int32 Index = 0;
	for (AStaticMeshActor* Actor : TActorRange<AStaticMeshActor>(World))
	{
		// Actors are matched to the table by position, so the map must yield Floor, Hero, Cube in
		// that order. The assertion stops a fourth actor from reading past the end of Expected.
		ASSERT_LT(Index, 3);
		const FExpected& Want = Expected[Index++];
		EXPECT_EQ(U8(Actor->GetActorLabel()), Want.Label);
		EXPECT_TRUE(Actor->GetActorLocation().Equals(Want.Location)) << Want.Label;
		EXPECT_TRUE(Actor->GetActorRotation().Equals(Want.Rotation)) << Want.Label;
		const UStaticMesh* Mesh = Actor->GetStaticMeshComponent()->GetStaticMesh();
		ASSERT_NE(Mesh, nullptr) << Want.Label;
		EXPECT_EQ(U8(Mesh->GetPathName()), Want.Mesh);
		EXPECT_GT(Mesh->GetNumTriangles(0), 0);
	}
	// The loop would also pass with too few actors; this requires all three.
	EXPECT_EQ(Index, 3);
	// Opening a map is not an edit, so nothing may need saving afterwards.
	EXPECT_FALSE(World->GetPackage()->IsDirty());
}

TEST_F(EditorStartup, WithoutAUsableStartupMapTheUntitledWorldStays)
{
	UWorld* Untitled = GEditor->GetEditorWorldContext().World();
	ASSERT_NE(Untitled, nullptr);
	EXPECT_TRUE(Untitled->GetPackage()->GetName().StartsWith(TEXT("/Temp/")));
	EXPECT_EQ(StandIn::OpenEditorStartupMap(), nullptr) << "no setting";

	OsTest::WriteBytes(Temp.Path("Proj/Config/DefaultEngine.ini"),
		"[/Script/EngineSettings.GameMapsSettings]\nEditorStartupMap=/Game/Maps/Missing.Missing\n");
	// Drops what the first attempt may have loaded, so that the file just written is read.
	GConfig->Reset();
	StandIn::FLogCapture Log;
	EXPECT_EQ(StandIn::OpenEditorStartupMap(), nullptr);
	EXPECT_TRUE(Log.Contains(TEXT("/Game/Maps/Missing")));
	EXPECT_EQ(GEditor->GetEditorWorldContext().World(), Untitled);
}
