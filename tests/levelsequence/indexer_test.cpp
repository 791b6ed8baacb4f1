// The level_sequence_* tables as the indexer writes them into a real SQLite file.
#include "LevelSequenceTestFixture.h"

#include "Engine/BlueprintGeneratedClass.h"
#include "HAL/FileManager.h"
#include "K2Node_CustomEvent.h"

namespace LevelSequenceTest
{
	// Checks the schema against the database itself: one indexing run creates the tables, then the
	// text SQLite keeps in sqlite_master is compared with GetSchemaStatements(), statement by
	// statement and in order.
	TEST_F(FLevelSequenceTest, SchemaReadBackFromSqliteMasterIsTheFifteenStatements)
	{
		ULevelSequence* Sequence = MakeSequence(TEXT("/Game/Cine/LS_A"));
		ASSERT_TRUE(IndexOnce(Sequence, 1));
		// Row order here is creation order, which is what lets row N be paired with statement N.
		// Tables and indexes that SQLite makes for itself have names starting with sqlite_, so
		// neither pattern picks them up.
		const Rows Stored = Query("SELECT sql FROM sqlite_master WHERE name LIKE 'level_sequence_%' OR name LIKE 'idx_ls%' ORDER BY rowid");
		std::vector<std::string> Expected;
		for (const TCHAR* Statement : FLevelSequenceIndexer::GetSchemaStatements())
		{
			// SQLite stores the statement without "IF NOT EXISTS".
			Expected.push_back(Utf8(FString(Statement).Replace(TEXT(" IF NOT EXISTS"), TEXT(""))));
		}
		ASSERT_EQ(Stored.size(), 15u);
		for (size_t Index = 0; Index < Expected.size(); ++Index)
		{
			EXPECT_EQ(Stored[Index][0], Expected[Index]);
		}
		// Splits the total by type: 5 tables plus 10 indexes are the 15 rows compared above. An
		// index whose name lacks the idx_ls prefix would be missed by both queries.
		EXPECT_EQ(Query("SELECT count(*) FROM sqlite_master WHERE type = 'table' AND name LIKE 'level_sequence_%'")[0][0], "5");
		EXPECT_EQ(Query("SELECT count(*) FROM sqlite_master WHERE type = 'index' AND name LIKE 'idx_ls%'")[0][0], "10");
	}

	// The false result and the schema are separate matters: the tables must exist even when the
	// object handed in cannot be indexed, so that later queries find empty tables and not an
	// error.
	TEST_F(FLevelSequenceTest, NotASequenceWritesNothingButStillMakesTheTables)
	{
		// A real asset of another class, so this call tests the class check, while the nullptr
		// call after it tests the missing object.
		UObject* Other = NewObject<UBlueprint>(CreatePackage(TEXT("/Game/Other")), TEXT("Other"), RF_Public);
		EXPECT_FALSE(IndexOnce(Other, 3));
		EXPECT_FALSE(IndexOnce(nullptr, 3));
		EXPECT_EQ(Query("SELECT count(*) FROM sqlite_master WHERE name = 'level_sequence_bindings'")[0][0], "1");
		EXPECT_EQ(Query("SELECT count(*) FROM level_sequence_bindings")[0][0], "0");
		// Never opened, so it has no connection behind it. The sequence passed with it is a valid
		// one, which leaves the database as the reason for the false result.
		FTessaronIndexDatabase NoConnection;
		EXPECT_FALSE(Indexer.IndexAsset(FAssetData(), MakeSequence(TEXT("/Game/LS_N")), NoConnection, 1));
	}

	// Indexing the same asset twice under one id must replace its rows, not add to them. The
	// sequence yields exactly one row in each of the five tables, so a leftover from the first run
	// would show up as a count of 2.
	TEST_F(FLevelSequenceTest, ReindexReplacesTheDirectorRowWithAHigherIdAndNoOldRows)
	{
		ULevelSequence* Sequence = MakeSequence(TEXT("/Game/Cine/LS_A"));
		UBlueprint* Director = MakeDirector(Sequence);
		BP::AddFunction(Director, TEXT("Start"), {});
		BP::AddVariable(Director, TEXT("Count"), BP::PinType(UEdGraphSchema_K2::PC_Int));
		const FGuid Hero = Sequence->GetMovieScene()->AddPossessable(TEXT("Hero"), AActor::StaticClass());
		AddTrigger(Sequence->GetMovieScene()->AddTrack<UMovieSceneEventTrack>(Hero), {TEXT("Start")});

		ASSERT_TRUE(IndexOnce(Sequence, 5));
		const std::string FirstId = Query("SELECT id FROM level_sequence_directors")[0][0];
		ASSERT_TRUE(IndexOnce(Sequence, 5));
		const Rows Directors = Query("SELECT id FROM level_sequence_directors WHERE ls_path = '/Game/Cine/LS_A.LS_A'");
		ASSERT_EQ(Directors.size(), 1u);
		// Compared as numbers because the query returns text, and as text "10" would sort before
		// "9". A strictly higher id means that the old director id is not handed out again, so a
		// stale director_id cannot point at the new row.
		EXPECT_GT(std::stoll(Directors[0][0]), std::stoll(FirstId));
		EXPECT_EQ(Query("SELECT count(*) FROM level_sequence_director_functions")[0][0], "1");
		EXPECT_EQ(Query("SELECT count(*) FROM level_sequence_director_variables")[0][0], "1");
		EXPECT_EQ(Query("SELECT count(*) FROM level_sequence_event_bindings")[0][0], "1");
		EXPECT_EQ(Query("SELECT count(*) FROM level_sequence_bindings")[0][0], "1");
		// The total of 1 above could also be an old function row that outlived its director.
		// Asking for the first director's id rules that out.
		EXPECT_EQ(Query(("SELECT count(*) FROM level_sequence_director_functions WHERE director_id = " + FirstId).c_str())[0][0], "0");
	}

	// The same sequence can come back under a new asset id. The rows stored under the old id must
	// go as well, although the second call only passes the new one.
	TEST_F(FLevelSequenceTest, AssetIdFiveThenNineRemovesTheRowsOfBothIds)
	{
		ULevelSequence* Sequence = MakeSequence(TEXT("/Game/Cine/LS_A"));
		// The director matters here although its return value is unused: its row ties the
		// sequence's path to the id of the last run, and that is how id 5 is found when the
		// sequence returns as 9.
		MakeDirector(Sequence);
		const FGuid Hero = Sequence->GetMovieScene()->AddPossessable(TEXT("Hero"), AActor::StaticClass());
		AddTrigger(Sequence->GetMovieScene()->AddTrack<UMovieSceneEventTrack>(Hero), {TEXT("Start")});
		ASSERT_TRUE(IndexOnce(Sequence, 5));
		ASSERT_TRUE(IndexOnce(Sequence, 9));
		// Grouping by id makes a leftover visible as a row of its own: if the rows of id 5 had
		// stayed, the result would be {"5", "1"} and {"9", "1"}.
		EXPECT_EQ(Query("SELECT ls_asset_id, count(*) FROM level_sequence_bindings GROUP BY ls_asset_id"), (Rows{{"9", "1"}}));
		EXPECT_EQ(Query("SELECT ls_asset_id, count(*) FROM level_sequence_event_bindings GROUP BY ls_asset_id"), (Rows{{"9", "1"}}));
		EXPECT_EQ(Query("SELECT ls_asset_id FROM level_sequence_directors"), (Rows{{"9"}}));

		// Without a director the old id is not known, so its binding rows stay.
		ULevelSequence* Plain = MakeSequence(TEXT("/Game/Cine/LS_P"));
		Plain->GetMovieScene()->AddPossessable(TEXT("Cube"), AActor::StaticClass());
		ASSERT_TRUE(IndexOnce(Plain, 20));
		ASSERT_TRUE(IndexOnce(Plain, 21));
		EXPECT_EQ(Query("SELECT ls_asset_id FROM level_sequence_bindings WHERE name = 'Cube' ORDER BY ls_asset_id"), (Rows{{"20"}, {"21"}}));
	}

	// Takes the director away between two runs. Everything that hangs on the director must
	// disappear, while the bindings, which belong to the scene, are written again.
	TEST_F(FLevelSequenceTest, SequenceWithoutDirectorHasBindingRowsOnlyAndLosesItsOldDirector)
	{
		ULevelSequence* Sequence = MakeSequence(TEXT("/Game/Cine/LS_A"));
		UBlueprint* Director = MakeDirector(Sequence);
		BP::AddFunction(Director, TEXT("Start"), {});
		BP::AddVariable(Director, TEXT("Count"), BP::PinType(UEdGraphSchema_K2::PC_Int));
		AddTrigger(Sequence->GetMovieScene()->AddTrack<UMovieSceneEventTrack>(), {TEXT("Start")});
		Sequence->GetMovieScene()->AddPossessable(TEXT("Hero"), AActor::StaticClass());
		ASSERT_TRUE(IndexOnce(Sequence, 4));

		// The event track and its trigger stay in the scene. The zero count for event bindings
		// below therefore shows that event rows are written only for a sequence that has a
		// director.
		Sequence->SetDirectorBlueprint(nullptr);
		ASSERT_TRUE(IndexOnce(Sequence, 4));
		EXPECT_EQ(Query("SELECT count(*) FROM level_sequence_directors")[0][0], "0");
		EXPECT_EQ(Query("SELECT count(*) FROM level_sequence_director_functions")[0][0], "0");
		EXPECT_EQ(Query("SELECT count(*) FROM level_sequence_director_variables")[0][0], "0");
		EXPECT_EQ(Query("SELECT count(*) FROM level_sequence_event_bindings")[0][0], "0");
		EXPECT_EQ(Query("SELECT name, kind, bound_class FROM level_sequence_bindings"), (Rows{{"Hero", "possessable", "Actor"}}));
	}

	// One row is written for each binding reference, and a binding without references still gets a
	// single row with index 0. A custom binding on a reference decides the kind of that row alone.
	TEST_F(FLevelSequenceTest, BindingsOfEveryKindWithReferencesAndCustomBindings)
	{
		ULevelSequence* Sequence = MakeSequence(TEXT("/Game/Cine/LS_A"));
		UMovieScene* Scene = Sequence->GetMovieScene();
		const FGuid Hero = Scene->AddPossessable(TEXT("Hero"), AActor::StaticClass());
		UObject* Template = NewObject<AActor>(Scene, NAME_None, RF_Transient);
		const FGuid Drone = Scene->AddSpawnable(TEXT("Drone"), *Template);
		// No class is given, so bound_class is expected to be empty for Crowd.
		const FGuid Crowd = Scene->AddPossessable(TEXT("Crowd"), nullptr);
		// Two tracks on Hero give track_count 2. The count belongs to the binding, so it is
		// repeated on each of Hero's three rows.
		Scene->AddTrack<UMovieSceneEventTrack>(Hero);
		Scene->AddTrack<UMovieSceneEventTrack>(Hero);
		// A binding whose guid matches neither a possessable nor a spawnable. It must still get a
		// row, with kind "unknown" and no name, and must not be skipped.
		FGuid Orphan = FGuid::NewGuid();
		Scene->AddGivenBinding(FMovieSceneBinding(Orphan, TEXT("")));

		// Hero: three references, the third custom; Crowd: one replaceable custom binding.
		Sequence->BindingReferences.AddBinding(Hero, TEXT("/Game/Map.Map:PersistentLevel.Hero"));
		Sequence->BindingReferences.AddBinding(Hero, TEXT("/Game/Map.Map:PersistentLevel.Hero2"));
		auto* Spawnable = NewObject<UMovieSceneSpawnableActorBinding>(Sequence);
		Spawnable->StandInPrettyName = FText::FromString(TEXT("Spawnable Actor"));
		Spawnable->StandInBoundClass = AActor::StaticClass();
		// Index 2 follows the two plain references at 0 and 1. Hero itself is a possessable, yet
		// this row is expected as "spawnable", because the custom binding's kind wins over that of
		// the scene.
		Sequence->BindingReferences.AddOrReplaceBinding(Hero, Spawnable, 2);
		auto* Replaceable = NewObject<UMovieSceneReplaceableActorBinding>(Sequence);
		Replaceable->StandInPrettyName = FText::FromString(TEXT("Replaceable Actor"));
		Sequence->BindingReferences.AddOrReplaceBinding(Crowd, Replaceable, 0);

		ASSERT_TRUE(IndexOnce(Sequence, 7));
		// The Digits format is 32 hex characters without hyphens or braces. ToString() without an
		// argument uses the same format, so the other guids in the expected rows can leave it out.
		const std::string HeroGuid = Utf8(Hero.ToString(EGuidFormats::Digits));
		EXPECT_EQ(HeroGuid.size(), 32u);
		// Ids rise in the order of writing, so the expected rows follow the order in which the
		// bindings were added to the scene, and within Hero the order of the references.
		EXPECT_EQ(Query("SELECT binding_guid, binding_index, name, kind, bound_class, custom_binding_class, custom_binding_pretty, track_count "
						"FROM level_sequence_bindings ORDER BY id"),
			(Rows{
				{HeroGuid, "0", "Hero", "possessable", "Actor", "", "", "2"},
				{HeroGuid, "1", "Hero", "possessable", "Actor", "", "", "2"},
				{HeroGuid, "2", "Hero", "spawnable", "Actor", "MovieSceneSpawnableActorBinding", "Spawnable Actor", "2"},
				{Utf8(Drone.ToString()), "0", "Drone", "spawnable", "Actor", "", "", "0"},
				{Utf8(Crowd.ToString()), "0", "Crowd", "replaceable", "", "MovieSceneReplaceableActorBinding", "Replaceable Actor", "0"},
				{Utf8(Orphan.ToString()), "0", "", "unknown", "", "", "", "0"},
			}));
		// Empty texts are stored as NULL, never as ''.
		EXPECT_EQ(Query("SELECT count(*) FROM level_sequence_bindings WHERE name = '' OR bound_class = '' OR custom_binding_class = '' OR custom_binding_pretty = ''")[0][0], "0");
		// The one NULL name is Orphan's. The query helper returns NULL as an empty string, so the
		// row comparison above cannot tell NULL from ''; this count and the one before it can.
		EXPECT_EQ(Query("SELECT count(*) FROM level_sequence_bindings WHERE name IS NULL")[0][0], "1");
	}

	// Covers user functions, custom events and sequencer endpoints, and the generated functions
	// that must leave no row. A function without parameters stores "[]" as its signature, not
	// NULL.
	TEST_F(FLevelSequenceTest, DirectorFunctionsOfAllThreeKindsWithTheirSignatures)
	{
		ULevelSequence* Sequence = MakeSequence(TEXT("/Game/Cine/LS_A"));
		UBlueprint* Director = MakeDirector(Sequence);
		BP::AddFunction(Director, TEXT("Start"), {});
		BP::AddFunction(Director, TEXT("Pair"), {Param(TEXT("A"), UEdGraphSchema_K2::PC_Int), Param(TEXT("B"), UEdGraphSchema_K2::PC_String)});
		BP::AddFunction(Director, TEXT("NoEntry"), {}, false);
		// Both parameters are integers, and only the second has the extra flag set. Its absence
		// from BeatSignature therefore comes from the flag, not from its type.
		BP::AddCustomEvent(Director, TEXT("OnBeat"), {Param(TEXT("Count"), UEdGraphSchema_K2::PC_Int), Param(TEXT("Delegate"), UEdGraphSchema_K2::PC_Int, true)});
		BP::AddGeneratedFunction(Director, TEXT("SequenceEvent__ENTRYPOINTLS_A"));
		// This name and the two after it must be left out. They differ in letter case and in what
		// follows the prefix, so the match has to ignore case and must also accept the bare word.
		BP::AddGeneratedFunction(Director, TEXT("ExecuteUbergraph_LS_A_DirectorBP"));
		BP::AddGeneratedFunction(Director, TEXT("EXECUTEUBERGRAPH_X"));
		BP::AddGeneratedFunction(Director, TEXT("executeubergraph"));
		ASSERT_TRUE(IndexOnce(Sequence, 2));

		// The JSON is pretty-printed with the platform's line ending, so the expected text is
		// built from LINE_TERMINATOR; a fixed "\n" would fail on Windows.
		const std::string N = Utf8(LINE_TERMINATOR);
		const std::string PairSignature = "[" + N + "\t{" + N + "\t\t\"name\": \"A\"," + N + "\t\t\"type\": \"Integer\"" + N + "\t}," + N + "\t{" + N
			+ "\t\t\"name\": \"B\"," + N + "\t\t\"type\": \"String\"" + N + "\t}" + N + "]";
		const std::string BeatSignature = "[" + N + "\t{" + N + "\t\t\"name\": \"Count\"," + N + "\t\t\"type\": \"Integer\"" + N + "\t}" + N + "]";
		EXPECT_EQ(Query("SELECT name, kind, signature_json FROM level_sequence_director_functions ORDER BY id"),
			(Rows{
				{"Start", "user", "[]"},
				{"Pair", "user", PairSignature},
				{"NoEntry", "user", "[]"},
				{"OnBeat", "custom_event", BeatSignature},
				{"SequenceEvent__ENTRYPOINTLS_A", "sequencer_endpoint", "[]"},
			}));
		// The stored count covers only functions that got a row: eight were added above, three of
		// them are skipped, and 5 remain.
		EXPECT_EQ(Query("SELECT director_bp_name, function_count, variable_count FROM level_sequence_directors"), (Rows{{"LS_A_DirectorBP", "5", "0"}}));
	}

	// Follows events from track to function. A row keeps the function name as the event gives it,
	// and fires_function_id is filled only when the director has a function of that name.
	TEST_F(FLevelSequenceTest, EventRowsForMasterAndBoundTracksResolveToFunctions)
	{
		ULevelSequence* Sequence = MakeSequence(TEXT("/Game/Cine/LS_A"));
		UBlueprint* Director = MakeDirector(Sequence);
		BP::AddFunction(Director, TEXT("Start"), {});
		BP::AddCustomEvent(Director, TEXT("OnBeat"), {});
		UMovieScene* Scene = Sequence->GetMovieScene();
		UMovieSceneEventTrack* Master = Scene->AddTrack<UMovieSceneEventTrack>();
		// Three events in one section give three rows: a name that resolves, a name that no
		// function has, and an event without a name. The last two keep a NULL function id.
		AddTrigger(Master, {TEXT("Start"), TEXT("Missing"), nullptr});
		// A section without events still gives one row with no function name, which is the fourth
		// "master" row expected below.
		AddTrigger(Master, {});
		const FGuid Hero = Scene->AddPossessable(TEXT("Hero"), AActor::StaticClass());
		UMovieSceneEventTrack* HeroTrack = Scene->AddTrack<UMovieSceneEventTrack>(Hero);
		AddRepeater(HeroTrack, TEXT("onbeat"));
		// The compiled function wins over the stored name.
		UMovieSceneEventRepeaterSection* Compiled = AddRepeater(HeroTrack, TEXT("Stale"));
		Compiled->Event.Ptrs.Function = Director->GeneratedClass->FindFunctionByName(TEXT("Start"));
		ASSERT_TRUE(IndexOnce(Sequence, 3));

		const std::string HeroGuid = Utf8(Hero.ToString());
		// The LEFT JOIN keeps events whose function id is NULL; a plain JOIN would drop three of
		// the six rows. IFNULL spells out NULL, which would otherwise read back as an empty
		// string.
		EXPECT_EQ(Query("SELECT IFNULL(b.binding_guid, 'NULL'), IFNULL(b.binding_name, 'NULL'), b.binding_kind, IFNULL(b.bound_class, 'NULL'), "
						"b.section_kind, IFNULL(b.fires_function_name, 'NULL'), IFNULL(f.name, 'NULL') FROM level_sequence_event_bindings b "
						"LEFT JOIN level_sequence_director_functions f ON f.id = b.fires_function_id ORDER BY b.id"),
			(Rows{
				{"NULL", "NULL", "master", "NULL", "trigger", "Start", "Start"},
				{"NULL", "NULL", "master", "NULL", "trigger", "Missing", "NULL"},
				{"NULL", "NULL", "master", "NULL", "trigger", "NULL", "NULL"},
				{"NULL", "NULL", "master", "NULL", "trigger", "NULL", "NULL"},
				// An event naming the function in other letter case still gets its id from the name map.
				{HeroGuid, "Hero", "possessable", "Actor", "repeater", "onbeat", "OnBeat"},
				{HeroGuid, "Hero", "possessable", "Actor", "repeater", "Start", "Start"},
			}));
	}

	// Function names are looked up without regard to case, so "Fire" and "FIRE" share one entry
	// and the function added later takes it. Even the event spelled exactly "Fire" resolves to
	// "FIRE".
	TEST_F(FLevelSequenceTest, NamesThatDifferOnlyInCaseGiveEventsTheLaterFunction)
	{
		ULevelSequence* Sequence = MakeSequence(TEXT("/Game/Cine/LS_A"));
		UBlueprint* Director = MakeDirector(Sequence);
		BP::AddFunction(Director, TEXT("Fire"), {});
		BP::AddCustomEvent(Director, TEXT("FIRE"), {});
		AddTrigger(Sequence->GetMovieScene()->AddTrack<UMovieSceneEventTrack>(), {TEXT("Fire"), TEXT("fire")});
		ASSERT_TRUE(IndexOnce(Sequence, 3));
		// The plain JOIN returns only resolved events, so getting two rows also shows that both
		// events found a function.
		EXPECT_EQ(Query("SELECT f.name FROM level_sequence_event_bindings b JOIN level_sequence_director_functions f ON f.id = b.fires_function_id ORDER BY b.id"),
			(Rows{{"FIRE"}, {"FIRE"}}));
	}

	// A forced full index recreates the database file and reopens it; the same indexer object must give the
	// new file its tables, or every query fails until the editor restarts.
	TEST_F(FLevelSequenceTest, RecreatedDatabaseGetsTheTablesAgain)
	{
		ULevelSequence* Sequence = MakeSequence(TEXT("/Game/Cine/LS_A"));
		Sequence->GetMovieScene()->AddPossessable(TEXT("Hero"), AActor::StaticClass());
		ASSERT_TRUE(IndexOnce(Sequence, 1));

		// Copied before closing, so that the path does not depend on the database object
		// afterwards.
		const FString Filename = Index->GetDatabase()->Filename;
		Index->CloseDatabase();
		// The database has to be closed first, since Windows does not delete a file that is held
		// open. A file that survived would still contain the tables and the test would prove
		// nothing.
		IFileManager::Get().Delete(*Filename);
		ASSERT_TRUE(Index->OpenDatabase(Filename));
		ASSERT_TRUE(IndexOnce(Sequence, 1));
		EXPECT_EQ(Query("SELECT count(*) FROM level_sequence_bindings")[0][0], "1");

		// The same connection object, its tables dropped behind it.
		for (const char* Table : {"level_sequence_bindings", "level_sequence_event_bindings", "level_sequence_director_functions",
				 "level_sequence_director_variables", "level_sequence_directors"})
		{
			// The connection stays open and unchanged here. Remembering which connection already
			// has its tables is therefore not enough for the indexer; the next run has to create
			// them again.
			ASSERT_TRUE(Db().Execute(*F(std::string("DROP TABLE ") + Table)));
		}
		ASSERT_TRUE(IndexOnce(Sequence, 1));
		EXPECT_EQ(Query("SELECT count(*) FROM level_sequence_bindings")[0][0], "1");
	}

	// Removal has to work by package name alone, since the asset is gone by then. Three sequences
	// with the same content are indexed, two are removed, and the third shows that the deletes do
	// not reach too far.
	TEST_F(FLevelSequenceTest, RemovedPackagesLoseEveryRowAndOthersKeepTheirs)
	{
		// With bAssetRow the id comes from a new assets row and AssetId is ignored; without it
		// AssetId is used as given and ObjectPath is not read.
		const auto MakeIndexed = [this](const TCHAR* PackagePath, const TCHAR* ObjectPath, bool bAssetRow, int64 AssetId) {
			ULevelSequence* Sequence = MakeSequence(PackagePath);
			UBlueprint* Director = MakeDirector(Sequence);
			BP::AddFunction(Director, TEXT("Start"), {});
			BP::AddVariable(Director, TEXT("Shots"), BP::PinType(UEdGraphSchema_K2::PC_Int));
			Sequence->GetMovieScene()->AddPossessable(TEXT("Hero"), AActor::StaticClass());
			AddTrigger(Sequence->GetMovieScene()->AddTrack<UMovieSceneEventTrack>(), {TEXT("Start")});
			EXPECT_TRUE(IndexOnce(Sequence, bAssetRow ? AddAssetRow(ObjectPath) : AssetId));
		};
		// Found through its assets row, and one whose assets row is already gone (found by its path).
		MakeIndexed(TEXT("/Game/Cin/LS_Row"), TEXT("/Game/Cin/LS_Row.LS_Row"), true, 0);
		// No assets row holds id 77, so this sequence can only be found through the ls_path of its
		// director row. That column holds the object path, while the removal list below holds the
		// package path.
		MakeIndexed(TEXT("/Game/Cin/LS_NoRow"), TEXT("/Game/Cin/LS_NoRow.LS_NoRow"), false, 77);
		MakeIndexed(TEXT("/Game/Cin/LS_Keep"), TEXT("/Game/Cin/LS_Keep.LS_Keep"), true, 0);

		// LS_Never was not indexed at all; a removed package without rows must not turn the result
		// into a failure.
		EXPECT_TRUE(Indexer.IndexScoped({}, {TEXT("/Game/Cin/LS_Row"), TEXT("/Game/Cin/LS_NoRow"), TEXT("/Game/Cin/LS_Never")}, *Index->GetDatabase()));
		EXPECT_EQ(Query("SELECT ls_path FROM level_sequence_directors"), (Rows{{"/Game/Cin/LS_Keep.LS_Keep"}}));
		const std::string Keep = Query("SELECT ls_asset_id FROM level_sequence_directors")[0][0];
		for (const char* Sql : {"SELECT DISTINCT ls_asset_id FROM level_sequence_bindings", "SELECT DISTINCT ls_asset_id FROM level_sequence_event_bindings",
				 "SELECT DISTINCT d.ls_asset_id FROM level_sequence_director_functions f JOIN level_sequence_directors d ON f.director_id = d.id",
				 "SELECT count(*) FROM level_sequence_director_functions", "SELECT count(*) FROM level_sequence_director_variables"})
		{
			const Rows Got = Query(Sql);
			// The count queries expect 1, one function and one variable for LS_Keep. The DISTINCT
			// queries expect its asset id as the only row, so a leftover of either removed
			// sequence would add a second one.
			EXPECT_EQ(Got, (Rows{{std::string(Sql).find("count") != std::string::npos ? "1" : Keep}})) << Sql;
		}
		// Changed packages are IndexAsset's: the indexer says it did not index them.
		EXPECT_FALSE(Indexer.IndexScoped({TEXT("/Game/Cin/LS_Keep")}, {}, *Index->GetDatabase()));
		// Naming LS_Keep as changed neither deletes its binding row nor writes another.
		EXPECT_EQ(Query("SELECT count(*) FROM level_sequence_bindings"), (Rows{{"1"}}));
	}

	// Calls the engine's TypeToText directly, without the indexer. It pins the display texts, such
	// as "Integer", that the signature test expects in signature_json, so a change of wording in
	// the engine shows up here.
	TEST_F(FLevelSequenceTest, SignatureTypesOfTheSchema)
	{
		struct FCase
		{
			FEdGraphPinType Type;
			const char* Text;
		};
		// An array keeps the category of its element and differs only in the container type, hence
		// "Array of Integer".
		FEdGraphPinType Array = BP::PinType(UEdGraphSchema_K2::PC_Int);
		Array.ContainerType = EPinContainerType::Array;
		const FCase Cases[] = {
			{BP::PinType(UEdGraphSchema_K2::PC_Boolean), "Boolean"},
			{BP::PinType(UEdGraphSchema_K2::PC_Int), "Integer"},
			{BP::PinType(UEdGraphSchema_K2::PC_Real, nullptr, UEdGraphSchema_K2::PC_Float), "Float (single-precision)"},
			{BP::PinType(UEdGraphSchema_K2::PC_Real, nullptr, UEdGraphSchema_K2::PC_Double), "Float (double-precision)"},
			{BP::PinType(UEdGraphSchema_K2::PC_Object, AActor::StaticClass()), "Actor Object Reference"},
			{Array, "Array of Integer"},
		};
		for (const FCase& Case : Cases)
		{
			EXPECT_EQ(Utf8(UEdGraphSchema_K2::TypeToText(Case.Type).ToString()), Case.Text);
		}
	}
}
