// remove_foliage_in_radius and the three queries over instances placed directly in foliage actors.
#include "FoliageTestFixture.h"

#include "WorldPartition/WorldPartition.h"

namespace FoliageTest
{
	// Tests put instances straight into foliage actors with Line, so the exact distances are known
	// and no scatter or ground is involved. SecondActor gives the world a further foliage actor,
	// because results must be summed over all the loaded ones.
	class FFoliageRemoveAndQuery : public FFoliageTest
	{
	protected:
		void SetUp() override
		{
			FFoliageTest::SetUp();
			Rock = MakeType(TEXT("FT_Rock"));
			// Both types live under /Game/Foliage, which the listing test relies on when it
			// expects two results for that path.
			Grass = MakeType(TEXT("FT_Grass"));
		}

		// Instances of Type along +X at the given distances from the origin, in Actor.
		static void Line(AInstancedFoliageActor* Actor, UFoliageType* Type, std::initializer_list<double> Distances)
		{
			// An existing entry for the type is used again, so repeated calls on one actor add to
			// the same list.
			FFoliageInfo* Info = Actor->FindOrAddMesh(Type);
			for (double Distance : Distances)
			{
				// Only the location is set. Rotation and scale keep their defaults, which the
				// radius query later reports as 0 and 1.
				FFoliageInstance Instance;
				Instance.Location = FVector(Distance, 0.0, 0.0);
				Info->AddInstance(Type, Instance);
			}
		}

		AInstancedFoliageActor* SecondActor()
		{
			// Spawned directly instead of through GetOrCreateCurrentLevelFoliageActor, so that a
			// second actor exists beside that one.
			FActorSpawnParameters Params;
			return World()->SpawnActor<AInstancedFoliageActor>(Params);
		}

		std::string Remove(const std::string& Params) { return Answer(&FTessaronFoliagePlacementActions::RemoveFoliageInRadius, Params); }

		UFoliageType_InstancedStaticMesh* Rock = nullptr;
		UFoliageType_InstancedStaticMesh* Grass = nullptr;
	};

	TEST_F(FFoliageRemoveAndQuery, RemovalHonoursTheSphereAndTheTypeFilter)
	{
		const std::string RockPath = PathOf(Rock);
		const std::string GrassPath = PathOf(Grass);
		struct FCase
		{
			const char* Name;
			std::string Params;
			std::string Expected;
			// Instances left out of the 8 placed for each case; a refused call must leave all 8.
			int32 Left;
		};
		// With radius 100, Rock loses 0, 50 and 100 but keeps 100.0001 and 500, and Grass loses
		// -100 and 99 but keeps 300. That makes 3 + 2 = 5 removed and 3 left, and shows that a
		// point exactly on the sphere counts as inside.
		const FCase Cases[] = {
			{"the surface is inside", R"({"center":[0,0,0],"radius":100})",
				R"({"ok":true,"removed":5,"per_type_removed":{")" + RockPath + R"(":3,")" + GrassPath + R"(":2},"warnings":[]})", 3},
			{"only one type", R"({"center":[0,0,0],"radius":100,"foliage_type":")" + GrassPath + R"("})",
				R"({"ok":true,"removed":2,"per_type_removed":{")" + GrassPath + R"(":2},"warnings":[]})", 6},
			{"an empty type string is no filter", R"({"center":[0,0,0],"radius":100,"foliage_type":""})",
				R"({"ok":true,"removed":5,"per_type_removed":{")" + RockPath + R"(":3,")" + GrassPath + R"(":2},"warnings":[]})", 3},
			{"nothing inside", R"({"center":[0,5000,0],"radius":10})", R"({"ok":true,"removed":0,"per_type_removed":{},"warnings":[]})", 8},
			{"radius 0", R"({"center":[0,0,0],"radius":0})", "error: Missing or invalid required param: radius (> 0)", 8},
			{"negative radius", R"({"center":[0,0,0],"radius":-5})", "error: Missing or invalid required param: radius (> 0)", 8},
			{"two-element center", R"({"center":[0,0],"radius":5})", "error: Missing or invalid required param: center", 8},
			{"unknown type", R"({"center":[0,0,0],"radius":5,"foliage_type":"/Game/Nope.Nope"})", "error: Asset not found at '/Game/Nope.Nope'", 8},
		};
		for (const FCase& Case : Cases)
		{
			// Removal changes the world, so each case needs a new one with the full set of
			// instances.
			StandIn::StopEditorEngine();
			StandIn::StartEditorEngine();
			AInstancedFoliageActor* First = TessaronFoliage::GetOrCreateCurrentLevelFoliageActor(World());
			Line(First, Rock, {0.0, 50.0, 100.0, 100.0001, 500.0});
			Line(SecondActor(), Grass, {-100.0, 99.0, 300.0});
			// The whole answer is compared as text, so the order of fields and of types is part of
			// what is checked.
			EXPECT_EQ(Remove(Case.Params), Case.Expected) << Case.Name;
			EXPECT_EQ(InstancesIn(World()), Case.Left) << Case.Name;
		}
	}

	TEST_F(FFoliageRemoveAndQuery, TwoActorsOfOneTypeSumIntoOneEntryAndOneUndoBringsThemBack)
	{
		Line(TessaronFoliage::GetOrCreateCurrentLevelFoliageActor(World()), Rock, {0.0, 10.0});
		Line(SecondActor(), Rock, {20.0});
		EXPECT_EQ(Remove(R"({"center":[0,0,0],"radius":50})"),
			R"({"ok":true,"removed":3,"per_type_removed":{")" + PathOf(Rock) + R"(":3},"warnings":[]})");
		// A single undo has to restore the instances of both actors, which holds only if the
		// removal ran as one transaction.
		ASSERT_TRUE(GEditor->UndoTransaction());
		EXPECT_EQ(InstancesIn(World()), 3);
	}

	TEST_F(FFoliageRemoveAndQuery, WorldPartitionNamesUnloadedActorsOrSaysNoneOverlap)
	{
		UWorldPartition* Partition = StandIn::EnableWorldPartition(World());
		Line(TessaronFoliage::GetOrCreateCurrentLevelFoliageActor(World()), Rock, {0.0});
		// Nothing removed and nothing unloaded nearby: the second warning, with the loaded count.
		EXPECT_EQ(Remove(R"({"center":[0,9000,0],"radius":10})"),
			R"({"ok":true,"removed":0,"per_type_removed":{},"unloaded_foliage_actors":[],"warnings":["World Partition is enabled: only loaded )"
			R"(InstancedFoliageActors are edited (1 loaded); no unloaded InstancedFoliageActor overlaps the radius."]})");
		// Fixed GUIDs make the expected text below predictable. The descriptors that must not be
		// listed can use random ones.
		FGuid A(0x11111111, 0x22222222, 0x33333333, 0x44444444);
		FGuid B(0xAAAAAAAA, 0xBBBBBBBB, 0xCCCCCCCC, 0xDDDDDDDD);
		const FBox Near(FVector(-10.0), FVector(10.0));
		// The last argument marks an actor as loaded. Only this descriptor and the next should be
		// reported: foliage actors that are unloaded and whose box meets the sphere.
		Partition->AddActorDesc(FWorldPartitionActorDescInstance(AInstancedFoliageActor::StaticClass(), A, TEXT("Foliage East"), TEXT("IFA_1"), Near, false));
		// Without a label the answer falls back to the name, so IFA_2 appears as both.
		Partition->AddActorDesc(FWorldPartitionActorDescInstance(AInstancedFoliageActor::StaticClass(), B, NAME_None, TEXT("IFA_2"), Near, false));
		// The remaining three each fail one condition: this one is loaded, the next is not a
		// foliage actor, and the last has a box starting at 5000 on each axis, far outside radius
		// 10.
		Partition->AddActorDesc(FWorldPartitionActorDescInstance(AInstancedFoliageActor::StaticClass(), FGuid::NewGuid(), TEXT("Loaded"), TEXT("IFA_3"), Near, true));
		Partition->AddActorDesc(FWorldPartitionActorDescInstance(AStaticMeshActor::StaticClass(), FGuid::NewGuid(), TEXT("Rock"), TEXT("SMA"), Near, false));
		Partition->AddActorDesc(FWorldPartitionActorDescInstance(AInstancedFoliageActor::StaticClass(), FGuid::NewGuid(), TEXT("Far"), TEXT("IFA_4"),
			FBox(FVector(5000.0), FVector(6000.0)), false));
		// Unloaded neighbours do not stop the call: the loaded Rock instance at the origin is
		// still removed, and the warning says what was not touched.
		EXPECT_EQ(Remove(R"({"center":[0,0,0],"radius":10})"),
			R"({"ok":true,"removed":1,"per_type_removed":{")" + PathOf(Rock) + R"(":1},"unloaded_foliage_actors":[)"
			R"({"guid":"11111111222222223333333344444444","label":"Foliage East","name":"IFA_1"},)"
			R"({"guid":"AAAAAAAABBBBBBBBCCCCCCCCDDDDDDDD","label":"IFA_2","name":"IFA_2"}],"warnings":["World Partition: 2 InstancedFoliageActor(s) )"
			R"(overlapping the radius are NOT loaded and were not edited: Foliage East (11111111222222223333333344444444), IFA_2 )"
			R"((AAAAAAAABBBBBBBBCCCCCCCCDDDDDDDD). Load them first via python: unreal.WorldPartitionBlueprintLibrary.load_actors()"
			R"([unreal.GuidLibrary.parse_string_to_guid(g)[0] for g in ['11111111222222223333333344444444','AAAAAAAABBBBBBBBCCCCCCCCDDDDDDDD']]) )"
			R"(then re-run (landscape.load_landscape_region does not load foliage actors)."]})");
		// The descriptors are still there, but a partition that is not initialized must give an
		// empty list and the general warning.
		Partition->SetInitialized(false);
		EXPECT_NE(Remove(R"({"center":[0,0,0],"radius":10})").find(R"("unloaded_foliage_actors":[],"warnings":["World Partition is enabled)"),
			std::string::npos);
	}

	TEST_F(FFoliageRemoveAndQuery, InstanceCountTotalsFiltersAndWarns)
	{
		AInstancedFoliageActor* Actor = TessaronFoliage::GetOrCreateCurrentLevelFoliageActor(World());
		Line(Actor, Rock, {1.0, 2.0});
		Line(SecondActor(), Grass, {3.0});
		// Adds an entry for Grass without instances to the first actor. It must change neither the
		// totals nor the number of actors.
		Actor->FindOrAddMesh(Grass);
		// A valid type that no actor uses, which must answer with 0 matches and not with an error.
		UFoliageType* Unused = MakeType(TEXT("FT_Unused"));
		const std::string RockPath = PathOf(Rock);
		const std::string GrassPath = PathOf(Grass);
		struct FCase
		{
			std::string Params;
			std::string Expected;
		};
		// A filter changes matching_instances but not total_instances, which stays 3, and
		// per_type_counts gives way to the filtered type's path.
		const FCase Cases[] = {
			{R"({})", R"({"ok":true,"foliage_actor_count":2,"total_instances":3,"matching_instances":3,"per_type_counts":{")" + RockPath + R"(":2,")"
					+ GrassPath + R"(":1},"warnings":[]})"},
			{R"({"foliage_type":""})", R"({"ok":true,"foliage_actor_count":2,"total_instances":3,"matching_instances":3,"per_type_counts":{")"
					+ RockPath + R"(":2,")" + GrassPath + R"(":1},"warnings":[]})"},
			{R"({"foliage_type":")" + RockPath + R"("})",
				R"({"ok":true,"foliage_actor_count":2,"total_instances":3,"matching_instances":2,"foliage_type":")" + RockPath + R"(","warnings":[]})"},
			{R"({"foliage_type":")" + PathOf(Unused) + R"("})",
				R"({"ok":true,"foliage_actor_count":2,"total_instances":3,"matching_instances":0,"foliage_type":")" + PathOf(Unused) + R"(","warnings":[]})"},
			{R"({"foliage_type":"/Engine/BasicShapes/Cube.Cube"})", "error: Path '/Engine/BasicShapes/Cube.Cube' is a UStaticMesh, not a UFoliageType. "
																	"Call foliage.create_foliage_type({static_mesh:'/Engine/BasicShapes/Cube.Cube', "
																	"save_path:'/Game/Foliage/FT_<name>'}) first, then re-call with the returned foliage_type."},
		};
		for (const FCase& Case : Cases)
		{
			EXPECT_EQ(Answer(&FTessaronFoliageQueryActions::GetInstanceCount, Case.Params), Case.Expected) << Case.Params;
		}
		// Enabled only after the loop, because the cases above expect an empty warnings list.
		StandIn::EnableWorldPartition(World());
		EXPECT_NE(Answer(&FTessaronFoliageQueryActions::GetInstanceCount, "{}").find(
					  R"("warnings":["World Partition is enabled. Unloaded cells are not counted. Load all cells for an authoritative total."])"),
			std::string::npos);
	}

	TEST_F(FFoliageRemoveAndQuery, InRadiusListsUpToTheLimitAndCountsEveryMatch)
	{
		AInstancedFoliageActor* Actor = TessaronFoliage::GetOrCreateCurrentLevelFoliageActor(World());
		FFoliageInfo* Info = Actor->FindOrAddMesh(Rock);
		for (int32 Index = 0; Index < 6000; ++Index)
		{
			FFoliageInstance Instance;
			// Lays the instances out 1 apart, with X from 0 to 99 and Y from 0 to 59: index 250
			// lands at (50, 2).
			Instance.Location = FVector(Index % 100, Index / 100, 0.0);
			Info->AddInstance(Rock, Instance);
		}
		// One instance far from the grid brings the total to 6001 and gives the last case a single
		// match.
		Line(Actor, Grass, {10000.0});
		struct FCase
		{
			const char* Params;
			double Matched;
			double Returned;
			bool bTruncated;
		};
		// The limit is 200 by default and is held between 1 and 5000, while total_matched ignores
		// it. Radius 1.9999 reaches (0,0), (1,0), (0,1) and (1,1), the last at about 1.41; radius
		// 2 adds (2,0) and (0,2), since the edge counts as inside.
		const FCase Cases[] = {
			{R"({"center":[0,0,0],"radius":1e6})", 6001, 200, true},
			{R"({"center":[0,0,0],"radius":1e6,"limit":10000})", 6001, 5000, true},
			{R"({"center":[0,0,0],"radius":1e6,"limit":1e300})", 6001, 5000, true},
			{R"({"center":[0,0,0],"radius":1e6,"limit":0})", 6001, 1, true},
			{R"({"center":[0,0,0],"radius":1e6,"limit":-7})", 6001, 1, true},
			{R"({"center":[0,0,0],"radius":1.9999})", 4, 4, false},
			{R"({"center":[0,0,0],"radius":2})", 6, 6, false},
			{R"({"center":[10000,0,0],"radius":0.5})", 1, 1, false},
		};
		for (const FCase& Case : Cases)
		{
			const TSharedPtr<FJsonObject> Result = Json(Answer(&FTessaronFoliageQueryActions::GetFoliageInRadius, Case.Params).c_str());
			ASSERT_TRUE(Result.IsValid()) << Case.Params;
			EXPECT_EQ(Result->GetNumberField(TEXT("total_matched")), Case.Matched) << Case.Params;
			EXPECT_EQ(Result->GetNumberField(TEXT("returned")), Case.Returned) << Case.Params;
			// Checks the list itself, because the returned field could agree with the table while
			// the array did not.
			EXPECT_EQ(Result->GetArrayField(TEXT("instances")).Num(), static_cast<int32>(Case.Returned)) << Case.Params;
			EXPECT_EQ(Result->GetBoolField(TEXT("truncated")), Case.bTruncated) << Case.Params;
		}
		EXPECT_EQ(Answer(&FTessaronFoliageQueryActions::GetFoliageInRadius, R"({"center":[10000,0,0],"radius":1})"),
			R"({"ok":true,"total_matched":1,"returned":1,"truncated":false,"instances":[{"foliage_type":")" + PathOf(Grass)
				+ R"(","location":{"x":10000,"y":0,"z":0},"rotation":{"pitch":0,"yaw":0,"roll":0},"scale":{"x":1,"y":1,"z":1}}]})");
		EXPECT_EQ(Answer(&FTessaronFoliageQueryActions::GetFoliageInRadius, R"({"center":[1,2],"radius":1})"),
			"error: Missing or invalid required param: center (expected [x,y,z])");
		EXPECT_EQ(Answer(&FTessaronFoliageQueryActions::GetFoliageInRadius, R"({"center":[1,2,3],"radius":0})"),
			"error: Missing or invalid required param: radius (must be > 0)");
	}

	TEST_F(FFoliageRemoveAndQuery, ListingTypesHonoursPathAndLimit)
	{
		for (int32 Index = 0; Index < 250; ++Index)
		{
			UPackage* Package = CreatePackage(*FString::Printf(TEXT("/Game/Many/FT_%03d"), Index));
			// RF_Public lets other packages refer to the object and RF_Standalone keeps it alive
			// although nothing refers to it, as for a saved asset.
			NewObject<UFoliageType_InstancedStaticMesh>(Package, *FString::Printf(TEXT("FT_%03d"), Index), RF_Public | RF_Standalone);
		}
		struct FCase
		{
			const char* Params;
			double Found;
			double Returned;
		};
		// Without a path all 252 types are found: the 250 made here plus Rock and Grass from
		// SetUp. The limit shortens only what is returned, never total_found, and a limit below 1
		// still returns one.
		const FCase Cases[] = {
			{R"({"path_filter":"/Game/Many"})", 250, 200},
			{R"({"path_filter":"/Game/Many","limit":0})", 250, 1},
			{R"({"path_filter":"/Game/Many","limit":-3})", 250, 1},
			{R"({"path_filter":"/Game/Many","limit":5000})", 250, 250},
			{R"({"path_filter":"/Game/Foliage"})", 2, 2},
			{R"({"limit":1e300})", 252, 252},
		};
		for (const FCase& Case : Cases)
		{
			const TSharedPtr<FJsonObject> Result = Json(Answer("list_foliage_types", Case.Params).c_str());
			ASSERT_TRUE(Result.IsValid()) << Case.Params;
			EXPECT_EQ(Result->GetNumberField(TEXT("total_found")), Case.Found) << Case.Params;
			EXPECT_EQ(Result->GetNumberField(TEXT("returned")), Case.Returned) << Case.Params;
		}
		// A path is the package followed by the object name, so FT_Grass appears twice in it.
		const std::string Foliage = Answer("list_foliage_types", R"({"path_filter":"/Game/Foliage"})");
		EXPECT_NE(Foliage.find(R"({"path":"/Game/Foliage/FT_Grass.FT_Grass","name":"FT_Grass","class":"/Script/Foliage.FoliageType_InstancedStaticMesh"})"),
			std::string::npos)
			<< Foliage;
	}
}
