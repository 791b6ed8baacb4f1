// add_foliage_instances: the cap, the checks of each entry, short arrays, bases and undo.
#include "FoliageTestFixture.h"

namespace FoliageTest
{
	class FFoliageAddInstances : public FFoliageTest
	{
	protected:
		void SetUp() override
		{
			FFoliageTest::SetUp();
			Type = MakeType(TEXT("FT_Rock"));
		}

		std::string Add(const std::string& Instances)
		{
			return Answer("add_foliage_instances",
				R"({"foliage_type":")" + PathOf(Type) + R"(","instances":)" + Instances + "}");
		}

		static std::string Repeat(const std::string& Entry, int32 Times)
		{
			std::string Out = "[";
			for (int32 Index = 0; Index < Times; ++Index)
			{
				Out += (Index ? "," : "") + Entry;
			}
			return Out + "]";
		}

		UFoliageType_InstancedStaticMesh* Type = nullptr;
	};

	TEST_F(FFoliageAddInstances, EachEntryIsJudgedOnItsOwn)
	{
		const std::string TypePath = PathOf(Type);
		struct FCase
		{
			const char* Name;
			std::string Instances;
			std::string Expected;
		};
		const auto Ok = [&](int32 Added, int32 Rejected, const std::string& Reasons = "") {
			return R"({"ok":true,"foliage_type":")" + TypePath + R"(","added":)" + std::to_string(Added) + R"(,"rejected":)" + std::to_string(Rejected)
				+ (Reasons.empty() ? "" : R"(,"reject_reasons":)" + Reasons) + "}";
		};
		// A plain decimal string too long for a double: the engine's number conversion makes it infinite.
		const std::string Inf = "\"1" + std::string(400, '0') + "\"";
		const FCase Cases[] = {
			{"just inside the bounds", R"([{"location":[9999999.9,-9999999.9,0]}])", Ok(1, 0)},
			{"on the bound", R"([{"location":[10000000,0,0]}])", Ok(0, 1, R"(["[0] non-finite or out-of-bounds location"])")},
			{"below the bound", R"([{"location":[0,0,-10000000]}])", Ok(0, 1, R"(["[0] non-finite or out-of-bounds location"])")},
			{"infinite location", "[{\"location\":[" + Inf + ",0,0]}]", Ok(0, 1, R"(["[0] non-finite or out-of-bounds location"])")},
			{"infinite scale", "[{\"location\":[0,0,0],\"scale\":[1," + Inf + ",1]}]", Ok(0, 1, R"(["[0] non-finite scale"])")},
			{"infinite rotation", "[{\"location\":[0,0,0],\"rotation\":[0," + Inf + ",0]}]", Ok(0, 1, R"(["[0] non-finite rotation"])")},
			{"short location", R"([{"location":[1,2]}])", Ok(0, 1, R"(["[0] missing location"])")},
			{"location of words", R"([{"location":["x","y","z"]}])", Ok(0, 1, R"(["[0] missing location"])")},
			{"location with a null", R"([{"location":[1,null,3]}])", Ok(0, 1, R"(["[0] missing location"])")},
			{"not an object", R"([[1,2,3]])", Ok(0, 1, R"(["[0] not an object"])")},
			{"entries 0 and 2 bad", R"([5,{"location":[1,2,3]},{"scale":[1,1,1]}])", Ok(1, 2, R"(["[0] not an object","[2] missing location"])")},
			{"zero and negative scales", R"([{"location":[0,0,0],"scale":[0,-1,1]}])", Ok(1, 0)},
		};
		for (const FCase& Case : Cases)
		{
			EXPECT_EQ(Add(Case.Instances), Case.Expected) << Case.Name;
		}
	}

	TEST_F(FFoliageAddInstances, ShortScaleAndRotationArraysAreIgnored)
	{
		Add(R"([{"location":[1,2,3],"scale":[1,2],"rotation":[10,20]},{"location":[4,5,6],"scale":[0,1,1],"rotation":[10,20,30]}])");
		const TArray<FFoliageInstance> Instances = InstancesOf(Type);
		ASSERT_EQ(Instances.Num(), 2);
		EXPECT_EQ(Instances[0].Location, FVector(1, 2, 3));
		EXPECT_EQ(Instances[0].DrawScale3D, FVector3f(1, 1, 1));
		EXPECT_EQ(Instances[0].Rotation, FRotator::ZeroRotator);
		EXPECT_EQ(Instances[1].DrawScale3D, FVector3f(0, 1, 1));
		EXPECT_EQ(Instances[1].Rotation, FRotator(10, 20, 30));
	}

	TEST_F(FFoliageAddInstances, TheCapIsTenThousandAndRefusalsChangeNothing)
	{
		const std::string Entry = R"({"location":[0,0,0]})";
		EXPECT_EQ(Add(Repeat(Entry, 10001)), "error: instances array has 10001 entries, exceeds cap of 10000 per call. Split into multiple calls.");
		EXPECT_TRUE(TessaronFoliage::CollectLoadedFoliageActors(World()).IsEmpty());
		EXPECT_EQ(Add("[]"), "error: instances array is empty");
		EXPECT_EQ(Answer("add_foliage_instances", R"({"foliage_type":"x","instances":{}})"),
			"error: Missing required param: instances (array)");
		EXPECT_EQ(Answer("add_foliage_instances", R"({"foliage_type":"","instances":[1]})"),
			"error: foliage_type path is empty");
		EXPECT_EQ(Answer(&FTessaronFoliagePlacementActions::AddFoliageInstances, R"({"instances":[1]})"), "error: Missing required param: foliage_type");
		EXPECT_FALSE(GEditor->Trans->CanUndo());
		EXPECT_NE(Add(Repeat(Entry, 10000)).find(R"("added":10000,"rejected":0})"), std::string::npos);
		EXPECT_EQ(InstancesIn(World()), 10000);
	}

	TEST_F(FFoliageAddInstances, InstancesRestOnTheSurfaceBelowOrNeedNoMeshPartitionEditor)
	{
		PlaceFloor();
		const std::string Entries = R"([{"location":[0,0,50]},{"location":[90000,0,0]}])";
		EXPECT_NE(Add(Entries).find(R"("added":2,"rejected":0})"), std::string::npos);
		TArray<FFoliageInstance> Instances = InstancesOf(Type);
		ASSERT_EQ(Instances.Num(), 2);
		// The trace only finds the base; the instance stays where it was asked to be.
		EXPECT_EQ(Instances[0].Location, FVector(0, 0, 50));
		EXPECT_NE(Instances[0].BaseComponent, nullptr);
		EXPECT_EQ(Instances[1].BaseComponent, nullptr);
		FScopedMeshPartitionEditor MeshPartition;
		const std::string Refused = Add(Entries);
		EXPECT_NE(Refused.find(R"("added":1,"rejected":1,"reject_reasons":["[1] no surface under this location to base the instance on)"), std::string::npos)
			<< Refused;
	}

	TEST_F(FFoliageAddInstances, OneUndoTakesBackTheCall)
	{
		Add(R"([{"location":[0,0,0]},{"location":[10,0,0]}])");
		Add(R"([{"location":[20,0,0]}])");
		EXPECT_EQ(InstancesIn(World()), 3);
		FText Title;
		ASSERT_TRUE(GEditor->Trans->CanUndo(&Title));
		EXPECT_EQ(Utf8(Title.ToString()), "Dravik: Add Foliage Instances");
		ASSERT_TRUE(GEditor->UndoTransaction());
		EXPECT_EQ(InstancesIn(World()), 2);
	}
}
