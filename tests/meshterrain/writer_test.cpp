// Modifier type keys and the reflected parameter writer: key forms, each property kind, and the reasons.
#include "MeshTerrainTestFixture.h"

#include "ReflectionFixture.h"
#include "UObject/UnrealType.h"

namespace
{
	using namespace MeshTerrainTest;

	class FMeshTerrainWriter : public FMeshTerrainTest
	{
	protected:
		// Applies Params to Object; "applied=[...] unknown=[...]".
		static std::string Apply(UObject* Object, const char* Params)
		{
			TArray<FString> Applied;
			TArray<FString> Unknown;
			FActions::ApplyParamsToObject(Object, Json(Params), Applied, Unknown);
			return "applied=[" + Utf8(FString::Join(Applied, TEXT(","))) + "] unknown=[" + Utf8(FString::Join(Unknown, TEXT(","))) + "]";
		}
	};
}

TEST_F(FMeshTerrainWriter, TypeKeysResolveWithoutCaseAndTessellateSharesTheRemeshClass)
{
	EXPECT_EQ(FActions::ResolveModifierClass(TEXT("Remesh")), URemeshModifier::StaticClass());
	EXPECT_EQ(FActions::ResolveModifierClass(TEXT("REMESH")), URemeshModifier::StaticClass());
	EXPECT_EQ(FActions::ResolveModifierClass(TEXT("tessellate")), URemeshModifier::StaticClass());
	EXPECT_EQ(FActions::ResolveModifierClass(TEXT("brush")), UProjectMeshLayersModifier::StaticClass());
	EXPECT_EQ(FActions::ResolveModifierClass(TEXT("Weight_Utility")), UWeightUtilityModifier::StaticClass());
	EXPECT_EQ(FActions::ResolveModifierClass(TEXT("")), nullptr);
	EXPECT_EQ(FActions::ResolveModifierClass(TEXT("erosion")), nullptr);
}

TEST_F(FMeshTerrainWriter, KeysFindPropertiesByExactNamePascalCaseOrWithoutUnderscores)
{
	const struct
	{
		UClass* Class;
		const char* Key;
		const char* Property;
	} Cases[] = {
		{URemeshModifier::StaticClass(), "target_edge_length", "TargetEdgeLength"},
		{URemeshModifier::StaticClass(), "TARGETEDGELENGTH", "TargetEdgeLength"},
		{UNoiseModifier::StaticClass(), "fbmoctaves", "FBMOctaves"},
		{UNoiseModifier::StaticClass(), "FBM_Octaves", "FBMOctaves"},
		{UNoiseModifier::StaticClass(), "fbm_octaves", "FBMOctaves"},
		{UBooleanModifier::StaticClass(), "boolean_op", "BooleanOp"},
		{UBooleanModifier::StaticClass(), "b_use_static_mesh", "bUseStaticMesh"},
		{UBooleanModifier::StaticClass(), "sub_priority", "SubPriority"},
		{UNoiseModifier::StaticClass(), "bogus", nullptr},
		{UNoiseModifier::StaticClass(), "___", nullptr},
	};
	for (const auto& Case : Cases)
	{
		const FProperty* Property = FActions::FindParamProperty(Case.Class, Case.Key);
		EXPECT_EQ(Property ? Utf8(Property->GetName()) : std::string("<none>"), Case.Property ? Case.Property : "<none>") << Case.Key;
	}
}

TEST_F(FMeshTerrainWriter, EachPropertyKindIsWrittenOrReportedWithItsReason)
{
	UTessaronReflectionFixture* Fixture = NewObject<UTessaronReflectionFixture>();
	const struct
	{
		const char* Params;
		const char* Expected;
	} Cases[] = {
		{R"({"b_enabled":1})", "applied=[bEnabled] unknown=[]"},
		{R"({"int_value":2.9})", "applied=[IntValue] unknown=[]"},
		{R"({"name":2})", "applied=[Name] unknown=[]"},
		{R"({"tag":"Rock"})", "applied=[Tag] unknown=[]"},
		{R"j({"location":"(X=1,Y=2,Z=3)","bogus":1,"float_value":1.5})j", "applied=[Location,FloatValue] unknown=[bogus]"},
		{R"({"location":"not a vector","double_value":4})", "applied=[DoubleValue] unknown=[location (could not parse value for property 'Location')]"},
		{R"({"mesh_ref":"/Game/Missing/M.M"})", "applied=[] unknown=[mesh_ref (could not load asset '/Game/Missing/M.M' for property 'MeshRef')]"},
		{R"({"mode":"Nonsense"})", "applied=[] unknown=[mode (could not parse value for property 'Mode')]"},
		{R"({"int8_value":200})", "applied=[] unknown=[int8_value (value out of range for property 'Int8Value')]"},
		{R"({"int_value":3000000000})", "applied=[] unknown=[int_value (value out of range for property 'IntValue')]"},
		{R"({"u_int16_value":-1})", "applied=[] unknown=[u_int16_value (value out of range for property 'UInt16Value')]"},
		{R"({"float_value":1e300})", "applied=[] unknown=[float_value (value out of range for property 'FloatValue')]"},
		{R"({"int64_value":-9000000000})", "applied=[Int64Value] unknown=[]"},
		{R"({"u_int64_value":-1})", "applied=[] unknown=[u_int64_value (value out of range for property 'UInt64Value')]"},
		{R"({"u_int64_value":7})", "applied=[UInt64Value] unknown=[]"},
		{"{}", "applied=[] unknown=[]"},
	};
	for (const auto& Case : Cases)
	{
		EXPECT_EQ(Apply(Fixture, Case.Params), Case.Expected) << Case.Params;
	}
	EXPECT_TRUE(Fixture->bEnabled);
	EXPECT_EQ(Fixture->IntValue, 2) << "refused values leave the last written one";
	EXPECT_EQ(Utf8(Fixture->Name), "2.0");
	EXPECT_EQ(Fixture->Location, FVector(1, 2, 3));
	EXPECT_EQ(Fixture->Int8Value, 0);
	EXPECT_EQ(Fixture->Int64Value, -9000000000LL);
	EXPECT_EQ(Fixture->UInt64Value, 7u) << "a negative number never wraps into an unsigned property";
}

TEST_F(FMeshTerrainWriter, EmptyReferencesAreRefusedAndTheReferenceStays)
{
	UTessaronReflectionFixture* Fixture = NewObject<UTessaronReflectionFixture>();
	UTessaronFixtureMesh* Mesh = NewObject<UTessaronFixtureMesh>();
	Fixture->MeshRef = Mesh;
	EXPECT_EQ(Apply(Fixture, R"j({"mesh_ref":""})j"), "applied=[] unknown=[mesh_ref (empty reference for property 'MeshRef': give an asset or object path)]");
	EXPECT_EQ(Apply(Fixture, R"j({"mesh_ref":null})j"), "applied=[] unknown=[mesh_ref (empty reference for property 'MeshRef': give an asset or object path)]");
	EXPECT_EQ(Fixture->MeshRef, Mesh);
}

TEST_F(FMeshTerrainWriter, WrittenValuesAreTheConvertedOnesAndRefusedValuesLeaveThePropertyAlone)
{
	UNoiseModifier* Noise = NewObject<UNoiseModifier>();
	EXPECT_EQ(Apply(Noise, R"({"fbm_octaves":2.9,"intensity":2})"), "applied=[FBMOctaves,Intensity] unknown=[]");
	EXPECT_EQ(Noise->FBMOctaves, 2);
	EXPECT_EQ(Noise->Intensity, 2.0f);
	EXPECT_EQ(Apply(Noise, R"({"fbm_octaves":-2.9})"), "applied=[FBMOctaves] unknown=[]");
	EXPECT_EQ(Noise->FBMOctaves, -2);
	// A number that an int32 cannot hold is refused, not wrapped into some other value.
	EXPECT_EQ(Apply(Noise, R"({"fbm_octaves":4294967298})"), "applied=[] unknown=[fbm_octaves (value out of range for property 'FBMOctaves')]");
	EXPECT_EQ(Noise->FBMOctaves, -2);
	// Values that are no number are refused, not written as 0; a number as plain text still counts.
	const struct
	{
		const char* Params;
		const char* Expected;
	} NotNumbers[] = {
		{R"({"intensity":"abc"})", "applied=[] unknown=[intensity (value for property 'Intensity' is not a number)]"},
		{R"({"fbm_octaves":"7 octaves"})", "applied=[] unknown=[fbm_octaves (value for property 'FBMOctaves' is not a number)]"},
		{R"({"intensity":null})", "applied=[] unknown=[intensity (value for property 'Intensity' is not a number)]"},
		{R"({"intensity":[1,2]})", "applied=[] unknown=[intensity (value for property 'Intensity' is not a number)]"},
		{R"({"intensity":{"x":1}})", "applied=[] unknown=[intensity (value for property 'Intensity' is not a number)]"},
	};
	for (const auto& Case : NotNumbers)
	{
		EXPECT_EQ(Apply(Noise, Case.Params), Case.Expected) << Case.Params;
	}
	EXPECT_EQ(Noise->FBMOctaves, -2);
	EXPECT_EQ(Noise->Intensity, 2.0f);
	EXPECT_EQ(Apply(Noise, R"({"intensity":"3.5"})"), "applied=[Intensity] unknown=[]");
	EXPECT_EQ(Noise->Intensity, 3.5f);

	UBooleanModifier* Boolean = NewObject<UBooleanModifier>();
	EXPECT_EQ(Apply(Boolean, R"({"boolean_op":"Subtract"})"), "applied=[BooleanOp] unknown=[]");
	EXPECT_EQ(Boolean->BooleanOp.GetValue(), EBooleanModifierOp::Subtract);
	EXPECT_EQ(Apply(Boolean, R"({"boolean_op":"Melt","layer_type":1})"),
		"applied=[] unknown=[boolean_op (bad enum value for 'BooleanOp'),layer_type]");
	EXPECT_EQ(Boolean->BooleanOp.GetValue(), EBooleanModifierOp::Subtract);
	EXPECT_EQ(Apply(Boolean, R"({"boolean_op":2})"), "applied=[BooleanOp] unknown=[]");
	EXPECT_EQ(Boolean->BooleanOp.GetValue(), EBooleanModifierOp::Intersect);
	EXPECT_EQ(Apply(Boolean, R"({"boolean_op":256})"), "applied=[] unknown=[boolean_op (value out of range for property 'BooleanOp')]");
	EXPECT_EQ(Boolean->BooleanOp.GetValue(), EBooleanModifierOp::Intersect);
	EXPECT_EQ(Apply(Boolean, R"j({"priority_layer":"(Name=\"Sculpt\")"})j"), "applied=[PriorityLayer] unknown=[]");
	EXPECT_EQ(Utf8(Boolean->PriorityLayer.Name.ToString()), "Sculpt");
}
