// Writing JSON trees into struct values row by row: scalars, enums, structs, containers and references,
// unknown fields and type mismatches; the dry-run inspection; and single leaves found by path.
#include "ReflectionFixtureTest.h"

#include "Engine/UserDefinedStruct.h"
#include "StandIn/UserDefinedStructBuilder.h"
#include "UObject/Package.h"
#include "TessaronJsonUtils.h"
#include "TessaronReflectionWalker.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

namespace
{
	using StandIn::FromUtf8;
	using StandIn::ToUtf8;

	// A parse failure is recorded but does not stop the test: the null tree is still returned, and
	// WriteTree answers that with an empty report, so the row comparison then fails as well.
	TSharedPtr<FJsonObject> Tree(const char* Json)
	{
		TSharedPtr<FJsonObject> Parsed = FTessaronJsonUtils::Parse(FromUtf8(Json));
		EXPECT_TRUE(Parsed.IsValid()) << Json;
		return Parsed;
	}

	// One line per row: path, + or -, proposed value, and the reason of a refused row.
	std::string Rows(const FDryRunReport& Report)
	{
		std::string Out;
		for (const FBulkFillFieldWrite& Row : Report.FieldWrites)
		{
			// An empty proposed value still leaves its separators, so a refused row without one
			// reads as a minus, two blanks and a colon. The expected texts depend on that exact
			// spacing.
			Out += ToUtf8(Row.Path) + (Row.bOk ? " + " : " - ") + ToUtf8(Row.ProposedValue);
			if (!Row.bOk)
			{
				Out += " : " + ToUtf8(Row.Reason);
			}
			Out += "\n";
		}
		return Out;
	}

	// One write with its setup and its expected outcome. ExpectRows runs it on a fixture of its
	// own, so a case can't rely on what an earlier one wrote.
	struct FTreeCase
	{
		const char* Name;
		const char* Json;
		// Runs after the fresh fixture is made and before the write. Cases that expect a refusal
		// put a recognisable value here, so that a field which was wrongly reset shows up.
		std::function<void(UTessaronReflectionFixture&)> Before;
		// A text ending in a newline must match all rows. Without the newline it is a prefix, for
		// reasons whose tail the engine words. It must not be empty, because its last character is
		// read.
		std::string ExpectedRows;
		// Counts refused rows, not mistakes in the JSON: one misspelt member two structs deep
		// gives three, its own row and one for each struct around it.
		int32 Errors;
		// Field name and its whole text afterwards.
		std::vector<std::pair<const char*, const char*>> After;
	};

	class WalkerTree : public FTessaronReflectionTest
	{
	protected:
		// Takes literal JSON and writes it into the current Fixture. The struct type and the
		// address have to belong together, as the walker finds members by offset from that
		// address. Writes are permissive unless a test asks for strict ones.
		FDryRunReport Write(const char* Json, bool bStrict = false)
		{
			FBulkFillSpec Spec;
			Spec.bStrict = bStrict;
			return FTessaronReflectionWalker::WriteTree(Tree(Json), UTessaronReflectionFixture::StaticClass(), Fixture, Fixture, Spec);
		}
		// Gives the field's whole export text by value, so a test can keep it from before a write
		// and compare afterwards.
		std::string Field(const char* Name) { return Export(Prop(Name), Fixture); }

		// Each case on a fresh fixture: its rows, its error count, and the fields afterwards.
		void ExpectRows(const std::vector<FTreeCase>& Cases)
		{
			for (const FTreeCase& Case : Cases)
			{
				SCOPED_TRACE(Case.Name);
				// Replacing the member rather than using a local lets Write and Field see the new
				// object. After the loop Fixture is still the last case's object, which one test
				// below goes on to inspect.
				Fixture = NewFixture();
				Case.Before(*Fixture);
				const FDryRunReport Report = Write(Case.Json);
				if (Case.ExpectedRows.back() == '\n')
				{
					EXPECT_EQ(Rows(Report), Case.ExpectedRows);
				}
				else
				{
					// Reasons that end in the engine's own complaint are matched up to it.
					EXPECT_EQ(Rows(Report).rfind(Case.ExpectedRows, 0), 0u) << Rows(Report);
				}
				EXPECT_EQ(Report.Errors, Case.Errors);
				// A single refused row is enough to turn this off, even when other rows in the
				// same report were accepted.
				EXPECT_EQ(Report.bWouldApply, Case.Errors == 0);
				EXPECT_TRUE(Report.WouldCreate.IsEmpty() && Report.WouldModify.IsEmpty() && Report.SilentDrops.IsEmpty());
				// Only the fields a case lists are compared. An empty list means the case is
				// judged by its rows and error count alone.
				for (const auto& [Name, Text] : Case.After)
				{
					EXPECT_EQ(Field(Name), Text) << Name;
				}
			}
		}
	};

	// Stands in for a setup when the fixture's initial values will do, as ExpectRows calls Before
	// without testing whether it is set.
	void NoSetup(UTessaronReflectionFixture&) {}
}

TEST_F(WalkerTree, RowsByKind)
{
	// Rows come in the order they finish, so members stand before their struct:
	// Nested.Inner.Score, then Nested.Inner, then Nested. A JSON number is shown as a double, so 5
	// appears as 5.0 although the field stores 5. Array elements are numbered in brackets, set
	// elements as {#0}, and map pairs as {key#0} and {val#0}. A JSON object merges into a struct
	// and leaves unnamed members alone, whereas arrays, sets and maps are replaced whole.
	const std::vector<FTreeCase> Cases = {
		{"number proposed with one fractional digit, imported as an integer", R"J({"IntValue": 5})J", NoSetup,
			"IntValue + 5.0\n", 0, {{"IntValue", "5"}}},
		{"the row path is the member as sent", R"J({"intvalue": 6})J", NoSetup, "intvalue + 6.0\n", 0, {{"IntValue", "6"}}},
		{"bool", R"J({"bEnabled": true})J", NoSetup, "bEnabled + true\n", 0, {{"bEnabled", "True"}}},
		{"string into a float", R"J({"FloatValue": "2.5"})J", NoSetup, "FloatValue + 2.5\n", 0, {{"FloatValue", "2.500000"}}},
		{"null for a scalar", R"J({"FloatValue": null})J", [](auto& F) { F.FloatValue = 3; },
			"FloatValue -  : scalar field cannot be null\n", 1, {{"FloatValue", "3.000000"}}},
		{"text the import refuses keeps the value", R"J({"IntValue": "many"})J", [](auto& F) { F.IntValue = 4; },
			"IntValue - many : ImportText rejected 'many'\n", 1, {{"IntValue", "4"}}},
		{"array for a string is refused, not read as an empty text", R"J({"Name": [1, 2]})J", [](auto& F) { F.Name = TEXT("keep"); },
			"Name -  : scalar field expects a JSON number, boolean or string, got an array\n", 1, {{"Name", "keep"}}},
		{"object for a name is refused", R"J({"Tag": {"a": 1}})J", [](auto& F) { F.Tag = TEXT("keep"); },
			"Tag -  : scalar field expects a JSON number, boolean or string, got an object\n", 1, {{"Tag", "keep"}}},
		{"enum entry", R"J({"Mode": "Run"})J", NoSetup, "Mode + Run\n", 0, {{"Mode", "Run"}}},
		{"enum miss lists three entries, never the last", R"J({"Mode": "Sprint"})J", NoSetup,
			"Mode - Sprint : enum value 'Sprint' not found; valid entries include: Idle, Walk, Run\n", 1, {{"Mode", "Idle"}}},
		{"byte enum through the import", R"J({"LegacyEnum": "TFL_Third"})J", NoSetup, "LegacyEnum + TFL_Third\n", 0, {{"LegacyEnum", "TFL_Third"}}},
		{"unknown field", R"J({"helth": 1})J", NoSetup, "helth -  : unknown field 'helth' on TessaronReflectionFixture\n", 1, {}},
		{"accepted writes stand beside a refused one", R"J({"IntValue": 7, "helth": 1})J", NoSetup,
			"IntValue + 7.0\nhelth -  : unknown field 'helth' on TessaronReflectionFixture\n", 1, {{"IntValue", "7"}}},
		{"struct merged member by member", R"J({"Nested": {"Inner": {"Score": 5}}})J",
			[](auto& F) { F.Nested.Inner.Label = TEXT("kept"); F.Nested.Inner.Score = 1; },
			"Nested.Inner.Score + 5.0\nNested.Inner + {1 fields}\nNested + {1 fields}\n", 0, {}},
		{"empty object changes nothing", R"J({"Nested": {"Inner": {}}})J", [](auto& F) { F.Nested.Inner.Score = 3; },
			"Nested.Inner + {}\nNested + {1 fields}\n", 0, {}},
		{"unknown nested member", R"J({"Nested": {"Inner": {"Scor": 5}}})J", NoSetup,
			"Nested.Inner.Scor -  : unknown field 'Scor' on TessaronFixtureInner\n"
			"Nested.Inner - {1 fields} : 1 nested write(s) failed\n"
			"Nested - {1 fields} : 1 nested write(s) failed\n", 3, {}},
		{"struct from its import text replaces it", R"J({"Location": "(X=1,Y=2,Z=3)"})J", NoSetup, "Location + (X=1,Y=2,Z=3)\n", 0,
			{{"Location", "(X=1.000000,Y=2.000000,Z=3.000000)"}}},
		{"array replaced", R"J({"Numbers": [1, 2]})J", [](auto& F) { F.Numbers = {9, 9, 9}; },
			"Numbers[0] + 1.0\nNumbers[1] + 2.0\nNumbers + [2 elements]\n", 0, {{"Numbers", "(1,2)"}}},
		{"array from its import text", R"J({"Numbers": "(4,5)"})J", NoSetup, "Numbers + (4,5)\n", 0, {{"Numbers", "(4,5)"}}},
		{"array given a number", R"J({"Numbers": 7})J", [](auto& F) { F.Numbers = {9}; },
			"Numbers -  : expected a JSON array or an import-text string such as (Element1,Element2)\n", 1, {{"Numbers", "(9)"}}},
		{"array import text refused", R"J({"Numbers": "(1,"})J", [](auto& F) { F.Numbers = {9}; },
			"Numbers - (1, : ImportText rejected '(1,'", 1, {{"Numbers", "(9)"}}},
		{"array of structs", R"J({"InnerArray": [{"Score": 1}, {"Label": "b"}]})J", NoSetup,
			"InnerArray[0].Score + 1.0\nInnerArray[0] + {1 fields}\nInnerArray[1].Label + b\nInnerArray[1] + {1 fields}\nInnerArray + [2 elements]\n",
			0, {{"InnerArray", "((Score=1,Label=\"\",Weight=1.000000,Tags=()),(Score=0,Label=\"b\",Weight=1.000000,Tags=()))"}}},
		{"set collapses duplicates", R"J({"IntSet": [1, 1, 2]})J", NoSetup,
			"IntSet{#0} + 1.0\nIntSet{#1} + 1.0\nIntSet{#2} + 2.0\nIntSet + {2 unique elements}\n", 0, {{"IntSet", "(1,2)"}}},
		{"set given an object", R"J({"IntSet": {}})J", NoSetup,
			"IntSet -  : expected a JSON array or an import-text string such as (Element1,Element2)\n", 1, {}},
		{"map replaced, keys imported from member names", R"J({"IntToString": {"3": "c", "4": "d"}})J", [](auto& F) { F.IntToString.Add(1, TEXT("a")); },
			"IntToString{key#0} + 3\nIntToString{val#0} + c\nIntToString{key#1} + 4\nIntToString{val#1} + d\nIntToString + {2 entries}\n", 0,
			{{"IntToString", "((3,\"c\"),(4,\"d\"))"}}},
		{"map of structs: nested rows come before the key row", R"J({"NameToInner": {"a": {"Score": 2}}})J", NoSetup,
			"NameToInner{val#0}.Score + 2.0\nNameToInner{key#0} + a\nNameToInner{val#0} + {1 fields}\nNameToInner + {1 entries}\n", 0,
			{{"NameToInner", "((\"a\",(Score=2)))"}}},
		{"map from its import text", R"J({"StringToInt": "((\"a\",1))"})J", NoSetup, "StringToInt + ((\"a\",1))\n", 0,
			{{"StringToInt", "((\"a\",1))"}}},
		{"set from its import text", R"J({"NameSet": "(x,y)"})J", NoSetup, "NameSet + (x,y)\n", 0, {{"NameSet", "(\"x\",\"y\")"}}},
		{"map given an array", R"J({"StringToInt": [1]})J", NoSetup,
			"StringToInt -  : expected a JSON object or an import-text string such as ((Key1,Value1),(Key2,Value2))\n", 1, {}},
		{"hard reference", R"J({"MeshRef": "/Game/Fixture/Meshes/Cube.Cube"})J", NoSetup, "MeshRef + /Game/Fixture/Meshes/Cube.Cube\n", 0,
			{{"MeshRef", "/Script/TessaronFixtures.TessaronFixtureMesh'/Game/Fixture/Meshes/Cube.Cube'"}}},
		{"empty path clears a hard reference", R"J({"MeshRef": ""})J", [this](auto& F) { F.MeshRef = Cube; }, "MeshRef + \n", 0,
			{{"MeshRef", "None"}}},
		{"hard reference to an asset of another class", R"J({"MeshRef": "/Game/Fixture/Materials/Rock.Rock"})J", [this](auto& F) { F.MeshRef = Cube; },
			"MeshRef - /Game/Fixture/Materials/Rock.Rock : hard ref '/Game/Fixture/Materials/Rock.Rock' did not resolve to a TessaronFixtureMesh\n", 1,
			{{"MeshRef", "/Script/TessaronFixtures.TessaronFixtureMesh'/Game/Fixture/Meshes/Cube.Cube'"}}},
		{"class reference outside its meta class", R"J({"AssetClass": "/Script/TessaronFixtures.TessaronFixturePlainObject"})J", NoSetup,
			"AssetClass - /Script/TessaronFixtures.TessaronFixturePlainObject : hard ref '/Script/TessaronFixtures.TessaronFixturePlainObject' did not resolve to a TessaronFixtureAsset\n",
			1, {{"AssetClass", "None"}}},
		{"class reference", R"J({"AssetClass": "/Script/TessaronFixtures.TessaronFixtureMesh"})J", NoSetup,
			"AssetClass + /Script/TessaronFixtures.TessaronFixtureMesh\n", 0,
			{{"AssetClass", "/Script/CoreUObject.Class'/Script/TessaronFixtures.TessaronFixtureMesh'"}}},
		{"soft reference", R"J({"SoftMesh": "/Game/Fixture/Meshes/Cube.Cube"})J", NoSetup, "SoftMesh + /Game/Fixture/Meshes/Cube.Cube\n", 0,
			{{"SoftMesh", "/Game/Fixture/Meshes/Cube.Cube"}}},
		{"soft class reference", R"J({"SoftAssetClass": "/Script/TessaronFixtures.TessaronFixtureMesh"})J", NoSetup,
			"SoftAssetClass + /Script/TessaronFixtures.TessaronFixtureMesh\n", 0,
			{{"SoftAssetClass", "/Script/TessaronFixtures.TessaronFixtureMesh"}}},
		{"None clears a soft reference", R"J({"SoftMesh": "None"})J",
			[](auto& F) { F.SoftMesh = TSoftObjectPtr<UTessaronFixtureMesh>(FSoftObjectPath(TEXT("/Game/Fixture/Meshes/Cube.Cube"))); },
			"SoftMesh + None\n", 0, {{"SoftMesh", ""}}},
		{"gameplay tag", R"J({"GameplayTag": "Fixture.Ability.Attack"})J", NoSetup, "GameplayTag + Fixture.Ability.Attack\n", 0,
			{{"GameplayTag", "(TagName=\"Fixture.Ability.Attack\")"}}},
		{"gameplay tag cleared on request", R"J({"GameplayTag": "None"})J",
			[](auto& F) { F.GameplayTag = FGameplayTag::RequestGameplayTag(TEXT("Fixture.Ability.Defend")); }, "GameplayTag + None\n", 0, {{"GameplayTag", "(TagName=\"None\")"}}},
	};

	ExpectRows(Cases);
}

TEST_F(WalkerTree, CurrentValuesAreThePreviousText)
{
	Fixture->IntValue = 12;
	Fixture->Mode = ETessaronFixtureMode::Walk;
	Fixture->MeshRef = Cube;
	// The rows follow the order of the JSON members, and the indexes below rely on that.
	const FDryRunReport Report = Write(R"J({"IntValue": 1, "Mode": "Run", "MeshRef": "", "Name": "x"})J");
	// Stops the test on a wrong count, since the lines below index the rows directly.
	ASSERT_EQ(Report.FieldWrites.Num(), 4);
	EXPECT_EQ(ToUtf8(Report.FieldWrites[0].CurrentValue), "12");
	EXPECT_EQ(ToUtf8(Report.FieldWrites[1].CurrentValue), "Walk");
	// The report gives a hard reference as its bare path. The export text that Field returns would
	// put the class in front and quote the path.
	EXPECT_EQ(ToUtf8(Report.FieldWrites[2].CurrentValue), "/Game/Fixture/Meshes/Cube.Cube");
	EXPECT_EQ(ToUtf8(Report.FieldWrites[3].CurrentValue), "");
}

// A refused row keeps the pass from applying, in permissive writes as in strict ones.
TEST_F(WalkerTree, RefusedRowsNeverReportThePassAsApplied)
{
	// Both modes run the same three writes, and the expectations do not depend on the mode:
	// strictness must not change what counts as an error here.
	for (const bool bStrict : {false, true})
	{
		SCOPED_TRACE(bStrict ? "strict" : "permissive");
		Fixture = NewFixture();
		const FDryRunReport Unknown = Write(R"J({"IntValue": 3, "helth": 1})J", bStrict);
		EXPECT_EQ(Unknown.Errors, 1);
		EXPECT_FALSE(Unknown.bWouldApply);
		EXPECT_EQ(Fixture->IntValue, 3) << "the accepted write is in the value; the adapter does not persist it";

		const FDryRunReport Mismatch = Write(R"J({"Numbers": [1, "x"]})J", bStrict);
		// One bad element costs two rows, Numbers[1] and Numbers itself, since the array's own row
		// fails along with its element.
		EXPECT_EQ(Mismatch.Errors, 2);
		EXPECT_FALSE(Mismatch.bWouldApply);

		// A following write without refusals reports success again, so the earlier errors belong
		// to their own reports and do not stick to the fixture.
		const FDryRunReport Clean = Write(R"J({"IntValue": 4})J", bStrict);
		EXPECT_EQ(Clean.Errors, 0);
		EXPECT_TRUE(Clean.bWouldApply);
	}
}

// A container is replaced only when every element is accepted; a refused element leaves it as it was.
TEST_F(WalkerTree, RefusedContainerWritesLeaveTheContainerAsItWas)
{
	// Each container starts with contents that differ from what is sent, so a partial write, a
	// cleared container and an untouched one can be told apart.
	Fixture->Numbers = {9, 8};
	Fixture->IntSet = {5};
	Fixture->StringToInt.Add(TEXT("keep"), 3);
	Fixture->InnerArray.SetNum(1);
	Fixture->InnerArray[0].Label = TEXT("old");
	// The four containers go in one tree, which also shows that a refusal in one does not stop the
	// walk before the next.
	const FDryRunReport Report = Write(R"J({
		"Numbers": [1, "x", 3],
		"IntSet": [1, "y"],
		"StringToInt": {"a": 1, "b": "x"},
		"InnerArray": [{"Label": "new"}, {"Nope": 1}]
	})J");
	// Elements after a refused one are still tried, so a caller sees all the mistakes at once:
	// Numbers[2] is accepted after Numbers[1] failed. The summary counts differ in kind. The array
	// states the 3 elements sent, while the set states the 1 element it had gathered when the
	// other was refused.
	EXPECT_EQ(Rows(Report),
		"Numbers[0] + 1.0\n"
		"Numbers[1] - x : ImportText rejected 'x'\n"
		"Numbers[2] + 3.0\n"
		"Numbers - [3 elements] : 1 element write(s) failed\n"
		"IntSet{#0} + 1.0\n"
		"IntSet{#1} - y : ImportText rejected 'y'\n"
		"IntSet - {1 unique elements} : 1 set write(s) failed\n"
		"StringToInt{key#0} + a\n"
		"StringToInt{val#0} + 1.0\n"
		"StringToInt{key#1} + b\n"
		"StringToInt{val#1} - x : ImportText rejected 'x'\n"
		"StringToInt - {2 entries} : 1 map write(s) failed\n"
		"InnerArray[0].Label + new\n"
		"InnerArray[0] + {1 fields}\n"
		"InnerArray[1].Nope -  : unknown field 'Nope' on TessaronFixtureInner\n"
		"InnerArray[1] - {1 fields} : 1 nested write(s) failed\n"
		"InnerArray - [2 elements] : 1 element write(s) failed\n");
	// Two rows for each of Numbers, IntSet and StringToInt, and three for InnerArray, where the
	// unknown member, its element and the array are all refused.
	EXPECT_EQ(Report.Errors, 9);
	EXPECT_EQ(Field("Numbers"), "(9,8)");
	EXPECT_EQ(Field("IntSet"), "(5)");
	EXPECT_EQ(Field("StringToInt"), "((\"keep\",3))");
	// InnerArray[0].Label was reported as accepted, yet the old label is still there: accepted
	// element rows take effect only if the whole array does.
	EXPECT_EQ(Field("InnerArray"), "((Score=0,Label=\"old\",Weight=1.000000,Tags=()))");
}

// A soft path that loads nothing and an unregistered tag are refused; the field keeps its value.
TEST_F(WalkerTree, UnresolvableSoftPathsAndUnregisteredTagsAreRefused)
{
	struct FCase
	{
		const char* Json;
		const char* Field;
		const char* Reason;
	};
	// The same unregistered tag is sent as a bare name, as a struct's import text and as a JSON
	// object, because each form takes a different way into the field. In the tag container one
	// registered tag stands beside an unregistered one, and the second alone must be enough to
	// refuse the text.
	const std::vector<FCase> Refused = {
		{R"J({"SoftMesh": "/Game/Fixture/Meshes/Missing.Missing"})J", "SoftMesh",
			"Soft-ref '/Game/Fixture/Meshes/Missing.Missing' failed: no object loads from that path"},
		{R"J({"SoftAny": "/Game/Nowhere/Thing"})J", "SoftAny", "Soft-ref '/Game/Nowhere/Thing' failed: no object loads from that path"},
		{R"J({"GameplayTag": "Fixture.Ability.Fly"})J", "GameplayTag", "gameplay tag 'Fixture.Ability.Fly' is not registered"},
		{R"J({"GameplayTag": "(TagName=\"Fixture.Ability.Fly\")"})J", "GameplayTag", "gameplay tag 'Fixture.Ability.Fly' is not registered"},
		{R"J({"GameplayTag": {"TagName": "Fixture.Ability.Fly"}})J", "GameplayTag", "gameplay tag 'Fixture.Ability.Fly' is not registered"},
		{R"J({"GameplayTags": "(GameplayTags=((TagName=\"Fixture.Status.Burning\"),(TagName=\"Fixture.Status.Frozen\")))"})J", "GameplayTags",
			"gameplay tag 'Fixture.Status.Frozen' is not registered"},
	};
	for (const FCase& Case : Refused)
	{
		SCOPED_TRACE(Case.Json);
		Fixture = NewFixture();
		// The fields start from valid, non-empty values. Starting empty, a field that had been
		// cleared by the refusal would look the same as one that was kept.
		Fixture->SoftMesh = TSoftObjectPtr<UTessaronFixtureMesh>(FSoftObjectPath(TEXT("/Game/Fixture/Meshes/Cube.Cube")));
		Fixture->SoftAny = TSoftObjectPtr<UObject>(FSoftObjectPath(TEXT("/Game/Fixture/Materials/Rock.Rock")));
		Fixture->GameplayTag = FGameplayTag::RequestGameplayTag(TEXT("Fixture.Ability.Attack"));
		Fixture->GameplayTags = FGameplayTagContainer(FGameplayTag::RequestGameplayTag(TEXT("Fixture.Ability.Defend")));
		const std::string Before = Field(Case.Field);

		const FDryRunReport Report = Write(Case.Json);
		// Last needs at least one row, so an empty report has to stop the test here.
		ASSERT_FALSE(Report.FieldWrites.IsEmpty());
		// A struct's own row follows those of its members, so the last row is the field's even
		// when the JSON object form adds one for TagName first.
		const FBulkFillFieldWrite& Row = Report.FieldWrites.Last();
		EXPECT_FALSE(Row.bOk);
		EXPECT_EQ(ToUtf8(Row.Reason), Case.Reason);
		EXPECT_FALSE(Report.bWouldApply);
		EXPECT_EQ(Field(Case.Field), Before) << "the field keeps its value";
	}

	// Registered tags, and soft paths to assets on disk or in memory, are taken.
	Fixture = NewFixture();
	// The accepted forms mirror the refused ones, so the refusals above can be put down to the
	// names and not to the shape of the JSON.
	const FDryRunReport Accepted = Write(R"J({
		"GameplayTag": {"TagName": "Fixture.Status.Burning"},
		"GameplayTags": "(GameplayTags=((TagName=\"Fixture.Ability.Attack\")))",
		"SoftAny": "/Game/Fixture/Materials/Rock.Rock"
	})J");
	EXPECT_EQ(Accepted.Errors, 0) << Rows(Accepted);
	EXPECT_EQ(Fixture->GameplayTag.ToString(), TEXT("Fixture.Status.Burning"));
	EXPECT_EQ(Fixture->GameplayTags.Num(), 1);
	EXPECT_EQ(Field("SoftAny"), "/Game/Fixture/Materials/Rock.Rock");
}

// A number the field cannot hold (out of range, a fraction into an integer, text after the digits) is refused
// and the field keeps its value.
TEST_F(WalkerTree, NumbersTheFieldCannotHoldAreRefused)
{
	// Whole numbers are checked by storing and reading back. A byte keeps the remainder by 256, so
	// 300 reads 44, 256 reads 0 and -1 reads 255. 4294967296 is 2 to the 32nd and reads 0 from an
	// int32. A fraction is refused before that, and so is text left over after the digits, apart
	// from blanks. The float case has no final newline, so only the beginning of its reason is
	// compared.
	const std::vector<FTreeCase> Cases = {
		{"out of a byte's range", R"J({"ByteValue": 300})J", [](auto& F) { F.ByteValue = 7; },
			"ByteValue - 300.0 : write-verify int failed: wrote 300 read 44\n", 1, {{"ByteValue", "7"}}},
		{"negative into an unsigned field", R"J({"ByteValue": -1})J", [](auto& F) { F.ByteValue = 7; },
			"ByteValue - -1.0 : write-verify int failed: wrote -1 read 255\n", 1, {{"ByteValue", "7"}}},
		{"a fraction into an integer", R"J({"IntValue": 5.7})J", [](auto& F) { F.IntValue = 4; },
			"IntValue - 5.7 : number 5.7 has a fraction; the field holds whole numbers\n", 1, {{"IntValue", "4"}}},
		{"out of an int32's range", R"J({"IntValue": 4294967296})J", [](auto& F) { F.IntValue = 4; },
			"IntValue - 4294967296.0 : write-verify int failed: wrote 4294967296 read 0\n", 1, {{"IntValue", "4"}}},
		{"out of a float's range", R"J({"FloatValue": 1e39})J", [](auto& F) { F.FloatValue = 3; },
			"FloatValue - 999999999999999939709166371603178586112.0 : write-verify float failed", 1, {{"FloatValue", "3.000000"}}},
		{"numeric text out of range", R"J({"ByteValue": "256"})J", [](auto& F) { F.ByteValue = 7; },
			"ByteValue - 256 : write-verify int failed: wrote 256 read 0\n", 1, {{"ByteValue", "7"}}},
		{"text with a number first and more after it", R"J({"IntValue": "12abc"})J", [](auto& F) { F.IntValue = 4; },
			"IntValue - 12abc : ImportText left 'abc' unread in '12abc'\n", 1, {{"IntValue", "4"}}},
		{"trailing blanks are read as nothing", R"J({"IntValue": "12  "})J", [](auto& F) { F.IntValue = 4; },
			"IntValue + 12  \n", 0, {{"IntValue", "12"}}},
		{"whole numbers as floats and in range are taken", R"J({"IntValue": 5.0, "ByteValue": 255, "DoubleValue": 0.1})J", NoSetup,
			"IntValue + 5.0\nByteValue + 255.0\nDoubleValue + 0.1\n", 0, {{"IntValue", "5"}, {"ByteValue", "255"}}},
		{"a refused element keeps the array", R"J({"Numbers": [1, 2.5]})J", [](auto& F) { F.Numbers = {9}; },
			"Numbers[0] + 1.0\nNumbers[1] - 2.5 : number 2.5 has a fraction; the field holds whole numbers\n"
			"Numbers - [2 elements] : 1 element write(s) failed\n", 2, {{"Numbers", "(9)"}}},
	};
	ExpectRows(Cases);
}

// A number written as text takes the same checks as a JSON number whatever its form (exponent, hex): beyond
// the field's range or not finite it is refused and the field keeps its value; in range it is written.
TEST_F(WalkerTree, NumberTextsInAnyFormAreCheckedLikeNumbers)
{
	// The form of the text must not get it past the checks. 0xFFFFFFFFF is 68719476735, whose low
	// 32 bits are all ones and read back as -1, and 0x1FF is 511, which leaves 255 in a byte.
	// Inside a struct or list text the reason gives the way to the member, with elements counted
	// from 0: [1].Score is the second struct's Score. List texts add a hint on the accepted forms.
	// An accepted row shows the text as it was sent, blanks included.
	const std::vector<FTreeCase> Cases = {
		{"exponent text beyond a float", R"J({"FloatValue": "1e39"})J", [](auto& F) { F.FloatValue = 3; },
			"FloatValue - 1e39 : write-verify float failed: wrote 999999999999999939709166371603178586112.000000 read inf\n", 1,
			{{"FloatValue", "3.000000"}}},
		{"hex text beyond an int32", R"J({"IntValue": "0xFFFFFFFFF"})J", [](auto& F) { F.IntValue = 4; },
			"IntValue - 0xFFFFFFFFF : write-verify int failed: wrote 68719476735 read -1\n", 1, {{"IntValue", "4"}}},
		{"hex text beyond a byte", R"J({"ByteValue": "0x1FF"})J", [](auto& F) { F.ByteValue = 7; },
			"ByteValue - 0x1FF : write-verify int failed: wrote 511 read 255\n", 1, {{"ByteValue", "7"}}},
		{"exponent text that is infinite as a double", R"J({"DoubleValue": "1e999"})J", [](auto& F) { F.DoubleValue = 2; },
			"DoubleValue - 1e999 : number inf is not finite\n", 1, {{"DoubleValue", "2.000000"}}},
		{"a fraction in exponent form into an integer", R"J({"IntValue": "1e-1"})J", [](auto& F) { F.IntValue = 4; },
			"IntValue - 1e-1 : number 0.1 has a fraction; the field holds whole numbers\n", 1, {{"IntValue", "4"}}},
		{"words are no numbers", R"J({"FloatValue": "inf"})J", [](auto& F) { F.FloatValue = 3; }, "FloatValue - inf : ImportText rejected 'inf'", 1,
			{{"FloatValue", "3.000000"}}},
		{"a struct text with a number beyond a float member", R"J({"LocationF": "(X=1,Y=1e39,Z=0)"})J", NoSetup,
			"LocationF - (X=1,Y=1e39,Z=0) : '(X=1,Y=1e39,Z=0)' makes Y a number outside the range of its field\n", 1,
			{{"LocationF", "(X=0.000000,Y=0.000000,Z=0.000000)"}}},
		{"a struct text with a number beyond a double in a nested member", R"J({"Transform": "(Scale3D=(X=1,Y=1,Z=-1e400))"})J", NoSetup,
			"Transform - (Scale3D=(X=1,Y=1,Z=-1e400)) : '(Scale3D=(X=1,Y=1,Z=-1e400))' makes Scale3D.Z a number outside the range of its field\n", 1, {}},
		{"a struct text with a whole number beyond its member", R"J({"Nested": "(Inner=(Score=99999999999))"})J", NoSetup,
			"Nested - (Inner=(Score=99999999999)) : '(Inner=(Score=99999999999))' makes Inner.Score a number outside the range of its field\n", 1, {}},
		{"a struct text whose number runs on into words", R"J({"Nested": "(Inner=(Score=99999999999 points))"})J", NoSetup,
			"Nested - (Inner=(Score=99999999999 points)) : '(Inner=(Score=99999999999 points))' makes Inner.Score a number outside the range of its field\n", 1, {}},
		{"an array text of structs, one beyond its member", R"J({"InnerArray": "((Score=1),(Score=99999999999))"})J", NoSetup,
			"InnerArray - ((Score=1),(Score=99999999999)) : '((Score=1),(Score=99999999999))' makes [1].Score a number outside the range of its field (a container accepts a JSON array or an import-text string such as (Element1,Element2))\n", 1,
			{{"InnerArray", "()"}}},
		{"an array text of structs naming a member they lack", R"J({"InnerArray": "((Scroe=1))"})J", NoSetup,
			"InnerArray - ((Scroe=1)) : '((Scroe=1))' names [0].Scroe, which struct TessaronFixtureInner has no member of (a container accepts a JSON array or an import-text string such as (Element1,Element2))\n", 1, {{"InnerArray", "()"}}},
		{"an array or set text of whole numbers beyond them", R"J({"Numbers": "(1,99999999999)", "IntSet": "(0x100000000)"})J", NoSetup,
			"Numbers - (1,99999999999) : '(1,99999999999)' makes [1] a number outside the range of its field (a container accepts a JSON array or an import-text string such as (Element1,Element2))\n"
			"IntSet - (0x100000000) : '(0x100000000)' makes [0] a number outside the range of its field (a container accepts a JSON array or an import-text string such as (Element1,Element2))\n", 2, {{"Numbers", "()"}, {"IntSet", "()"}}},
		{"a struct text naming a member the struct lacks", R"J({"Location": "(X=1,Q=2)"})J", NoSetup,
			"Location - (X=1,Q=2) : '(X=1,Q=2)' names Q, which struct Vector has no member of\n", 1,
			{{"Location", "(X=0.000000,Y=0.000000,Z=0.000000)"}}},
		{"forms in range are written", R"J({"IntValue": "0x10", "Int64Value": "-0x8", "FloatValue": "2.5e3", "DoubleValue": " 1.5f "})J", NoSetup,
			"IntValue + 0x10\nInt64Value + -0x8\nFloatValue + 2.5e3\nDoubleValue +  1.5f \n", 0,
			{{"IntValue", "16"}, {"Int64Value", "-8"}, {"FloatValue", "2500.000000"}, {"DoubleValue", "1.500000"}}},
	};
	ExpectRows(Cases);
}

// A JSON object naming a member the struct does not have is refused naming it, in an engine struct as in a
// nested one, and the struct keeps its value; members named in another letter case are written.
TEST_F(WalkerTree, AMemberTheStructDoesNotHaveIsRefusedInJsonToo)
{
	// A struct is kept or changed as a whole. With x, y and z accepted and w unknown, Location
	// still holds 7, 8 and 9, and the refusal spreads outward: in the second case
	// Nested.Inner.Score was accepted but stays 1 because its sibling Offset failed inside the
	// same Nested. Row paths repeat the spelling of the JSON, so x and X give different rows for
	// the same member.
	const std::vector<FTreeCase> Cases = {
		{"a vector with a fourth member", R"J({"Location": {"x": 1, "y": 2, "z": 3, "w": 4}})J", [](auto& F) { F.Location = FVector(7, 8, 9); },
			"Location.x + 1.0\nLocation.y + 2.0\nLocation.z + 3.0\nLocation.w -  : unknown field 'w' on Vector\n"
			"Location - {4 fields} : 1 nested write(s) failed\n", 2,
			{{"Location", "(X=7.000000,Y=8.000000,Z=9.000000)"}}},
		{"a vector inside a nested struct", R"J({"Nested": {"Inner": {"Score": 5}, "Offset": {"X": 1, "Y": 2, "Z": 3, "W": 4}}})J",
			[](auto& F) { F.Nested.Inner.Score = 1; F.Nested.Offset = FVector(7, 8, 9); },
			"Nested.Inner.Score + 5.0\nNested.Inner + {1 fields}\n"
			"Nested.Offset.X + 1.0\nNested.Offset.Y + 2.0\nNested.Offset.Z + 3.0\nNested.Offset.W -  : unknown field 'W' on Vector\n"
			"Nested.Offset - {4 fields} : 1 nested write(s) failed\nNested - {2 fields} : 1 nested write(s) failed\n", 3,
			{{"Nested", "(Inner=(Score=1,Label=\"\",Weight=1.000000,Tags=()),Items=(),Counts=(),Offset=(X=7.000000,Y=8.000000,Z=9.000000),Mode=Walk,TransientCache=0)"}}},
		{"an array element", R"J({"Points": [{"x": 1, "y": 2, "z": 3, "q": 0}]})J", [](auto& F) { F.Points = {FVector(7, 8, 9)}; },
			"Points[0].x + 1.0\nPoints[0].y + 2.0\nPoints[0].z + 3.0\nPoints[0].q -  : unknown field 'q' on Vector\n"
			"Points[0] - {4 fields} : 1 nested write(s) failed\nPoints - [1 elements] : 1 element write(s) failed\n", 3,
			{{"Points", "((X=7.000000,Y=8.000000,Z=9.000000))"}}},
		// The ordinary shapes, members named in either letter case; members not sent keep their values.
		{"a vector in lower case", R"J({"Location": {"x": 1, "y": 2, "z": 3}})J", NoSetup,
			"Location.x + 1.0\nLocation.y + 2.0\nLocation.z + 3.0\nLocation + {3 fields}\n", 0, {{"Location", "(X=1.000000,Y=2.000000,Z=3.000000)"}}},
		{"a vector in upper case", R"J({"Location": {"X": 1, "Y": 2, "Z": 3}})J", NoSetup,
			"Location.X + 1.0\nLocation.Y + 2.0\nLocation.Z + 3.0\nLocation + {3 fields}\n", 0, {{"Location", "(X=1.000000,Y=2.000000,Z=3.000000)"}}},
		{"a nested struct merged", R"J({"Nested": {"Offset": {"Y": 5}}})J", [](auto& F) { F.Nested.Inner.Score = 4; F.Nested.Offset = FVector(7, 8, 9); },
			"Nested.Offset.Y + 5.0\nNested.Offset + {1 fields}\nNested + {1 fields}\n", 0,
			{{"Nested", "(Inner=(Score=4,Label=\"\",Weight=1.000000,Tags=()),Items=(),Counts=(),Offset=(X=7.000000,Y=5.000000,Z=9.000000),Mode=Walk,TransientCache=0)"}}},
	};
	ExpectRows(Cases);
}

// A float field holds the float nearest to the number; the read-back compares with that, so ordinary values
// (every one-decimal value in [4096, 8192) and larger ones) are written, as numbers and as number texts.
TEST_F(WalkerTree, FloatFieldsHoldTheNearestFloatOfAnyOrdinaryValue)
{
	std::vector<double> Values;
	// Counting in whole tenths gives 40960 values from 4096.0 to 8191.9. Adding 0.1 again and
	// again would build up rounding errors and drift away from the one-decimal values meant here.
	for (int32 Tenths = 40960; Tenths < 81920; ++Tenths)
	{
		Values.push_back(Tenths / 10.0);
	}
	// These go beyond the swept range. 16777217 is 2 to the 24th plus 1, the first whole number a
	// float cannot hold, so its nearest float is 16777216. 3.0e38 lies just under the largest
	// float, and the last value checks a negative number.
	for (const double Value : {8192.1, 12345.6, 65536.7, 1048576.3, 16777217.0, 123456789.1, 3.0e38, -5000.3})
	{
		Values.push_back(Value);
	}
	int32 Refused = 0;
	for (size_t Index = 0; Index < Values.size(); ++Index)
	{
		const double Value = Values[Index];
		// Every value as a number; one in sixteen (and the large ones) as number text too.
		for (const bool bAsText : {false, true})
		{
			// Every sixteenth value below 8192 is also sent as text, which keeps the sweep short
			// while the second way in is still covered across the whole range.
			if (bAsText && Index % 16 != 0 && Value < 8192.0)
			{
				continue;
			}
			// The members are set directly instead of parsed from a literal, so the number arrives
			// as exactly the double in Values.
			TSharedPtr<FJsonObject> Members = MakeShared<FJsonObject>();
			if (bAsText)
			{
				Members->SetStringField(TEXT("FloatValue"), FString::Printf(TEXT("%.1f"), Value));
			}
			else
			{
				Members->SetNumberField(TEXT("FloatValue"), Value);
			}
			// Calls the walker itself because Write accepts only JSON text. The fixture is reused
			// between values, as each write replaces the one field under test.
			const FDryRunReport Report = FTessaronReflectionWalker::WriteTree(Members, UTessaronReflectionFixture::StaticClass(), Fixture, Fixture, FBulkFillSpec());
			// The cast rounds to the nearest float, which is the value the field should hold.
			// Comparing with the double itself would fail for 4096.1 and any other value a float
			// cannot represent.
			if (Report.Errors != 0 || Fixture->FloatValue != static_cast<float>(Value))
			{
				ADD_FAILURE() << Value << (bAsText ? " as text: " : ": ") << Rows(Report);
				// Stops after five failures, since a broken comparison would otherwise print tens
				// of thousands of lines.
				if (++Refused == 5)
				{
					return;
				}
			}
		}
	}
}

// A bool or an enum byte takes a JSON number as its whole number; a number that is no value of the enum is
// refused like a name that is none.
TEST_F(WalkerTree, BoolsAndEnumBytesTakeJsonNumbers)
{
	// The number reaches the import as a whole-number text, which is why the row proposes 2.0
	// while the reason quotes '2'. From 0.5 the import takes the 0 and leaves '.5', so it is
	// refused instead of counting as false. The bit field case also reads the second bit, so a
	// write that disturbs its neighbour shows. For the enum byte 1 is TFL_Second, while 7 names no
	// entry and is refused, whether sent as a number or as text.
	const std::vector<FTreeCase> Cases = {
		{"one is true", R"J({"bEnabled": 1})J", NoSetup, "bEnabled + 1.0\n", 0, {{"bEnabled", "True"}}},
		{"zero is false", R"J({"bEnabled": 0})J", [](auto& F) { F.bEnabled = true; }, "bEnabled + 0.0\n", 0, {{"bEnabled", "False"}}},
		{"a bit field", R"J({"bBitFirst": 1})J", NoSetup, "bBitFirst + 1.0\n", 0, {{"bBitFirst", "True"}, {"bBitSecond", "True"}}},
		{"another number is no bool", R"J({"bEnabled": 2})J", [](auto& F) { F.bEnabled = true; }, "bEnabled - 2.0 : ImportText rejected '2'", 1,
			{{"bEnabled", "True"}}},
		{"a fraction is no bool", R"J({"bEnabled": 0.5})J", NoSetup, "bEnabled - 0.5 : ImportText left '.5' unread in '0.5'\n", 1, {{"bEnabled", "False"}}},
		{"an entry's value", R"J({"LegacyEnum": 1})J", NoSetup, "LegacyEnum + 1.0\n", 0, {{"LegacyEnum", "TFL_Second"}}},
		{"a value of no entry", R"J({"LegacyEnum": 7})J", [](auto& F) { F.LegacyEnum = TFL_Third; },
			"LegacyEnum - 7.0 : '7' is not a value of ETessaronFixtureLegacy\n", 1, {{"LegacyEnum", "TFL_Third"}}},
		{"a number text of no entry", R"J({"LegacyEnum": "9"})J", [](auto& F) { F.LegacyEnum = TFL_Third; },
			"LegacyEnum - 9 : '9' is not a value of ETessaronFixtureLegacy\n", 1, {{"LegacyEnum", "TFL_Third"}}},
		{"names still work", R"J({"LegacyEnum": "TFL_Third"})J", NoSetup, "LegacyEnum + TFL_Third\n", 0, {{"LegacyEnum", "TFL_Third"}}},
	};
	ExpectRows(Cases);
}

// A map key is the whole member name: one the import reads only in part is refused, and so is a member whose
// key is the same key as an earlier member's (which would replace that pair); the map keeps what it held.
TEST_F(WalkerTree, MapKeysAreReadWholeAndNeverMerged)
{
	// Starts the map with one pair whose key none of the cases send, so the expected text tells a
	// kept map from a replaced one.
	const auto Three = [](UTessaronReflectionFixture& F) { F.IntToString = {{3, TEXT("c")}}; };
	// A refused key does not hide its value: the value row still follows as accepted, and the
	// map's own row then fails, which makes two errors. In the second case "1" and "01" are
	// different JSON members but both import as 1. Adding both would silently lose "a", so the
	// later one is refused and the reason quotes the earlier. The last case holds the two ends of
	// the int32 range, to show that the range check does not cut off the limits themselves.
	const std::vector<FTreeCase> Cases = {
		{"half-read key", R"J({"IntToString": {"12abc": "x"}})J", Three,
			"IntToString{key#0} - 12abc : map key '12abc' rejected: 'abc' left unread\nIntToString{val#0} + x\n"
			"IntToString - {1 entries} : 1 map write(s) failed\n",
			2, {{"IntToString", "((3,\"c\"))"}}},
		{"two members, one key", R"J({"IntToString": {"1": "a", "01": "b"}})J", Three,
			"IntToString{key#0} + 1\nIntToString{val#0} + a\nIntToString{key#1} - 01 : map key '01' rejected: the same key as '1'\n"
			"IntToString{val#1} + b\nIntToString - {2 entries} : 1 map write(s) failed\n",
			2, {{"IntToString", "((3,\"c\"))"}}},
		{"blanks around a key are read as nothing", R"J({"IntToString": {" 5 ": "five", "6": "six"}})J", Three,
			"IntToString{key#0} +  5 \nIntToString{val#0} + five\nIntToString{key#1} + 6\nIntToString{val#1} + six\nIntToString + {2 entries}\n", 0,
			{{"IntToString", "((5,\"five\"),(6,\"six\"))"}}},
		{"a number key beyond the key's type, which the import would clamp", R"J({"IntToString": {"99999999999": "x"}})J", Three,
			"IntToString{key#0} - 99999999999 : map key '99999999999' rejected: write-verify int failed: wrote 99999999999 read 1215752191\n"
			"IntToString{val#0} + x\nIntToString - {1 entries} : 1 map write(s) failed\n",
			2, {{"IntToString", "((3,\"c\"))"}}},
		{"the edges of the key's range", R"J({"IntToString": {"-2147483648": "low", "2147483647": "high"}})J", Three,
			"IntToString{key#0} + -2147483648\nIntToString{val#0} + low\nIntToString{key#1} + 2147483647\nIntToString{val#1} + high\n"
			"IntToString + {2 entries}\n",
			0, {{"IntToString", "((-2147483648,\"low\"),(2147483647,\"high\"))"}}},
	};
	ExpectRows(Cases);
}

// Safety: reference texts and object keys go through the asset path check before anything loads.
TEST_F(WalkerTree, ReferenceTextsOutsideAssetPathsAreRefused)
{
	struct FCase
	{
		const char* Field;
		const char* Text;
		// The beginning of the expected reason. The drive-letter rows end at the colon because the
		// rest of the sentence is not pinned down here.
		const char* Reason;
	};
	// The rows go through hard, soft, weak, lazy and interface references, since each kind is a
	// separate property type that could miss the check. The ObjectRef row wraps the path in a
	// class name and quotes, and its reason quotes the inner path alone, so the wrapper is taken
	// off before checking.
	const std::vector<FCase> Cases = {
		{"MeshRef", "/Game/../Secrets/Key.Key", "invalid asset path '/Game/../Secrets/Key.Key': '..' is not allowed"},
		{"MeshRef", "/Game\\Fixture\\Cube.Cube", "invalid asset path '/Game\\Fixture\\Cube.Cube': '\\' is not allowed"},
		{"SoftMesh", "/Game/../Secrets/Key.Key", "invalid asset path '/Game/../Secrets/Key.Key': '..' is not allowed"},
		{"SoftMesh", "C:/Windows/System32/cmd.exe", "invalid asset path 'C:/Windows/System32/cmd.exe': "},
		{"WeakRef", "/Game/../Secrets/Key.Key", "invalid asset path '/Game/../Secrets/Key.Key': '..' is not allowed"},
		{"LazyRef", "/Game\\Fixture\\Cube.Cube", "invalid asset path '/Game\\Fixture\\Cube.Cube': '\\' is not allowed"},
		{"InterfaceRef", "C:/Windows/System32/cmd.exe", "invalid asset path 'C:/Windows/System32/cmd.exe': "},
		{"ObjectRef", "Object'/Game/../Secrets/Key.Key'", "invalid asset path '/Game/../Secrets/Key.Key': '..' is not allowed"},
	};
	for (const FCase& Case : Cases)
	{
		SCOPED_TRACE(std::string(Case.Field) + " " + Case.Text);
		Fixture = NewFixture();
		Fixture->MeshRef = Cube;
		Fixture->SoftMesh = TSoftObjectPtr<UTessaronFixtureMesh>(FSoftObjectPath(TEXT("/Game/Fixture/Meshes/Cube.Cube")));
		const std::string Before = Field(Case.Field);
		// Built with setters rather than parsed, so the backslashes in the texts need no second
		// round of JSON escaping.
		TSharedPtr<FJsonObject> Json = MakeShared<FJsonObject>();
		Json->SetStringField(FromUtf8(Case.Field), FromUtf8(Case.Text));
		FBulkFillSpec Spec;
		const FDryRunReport Report =
			FTessaronReflectionWalker::WriteTree(Json, UTessaronReflectionFixture::StaticClass(), Fixture, Fixture, Spec);
		// The row is read by index below, and a reference refused as text must give just its own
		// row.
		ASSERT_EQ(Report.FieldWrites.Num(), 1);
		EXPECT_FALSE(Report.FieldWrites[0].bOk);
		EXPECT_EQ(ToUtf8(Report.FieldWrites[0].Reason).rfind(Case.Reason, 0), 0u) << ToUtf8(Report.FieldWrites[0].Reason);
		EXPECT_EQ(Field(Case.Field), Before) << "the field keeps its value";
	}

	// Object keys of a map, checked the same way before they are imported.
	Fixture = NewFixture();
	const FDryRunReport Keys = Write(R"J({"MeshToCount": {"/Game/../Secrets/Key.Key": 1}})J");
	// The value 1 is accepted on its own, but the pair is dropped with its key and the map's row
	// fails, so nothing is added.
	EXPECT_EQ(Rows(Keys),
		"MeshToCount{key#0} - /Game/../Secrets/Key.Key : map key '/Game/../Secrets/Key.Key' rejected: "
		"invalid asset path '/Game/../Secrets/Key.Key': '..' is not allowed\n"
		"MeshToCount{val#0} + 1.0\n"
		"MeshToCount - {1 entries} : 1 map write(s) failed\n");
	EXPECT_EQ(Fixture->MeshToCount.Num(), 0);

	// One path serves as a map key and as a reference in the same tree, and both must get through
	// the check that refused the texts above.
	const FDryRunReport Good = Write(R"J({"MeshToCount": {"/Game/Fixture/Meshes/Cube.Cube": 2}, "MeshRef": "/Game/Fixture/Meshes/Cube.Cube"})J");
	EXPECT_EQ(Good.Errors, 0) << Rows(Good);
	EXPECT_EQ(Fixture->MeshToCount.Num(), 1);
}

TEST_F(WalkerTree, EmptyOrNullInputsGiveAnEmptyReport)
{
	FBulkFillSpec Spec;
	// The four writes and three inspections cover an empty tree, a null tree and a null struct,
	// and for writes also a null container. InspectTree has no such case because it takes no
	// container.
	const std::vector<FDryRunReport> Reports = {
		FTessaronReflectionWalker::WriteTree(Tree("{}"), UTessaronReflectionFixture::StaticClass(), Fixture, Fixture, Spec),
		FTessaronReflectionWalker::WriteTree(nullptr, UTessaronReflectionFixture::StaticClass(), Fixture, Fixture, Spec),
		FTessaronReflectionWalker::WriteTree(Tree(R"J({"IntValue": 1})J"), nullptr, Fixture, Fixture, Spec),
		FTessaronReflectionWalker::WriteTree(Tree(R"J({"IntValue": 1})J"), UTessaronReflectionFixture::StaticClass(), nullptr, nullptr, Spec),
		FTessaronReflectionWalker::InspectTree(Tree("{}"), UTessaronReflectionFixture::StaticClass(), Fixture, Spec),
		FTessaronReflectionWalker::InspectTree(nullptr, UTessaronReflectionFixture::StaticClass(), Fixture, Spec),
		FTessaronReflectionWalker::InspectTree(Tree(R"J({"IntValue": 1})J"), nullptr, Fixture, Spec),
	};
	for (const FDryRunReport& Report : Reports)
	{
		EXPECT_TRUE(Report.FieldWrites.IsEmpty());
		EXPECT_EQ(Report.Errors, 0);
		// No errors does not mean success here: a report without rows must not claim that it would
		// apply anything, unlike an accepted write with the same zero error count.
		EXPECT_FALSE(Report.bWouldApply);
	}
	// The trees that do name IntValue were sent with a null struct or a null container, so the
	// value 1 must not have reached the fixture.
	EXPECT_EQ(Fixture->IntValue, 0);
}

TEST_F(WalkerTree, InspectionWritesIntoFreshValuesOnly)
{
	// These differ from both the initial values and the values sent, so reading the caller's
	// object or writing to it would show in the checks below.
	Fixture->IntValue = 42;
	Fixture->Numbers = {7};
	Fixture->Nested.Inner.Label = TEXT("mine");
	const std::string Before = Export(UTessaronReflectionFixture::StaticClass()->FindPropertyByName(TEXT("Nested")), Fixture);

	FBulkFillSpec Spec;
	// The walker is given the type but no address to write to. The fixture is passed along all the
	// same, which is why the checks at the end make sure it was left alone.
	const FDryRunReport Report = FTessaronReflectionWalker::InspectTree(
		Tree(R"J({"IntValue": 5, "Numbers": [1, "x"], "Nested": {"Inner": {"Score": 2}}, "helth": 0, "Mode": "Run"})J"),
		UTessaronReflectionFixture::StaticClass(), Fixture, Spec);
	// The rows have the same form and order as those of a real write, and a refusal does not end
	// the walk: Mode is still inspected after the unknown member.
	EXPECT_EQ(Rows(Report),
		"IntValue + 5.0\n"
		"Numbers[0] + 1.0\n"
		"Numbers[1] - x : ImportText rejected 'x'\n"
		"Numbers - [2 elements] : 1 element write(s) failed\n"
		"Nested.Inner.Score + 2.0\n"
		"Nested.Inner + {1 fields}\n"
		"Nested + {1 fields}\n"
		"helth -  : unknown field 'helth' on TessaronReflectionFixture\n"
		"Mode + Run\n");
	// Numbers[1], the Numbers row that fails with it, and the unknown helth.
	EXPECT_EQ(Report.Errors, 3);
	EXPECT_FALSE(Report.bWouldApply);
	EXPECT_EQ(ToUtf8(Report.FieldWrites[0].CurrentValue), "0") << "the type's initial value, not the caller's";
	// Row 4 is Nested.Inner.Score: IntValue takes one row and Numbers three before it. Row 8 below
	// is Mode, the last.
	EXPECT_EQ(ToUtf8(Report.FieldWrites[4].CurrentValue), "0");
	EXPECT_EQ(ToUtf8(Report.FieldWrites[8].CurrentValue), "Idle");

	EXPECT_EQ(Fixture->IntValue, 42);
	EXPECT_EQ(Field("Numbers"), "(7)");
	EXPECT_EQ(Export(UTessaronReflectionFixture::StaticClass()->FindPropertyByName(TEXT("Nested")), Fixture), Before);

	// Repeated with a tree that has no mistakes, because in the report above the errors alone
	// would explain why nothing would apply.
	const FDryRunReport Clean = FTessaronReflectionWalker::InspectTree(Tree(R"J({"IntValue": 5})J"), UTessaronReflectionFixture::StaticClass(), Fixture, Spec);
	EXPECT_EQ(Clean.Errors, 0);
	EXPECT_FALSE(Clean.bWouldApply) << "a dry run never applies";
}

TEST_F(WalkerTree, UserDefinedStructFieldsByAuthoredNameAndEnumDisplayName)
{
	UUserDefinedStruct* Item = TessaronFixture::ItemStruct();
	// The struct exists only at run time, so there is no C++ type to declare a variable of. Its
	// size comes from the struct, and the memory must be initialized before use, which also sets
	// the default of 100 that the first row reports.
	void* Value = FMemory::Malloc(Item->GetStructureSize(), 16);
	Item->InitializeStruct(Value);

	FBulkFillSpec Spec;
	// The last member is sent in lower case, and the row keeps that spelling. Potion is sent by
	// the entry's display name and stored as the entry's number.
	const FDryRunReport Report = FTessaronReflectionWalker::WriteTree(
		Tree(R"J({"Health": 5, "Potion": "Large Potion", "ratio": 0.5})J"), Item, Value, nullptr, Spec);
	EXPECT_EQ(Rows(Report), "Health + 5.0\nPotion + Large Potion\nratio + 0.5\n");
	EXPECT_EQ(ToUtf8(Report.FieldWrites[0].CurrentValue), "100") << "the field's default";

	// Looked up by the authored name, because the property's own name in such a struct carries a
	// suffix and a plain search for Health would not match it.
	FProperty* Health = FTessaronReflectionWalker::FindPropertyForwarding(Item, TEXT("Health"));
	FProperty* Potion = FTessaronReflectionWalker::FindPropertyForwarding(Item, TEXT("Potion"));
	EXPECT_EQ(*Health->ContainerPtrToValuePtr<int32>(Value), 5);
	// The enum field is a byte, and Large Potion is the entry with the value 1.
	EXPECT_EQ(*Potion->ContainerPtrToValuePtr<uint8>(Value), 1);

	// Members such as strings own memory of their own, so the value has to be destroyed before its
	// block is freed.
	Item->DestroyStruct(Value);
	FMemory::Free(Value);
}

TEST_F(WalkerTree, LeavesFoundByPath)
{
	Fixture->InnerArray.SetNum(2);
	FBulkFillSpec Spec;
	FDryRunReport Report;
	// Resolves to a whole struct element, so the write below goes on through its members. The
	// array must not grow in between, or the address would no longer point at the element.
	const auto Resolved = FTessaronReflectionWalker::ResolvePath(UTessaronReflectionFixture::StaticClass(), Fixture, TEXT("InnerArray[1]"), false, false);
	ASSERT_TRUE(Resolved.bResolved);

	// The parser wants an object at the top, so the value for the leaf is wrapped in a member v
	// and taken out again below.
	const TSharedPtr<FJsonObject> Value = Tree(R"J({"v": {"Score": 8, "Tags": ["a", "b"]}})J");
	// The path passed last is only a label: it starts the paths of the nested rows, while the
	// place written is given by the property and the address. The caller gets the leaf's own row
	// back and has to add it to the report if it is wanted there.
	const FBulkFillFieldWrite Row = FTessaronReflectionWalker::WriteLeaf(Resolved.LeafProperty, Resolved.LeafAddress,
		Value->Values[TEXT("v")], Fixture, Spec, Report, TEXT("InnerArray[1]"));
	EXPECT_TRUE(Row.bOk);
	EXPECT_EQ(ToUtf8(Row.ProposedValue), "{2 fields}");
	EXPECT_EQ(Fixture->InnerArray[1].Score, 8);
	ASSERT_EQ(Fixture->InnerArray[1].Tags.Num(), 2);
	EXPECT_EQ(Rows(Report), "InnerArray[1].Score + 8.0\nInnerArray[1].Tags[0] + a\nInnerArray[1].Tags[1] + b\nInnerArray[1].Tags + [2 elements]\n")
		<< "nested rows only; the leaf's own row is returned";

	// Property, address and value are left out in turn. The first two share one reason, and a
	// missing value has another, because there the target is known and just nothing was sent.
	const FBulkFillFieldWrite NoProperty = FTessaronReflectionWalker::WriteLeaf(nullptr, Resolved.LeafAddress, Value->Values[TEXT("v")],
		Fixture, Spec, Report, TEXT("x"));
	EXPECT_FALSE(NoProperty.bOk);
	EXPECT_EQ(ToUtf8(NoProperty.Reason), "null leaf property or pointer");
	const FBulkFillFieldWrite NoAddress = FTessaronReflectionWalker::WriteLeaf(Resolved.LeafProperty, nullptr, Value->Values[TEXT("v")],
		Fixture, Spec, Report, TEXT("x"));
	EXPECT_EQ(ToUtf8(NoAddress.Reason), "null leaf property or pointer");
	const FBulkFillFieldWrite NoValue = FTessaronReflectionWalker::WriteLeaf(Resolved.LeafProperty, Resolved.LeafAddress, nullptr,
		Fixture, Spec, Report, TEXT("x"));
	EXPECT_EQ(ToUtf8(NoValue.Reason), "null property or json value");
	// The refused row still carries the path it was given, so a caller can tell which of several
	// writes failed.
	EXPECT_EQ(ToUtf8(NoValue.Path), "x");
}

// Safety: the current key and the one sent never appear in a report.
TEST_F(WalkerTree, PasswordFieldsAreWrittenButNotEchoed)
{
	// The field starts filled, so the empty CurrentValue below shows that the old text was held
	// back and not that there was none.
	Fixture->ApiKey = TEXT("sk-old-secret");
	const FDryRunReport Report = Write(R"J({"ApiKey": "sk-new-secret", "Name": "visible"})J");
	ASSERT_EQ(Report.FieldWrites.Num(), 2);
	EXPECT_TRUE(Report.FieldWrites[0].bOk);
	EXPECT_TRUE(Report.FieldWrites[0].CurrentValue.IsEmpty());
	EXPECT_TRUE(Report.FieldWrites[0].ProposedValue.IsEmpty());
	// Leaving the text out of the row must not leave it out of the write, so the field itself is
	// read here.
	EXPECT_EQ(Fixture->ApiKey, TEXT("sk-new-secret"));
	// An ordinary field in the same report is still echoed, so the blanking follows the field and
	// not the whole report.
	EXPECT_EQ(ToUtf8(Report.FieldWrites[1].ProposedValue), "visible");

	FBulkFillSpec Spec;
	// The inspection builds its rows for fresh values, and the text sent must be held back there
	// as well.
	const FDryRunReport DryRun = FTessaronReflectionWalker::InspectTree(Tree(R"J({"SessionToken": "tok"})J"),
		UTessaronReflectionFixture::StaticClass(), Fixture, Spec);
	ASSERT_EQ(DryRun.FieldWrites.Num(), 1);
	EXPECT_TRUE(DryRun.FieldWrites[0].bOk);
	EXPECT_TRUE(DryRun.FieldWrites[0].ProposedValue.IsEmpty());
}

// Tags that arrive as elements of a JSON array are checked one by one.
TEST_F(WalkerTree, TagElementsOfAContainerAreChecked)
{
	Fixture->GameplayTags = FGameplayTagContainer(FGameplayTag::RequestGameplayTag(TEXT("Fixture.Ability.Defend")));
	// The outer name is the container field and the inner one its list of tags, so the elements go
	// through the array code instead of the struct's import text.
	const FDryRunReport Report = Write(R"J({"GameplayTags": {"GameplayTags": ["Fixture.Ability.Attack", "Fixture.Ability.Nope"]}})J");
	EXPECT_EQ(Rows(Report),
		"GameplayTags.GameplayTags[0] + Fixture.Ability.Attack\n"
		"GameplayTags.GameplayTags[1] - Fixture.Ability.Nope : gameplay tag 'Fixture.Ability.Nope' is not registered\n"
		"GameplayTags.GameplayTags - [2 elements] : 1 element write(s) failed\n"
		"GameplayTags - {1 fields} : 1 nested write(s) failed\n");
	// The registered Attack tag was accepted as an element but is not stored: the list is refused
	// whole, and the tag set at the start is still the one present.
	EXPECT_EQ(Fixture->GameplayTags.Num(), 1);
	EXPECT_TRUE(Fixture->GameplayTags.HasTagExact(FGameplayTag::RequestGameplayTag(TEXT("Fixture.Ability.Defend"))));

	// The list's import text: bare names and the struct form.
	for (const char* Json : {R"J({"GameplayTags": {"GameplayTags": "(Fixture.Ability.Attack,Fixture.Ability.Nope)"}})J",
			 R"J({"GameplayTags": {"GameplayTags": "((TagName=\"Fixture.Ability.Nope\"))"}})J"})
	{
		SCOPED_TRACE(Json);
		const FDryRunReport Text = Write(Json);
		// A list given as text has no rows for its elements, so there are two rows: the list
		// first, then the container around it. The first one carries the reason that names the
		// tag.
		ASSERT_EQ(Text.FieldWrites.Num(), 2);
		EXPECT_EQ(ToUtf8(Text.FieldWrites[0].Reason), "gameplay tag 'Fixture.Ability.Nope' is not registered");
		EXPECT_EQ(Fixture->GameplayTags.Num(), 1);
	}
	// An empty list names no unregistered tag and is accepted, so the checks do not stand in the
	// way of clearing the container.
	const FDryRunReport Emptied = Write(R"J({"GameplayTags": "(GameplayTags=(),ParentTags=())"})J");
	EXPECT_EQ(Emptied.Errors, 0) << Rows(Emptied);
	EXPECT_EQ(Fixture->GameplayTags.Num(), 0);
	const FDryRunReport Registered = Write(R"J({"GameplayTags": {"GameplayTags": "(Fixture.Ability.Attack,Fixture.Status.Burning)"}})J");
	EXPECT_EQ(Registered.Errors, 0) << Rows(Registered);
	// Counts the tags in the container's own list, which must be the two that were sent.
	EXPECT_EQ(Fixture->GameplayTags.GetGameplayTagArray().Num(), 2);
}

// Digits and hex into a 64-bit field are read as the whole number they are, not through a double: the
// extremes of both fields go in and 1234567890123456789 is stored as itself. A JSON number past 2^53 has lost
// its last digits in the JSON layer (a double) before it arrives: refused, never stored rounded.
TEST_F(WalkerTree, WholeNumbersOf64BitsAreReadExactly)
{
	// The limits are met from both sides: 9223372036854775807 is stored and the next number is
	// refused, and 0x10000000000000000 is 2 to the 64th, one more than a uint64 holds.
	// 9007199254740993 is 2 to the 53rd plus 1. As a double it becomes 9007199254740992, which the
	// row shows, so what the sender meant can no longer be told. The last case stays one below
	// that bound and is taken as a plain number.
	const std::vector<FTreeCase> Cases = {
		{"decimal text", R"J({"Int64Value": "1234567890123456789"})J", NoSetup, "Int64Value + 1234567890123456789\n", 0,
			{{"Int64Value", "1234567890123456789"}}},
		{"the largest values as decimal and hex", R"J({"Int64Value": "0x7FFFFFFFFFFFFFFF", "UInt64Value": "18446744073709551615"})J", NoSetup,
			"Int64Value + 0x7FFFFFFFFFFFFFFF\nUInt64Value + 18446744073709551615\n", 0,
			{{"Int64Value", "9223372036854775807"}, {"UInt64Value", "18446744073709551615"}}},
		{"the smallest int64, and 2^63 into a uint64", R"J({"Int64Value": "-9223372036854775808", "UInt64Value": "0x8000000000000000"})J", NoSetup,
			"Int64Value + -9223372036854775808\nUInt64Value + 0x8000000000000000\n", 0,
			{{"Int64Value", "-9223372036854775808"}, {"UInt64Value", "9223372036854775808"}}},
		{"one past the int64 range", R"J({"Int64Value": "9223372036854775808"})J", [](auto& F) { F.Int64Value = 3; },
			"Int64Value - 9223372036854775808 : number 9223372036854775808 is outside the signed 64-bit range\n", 1, {{"Int64Value", "3"}}},
		{"one past the uint64 range", R"J({"UInt64Value": "0x10000000000000000"})J", [](auto& F) { F.UInt64Value = 3; },
			"UInt64Value - 0x10000000000000000 : number 0x10000000000000000 is outside the unsigned 64-bit range\n", 1, {{"UInt64Value", "3"}}},
		{"a JSON number past 2^53", R"J({"Int64Value": 9007199254740993})J", [](auto& F) { F.Int64Value = 3; },
			"Int64Value - 9007199254740992.0 : number 9007199254740992.0 is beyond 2^53, where a JSON number is not exact; send it as a string of digits\n", 1,
			{{"Int64Value", "3"}}},
		{"an exponent past 2^53", R"J({"Int64Value": "1.5e18"})J", [](auto& F) { F.Int64Value = 3; },
			"Int64Value - 1.5e18 : number 1500000000000000000.0 is beyond 2^53 and not written as whole digits, so it cannot be read exactly\n", 1,
			{{"Int64Value", "3"}}},
		{"ordinary numbers", R"J({"Int64Value": -9007199254740991, "UInt64Value": "42"})J", NoSetup,
			"Int64Value + -9007199254740991.0\nUInt64Value + 42\n", 0, {{"Int64Value", "-9007199254740991"}, {"UInt64Value", "42"}}},
	};
	ExpectRows(Cases);
}

// A struct, list or map given as text is read whole member by member, and afterwards the field holds what the
// text asked for; otherwise the row is refused naming the member and the field keeps its value.
TEST_F(WalkerTree, TextsAreReadWholeAndReadBackAsAsked)
{
	// Gives the fields values that differ from those in the texts, so a refused text that had
	// already changed a member would be noticed.
	const auto Old = [](UTessaronReflectionFixture& F) {
		F.Location = FVector(7, 8, 9);
		F.Nested.Inner.Score = 4;
		F.IntSet = {5};
	};
	// The reason gives the way to the member and the text it was given: an index for a list, the
	// key for a map. An enum member takes a number only if it is the number of an entry, so Mode=5
	// is stored as Run and Mode=-1 is refused. The last case has commas, a closing bracket and an
	// equals sign inside a quoted label, which must not end the member early, and a set text
	// (3,1,3) that ends up as (3,1).
	const std::vector<FTreeCase> Cases = {
		{"a member text that is no number", R"J({"Location": "(X=abc)"})J", Old,
			"Location - (X=abc) : '(X=abc)' gives X the text 'abc', which is not read whole as double\n", 1,
			{{"Location", "(X=7.000000,Y=8.000000,Z=9.000000)"}}},
		{"a member text read only in part", R"J({"Nested": "(Inner=(Score=1e3))"})J", Old,
			"Nested - (Inner=(Score=1e3)) : '(Inner=(Score=1e3))' gives Inner.Score the text '1e3', which is not read whole as int32\n", 1, {}},
		{"an unquoted label", R"J({"Nested": "(Inner=(Label=plain text, no quotes))"})J", Old,
			"Nested - (Inner=(Label=plain text, no quotes)) : '(Inner=(Label=plain text, no quotes))' gives Inner.Label the text 'plain text', "
			"which is not read whole as FString (Missing opening '\"' in string property value: plain text)\n", 1, {}},
		{"a set text with a number its elements cannot hold", R"J({"IntSet": "(1,99999999999)"})J", Old,
			"IntSet - (1,99999999999) : '(1,99999999999)' makes [1] a number outside the range of its field (a container accepts a JSON array or an import-text string such as (Element1,Element2))\n", 1,
			{{"IntSet", "(5)"}}},
		{"a map text whose value is not read whole", R"J({"StringToInt": "((\"a\",1x))"})J", NoSetup,
			"StringToInt - ((\"a\",1x)) : '((\"a\",1x))' gives [\"a\"] the text '1x', which is not read whole as int32 (a container accepts a JSON object or an import-text string such as ((Key1,Value1),(Key2,Value2)))\n", 1,
			{{"StringToInt", "()"}}},
		{"an enum member given a number that is no value of its enum", R"J({"Nested": "(Mode=-1)"})J", Old,
			"Nested - (Mode=-1) : '(Mode=-1)' gives Mode the number -1, which is no value of ETessaronFixtureMode\n", 1,
			{{"Nested", "(Inner=(Score=4,Label=\"\",Weight=1.000000,Tags=()),Items=(),Counts=(),Offset=(X=0.000000,Y=0.000000,Z=0.000000),Mode=Walk,"
						"TransientCache=0)"}}},
		{"an enum member given the number of a value", R"J({"Nested": "(Mode=5)"})J", Old, "Nested + (Mode=5)\n", 0,
			{{"Nested", "(Inner=(Score=4,Label=\"\",Weight=1.000000,Tags=()),Items=(),Counts=(),Offset=(X=0.000000,Y=0.000000,Z=0.000000),Mode=Run,"
						"TransientCache=0)"}}},
		{"a soft reference in a list text that is no object path", R"J({"SoftMeshArray": "(\"/Game/Fixture/Meshes/Cube.Cube\",\"Cube.Cube\")"})J",
			[](UTessaronReflectionFixture& F) { F.SoftMeshArray = {TSoftObjectPtr<UTessaronFixtureMesh>(FSoftObjectPath(TEXT("/Game/Fixture/Meshes/Cube.Cube")))}; },
			"SoftMeshArray - (\"/Game/Fixture/Meshes/Cube.Cube\",\"Cube.Cube\") : '(\"/Game/Fixture/Meshes/Cube.Cube\",\"Cube.Cube\")' gives [1] the text "
			"'\"Cube.Cube\"', which is no object path (a container accepts a JSON array or an import-text string such as (Element1,Element2))\n", 1,
			{{"SoftMeshArray", "(\"/Game/Fixture/Meshes/Cube.Cube\")"}}},
		{"soft references in a list text, one of them none", R"J({"SoftMeshArray": "(\"/Game/Fixture/Meshes/Cube.Cube\",None)"})J", NoSetup,
			"SoftMeshArray + (\"/Game/Fixture/Meshes/Cube.Cube\",None)\n", 0, {{"SoftMeshArray", "(\"/Game/Fixture/Meshes/Cube.Cube\",\"\")"}}},
		{"an enum byte given -1, which the import takes as 0", R"J({"LegacyEnum": -1})J", [](UTessaronReflectionFixture& F) { F.LegacyEnum = TFL_Second; },
			"LegacyEnum - -1.0 : '-1' is no value of ETessaronFixtureLegacy\n", 1, {{"LegacyEnum", "TFL_Second"}}},
		{"an enum byte given the number of a value", R"J({"LegacyEnum": 2})J", NoSetup, "LegacyEnum + 2.0\n", 0, {{"LegacyEnum", "TFL_Third"}}},
		{"ordinary texts", R"J({"Location": "(X=1,Y=2,Z=3)", "LocationF": "(X=0.1)", "IntSet": "(3,1,3)", "StringToInt": "((\"a\",1),(\"b, c\",2))",
			"Nested": "(Inner=(Label=\"a,b)=c\",Weight=0.1),Counts=((\"x\",1)))"})J", Old,
			"Location + (X=1,Y=2,Z=3)\nLocationF + (X=0.1)\nIntSet + (3,1,3)\nStringToInt + ((\"a\",1),(\"b, c\",2))\n"
			"Nested + (Inner=(Label=\"a,b)=c\",Weight=0.1),Counts=((\"x\",1)))\n", 0,
			{{"Location", "(X=1.000000,Y=2.000000,Z=3.000000)"}, {"LocationF", "(X=0.100000,Y=0.000000,Z=0.000000)"}, {"IntSet", "(3,1)"},
				{"StringToInt", "((\"a\",1),(\"b, c\",2))"}}},
	};
	ExpectRows(Cases);
	// Reads the fixture the last case left behind, where Old set Score to 4 and the text named
	// other members. A case added after that one would break these three checks.
	EXPECT_EQ(Fixture->Nested.Inner.Score, 4) << "members the text does not name keep their values";
	EXPECT_EQ(Fixture->Nested.Inner.Label, TEXT("a,b)=c"));
	EXPECT_EQ(Fixture->Nested.Inner.Weight, 0.1f);
}

// A struct made in the editor takes its members' authored names in a text, and holds what was asked afterwards.
TEST_F(WalkerTree, AStructMadeInTheEditorIsWrittenByItsAuthoredMemberNames)
{
	UUserDefinedStruct* Item = TessaronFixture::ItemStruct();
	void* Value = FMemory::Malloc(Item->GetStructureSize(), 16);
	Item->InitializeStruct(Value);
	FProperty* Health = FTessaronReflectionWalker::FindPropertyForwarding(Item, TEXT("Health"));
	ASSERT_NE(Health, nullptr);
	// Makes sure that the two names really differ. If they were the same, the cases below would
	// pass without any translation of authored names.
	ASSERT_NE(ToUtf8(Health->GetName()), "Health") << "the member's own name carries a suffix";

	struct FCase
	{
		std::string Text;
		// Null marks a text that must be accepted. Otherwise it is a part of the reason, which
		// also quotes the whole text in front of it.
		const char* Reason;
		// What Health holds after this case. The cases share one value and run in order, so a
		// refused one expects the 9 left by the last accepted one.
		int32 Stored;
	};
	// A member is found by its authored name in either letter case and by its own suffixed name as
	// well. The refusals use the authored name, the one the sender knows.
	const FCase Cases[] = {
		{"(Health=7)", nullptr, 7},
		{"(health=8)", nullptr, 8},
		{"(" + ToUtf8(Health->GetName()) + "=9)", nullptr, 9},
		{"(Health=9x)", "gives Health the text '9x', which is not read whole as int32", 9},
		{"(Helth=1)", "names Helth, which struct", 9},
	};
	// The item struct held as a member of a holder struct: written as a text through the path's leaf.
	UUserDefinedStruct* Holder = StandIn::FUserDefinedStructBuilder(CreatePackage(TEXT("/Game/WalkerTests/S_ItemHolder")), TEXT("S_ItemHolder"))
									 .AddStructField(TEXT("Item"), Item)
									 .Finish();
	// The holder has a single member, so the head of its property list is the Item field.
	FStructProperty* ItemField = CastField<FStructProperty>(Holder->PropertyLink);
	ASSERT_NE(ItemField, nullptr);
	void* HolderValue = FMemory::Malloc(Holder->GetStructureSize(), 16);
	Holder->InitializeStruct(HolderValue);
	// An address inside the holder's memory, valid only until that is destroyed and freed below.
	void* ItemValue = ItemField->ContainerPtrToValuePtr<void>(HolderValue);
	for (const FCase& Case : Cases)
	{
		SCOPED_TRACE(Case.Text);
		FBulkFillSpec Spec;
		FDryRunReport Report;
		// The text is sent as a JSON string to the struct field itself, so it is read as import
		// text and not as an object with members.
		const FBulkFillFieldWrite Row = FTessaronReflectionWalker::WriteLeaf(ItemField, ItemValue,
			MakeShared<FJsonValueString>(FromUtf8(Case.Text.c_str())), nullptr, Spec, Report, TEXT("Item"));
		EXPECT_EQ(Row.bOk, Case.Reason == nullptr) << ToUtf8(Row.Reason);
		if (Case.Reason)
		{
			EXPECT_NE(ToUtf8(Row.Reason).find(Case.Reason), std::string::npos) << ToUtf8(Row.Reason);
		}
		// Health was looked up on the item struct, so its offset counts from the start of the item
		// and has to be applied to ItemValue, not to HolderValue.
		EXPECT_EQ(*Health->ContainerPtrToValuePtr<int32>(ItemValue), Case.Stored) << "the value read back";
	}
	// The item inside the holder is destroyed along with it, so it must not be destroyed again on
	// its own.
	Holder->DestroyStruct(HolderValue);
	FMemory::Free(HolderValue);
	Item->DestroyStruct(Value);
	FMemory::Free(Value);
}
