// The reflection reader: the JSON shape of every property kind of the fixture, which members an object
// shows, containers and nested structs, references as paths, and secrets that never come out.
#include <gtest/gtest.h>

#include "GameplayTagsManager.h"
#include "ReflectionFixtureTest.h"
#include "TessaronReflectionReader.h"
#include "TessaronTestUtils.h"

#include <cstdint>

using namespace TessaronTest;

namespace
{
	// One JSON value as compact text ({"v":...} without its wrapper).
	std::string ValueText(const TSharedPtr<FJsonValue>& Value)
	{
		// The text helper takes an object, so a lone value is wrapped in one first.
		TSharedPtr<FJsonObject> Wrapper = MakeShared<FJsonObject>();
		Wrapper->SetField(TEXT("v"), Value);
		const std::string Whole = Text(Wrapper);
		// The cut relies on compact text without spaces: the opening {"v": is 5 characters and the
		// closing brace is 1. For {"v":42}, 8 characters long, it takes 2 characters from position
		// 5, which is 42.
		return Whole.substr(5, Whole.size() - 6);
	}

	std::string MemberText(const TSharedPtr<FJsonObject>& Object, const char* Name)
	{
		const TSharedPtr<FJsonValue> Value = Object->TryGetField(Str(Name));
		// A missing member gets a word of its own, so that it cannot be mistaken for one that is
		// there and holds JSON null.
		return Value.IsValid() ? ValueText(Value) : std::string("<absent>");
	}

	class ReflectionReader : public FTessaronReflectionTest
	{
	protected:
		// Distinct values in every kind.
		void Fill()
		{
			// Filling is a separate step that a test asks for; tests that do not call it see the
			// fixture's defaults. Values differ from their neighbours where they can, so that a
			// member read from the wrong place shows.
			Fixture->bEnabled = true;
			Fixture->bBitFirst = 0;
			Fixture->bBitSecond = 1;
			Fixture->bWideBit = 1;
			Fixture->Int8Value = -5;
			Fixture->Int16Value = -300;
			Fixture->IntValue = 42;
			// 2^53 + 1 is the first whole number that a double cannot hold, so it shows whether a
			// value passed through one on its way to JSON.
			Fixture->Int64Value = (int64(1) << 53) + 1;
			Fixture->ByteValue = 200;
			Fixture->UInt16Value = 65535;
			Fixture->UInt32Value = 4000000000u;
			// Only the top bit is set. Read as a signed number this is the lowest one there is, so
			// the sign of the output tells which way it was read.
			Fixture->UInt64Value = uint64(1) << 63;
			Fixture->FloatValue = 2.5f;
			Fixture->DoubleValue = -0.125;
			Fixture->Mode = ETessaronFixtureMode::Run;
			Fixture->LegacyEnum = TFL_Third;
			// The quote and the backslash both have to be escaped in JSON, so a value copied out
			// raw would break the text.
			Fixture->Name = TEXT("Quote \" and \\ slash");
			Fixture->Tag = FName(TEXT("Tag_3"));
			Fixture->Caption = FText::FromString(TEXT("Caption text"));
			Fixture->ApiKey = TEXT("sk-live-secret");
			Fixture->SessionToken = TEXT("session-secret");
			Fixture->MeshRef = Cube;
			Fixture->ClassRef = UTessaronFixtureMesh::StaticClass();
			Fixture->AssetClass = UTessaronFixtureMaterial::StaticClass();
			Fixture->WeakRef = Cube;
			Fixture->LazyRef = Rock;
			// Nothing exists at this path. A soft reference only stores where to look, so reading
			// it must neither need the asset nor lose the path.
			Fixture->SoftMesh = TSoftObjectPtr<UTessaronFixtureMesh>(FSoftObjectPath(TEXT("/Game/Nowhere/Ghost.Ghost")));
			Fixture->SoftAssetClass = TSoftClassPtr<UTessaronFixtureAsset>(FSoftObjectPath(TEXT("/Script/TessaronFixtures.TessaronFixtureMesh")));
			Fixture->SoftPath = FSoftObjectPath(TEXT("/Game/Fixture/Meshes/Cube.Cube"));
			Fixture->InterfaceRef = Rock;
			Fixture->Location = FVector(1, 2, 3);
			// The constructor takes red, green, blue, alpha, but the struct declares blue first.
			// Four different numbers make the expected order B, G, R, A visible in the output.
			Fixture->Color = FColor(10, 20, 30, 40);
			Fixture->LinearColor = FLinearColor(0.5f, 0.25f, 0.0f, 1.0f);
			Fixture->GameplayTag = UGameplayTagsManager::Get().RequestGameplayTag(TEXT("Fixture.Ability.Attack"));
			Fixture->Key = FKey(TEXT("SpaceBar"));
			Fixture->Nested.Inner.Score = 7;
			Fixture->Nested.Inner.Tags = {FName(TEXT("a")), FName(TEXT("b"))};
			Fixture->Nested.Items.Add(FTessaronFixtureInner());
			Fixture->Nested.Items[0].Tags = {FName(TEXT("deep"))};
			Fixture->Nested.Counts.Add(TEXT("x"), 1);
			Fixture->Nested.OldScore_DEPRECATED = 3;
			Fixture->Nested.TransientCache = 9;
			Fixture->Numbers = {3, 1, 2};
			// The empty string is an element like any other; a reader that skipped empty values
			// would return an array of one.
			Fixture->Strings = {TEXT("one"), TEXT("")};
			Fixture->Points = {FVector(1, 0, 0)};
			Fixture->Modes = {ETessaronFixtureMode::Walk, ETessaronFixtureMode::Idle};
			Fixture->AssetArray = {Cube, nullptr};
			Fixture->SoftMeshArray = {TSoftObjectPtr<UTessaronFixtureMesh>(FSoftObjectPath(TEXT("/Game/Fixture/Meshes/Cube.Cube")))};
			// Keys go in out of alphabetical order here, and the integer map and set below are
			// unsorted too, so the expected texts also show that the reader keeps the order of
			// insertion.
			Fixture->StringToInt.Add(TEXT("b"), 2);
			Fixture->StringToInt.Add(TEXT("a"), 1);
			Fixture->IntToString.Add(5, TEXT("five"));
			Fixture->IntToString.Add(-1, TEXT("minus one"));
			Fixture->NameToInner.Add(FName(TEXT("First")), FTessaronFixtureInner());
			Fixture->StringToVector.Add(TEXT("up"), FVector(0, 0, 1));
			Fixture->NameSet = {FName(TEXT("n1")), FName(TEXT("n2"))};
			Fixture->IntSet = {9, 8};
		}
	};
}

TEST_F(ReflectionReader, EveryKindHasItsJsonShape)
{
	Fill();
	// One read of the whole object serves all the rows, so the table also shows that the kinds do
	// not disturb each other.
	const TSharedPtr<FJsonObject> Object = FTessaronReflectionReader::PropertiesToJsonObject(Fixture);
	ASSERT_TRUE(Object.IsValid());
	struct FCase
	{
		const char* Member;
		const char* Json;
	};
	// Rows for members that Fill leaves alone show defaults: FixedInts, Transform, SoftAny,
	// InnerArray and the inherited BaseValue. Reference kinds differ in form: object and class
	// references are a bare path, weak and lazy ones put the full class path before it, and an
	// interface puts only the short class name.
	const FCase Cases[] = {
		// Booleans, bit-fields included.
		{"bEnabled", "true"},
		{"bBitFirst", "false"},
		{"bBitSecond", "true"},
		{"bWideBit", "true"},
		// Integers are read as signed 64-bit numbers: 2^63 in a uint64 turns negative, 2^53+1 loses its last bit.
		{"Int8Value", "-5"},
		{"Int16Value", "-300"},
		{"IntValue", "42"},
		{"Int64Value", "9007199254740992"},
		{"ByteValue", "200"},
		{"UInt16Value", "65535"},
		{"UInt32Value", "4000000000"},
		{"UInt64Value", "-9.2233720368547758e+18"},
		{"FloatValue", "2.5"},
		{"DoubleValue", "-0.125"},
		// A fixed-size array gives its first element only.
		{"FixedInts", "1"},
		// An enum property is its text export; a byte bound to an enum is the enumerator's name.
		{"Mode", "\"Run\""},
		{"LegacyEnum", "\"TFL_Third\""},
		{"Name", "\"Quote \\\" and \\\\ slash\""},
		{"Tag", "\"Tag_3\""},
		{"Caption", "\"Caption text\""},
		// References are paths, never the objects they point to; null is "None", not JSON null.
		{"ObjectRef", "\"None\""},
		{"MeshRef", "\"/Game/Fixture/Meshes/Cube.Cube\""},
		{"ClassRef", "\"/Script/TessaronFixtures.TessaronFixtureMesh\""},
		{"AssetClass", "\"/Script/TessaronFixtures.TessaronFixtureMaterial\""},
		{"WeakRef", "\"/Script/TessaronFixtures.TessaronFixtureMesh'/Game/Fixture/Meshes/Cube.Cube'\""},
		{"LazyRef", "\"/Script/TessaronFixtures.TessaronFixtureMaterial'/Game/Fixture/Materials/Rock.Rock'\""},
		{"InterfaceRef", "\"TessaronFixtureMaterial'/Game/Fixture/Materials/Rock.Rock'\""},
		// Soft references are their stored path, whether or not anything is there.
		{"SoftMesh", "\"/Game/Nowhere/Ghost.Ghost\""},
		{"SoftAny", "\"\""},
		{"SoftAssetClass", "\"/Script/TessaronFixtures.TessaronFixtureMesh\""},
		// Structs are objects in their declaration order, never arrays.
		{"SoftPath", R"({"AssetPath":{"PackageName":"/Game/Fixture/Meshes/Cube","AssetName":"Cube"},"SubPathString":""})"},
		{"Location", R"({"X":1,"Y":2,"Z":3})"},
		{"Color", R"({"B":30,"G":20,"R":10,"A":40})"},
		{"LinearColor", R"({"R":0.5,"G":0.25,"B":0,"A":1})"},
		{"Transform", R"({"Rotation":{"X":0,"Y":0,"Z":0,"W":1},"Translation":{"X":0,"Y":0,"Z":0},"Scale3D":{"X":1,"Y":1,"Z":1}})"},
		{"GameplayTag", R"({"TagName":"Fixture.Ability.Attack"})"},
		{"Key", R"({"KeyName":"SpaceBar"})"},
		{"Instanced", "{}"},
		// Nested structs keep their deprecated and transient fields.
		{"Nested", R"({"Inner":{"Score":7,"Label":"","Weight":1,"Tags":["a","b"]},"Items":[{"Score":0,"Label":"","Weight":1,"Tags":["deep"]}],)"
				   R"("Counts":{"x":1},"Offset":{"X":0,"Y":0,"Z":0},"Mode":"Walk","OldScore_DEPRECATED":3,"TransientCache":9})"},
		// Containers.
		{"Numbers", "[3,1,2]"},
		{"Strings", R"(["one",""])"},
		{"InnerArray", "[]"},
		{"Points", R"([{"X":1,"Y":0,"Z":0}])"},
		{"Modes", R"(["Walk","Idle"])"},
		{"AssetArray", R"(["/Game/Fixture/Meshes/Cube.Cube","None"])"},
		{"SoftMeshArray", R"(["/Game/Fixture/Meshes/Cube.Cube"])"},
		{"StringToInt", R"({"b":2,"a":1})"},
		{"IntToString", R"({"5":"five","-1":"minus one"})"},
		{"NameToInner", R"({"First":{"Score":0,"Label":"","Weight":1,"Tags":[]}})"},
		{"StringToVector", R"({"up":{"X":0,"Y":0,"Z":1}})"},
		{"NameSet", R"(["n1","n2"])"},
		{"IntSet", "[9,8]"},
		{"BaseValue", "7"},
	};
	for (const FCase& Case : Cases)
	{
		SCOPED_TRACE(Case.Member);
		EXPECT_EQ(MemberText(Object, Case.Member), Case.Json);
	}
}

TEST_F(ReflectionReader, ObjectShowsOwnThenInheritedMembersWithoutSkippedOnes)
{
	const TSharedPtr<FJsonObject> Object = FTessaronReflectionReader::PropertiesToJsonObject(Fixture);
	ASSERT_TRUE(Object.IsValid());
	// The names are joined in the order in which the object holds them, so the comparison checks
	// order as well as presence. Each name is followed by a space, which is why the expected text
	// ends with one.
	std::string Names;
	for (const auto& Member : Object->Values)
	{
		Names += Utf8(Member.Key) + " ";
	}
	// The list is exact: a member added to the fixture has to be added here too, at the place of
	// its declaration. BaseValue and BaseName come last because they belong to the parent class.
	EXPECT_EQ(Names,
		"bEnabled bBitFirst bBitSecond bWideBit Int8Value Int16Value IntValue Int64Value ByteValue UInt16Value UInt32Value UInt64Value "
		"FloatValue DoubleValue FixedInts Mode LegacyEnum Name Tag Caption bAdvanced AdvancedLevel RunSpeed ReadOnlyValue "
		"BlueprintReadOnlyValue DefaultsOnlyValue MetaDeprecatedValue FixedSizeArray ObjectRef MeshRef ClassRef AssetClass WeakRef "
		"LazyRef SoftMesh SoftAny SoftAssetClass SoftPath InterfaceRef Location LocationF Size2D Rotation Quat Transform Color "
		"LinearColor Bounds GameplayTag GameplayTags Key Instanced Guid Nested Numbers Strings InnerArray Points Modes AssetArray "
		"SoftMeshArray StringToInt NameToInner IntToString StringToVector NameSet IntSet MeshToCount BaseValue BaseName ");
	// Transient, duplicate-transient and deprecated members, and the password fields, are all absent.
	for (const char* Absent : {"TransientValue", "DuplicateTransientValue", "DeprecatedValue_DEPRECATED", "BaseDeprecated_DEPRECATED",
			 "ApiKey", "SessionToken"})
	{
		EXPECT_EQ(MemberText(Object, Absent), "<absent>") << Absent;
	}
}

TEST_F(ReflectionReader, PasswordFieldsNeverComeOut)
{
	Fill();
	// The whole text is searched for the secret words instead of looking up two member names,
	// since a secret could also come out under another name or inside a nested value.
	const std::string Whole = Text(FTessaronReflectionReader::PropertiesToJsonObject(Fixture));
	EXPECT_EQ(Whole.find("sk-live-secret"), std::string::npos);
	EXPECT_EQ(Whole.find("session-secret"), std::string::npos);
	// Leaving the member out of an object is not enough: a caller can ask for the property
	// directly, and then gets null in place of the value.
	EXPECT_EQ(ValueText(FTessaronReflectionReader::PropertyToJsonValue(Prop("ApiKey"), &Fixture->ApiKey, Fixture)), "null");

	// A password field inside a struct is left out of the struct's object too.
	FProperty* Label = FTessaronFixtureInner::StaticStruct()->FindPropertyByName(TEXT("Label"));
	ASSERT_NE(Label, nullptr);
	// The mark is set on the struct's shared description, not on this fixture, so it would stay
	// for later tests. That is why it is removed right after the read and before any result is
	// checked.
	Label->SetMetaData(TEXT("PasswordField"), TEXT("true"));
	Fixture->Nested.Inner.Label = TEXT("inner-secret");
	const std::string Nested = ValueText(FTessaronReflectionReader::PropertyToJsonValue(Prop("Nested"), &Fixture->Nested, Fixture));
	Label->RemoveMetaData(TEXT("PasswordField"));
	EXPECT_EQ(Nested.find("inner-secret"), std::string::npos) << Nested;
	// This shows that the struct was rendered and only Label is gone. Fill gave Inner a score of
	// 7, so the match for 0 comes from the default element in Items.
	EXPECT_NE(Nested.find("\"Score\":0"), std::string::npos) << Nested;

	// Marked false, a field is an ordinary one.
	Label->SetMetaData(TEXT("PasswordField"), TEXT("false"));
	// The same field and the same text, now expected to appear. Without this counterpart the check
	// above would also pass if Label were never read at all.
	const std::string Plain = ValueText(FTessaronReflectionReader::PropertyToJsonValue(Prop("Nested"), &Fixture->Nested, Fixture));
	Label->RemoveMetaData(TEXT("PasswordField"));
	EXPECT_NE(Plain.find("inner-secret"), std::string::npos) << Plain;
}

TEST_F(ReflectionReader, NullsAndSingleValues)
{
	// The two entry points answer null differently: no object gives an invalid pointer, while a
	// missing property or value address gives a valid JSON null.
	EXPECT_FALSE(FTessaronReflectionReader::PropertiesToJsonObject(nullptr).IsValid());
	EXPECT_EQ(ValueText(FTessaronReflectionReader::PropertyToJsonValue(nullptr, &Fixture->IntValue, Fixture)), "null");
	EXPECT_EQ(ValueText(FTessaronReflectionReader::PropertyToJsonValue(Prop("IntValue"), nullptr, Fixture)), "null");

	// A byte value that names no enumerator comes out empty; the same in an enum property is its number.
	const uint8 Unnamed = 9;
	EXPECT_EQ(ValueText(FTessaronReflectionReader::PropertyToJsonValue(Prop("LegacyEnum"), &Unnamed, Fixture)), "\"\"");
	EXPECT_EQ(ValueText(FTessaronReflectionReader::PropertyToJsonValue(Prop("Mode"), &Unnamed, Fixture)), "\"9\"");

	// Elements and fixed-array members read on their own, without an owner.
	Fixture->FixedInts[2] = 33;
	// A read of the whole object shows only element 0 of a fixed array. With the address of
	// element 2 the same property gives that element, here 33.
	EXPECT_EQ(ValueText(FTessaronReflectionReader::PropertyToJsonValue(Prop("FixedInts"), &Fixture->FixedInts[2], nullptr)), "33");
}

TEST_F(ReflectionReader, InstancedStructCarriesItsTypeFirst)
{
	FTessaronFixtureInner Inner;
	Inner.Score = 5;
	Inner.Label = TEXT("held");
	// The container takes a copy of Inner together with its type. Since any struct can be held,
	// the type path has to be in the output, and it comes before the fields so that it is known
	// when they are read.
	Fixture->Instanced.InitializeAs(Inner);
	EXPECT_EQ(MemberText(FTessaronReflectionReader::PropertiesToJsonObject(Fixture), "Instanced"),
		R"({"__struct":"/Script/TessaronFixtures.TessaronFixtureInner","Score":5,"Label":"held","Weight":1,"Tags":[]})");
	// An emptied container has no type to name, so it must fall back to the bare {} and not keep
	// the old __struct member.
	Fixture->Instanced.Reset();
	EXPECT_EQ(MemberText(FTessaronReflectionReader::PropertiesToJsonObject(Fixture), "Instanced"), "{}");
}

TEST_F(ReflectionReader, NestingHasNoDepthLimitAndReferencesStopTheWalk)
{
	// Struct in array in struct in array in struct: every level is rendered.
	FTessaronFixtureInner Deep;
	// The tag is the innermost value, so finding it in the output proves that no level above it
	// was cut short.
	Deep.Tags = {FName(TEXT("level4"))};
	Fixture->Nested.Items = {Deep};
	Fixture->InnerArray = {Deep, Deep};
	const TSharedPtr<FJsonObject> Object = FTessaronReflectionReader::PropertiesToJsonObject(Fixture);
	EXPECT_EQ(MemberText(Object, "InnerArray"), R"([{"Score":0,"Label":"","Weight":1,"Tags":["level4"]},{"Score":0,"Label":"","Weight":1,"Tags":["level4"]}])");
	EXPECT_NE(MemberText(Object, "Nested").find(R"("Items":[{"Score":0,"Label":"","Weight":1,"Tags":["level4"]}])"), std::string::npos);

	// An object that points at itself: the reference is a path, so the walk ends.
	Fixture->ObjectRef = Fixture;
	EXPECT_EQ(MemberText(FTessaronReflectionReader::PropertiesToJsonObject(Fixture), "ObjectRef"), "\"" + Utf8(Fixture->GetPathName()) + "\"");
}

TEST_F(ReflectionReader, TheSettingsKeysNeverComeOut)
{
	// Both the settings and the per-user store behind them hold the keys; neither may be read out.
	for (const TCHAR* ClassPath : {TEXT("/Script/TessaronCore.TessaronSettings"), TEXT("/Script/TessaronCore.TessaronSettingsUserSecrets")})
	{
		SCOPED_TRACE(StandIn::ToUtf8(ClassPath));
		// The class is looked up by its path among those already loaded, so the test needs no
		// header of the settings. A missing class ends the test here.
		UClass* Class = FindObject<UClass>(nullptr, ClassPath);
		ASSERT_NE(Class, nullptr);
		// The default object is shared by the whole process, so whatever is changed on it below
		// has to be put back.
		UObject* Defaults = Class->GetDefaultObject();
		ASSERT_NE(Defaults, nullptr);
		TArray<TPair<FStrProperty*, FString>> Saved;
		int32 Keys = 0;
		for (TFieldIterator<FStrProperty> It(Class); It; ++It)
		{
			const FString Name = It->GetName();
			// Fields are picked by their names and not by the PasswordField mark. A key that
			// someone adds without the mark is therefore still filled in, and the search at the
			// end finds it in the output.
			if (Name.Contains(TEXT("ApiKey")) || Name.Contains(TEXT("Secret")) || Name.Contains(TEXT("Token")))
			{
				FString* Value = It->ContainerPtrToValuePtr<FString>(Defaults);
				// The old value has to be saved before the next line overwrites it. The written
				// values share one prefix, so a single search covers all of them, while the number
				// tells which one came out.
				Saved.Add({*It, *Value});
				*Value = FString::Printf(TEXT("key-value-%d"), Keys++);
			}
		}
		const std::string Whole = Text(FTessaronReflectionReader::PropertiesToJsonObject(Defaults));
		// The settings are restored before anything is checked, so a failing expectation cannot
		// leave made-up keys behind.
		for (const TPair<FStrProperty*, FString>& Entry : Saved)
		{
			*Entry.Key->ContainerPtrToValuePtr<FString>(Defaults) = Entry.Value;
		}
		// This guards the search below: if no field matched the names any more, there would be no
		// written value to find and the test would pass without testing anything.
		EXPECT_GE(Keys, 14);
		EXPECT_EQ(Whole.find("key-value-"), std::string::npos) << Whole.substr(0, 400);
	}
}
