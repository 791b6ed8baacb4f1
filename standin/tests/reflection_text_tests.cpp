// The engine's text grammar of each property kind: import, export and their round trips on the fixture.
#include "os_test_helpers.h"
#include "ReflectionFixtureTest.h"

#include "Misc/StringOutputDevice.h"
#include "UObject/Package.h"

#include <string>
#include <vector>

using OsTest::U8;

namespace
{
	using FTextTest = FTessaronReflectionTest;

	// One import followed by one export. The strings are plain pointers, so text built at run time
	// must outlive the table that refers to it.
	struct FTextCase
	{
		const char* Property;
		const char* Input;
		bool bAccepted;
		// The property's text afterwards (its old text when the input was refused).
		const char* Exported;
	};
}

// Each case on a fresh fixture object.
class FTextCasesTest : public FTessaronReflectionTest
{
protected:
	// Each case gets a new object, so the text expected after a refused import is the
	// constructor's value: IntValue given "x" must still export "0". An unknown property name ends
	// this helper through ASSERT_NE, which skips the remaining cases but returns to the calling
	// test, so that test's cleanup still runs.
	void RunCases(const std::vector<FTextCase>& Cases)
	{
		for (const FTextCase& Case : Cases)
		{
			SCOPED_TRACE(std::string(Case.Property) + " <- " + Case.Input);
			UTessaronReflectionFixture* Object = NewFixture();
			const FProperty* Property = Prop(Case.Property);
			ASSERT_NE(Property, nullptr);
			// This does not stop on a mismatch, so the export below also shows what a wrongly
			// accepted or refused import left behind.
			EXPECT_EQ(Import(Property, Object, Case.Input), Case.bAccepted);
			EXPECT_EQ(Export(Property, Object), Case.Exported);
		}
	}
};

TEST_F(FTextCasesTest, ScalarsEnumsAndStrings)
{
	// A string at the top level takes the whole input without quotes, comma included. Booleans
	// accept "true", "YES" and "0" but not "on". The largest uint64 comes back digit for digit,
	// which a route through a double would not manage.
	RunCases(
		{
			{"bEnabled", "true", true, "True"},
			{"bEnabled", "YES", true, "True"},
			{"bEnabled", "0", true, "False"},
			{"bEnabled", "on", false, "False"},
			{"Int8Value", "200", true, "127"},
			{"IntValue", "12.7", true, "12"},
			{"IntValue", "0x1F", true, "31"},
			{"IntValue", "x", false, "0"},
			{"UInt64Value", "18446744073709551615", true, "18446744073709551615"},
			{"FloatValue", "2.5", true, "2.500000"},
			{"FloatValue", "1e3", true, "1000.000000"},
			{"FloatValue", "", false, "0.000000"},
			{"DoubleValue", "-0.125", true, "-0.125000"},
			{"Mode", "Run", true, "Run"},
			{"Mode", "ETessaronFixtureMode::Walk", true, "Walk"},
			{"Mode", "5", true, "Run"},
			{"Mode", "3", true, "3"},
			{"Mode", "Sprint", false, "Idle"},
			{"LegacyEnum", "TFL_Third", true, "TFL_Third"},
			{"LegacyEnum", "TFL_Fourth", false, "TFL_First"},
			{"Name", "a, b", true, "a, b"},
			{"Tag", "Fixture.Tag", true, "Fixture.Tag"},
			{"Caption", "NSLOCTEXT(\"Ns\", \"Key\", \"Shown\")", true, "NSLOCTEXT(\"Ns\", \"Key\", \"Shown\")"},
			{"Caption", "INVTEXT(\"Fixed\")", true, "INVTEXT(\"Fixed\")"},
			{"Guid", "0123456789ABCDEF0123456789ABCDEF", true, "0123456789ABCDEF0123456789ABCDEF"},
			{"Guid", "0123", false, "00000000000000000000000000000000"},
		});
}

// Hard, weak and lazy references have to resolve to an existing object of a fitting class, so a
// missing path is refused. Soft references only store a path and accept one that is not loaded. A
// class prefix is checked against the object that was found: the material prefix on the Cube mesh
// fails.
TEST_F(FTextCasesTest, ObjectClassSoftWeakAndInterfaceReferences)
{
	// The object exists and resolves, so the InterfaceRef case that names it can be refused only
	// for its lack of the interface, not for a missing object.
	UObject* Plain = NewObject<UTessaronFixturePlainObject>(CreatePackage(TEXT("/Game/Fixture/Plain")), TEXT("Plain"));
	// Must stay alive and unchanged while RunCases runs, because the table holds c_str() pointers
	// into it.
	const std::string MeshText = "/Script/TessaronFixtures.TessaronFixtureMesh'/Game/Fixture/Meshes/Cube.Cube'";
	// "None" is accepted and clears a reference, which hard references export as "None" and soft
	// ones as empty text. Object references export the full class path before the quoted object,
	// while an interface reference exports just the short class name.
	RunCases(
		{
			{"ObjectRef", "None", true, "None"},
			{"ObjectRef", "/Game/Fixture/Meshes/Cube.Cube", true, MeshText.c_str()},
			{"ObjectRef", "TessaronFixtureMesh'/Game/Fixture/Meshes/Cube.Cube'", true, MeshText.c_str()},
			{"ObjectRef", MeshText.c_str(), true, MeshText.c_str()},
			{"ObjectRef", "\"/Game/Fixture/Meshes/Cube.Cube\"", true, MeshText.c_str()},
			{"ObjectRef", "/Script/TessaronFixtures.TessaronFixtureMaterial'/Game/Fixture/Meshes/Cube.Cube'", false, "None"},
			{"ObjectRef", "NoSuchClass'/Game/Fixture/Meshes/Cube.Cube'", false, "None"},
			{"ObjectRef", "/Game/Fixture/Meshes/Missing.Missing", false, "None"},
			{"MeshRef", "/Game/Fixture/Materials/Rock.Rock", false, "None"},
			{"MeshRef", "/Game/Fixture/Meshes/Cube.Cube", true, MeshText.c_str()},
			{"ClassRef", "/Script/TessaronFixtures.TessaronFixtureMesh", true, "/Script/CoreUObject.Class'/Script/TessaronFixtures.TessaronFixtureMesh'"},
			{"ClassRef", "/Game/Fixture/Meshes/Cube.Cube", false, "None"},
			{"AssetClass", "/Script/TessaronFixtures.TessaronFixtureMaterial", true,
				"/Script/CoreUObject.Class'/Script/TessaronFixtures.TessaronFixtureMaterial'"},
			{"AssetClass", "/Script/TessaronFixtures.TessaronFixturePlainObject", false, "None"},
			{"WeakRef", "/Game/Fixture/Meshes/Cube.Cube", true, MeshText.c_str()},
			{"LazyRef", "/Game/Fixture/Meshes/Cube.Cube", true, MeshText.c_str()},
			{"SoftMesh", "/Game/Fixture/Meshes/Cube.Cube", true, "/Game/Fixture/Meshes/Cube.Cube"},
			{"SoftMesh", "/Game/Not/Loaded.Loaded", true, "/Game/Not/Loaded.Loaded"},
			{"SoftMesh", "TessaronFixtureMesh'/Game/Not/Loaded.Loaded'", true, "/Game/Not/Loaded.Loaded"},
			{"SoftMesh", "None", true, ""},
			{"SoftMesh", "(", false, ""},
			{"SoftPath", "/Game/Map.Map:PersistentLevel.Door", true, "/Game/Map.Map:PersistentLevel.Door"},
			{"SoftAssetClass", "/Script/TessaronFixtures.TessaronFixtureMesh", true, "/Script/TessaronFixtures.TessaronFixtureMesh"},
			{"InterfaceRef", "/Game/Fixture/Meshes/Cube.Cube", true, "TessaronFixtureMesh'/Game/Fixture/Meshes/Cube.Cube'"},
			{"InterfaceRef", "/Game/Fixture/Plain.Plain", false, "None"},
		});
	// Comes after RunCases because the last case finds this object by its path.
	StandIn::DestroyObject(Plain);
}

// A script interface stores two pointers, the object and its interface part, and the import has to
// set both. They may differ in address because the interface is a separate base class.
TEST_F(FTextTest, AnInterfaceReferenceHoldsTheInterfacePart)
{
	ASSERT_TRUE(Import(Prop("InterfaceRef"), Fixture, "/Game/Fixture/Meshes/Cube.Cube"));
	EXPECT_EQ(Fixture->InterfaceRef.GetObject(), Cube);
	ASSERT_NE(Fixture->InterfaceRef.GetInterface(), nullptr);
	// The cast makes the compiler apply the base class offset, which gives the address that
	// GetInterface must return. Storing the plain object address there would send the Describe
	// call below through the wrong table.
	EXPECT_EQ(Fixture->InterfaceRef.GetInterface(), static_cast<ITessaronFixtureInterface*>(Cube));
	EXPECT_EQ(U8(Fixture->InterfaceRef->Describe()), "fixture");
	EXPECT_TRUE(UTessaronFixtureMesh::StaticClass()->ImplementsInterface(UTessaronFixtureInterface::StaticClass()));
	EXPECT_FALSE(UTessaronFixturePlainObject::StaticClass()->ImplementsInterface(UTessaronFixtureInterface::StaticClass()));
}

// Members not named in the text keep the object's values: a transform given just a translation
// still has rotation W=1 and scale 1, and a linear colour keeps alpha 1. Unknown members are
// skipped. A failed import changes nothing, so "(X=1,Y=2e)" leaves X at 0 although X itself could
// be read.
TEST_F(FTextCasesTest, EngineStructs)
{
	// An unregistered gameplay tag is not an error: a single tag becomes None and a container
	// drops it. ParentTags are derived on import, so Fixture.Ability.Attack adds Fixture.Ability
	// and Fixture. FColor exports as B, G, R, A, whatever order the input used.
	RunCases(
		{
			{"Location", "(X=1,Y=2.5,Z=-3)", true, "(X=1.000000,Y=2.500000,Z=-3.000000)"},
			{"Location", "(X=1)", true, "(X=1.000000,Y=0.000000,Z=0.000000)"},
			// The import stops at a member value it cannot read, or reads only in part, and the value stays.
			{"Location", "(X=abc,Y=2)", false, "(X=0.000000,Y=0.000000,Z=0.000000)"},
			{"Location", "(X=1,Y=2e)", false, "(X=0.000000,Y=0.000000,Z=0.000000)"},
			{"Location", "(X=1,W=2)", true, "(X=1.000000,Y=0.000000,Z=0.000000)"},
			{"Location", "(X=1,Y=2", false, "(X=0.000000,Y=0.000000,Z=0.000000)"},
			{"Location", "[1, 2, 3]", false, "(X=0.000000,Y=0.000000,Z=0.000000)"},
			{"Transform", "(Translation=(X=1,Y=2,Z=3))", true,
				"(Rotation=(X=0.000000,Y=0.000000,Z=0.000000,W=1.000000),Translation=(X=1.000000,Y=2.000000,Z=3.000000),"
				"Scale3D=(X=1.000000,Y=1.000000,Z=1.000000))"},
			{"Rotation", "(Pitch=10,Yaw=20,Roll=30)", true, "(Pitch=10.000000,Yaw=20.000000,Roll=30.000000)"},
			{"Color", "(R=255,G=0,B=0,A=255)", true, "(B=0,G=0,R=255,A=255)"},
			{"LinearColor", "(R=1,G=0.5)", true, "(R=1.000000,G=0.500000,B=0.000000,A=1.000000)"},
			{"Bounds", "(Min=(X=1,Y=1,Z=1),Max=(X=2,Y=2,Z=2),IsValid=1)", true,
				"(Min=(X=1.000000,Y=1.000000,Z=1.000000),Max=(X=2.000000,Y=2.000000,Z=2.000000),IsValid=1)"},
			{"GameplayTag", "Fixture.Ability.Attack", true, "(TagName=\"Fixture.Ability.Attack\")"},
			{"GameplayTag", "\"Fixture.Status.Burning\"", true, "(TagName=\"Fixture.Status.Burning\")"},
			{"GameplayTag", "(TagName=\"Fixture.Ability\")", true, "(TagName=\"Fixture.Ability\")"},
			{"GameplayTag", "Fixture.Not.Registered", true, "(TagName=\"None\")"},
			{"GameplayTag", "(TagName=\"Fixture.Not.Registered\")", true, "(TagName=\"None\")"},
			{"GameplayTags", "(GameplayTags=((TagName=\"Fixture.Ability.Attack\"),(TagName=\"Fixture.Unknown\")))", true,
				"(GameplayTags=((TagName=\"Fixture.Ability.Attack\")),ParentTags=((TagName=\"Fixture.Ability\"),(TagName=\"Fixture\")))"},
			{"Key", "SpaceBar", true, "SpaceBar"},
			{"Key", "(KeyName=\"Enter\")", true, "Enter"},
			{"Instanced", "/Script/TessaronFixtures.TessaronFixtureInner(Score=5,Label=\"x\")", true,
				"/Script/TessaronFixtures.TessaronFixtureInner(Score=5,Label=\"x\",Weight=1.000000,Tags=())"},
			{"Instanced", "None", true, "None"},
			{"Instanced", "/Script/Nowhere.Nothing(A=1)", false, "None"},
		});
}

// A single bad element refuses the whole list and leaves the container empty. Maps and sets keep
// the order of insertion, so the key 3 stays ahead of 1. Array elements start from their struct's
// defaults, which is why Weight=1 appears without being given.
TEST_F(FTextCasesTest, Containers)
{
	// Inside a container the object path has quotes of its own within the class form, unlike the
	// top-level export. The same text serves as input and expected output, which proves the round
	// trip.
	const std::string Assets = "(/Script/TessaronFixtures.TessaronFixtureMesh'\"/Game/Fixture/Meshes/Cube.Cube\"',"
							   "/Script/TessaronFixtures.TessaronFixtureMaterial'\"/Game/Fixture/Materials/Rock.Rock\"')";
	// Names compare without case, so in "(A,B,a)" the third entry replaces the first in its place
	// and the set exports as "a" and "B". In "(3,1,3)" the repeated 3 likewise adds nothing.
	RunCases(
		{
			{"Numbers", "(1, 2,3)", true, "(1,2,3)"},
			{"Numbers", "()", true, "()"},
			{"Numbers", "(1,x)", false, "()"},
			{"Numbers", "1,2", false, "()"},
			{"Strings", "(\"a\",\"b, c\")", true, "(\"a\",\"b, c\")"},
			{"Modes", "(Run,Walk)", true, "(Run,Walk)"},
			{"InnerArray", "((Score=1),(Label=\"b\"))", true,
				"((Score=1,Label=\"\",Weight=1.000000,Tags=()),(Score=0,Label=\"b\",Weight=1.000000,Tags=()))"},
			{"AssetArray", "(/Game/Fixture/Meshes/Cube.Cube,\"/Game/Fixture/Materials/Rock.Rock\")", true, Assets.c_str()},
			{"AssetArray", Assets.c_str(), true, Assets.c_str()},
			{"SoftMeshArray", "(/Game/A.A,\"/Game/B.B\")", true, "(\"/Game/A.A\",\"/Game/B.B\")"},
			{"StringToInt", "((\"a\",1),(\"b\", 2))", true, "((\"a\",1),(\"b\",2))"},
			{"StringToInt", "((\"a\",x))", false, "()"},
			{"StringToInt", "{\"a\": 1}", false, "()"},
			{"IntToString", "((3,\"three\"),(1,\"one\"))", true, "((3,\"three\"),(1,\"one\"))"},
			// Struct values leave out members at their default.
			{"NameToInner", "((Key1,(Score=1)))", true, "((\"Key1\",(Score=1)))"},
			{"StringToVector", "((\"up\",(Z=1)))", true, "((\"up\",(X=0.000000,Y=0.000000,Z=1.000000)))"},
			{"NameSet", "(A,B,a)", true, "(\"a\",\"B\")"},
			{"IntSet", "(3,1,3)", true, "(3,1)"},
		});
}

// The value in memory is say "hi"\now. With PPF_Delimited the text is wrapped in quotes, and each
// inner quote and backslash gains a backslash; the import has to undo exactly that.
TEST_F(FTextTest, DelimitedStringsAreQuotedAndEscaped)
{
	Fixture->Name = TEXT("say \"hi\"\\now");
	EXPECT_EQ(Export(Prop("Name"), Fixture, PPF_Delimited), "\"say \\\"hi\\\"\\\\now\"");
	const std::string Quoted = Export(Prop("Name"), Fixture, PPF_Delimited);
	// Emptied first, so that the comparison after the import cannot pass on the old value.
	Fixture->Name.Reset();
	ASSERT_TRUE(Import(Prop("Name"), Fixture, Quoted, PPF_Delimited));
	EXPECT_EQ(U8(Fixture->Name), "say \"hi\"\\now");
	Fixture->Tag = TEXT("A Tag");
	EXPECT_EQ(Export(Prop("Tag"), Fixture, PPF_Delimited), "\"A Tag\"");
}

// The default argument decides what is written. Null compares each member with its type's own
// default, the value itself asks for everything, and another object's value gives only the
// differences.
TEST_F(FTextTest, ExportAgainstADefaultLeavesOutWhatEqualsIt)
{
	const FProperty* Nested = Prop("Nested");
	const void* Value = Nested->ContainerPtrToValuePtr<void>(Fixture);

	FString AgainstTypeDefaults;
	// Weight appears because 1 differs from a float's default of 0, while Score 0 and the empty
	// Label are left out.
	Nested->ExportTextItem_Direct(AgainstTypeDefaults, Value, nullptr, nullptr, PPF_None);
	EXPECT_EQ(U8(AgainstTypeDefaults), "(Inner=(Weight=1.000000),Offset=(X=0.000000,Y=0.000000,Z=0.000000),Mode=Walk)")
		<< "members at their type's default are left out; atomic structs (FVector) are written whole; deprecated members never";

	FString Whole;
	Nested->ExportTextItem_Direct(Whole, Value, Value, nullptr, PPF_None);
	EXPECT_EQ(U8(Whole),
		"(Inner=(Score=0,Label=\"\",Weight=1.000000,Tags=()),Items=(),Counts=(),Offset=(X=0.000000,Y=0.000000,Z=0.000000),Mode=Walk,"
		"TransientCache=0)");

	UTessaronReflectionFixture* Other = NewFixture();
	Other->Nested.Inner.Score = 9;
	FString Delta;
	// Other is the source and Fixture the default. Only Score differs, so even Offset is left out
	// here, though the null default above wrote it whole.
	EXPECT_TRUE(Nested->ExportText_InContainer(0, Delta, Other, Fixture, nullptr, PPF_None));
	EXPECT_EQ(U8(Delta), "(Inner=(Score=9))");

	FString Unchanged;
	EXPECT_FALSE(Prop("IntValue")->ExportText_InContainer(0, Unchanged, Fixture, Other, nullptr, PPF_None))
		<< "equal to the default: nothing is written";
	EXPECT_TRUE(Unchanged.IsEmpty());
	// Unchanged is still empty at this point, so the text checked below comes from this call
	// alone.
	EXPECT_TRUE(Prop("IntValue")->ExportText_Direct(Unchanged, &Fixture->IntValue, &Fixture->IntValue, nullptr, PPF_None));
	EXPECT_EQ(U8(Unchanged), "0") << "a value passed as its own default is always written";
}

TEST_F(FTextTest, RefusedImportsReportToTheErrorDevice)
{
	struct FCase
	{
		const char* Property;
		const char* Input;
		// Empty when the import is expected to succeed; otherwise a part of the text that the
		// error device must receive.
		const char* Message;
	};
	// In the Score row the integer reader takes the 1 of "1e3" and stops, and inside a struct the
	// leftover "e3" is an error. In "(X=abc)" nothing can be read at all, which gives the other
	// message.
	for (const FCase& Case : std::vector<FCase>{
			 {"Mode", "Sprint", "'Sprint' is not a valid value of ETessaronFixtureMode"},
			 {"ObjectRef", "/Game/Nowhere.Nowhere", "unresolved reference to '/Game/Nowhere.Nowhere'"},
			 {"Location", "X=1", "Missing opening parenthesis"},
			 {"Location", "(X=1", "Missing closing parenthesis"},
			 {"Location", "(X=abc)", "Bad value for member X"},
			 {"Nested", "(Inner=(Score=1e3))", "Unexpected text after the value of member Score"},
			 {"Nested", "(Inner=(Label=plain text))", "Missing opening '\"' in string property value: plain text"},
			 {"InterfaceRef", "/Game/Fixture/Materials/Rock.Rock", ""},
		 })
	{
		SCOPED_TRACE(Case.Input);
		FStringOutputDevice Errors;
		const FProperty* Property = Prop(Case.Property);
		// The import returns the position after the text it used, or null when it refuses. The
		// converted input is a temporary that is gone after this statement, so End may only be
		// compared with null and never read.
		const TCHAR* End = Property->ImportText_InContainer(*StandIn::FromUtf8(Case.Input), Fixture, nullptr, PPF_None, &Errors);
		if (*Case.Message)
		{
			EXPECT_EQ(End, nullptr);
			// Searches for the message instead of comparing the whole text, since the device may
			// hold more around it.
			EXPECT_NE(U8(Errors).find(Case.Message), std::string::npos) << U8(Errors);
		}
		else
		{
			EXPECT_NE(End, nullptr) << "Rock implements the interface too";
		}
	}
	// A device of its own keeps the check for silence apart from the messages gathered in the
	// loop.
	FStringOutputDevice Quiet;
	EXPECT_EQ(Prop("IntValue")->ImportText_InContainer(TEXT("x"), Fixture, nullptr, PPF_None, &Quiet), nullptr);
	EXPECT_TRUE(Quiet.IsEmpty()) << "a number that does not parse is refused without a message, as in the engine";
}
