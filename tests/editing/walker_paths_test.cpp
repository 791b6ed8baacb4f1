// Bracketed paths inside struct values and objects: members, array indexes, map keys, descent through
// structs and object references, deprecation, and every refusal.
#include "ReflectionFixtureTest.h"

#include "TessaronReflectionWalker.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

namespace
{
	using StandIn::FromUtf8;
	using StandIn::ToUtf8;

	// Shared by the tables of refused paths below. ResolvesToTheLeafAddress declares its own
	// FCase, which hides this one inside that test.
	struct FCase
	{
		const char* Path;
		// RefusalsNameTheReason and the out-of-range key table compare the whole message, while
		// the asset path table treats this as the message's beginning.
		const char* Error;
	};

	// The values set here fix the numbers quoted in the expected messages, so resizing an array or
	// adding a map pair also means editing the tables.
	class WalkerPaths : public FTessaronReflectionTest
	{
	protected:
		void SetUp() override
		{
			// GoogleTest runs just the most derived SetUp, so the base one has to be called by
			// hand, and before the next line, which already dereferences Fixture.
			FTessaronReflectionTest::SetUp();
			// With three elements, index 2 is the last one found and index 3 the first one
			// refused, which is why the message says size 3.
			Fixture->InnerArray.SetNum(3);
			Fixture->InnerArray[2].Score = 42;
			Fixture->Nested.Items.SetNum(2);
			// The key holds a colon, so the paths also show that the text between brackets is
			// taken as one key. It is the one pair in the map, and later tests count from 1.
			Fixture->NameToInner.Add(FName(TEXT("Icon:soft"))).Score = 9;
			// Both references point at the same mesh, so ObjectRef.Version and MeshRef.Version
			// must end at one address although the two properties are declared separately.
			Fixture->ObjectRef = Cube;
			Fixture->MeshRef = Cube;
			// The reference holds a path but no loaded object. Descending through it must report a
			// null reference, which tells it apart from WeakRef, left unset here.
			Fixture->SoftMesh = TSoftObjectPtr<UTessaronFixtureMesh>(FSoftObjectPath(TEXT("/Game/Fixture/Meshes/NotLoaded.NotLoaded")));
		}

		// Both flags are off unless a test asks for them, so a plain call neither adds map keys
		// nor passes deprecated fields. A leaf address it returns points into Fixture itself, so
		// it goes stale once the array or map around it reallocates.
		FTessaronReflectionWalker::FPathResolveResult Resolve(const char* Path, bool bCreate = false, bool bAllowDeprecated = false)
		{
			return FTessaronReflectionWalker::ResolvePath(UTessaronReflectionFixture::StaticClass(), Fixture, FromUtf8(Path), bCreate, bAllowDeprecated);
		}
	};
}

TEST_F(WalkerPaths, ResolvesToTheLeafAddress)
{
	struct FCase
	{
		const char* Path;
		// Called after the path has been resolved, so it takes the address from the fixture as it
		// stands then. MeshRef and ObjectRef rows ignore the argument and point into Cube instead.
		std::function<void*(UTessaronReflectionFixture&)> Address;
		const char* CppType;
	};
	// The first three rows reach one member in another letter case and with blanks around it. The
	// rows with doubled, leading and trailing dots show that empty segments are dropped:
	// Nested..Inner.Score ends where Nested.Inner.Score does.
	const std::vector<FCase> Cases = {
		{"IntValue", [](auto& F) -> void* { return &F.IntValue; }, "int32"},
		{"intvalue", [](auto& F) -> void* { return &F.IntValue; }, "int32"},
		{"  IntValue  ", [](auto& F) -> void* { return &F.IntValue; }, "int32"},
		{"InnerArray[2].Score", [](auto& F) -> void* { return &F.InnerArray[2].Score; }, "int32"},
		{"InnerArray[2]", [](auto& F) -> void* { return &F.InnerArray[2]; }, "FTessaronFixtureInner"},
		{"InnerArray[1.9].Label", [](auto& F) -> void* { return &F.InnerArray[1].Label; }, "FString"}, // cut to its integer part
		{"Nested.Inner.Score", [](auto& F) -> void* { return &F.Nested.Inner.Score; }, "int32"},
		{"Nested..Inner.Score", [](auto& F) -> void* { return &F.Nested.Inner.Score; }, "int32"},
		{".Nested.Inner.Score.", [](auto& F) -> void* { return &F.Nested.Inner.Score; }, "int32"},
		{"Nested.Items[1].Tags", [](auto& F) -> void* { return &F.Nested.Items[1].Tags; }, "TArray"},
		{"Nested.Offset.Z", [](auto& F) -> void* { return &F.Nested.Offset.Z; }, "double"},
		{"NameToInner[Icon:soft].Score", [](auto& F) -> void* { return &F.NameToInner[FName(TEXT("Icon:soft"))].Score; }, "int32"},
		{"ObjectRef.Version", [this](auto&) -> void* { return &Cube->Version; }, "int32"},
		{"MeshRef.Version", [this](auto&) -> void* { return &Cube->Version; }, "int32"},
	};
	for (const FCase& Case : Cases)
	{
		SCOPED_TRACE(Case.Path);
		const auto Result = Resolve(Case.Path);
		// An assertion that stops the test, because LeafProperty is dereferenced below and is null
		// in a refused result.
		ASSERT_TRUE(Result.bResolved) << ToUtf8(Result.Error);
		EXPECT_TRUE(Result.Error.IsEmpty());
		// Addresses are compared rather than values, since a copy of the member would hold an
		// equal value yet lose whatever is written to it.
		EXPECT_EQ(Result.LeafAddress, Case.Address(*Fixture));
		EXPECT_EQ(ToUtf8(Result.LeafCppType), Case.CppType);
		EXPECT_EQ(ToUtf8(Result.LeafProperty->GetCPPType()), Case.CppType);
	}
}

// A refusal has to leave the result without any usable leaf, and must not change the fixture on
// the way.
TEST_F(WalkerPaths, RefusalsNameTheReason)
{
	// Blank text is an empty path, while three dots are not blank but split into no segments,
	// hence two messages. Segments count from 0, so the second bracket of InnerArray[1][2] is
	// reported at segment 1. Messages name the member and the struct where the walk stopped:
	// Nested.Items[2] reports Items with size 2, not the whole path.
	const std::vector<FCase> Cases = {
		{"", "empty path"},
		{"   ", "empty path"},
		{"...", "path resolved to zero segments"},
		{"InnerArray[1", "unbalanced '[' in path"},
		{"[0]", "malformed path: bracket without a preceding member at segment 0"},
		{"InnerArray[1][2]", "malformed path: bracket without a preceding member at segment 1"},
		{"Missing", "unknown field 'Missing' on TessaronReflectionFixture"},
		{"Nested.Inner.Nope", "unknown field 'Nope' on TessaronFixtureInner"},
		{"InnerArray[x]", "array 'InnerArray' requires an integer index, got '[x]'"},
		{"InnerArray[]", "array 'InnerArray' requires an integer index, got '[]'"},
		{"InnerArray[3].Score", "array index 3 out of range on 'InnerArray' (size 3)"},
		{"InnerArray[-1]", "array index -1 out of range on 'InnerArray' (size 3)"},
		{"Nested.Items[2].Score", "array index 2 out of range on 'Items' (size 2)"},
		{"Numbers[0]", "array index 0 out of range on 'Numbers' (size 0)"},
		{"NameToInner[Icon:hard].Score", "map key '[Icon:hard]' not found on 'NameToInner' (pass create_missing_keys=true to add it)"},
		{"IntValue[0]", "field 'IntValue' is not an array or map, cannot apply '[0]'"},
		{"IntValue.Deeper", "cannot descend through 'IntValue' (type int32) — only structs and object refs are traversable"},
		{"Numbers.Deeper", "cannot descend through 'Numbers' (type TArray) — only structs and object refs are traversable"},
		{"WeakRef.Version", "cannot descend through 'WeakRef': object reference is null"},
		{"SoftMesh.Version", "cannot descend through 'SoftMesh': object reference is null"}, // not loaded: never loaded here
		{"MetaDeprecatedValue", "'MetaDeprecatedValue' on TessaronReflectionFixture is deprecated: Will be removed"},
		{"Nested.OldScore_DEPRECATED", "'OldScore_DEPRECATED' on TessaronFixtureNested is deprecated: Use Inner.Score"},
	};
	for (const FCase& Case : Cases)
	{
		SCOPED_TRACE(Case.Path);
		const auto Result = Resolve(Case.Path);
		EXPECT_FALSE(Result.bResolved);
		EXPECT_EQ(ToUtf8(Result.Error), Case.Error);
		// Property, address and type are checked to be empty together, so that a caller who
		// overlooks bResolved has no half-filled leaf to write through.
		EXPECT_EQ(Result.LeafProperty, nullptr);
		EXPECT_EQ(Result.LeafAddress, nullptr);
		EXPECT_TRUE(Result.LeafCppType.IsEmpty());
	}
	EXPECT_EQ(Fixture->NameToInner.Num(), 1) << "no key added without create_missing_keys";

	// The struct and the container are nulled in turn with the other one valid, so each check is
	// exercised alone.
	const auto NullContainer = FTessaronReflectionWalker::ResolvePath(UTessaronReflectionFixture::StaticClass(), nullptr, TEXT("IntValue"), false, false);
	EXPECT_EQ(ToUtf8(NullContainer.Error), "null TopStruct or Container");
	const auto NullStruct = FTessaronReflectionWalker::ResolvePath(nullptr, Fixture, TEXT("IntValue"), false, false);
	EXPECT_EQ(ToUtf8(NullStruct.Error), "null TopStruct or Container");
}

TEST_F(WalkerPaths, MapKeysAreImportedAndAddedOnRequest)
{
	const auto Added = Resolve("NameToInner[Icon:hard].Label", true);
	ASSERT_TRUE(Added.bResolved) << ToUtf8(Added.Error);
	// One pair comes from SetUp and one from the path. The count is asserted before the lookup so
	// a missing insertion stops here.
	ASSERT_EQ(Fixture->NameToInner.Num(), 2);
	FTessaronFixtureInner* Inserted = Fixture->NameToInner.Find(FName(TEXT("Icon:hard")));
	ASSERT_NE(Inserted, nullptr);
	// Compared before the map grows again: a later insertion, such as the one for Late, may move
	// the pairs and leave this address stale.
	EXPECT_EQ(Added.LeafAddress, &Inserted->Label);
	EXPECT_EQ(Inserted->Score, 0) << "a default value";
	// A value of 1 rather than 0 shows that the new pair was constructed by the struct, not just
	// filled with zeros.
	EXPECT_FLOAT_EQ(Inserted->Weight, 1.0f) << "the struct's own initialiser";

	// Integer keys go through the key's import text; a key the grammar refuses is named.
	Fixture->IntToString.Add(7, TEXT("seven"));
	const auto Seven = Resolve("IntToString[7]");
	ASSERT_TRUE(Seven.bResolved);
	// A path that ends in the bracket has the pair's value as its leaf, the same address Find
	// returns, and not the pair or its key.
	EXPECT_EQ(Seven.LeafAddress, Fixture->IntToString.Find(7));
	const auto Refused = Resolve("IntToString[seven]", true);
	EXPECT_FALSE(Refused.bResolved);
	// A match of rfind at position 0 means the message begins with this text. What follows the
	// colon comes from the import and is left open.
	EXPECT_EQ(ToUtf8(Refused.Error).rfind("map key '[seven]' on 'IntToString' rejected by key grammar: ", 0), 0u) << ToUtf8(Refused.Error);
	EXPECT_EQ(Fixture->IntToString.Num(), 1);

	// A key the import reads only in part ("7abc" as 7) names no key: it neither finds 7 nor adds it.
	Fixture->IntToString.Empty();
	// Both modes are tried because a half-read key could do harm in two ways: find an existing
	// pair, or add a new one.
	for (const bool bCreate : {false, true})
	{
		const auto HalfRead = Resolve("IntToString[7abc]", bCreate);
		EXPECT_FALSE(HalfRead.bResolved);
		EXPECT_EQ(ToUtf8(HalfRead.Error), "map key '[7abc]' on 'IntToString' rejected by key grammar: 'abc' left unread");
		EXPECT_EQ(Fixture->IntToString.Num(), 0);
	}
	Fixture->IntToString.Add(7, TEXT("seven"));

	// A number the key's type cannot hold is refused, not clamped onto the int32 bounds (which would find or
	// add the pair 2147483647 or -2147483648).
	Fixture->IntToString.Add(2147483647, TEXT("max"));
	// The number read back is what remains in 32 bits: 99999999999 minus 23 times 4294967296 is
	// 1215752191, and the negative row mirrors it. Since that differs from the number sent, the
	// key is refused.
	const FCase OutOfRange[] = {
		{"IntToString[99999999999]", "map key '[99999999999]' on 'IntToString' rejected: write-verify int failed: wrote 99999999999 read 1215752191"},
		{"IntToString[-99999999999]", "map key '[-99999999999]' on 'IntToString' rejected: write-verify int failed: wrote -99999999999 read -1215752191"},
	};
	for (const FCase& Case : OutOfRange)
	{
		for (const bool bCreate : {false, true})
		{
			SCOPED_TRACE(std::string(Case.Path) + (bCreate ? " (create)" : ""));
			const auto Refused = Resolve(Case.Path, bCreate);
			EXPECT_FALSE(Refused.bResolved);
			EXPECT_EQ(ToUtf8(Refused.Error), Case.Error);
			EXPECT_EQ(Fixture->IntToString.Num(), 2);
		}
	}
	EXPECT_EQ(Fixture->IntToString.FindRef(2147483647), TEXT("max"));
	// The lowest int32 is written as a subtraction because 2147483648 does not fit an int, so a
	// minus sign in front of it would negate a wider type.
	EXPECT_FALSE(Fixture->IntToString.Contains(-2147483647 - 1));
	Fixture->IntToString.Remove(2147483647);

	// The insertion stays even when a later segment fails.
	const auto LaterFailure = Resolve("NameToInner[Late].Nope", true);
	EXPECT_FALSE(LaterFailure.bResolved);
	EXPECT_NE(Fixture->NameToInner.Find(FName(TEXT("Late"))), nullptr);
}

// Safety: an object key goes through the asset path check before it is imported, even to be added.
TEST_F(WalkerPaths, ObjectKeysOutsideAssetPathsAreRefused)
{
	const std::vector<FCase> Cases = {
		{"MeshToCount[/Game/../Secrets/Key.Key]",
			"map key '[/Game/../Secrets/Key.Key]' on 'MeshToCount' rejected: invalid asset path '/Game/../Secrets/Key.Key': '..' is not allowed"},
		{"MeshToCount[/Game\\Fixture\\Cube.Cube]",
			"map key '[/Game\\Fixture\\Cube.Cube]' on 'MeshToCount' rejected: invalid asset path '/Game\\Fixture\\Cube.Cube': '\\' is not allowed"},
		{"MeshToCount[C:/Windows/System32/cmd.exe]",
			"map key '[C:/Windows/System32/cmd.exe]' on 'MeshToCount' rejected: invalid asset path 'C:/Windows/System32/cmd.exe': "},
	};
	for (const FCase& Case : Cases)
	{
		SCOPED_TRACE(Case.Path);
		// Creation is allowed here, so it is the path check that must stop the key, not a failed
		// lookup.
		const auto Result = Resolve(Case.Path, true);
		EXPECT_FALSE(Result.bResolved);
		EXPECT_EQ(ToUtf8(Result.Error).rfind(Case.Error, 0), 0u) << ToUtf8(Result.Error);
	}
	EXPECT_EQ(Fixture->MeshToCount.Num(), 0);

	// The counterpart to the refusals: a well-formed path to the mesh is imported and added under
	// the same flag, so the check does not block object keys as such.
	const auto Added = Resolve("MeshToCount[/Game/Fixture/Meshes/Cube.Cube]", true);
	EXPECT_TRUE(Added.bResolved) << ToUtf8(Added.Error);
	EXPECT_EQ(Fixture->MeshToCount.Num(), 1);
}

// A struct field whose type is missing is refused by name instead of being walked into.
TEST_F(WalkerPaths, StructFieldWithoutItsTypeIsRefused)
{
	FStructProperty* Nested = CastField<FStructProperty>(UTessaronReflectionFixture::StaticClass()->FindPropertyByName(TEXT("Nested")));
	ASSERT_NE(Nested, nullptr);
	// The property belongs to the class, which the other tests in this process share, so its type
	// is kept and put back right after the call, before any expectation is evaluated.
	UScriptStruct* const Type = Nested->Struct;
	Nested->Struct = nullptr;
	const auto Result = Resolve("Nested.Inner.Score");
	Nested->Struct = Type;
	EXPECT_FALSE(Result.bResolved);
	EXPECT_EQ(ToUtf8(Result.Error), "cannot descend through 'Nested': its struct type is missing");
}

TEST_F(WalkerPaths, DeprecatedFieldsWalkedWhenAllowed)
{
	const auto Result = Resolve("Nested.OldScore_DEPRECATED", false, true);
	ASSERT_TRUE(Result.bResolved);
	EXPECT_EQ(Result.LeafAddress, &Fixture->Nested.OldScore_DEPRECATED);
	// The owner is the struct that declares the field, here the nested one, not the class the path
	// started from.
	EXPECT_EQ(ToUtf8(Result.DeprecatedField), "OldScore_DEPRECATED");
	EXPECT_EQ(ToUtf8(Result.DeprecatedOwner), "TessaronFixtureNested");
	EXPECT_EQ(ToUtf8(Result.DescribeDeprecation()), "'OldScore_DEPRECATED' on TessaronFixtureNested is deprecated: Use Inner.Score");

	// The flag alone, without a message.
	const auto Flagged = Resolve("DeprecatedValue_DEPRECATED", false, true);
	ASSERT_TRUE(Flagged.bResolved);
	EXPECT_EQ(ToUtf8(Flagged.DescribeDeprecation()), "'DeprecatedValue_DEPRECATED' on TessaronReflectionFixture is deprecated: Use IntValue");

	const auto Plain = Resolve("IntValue", false, true);
	EXPECT_TRUE(Plain.DescribeDeprecation().IsEmpty());

	// The first deprecated field is kept even when the path fails later.
	const auto Later = Resolve("Nested.OldScore_DEPRECATED.X", false, true);
	EXPECT_FALSE(Later.bResolved);
	EXPECT_EQ(ToUtf8(Later.DeprecatedField), "OldScore_DEPRECATED");

	// Filled by hand with a field and an owner but no message, to show that the description then
	// ends without a colon.
	FTessaronReflectionWalker::FPathResolveResult NoMessage;
	NoMessage.DeprecatedField = TEXT("Old");
	NoMessage.DeprecatedOwner = TEXT("S");
	EXPECT_EQ(ToUtf8(NoMessage.DescribeDeprecation()), "'Old' on S is deprecated");
}

TEST_F(WalkerPaths, StartsFromAStructValue)
{
	FTessaronFixtureNested Value;
	Value.Items.SetNum(3);
	// The container here is the struct value itself, so no object is needed. The path is in lower
	// case, and members inside an array element are matched without regard to case too.
	const auto Result = FTessaronReflectionWalker::ResolvePath(FTessaronFixtureNested::StaticStruct(), &Value, TEXT("items[2].label"), false, false);
	ASSERT_TRUE(Result.bResolved) << ToUtf8(Result.Error);
	EXPECT_EQ(Result.LeafAddress, &Value.Items[2].Label);
}
