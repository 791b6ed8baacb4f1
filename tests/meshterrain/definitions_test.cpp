// create_definition, set_terrain_definition, set_definition_material and rebuild_terrain.
#include "MeshTerrainTestFixture.h"

#include "DiskFaults.h"
#include "Materials/Material.h"
#include "MeshPartitionDefinition.h"
#include "StandIn/PlaySession.h"

#include <filesystem>

namespace
{
	using namespace MeshTerrainTest;

	// Drives the definition and rebuild commands with JSON text, compares the answer with the
	// expected text, and then looks at the asset, file or terrain behind it. Handlers are called
	// either by member pointer or by command name, and both kinds of call yield the same form of
	// answer. Making a definition does not assign it, so the tests that need a terrain using one
	// create both and then assign. Each test builds its own definitions and terrains on top of the
	// one material from SetUp, and later checks in a test often depend on what earlier calls left
	// behind.
	class FMeshTerrainDefinitions : public FMeshTerrainTest
	{
	protected:
		void SetUp() override
		{
			FMeshTerrainTest::SetUp();
			// The package name and the object name together make up
			// /Game/Materials/M_Ground.M_Ground, the path the tests pass. RF_Standalone keeps the
			// material alive in the editor although nothing may refer to it yet.
			Material = NewObject<UMaterial>(CreatePackage(TEXT("/Game/Materials/M_Ground")), TEXT("M_Ground"), RF_Public | RF_Standalone);
		}

		UMaterial* Material = nullptr;
	};
}

TEST_F(FMeshTerrainDefinitions, ADefinitionIsACopyOfTheEngineDefaultSavedUnderThePackageFormOfThePath)
{
	// The path is given in object form, package.object. Because both names are MPD_Terrain it is
	// taken as the package /Game/MeshTerrain/MPD_Terrain, which is why the file checked below is
	// MPD_Terrain.uasset and not MPD_Terrain.MPD_Terrain.uasset.
	const TSharedPtr<FJsonObject> Result = Ok(&FActions::HandleCreateDefinition,
		R"({"save_path":"/Game/MeshTerrain/MPD_Terrain.MPD_Terrain","material":"/Game/Materials/M_Ground.M_Ground"})");
	// Comparing the whole text pins the order of the fields as well as their values, so adding a
	// field to the answer means changing this string.
	EXPECT_EQ(Text(Result),
		R"({"ok":true,"definition":"/Game/MeshTerrain/MPD_Terrain.MPD_Terrain","material":"/Game/Materials/M_Ground.M_Ground","saved":true,)"
		R"("based_on":"/MeshPartition/DataAssets/MPD_Default.MPD_Default"})");
	EXPECT_TRUE(std::filesystem::exists(ContentFile("MeshTerrain/MPD_Terrain.uasset")));
	const UMeshPartitionDefinition* Definition = LoadObject<UMeshPartitionDefinition>(nullptr, TEXT("/Game/MeshTerrain/MPD_Terrain.MPD_Terrain"));
	ASSERT_NE(Definition, nullptr);
	EXPECT_EQ(Definition->CompiledSectionBuildVariants.Num(), 2) << "copied from the template";
	// HasAllFlags needs all three at once: public so that other packages can refer to the asset,
	// standalone so that it outlives its references, transactional so that later edits can be
	// recorded for undo.
	EXPECT_TRUE(Definition->HasAllFlags(RF_Public | RF_Standalone | RF_Transactional));

	const struct
	{
		const char* Params;
		// Holds the start of the message, without the "error: " in front. Some rows end in "': "
		// on purpose and leave the explanation that follows open.
		const char* Error;
	} Cases[] = {
		{R"({})", "Missing required param: save_path"},
		{R"({"save_path":"/Game/MeshTerrain/MPD_Terrain"})", "Asset already exists at '/Game/MeshTerrain/MPD_Terrain'."},
		{R"({"save_path":"/Game/MeshTerrain/MPD_A.MPD_B"})",
			"Invalid package path '/Game/MeshTerrain/MPD_A.MPD_B': "},
		// The engine's content and its plug-ins' mounts are shared by every project.
		{R"({"save_path":"/Engine/MPD_X"})", "Invalid package path '/Engine/MPD_X': /Engine is the engine's own content"},
		{R"({"save_path":"/MeshPartition/DataAssets/MPD_Mine"})",
			"Invalid package path '/MeshPartition/DataAssets/MPD_Mine': /MeshPartition is not the project's own content"},
	};
	// The row that expects "Asset already exists" relies on the definition created at the top of
	// this test, so these cases cannot run on their own.
	for (const auto& Case : Cases)
	{
		const std::string Got = Answer(&FActions::HandleCreateDefinition, Case.Params);
		// rfind with position 0 can match only at the very start, which makes this a starts-with
		// test: 0 means the prefix is there, npos that it is not.
		EXPECT_EQ(Got.rfind(std::string("error: ") + Case.Error, 0), 0u) << Got;
	}
}

// A full disk: the definition is made in memory only, and "saved": false says which file was not written and that the
// editor log says why.
TEST_F(FMeshTerrainDefinitions, ADefinitionThatCouldNotBeSavedSaysWhichFile)
{
	TSharedPtr<FJsonObject> Result;
	{
		// The limit lasts as long as this object, so the inner block confines it to the one call
		// and the checks below run without it.
		const TessaronTest::FFileSizeLimit Full(64);
		// The call still answers with ok, because the definition does exist in memory. A caller
		// learns of the failed save only from "saved" and "not_saved_reason".
		Result = Ok(&FActions::HandleCreateDefinition, R"({"save_path":"/Game/MeshTerrain/MPD_Full"})");
	}
	const std::string File = ContentFile("MeshTerrain/MPD_Full.uasset");
	// The file path is spliced in from ContentFile since it depends on where the test's content
	// directory lies.
	EXPECT_EQ(Text(Result),
		R"({"ok":true,"definition":"/Game/MeshTerrain/MPD_Full.MPD_Full","material":"","saved":false,)"
		R"("not_saved_reason":"could not save /Game/MeshTerrain/MPD_Full: ')" + File + R"(' could not be written (see LogSavePackage in the editor log); )"
		R"(the new definition is in this editor session only until it is saved","based_on":"/MeshPartition/DataAssets/MPD_Default.MPD_Default"})");
	// No partly written file may stay behind under the final name.
	EXPECT_FALSE(std::filesystem::exists(File));
}

TEST_F(FMeshTerrainDefinitions, WithoutTheEngineDefaultAnEmptyDefinitionIsMadeWithAWarningAndAWrongMaterialIsIgnored)
{
	// The switch is set by a plain function call and no object puts it back, so the test itself
	// has to turn it on again after the one call that needs it off.
	StandIn::MeshPartition::SetDefaultDefinitionAvailable(false);
	// Gives the material parameter a path that resolves to an object of the wrong kind, rather
	// than to nothing.
	MakeMesh(TEXT("SM_Rock"), true);
	const TSharedPtr<FJsonObject> Result =
		Ok(&FActions::HandleCreateDefinition, R"({"save_path":"/Game/MeshTerrain/MPD_Bare","material":"/Game/Meshes/SM_Rock.SM_Rock"})");
	StandIn::MeshPartition::SetDefaultDefinitionAvailable(true);
	// The mesh passed as material leaves "material" empty and adds no warning. That is laxer than
	// set_definition_material, which answers a wrong kind with an error.
	EXPECT_EQ(Text(Result),
		R"({"ok":true,"definition":"/Game/MeshTerrain/MPD_Bare.MPD_Bare","material":"","saved":true,"based_on":"","warnings":["/MeshPartition/DataAssets/)"
		R"(MPD_Default.MPD_Default not found: created an empty definition without build variants. It will not compile sections for PIE/runtime until )"
		R"(CompiledSectionBuildVariants etc. are set."]})");
}

TEST_F(FMeshTerrainDefinitions, AssigningAndMaterialEditsResolveTheirTargetsAndRefreshTheTerrainUsingTheDefinition)
{
	Ok(&FActions::HandleCreateDefinition, R"({"save_path":"/Game/MeshTerrain/MPD_T"})");
	Ok(&FActions::HandleCreateTerrain, R"({"name":"T"})");
	// T exists and the definition exists, but nothing has joined them yet, so there is no
	// definition to fall back on.
	EXPECT_EQ(Answer("set_definition_material", R"({"material":"/Game/Materials/M_Ground.M_Ground"})"),
		"error: Terrain has no definition assigned \u2014 pass 'definition' or call set_terrain_definition first.");
	EXPECT_EQ(Answer(&FActions::HandleSetTerrainDefinition, R"({"definition":"/Game/Materials/M_Ground.M_Ground"})"),
		"error: definition '/Game/Materials/M_Ground.M_Ground' is not a UMeshPartitionDefinition");
	EXPECT_EQ(Answer(&FActions::HandleSetTerrainDefinition, R"({"definition":"/Game/MeshTerrain/MPD_T.MPD_T"})"),
		R"({"ok":true,"terrain":"T","definition":"/Game/MeshTerrain/MPD_T.MPD_T"})");
	// Read after the assignment above, so that the comparison below counts only what the material
	// edit causes.
	const int32 Assignments = Terrain("T")->GetStandInDefinitionAssignments();
	EXPECT_EQ(Answer("set_definition_material", R"({"material":"/Game/Materials/M_Ground.M_Ground"})"),
		R"({"ok":true,"definition":"/Game/MeshTerrain/MPD_T.MPD_T","material":"/Game/Materials/M_Ground.M_Ground","terrain":"T"})");
	EXPECT_EQ(Terrain("T")->GetStandInDefinitionAssignments(), Assignments + 1) << "reassigned so that the terrain picks the change up";
	// The edit marks the definition's package dirty, so the change still has to be saved.
	EXPECT_TRUE(Terrain("T")->GetMeshPartitionDefinition()->GetPackage()->IsDirty());
	EXPECT_NE(Text(Ok(&FActions::HandleListTerrains, "{}")).find(R"("definition":"/Game/MeshTerrain/MPD_T.MPD_T","material":"/Game/Materials/M_Ground.M_Ground")"),
		std::string::npos);
	// With an explicit definition the terrain is only something to refresh. An unknown one does
	// not fail the call; the answer merely lacks the "terrain" field that the earlier one had.
	EXPECT_EQ(Answer("set_definition_material", R"({"material":"/Game/Materials/M_Ground.M_Ground","definition":"/Game/MeshTerrain/MPD_T.MPD_T","terrain":"Nope"})"),
		R"({"ok":true,"definition":"/Game/MeshTerrain/MPD_T.MPD_T","material":"/Game/Materials/M_Ground.M_Ground"})");
	// A path that resolves to the wrong kind and a path that resolves to nothing get different
	// messages, as this check and the next show.
	EXPECT_EQ(Answer("set_definition_material", R"({"material":"/Game/MeshTerrain/MPD_T.MPD_T"})"),
		"error: material '/Game/MeshTerrain/MPD_T.MPD_T' is not a UMaterialInterface");
	EXPECT_EQ(Answer("set_definition_material", R"({"material":"/Game/Materials/M_Ground.M_Ground","definition":"/Game/X/Y.Y"})"),
		"error: definition '/Game/X/Y.Y' not found");
	// The same call worked while T stood alone. With U beside it, a call that names neither
	// definition nor terrain can no longer pick one.
	Ok(&FActions::HandleCreateTerrain, R"({"name":"U"})");
	EXPECT_EQ(Answer("set_definition_material", R"({"material":"/Game/Materials/M_Ground.M_Ground"})"),
		"error: Multiple mesh terrains present \u2014 pass 'terrain' (actor label) to disambiguate.");
}

TEST_F(FMeshTerrainDefinitions, RebuildRunsDuringPlayAndNeedsAnEditorComponent)
{
	Ok(&FActions::HandleCreateTerrain, R"({"name":"T"})");
	StandIn::StartPlaySession();
	EXPECT_EQ(Answer("rebuild_terrain", "{}"),
		R"({"ok":true,"terrain":"T","note":"Rebuild triggered; Nanite mesh generation runs on subsequent editor ticks."})");
	StandIn::EndPlaySession();
	// The count is 1 after a single rebuild_terrain call, so the request made during play reached
	// this component, and creating the terrain did not count as a rebuild.
	EXPECT_EQ(Cast<UMeshPartitionEditorComponent>(Terrain("T")->GetMeshPartitionComponent())->GetStandInRebuildCount(), 1);
	// Spawned directly instead of through create_terrain, which leaves the terrain without an
	// editor component.
	AMeshPartition* Bare = World()->SpawnActor<AMeshPartition>(FVector::ZeroVector, FRotator::ZeroRotator);
	Bare->SetActorLabel(TEXT("Bare"));
	EXPECT_EQ(Answer("rebuild_terrain", R"({"terrain":"Bare"})"), "error: Terrain has no editor component");
}
