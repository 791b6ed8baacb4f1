// create_foliage_type and set_foliage_type_params: the curated fields, saving, and refusals that leave
// nothing behind.
#include "FoliageTestFixture.h"

#include "DiskFaults.h"
#include "EditorAssetLibrary.h"
#include "Misc/PackageName.h"

#include <filesystem>
#include <sys/stat.h>

namespace FoliageTest
{
	class FFoliageTypes : public FFoliageTest
	{
	protected:
		void SetUp() override
		{
			FFoliageTest::SetUp();
			UPackage* Package = CreatePackage(TEXT("/Game/Meshes/SM_Rock"));
			UStaticMesh* Mesh = NewObject<UStaticMesh>(Package, TEXT("SM_Rock"), RF_Public | RF_Standalone);
			Mesh->SetStandInGeometry(StandIn::MakeCubeGeometry());
			ASSERT_TRUE(Save(Package));
		}

		static std::string Create(const std::string& Extra)
		{
			return Answer(&FTessaronFoliageTypeActions::CreateFoliageType,
				R"({"static_mesh":"/Game/Meshes/SM_Rock.SM_Rock","save_path":"/Game/Foliage/FT_Oak.FT_Oak")" + Extra + "}");
		}

		static UFoliageType* Oak() { return FindObject<UFoliageType>(nullptr, TEXT("/Game/Foliage/FT_Oak.FT_Oak")); }
	};

	TEST_F(FFoliageTypes, CuratedFieldsAreWrittenInTheirFixedOrderWithTheirConversions)
	{
		struct FCase
		{
			const char* Name;
			const char* Fields;
			const char* Applied;
			TFunction<void(const UFoliageType&)> Check;
		};
		const FCase Cases[] = {
			{"none", "", "[]", [](const UFoliageType& T) { EXPECT_EQ(T.Density, 100.0f); }},
			{"any order lists in the fixed order",
				R"(,"ground_slope_angle":{"min":-10,"max":270},"random_yaw":false,"density":3.5,"z_offset":{"min":-2},"cull_distance":{"min":1500.7,"max":8000},"align_to_normal":false,"random_scale":{"min":0.8,"max":1.2})",
				R"(["density","cull_distance","random_scale","align_to_normal","random_yaw","z_offset","ground_slope_angle"])",
				[](const UFoliageType& T) {
					EXPECT_EQ(T.Density, 3.5f);
					EXPECT_EQ(T.CullDistance, FInt32Interval(1500, 8000));
					EXPECT_EQ(T.ScaleX, FFloatInterval(0.8f, 1.2f));
					EXPECT_EQ(T.ScaleY, T.ScaleX);
					EXPECT_EQ(T.ScaleZ, T.ScaleX);
					EXPECT_FALSE(T.AlignToNormal);
					EXPECT_FALSE(T.RandomYaw);
					EXPECT_EQ(T.ZOffset, FFloatInterval(-2.0f, 0.0f));
					EXPECT_EQ(T.GroundSlopeAngle, FFloatInterval(0.0f, 180.0f));
				}},
			{"only the max of a range", R"(,"ground_slope_angle":{"max":45})", R"(["ground_slope_angle"])",
				[](const UFoliageType& T) { EXPECT_EQ(T.GroundSlopeAngle, FFloatInterval(0.0f, 45.0f)); }},
			{"an empty range object counts and mirrors the scale", R"(,"random_scale":{})", R"(["random_scale"])",
				[](const UFoliageType& T) {
					EXPECT_EQ(T.ScaleY, FFloatInterval(1.0f, 1.0f));
					EXPECT_EQ(T.ScaleZ, FFloatInterval(1.0f, 1.0f));
				}},
			{"cull distances beyond int32 are clamped first", R"(,"cull_distance":{"min":-1e300,"max":1e300})", R"(["cull_distance"])",
				[](const UFoliageType& T) { EXPECT_EQ(T.CullDistance, FInt32Interval(MIN_int32, MAX_int32)); }},
			{"numbers beyond float range stay finite", R"(,"density":1e300,"random_scale":{"min":-1e300,"max":1e300},"z_offset":{"max":1e39})",
				R"(["density","random_scale","z_offset"])",
				[](const UFoliageType& T) {
					EXPECT_EQ(T.Density, MAX_flt);
					EXPECT_EQ(T.ScaleX, FFloatInterval(-MAX_flt, MAX_flt));
					EXPECT_EQ(T.ZOffset.Max, MAX_flt);
				}},
			{"wrong kinds are ignored", R"(,"density":{"min":1},"align_to_normal":[true],"z_offset":5)", "[]",
				[](const UFoliageType& T) { EXPECT_EQ(T.Density, 100.0f); }},
		};
		for (const FCase& Case : Cases)
		{
			UFoliageType* Type = MakeType(TEXT("FT_Curated"));
			Type->AlignToNormal = true;
			Type->RandomYaw = true;
			const FString Json = FString(TEXT("{\"x\":0")) + UTF8_TO_TCHAR(Case.Fields) + TEXT("}");
			const TArray<FString> Applied = FTessaronFoliageTypeActions::ApplyCuratedFields(Type, TessaronTest::Json(TCHAR_TO_UTF8(*Json)));
			std::string List = "[";
			for (const FString& Key : Applied)
			{
				List += (List.size() > 1 ? ",\"" : "\"") + Utf8(Key) + "\"";
			}
			EXPECT_EQ(List + "]", Case.Applied) << Case.Name;
			Case.Check(*Type);
			Type->GetOutermost()->MarkAsGarbage();
			Type->Rename(nullptr, GetTransientPackage());
		}
		EXPECT_TRUE(FTessaronFoliageTypeActions::ApplyCuratedFields(nullptr, TessaronTest::Json(R"({"density":1})")).IsEmpty());
	}

	TEST_F(FFoliageTypes, CreateSavesTheTypeAndRefusesAnExistingAsset)
	{
		EXPECT_EQ(Create(R"(,"random_scale":{"min":0.8,"max":1.2})"),
			R"({"ok":true,"foliage_type":"/Game/Foliage/FT_Oak.FT_Oak","static_mesh":"/Game/Meshes/SM_Rock.SM_Rock","saved":true,"applied_params":["random_scale"]})");
		EXPECT_TRUE(std::filesystem::exists(ContentFile("Foliage/FT_Oak.uasset")));
		ASSERT_NE(Oak(), nullptr);
		EXPECT_EQ(Oak()->GetStaticMesh(), FindObject<UStaticMesh>(nullptr, TEXT("/Game/Meshes/SM_Rock.SM_Rock")));
		EXPECT_FALSE(Oak()->GetOutermost()->IsDirty());
		// After a restart it still reads back from disk with its settings.
		WorldTest::DiscardGamePackages();
		FString Error;
		UFoliageType* Loaded = TessaronFoliage::ResolveFoliageType(TEXT("/Game/Foliage/FT_Oak.FT_Oak"), Error);
		ASSERT_NE(Loaded, nullptr) << Utf8(Error);
		EXPECT_EQ(Loaded->ScaleZ, FFloatInterval(0.8f, 1.2f));
		EXPECT_EQ(Create(""), "error: Asset already exists at '/Game/Foliage/FT_Oak'. Delete it first or pick another save_path.");
		EXPECT_EQ(Answer(&FTessaronFoliageTypeActions::CreateFoliageType,
					  R"({"static_mesh":"/Game/Meshes/SM_Rock.SM_Rock","save_path":"/Game/Meshes/SM_Rock"})"),
			"error: Asset already exists at '/Game/Meshes/SM_Rock'. Delete it first or pick another save_path.");
	}

	TEST_F(FFoliageTypes, CreateRefusalsLeaveNothingBehind)
	{
		struct FCase
		{
			const char* Params;
			const char* Message;
		};
		const FCase Cases[] = {
			{R"({"save_path":"/Game/Foliage/FT_A"})", "Missing required param: static_mesh"},
			{R"({"static_mesh":"/Game/Meshes/SM_Rock.SM_Rock","save_path":""})", "Missing required param: save_path (e.g. /Game/Foliage/FT_Oak)"},
			{R"({"static_mesh":"/Game/Meshes/Nope.Nope","save_path":"/Game/Foliage/FT_A"})", "Asset not found at '/Game/Meshes/Nope.Nope'"},
			{R"({"static_mesh":"/Game/Meshes/SM_Rock.SM_Rock","save_path":"Foliage/FT_A"})", nullptr},
			{R"({"static_mesh":"/Game/Meshes/SM_Rock.SM_Rock","save_path":"/Engine/Foliage/FT_A"})",
				"Invalid package path '/Engine/Foliage/FT_A': /Engine is the engine's own content; new assets go under /Game (the project's Content folder) or a project plug-in's content root"},
		};
		for (const FCase& Case : Cases)
		{
			const std::string Got = Message(Call(&FTessaronFoliageTypeActions::CreateFoliageType, Case.Params));
			if (Case.Message)
			{
				EXPECT_EQ(Got, Case.Message) << Case.Params;
			}
			else
			{
				EXPECT_EQ(Got.rfind("Invalid package path 'Foliage/FT_A'", 0), 0u) << Got;
			}
		}
		EXPECT_FALSE(std::filesystem::exists(ContentFile("Foliage")));
		EXPECT_FALSE(FPackageName::DoesPackageExist(TEXT("/Engine/Foliage/FT_A")));
	}

	TEST_F(FFoliageTypes, SetParamsSavesAndARefusalLeavesTheTypeClean)
	{
		ASSERT_NE(Create("").find(R"("saved":true)"), std::string::npos);
		UPackage* Package = Oak()->GetOutermost();
		ASSERT_FALSE(Package->IsDirty());
		const char* Refusal = "No recognized fields provided. Pass any subset of: density, cull_distance, random_scale, align_to_normal, random_yaw, "
							  "z_offset, ground_slope_angle";
		for (const char* Params : {R"({"foliage_type":"/Game/Foliage/FT_Oak.FT_Oak","colour":"red"})",
				 R"({"foliage_type":"/Game/Foliage/FT_Oak.FT_Oak","density":{"value":3}})"})
		{
			EXPECT_EQ(Message(Call("set_foliage_type_params", Params)), Refusal) << Params;
			EXPECT_FALSE(Package->IsDirty()) << Params;
		}
		EXPECT_EQ(Answer("set_foliage_type_params",
					  R"({"foliage_type":"/Game/Foliage/FT_Oak.FT_Oak","density":12,"align_to_normal":false})"),
			R"({"ok":true,"foliage_type":"/Game/Foliage/FT_Oak.FT_Oak","saved":true,"applied_params":["density","align_to_normal"]})");
		EXPECT_FALSE(Package->IsDirty());
		WorldTest::DiscardGamePackages();
		FString Error;
		const UFoliageType* Loaded = TessaronFoliage::ResolveFoliageType(TEXT("/Game/Foliage/FT_Oak.FT_Oak"), Error);
		ASSERT_NE(Loaded, nullptr);
		EXPECT_EQ(Loaded->Density, 12.0f);
		EXPECT_FALSE(Loaded->AlignToNormal);
		EXPECT_EQ(Message(Call(&FTessaronFoliageTypeActions::SetFoliageTypeParams, R"({"foliage_type":""})")), "Missing required param: foliage_type");
	}

	// A full disk: the new type is made in memory only, and "saved": false says which file was not written and that
	// the editor log says why.
	TEST_F(FFoliageTypes, ATypeThatCouldNotBeSavedSaysWhichFile)
	{
		std::string Got;
		{
			const TessaronTest::FFileSizeLimit Full(64);
			Got = Create("");
		}
		const std::string File = ContentFile("Foliage/FT_Oak.uasset");
		EXPECT_EQ(Got,
			R"({"ok":true,"foliage_type":"/Game/Foliage/FT_Oak.FT_Oak","static_mesh":"/Game/Meshes/SM_Rock.SM_Rock","saved":false,)"
			R"("not_saved_reason":"could not save /Game/Foliage/FT_Oak: ')" + File + R"(' could not be written (see LogSavePackage in the editor log); )"
			R"(the new foliage type is in this editor session only until it is saved","applied_params":[]})");
		EXPECT_FALSE(std::filesystem::exists(File));
		ASSERT_NE(Oak(), nullptr);
		EXPECT_TRUE(Oak()->GetOutermost()->IsDirty());
	}

	// An edit that could not be saved (a full disk, a file not checked out) says which file and why; the same edit
	// saves once the disk takes it, and then carries no reason.
	TEST_F(FFoliageTypes, AnEditThatCouldNotBeSavedSaysWhichFileAndSavesOnceItCan)
	{
		ASSERT_NE(Create("").find(R"("saved":true)"), std::string::npos);
		const std::string File = ContentFile("Foliage/FT_Oak.uasset");
		const char* Params = R"({"foliage_type":"/Game/Foliage/FT_Oak.FT_Oak","density":12})";
		const std::string Reason = "could not save /Game/Foliage/FT_Oak: '" + File + "'";
		const std::string Saved = R"({"ok":true,"foliage_type":"/Game/Foliage/FT_Oak.FT_Oak","saved":true,"applied_params":["density"]})";
		const auto Unsaved = [](const std::string& Why) {
			return R"({"ok":true,"foliage_type":"/Game/Foliage/FT_Oak.FT_Oak","saved":false,"not_saved_reason":")" + Why
				+ R"( (see LogSavePackage in the editor log); the change is in this editor session only until it is saved","applied_params":["density"]})";
		};
		std::string Got;
		{
			const TessaronTest::FFileSizeLimit Full(64);
			Got = Answer("set_foliage_type_params", Params);
		}
		EXPECT_EQ(Got, Unsaved(Reason + " could not be written"));
		EXPECT_EQ(Answer("set_foliage_type_params", Params), Saved);

		ASSERT_EQ(chmod(File.c_str(), 0444), 0);
		EXPECT_EQ(Answer("set_foliage_type_params", Params), Unsaved(Reason + " is read-only"));
		ASSERT_EQ(chmod(File.c_str(), 0644), 0);
		EXPECT_EQ(Answer("set_foliage_type_params", Params), Saved);
	}
}
