// The "debug" parameter and the debug block that actions attach to their results.
#include <gtest/gtest.h>

#include "Engine/World.h"
#include "TessaronDebugInfo.h"
#include "TessaronTestUtils.h"
#include "UObject/Package.h"
#include "UObject/UObjectGlobals.h"

using namespace TessaronTest;
using namespace Tessaron::Diagnostics;

// Checks how each JSON type maps to a level. Strings are compared without case but not trimmed, so
// " on" is Off. A number is On unless it is zero, so -0.5 counts as On. A boolean true gives On,
// and Verbose is reached only by the word itself. Null, arrays and objects are Off, even when they
// contain "verbose".
TEST(DebugLevel, ReadsTheDebugParameter)
{
	struct FCase
	{
		const char* Params;
		EDebugLevel Expected;
	};
	const FCase Cases[] = {
		{ R"({"debug":"VERBOSE"})", EDebugLevel::Verbose },
		{ R"({"debug":"verbose"})", EDebugLevel::Verbose },
		{ R"({"debug":"On"})", EDebugLevel::On },
		{ R"({"debug":"true"})", EDebugLevel::On },
		{ R"({"debug":"TRUE"})", EDebugLevel::On },
		{ R"({"debug":"1"})", EDebugLevel::On },
		{ R"({"debug":"yes"})", EDebugLevel::Off },
		{ R"({"debug":""})", EDebugLevel::Off },
		{ R"({"debug":" on"})", EDebugLevel::Off },
		{ R"({"debug":2})", EDebugLevel::On },
		{ R"({"debug":-0.5})", EDebugLevel::On },
		{ R"({"debug":0})", EDebugLevel::Off },
		{ R"({"debug":true})", EDebugLevel::On },
		{ R"({"debug":false})", EDebugLevel::Off },
		{ R"({"debug":null})", EDebugLevel::Off },
		{ R"({"debug":["verbose"]})", EDebugLevel::Off },
		{ R"({"debug":{"level":"verbose"}})", EDebugLevel::Off },
		{ R"({"DEBUG":"verbose"})", EDebugLevel::Verbose },
		{ R"({"other":true})", EDebugLevel::Off },
	};
	for (const FCase& Case : Cases)
	{
		SCOPED_TRACE(Case.Params);
		EXPECT_EQ(ReadDebugLevel(Json(Case.Params)), Case.Expected);
	}
	// An action called without a parameter object gets Off as well.
	EXPECT_EQ(ReadDebugLevel(nullptr), EDebugLevel::Off);
}

// Every recording call, in the order an action would make them.
static void RecordEverything(FActionDebugBuilder& Builder)
{
	// "spawned" is recorded twice on purpose: the later 3 replaces the 1 while the counter keeps
	// its first place in the block. The two WriteVerify calls cover an empty detail, which is left
	// out of the output, and a filled one. The calls chain because each returns the builder.
	Builder.Action(TEXT("level"), TEXT("spawn"))
		.Counter(TEXT("spawned"), 1)
		.TimingsMs(TEXT("total"), 2.5)
		.ResolvedPath(TEXT("Cube"), TEXT("/Game/Meshes/Cube.Cube"))
		.WriteVerify(TEXT("RelativeLocation"), true, FString())
		.WriteVerify(TEXT("Mobility"), false, TEXT("read back Static"))
		.Note(TEXT("first"))
		.Note(TEXT("second"))
		.Warning(TEXT("careful"))
		.Field(TEXT("extra"), MakeShared<FJsonValueNumber>(7))
		.Counter(TEXT("spawned"), 3)
		.VerboseOnly([](FActionDebugBuilder& B) { B.Note(TEXT("verbose only")); });
}

// At Off every recording call is accepted and dropped, so an action can record without checking
// the level first.
TEST(DebugBuilder, AtOffRecordsNothingAndAttachesNothing)
{
	FActionDebugBuilder Builder(EDebugLevel::Off);
	EXPECT_FALSE(Builder.IsEnabled());
	EXPECT_FALSE(Builder.IsVerbose());
	bool bCalled = false;
	RecordEverything(Builder);
	// A null world is also recorded as nothing here, whereas at On it produces a "present": false
	// block. The lambda must not run, because a verbose callback may do costly work.
	Builder.WorldContext(nullptr).VerboseOnly([&bCalled](FActionDebugBuilder&) { bCalled = true; });
	EXPECT_FALSE(bCalled);
	EXPECT_FALSE(Builder.Build().IsValid());

	TSharedPtr<FJsonObject> Result = Json(R"({"ok":true})");
	// With no block to attach, the result keeps its fields and gains no empty "debug" member.
	Builder.AttachTo(Result, TEXT("debug"));
	EXPECT_EQ(Text(Result), R"({"ok":true})");
}

// Compares the whole serialized text, so field order is part of what is checked. "level" comes
// last because it is added when the block is built, after all the recorded fields. The two
// expected texts differ in the "verbose only" note and the level name.
TEST(DebugBuilder, OnAndVerboseBuildTheBlockInFirstWriteOrder)
{
	struct FCase
	{
		EDebugLevel Level;
		const char* Expected;
	};
	const FCase Cases[] = {
		{ EDebugLevel::On,
		  R"({"namespace":"level","action":"spawn","counters":{"spawned":3},"timings_ms":{"total":2.5},)"
		  R"("resolved_paths":{"Cube":"/Game/Meshes/Cube.Cube"},"write_verify":{"RelativeLocation":{"ok":true},)"
		  R"("Mobility":{"ok":false,"detail":"read back Static"}},"notes":["first","second"],"warnings":["careful"],)"
		  R"("extra":7,"level":"on"})" },
		{ EDebugLevel::Verbose,
		  R"({"namespace":"level","action":"spawn","counters":{"spawned":3},"timings_ms":{"total":2.5},)"
		  R"("resolved_paths":{"Cube":"/Game/Meshes/Cube.Cube"},"write_verify":{"RelativeLocation":{"ok":true},)"
		  R"("Mobility":{"ok":false,"detail":"read back Static"}},"notes":["first","second","verbose only"],"warnings":["careful"],)"
		  R"("extra":7,"level":"verbose"})" },
	};
	for (const FCase& Case : Cases)
	{
		SCOPED_TRACE(Case.Expected);
		FActionDebugBuilder Builder(Case.Level);
		EXPECT_TRUE(Builder.IsEnabled());
		EXPECT_EQ(Builder.IsVerbose(), Case.Level == EDebugLevel::Verbose);
		RecordEverything(Builder);
		TSharedPtr<FJsonObject> Built = Builder.Build();
		// Stops the test here if there is no block, since the next line serializes it.
		ASSERT_TRUE(Built.IsValid());
		EXPECT_EQ(Text(Built), Case.Expected);
	}
}

// AttachTo and both Build calls hand out one and the same object, and "level" appears once however
// often the block is built.
TEST(DebugBuilder, BuildReturnsTheLiveRootOnce)
{
	FActionDebugBuilder Builder(EDebugLevel::On);
	Builder.Note(TEXT("a"));
	TSharedPtr<FJsonObject> Result = MakeShared<FJsonObject>();
	Builder.AttachTo(Result, TEXT("debug"));
	const TSharedPtr<FJsonObject> First = Builder.Build();
	const TSharedPtr<FJsonObject> Second = Builder.Build();
	EXPECT_EQ(First.Get(), Second.Get());

	// Recorded after attaching: the attached block is the builder's own object and shows it.
	Builder.Note(TEXT("b"));
	// The second note was recorded after "level" had been written, yet it joins the existing
	// "notes" array, which keeps its place before "level".
	EXPECT_EQ(Text(Result), R"({"debug":{"notes":["a","b"],"level":"on"}})");

	// A null field name is taken as the empty string, so the block is stored under "" beside the
	// earlier "debug" member.
	Builder.AttachTo(Result, nullptr);
	EXPECT_TRUE(Result->HasField(FString()));
}

// Both overloads of Field are given a null pointer. Neither key may appear, not even with a JSON
// null, which leaves "level" as the only member.
TEST(DebugBuilder, NullFieldValuesSetNothing)
{
	FActionDebugBuilder Builder(EDebugLevel::On);
	Builder.Field(TEXT("object"), TSharedPtr<FJsonObject>()).Field(TEXT("value"), TSharedPtr<FJsonValue>());
	EXPECT_EQ(Text(Builder.Build()), R"({"level":"on"})");
}

TEST(DebugBuilder, CopiesShareObjectsAndMovesEmptyTheSource)
{
	FActionDebugBuilder Original(EDebugLevel::On);
	Original.Counter(TEXT("n"), 1).Note(TEXT("shared"));

	// The copy points to the same root and the same counters object as the original, so setting
	// "n" to 2 through the copy also changes what the original builds.
	FActionDebugBuilder Copy(Original);
	Copy.Counter(TEXT("n"), 2);
	EXPECT_EQ(Text(Original.Build()), R"({"counters":{"n":2},"notes":["shared"],"level":"on"})") << "the counters object is shared";
	EXPECT_EQ(Original.Build().Get(), Copy.Build().Get());

	// The note lists are copies: a note on the copy writes the copy's list into the shared root.
	Copy.Note(TEXT("copy"));
	// The root's notes are at this point "shared", "copy". The original still holds its own list
	// with "shared" alone, adds "original" and writes that list over the root's, so the copy's
	// note disappears. With two live copies, the last one to add a note decides the array.
	Original.Note(TEXT("original"));
	EXPECT_EQ(Text(Original.Build()), R"({"counters":{"n":2},"notes":["shared","original"],"level":"on"})");

	FActionDebugBuilder Moved(MoveTemp(Copy));
	EXPECT_TRUE(Moved.Build().IsValid());
	EXPECT_FALSE(Copy.Build().IsValid()); // NOLINT(bugprone-use-after-move): the moved-from state is specified
	// A moved-from builder has no root left. Recording on it must neither crash nor create a new
	// block, so its next Build is still null.
	Copy.Note(TEXT("ignored")).Counter(TEXT("n"), 9).WorldContext(nullptr);
	EXPECT_FALSE(Copy.Build().IsValid());

	// Starts at Off to show that assignment takes over the level along with the root: the builder
	// is enabled afterwards.
	FActionDebugBuilder Assigned(EDebugLevel::Off);
	Assigned = Moved;
	EXPECT_EQ(Assigned.Build().Get(), Moved.Build().Get());
	EXPECT_TRUE(Assigned.IsEnabled());
}

TEST(DebugBuilder, WorldContextDescribesTheWorldAndIsReplacedWhole)
{
	UPackage* Package = CreatePackage(TEXT("/Game/EditingTests/DebugMap"));
	UWorld* World = NewObject<UWorld>(Package, FName(TEXT("DebugMap")));

	struct FCase
	{
		EWorldType::Type Type;
		bool bDirty;
		const char* Expected;
	};
	// "pie" is true for PIE and GamePreview and false for the other types, Game included. The
	// value 42 is no enumerator and has to come out as "Unknown". The dirty flag is read from the
	// package, not from the world.
	const FCase Cases[] = {
		{ EWorldType::Editor, false, R"({"pie":false,"package":"/Game/EditingTests/DebugMap","is_dirty":false,"world_type":"Editor"})" },
		{ EWorldType::PIE, true, R"({"pie":true,"package":"/Game/EditingTests/DebugMap","is_dirty":true,"world_type":"PIE"})" },
		{ EWorldType::GamePreview, false, R"({"pie":true,"package":"/Game/EditingTests/DebugMap","is_dirty":false,"world_type":"GamePreview"})" },
		{ EWorldType::None, false, R"({"pie":false,"package":"/Game/EditingTests/DebugMap","is_dirty":false,"world_type":"None"})" },
		{ EWorldType::Game, false, R"({"pie":false,"package":"/Game/EditingTests/DebugMap","is_dirty":false,"world_type":"Game"})" },
		{ EWorldType::EditorPreview, false, R"({"pie":false,"package":"/Game/EditingTests/DebugMap","is_dirty":false,"world_type":"EditorPreview"})" },
		{ EWorldType::GameRPC, false, R"({"pie":false,"package":"/Game/EditingTests/DebugMap","is_dirty":false,"world_type":"GameRPC"})" },
		{ EWorldType::Inactive, false, R"({"pie":false,"package":"/Game/EditingTests/DebugMap","is_dirty":false,"world_type":"Inactive"})" },
		{ EWorldType::Type(42), false, R"({"pie":false,"package":"/Game/EditingTests/DebugMap","is_dirty":false,"world_type":"Unknown"})" },
	};
	for (const FCase& Case : Cases)
	{
		SCOPED_TRACE(Case.Expected);
		World->WorldType = Case.Type;
		Package->SetDirtyFlag(Case.bDirty);
		FActionDebugBuilder Builder(EDebugLevel::On);
		// Recording the null world first leaves a block holding "present". The real world recorded
		// next must replace that block rather than merge into it, or "present" would show up in
		// the expected text.
		Builder.WorldContext(nullptr);
		EXPECT_EQ(Text(Builder.Build()), R"({"world":{"present":false},"level":"on"})");
		Builder.WorldContext(World);
		// Receives a pointer into the built root. It stays valid because Builder keeps that root
		// alive until the end of the iteration.
		const TSharedPtr<FJsonObject>* Block = nullptr;
		ASSERT_TRUE(Builder.Build()->TryGetObjectField(TEXT("world"), Block));
		EXPECT_EQ(Text(*Block), Case.Expected);
	}
	Package->SetDirtyFlag(false);
}
