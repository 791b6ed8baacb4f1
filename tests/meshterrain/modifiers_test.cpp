// The modifier stack: adding with unique host labels, refusals that leave nothing, parameters, priority,
// removal, and undo of every transaction.
#include "MeshTerrainTestFixture.h"

#include "Materials/Material.h"

namespace
{
	using namespace MeshTerrainTest;

	// Exercises the life of a modifier: it is added under a host label derived from terrain and
	// type, edited, reprioritised, removed, and each of these is undone. Every test starts with
	// one terrain T, whose stack already holds T_Base, so expected stacks and indices begin with
	// that entry. Checks work on three levels: the answer text, the actors in the level, and the
	// rebuild count or stack kept by the terrain's editor component.
	class FMeshTerrainModifiers : public FMeshTerrainTest
	{
	protected:
		void SetUp() override
		{
			FMeshTerrainTest::SetUp();
			// This is also the earliest command in each test, which the undo test relies on when
			// it unwinds down to the creation of T.
			Ok(&FActions::HandleCreateTerrain, R"({"name":"T"})");
		}

		// Returns the label the command actually chose, which may carry a suffix. No terrain is
		// passed, so it works only while T is the sole terrain.
		static std::string AddLabel(const char* Type)
		{
			return Str(Ok(&FActions::HandleAddModifier, std::string("{\"modifier_type\":\"") + Type + "\"}"), TEXT("modifier"));
		}

		// Needs T to exist with an editor component. The count only grows during a test, so
		// callers compare it with an earlier reading.
		static int32 Rebuilds() { return Cast<UMeshPartitionEditorComponent>(Terrain("T")->GetMeshPartitionComponent())->GetStandInRebuildCount(); }
	};
}

TEST_F(FMeshTerrainModifiers, HostLabelsAreUniquePerTerrainWithoutRegardToCaseAndFreedByRemoval)
{
	// Parameter names are matched to properties across spelling, fbm_octaves to FBMOctaves. A name
	// without a match is reported in "unknown_params" and does not stop the others from being
	// applied.
	const TSharedPtr<FJsonObject> First = Ok(&FActions::HandleAddModifier, R"({"modifier_type":"noise","params":{"intensity":2,"fbm_octaves":3,"bogus":1}})");
	EXPECT_EQ(Text(First), std::string(R"({"ok":true,"terrain":"T","modifier":"T_noise","component":")") + Str(First, TEXT("component")) +
							   R"(","modifier_type":"noise","class":"NoiseModifier","priority":0,"applied_params":["Intensity","FBMOctaves"],"unknown_params":["bogus"]})");
	EXPECT_EQ(AddLabel("noise"), "T_noise_2");
	// The label keeps the spelling of the type as passed, but the search for a free one ignores
	// case: T_Noise collides with T_noise and T_Noise_2 with T_noise_2, which leaves T_Noise_3.
	EXPECT_EQ(AddLabel("Noise"), "T_Noise_3");
	EXPECT_EQ(AddLabel("NOISE"), "T_NOISE_4");
	Ok("remove_modifier", R"({"modifier":"T_noise"})");
	// The plain label is tried first again, so a freed T_noise is reused rather than T_noise_5
	// being made.
	EXPECT_EQ(AddLabel("noise"), "T_noise");
	// The new T_noise stands last: reusing a label does not give the modifier the old one's place
	// in the stack.
	EXPECT_EQ(ModifierHosts("T"), (std::vector<std::string>{"T_Base", "T_noise_2", "T_Noise_3", "T_NOISE_4", "T_noise"}));
}

TEST_F(FMeshTerrainModifiers, OnlyThisTerrainsModifierHostsTakeALabel)
{
	// Actors that are no modifier host of the terrain never push a label aside, even when they bear it.
	AActor* Stranger = World()->SpawnActor<AActor>(FVector::ZeroVector, FRotator::ZeroRotator);
	// Bears exactly the label the remesh row will want; that row must still get T_remesh and not
	// T_remesh_2.
	Stranger->SetActorLabel(TEXT("T_remesh"));
	AMeshPartition* Bare = World()->SpawnActor<AMeshPartition>(FVector::ZeroVector, FRotator::ZeroRotator);
	Bare->SetActorLabel(TEXT("Bare"));
	const struct
	{
		// Rows share one level and run in order, so T_Noise_2 in the second row depends on T_noise
		// from the first. Each names its terrain because T and Bare are both present.
		const char* Params;
		const char* Label;
	} Cases[] = {
		{R"({"modifier_type":"noise","terrain":"T"})", "T_noise"},
		{R"({"modifier_type":"Noise","terrain":"T"})", "T_Noise_2"},
		{R"({"modifier_type":"remesh","terrain":"T"})", "T_remesh"},
		// Without an editor component the terrain has no stack to consult: the base label is always free.
		{R"({"modifier_type":"noise","terrain":"Bare"})", "Bare_noise"},
		{R"({"modifier_type":"noise","terrain":"Bare"})", "Bare_noise"},
	};
	for (const auto& Case : Cases)
	{
		EXPECT_EQ(Str(Ok(&FActions::HandleAddModifier, Case.Params), TEXT("modifier")), Case.Label) << Case.Params;
	}
}

TEST_F(FMeshTerrainModifiers, RefusalsLeaveTheLevelAsItWas)
{
	UStaticMesh* Rock = MakeMesh(TEXT("SM_Rock"), true);
	static_cast<void>(Rock);
	UMaterial* Material = NewObject<UMaterial>(CreatePackage(TEXT("/Game/Materials/M_Ground")), TEXT("M_Ground"), RF_Public | RF_Standalone);
	static_cast<void>(Material);
	// Taken after the assets are made and before the first refusal, so any host actor spawned and
	// left behind by a refused call shows up as a difference.
	const int32 Before = ActorCount();
	const struct
	{
		const char* Params;
		const char* Error;
	} Cases[] = {
		{R"({})", "Missing required param: modifier_type"},
		{R"({"modifier_type":"erosion"})",
			"Unknown modifier_type 'erosion'. One of: remesh, tessellate, noise, boolean, mesh_project, texture_patch, patch, instanced_patch, spline, "
			"spline_remesh, brush, lattice, instanced_projection, simple_write, weight_utility"},
		{R"({"modifier_type":"noise","static_mesh":"/Game/Meshes/SM_Rock.SM_Rock"})", "modifier_type 'noise' does not accept a static_mesh"},
		{R"({"modifier_type":"boolean","static_mesh":"/Game/Materials/M_Ground.M_Ground"})", "static_mesh '/Game/Materials/M_Ground.M_Ground' is not a UStaticMesh"},
		{R"({"modifier_type":"noise","terrain":"Nowhere"})", "Mesh terrain 'Nowhere' not found. Use list_terrains."},
		// A component that is no number would place the modifier at 0 on that axis, or scale it flat.
		{R"({"modifier_type":"noise","location":["a","b","c"]})", "location must hold numbers: [x, y, z] or {\"x\": x, \"y\": y, \"z\": z}"},
		{R"({"modifier_type":"noise","scale":{"x":2,"y":null}})", "scale must hold numbers: [x, y, z] or {\"x\": x, \"y\": y, \"z\": z}"},
	};
	for (const auto& Case : Cases)
	{
		// Unlike a prefix check, this compares the full message, including the list of accepted
		// types, so a new modifier type has to be added there too.
		EXPECT_EQ(Answer(&FActions::HandleAddModifier, Case.Params), std::string("error: ") + Case.Error);
		EXPECT_EQ(ActorCount(), Before) << Case.Params;
	}
	// The accepted counterpart to the refusals: a static mesh of the right kind on a type that
	// takes one, with the enum value given by name.
	const TSharedPtr<FJsonObject> Boolean = Ok(&FActions::HandleAddModifier,
		R"({"modifier_type":"boolean","static_mesh":"/Game/Meshes/SM_Rock.SM_Rock","params":{"boolean_op":"Subtract"},"priority":2.5,"type":"Sculpt"})");
	const UBooleanModifier* Modifier = Cast<UBooleanModifier>(ActorLabelled("T_boolean")->FindComponentByClass(UBooleanModifier::StaticClass()));
	ASSERT_NE(Modifier, nullptr);
	// Setting the mesh alone would not be enough; the modifier must also be switched to use a
	// static mesh as its source.
	EXPECT_TRUE(Modifier->UsesStaticMeshSource());
	EXPECT_EQ(Modifier->GetSourceStaticMesh(), Rock);
	EXPECT_EQ(Modifier->BooleanOp.GetValue(), EBooleanModifierOp::Subtract);
	EXPECT_EQ(Boolean->GetNumberField(TEXT("priority")), 2.5);
	// "priority" and "type" stand beside "params", not inside it, so they are not reported as
	// unknown.
	EXPECT_FALSE(Boolean->HasField(TEXT("unknown_params")));
}

TEST_F(FMeshTerrainModifiers, TessellateSetsItsOperationBeforeParamsAndPlacementFollowsLocationAndScale)
{
	// A partial object is accepted and its absent axes read as 0, so {"x":2} ends up as scale (2,
	// 0, 0), not (2, 1, 1).
	Ok(&FActions::HandleAddModifier, R"({"modifier_type":"tessellate","location":[100,200,300],"scale":{"x":2}})");
	// A two-element array is not read as a vector, so the scale stays at (1, 1, 1) and the call
	// still succeeds.
	Ok(&FActions::HandleAddModifier, R"({"modifier_type":"tessellate","scale":[2,2],"params":{"current_operation":"Remesh"}})");
	const URemeshModifier* First = Cast<URemeshModifier>(ActorLabelled("T_tessellate")->FindComponentByClass(URemeshModifier::StaticClass()));
	const URemeshModifier* Second = Cast<URemeshModifier>(ActorLabelled("T_tessellate_2")->FindComponentByClass(URemeshModifier::StaticClass()));
	// tessellate and remesh share URemeshModifier and differ in this property. The type sets
	// Tessellate first and params come after, which is why the second modifier can end up as
	// Remesh.
	EXPECT_EQ(First->CurrentOperation.GetValue(), ERemeshOperation::Tessellate);
	EXPECT_EQ(Second->CurrentOperation.GetValue(), ERemeshOperation::Remesh);
	EXPECT_EQ(First->GetComponentLocation(), FVector(100, 200, 300));
	EXPECT_EQ(First->GetComponentScale(), FVector(2, 0, 0));
	EXPECT_EQ(Second->GetComponentScale(), FVector(1, 1, 1));
}

TEST_F(FMeshTerrainModifiers, ParamsPriorityAndRemovalRebuildAndReportWhatTheModifierHolds)
{
	AddLabel("remesh");
	// Read after the modifier is added, to leave that step out of the counts below.
	const int32 Before = Rebuilds();
	EXPECT_EQ(Answer(&FActions::HandleSetModifierParams, R"({"modifier":"T_remesh"})"), "error: Missing required param: params (object)");
	EXPECT_EQ(Answer(&FActions::HandleSetModifierParams, R"({"modifier":"T_remesh","params":{}})"), R"({"ok":true,"modifier":"T_remesh","applied_params":[]})");
	// The answer repeats the id as it was passed, t_remesh, not the label of the host it found.
	EXPECT_EQ(Answer(&FActions::HandleSetModifierParams, R"({"modifier":"t_remesh","params":{"target_edge_length":25,"x":1}})"),
		R"({"ok":true,"modifier":"t_remesh","applied_params":["TargetEdgeLength"],"unknown_params":["x"]})");
	EXPECT_EQ(Answer("set_modifier_priority", R"({"modifier":"T_remesh"})"),
		R"({"ok":true,"modifier":"T_remesh","priority":0,"layer_type":"None"})");
	EXPECT_EQ(Answer("set_modifier_priority", R"({"modifier":"T_remesh","priority":-1.5,"type":"Base"})"),
		R"({"ok":true,"modifier":"T_remesh","priority":-1.5,"layer_type":"Base"})");
	// The call without params is refused and rebuilds nothing. The four accepted ones add one
	// each, even the one with empty params and the one without a priority: 1 + 1 + 1 + 1 = 4.
	EXPECT_EQ(Rebuilds(), Before + 4);
	EXPECT_EQ(Answer("remove_modifier", R"({"modifier":"T_remesh"})"), R"({"ok":true,"modifier":"T_remesh","host_destroyed":true})");
	EXPECT_EQ(Rebuilds(), Before + 5);
	EXPECT_EQ(ActorLabelled("T_remesh"), nullptr);
	EXPECT_EQ(ModifierHosts("T"), (std::vector<std::string>{"T_Base"}));
}

TEST_F(FMeshTerrainModifiers, EmptyReferencesCannotCutAModifierOffItsTerrainOrHost)
{
	AddLabel("noise");
	UModifierComponent* Noise = ActorLabelled("T_noise")->FindComponentByClass<UModifierComponent>();
	ASSERT_NE(Noise, nullptr);
	// Remembered before the edit, so the check afterwards compares with the real parent and not
	// merely with "not null".
	USceneComponent* Parent = Noise->GetAttachParent();
	ASSERT_NE(Parent, nullptr);
	// An empty string for an object reference is not taken as "clear it": it is listed with a
	// reason, while intensity in the same call is applied. The expected text uses the j delimiter
	// because it contains a parenthesis followed by a quote, which would end a plain raw string.
	EXPECT_EQ(Answer(&FActions::HandleSetModifierParams, R"({"modifier":"T_noise","params":{"affected_mesh_partition":"","attach_parent":"","intensity":3}})"),
		R"j({"ok":true,"modifier":"T_noise","applied_params":["Intensity"],"unknown_params":[)j"
		R"j("affected_mesh_partition (empty reference for property 'AffectedMeshPartition': give an asset or object path)",)j"
		R"j("attach_parent (empty reference for property 'AttachParent': give an asset or object path)"]})j");
	EXPECT_EQ(Noise->GetAffectedMeshPartition(), Terrain("T"));
	EXPECT_EQ(Noise->GetAttachParent(), Parent);
	EXPECT_EQ(ModifierHosts("T"), (std::vector<std::string>{"T_Base", "T_noise"})) << "still in the terrain's stack";
}

TEST_F(FMeshTerrainModifiers, EachTransactionUndoesAsOneStep)
{
	UMaterial* Material = NewObject<UMaterial>(CreatePackage(TEXT("/Game/Materials/M_Ground")), TEXT("M_Ground"), RF_Public | RF_Standalone);
	Ok(&FActions::HandleCreateDefinition, R"({"save_path":"/Game/MeshTerrain/MPD_T"})");
	// The same object that the commands edit, so its material can be read directly before and
	// after an undo.
	UMeshPartitionDefinition* Definition = LoadObject<UMeshPartitionDefinition>(nullptr, TEXT("/Game/MeshTerrain/MPD_T.MPD_T"));
	ASSERT_NE(Definition, nullptr);
	AddLabel("noise");

	Ok(&FActions::HandleSetTerrainDefinition, R"({"definition":"/Game/MeshTerrain/MPD_T.MPD_T"})");
	GEditor->UndoTransaction();
	EXPECT_EQ(Terrain("T")->GetMeshPartitionDefinition(), nullptr);

	Ok("set_definition_material", R"({"definition":"/Game/MeshTerrain/MPD_T.MPD_T","material":"/Game/Materials/M_Ground.M_Ground"})");
	// Shows that the edit took effect; without this, the null check after the undo would also pass
	// if nothing had happened.
	EXPECT_EQ(Definition->GetMaterial(), Material);
	GEditor->UndoTransaction();
	EXPECT_EQ(Definition->GetMaterial(), nullptr);

	Ok(&FActions::HandleSetModifierParams, R"({"modifier":"T_noise","params":{"intensity":7}})");
	GEditor->UndoTransaction();
	// Back to 1, the value from before the edit, as the modifier was added without params.
	EXPECT_EQ(Cast<UNoiseModifier>(ActorLabelled("T_noise")->FindComponentByClass(UNoiseModifier::StaticClass()))->Intensity, 1.0f);

	Ok("set_modifier_priority", R"({"modifier":"T_noise","priority":9,"type":"Top"})");
	GEditor->UndoTransaction();
	// Index 0 is T_Base, so the noise modifier is at index 1.
	EXPECT_EQ(Ok(&FActions::HandleListModifiers, "{}")->GetArrayField(TEXT("modifiers"))[1]->AsObject()->GetNumberField(TEXT("priority")), 0);

	// Undoing a removal brings the modifier back into the stack, hooked to its terrain.
	Ok("remove_modifier", R"({"modifier":"T_noise"})");
	GEditor->UndoTransaction();
	EXPECT_EQ(ModifierHosts("T"), (std::vector<std::string>{"T_Base", "T_noise"}));

	AddLabel("remesh");
	GEditor->UndoTransaction();
	// A single undo has to take away both the host actor and its entry in the stack, which the
	// next check covers.
	EXPECT_EQ(ActorLabelled("T_remesh"), nullptr);
	EXPECT_EQ(ModifierHosts("T"), (std::vector<std::string>{"T_Base", "T_noise"}));

	WritePng("Heightmaps/Small.png", 9, 9);
	Ok(&FActions::HandleImportHeightmapTerrain, R"({"heightmap_file":"Heightmaps/Small.png","name":"H","location":[10,0,0]})");
	GEditor->UndoTransaction();
	EXPECT_EQ(Terrain("H"), nullptr);
	// Import creates the terrain and its base modifier's host; one undo must remove both, or an
	// orphaned H_Base would remain.
	EXPECT_EQ(ActorLabelled("H_Base"), nullptr);

	MakeMesh(TEXT("SM_Quad"), true);
	Ok("convert_mesh_to_terrain", R"({"static_mesh":"/Game/Meshes/SM_Quad.SM_Quad","name":"Q"})");
	GEditor->UndoTransaction();
	EXPECT_EQ(Terrain("Q"), nullptr);

	// Each edit above was undone right away, so two steps are left: adding the noise modifier,
	// then creating T. Creating the definition takes no step of its own, otherwise T would still
	// be there after these two.
	GEditor->UndoTransaction();
	GEditor->UndoTransaction();
	EXPECT_EQ(Terrain("T"), nullptr) << "the undo steps above were one per call, the creation of T comes next";
}
