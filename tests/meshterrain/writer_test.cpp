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

// A value given as text is applied only when the property holds afterwards what the text asks for; otherwise it is
// listed with the reason naming what could not be stored, and the property keeps its value. The text import
// would skip a member it does not know, stop before trailing text, clamp a whole number, store a float beyond
// its range as infinity and drop a tag it does not know, and say nothing.
TEST_F(FMeshTerrainWriter, TextValuesAreAppliedOnlyWhenTheyReadBackAsGiven)
{
	TessaronFixture::RegisterGameplayTags();
	const auto Prepared = [] {
		UTessaronReflectionFixture* Fixture = NewObject<UTessaronReflectionFixture>();
		Fixture->Location = FVector(7, 8, 9);
		Fixture->LocationF = FVector3f(7, 8, 9);
		Fixture->LegacyEnum = TFL_Second;
		Fixture->Mode = ETessaronFixtureMode::Walk;
		Fixture->Nested.Inner.Score = 3;
		Fixture->IntSet = {4};
		Fixture->GameplayTags = FGameplayTagContainer(FGameplayTag::RequestGameplayTag(TEXT("Fixture.Ability.Defend")));
		Fixture->Name = TEXT("kept");
		Fixture->Tag = TEXT("Kept");
		return Fixture;
	};
	const struct
	{
		const char* Params;
		const char* Property;
		const char* Expected;
		const char* Stored;
	} Cases[] = {
		{R"j({"nested":"(Inner=(Scroe=1))"})j", "Nested",
			"applied=[] unknown=[nested (could not parse value for property 'Nested': '(Inner=(Scroe=1))' names Inner.Scroe, which struct "
			"TessaronFixtureInner has no member of (the import said: ImportText (Inner): Unknown member Scroe in TessaronFixtureInner))]",
			"(Inner=(Score=3,Label=\"\",Weight=1.000000,Tags=()),Items=(),Counts=(),Offset=(X=0.000000,Y=0.000000,Z=0.000000),Mode=Walk,TransientCache=0)"},
		{R"j({"nested":"(Inner=(Score=99999999999))"})j", "Nested",
			"applied=[] unknown=[nested (could not parse value for property 'Nested': '(Inner=(Score=99999999999))' makes Inner.Score a number "
			"outside the range of its field)]",
			"(Inner=(Score=3,Label=\"\",Weight=1.000000,Tags=()),Items=(),Counts=(),Offset=(X=0.000000,Y=0.000000,Z=0.000000),Mode=Walk,TransientCache=0)"},
		{R"j({"location":"(X=1,Y=2,Z=3)junk"})j", "Location",
			"applied=[] unknown=[location (could not parse value for property 'Location': '(X=1,Y=2,Z=3)junk' is not read whole as FVector)]",
			"(X=7.000000,Y=8.000000,Z=9.000000)"},
		{R"j({"location_f":"(X=1e39)"})j", "LocationF",
			"applied=[] unknown=[location_f (could not parse value for property 'LocationF': '(X=1e39)' makes X a number outside the range of its "
			"field)]",
			"(X=7.000000,Y=8.000000,Z=9.000000)"},
		{R"j({"gameplay_tags":"(GameplayTags=((TagName=\"Fixture.Typo\")))"})j", "GameplayTags",
			"applied=[] unknown=[gameplay_tags (could not parse value for property 'GameplayTags': '(GameplayTags=((TagName=\"Fixture.Typo\")))' "
			"reads back GameplayTags with 0 elements, not 1 (the import said: Invalid GameplayTag Fixture.Typo found while importing))]",
			"(GameplayTags=((TagName=\"Fixture.Ability.Defend\")),ParentTags=((TagName=\"Fixture.Ability\"),(TagName=\"Fixture\")))"},
		// Read back whole, but the import complained of a tag it does not know among the derived parent tags.
		{R"j({"gameplay_tags":"(GameplayTags=((TagName=\"Fixture.Ability.Attack\")),ParentTags=((TagName=\"Nope\")))"})j", "GameplayTags",
			"applied=[] unknown=[gameplay_tags (could not parse value for property 'GameplayTags': '(GameplayTags=((TagName=\"Fixture.Ability.Attack\")),"
			"ParentTags=((TagName=\"Nope\")))' was not taken as it is (the import said: Invalid GameplayTag Nope found while importing))]",
			"(GameplayTags=((TagName=\"Fixture.Ability.Defend\")),ParentTags=((TagName=\"Fixture.Ability\"),(TagName=\"Fixture\")))"},
		{R"j({"int_set":"(1,99999999999)"})j", "IntSet",
			"applied=[] unknown=[int_set (could not parse value for property 'IntSet': '(1,99999999999)' makes [1] a number outside the range of "
			"its field)]",
			"(4)"},
		{R"j({"mode":"Run junk"})j", "Mode",
			"applied=[] unknown=[mode (could not parse value for property 'Mode': 'Run junk' is not read whole as ETessaronFixtureMode)]", "Walk"},
		{R"j({"legacy_enum":"TFL_Third junk"})j", "LegacyEnum",
			"applied=[] unknown=[legacy_enum (bad enum value for 'LegacyEnum': 'TFL_Third junk' is not read whole as "
			"TEnumAsByte<ETessaronFixtureLegacy>)]",
			"TFL_Second"},
		{R"j({"legacy_enum":"7"})j", "LegacyEnum", "applied=[] unknown=[legacy_enum (bad enum value for 'LegacyEnum': '7' is no value of ETessaronFixtureLegacy)]",
			"TFL_Second"},
		{R"j({"nested":"(Mode=-1)"})j", "Nested",
			"applied=[] unknown=[nested (could not parse value for property 'Nested': '(Mode=-1)' gives Mode the number -1, which is no value of "
			"ETessaronFixtureMode)]",
			"(Inner=(Score=3,Label=\"\",Weight=1.000000,Tags=()),Items=(),Counts=(),Offset=(X=0.000000,Y=0.000000,Z=0.000000),Mode=Walk,TransientCache=0)"},
		{R"j({"soft_path":"Cube.Cube"})j", "SoftPath",
			"applied=[] unknown=[soft_path (could not parse value for property 'SoftPath': 'Cube.Cube' is no object path)]", ""},
		// A JSON list or object is no text: read as the empty text it would clear a string or a name.
		{R"j({"name":["a","b"]})j", "Name", "applied=[] unknown=[name (could not parse value for property 'Name')]", "kept"},
		{R"j({"tag":{"a":1}})j", "Tag", "applied=[] unknown=[tag (could not parse value for property 'Tag')]", "Kept"},
		// Texts the import refuses outright keep their reasons.
		{R"j({"location":"(X=1,Y=2,Z=3"})j", "Location", "applied=[] unknown=[location (could not parse value for property 'Location')]",
			"(X=7.000000,Y=8.000000,Z=9.000000)"},
		{R"j({"legacy_enum":"TFL_Fourth"})j", "LegacyEnum", "applied=[] unknown=[legacy_enum (bad enum value for 'LegacyEnum')]", "TFL_Second"},
		// Everyday texts are applied and read back as given.
		{R"j({"location":"(X=1,Y=2.5,Z=-3)"})j", "Location", "applied=[Location] unknown=[]", "(X=1.000000,Y=2.500000,Z=-3.000000)"},
		{R"j({"location_f":"(X=0.1,Y=3.4e38,Z=-1e-7)"})j", "LocationF", "applied=[LocationF] unknown=[]",
			"(X=0.100000,Y=339999995214436424907732413799364296704.000000,Z=-0.000000)"},
		{R"j({"location":"(X=4)"})j", "Location", "applied=[Location] unknown=[]", "(X=4.000000,Y=8.000000,Z=9.000000)"},
		{R"j({"nested":"(Inner=(Score=5,Label=\"a, b\"),Items=((Score=1)),Counts=((\"x\",2)),Mode=Run)"})j", "Nested", "applied=[Nested] unknown=[]",
			"(Inner=(Score=5,Label=\"a, b\",Weight=1.000000,Tags=()),Items=((Score=1,Label=\"\",Weight=1.000000,Tags=())),Counts=((\"x\",2)),"
			"Offset=(X=0.000000,Y=0.000000,Z=0.000000),Mode=Run,TransientCache=0)"},
		{R"j({"gameplay_tags":"(GameplayTags=((TagName=\"Fixture.Ability.Attack\"),(TagName=\"Fixture.Status.Burning\")))"})j", "GameplayTags",
			"applied=[GameplayTags] unknown=[]",
			"(GameplayTags=((TagName=\"Fixture.Ability.Attack\"),(TagName=\"Fixture.Status.Burning\")),ParentTags=((TagName=\"Fixture.Ability\"),"
			"(TagName=\"Fixture\"),(TagName=\"Fixture.Status\")))"},
		{R"j({"gameplay_tags":"(GameplayTags=((TagName=\"Fixture.Ability.Attack\")),ParentTags=((TagName=\"Fixture.Ability\"),(TagName=\"Fixture\")))"})j",
			"GameplayTags", "applied=[GameplayTags] unknown=[]",
			"(GameplayTags=((TagName=\"Fixture.Ability.Attack\")),ParentTags=((TagName=\"Fixture.Ability\"),(TagName=\"Fixture\")))"},
		{R"j({"int_set":"(1,2,3)"})j", "IntSet", "applied=[IntSet] unknown=[]", "(1,2,3)"},
		{R"j({"mode":"Run"})j", "Mode", "applied=[Mode] unknown=[]", "Run"},
		{R"j({"legacy_enum":"TFL_Third"})j", "LegacyEnum", "applied=[LegacyEnum] unknown=[]", "TFL_Third"},
		{R"j({"legacy_enum":"2"})j", "LegacyEnum", "applied=[LegacyEnum] unknown=[]", "TFL_Third"},
		{R"j({"name":"two words, one comma"})j", "Name", "applied=[Name] unknown=[]", "two words, one comma"},
		{R"j({"tag":"Rock_01"})j", "Tag", "applied=[Tag] unknown=[]", "Rock_01"},
		{R"j({"name":null})j", "Name", "applied=[Name] unknown=[]", ""},
		{R"j({"name":true})j", "Name", "applied=[Name] unknown=[]", "true"},
		{R"j({"caption":"A caption"})j", "Caption", "applied=[Caption] unknown=[]", "A caption"},
		{R"j({"soft_path":"/Game/Fixture/Meshes/Cube.Cube"})j", "SoftPath", "applied=[SoftPath] unknown=[]", "/Game/Fixture/Meshes/Cube.Cube"},
	};
	TessaronFixture::FindOrCreateAsset<UTessaronFixtureMesh>(TEXT("/Game/Fixture/Meshes/Cube"));
	for (const auto& Case : Cases)
	{
		SCOPED_TRACE(Case.Params);
		UTessaronReflectionFixture* Fixture = Prepared();
		EXPECT_EQ(Apply(Fixture, Case.Params), Case.Expected);
		const FProperty* Property = FindFProperty<FProperty>(UTessaronReflectionFixture::StaticClass(), *StandIn::FromUtf8(Case.Property));
		ASSERT_NE(Property, nullptr);
		FString Stored;
		Property->ExportTextItem_InContainer(Stored, Fixture, Fixture, nullptr, PPF_None);
		EXPECT_EQ(Utf8(Stored), Case.Stored) << "the value read back";
	}
}

// Through a modifier: a priority layer text whose member is misspelt is not listed as applied, and the layer keeps
// its name; a well-formed one is applied.
TEST_F(FMeshTerrainWriter, AModifierLayerTextIsAppliedOnlyWhenItsNameIsStored)
{
	UBooleanModifier* Boolean = NewObject<UBooleanModifier>();
	EXPECT_EQ(Apply(Boolean, R"j({"priority_layer":"(Name=\"Sculpt\")","boolean_op":"Subtract"})j"), "applied=[PriorityLayer,BooleanOp] unknown=[]");
	EXPECT_EQ(Apply(Boolean, R"j({"priority_layer":"(Nmae=\"Paint\")","boolean_op":"Intersect)"})j"),
		"applied=[] unknown=[priority_layer (could not parse value for property 'PriorityLayer': '(Nmae=\"Paint\")' names Nmae, which struct "
		"PriorityLayerName has no member of (the import said: ImportText (PriorityLayer): Unknown member Nmae in PriorityLayerName)),boolean_op (bad enum value for 'BooleanOp': 'Intersect)' is not read whole as "
		"EBooleanModifierOp)]");
	EXPECT_EQ(Utf8(Boolean->PriorityLayer.Name.ToString()), "Sculpt");
	EXPECT_EQ(Boolean->BooleanOp.GetValue(), EBooleanModifierOp::Subtract);
}
