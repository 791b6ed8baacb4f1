// Struct writes: the common engine structs from natural JSON shapes, everything else through the text import.
#include "PropertyWriterTestSupport.h"

#include "Engine/UserDefinedStruct.h"
#include "GameplayTagContainer.h"
#include "InputCoreTypes.h"
#include "StandIn/UserDefinedStructBuilder.h"
#include "TessaronReflectionWalker.h"
#include "UObject/Package.h"

#include <string>
#include <vector>

using namespace PropertyWriterTest;

using StructWrites = FPropertyWriterTest;

TEST_F(StructWrites, VectorsRotatorsAndQuaternions)
{
	RunCases({
		{"Location", "[1,2,3]", "struct:Vector", "X=1.000 Y=2.000 Z=3.000", "(X=1.000000,Y=2.000000,Z=3.000000)"},
		{"Location", "{\"x\":-1.5,\"y\":0,\"z\":2}", "struct:Vector", "X=-1.500 Y=0.000 Z=2.000", "(X=-1.500000,Y=0.000000,Z=2.000000)"},
		{"Location", "\"(X=1,Y=2,Z=3)\"", "struct:import_text", "(X=1,Y=2,Z=3)", "(X=1.000000,Y=2.000000,Z=3.000000)"},
		{"Location", "{\"x\":1,\"y\":2}", nullptr, nullptr, nullptr, "ImportText failed for struct Vector (text='{\n\t\"x\": 1,\n\t\"y\": 2\n}')"},
		{"Location", "[1,2]", nullptr, nullptr, nullptr, "ImportText failed for struct Vector (text='[ 1, 2 ]')"},
		{"LocationF", "[1,2,3]", "struct:Vector", "X=1.000 Y=2.000 Z=3.000", "(X=1.000000,Y=2.000000,Z=3.000000)"},
		{"Size2D", "[4,5]", "struct:Vector2D", "X=4.000 Y=5.000", "(X=4.000000,Y=5.000000)"},
		{"Size2D", "{\"x\":6,\"y\":7}", "struct:Vector2D", "X=6.000 Y=7.000", "(X=6.000000,Y=7.000000)"},
		{"Rotation", "{\"pitch\":10,\"yaw\":20,\"roll\":30}", "struct:Rotator", "P=10.000000 Y=20.000000 R=30.000000",
			"(Pitch=10.000000,Yaw=20.000000,Roll=30.000000)"},
		{"Rotation", "[0,90,0]", "struct:Rotator", "P=0.000000 Y=90.000000 R=0.000000", "(Pitch=0.000000,Yaw=90.000000,Roll=0.000000)"},
		{"Quat", "[0,0,0.7071,0.7071]", "struct:Quat", "X=0.000000000 Y=0.000000000 Z=0.707100000 W=0.707100000", nullptr},
		// Not normalised: stored as given.
		{"Quat", "[1,1,1,1]", "struct:Quat", "X=1.000000000 Y=1.000000000 Z=1.000000000 W=1.000000000", nullptr},
		{"Quat", "[0,0,0]", nullptr, nullptr, nullptr, "ImportText failed for struct Quat (text='[ 0, 0, 0 ]')"},
		{"Bounds", "{\"min\":[0,0,0],\"max\":[1,2,3]}", "struct:Box", "Min=X=0.000 Y=0.000 Z=0.000 Max=X=1.000 Y=2.000 Z=3.000", nullptr},
	});
	EXPECT_TRUE(WriteProperty(Fixture, Prop("Bounds"), JsonValueOf("{\"min\":[0,0,0],\"max\":[1,2,3]}")).bSuccess);
	EXPECT_TRUE(Fixture->Bounds.IsValid);
	EXPECT_EQ(Fixture->Bounds.Max, FVector(1, 2, 3));
}

TEST_F(StructWrites, NothingIsNarrowedOrDroppedOnTheWay)
{
	// Each of these once stored something other than what was sent and reported success.
	RunCases({
		{"LocationF", "[1e39,0,0]", nullptr, nullptr, nullptr,
			"LocationF (struct Vector3f): X = 1e+39 is outside the range of a float component"},
		{"LocationF", "{\"x\":0,\"y\":0,\"z\":-1e39}", nullptr, nullptr, nullptr,
			"LocationF (struct Vector3f): Z = -1e+39 is outside the range of a float component"},
		{"LinearColor", "[1e39,0,0]", nullptr, nullptr, nullptr,
			"LinearColor (struct LinearColor): a component is outside the range of a float component"},
		{"Location", "[1,2,3,4]", nullptr, nullptr, nullptr, "Location (struct Vector) takes at most 3 numbers; got 4"},
		{"Rotation", "[1,2,3,4]", nullptr, nullptr, nullptr, "Rotation (struct Rotator) takes at most 3 numbers; got 4"},
		{"Size2D", "[1,2,3]", nullptr, nullptr, nullptr, "Size2D (struct Vector2D) takes at most 2 numbers; got 3"},
		{"Quat", "[0,0,0,1,5]", nullptr, nullptr, nullptr, "Quat (struct Quat) takes at most 4 numbers; got 5"},
		{"Color", "[1,1,1,1,1]", nullptr, nullptr, nullptr, "Color (struct Color) takes at most 4 numbers; got 5"},
		{"Location", "\"(X=1,Y=2,Z=3)junk\"", nullptr, nullptr, nullptr,
			"Location (struct Vector): text '(X=1,Y=2,Z=3)junk' is not read whole ('junk' left unread)"},
		// Doubles hold any finite JSON number, and a float holds the nearest float: both are stored.
		{"Location", "[1e39,0,0]", "struct:Vector", nullptr, nullptr},
		{"LocationF", "[3e38,0.1,0]", "struct:Vector", nullptr, nullptr},
		{"Location", "\"(X=1,Y=2,Z=3)  \"", "struct:import_text", nullptr, "(X=1.000000,Y=2.000000,Z=3.000000)"},
	});
}

TEST_F(StructWrites, SinglePrecisionVectorsStayInsideTheirStruct)
{
	// The bytes after the 12-byte vector belong to the next member; a double-precision write would reach them.
	const FVector2D After = Fixture->Size2D;
	EXPECT_TRUE(WriteProperty(Fixture, Prop("LocationF"), JsonValueOf("[1.5,2.5,3.5]")).bSuccess);
	EXPECT_EQ(Fixture->LocationF, FVector3f(1.5f, 2.5f, 3.5f));
	EXPECT_EQ(Fixture->Size2D, After);
}

TEST_F(StructWrites, Transforms)
{
	RunCases({
		{"Transform", "{}", "struct:Transform", nullptr, nullptr},
		{"Transform", "[1,2,3]", nullptr, nullptr, nullptr, "ImportText failed for struct Transform (text='[ 1, 2, 3 ]')"},
	});
	Fixture->Transform = FTransform(FRotator(10, 20, 30), FVector(7, 8, 9), FVector(2, 2, 2));
	EXPECT_TRUE(WriteProperty(Fixture, Prop("Transform"), JsonValueOf("{}")).bSuccess);
	EXPECT_TRUE(Fixture->Transform.Equals(FTransform::Identity)) << Utf8(Fixture->Transform.ToString());

	const FWriteResult Both = WriteProperty(Fixture, Prop("Transform"), JsonValueOf("{\"location\":[1,2,3],\"translation\":[4,5,6]}"));
	EXPECT_EQ(Utf8(Both.Path), "struct:Transform");
	EXPECT_EQ(Fixture->Transform.GetTranslation(), FVector(4, 5, 6));

	const FWriteResult Full = WriteProperty(Fixture, Prop("Transform"),
		JsonValueOf("{\"location\":[1,2,3],\"rotation\":{\"pitch\":0,\"yaw\":90,\"roll\":0},\"scale3d\":[2,3,4]}"));
	EXPECT_EQ(Utf8(Full.ValueRepr), Utf8(Fixture->Transform.ToString()));
	EXPECT_EQ(Fixture->Transform.GetTranslation(), FVector(1, 2, 3));
	EXPECT_EQ(Fixture->Transform.GetScale3D(), FVector(2, 3, 4));
	EXPECT_TRUE(Fixture->Transform.GetRotation().Equals(FRotator(0, 90, 0).Quaternion()));

	// A missing or null member keeps the identity's part; a member given in a form that does not parse is no
	// transform, and the text import refuses the object.
	Fixture->Transform = FTransform(FVector(7, 8, 9));
	EXPECT_TRUE(WriteProperty(Fixture, Prop("Transform"), JsonValueOf("{\"translation\":null,\"scale\":[2,2,2]}")).bSuccess);
	EXPECT_EQ(Fixture->Transform.GetTranslation(), FVector(0, 0, 0));
	Fixture->Transform = FTransform(FVector(7, 8, 9));
	const FWriteResult Unparsed = WriteProperty(Fixture, Prop("Transform"), JsonValueOf("{\"translation\":[1],\"scale\":\"big\"}"));
	EXPECT_FALSE(Unparsed.bSuccess);
	EXPECT_TRUE(Utf8(Unparsed.Error).rfind("ImportText failed for struct Transform", 0) == 0) << Utf8(Unparsed.Error);
	EXPECT_EQ(Fixture->Transform.GetTranslation(), FVector(7, 8, 9));
}

// A component is a number (or a numeric string, or a boolean, as the JSON value converts them); anything else
// makes the shape no match, so the value goes to the text import, which refuses it, and the field keeps what it
// held. Read as 0 it would be stored and reported written.
TEST_F(StructWrites, NonNumericComponentsAreRefusedNotStoredAsZero)
{
	struct FCase
	{
		const char* Prop;
		const char* Json;
	};
	const FCase Refused[] = {
		{"Location", "[\"a\",\"b\",\"c\"]"},
		{"Location", "{\"x\":\"a\",\"y\":1,\"z\":2}"},
		{"Location", "[1,null,3]"},
		{"Location", "[1,[2],3]"},
		{"LocationF", "[1,2,\"three\"]"},
		{"Rotation", "[0,\"ninety\",0]"},
		{"Rotation", "{\"pitch\":0,\"yaw\":{},\"roll\":0}"},
		{"LinearColor", "[1,\"red\",0]"},
		{"LinearColor", "{\"r\":1,\"g\":0,\"b\":0,\"a\":\"opaque\"}"},
		{"Color", "[\"ff\",0,0]"},
		{"Size2D", "[\"a\",\"b\"]"},
		{"Quat", "[0,0,0,\"w\"]"},
		{"Bounds", "{\"min\":[0,0,0],\"max\":[\"a\",0,0]}"},
		{"Transform", "{\"location\":[\"a\",\"b\",\"c\"]}"},
		{"Transform", "{\"rotation\":{\"pitch\":\"up\",\"yaw\":0,\"roll\":0}}"},
	};
	for (const FCase& Case : Refused)
	{
		SCOPED_TRACE(std::string(Case.Prop) + " <- " + Case.Json);
		UTessaronReflectionFixture* Object = NewFixture();
		Object->Location = FVector(7, 8, 9);
		Object->Transform = FTransform(FVector(7, 8, 9));
		const std::string Before = Export(Prop(Case.Prop), Object);
		const FWriteResult Result = WriteProperty(Object, Prop(Case.Prop), JsonValueOf(Case.Json));
		EXPECT_FALSE(Result.bSuccess) << Utf8(Result.Path) << " " << Utf8(Result.ValueRepr);
		EXPECT_TRUE(Utf8(Result.Error).rfind("ImportText failed for struct ", 0) == 0) << Utf8(Result.Error);
		EXPECT_EQ(Export(Prop(Case.Prop), Object), Before);
	}

	RunCases({
		{"Location", "[\"1\",\"2.5\",\"-3\"]", "struct:Vector", "X=1.000 Y=2.500 Z=-3.000", "(X=1.000000,Y=2.500000,Z=-3.000000)"},
		{"Location", "[true,false,1]", "struct:Vector", "X=1.000 Y=0.000 Z=1.000", nullptr},
	});
}

TEST_F(StructWrites, Colours)
{
	RunCases({
		{"Color", "[1,0,0]", "struct:Color", nullptr, "(B=0,G=0,R=255,A=255)"},
		{"Color", "{\"r\":0,\"g\":1,\"b\":0,\"a\":0}", "struct:Color", nullptr, "(B=0,G=255,R=0,A=0)"},
		{"LinearColor", "[1,0,0]", "struct:LinearColor", nullptr, "(R=1.000000,G=0.000000,B=0.000000,A=1.000000)"},
		{"LinearColor", "[0.5,0.25,2,0.5]", "struct:LinearColor", nullptr, "(R=0.500000,G=0.250000,B=2.000000,A=0.500000)"},
		{"LinearColor", "{\"r\":0.1,\"g\":0.2,\"b\":0.3}", "struct:LinearColor", nullptr, "(R=0.100000,G=0.200000,B=0.300000,A=1.000000)"},
		{"LinearColor", "{\"r\":1,\"g\":1}", nullptr, nullptr, nullptr, "ImportText failed for struct LinearColor (text='{\n\t\"r\": 1,\n\t\"g\": 1\n}')"},
	});
	const FWriteResult Red = WriteProperty(Fixture, Prop("Color"), JsonValueOf("[1,0,0]"));
	EXPECT_EQ(Utf8(Red.ValueRepr), Utf8(FColor(255, 0, 0, 255).ToString()));
	EXPECT_EQ(Fixture->Color, FColor(255, 0, 0, 255));
	// Linear 0.5 is sRGB 188.
	EXPECT_TRUE(WriteProperty(Fixture, Prop("Color"), JsonValueOf("[0.5,0.5,0.5]")).bSuccess);
	EXPECT_EQ(Fixture->Color, FLinearColor(0.5f, 0.5f, 0.5f, 1.0f).ToFColorSRGB());
	EXPECT_EQ(Fixture->Color.R, 188);
	const FWriteResult Linear = WriteProperty(Fixture, Prop("LinearColor"), JsonValueOf("[1,0,0]"));
	EXPECT_EQ(Utf8(Linear.ValueRepr), Utf8(FLinearColor(1, 0, 0, 1).ToString()));
}

TEST_F(StructWrites, GameplayTagsAndKeys)
{
	RunCases({
		{"GameplayTag", "\"Fixture.Ability.Attack\"", "struct:GameplayTag", "Fixture.Ability.Attack", "(TagName=\"Fixture.Ability.Attack\")"},
		{"GameplayTag", "\"fixture.ability.defend\"", "struct:GameplayTag", "fixture.ability.defend", "(TagName=\"Fixture.Ability.Defend\")"},
		{"GameplayTag", "null", "struct:GameplayTag(empty)", "None", "(TagName=\"None\")"},
		{"GameplayTag", "\"(TagName=\\\"Fixture.Status.Burning\\\")\"", nullptr, nullptr, nullptr,
			"gameplay tag '(TagName=\"Fixture.Status.Burning\")' is not registered"},
		{"GameplayTags", "\"(GameplayTags=((TagName=\\\"Fixture.Ability.Attack\\\"),(TagName=\\\"Fixture.Status.Burning\\\")))\"",
			"struct:import_text", nullptr, nullptr},
		{"Key", "\"SpaceBar\"", "struct:Key", "SpaceBar", "SpaceBar"},
		{"Key", "\"Gamepad_FaceButton_Bottom\"", "struct:Key", "Gamepad_FaceButton_Bottom", "Gamepad_FaceButton_Bottom"},
		{"Key", "5", "struct:import_text", "5", nullptr},
	});
	EXPECT_TRUE(WriteProperty(Fixture, Prop("GameplayTags"),
		JsonValueOf("\"(GameplayTags=((TagName=\\\"Fixture.Ability.Attack\\\"),(TagName=\\\"Fixture.Status.Burning\\\")))\""))
					.bSuccess);
	EXPECT_EQ(Fixture->GameplayTags.Num(), 2);
	EXPECT_TRUE(Fixture->GameplayTags.HasTagExact(FGameplayTag::RequestGameplayTag(TEXT("Fixture.Status.Burning"))));

	EXPECT_TRUE(WriteProperty(Fixture, Prop("Key"), JsonValueOf("\"LeftMouseButton\"")).bSuccess);
	EXPECT_EQ(Fixture->Key, FKey(TEXT("LeftMouseButton")));
}

// A JSON array of tag names fills a container; a name that is not registered refuses the whole write.
TEST_F(StructWrites, GameplayTagContainersFromNames)
{
	RunCases({
		{"GameplayTags", "[\"Fixture.Ability.Attack\",\"Fixture.Status.Burning\"]", "struct:GameplayTagContainer",
			"Fixture.Ability.Attack, Fixture.Status.Burning", nullptr},
		{"GameplayTags", "[]", "struct:GameplayTagContainer", "", nullptr},
		{"GameplayTags", "[\"Fixture.Ability.Attack\",\"Fixture.Nope\"]", nullptr, nullptr, nullptr, "gameplay tag 'Fixture.Nope' is not registered"},
		{"GameplayTags", "[1]", nullptr, nullptr, nullptr, "ImportText failed for struct GameplayTagContainer (text='[ 1 ]')"},
	});
	Fixture->GameplayTags.AddTag(FGameplayTag::RequestGameplayTag(TEXT("Fixture.Ability.Defend")));
	EXPECT_TRUE(WriteProperty(Fixture, Prop("GameplayTags"), JsonValueOf("[\"Fixture.Status.Burning\"]")).bSuccess);
	EXPECT_EQ(Fixture->GameplayTags.Num(), 1);
	EXPECT_TRUE(Fixture->GameplayTags.HasTagExact(FGameplayTag::RequestGameplayTag(TEXT("Fixture.Status.Burning"))));
}

// A tag name that is not registered is an error, not a silent clear of the tag.
TEST_F(StructWrites, UnregisteredGameplayTagsAreRefused)
{
	Fixture->GameplayTag = FGameplayTag::RequestGameplayTag(TEXT("Fixture.Ability.Attack"));
	const FWriteResult Result = WriteProperty(Fixture, Prop("GameplayTag"), JsonValueOf("\"Fixture.Ability.Typo\""));
	EXPECT_FALSE(Result.bSuccess);
	EXPECT_EQ(Utf8(Result.Error), "gameplay tag 'Fixture.Ability.Typo' is not registered");
	EXPECT_EQ(Utf8(Fixture->GameplayTag.GetTagName().ToString()), "Fixture.Ability.Attack");

	// Through the text import too: a number is no registered tag name, and the import says so.
	const FWriteResult Number = WriteProperty(Fixture, Prop("GameplayTag"), JsonValueOf("5"));
	EXPECT_EQ(Utf8(Number.Error), "GameplayTag (struct GameplayTag): text '5' is not read whole as FGameplayTag (Invalid GameplayTag 5 found while importing)");
	EXPECT_EQ(Utf8(Fixture->GameplayTag.GetTagName().ToString()), "Fixture.Ability.Attack");
}

TEST_F(StructWrites, OtherStructsGoThroughTheTextImport)
{
	RunCases({
		{"Guid", "\"0123456789ABCDEF0123456789ABCDEF\"", "struct:import_text", "0123456789ABCDEF0123456789ABCDEF", "0123456789ABCDEF0123456789ABCDEF"},
		{"Nested", "\"(Inner=(Score=5,Label=\\\"x\\\"),Mode=Run)\"", "struct:import_text", "(Inner=(Score=5,Label=\"x\"),Mode=Run)", nullptr},
		{"Nested", "7", nullptr, nullptr, nullptr, "ImportText failed for struct TessaronFixtureNested (text='7')"},
		{"InnerArray", "[\"(Score=1)\", [1,2]]", nullptr, nullptr, nullptr,
			"array write rejected (property unchanged): 1/2 ok; first error: [1]: ImportText failed for struct TessaronFixtureInner (text='[ 1, 2 ]')"},
	});
	EXPECT_TRUE(WriteProperty(Fixture, Prop("Nested"), JsonValueOf("\"(Inner=(Score=5,Label=\\\"x\\\"),Mode=Run)\"")).bSuccess);
	EXPECT_EQ(Fixture->Nested.Inner.Score, 5);
	EXPECT_EQ(Fixture->Nested.Mode, ETessaronFixtureMode::Run);
}

TEST_F(StructWrites, ShapeParsers)
{
	FVector Vector;
	EXPECT_TRUE(ParseVectorJson(JsonValueOf("[1,2,3]"), Vector));
	EXPECT_FALSE(ParseVectorJson(JsonValueOf("{\"x\":1,\"y\":2}"), Vector));
	EXPECT_FALSE(ParseVectorJson(JsonValueOf("\"1,2,3\""), Vector));
	EXPECT_FALSE(ParseVectorJson(nullptr, Vector));
	FRotator Rotator;
	EXPECT_TRUE(ParseRotatorJson(JsonValueOf("{\"pitch\":1,\"yaw\":2,\"roll\":3}"), Rotator));
	EXPECT_EQ(Rotator, FRotator(1, 2, 3));
	EXPECT_FALSE(ParseRotatorJson(JsonValueOf("{\"x\":1,\"y\":2,\"z\":3}"), Rotator));
	FLinearColor Colour;
	EXPECT_TRUE(ParseColorJson(JsonValueOf("[0.2,0.4,0.6]"), Colour));
	EXPECT_EQ(Colour, FLinearColor(0.2f, 0.4f, 0.6f, 1.0f));
	EXPECT_TRUE(ParseColorJson(JsonValueOf("{\"r\":1,\"g\":0,\"b\":0,\"a\":0.5}"), Colour));
	EXPECT_EQ(Colour.A, 0.5f);
	EXPECT_FALSE(ParseColorJson(JsonValueOf("[1,0]"), Colour));
	FTransform Transform;
	EXPECT_FALSE(ParseTransformJson(JsonValueOf("[]"), Transform));
	EXPECT_TRUE(ParseTransformJson(JsonValueOf("{\"scale\":[2,2,2],\"scale3d\":[3,3,3]}"), Transform));
	EXPECT_EQ(Transform.GetScale3D(), FVector(2, 2, 2));
}

// A struct made in the editor is written by the names its author gave its members, in any letter case, as by
// their internal names; what the text asks for is what the member holds afterwards. A number the member cannot
// hold, a name it does not have or a member text not read whole is refused, and the member keeps its value.
TEST_F(StructWrites, AStructMadeInTheEditorIsWrittenByItsAuthoredMemberNames)
{
	UUserDefinedStruct* Lanes = StandIn::FUserDefinedStructBuilder(CreatePackage(TEXT("/Game/WriterTests/S_Lanes")), TEXT("S_Lanes"))
									.AddField<int32>(TEXT("Lane"), TEXT("4"))
									.Finish();
	UUserDefinedStruct* Holder = StandIn::FUserDefinedStructBuilder(CreatePackage(TEXT("/Game/WriterTests/S_LaneHolder")), TEXT("S_LaneHolder"))
									 .AddStructField(TEXT("Where"), Lanes)
									 .Finish();
	FStructProperty* Where = CastField<FStructProperty>(Holder->PropertyLink);
	ASSERT_NE(Where, nullptr);
	const FProperty* Lane = Lanes->PropertyLink;
	ASSERT_NE(Lane, nullptr);
	const std::string Internal = Utf8(Lane->GetName());
	ASSERT_NE(Internal, "Lane") << "the member's own name carries a suffix";
	void* Value = FMemory::Malloc(Holder->GetStructureSize(), Holder->GetMinAlignment());
	Holder->InitializeStruct(Value);
	void* WhereValue = Where->ContainerPtrToValuePtr<void>(Value);
	ASSERT_EQ(*Lane->ContainerPtrToValuePtr<int32>(WhereValue), 4);

	struct FCase
	{
		std::string Json;
		const char* Error;
		int32 Stored;
	};
	const FCase Cases[] = {
		{"\"(Lane=7)\"", nullptr, 7},
		{"\"(lane=8)\"", nullptr, 8},
		{"\"(" + Internal + "=9)\"", nullptr, 9},
		{"\"(Lane=99999999999)\"", " (struct S_Lanes): text '(Lane=99999999999)' makes Lane a number outside the range of its field", 9},
		{"\"(Lanes=1)\"", " (struct S_Lanes): text '(Lanes=1)' names Lanes, which struct S_Lanes has no member of", 9},
		{"\"(Lane=5x)\"", " (struct S_Lanes): text '(Lane=5x)' gives Lane the text '5x', which is not read whole as int32", 9},
	};
	for (const FCase& Case : Cases)
	{
		SCOPED_TRACE(Case.Json);
		const FWriteResult Result = WriteStructValue(Where, WhereValue, JsonValueOf(Case.Json.c_str()));
		EXPECT_EQ(Result.bSuccess, Case.Error == nullptr) << Utf8(Result.Error);
		if (Case.Error)
		{
			EXPECT_NE(Utf8(Result.Error).find(Case.Error), std::string::npos) << Utf8(Result.Error);
		}
		EXPECT_EQ(*Lane->ContainerPtrToValuePtr<int32>(WhereValue), Case.Stored) << "the value read back";
	}
	Holder->DestroyStruct(Value);
	FMemory::Free(Value);
}

// A struct of another package that carries an engine struct's name has its own layout: it never gets the
// engine struct's typed write.
TEST_F(StructWrites, AStructNamedLikeAnEngineStructTakesTheTextRoute)
{
	UUserDefinedStruct* LookAlike = StandIn::FUserDefinedStructBuilder(CreatePackage(TEXT("/Game/WriterTests/Vector")), TEXT("Vector"))
										.AddField<int32>(TEXT("Lane"), TEXT("4"))
										.Finish();
	UUserDefinedStruct* Holder = StandIn::FUserDefinedStructBuilder(CreatePackage(TEXT("/Game/WriterTests/S_Holder")), TEXT("S_Holder"))
									 .AddStructField(TEXT("Where"), LookAlike)
									 .Finish();
	FStructProperty* Where = CastField<FStructProperty>(Holder->PropertyLink);
	ASSERT_NE(Where, nullptr);
	ASSERT_EQ(Where->Struct, LookAlike);
	void* Value = FMemory::Malloc(Holder->GetStructureSize(), Holder->GetMinAlignment());
	Holder->InitializeStruct(Value);

	const FWriteResult Result = WriteStructValue(Where, Where->ContainerPtrToValuePtr<void>(Value), JsonValueOf("[1,2,3]"));
	EXPECT_FALSE(Result.bSuccess);
	EXPECT_TRUE(Result.Error.StartsWith(TEXT("ImportText failed for struct Vector"))) << Utf8(Result.Error);

	Holder->DestroyStruct(Value);
	FMemory::Free(Value);
}

TEST_F(StructWrites, TextsWithNumbersAFieldCannotHoldAreRefused)
{
	// The text import stores such a number as infinity and reports nothing; the JSON shapes were refused already.
	RunCases({
		{"LocationF", "\"(X=1e39,Y=0,Z=0)\"", nullptr, nullptr, nullptr,
			"LocationF (struct Vector3f): text '(X=1e39,Y=0,Z=0)' makes X a number outside the range of its field"},
		{"Rotation", "\"(Pitch=0,Yaw=-1e400,Roll=0)\"", nullptr, nullptr, nullptr,
			"Rotation (struct Rotator): text '(Pitch=0,Yaw=-1e400,Roll=0)' makes Yaw a number outside the range of its field"},
		{"LinearColor", "\"(R=1e39,G=0,B=0,A=1)\"", nullptr, nullptr, nullptr,
			"LinearColor (struct LinearColor): text '(R=1e39,G=0,B=0,A=1)' makes R a number outside the range of its field"},
		{"Transform", "\"(Translation=(X=1e400,Y=0,Z=0))\"", nullptr, nullptr, nullptr,
			"Transform (struct Transform): text '(Translation=(X=1e400,Y=0,Z=0))' makes Translation.X a number outside the range of its field"},
		// The import would clamp a whole number to its field's range, and skip a member the struct does not have.
		{"Nested", "\"(Inner=(Score=99999999999))\"", nullptr, nullptr, nullptr,
			"Nested (struct TessaronFixtureNested): text '(Inner=(Score=99999999999))' makes Inner.Score a number outside the range of its field"},
		{"Nested", "\"(Inner=(Label=\\\"a,b)\\\",Score=0x100000000))\"", nullptr, nullptr, nullptr,
			"Nested (struct TessaronFixtureNested): text '(Inner=(Label=\"a,b)\",Score=0x100000000))' makes Inner.Score a number outside the range of its field"},
		{"Location", "\"(X=1,Q=2)\"", nullptr, nullptr, nullptr,
			"Location (struct Vector): text '(X=1,Q=2)' names Q, which struct Vector has no member of"},
		{"Nested", "\"(Inner=(Scroe=1))\"", nullptr, nullptr, nullptr,
			"Nested (struct TessaronFixtureNested): text '(Inner=(Scroe=1))' names Inner.Scroe, which struct TessaronFixtureInner has no member of"},
		// The import reads the number at the start of a member's text and skips what follows it.
		{"Nested", "\"(Inner=(Score=99999999999abc))\"", nullptr, nullptr, nullptr,
			"Nested (struct TessaronFixtureNested): text '(Inner=(Score=99999999999abc))' makes Inner.Score a number outside the range of its field"},
		{"Nested", "\"(Inner=(Score= 0x100000000 apples ))\"", nullptr, nullptr, nullptr,
			"Nested (struct TessaronFixtureNested): text '(Inner=(Score= 0x100000000 apples ))' makes Inner.Score a number outside the range of its field"},
		// A member array of structs, and its elements' names, pass the same check.
		{"Nested", "\"(Items=((Score=1),(Score=99999999999)))\"", nullptr, nullptr, nullptr,
			"Nested (struct TessaronFixtureNested): text '(Items=((Score=1),(Score=99999999999)))' makes Items[1].Score a number outside the range of its field"},
		{"Nested", "\"(Items=((Score=1),(Label=\\\"a,(b\\\",Scroe=2)))\"", nullptr, nullptr, nullptr,
			"Nested (struct TessaronFixtureNested): text '(Items=((Score=1),(Label=\"a,(b\",Scroe=2)))' names Items[1].Scroe, which struct TessaronFixtureInner has no member of"},
		// A member text the import would read only in part, or not at all, is refused naming the member.
		{"Nested", "\"(Items=((Score=1),(Score=2)),Inner=(Score=3abc))\"", nullptr, nullptr, nullptr,
			"Nested (struct TessaronFixtureNested): text '(Items=((Score=1),(Score=2)),Inner=(Score=3abc))' gives Inner.Score the text '3abc', which is not read whole as int32"},
		{"Nested", "\"(Inner=(Score=\\\"5\\\"))\"", nullptr, nullptr, nullptr,
			"Nested (struct TessaronFixtureNested): text '(Inner=(Score=\"5\"))' gives Inner.Score the text '\"5\"', which is not read whole as int32"},
		{"Nested", "\"(Inner=(Score=.5))\"", nullptr, nullptr, nullptr,
			"Nested (struct TessaronFixtureNested): text '(Inner=(Score=.5))' gives Inner.Score the text '.5', which is not read whole as int32"},
		{"Nested", "\"(Items=((Score=)))\"", nullptr, nullptr, nullptr,
			"Nested (struct TessaronFixtureNested): text '(Items=((Score=)))' gives Items[0].Score the text '', which is not read whole as int32"},
		// Names in another letter case are the members they name; whole numbers in range go in.
		{"Nested", "\"(inner=(score=-2147483648,Label=\\\"x\\\"))\"", "struct:import_text", nullptr, nullptr},
		{"Location", "\"(x=1,y=2,z=3)\"", "struct:import_text", nullptr, nullptr},
		// The largest numbers the fields hold still go in.
		{"LocationF", "\"(X=3e38,Y=0,Z=0)\"", "struct:import_text", nullptr, nullptr},
		{"Location", "\"(X=1e300,Y=0,Z=0)\"", "struct:import_text", nullptr, nullptr},
	});
}

// A JSON object naming a member the struct does not have is refused naming it, as the text form is: the typed
// routes read the members they know, and the rest would be dropped with the write reported done. Members named
// in another letter case, and the typed routes' own names ("location", "scale"), are taken.
TEST_F(StructWrites, AMemberTheStructDoesNotHaveIsRefusedInJsonToo)
{
	RunCases({
		{"Location", "{\"x\":1,\"y\":2,\"z\":3,\"w\":4}", nullptr, nullptr, nullptr, "Location (struct Vector): names 'w', which struct Vector has no member of"},
		{"Location", "{\"W\":4,\"X\":1,\"Y\":2,\"Z\":3}", nullptr, nullptr, nullptr, "Location (struct Vector): names 'W', which struct Vector has no member of"},
		{"Location", "{\"x\":1,\"y\":2}", nullptr, nullptr, nullptr, "ImportText failed for struct Vector (text='{\n\t\"x\": 1,\n\t\"y\": 2\n}')"},
		{"LocationF", "{\"x\":1,\"y\":2,\"z\":3,\"q\":4}", nullptr, nullptr, nullptr, "LocationF (struct Vector3f): names 'q', which struct Vector3f has no member of"},
		{"Size2D", "{\"x\":1,\"y\":2,\"z\":3}", nullptr, nullptr, nullptr, "Size2D (struct Vector2D): names 'z', which struct Vector2D has no member of"},
		{"Rotation", "{\"pitch\":1,\"yaw\":2,\"roll\":3,\"spin\":4}", nullptr, nullptr, nullptr,
			"Rotation (struct Rotator): names 'spin', which struct Rotator has no member of"},
		{"LinearColor", "{\"r\":1,\"g\":0,\"b\":0,\"alpha\":0.5}", nullptr, nullptr, nullptr,
			"LinearColor (struct LinearColor): names 'alpha', which struct LinearColor has no member of"},
		{"Color", "{\"r\":1,\"g\":0,\"b\":0,\"a\":1,\"h\":0}", nullptr, nullptr, nullptr, "Color (struct Color): names 'h', which struct Color has no member of"},
		{"Bounds", "{\"min\":[0,0,0],\"max\":[1,1,1],\"center\":[0,0,0]}", nullptr, nullptr, nullptr,
			"Bounds (struct Box): names 'center', which struct Box has no member of"},
		{"Bounds", "{\"min\":{\"x\":0,\"y\":0,\"z\":0,\"w\":1},\"max\":[1,1,1]}", nullptr, nullptr, nullptr,
			"Bounds (struct Box): names 'min.w', which struct Vector has no member of"},
		{"Transform", "{\"location\":[1,2,3],\"rotaton\":{\"pitch\":0,\"yaw\":90,\"roll\":0}}", nullptr, nullptr, nullptr,
			"Transform (struct Transform): names 'rotaton', which struct Transform has no member of"},
		{"Transform", "{\"rotation\":{\"pitch\":0,\"yaw\":90,\"roll\":0,\"w\":1}}", nullptr, nullptr, nullptr,
			"Transform (struct Transform): names 'rotation.w', which struct Rotator has no member of (a transform's rotation is read as a rotator: 'pitch', "
			"'yaw', 'roll')"},
		{"Transform", "{\"scale\":{\"x\":1,\"y\":1,\"z\":1,\"u\":1}}", nullptr, nullptr, nullptr,
			"Transform (struct Transform): names 'scale.u', which struct Vector has no member of"},
		// An empty key shows as one, at the top and below.
		{"Location", "{\"x\":1,\"y\":2,\"z\":3,\"\":4}", nullptr, nullptr, nullptr, "Location (struct Vector): names '', which struct Vector has no member of"},
		{"Transform", "{\"rotation\":{\"pitch\":0,\"yaw\":90,\"roll\":0,\"\":1}}", nullptr, nullptr, nullptr,
			"Transform (struct Transform): names 'rotation.', which struct Rotator has no member of (a transform's rotation is read as a rotator: 'pitch', "
			"'yaw', 'roll')"},
		// The ordinary shapes, in either letter case.
		{"Location", "{\"x\":1,\"y\":2,\"z\":3}", "struct:Vector", nullptr, "(X=1.000000,Y=2.000000,Z=3.000000)"},
		{"Location", "{\"X\":1,\"Y\":2,\"Z\":3}", "struct:Vector", nullptr, "(X=1.000000,Y=2.000000,Z=3.000000)"},
		{"Size2D", "{\"X\":6,\"y\":7}", "struct:Vector2D", nullptr, "(X=6.000000,Y=7.000000)"},
		{"Rotation", "{\"Pitch\":10,\"Yaw\":20,\"Roll\":30}", "struct:Rotator", nullptr, "(Pitch=10.000000,Yaw=20.000000,Roll=30.000000)"},
		{"LinearColor", "{\"R\":0.5,\"G\":0.25,\"B\":1,\"A\":0.5}", "struct:LinearColor", nullptr, "(R=0.500000,G=0.250000,B=1.000000,A=0.500000)"},
		{"Bounds", "{\"Min\":{\"X\":0,\"Y\":0,\"Z\":0},\"Max\":[1,2,3]}", "struct:Box", nullptr, nullptr},
		{"Transform", "{\"Translation\":{\"X\":1,\"Y\":2,\"Z\":3},\"Rotation\":{\"pitch\":0,\"yaw\":0,\"roll\":0},\"Scale3D\":[2,2,2]}", "struct:Transform",
			nullptr, nullptr},
	});

	// Elements of an array and values of a map are struct values too.
	RunCases({
		{"Points", "[{\"x\":1,\"y\":2,\"z\":3},{\"x\":4,\"y\":5,\"z\":6,\"w\":7}]", nullptr, nullptr, nullptr,
			"array write rejected (property unchanged): 1/2 ok; first error: [1]: Points (struct Vector): names 'w', which struct Vector has no member of"},
		{"StringToVector", "{\"a\":{\"X\":1,\"Y\":2,\"Z\":3,\"T\":0}}", nullptr, nullptr, nullptr,
			"map write rejected (property unchanged): 0/1 ok; first error: [a]: StringToVector (struct Vector): names 'T', which struct Vector has no member of"},
		{"Points", "[{\"x\":1,\"y\":2,\"z\":3},{\"X\":4,\"Y\":5,\"Z\":6}]", "array", nullptr, "((X=1.000000,Y=2.000000,Z=3.000000),(X=4.000000,Y=5.000000,Z=6.000000))"},
	});
}

// A tag container given as text keeps every tag the text names, or the write is refused and the container
// keeps the tags it held: the text import drops a tag it does not know (and empties a container of one).
TEST_F(StructWrites, ATagContainerTextKeepsEveryTagItNamesOrIsRefused)
{
	struct FCase
	{
		const char* Text;
		const char* Error;
		std::vector<const char*> Tags;
	};
	const std::vector<FCase> Cases = {
		{"(GameplayTags=((TagName=\"Fixture.Typo\")))", "GameplayTags (struct GameplayTagContainer): text '(GameplayTags=((TagName=\"Fixture.Typo\")))' "
			"reads back GameplayTags with 0 elements, not 1 (the import said: Invalid GameplayTag Fixture.Typo found while importing)", {"Fixture.Ability.Defend"}},
		{"(GameplayTags=((TagName=\"Fixture.Ability.Attack\"),(TagName=\"Fixture.Typo\")))", "reads back GameplayTags with 1 elements, not 2",
			{"Fixture.Ability.Defend"}},
		// Ordinary texts: registered tags replace the old ones; an empty list empties the container; the
		// container's own text, derived parent tags included, writes it back.
		{"(GameplayTags=((TagName=\"Fixture.Ability.Attack\"),(TagName=\"Fixture.Status.Burning\")))", nullptr,
			{"Fixture.Ability.Attack", "Fixture.Status.Burning"}},
		{"(GameplayTags=((TagName=\"fixture.ability.attack\")))", nullptr, {"Fixture.Ability.Attack"}},
		{"(GameplayTags=())", nullptr, {}},
		{"(GameplayTags=((TagName=\"Fixture.Ability.Attack\")),ParentTags=((TagName=\"Fixture.Ability\"),(TagName=\"Fixture\")))", nullptr,
			{"Fixture.Ability.Attack"}},
	};
	for (const FCase& Case : Cases)
	{
		SCOPED_TRACE(Case.Text);
		UTessaronReflectionFixture* Object = NewFixture();
		Object->GameplayTags = FGameplayTagContainer(FGameplayTag::RequestGameplayTag(TEXT("Fixture.Ability.Defend")));
		const FWriteResult Result = WriteProperty(Object, Prop("GameplayTags"), MakeShared<FJsonValueString>(StandIn::FromUtf8(Case.Text)));
		EXPECT_EQ(Result.bSuccess, Case.Error == nullptr) << Utf8(Result.Error);
		if (Case.Error)
		{
			EXPECT_NE(Utf8(Result.Error).find(Case.Error), std::string::npos) << Utf8(Result.Error);
		}
		std::vector<std::string> Stored;
		for (const FGameplayTag& Tag : Object->GameplayTags.GetGameplayTagArray())
		{
			Stored.push_back(Utf8(Tag.ToString()));
		}
		EXPECT_EQ(Stored, std::vector<std::string>(Case.Tags.begin(), Case.Tags.end())) << "the tags read back";
	}
}

// A member text is read whole as its member's type or the write is refused naming the member, and the value
// stays as it was: the import would stop at "abc" in a number, take 1 of "1e3", and lose an unquoted label.
// Texts that are whole are written, floats to the float nearest to what was asked.
TEST_F(StructWrites, MemberTextsAreReadWholeOrRefusedNamingTheMember)
{
	RunCases({
		{"Location", "\"(X=abc)\"", nullptr, nullptr, nullptr,
			"Location (struct Vector): text '(X=abc)' gives X the text 'abc', which is not read whole as double"},
		{"Nested", "\"(Inner=(Score=1e3))\"", nullptr, nullptr, nullptr,
			"Nested (struct TessaronFixtureNested): text '(Inner=(Score=1e3))' gives Inner.Score the text '1e3', which is not read whole as int32"},
		{"Nested", "\"(Inner=(Score=5,Label=plain text, no quotes))\"", nullptr, nullptr, nullptr,
			"Nested (struct TessaronFixtureNested): text '(Inner=(Score=5,Label=plain text, no quotes))' gives Inner.Label the text 'plain text', "
			"which is not read whole as FString (Missing opening '\"' in string property value: plain text)"},
		{"Nested", "\"(Inner=(Weight=0.5kg))\"", nullptr, nullptr, nullptr,
			"Nested (struct TessaronFixtureNested): text '(Inner=(Weight=0.5kg))' gives Inner.Weight the text '0.5kg', which is not read whole as float"},
		{"Nested", "\"(Mode=Sprint)\"", nullptr, nullptr, nullptr,
			"Nested (struct TessaronFixtureNested): text '(Mode=Sprint)' gives Mode the text 'Sprint', which is not read whole as ETessaronFixtureMode "
			"(Mode: 'Sprint' is not a valid value of ETessaronFixtureMode)"},
		{"Location", "\"(X=1,Y=2,Z=3)\"", "struct:import_text", nullptr, "(X=1.000000,Y=2.000000,Z=3.000000)"},
		{"LocationF", "\"(X=0.1,Y=-2.5e1,Z=3)\"", "struct:import_text", nullptr, "(X=0.100000,Y=-25.000000,Z=3.000000)"},
		{"LinearColor", "\"(R=1,G=0.5,B=0.25,A=1)\"", "struct:import_text", nullptr, "(R=1.000000,G=0.500000,B=0.250000,A=1.000000)"},
		{"Color", "\"(R=255,G=128,B=0,A=255)\"", "struct:import_text", nullptr, "(B=0,G=128,R=255,A=255)"},
		{"Transform", "\"(Translation=(X=1,Y=2,Z=3),Scale3D=(X=2,Y=2,Z=2))\"", "struct:import_text", nullptr,
			"(Rotation=(X=0.000000,Y=0.000000,Z=0.000000,W=1.000000),Translation=(X=1.000000,Y=2.000000,Z=3.000000),"
			"Scale3D=(X=2.000000,Y=2.000000,Z=2.000000))"},
		{"Nested", "\"(Inner=(Score=5,Label=\\\"a,b)=c\\\",Weight=0.1,Tags=(a,\\\"b c\\\")),Items=((Score=1),(Score=2)),Counts=((\\\"x\\\",1)),Mode=Run)\"",
			"struct:import_text", nullptr,
			"(Inner=(Score=5,Label=\"a,b)=c\",Weight=0.100000,Tags=(\"a\",\"b c\")),Items=((Score=1,Label=\"\",Weight=1.000000,Tags=()),"
			"(Score=2,Label=\"\",Weight=1.000000,Tags=())),Counts=((\"x\",1)),Offset=(X=0.000000,Y=0.000000,Z=0.000000),Mode=Run,TransientCache=0)"},
	});
	UTessaronReflectionFixture* Object = NewFixture();
	Object->LocationF = FVector3f(9, 9, 9);
	ASSERT_TRUE(WriteProperty(Object, Prop("LocationF"), JsonValueOf("\"(X=0.1)\"")).bSuccess);
	EXPECT_EQ(Object->LocationF, FVector3f(0.1f, 9, 9)) << "a float member holds the float nearest to 0.1; members not named keep theirs";
}

// An enum member of a text holds a value of its enum, given by name or by number, or the write is refused naming
// the member and the value stays: the import stores any number in the enum's byte and takes -1 as 0.
TEST_F(StructWrites, EnumMembersOfATextHoldValuesOfTheirEnum)
{
	const char* Kept = "(Inner=(Score=0,Label=\"\",Weight=1.000000,Tags=()),Items=(),Counts=(),Offset=(X=0.000000,Y=0.000000,Z=0.000000),Mode=Walk,"
					   "TransientCache=0)";
	RunCases({
		{"Nested", "\"(Mode=7)\"", nullptr, nullptr, nullptr,
			"Nested (struct TessaronFixtureNested): text '(Mode=7)' gives Mode the number 7, which is no value of ETessaronFixtureMode"},
		{"Nested", "\"(Mode=-1)\"", nullptr, nullptr, nullptr,
			"Nested (struct TessaronFixtureNested): text '(Mode=-1)' gives Mode the number -1, which is no value of ETessaronFixtureMode"},
		{"Nested", "\"(Mode=300)\"", nullptr, nullptr, nullptr,
			"Nested (struct TessaronFixtureNested): text '(Mode=300)' gives Mode the number 300, which is no value of ETessaronFixtureMode"},
		{"Nested", "\"(Items=((Score=1)),Mode=2)\"", nullptr, nullptr, nullptr,
			"Nested (struct TessaronFixtureNested): text '(Items=((Score=1)),Mode=2)' gives Mode the number 2, which is no value of ETessaronFixtureMode"},
		{"Nested", "\"(Mode=5)\"", "struct:import_text", nullptr,
			"(Inner=(Score=0,Label=\"\",Weight=1.000000,Tags=()),Items=(),Counts=(),Offset=(X=0.000000,Y=0.000000,Z=0.000000),Mode=Run,TransientCache=0)"},
		{"Nested", "\"(Mode=0)\"", "struct:import_text", nullptr,
			"(Inner=(Score=0,Label=\"\",Weight=1.000000,Tags=()),Items=(),Counts=(),Offset=(X=0.000000,Y=0.000000,Z=0.000000),Mode=Idle,TransientCache=0)"},
		{"Nested", "\"(Mode=Walk)\"", "struct:import_text", nullptr, Kept},
		{"Nested", "\"(Mode=Run)\"", "struct:import_text", nullptr,
			"(Inner=(Score=0,Label=\"\",Weight=1.000000,Tags=()),Items=(),Counts=(),Offset=(X=0.000000,Y=0.000000,Z=0.000000),Mode=Run,TransientCache=0)"},
	});

	// A byte member linked to an enum made in the editor (three entries, values 0 to 2).
	UUserDefinedStruct* Item = TessaronFixture::ItemStruct();
	UUserDefinedStruct* Holder = StandIn::FUserDefinedStructBuilder(CreatePackage(TEXT("/Game/WriterTests/S_PotionHolder")), TEXT("S_PotionHolder"))
									 .AddStructField(TEXT("Item"), Item)
									 .Finish();
	FStructProperty* ItemField = CastField<FStructProperty>(Holder->PropertyLink);
	ASSERT_NE(ItemField, nullptr);
	const FProperty* Linked = FTessaronReflectionWalker::FindPropertyForwarding(Item, TEXT("LinkedPotion"));
	ASSERT_NE(Linked, nullptr);
	void* Value = FMemory::Malloc(Holder->GetStructureSize(), Holder->GetMinAlignment());
	Holder->InitializeStruct(Value);
	void* ItemValue = ItemField->ContainerPtrToValuePtr<void>(Value);
	struct FCase
	{
		const char* Json;
		const char* Error;
		uint8 Stored;
	};
	const FCase Cases[] = {
		{"\"(LinkedPotion=2)\"", nullptr, 2},
		{"\"(LinkedPotion=9)\"", "text '(LinkedPotion=9)' gives LinkedPotion the number 9, which is no value of E_Potion", 2},
		{"\"(LinkedPotion=-1)\"", "text '(LinkedPotion=-1)' gives LinkedPotion the number -1, which is no value of E_Potion", 2},
		{"\"(LinkedPotion=0)\"", nullptr, 0},
	};
	for (const FCase& Case : Cases)
	{
		SCOPED_TRACE(Case.Json);
		const FWriteResult Result = WriteStructValue(ItemField, ItemValue, JsonValueOf(Case.Json));
		EXPECT_EQ(Result.bSuccess, Case.Error == nullptr) << Utf8(Result.Error);
		if (Case.Error)
		{
			EXPECT_NE(Utf8(Result.Error).find(Case.Error), std::string::npos) << Utf8(Result.Error);
		}
		EXPECT_EQ(*Linked->ContainerPtrToValuePtr<uint8>(ItemValue), Case.Stored) << "the value read back";
	}
	Holder->DestroyStruct(Value);
	FMemory::Free(Value);
}

// A soft path text names an object, or asks for none ("None"); one the import cannot take as a path (a short
// name, a path with "..") is refused, not stored as the empty path while the write answers success.
TEST_F(StructWrites, ASoftPathTextIsStoredAsThePathItGives)
{
	Fixture->SoftPath = FSoftObjectPath(TEXT("/Game/Fixture/Meshes/Cube.Cube"));
	RunCases({
		{"SoftPath", "\"Cube.Cube\"", nullptr, nullptr, nullptr, "SoftPath (struct SoftObjectPath): text 'Cube.Cube' is no object path"},
		{"SoftPath", "\"/Game/../Secret.Secret\"", nullptr, nullptr, nullptr,
			"SoftPath (struct SoftObjectPath): text '/Game/../Secret.Secret' is no object path"},
		{"SoftPath", "\"/Game/Fixture/Meshes/Cube.Cube\"", "struct:import_text", nullptr, "/Game/Fixture/Meshes/Cube.Cube"},
		{"SoftPath", "\"/Game/Fixture/Meshes/Missing.Missing\"", "struct:import_text", nullptr, "/Game/Fixture/Meshes/Missing.Missing"},
		{"SoftPath", "\"None\"", "struct:import_text", nullptr, ""},
	});
	// The old path stays after a refused write.
	EXPECT_FALSE(WriteProperty(Fixture, Prop("SoftPath"), JsonValueOf("\"Cube.Cube\"")).bSuccess);
	EXPECT_EQ(Utf8(Fixture->SoftPath.ToString()), "/Game/Fixture/Meshes/Cube.Cube");
}
