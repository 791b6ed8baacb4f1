// Scatter on a landscape paint layer: the weight gate, edit layers, the landscape's extent and refusals.
#include "FoliageTestFixture.h"

#include "Landscape.h"
#include "LandscapeLayerInfoObject.h"

namespace FoliageTest
{
	// Each test starts with one foliage type but no landscape, because the painted range varies by
	// test. MakeLandscape has to run before OnLayer, which names the landscape by its label, and
	// before Base is read.
	class FFoliageLayerScatter : public FFoliageTest
	{
	protected:
		void SetUp() override
		{
			FFoliageTest::SetUp();
			Type = MakeType(TEXT("FT_Grass"));
		}

		// The demo landscape: 64 x 64 vertices 100 apart from (20000, 0, 0), flat at Z 0, with the layer "Grass"
		// painted to Weight in edit layer "Base" where local X <= PaintedMaxX.
		ALandscape* MakeLandscape(int32 PaintedMaxX = 31, uint8 Weight = 255)
		{
			ALandscape* Landscape = World()->SpawnActor<ALandscape>(FVector(20000.0, 0.0, 0.0), FRotator::ZeroRotator);
			Landscape->SetActorLabel(TEXT("DemoLandscape"));
			Landscape->SetActorScale3D(FVector(100.0));
			Landscape->SetStandInSize(64, 64);
			ULandscapeLayerInfoObject* Grass = NewObject<ULandscapeLayerInfoObject>(Landscape, TEXT("Grass_LayerInfo"));
			Grass->LayerName = TEXT("Grass");
			// This entry is what makes the name "Grass" known to the landscape. The weights below
			// are stored apart from it, so a layer can be known and still have none, as Rock does
			// in the refusal test.
			Landscape->EditorLayerSettings.Add(FLandscapeEditorLayerSettings{Grass});
			Base = Landscape->AddStandInEditLayer(TEXT("Base"));
			FStandInLandscapeWeights* Weights = Landscape->FindOrAddStandInWeights(Base->GetGuid(), Grass);
			for (int32 Y = 0; Y < 64; ++Y)
			{
				// The second bound keeps a PaintedMaxX above 63 from running on into the next row;
				// a negative value paints nothing.
				for (int32 X = 0; X <= PaintedMaxX && X < 64; ++X)
				{
					// Weights lie row by row, 64 to a row: X 31 in row 1 is index 1 * 64 + 31 =
					// 95.
					Weights->Weights[Y * 64 + X] = Weight;
				}
			}
			return Landscape;
		}

		// Extra is pasted in right after the seed, so it must be empty or start with a comma.
		TSharedPtr<FJsonObject> OnLayer(const std::string& Extra)
		{
			const std::string Text = Answer(&FTessaronFoliagePlacementActions::ScatterFoliageOnLayer,
				R"({"foliage_type":")" + PathOf(Type) + R"(","landscape":"DemoLandscape","layer_name":"Grass","seed":3)" + Extra + "}");
			TSharedPtr<FJsonObject> Parsed = Json(Text.c_str());
			EXPECT_TRUE(Parsed.IsValid()) << Text;
			// The empty object lets the caller go on reading fields after a failed parse, which
			// the check above has already reported, instead of dereferencing a null pointer.
			return Parsed.IsValid() ? Parsed : MakeShared<FJsonObject>();
		}

		static double Num(const TSharedPtr<FJsonObject>& Object, const TCHAR* Key) { return Object->GetNumberField(Key); }

		UFoliageType_InstancedStaticMesh* Type = nullptr;
		// Null until MakeLandscape sets it; a later call replaces it with the new landscape's
		// layer.
		ULandscapeEditLayerBase* Base = nullptr;
	};

	TEST_F(FFoliageLayerScatter, OnlyThePaintedHalfIsPlantedAndEveryCandidateIsCounted)
	{
		MakeLandscape();
		const TSharedPtr<FJsonObject> Result = OnLayer("");
		const double Candidates = Num(Result, TEXT("candidates"));
		// The landscape fills up at 150 apart before 2000 candidates.
		EXPECT_GT(Candidates, 1000.0);
		EXPECT_LE(Candidates, 2000.0);
		// Each candidate must end in exactly one of the three counters, so one that is dropped
		// without being counted breaks the sum.
		EXPECT_EQ(Num(Result, TEXT("placed")) + Num(Result, TEXT("rejected")) + Num(Result, TEXT("rejected_by_weight")), Candidates);
		EXPECT_GT(Num(Result, TEXT("rejected_by_weight")), 0.0);
		EXPECT_GT(Num(Result, TEXT("placed")), 0.0);
		EXPECT_EQ(Utf8(Result->GetStringField(TEXT("landscape"))), "DemoLandscape");
		EXPECT_EQ(Utf8(Result->GetStringField(TEXT("edit_layer_guid"))), Utf8(Base->GetGuid().ToString(EGuidFormats::DigitsWithHyphens)));
		const TArray<FFoliageInstance> Instances = InstancesOf(Type);
		// Ties the reported count to the instances really stored in the world.
		EXPECT_EQ(Instances.Num(), static_cast<int32>(Num(Result, TEXT("placed"))));
		for (const FFoliageInstance& Instance : Instances)
		{
			// Vertex 31 owns local X up to 31.5.
			EXPECT_LE(Instance.Location.X, 20000.0 + 3150.0);
			EXPECT_GE(Instance.Location.X, 20000.0);
			EXPECT_EQ(Instance.Location.Z, 0.0);
		}
	}

	TEST_F(FFoliageLayerScatter, TheGateFollowsDensityThresholdAndEditLayer)
	{
		struct FCase
		{
			const char* Name;
			int32 PaintedMaxX;
			const char* Extra;
			bool bNoneByWeight;
			bool bAllByWeight;
			bool bGuid;
		};
		// The last two cases leave density out and still expect no rejection by weight, so the
		// default density must let fully painted ground through.
		const FCase Cases[] = {
			{"density 0 rejects everything on the landscape", 63, R"(,"density":0,"count":300)", false, true, true},
			{"threshold 0 on full paint accepts everything", 63, R"(,"threshold":0,"density":1,"count":300)", true, false, true},
			{"density above 1 is clamped to 1", 63, R"(,"threshold":0,"density":7,"count":300)", true, false, true},
			{"an unknown edit layer reads the stacked weights", 63, R"(,"threshold":0,"edit_layer_name":"Nope","count":300)", true, false, false},
			{"a named edit layer is found without regard to case", 63, R"(,"threshold":0,"edit_layer_name":"bASE","count":300)", true, false, true},
		};
		for (const FCase& Case : Cases)
		{
			// A fresh engine for each case leaves a single landscape labelled "DemoLandscape" to
			// be found. Type is made once in SetUp and used again by every case.
			StandIn::StopEditorEngine();
			StandIn::StartEditorEngine();
			MakeLandscape(Case.PaintedMaxX);
			const TSharedPtr<FJsonObject> Result = OnLayer(std::string(Case.Extra) + R"(,"dry_run":true)");
			const double ByWeight = Num(Result, TEXT("rejected_by_weight"));
			// By the sum checked in the test above, this leaves placed plus rejected_by_weight,
			// the candidates the weight gate decided on.
			const double OnLandscape = Num(Result, TEXT("candidates")) - Num(Result, TEXT("rejected"));
			// Without this, a run in which nothing reached the landscape would pass the density 0
			// case as 0 == 0.
			EXPECT_GT(OnLandscape, 0.0) << Case.Name;
			if (Case.bNoneByWeight)
			{
				EXPECT_EQ(ByWeight, 0.0) << Case.Name;
			}
			if (Case.bAllByWeight)
			{
				EXPECT_EQ(ByWeight, OnLandscape) << Case.Name;
				EXPECT_EQ(Num(Result, TEXT("placed")), 0.0) << Case.Name;
			}
			EXPECT_EQ(Result->HasField(TEXT("edit_layer_guid")), Case.bGuid) << Case.Name;
		}
	}

	TEST_F(FFoliageLayerScatter, CountZeroSamplesOneCandidate)
	{
		MakeLandscape();
		EXPECT_EQ(Num(OnLayer(R"(,"count":0,"dry_run":true)"), TEXT("candidates")), 1.0);
		// The value fits no integer type, so it has to be limited while it is still a double. The
		// circle and rectangle scatters differ: they refuse a count that is not above 0.
		EXPECT_EQ(Num(OnLayer(R"(,"count":-1e300,"dry_run":true)"), TEXT("candidates")), 1.0);
	}

	TEST_F(FFoliageLayerScatter, RefusalsNameWhatIsMissing)
	{
		ALandscape* Landscape = MakeLandscape();
		ULandscapeLayerInfoObject* Rock = NewObject<ULandscapeLayerInfoObject>(Landscape, TEXT("Rock_LayerInfo"));
		Rock->LayerName = TEXT("Rock");
		// Rock is registered but gets no weights, which separates "has no painted weights" from
		// the "not found" that Sand gets.
		Landscape->EditorLayerSettings.Add(FLandscapeEditorLayerSettings{Rock});
		const std::string TypePath = PathOf(Type);
		struct FCase
		{
			std::string Params;
			const char* Message;
		};
		// The Sand case spells the landscape in lower case and still gets as far as the layer
		// check, so labels match without regard to case and the message repeats the caller's
		// spelling.
		const FCase Cases[] = {
			{R"({"landscape":"DemoLandscape","layer_name":"Grass"})", "Missing required param: foliage_type"},
			{R"({"foliage_type":")" + TypePath + R"(","layer_name":"Grass"})", "Missing required param: landscape"},
			{R"({"foliage_type":")" + TypePath + R"(","landscape":"DemoLandscape","layer_name":""})", "Missing required param: layer_name"},
			{R"({"foliage_type":")" + TypePath + R"(","landscape":"Elsewhere","layer_name":"Grass"})", "Landscape 'Elsewhere' not found"},
			{R"({"foliage_type":")" + TypePath + R"(","landscape":"demolandscape","layer_name":"Sand"})",
				"Weight layer 'Sand' not found on landscape 'demolandscape'"},
			{R"({"foliage_type":")" + TypePath + R"(","landscape":"DemoLandscape","layer_name":"Rock"})",
				"Weight layer 'Rock' has no painted weights on this landscape"},
			// The landscape is too large for the spacing: refused with the sampler's reason, not answered with 0.
			{R"({"foliage_type":")" + TypePath + R"(","landscape":"DemoLandscape","layer_name":"Grass","min_spacing":0.01})",
				"Poisson sampling refused the scatter area (6300 x 6300 cm, min_spacing 0.01): the area is too large for the spacing: 6300 x 6300 at "
				"min_distance 0.01 needs more than 16777216 grid cells; increase min_distance or split the area"},
		};
		for (const FCase& Case : Cases)
		{
			EXPECT_EQ(Message(Call(&FTessaronFoliagePlacementActions::ScatterFoliageOnLayer, Case.Params)), Case.Message) << Case.Params;
		}
		// The cases share one world, so this one check covers them all: no refusal may leave a
		// foliage actor behind.
		EXPECT_TRUE(TessaronFoliage::CollectLoadedFoliageActors(World()).IsEmpty());
	}
}
