// Terrain and modifier ids, vector parameters and list_terrains.
#include "MeshTerrainTestFixture.h"

namespace
{
	using namespace MeshTerrainTest;

	// Checks how ids and vectors given as JSON are resolved. rebuild_terrain serves as the probe
	// for terrain ids, because its answer names the terrain it chose, while set_modifier_params
	// and remove_modifier probe modifier ids. Levels are built up step by step inside a test,
	// since what an id resolves to depends on what else is present.
	class FMeshTerrainLookups : public FMeshTerrainTest
	{
	};
}

TEST_F(FMeshTerrainLookups, TerrainIdsMatchLabelOrNameWithoutCaseAndTheEmptyIdNeedsExactlyOneTerrain)
{
	EXPECT_EQ(Answer("rebuild_terrain", "{}"), "error: No mesh terrain in the level. Create one first with create_terrain.");
	// The object name is kept because it differs from the label; it is used below as an id of its
	// own that must lead back to Alpha.
	const std::string ActorName = Str(Ok(&FActions::HandleCreateTerrain, R"({"name":"Alpha"})"), TEXT("actor"));
	// The empty id has now gone from no terrain to exactly one and resolves; adding Beta next
	// makes it ambiguous.
	EXPECT_EQ(Str(Ok("rebuild_terrain", "{}"), TEXT("terrain")), "Alpha");
	Ok(&FActions::HandleCreateTerrain, R"({"name":"Beta"})");
	const struct
	{
		std::string Id;
		// Either a full error text or just the label of the terrain expected. The "error: " prefix
		// decides below which comparison is made.
		std::string Expected;
	} Cases[] = {
		{"", "error: Multiple mesh terrains present \u2014 pass 'terrain' (actor label) to disambiguate."},
		{"alpha", "Alpha"},
		{"BETA", "Beta"},
		{ActorName, "Alpha"},
		{"Gamma", "error: Mesh terrain 'Gamma' not found. Use list_terrains."},
	};
	for (const auto& Case : Cases)
	{
		const std::string Got = Answer("rebuild_terrain", "{\"terrain\":\"" + Case.Id + "\"}");
		if (Case.Expected.rfind("error: ", 0) == 0)
		{
			EXPECT_EQ(Got, Case.Expected) << Case.Id;
		}
		else
		{
			// Only the terrain field is searched for, as the answer also carries a note that does
			// not matter here.
			EXPECT_NE(Got.find("\"terrain\":\"" + Case.Expected + "\""), std::string::npos) << Case.Id << " -> " << Got;
		}
	}
}

TEST_F(FMeshTerrainLookups, AComponentNameSharedByTwoModifiersIsAmbiguousWhileTheirHostLabelsResolve)
{
	Ok(&FActions::HandleCreateTerrain, R"({"name":"T"})");
	const std::string First = Str(Ok(&FActions::HandleAddModifier, R"({"modifier_type":"noise"})"), TEXT("component"));
	Ok(&FActions::HandleAddModifier, R"({"modifier_type":"noise"})");
	// Component names are unique only within their host; give the second one the first one's name.
	UActorComponent* Second = ActorLabelled("T_noise_2")->FindComponentByClass(UNoiseModifier::StaticClass());
	// The rename is legal because the two components have different hosts. Without it there is no
	// ambiguity to test, so a failure stops the test.
	ASSERT_TRUE(Second->Rename(*FString(First.c_str())));
	EXPECT_EQ(Answer(&FActions::HandleSetModifierParams, "{\"modifier\":\"" + First + "\",\"params\":{}}"),
		"error: Modifier '" + First + "' is ambiguous \u2014 component name matches 2 modifiers (hosts: T_noise, T_noise_2). Use the host-actor label "
		"instead (see list_modifiers).");
	// Host labels are matched without regard to case, so t_NOISE_2 finds T_noise_2 even though the
	// component name is shared.
	EXPECT_NE(Answer(&FActions::HandleSetModifierParams, R"({"modifier":"t_NOISE_2","params":{}})").find("\"ok\":true"), std::string::npos);
	EXPECT_EQ(Answer("remove_modifier", R"({"modifier":"T_rock"})"), "error: Modifier 'T_rock' not found on terrain. Use list_modifiers.");
	// An empty id counts as a missing parameter and is refused before any lookup is reported.
	EXPECT_EQ(Answer(&FActions::HandleRemoveModifier, R"({"modifier":""})"), "error: Missing required param: modifier");
}

TEST_F(FMeshTerrainLookups, VectorsReadFromThreeElementArraysOrXyzObjects)
{
	const struct
	{
		// Arrays need at least three elements: two are refused, a fourth is dropped. Objects may
		// be partial, so {"x":5} reads as (5, 0, 0), and an element that is no number, as in
		// ["a",2,3], reads as 0.
		const char* Params;
		bool bRead;
		FVector Expected;
	} Cases[] = {
		{R"({"v":[100,200]})", false, FVector(7, 7, 7)},
		{R"({"v":[100,200,300,400]})", true, FVector(100, 200, 300)},
		{R"({"v":{"x":5}})", true, FVector(5, 0, 0)},
		{R"({"v":{"x":1,"y":2,"z":3}})", true, FVector(1, 2, 3)},
		{R"({"v":["a",2,3]})", true, FVector(0, 2, 3)},
		{R"({"v":null})", false, FVector(7, 7, 7)},
		{R"({"v":"1,2,3"})", false, FVector(7, 7, 7)},
		{R"({})", false, FVector(7, 7, 7)},
	};
	for (const auto& Case : Cases)
	{
		// Starts from a value that no row yields by reading, so a refused parameter shows that the
		// caller's default was left alone.
		FVector Vector(7, 7, 7);
		EXPECT_EQ(FActions::ParseVectorParam(Json(Case.Params), TEXT("v"), Vector), Case.bRead) << Case.Params;
		EXPECT_EQ(Vector, Case.Expected) << Case.Params;
	}
}

TEST_F(FMeshTerrainLookups, ListTerrainsReportsDefinitionMaterialAndModifiersAndCopesWithATerrainWithoutEditorComponent)
{
	Ok(&FActions::HandleCreateTerrain, R"({"name":"T"})");
	Ok(&FActions::HandleAddModifier, R"({"modifier_type":"noise"})");
	AMeshPartition* Bare = World()->SpawnActor<AMeshPartition>(FVector::ZeroVector, FRotator::ZeroRotator);
	Bare->SetActorLabel(TEXT("Bare"));
	// The count of 2 is the base modifier that create_terrain adds plus the noise modifier. Bare
	// is listed with 0 instead of failing the whole call.
	EXPECT_EQ(Text(Ok(&FActions::HandleListTerrains, "{}")),
		std::string(R"({"ok":true,"terrains":[{"name":"T","actor":")") + Utf8(Terrain("T")->GetName()) +
			R"(","definition":"","material":"","modifier_count":2,"has_editor_component":true},{"name":"Bare","actor":")" + Utf8(Bare->GetName()) +
			R"(","definition":"","material":"","modifier_count":0,"has_editor_component":false}],"count":2})");
	// Listing one terrain's modifiers does need the editor component, unlike listing the terrains.
	EXPECT_EQ(Answer(&FActions::HandleListModifiers, R"({"terrain":"Bare"})"), "error: Terrain has no editor component");
}
