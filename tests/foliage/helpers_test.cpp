// The shared lookups: resolver messages, vector parsing, the level's foliage actor, the floor trace, the
// guarded add and the number clamp.
#include "FoliageTestFixture.h"

#include "ActorPartition/ActorPartitionSubsystem.h"
#include "Engine/HitResult.h"
#include "WorldPartition/WorldPartition.h"

#include <cmath>
#include <limits>

namespace FoliageTest
{
	class FFoliageHelpers : public FFoliageTest
	{
	};

	TEST_F(FFoliageHelpers, ResolversWordEveryFailureForTheAgent)
	{
		MakeType(TEXT("FT_Known"));
		UPackage* Other = CreatePackage(TEXT("/Game/Misc/Thing"));
		NewObject<ULevel>(Other, TEXT("Thing"), RF_Public | RF_Standalone);
		struct FCase
		{
			bool bFoliage;
			const char* Path;
			const char* Expected;
		};
		const FCase Cases[] = {
			{true, "", "foliage_type path is empty"},
			{true, "/Game/Foliage/FT_Missing.FT_Missing", "Asset not found at '/Game/Foliage/FT_Missing.FT_Missing'"},
			{true, "/Engine/BasicShapes/Cube.Cube",
				"Path '/Engine/BasicShapes/Cube.Cube' is a UStaticMesh, not a UFoliageType. Call foliage.create_foliage_type("
				"{static_mesh:'/Engine/BasicShapes/Cube.Cube', save_path:'/Game/Foliage/FT_<name>'}) first, then re-call with the returned foliage_type."},
			{true, "/Game/Misc/Thing.Thing", "Path '/Game/Misc/Thing.Thing' is a Level, expected UFoliageType"},
			{true, "/Game/Foliage/FT_Known.FT_Known", ""},
			{false, "", "static_mesh path is empty"},
			{false, "/Game/Meshes/Nope.Nope", "Asset not found at '/Game/Meshes/Nope.Nope'"},
			{false, "/Game/Foliage/FT_Known.FT_Known", "Path '/Game/Foliage/FT_Known.FT_Known' is a FoliageType_InstancedStaticMesh, expected UStaticMesh"},
			{false, "/Engine/BasicShapes/Cube.Cube", ""},
		};
		for (const FCase& Case : Cases)
		{
			FString Error;
			const UObject* Found = Case.bFoliage ? static_cast<UObject*>(TessaronFoliage::ResolveFoliageType(UTF8_TO_TCHAR(Case.Path), Error))
												 : static_cast<UObject*>(TessaronFoliage::ResolveStaticMesh(UTF8_TO_TCHAR(Case.Path), Error));
			EXPECT_EQ(Utf8(Error), Case.Expected) << Case.Path;
			EXPECT_EQ(Found != nullptr, std::string(Case.Expected).empty()) << Case.Path;
		}
	}

	TEST_F(FFoliageHelpers, VectorParamsNeedAnArrayOfThree)
	{
		struct FCase
		{
			const char* Params;
			bool bOk;
			FVector Expected;
		};
		const FCase Cases[] = {
			{R"({"v":[1,2,3,4]})", true, FVector(1, 2, 3)},
			{R"({"v":[1.5,-2,"7"]})", true, FVector(1.5, -2, 7)},
			{R"({"v":[1,2]})", false, FVector::ZeroVector},
			{R"({"v":{"x":1,"y":2,"z":3}})", false, FVector::ZeroVector},
			{R"({"v":"1,2,3"})", false, FVector::ZeroVector},
			{R"({})", false, FVector::ZeroVector},
		};
		for (const FCase& Case : Cases)
		{
			FVector Out = FVector::ZeroVector;
			EXPECT_EQ(TessaronFoliage::ParseVectorParam(Json(Case.Params), TEXT("v"), Out), Case.bOk) << Case.Params;
			EXPECT_EQ(Out, Case.Expected) << Case.Params;
		}
	}

	TEST_F(FFoliageHelpers, NumbersAreClampedBeforeTheyBecomeIntegers)
	{
		struct FCase
		{
			double Value;
			int32 Min;
			int32 Max;
			int32 Expected;
		};
		const double Inf = std::numeric_limits<double>::infinity();
		const FCase Cases[] = {
			{0.5, 1, 5000, 1},
			{9000.0, 1, 5000, 5000},
			{1e12, 1, 5000, 5000},
			{-1e12, 1, 5000, 1},
			{1e300, MIN_int32, MAX_int32, MAX_int32},
			{-Inf, MIN_int32, MAX_int32, MIN_int32},
			{1500.7, MIN_int32, MAX_int32, 1500},
			{-1500.7, MIN_int32, MAX_int32, -1500},
			{std::nan(""), 1, 5000, 1},
		};
		for (const FCase& Case : Cases)
		{
			EXPECT_EQ(TessaronFoliage::TruncateClamped(Case.Value, Case.Min, Case.Max), Case.Expected) << Case.Value;
		}
	}

	TEST_F(FFoliageHelpers, TheLevelGetsOneFoliageActorPartitionedOrNot)
	{
		for (const bool bPartitioned : {false, true})
		{
			StandIn::StopEditorEngine();
			StandIn::StartEditorEngine();
			if (bPartitioned)
			{
				StandIn::EnableWorldPartition(World());
				EXPECT_TRUE(World()->GetSubsystem<UActorPartitionSubsystem>()->IsLevelPartition());
			}
			UPackage* Package = World()->GetOutermost();
			Package->SetDirtyFlag(false);
			AInstancedFoliageActor* First = TessaronFoliage::GetOrCreateCurrentLevelFoliageActor(World());
			ASSERT_NE(First, nullptr) << bPartitioned;
			EXPECT_EQ(TessaronFoliage::GetOrCreateCurrentLevelFoliageActor(World()), First) << bPartitioned;
			EXPECT_EQ(TessaronFoliage::CollectLoadedFoliageActors(World()).Num(), 1) << bPartitioned;
			EXPECT_EQ(First->GetLevel(), World()->GetCurrentLevel()) << bPartitioned;
			// A spawned actor is unsaved work in the level.
			EXPECT_TRUE(Package->IsDirty() || bPartitioned) << bPartitioned;
		}
		EXPECT_EQ(TessaronFoliage::GetOrCreateCurrentLevelFoliageActor(nullptr), nullptr);
	}

	TEST_F(FFoliageHelpers, FloorTraceFindsTheTopSurfaceOnly)
	{
		AStaticMeshActor* Floor = PlaceFloor();
		PlaceBox(TEXT("Shelf"), 3000.0, 0.0, 50.0, 200.0, 200.0);
		struct FCase
		{
			float X;
			float Y;
			float Top;
			float Bottom;
			bool bHit;
			double Z;
			const char* Label;
		};
		const FCase Cases[] = {
			{0.0f, 0.0f, 100.0f, -100.0f, true, 0.0, "Floor"},
			{3000.0f, 0.0f, 100.0f, -100.0f, true, 50.0, "Shelf"},
			{3000.0f, 0.0f, 30.0f, -100.0f, true, 0.0, "Floor"},
			{4999.0f, 4999.0f, 10.0f, -10.0f, true, 0.0, "Floor"},
			{6000.0f, 0.0f, 100.0f, -100.0f, false, 0.0, ""},
			{0.0f, 0.0f, 100.0f, 50.0f, false, 0.0, ""},
		};
		for (const FCase& Case : Cases)
		{
			FHitResult Hit;
			ASSERT_EQ(TessaronFoliage::FloorTrace(World(), Case.X, Case.Y, Case.Top, Case.Bottom, Hit), Case.bHit) << Case.X << "," << Case.Top;
			if (Case.bHit)
			{
				EXPECT_NEAR(Hit.ImpactPoint.Z, Case.Z, 1e-6) << Case.X;
				EXPECT_NEAR(Hit.ImpactNormal.Z, 1.0, 1e-9) << Case.X;
				ASSERT_NE(Hit.GetActor(), nullptr);
				EXPECT_EQ(Utf8(Hit.GetActor()->GetActorLabel()), Case.Label);
			}
		}
		FHitResult Unused;
		EXPECT_FALSE(TessaronFoliage::FloorTrace(nullptr, 0, 0, 100, -100, Unused));
		static_cast<void>(Floor);
	}

	TEST_F(FFoliageHelpers, ABaselessInstanceIsRefusedOnlyWhileMeshPartitionEditorIsLoaded)
	{
		UFoliageType* Type = MakeType(TEXT("FT_Bare"));
		AInstancedFoliageActor* Actor = TessaronFoliage::GetOrCreateCurrentLevelFoliageActor(World());
		FFoliageInstance Bare;
		Bare.Location = FVector(1, 2, 3);
		FString Reason;
		EXPECT_TRUE(TessaronFoliage::TryAddFoliageInstance(Actor, Type, Bare, &Reason));
		EXPECT_TRUE(Reason.IsEmpty());
		{
			FScopedMeshPartitionEditor MeshPartition;
			EXPECT_FALSE(TessaronFoliage::TryAddFoliageInstance(Actor, Type, Bare, &Reason));
			EXPECT_TRUE(Reason.StartsWith(TEXT("no surface under this location to base the instance on"))) << Utf8(Reason);
			EXPECT_FALSE(TessaronFoliage::TryAddFoliageInstance(Actor, Type, Bare));
			FFoliageInstance Based = Bare;
			Based.BaseComponent = PlaceFloor()->GetStaticMeshComponent();
			EXPECT_TRUE(TessaronFoliage::TryAddFoliageInstance(Actor, Type, Based));
		}
		EXPECT_FALSE(TessaronFoliage::TryAddFoliageInstance(Actor, nullptr, Bare, &Reason));
		EXPECT_EQ(Utf8(Reason), "could not create the FFoliageInfo entry for this foliage type");
		EXPECT_EQ(InstancesOf(Type).Num(), 2);
	}
}

#include "StandIn/PlaySession.h"

namespace FoliageTest
{
	TEST_F(FFoliageHelpers, EditsRefuseDuringPlayInEditorBeforeReadingParamsAndQueriesDoNot)
	{
		ASSERT_NE(StandIn::StartPlaySession(), nullptr);
		EXPECT_TRUE(TessaronFoliage::IsPlayInEditorRunning());
		struct FCase
		{
			FHandler Handler;
			const char* Message;
		};
		const FCase Cases[] = {
			{&FTessaronFoliagePlacementActions::ScatterFoliage, "Cannot scatter foliage during PIE. Exit PIE first."},
			{&FTessaronFoliagePlacementActions::ScatterFoliageRect, "Cannot scatter foliage during PIE. Exit PIE first."},
			{&FTessaronFoliagePlacementActions::ScatterFoliageOnLayer, "Cannot scatter foliage during PIE. Exit PIE first."},
			{&FTessaronFoliagePlacementActions::AddFoliageInstances, "Cannot add foliage instances during PIE. Exit PIE first."},
			{&FTessaronFoliagePlacementActions::RemoveFoliageInRadius, "Cannot remove foliage during PIE. Exit PIE first."},
			{&FTessaronFoliageTypeActions::CreateFoliageType, "Cannot create foliage type during PIE. Exit PIE first."},
			{&FTessaronFoliageTypeActions::SetFoliageTypeParams, "Cannot edit foliage type during PIE. Exit PIE first."},
		};
		for (const FCase& Case : Cases)
		{
			EXPECT_EQ(Message(Call(Case.Handler, "{}")), Case.Message);
		}
		EXPECT_TRUE(Call(&FTessaronFoliageQueryActions::GetInstanceCount, "{}").bSuccess);
		EXPECT_TRUE(Call("list_foliage_types", "{}").bSuccess);
		StandIn::EndPlaySession();
		EXPECT_FALSE(TessaronFoliage::IsPlayInEditorRunning());
		EXPECT_EQ(Message(Call(&FTessaronFoliagePlacementActions::ScatterFoliage, "{}")), "Missing required param: foliage_type");
	}
}
