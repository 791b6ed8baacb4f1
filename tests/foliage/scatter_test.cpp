// Poisson scatter in a circle and a rectangle over a flat floor with fixed seeds: the accounting, the
// circle's edge, slope and scale rules, Z offset, alignment, dry runs, refusals and undo.
#include "FoliageTestFixture.h"

#include "Components/PrimitiveComponent.h"
#include "Editor/Transactor.h"
#include "StandIn/Reflection.h"
#include "TessaronFoliageScatter.h"
#include "TessaronPoissonSampling.h"

// A surface whose hits name no component, as the engine's world geometry can.
UCLASS()
class UFoliageTestComponentlessSurface : public UPrimitiveComponent
{
	GENERATED_BODY()

public:
	UFoliageTestComponentlessSurface() = default;

	// Answers a vertical downward trace against an endless plane at Z 0. The hit takes X and Y
	// from the start of the trace, so a slanted trace would get the wrong point.
	bool LineTraceComponent(FHitResult& OutHit, const FVector Start, const FVector End, const FCollisionQueryParams& Params) override
	{
		// A trace that starts below the plane or ends above it never crosses it downwards.
		if (Start.Z < 0.0 || End.Z > 0.0)
		{
			return false;
		}
		// The reset result names no component and none is filled in below. That is what sets this
		// surface apart from the floor.
		OutHit = FHitResult();
		OutHit.bBlockingHit = true;
		// The fraction of the trace covered before the hit: from Z 300 to Z -100 it is 300 / 400 =
		// 0.75.
		OutHit.Time = static_cast<float>(Start.Z / (Start.Z - End.Z));
		OutHit.ImpactPoint = FVector(Start.X, Start.Y, 0.0);
		// Pointing straight up makes the slope 0, so the hit is not lost to a slope limit that
		// starts at 0.
		OutHit.ImpactNormal = FVector(0.0, 0.0, 1.0);
		return true;
	}
};

// There are no properties to describe, so the body only names ThisType in a sizeof, which is not
// evaluated and does nothing at run time.
STANDIN_BEGIN_CLASS(UFoliageTestComponentlessSurface, UPrimitiveComponent, "/Script/FoliageTests")
	static_cast<void>(sizeof(ThisType));
STANDIN_END_CLASS()

namespace FoliageTest
{
	// Fixed seeds make a scatter repeatable, so a test can ask the sampler for the same points
	// through SamplesFor and work out for itself how many should survive. SetUp lays a flat floor;
	// tests that need other ground restart the engine to be rid of it.
	class FFoliageScatter : public FFoliageTest
	{
	protected:
		void SetUp() override
		{
			FFoliageTest::SetUp();
			PlaceFloor();
			Type = MakeType(TEXT("FT_Rock"));
		}

		// Centre and seed stay fixed, and min_spacing is left to its default of 100 unless Extra
		// sets it. Extra must be empty or start with a comma, as it follows the seed directly.
		std::string Scatter(const std::string& Extra, int32 Count = 300, int32 Radius = 1000)
		{
			return Answer(&FTessaronFoliagePlacementActions::ScatterFoliage,
				R"({"foliage_type":")" + PathOf(Type) + R"(","center":[0,0,0],"radius":)" + std::to_string(Radius) + R"(,"count":)"
					+ std::to_string(Count) + R"(,"seed":7)" + Extra + "}");
		}

		static TSharedPtr<FJsonObject> Parse(const std::string& Text) { return Json(Text.c_str()); }

		// The sampler's points for the same call, as offsets from the square's corner.
		static TArray<FVector2D> SamplesFor(int32 Seed, float Size, float Spacing, int32 Count)
		{
			// A new stream on each call starts the sequence from the seed again, so equal
			// arguments give equal points.
			FRandomStream Stream(Seed);
			FTessaronPoissonParams Params;
			Params.Width = Params.Height = Size;
			Params.MinDistance = Spacing;
			Params.MaxSamples = Count;
			// This has to equal the number of attempts the scatter itself uses. Another value
			// would draw different random numbers, and the points would no longer match.
			Params.AttemptsPerPoint = 30;
			return GeneratePoissonSamples(Params, Stream);
		}

		UFoliageType_InstancedStaticMesh* Type = nullptr;
	};

	TEST_F(FFoliageScatter, EverySampleIsPlacedOrRejectedAndTheSquareCornersAreRejected)
	{
		// The circle of radius 1000 is sampled as a 2000 x 2000 square, hence the size 2000 and
		// the default spacing 100 passed to SamplesFor below.
		const TSharedPtr<FJsonObject> Result = Parse(Scatter("", 5000));
		ASSERT_TRUE(Result.IsValid());
		const int32 Placed = static_cast<int32>(Result->GetNumberField(TEXT("placed")));
		const int32 Rejected = static_cast<int32>(Result->GetNumberField(TEXT("rejected")));
		const TArray<FVector2D> Samples = SamplesFor(7, 2000.0f, 100.0f, 5000);
		int32 Inside = 0;
		for (const FVector2D& Sample : Samples)
		{
			// Samples are measured from the square's corner, so subtracting 1000 gives the offset
			// from the centre. Single precision is used so that points near the edge are judged as
			// in the scatter.
			const float DX = static_cast<float>(Sample.X - 1000.0);
			const float DY = static_cast<float>(Sample.Y - 1000.0);
			Inside += DX * DX + DY * DY <= 1000.0f * 1000.0f ? 1 : 0;
		}
		EXPECT_EQ(Placed + Rejected, Samples.Num());
		// Flat floor lies under the whole circle, so the circle is the only thing that can reject
		// a sample here.
		EXPECT_EQ(Placed, Inside);
		// The circle covers about 79 percent of its square, so some samples should fall in the
		// corners.
		EXPECT_GT(Rejected, 0);
		// The field is left out when no instance was refused, so its mere presence would be a
		// failure.
		EXPECT_FALSE(Result->HasField(TEXT("not_added")));
		EXPECT_EQ(InstancesOf(Type).Num(), Placed);
		const TSharedPtr<FJsonObject> Bounds = Result->GetObjectField(TEXT("bounds"));
		for (const TCHAR* Corner : {TEXT("min"), TEXT("max")})
		{
			const TSharedPtr<FJsonObject> Point = Bounds->GetObjectField(Corner);
			EXPECT_LE(FMath::Abs(Point->GetNumberField(TEXT("x"))), 1000.0);
			EXPECT_LE(FMath::Abs(Point->GetNumberField(TEXT("y"))), 1000.0);
			EXPECT_EQ(Point->GetNumberField(TEXT("z")), 0.0);
		}
		for (const FFoliageInstance& Instance : InstancesOf(Type))
		{
			// The extra 1.0 allows for rounding: the circle test runs in single precision, where
			// neighbouring values just below 1000000 are 0.0625 apart.
			EXPECT_LE(Instance.Location.X * Instance.Location.X + Instance.Location.Y * Instance.Location.Y, 1000.0 * 1000.0 + 1.0);
			// Each instance must remember the component it stands on, here the floor.
			EXPECT_NE(Instance.BaseComponent, nullptr);
		}
	}

	TEST_F(FFoliageScatter, APointExactlyOnTheCircleIsKept)
	{
		const TArray<FVector2D> Samples = SamplesFor(11, 500.0f, 50.0f, 40);
		// Samples[0] is read below, so an empty result has to stop the test here.
		ASSERT_GT(Samples.Num(), 2);
		// A circle through the first sample: its distance is exactly the radius in single precision.
		FTessaronScatterRequest Request;
		// The request is built directly because the circle must pass through one particular
		// sample, apart from the square's own centre. No origin is set, so sample coordinates
		// serve as world coordinates.
		Request.World = World();
		Request.Type = Type;
		Request.Width = Request.Height = 500.0f;
		Request.MinSpacing = 50.0f;
		Request.MaxSamples = 40;
		Request.Seed = 11;
		// The trace runs from 100 above the floor to 100 below it.
		Request.TraceTopZ = 100.0f;
		Request.TraceBottomZ = -100.0f;
		Request.bCircleFilter = true;
		const float FirstX = static_cast<float>(Samples[0].X);
		const float FirstY = static_cast<float>(Samples[0].Y);
		// Moving the centre 64 towards -X puts the first sample on the rim. 64 is a power of two,
		// so its square, 4096, is exact in single precision.
		Request.CircleCenter = FVector(FirstX - 64.0f, FirstY, 0.0);
		Request.CircleRadius = 64.0f;
		Request.bDryRun = true;
		const FTessaronScatterResult Result = TessaronFoliage::RunPoissonScatter(Request);
		int32 Expected = 0;
		for (const FVector2D& Sample : Samples)
		{
			const float DX = static_cast<float>(static_cast<float>(Sample.X) - Request.CircleCenter.X);
			const float DY = static_cast<float>(static_cast<float>(Sample.Y) - Request.CircleCenter.Y);
			Expected += DX * DX + DY * DY <= 64.0f * 64.0f ? 1 : 0;
		}
		// The first sample must itself be counted, otherwise this test would not exercise the edge
		// at all.
		EXPECT_GE(Expected, 1);
		EXPECT_EQ(Result.Placed, Expected);
		EXPECT_EQ(Result.Placed + Result.Rejected, Samples.Num());
		ASSERT_TRUE(Result.Bounds.IsValid);
		// The first sample is the circle's easternmost point, so no other kept point can lie
		// further along X. The maximum equals FirstX only if that very sample was kept.
		EXPECT_DOUBLE_EQ(Result.Bounds.Max.X, FirstX);
	}

	TEST_F(FFoliageScatter, SlopeScaleOffsetAndAlignmentFollowTheType)
	{
		struct FCase
		{
			const char* Name;
			FFloatInterval Slope;
			FFloatInterval Scale;
			FFloatInterval ZOffset;
			bool bAlign;
			bool bTilted;
			// False means that every sample must be refused; the scale, Z and rotation columns are
			// then not looked at.
			bool bAllPlaced;
			float ScaleLo;
			float ScaleHi;
			// The Z range is checked on flat ground only, since on the ramp the height depends on
			// the position.
			double ZLo;
			double ZHi;
			FRotator Rotation;
		};
		// Flat ground has slope 0, so a range of 10..20 refuses it, and the 30 degree ramp passes
		// 25..35 but not 0..20. Rotations are pitch, yaw, roll: aligning gives yaw -90 even on
		// flat ground, and the ramp adds roll -30.
		const FCase Cases[] = {
			{"flat 0..90", {0, 90}, {1, 1}, {0, 0}, false, false, true, 1, 1, 0, 0, FRotator::ZeroRotator},
			{"flat, slope 10..20", {10, 20}, {1, 1}, {0, 0}, false, false, false, 0, 0, 0, 0, FRotator::ZeroRotator},
			{"scale 0..0 is 1", {0, 90}, {0, 0}, {0, 0}, false, false, true, 1, 1, 0, 0, FRotator::ZeroRotator},
			{"scale 2..2", {0, 90}, {2, 2}, {0, 0}, false, false, true, 2, 2, 0, 0, FRotator::ZeroRotator},
			{"scale 1..3", {0, 90}, {1, 3}, {0, 0}, false, false, true, 1, 3, 0, 0, FRotator::ZeroRotator},
			{"z offset 5..5", {0, 90}, {1, 1}, {5, 5}, false, false, true, 1, 1, 5, 5, FRotator::ZeroRotator},
			{"z offset -10..10", {0, 90}, {1, 1}, {-10, 10}, false, false, true, 1, 1, -10, 10, FRotator::ZeroRotator},
			{"flat aligned", {0, 90}, {1, 1}, {0, 0}, true, false, true, 1, 1, 0, 0, FRotator(0, -90, 0)},
			{"tilted 30, slope 0..20", {0, 20}, {1, 1}, {0, 0}, false, true, false, 0, 0, 0, 0, FRotator::ZeroRotator},
			{"tilted 30, slope 25..35", {25, 35}, {1, 1}, {0, 0}, false, true, true, 1, 1, -1e9, 1e9, FRotator::ZeroRotator},
			{"tilted 30 aligned", {25, 35}, {1, 1}, {0, 0}, true, true, true, 1, 1, -1e9, 1e9, FRotator(0, -90, -30)},
		};
		for (const FCase& Case : Cases)
		{
			// Removes SetUp's floor and the instances of the case before, so that only this case's
			// ground can be hit.
			StandIn::StopEditorEngine();
			StandIn::StartEditorEngine();
			if (Case.bTilted)
			{
				// Higher towards +X (the surface leans 30 degrees about Y).
				PlaceBox(TEXT("Ramp"), 0.0, 0.0, 0.0, 10000.0, 10000.0, FRotator(30, 0, 0));
			}
			else
			{
				PlaceFloor();
			}
			// Type is shared by all cases, so each of the four settings is written every time and
			// nothing carries over from the previous row.
			Type->GroundSlopeAngle = Case.Slope;
			Type->ScaleX = Case.Scale;
			Type->ZOffset = Case.ZOffset;
			Type->AlignToNormal = Case.bAlign;
			// The long trace leaves room for the ramp, whose height changes by about 577 across
			// the circle: 1000 * tan 30.
			const TSharedPtr<FJsonObject> Result = Parse(Scatter(R"(,"trace_height":100000)", 200, 500));
			ASSERT_TRUE(Result.IsValid()) << Case.Name;
			const int32 Placed = static_cast<int32>(Result->GetNumberField(TEXT("placed")));
			const TArray<FFoliageInstance> Instances = InstancesOf(Type);
			EXPECT_EQ(Instances.Num(), Placed) << Case.Name;
			if (!Case.bAllPlaced)
			{
				EXPECT_EQ(Placed, 0) << Case.Name;
				EXPECT_FALSE(Result->HasField(TEXT("bounds"))) << Case.Name;
				// Nothing was placed, so the checks below have no instance to look at, and
				// Instances[0] would not exist.
				continue;
			}
			// Makes sure the loop below has enough instances to say something, above all on
			// whether the scale varies.
			EXPECT_GT(Placed, 20) << Case.Name;
			bool bScaleVaries = false;
			for (const FFoliageInstance& Instance : Instances)
			{
				EXPECT_GE(Instance.DrawScale3D.X, Case.ScaleLo) << Case.Name;
				EXPECT_LE(Instance.DrawScale3D.X, Case.ScaleHi) << Case.Name;
				// One random scale is used for the whole instance. Only ScaleX was set, and Z must
				// follow it.
				EXPECT_EQ(Instance.DrawScale3D.X, Instance.DrawScale3D.Z) << Case.Name;
				bScaleVaries |= Instance.DrawScale3D.X != Instances[0].DrawScale3D.X;
				if (!Case.bTilted)
				{
					EXPECT_GE(Instance.Location.Z, Case.ZLo - 1e-4) << Case.Name;
					EXPECT_LE(Instance.Location.Z, Case.ZHi + 1e-4) << Case.Name;
				}
				EXPECT_NEAR(Instance.Rotation.Pitch, Case.Rotation.Pitch, 1e-3) << Case.Name;
				EXPECT_NEAR(Instance.Rotation.Yaw, Case.Rotation.Yaw, 1e-3) << Case.Name;
				EXPECT_NEAR(Instance.Rotation.Roll, Case.Rotation.Roll, 1e-3) << Case.Name;
				// The offset is already part of Location.Z, as the checks above show. Storing it
				// here as well would record it twice.
				EXPECT_EQ(Instance.ZOffset, 0.0f) << Case.Name;
			}
			// A range of 1..3 must give different scales and 2..2 must not, so a scale stuck at
			// one end of its range is caught too.
			EXPECT_EQ(bScaleVaries, Case.ScaleHi > Case.ScaleLo) << Case.Name;
		}
	}

	TEST_F(FFoliageScatter, TwoDryRunsWithOneSeedAgreeAndChangeNothing)
	{
		// Random yaw and a scale range make each instance depend on more random numbers, so the
		// runs agree only if all of them come from the seed.
		Type->RandomYaw = true;
		Type->ScaleX = FFloatInterval(0.5f, 1.5f);
		const std::string First = Scatter(R"(,"dry_run":true)");
		const std::string Second = Scatter(R"(,"dry_run":true)");
		EXPECT_EQ(First, Second);
		EXPECT_NE(First.find(R"("dry_run":true)"), std::string::npos);
		EXPECT_TRUE(TessaronFoliage::CollectLoadedFoliageActors(World()).IsEmpty());
		// The real run places what the dry run predicted.
		const std::string Real = Scatter("");
		// Once the dry_run flag is swapped, the two answers must be equal as text, bounds and
		// counts included.
		EXPECT_EQ(TessaronTest::Replace(Real, R"("dry_run":false)", R"("dry_run":true)"), First);
	}

	TEST_F(FFoliageScatter, OneUndoRemovesTheWholeScatter)
	{
		// The actor is made before the scatter, so undo must take away the instances and leave the
		// actor itself in place.
		AInstancedFoliageActor* Actor = TessaronFoliage::GetOrCreateCurrentLevelFoliageActor(World());
		const TSharedPtr<FJsonObject> Result = Parse(Scatter(""));
		ASSERT_GT(Result->GetNumberField(TEXT("placed")), 0);
		FText Title;
		// CanUndo also fills in the title of the transaction that would be undone, which should be
		// the scatter's.
		ASSERT_TRUE(GEditor->Trans->CanUndo(&Title));
		EXPECT_EQ(Utf8(Title.ToString()), "Dravik: Scatter Foliage");
		ASSERT_TRUE(GEditor->UndoTransaction());
		EXPECT_EQ(InstancesIn(World()), 0);
		EXPECT_TRUE(IsValid(Actor));
		ASSERT_TRUE(GEditor->RedoTransaction());
		EXPECT_EQ(InstancesIn(World()), static_cast<int32>(Result->GetNumberField(TEXT("placed"))));
	}

	TEST_F(FFoliageScatter, RefusalsComeBeforeAnyChange)
	{
		const std::string TypePath = PathOf(Type);
		struct FCase
		{
			// Lets one table cover the circle and the rectangle handler.
			FHandler Handler;
			std::string Params;
			const char* Message;
		};
		// Many cases pass "x", which is no asset path, and still expect a complaint about another
		// parameter, so those checks come before the type is looked up. The areas are refused by
		// their cell count: 600000 / 100 is 6000 per side, and even one cell per spacing gives 36
		// million, above the limit of 16777216.
		const FCase Cases[] = {
			{&FTessaronFoliagePlacementActions::ScatterFoliage, R"({"center":[0,0,0],"radius":10,"count":5})", "Missing required param: foliage_type"},
			{&FTessaronFoliagePlacementActions::ScatterFoliage, R"({"foliage_type":"x","center":[0,0],"radius":10,"count":5})",
				"Missing or invalid required param: center ([x,y,z])"},
			{&FTessaronFoliagePlacementActions::ScatterFoliage, R"({"foliage_type":"x","center":["a","b","c"],"radius":10,"count":5})",
				"Missing or invalid required param: center ([x,y,z])"},
			{&FTessaronFoliagePlacementActions::ScatterFoliage, R"({"foliage_type":"x","center":[0,null,0],"radius":10,"count":5})",
				"Missing or invalid required param: center ([x,y,z])"},
			{&FTessaronFoliagePlacementActions::ScatterFoliageRect, R"({"foliage_type":"x","min":[0,0,0],"max":[10,"ten",10],"count":5})",
				"Missing or invalid required params: min and max ([x,y,z] each)"},
			{&FTessaronFoliagePlacementActions::ScatterFoliage, R"({"foliage_type":"x","center":[0,0,0],"radius":0,"count":5})",
				"Missing or invalid required param: radius (> 0)"},
			{&FTessaronFoliagePlacementActions::ScatterFoliage, R"({"foliage_type":"x","center":[0,0,0],"radius":10})",
				"Missing or invalid required param: count (> 0)"},
			{&FTessaronFoliagePlacementActions::ScatterFoliage, R"({"foliage_type":"","center":[0,0,0],"radius":10,"count":5})", "foliage_type path is empty"},
			{&FTessaronFoliagePlacementActions::ScatterFoliageRect, R"({"foliage_type":"x","min":[0,0,0],"max":[0,10,10],"count":5})",
				"min must be strictly less than max in X and Y"},
			{&FTessaronFoliagePlacementActions::ScatterFoliageRect, R"({"foliage_type":"x","min":[0,0,5],"max":[10,10,5],"count":5})",
				"min.z must be less than max.z (trace range)"},
			{&FTessaronFoliagePlacementActions::ScatterFoliageRect, R"({"foliage_type":"x","min":[0,0,0],"count":5})",
				"Missing or invalid required params: min and max ([x,y,z] each)"},
			{&FTessaronFoliagePlacementActions::ScatterFoliageRect, R"({"foliage_type":"x","min":[0,0,0],"max":[10,10,10],"count":-3})",
				"Missing or invalid required param: count (> 0)"},
			// Areas the sampler refuses: an error with its reason, not "ok, placed 0, rejected 0", and no foliage
			// actor made for them. A 3 km radius at the default spacing, a tiny spacing, a radius beyond a float.
			{&FTessaronFoliagePlacementActions::ScatterFoliage, R"({"foliage_type":")" + TypePath + R"(","center":[0,0,0],"radius":300000,"count":5})",
				"Poisson sampling refused the scatter area (600000 x 600000 cm, min_spacing 100): the area is too large for the spacing: 600000 x 600000 at "
				"min_distance 100 needs more than 16777216 grid cells; increase min_distance or split the area"},
			{&FTessaronFoliagePlacementActions::ScatterFoliage, R"({"foliage_type":")" + TypePath + R"(","center":[0,0,0],"radius":10,"count":5,"min_spacing":0.001})",
				"Poisson sampling refused the scatter area (20 x 20 cm, min_spacing 0.001): the area is too large for the spacing: 20 x 20 at "
				"min_distance 0.001 needs more than 16777216 grid cells; increase min_distance or split the area"},
			{&FTessaronFoliagePlacementActions::ScatterFoliage, R"({"foliage_type":")" + TypePath + R"(","center":[0,0,0],"radius":1e300,"count":5})",
				"Poisson sampling refused the scatter area (inf x inf cm, min_spacing 100): width, height and min_distance must be positive finite numbers "
				"and max_samples at least 1"},
			{&FTessaronFoliagePlacementActions::ScatterFoliage, R"({"foliage_type":")" + TypePath + R"(","center":[0,0,0],"radius":10,"count":5,"min_spacing":0})",
				"Poisson sampling refused the scatter area (20 x 20 cm, min_spacing 0): width, height and min_distance must be positive finite numbers "
				"and max_samples at least 1"},
			{&FTessaronFoliagePlacementActions::ScatterFoliageRect,
				R"({"foliage_type":")" + TypePath + R"(","min":[0,0,-10],"max":[500000,500000,10],"count":5,"dry_run":true})",
				"Poisson sampling refused the scatter area (500000 x 500000 cm, min_spacing 100): the area is too large for the spacing: 500000 x 500000 at "
				"min_distance 100 needs more than 16777216 grid cells; increase min_distance or split the area"},
		};
		for (const FCase& Case : Cases)
		{
			EXPECT_EQ(Message(Call(Case.Handler, Case.Params)), Case.Message) << Case.Params;
		}
		EXPECT_TRUE(TessaronFoliage::CollectLoadedFoliageActors(World()).IsEmpty());
		// No refusal may open a transaction either, or the user would find an undo step that does
		// nothing.
		EXPECT_FALSE(GEditor->Trans->CanUndo());
	}

	TEST_F(FFoliageScatter, CountIsClampedBeforeItBecomesAnInteger)
	{
		// 1e12 held as an int32 would be undefined; clamped first it is the cap, like 9000.
		for (const char* Count : {"9000", "1e12", "5000"})
		{
			StandIn::StopEditorEngine();
			StandIn::StartEditorEngine();
			PlaceFloor();
			// 10000 x 10000 at spacing 20 has room for far more than 5000 points, so the total
			// shows the cap and not a full area. The seed of 1e15 is also beyond an int32 and must
			// not upset the call.
			const std::string Result = Answer(&FTessaronFoliagePlacementActions::ScatterFoliage,
				R"({"foliage_type":")" + PathOf(Type) + R"(","center":[0,0,0],"radius":5000,"min_spacing":20,"seed":1e15,"dry_run":true,"count":)" + Count + "}");
			const TSharedPtr<FJsonObject> Parsed = Parse(Result);
			ASSERT_TRUE(Parsed.IsValid()) << Result;
			EXPECT_EQ(Parsed->GetNumberField(TEXT("placed")) + Parsed->GetNumberField(TEXT("rejected")), 5000.0) << Count;
		}
		// Half a sample is still a sample.
		const TSharedPtr<FJsonObject> Half = Parse(Answer(&FTessaronFoliagePlacementActions::ScatterFoliage,
			R"({"foliage_type":")" + PathOf(Type) + R"(","center":[0,0,0],"radius":100,"count":0.5,"seed":3,"dry_run":true})"));
		ASSERT_TRUE(Half.IsValid());
		// 0.5 passes the "> 0" check, but cutting it down to an integer would give 0, so it has to
		// be raised to 1.
		EXPECT_EQ(Half->GetNumberField(TEXT("placed")) + Half->GetNumberField(TEXT("rejected")), 1.0);
	}

	TEST_F(FFoliageScatter, RectangleScatterStaysInsideAndEmptySpaceRejectsAll)
	{
		const TSharedPtr<FJsonObject> Rect = Parse(Answer("scatter_foliage_rect",
			R"({"foliage_type":")" + PathOf(Type) + R"(","min":[100,200,-50],"max":[600,400,50],"count":100,"seed":5,"min_spacing":40})"));
		ASSERT_TRUE(Rect.IsValid());
		// A rectangle has no corners to cut off and the floor lies beneath all of it, so nothing
		// is left to reject a sample.
		EXPECT_EQ(Rect->GetNumberField(TEXT("rejected")), 0.0);
		for (const FFoliageInstance& Instance : InstancesOf(Type))
		{
			// The upper bounds are exclusive: a sample's offset from min stays below the width of
			// 500 and the depth of 200.
			EXPECT_TRUE(Instance.Location.X >= 100 && Instance.Location.X < 600 && Instance.Location.Y >= 200 && Instance.Location.Y < 400);
		}
		// There is no ground at this place, so each trace misses. That is a valid answer with
		// nothing placed, unlike an area the sampler refuses, which is an error.
		const TSharedPtr<FJsonObject> Empty = Parse(Answer("scatter_foliage_rect",
			R"({"foliage_type":")" + PathOf(Type) + R"(","min":[20000,20000,-50],"max":[20500,20500,50],"count":50,"seed":5})"));
		ASSERT_TRUE(Empty.IsValid());
		EXPECT_EQ(Empty->GetNumberField(TEXT("placed")), 0.0);
		EXPECT_GT(Empty->GetNumberField(TEXT("rejected")), 0.0);
		EXPECT_FALSE(Empty->HasField(TEXT("bounds")));
	}

	TEST_F(FFoliageScatter, CandidatesTheFoliageActorRefusesCountAsNotAdded)
	{
		// SetUp's floor has to go, because its hits do name a component and would be accepted.
		StandIn::StopEditorEngine();
		StandIn::StartEditorEngine();
		AStaticMeshActor* Holder = World()->SpawnActor<AStaticMeshActor>(FVector::ZeroVector, FRotator::ZeroRotator);
		NewObject<UFoliageTestComponentlessSurface>(Holder, TEXT("Geometry"));
		// Must stay in scope for the whole loop, since the refusal is tested under this editor
		// state.
		FScopedMeshPartitionEditor MeshPartition;
		// The dry run has to foresee the refusal as well, reporting the candidates as not_added
		// and not as placed.
		for (const bool bDryRun : {true, false})
		{
			const TSharedPtr<FJsonObject> Result = Parse(Scatter(bDryRun ? R"(,"dry_run":true)" : ""));
			ASSERT_TRUE(Result.IsValid());
			EXPECT_EQ(Result->GetNumberField(TEXT("placed")), 0.0) << bDryRun;
			EXPECT_GT(Result->GetNumberField(TEXT("not_added")), 0.0) << bDryRun;
			// Bounds cover placed instances only, so refused candidates must not produce any.
			EXPECT_FALSE(Result->HasField(TEXT("bounds"))) << bDryRun;
		}
		EXPECT_EQ(InstancesIn(World()), 0);
	}
}
