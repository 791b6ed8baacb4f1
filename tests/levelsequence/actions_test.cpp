// The level_sequence actions over an index written by the indexer (or by hand where a fault needs it).
#include "LevelSequenceTestFixture.h"

#include "TessaronToolRegistry.h"

#include <memory>

namespace LevelSequenceTest
{
	using FHandler = FTessaronActionResult (*)(const TSharedPtr<FJsonObject>&);

	// One handler call for a table-driven test; Name labels the trace when a row fails.
	struct FActionCase
	{
		const char* Name;
		FHandler Handler;
		const char* Params;
	};

	// The parameters are deliberately unusable: a required one is empty, or left out for
	// list_director_variables. A handler that checked them before the database would give the
	// wrong message. list_directors has no required parameter.
	const FActionCase SqlActions[] = {
		{"list_directors", &FTessaronLevelSequenceActions::HandleListDirectors, "{}"},
		{"get_director_info", &FTessaronLevelSequenceActions::HandleGetDirectorInfo, "{\"asset_path\": \"\"}"},
		{"list_director_functions", &FTessaronLevelSequenceActions::HandleListDirectorFunctions, "{\"asset_path\": \"\"}"},
		{"list_event_bindings", &FTessaronLevelSequenceActions::HandleListEventBindings, "{\"asset_path\": \"\"}"},
		{"find_director_function_callers", &FTessaronLevelSequenceActions::HandleFindDirectorFunctionCallers, "{\"function_name\": \"\"}"},
		{"list_director_variables", &FTessaronLevelSequenceActions::HandleListDirectorVariables, "{}"},
		{"list_bindings", &FTessaronLevelSequenceActions::HandleListBindings, "{\"asset_path\": \"\"}"},
	};

	// The tests fill the index in one of two ways: IndexDemo runs real sequences through the
	// indexer, while AddDirectorRow writes a bare row for paths that would be awkward as assets.
	// They then call handlers directly with Run, or by name with Call, and compare messages or
	// serialized JSON. The counts and orders expected in several tests come from IndexDemo, so a
	// change there must be carried through to them.
	class FLevelSequenceActionsTest : public FLevelSequenceTest
	{
	protected:
		// Two directors and a plain sequence, indexed through the indexer as the index module would.
		void IndexDemo()
		{
			// This sequence supplies most expected values: four functions (two user, one custom
			// event, one sequencer endpoint), two variables, three bindings, and four fired events
			// of which three resolve.
			ULevelSequence* Director = MakeSequence(TEXT("/Game/Cinematics/LS_Director"));
			UBlueprint* BP = MakeDirector(Director);
			BP::AddFunction(BP, TEXT("Start"), {});
			BP::AddFunction(BP, TEXT("SetSpeed"), {Param(TEXT("Speed"), UEdGraphSchema_K2::PC_Int)});
			BP::AddCustomEvent(BP, TEXT("OnBeat"), {Param(TEXT("Count"), UEdGraphSchema_K2::PC_Int)});
			// The tests expect this name to be classed as sequencer_endpoint, apart from the
			// functions a user wrote.
			BP::AddGeneratedFunction(BP, TEXT("SequenceEvent__ENTRYPOINTLS_Director"));
			BP::AddVariable(BP, TEXT("ShotCount"), BP::PinType(UEdGraphSchema_K2::PC_Int));
			BP::AddVariable(BP, TEXT("Target"), BP::PinType(UEdGraphSchema_K2::PC_Object, AActor::StaticClass()));
			UMovieScene* Scene = Director->GetMovieScene();
			// A track added without a guid belongs to no binding and is reported as "master". No
			// function called Missing exists, which makes it the one unresolved event.
			AddTrigger(Scene->AddTrack<UMovieSceneEventTrack>(), {TEXT("Start"), TEXT("Missing")});
			const FGuid Hero = Scene->AddPossessable(TEXT("Hero"), AActor::StaticClass());
			AddRepeater(Scene->AddTrack<UMovieSceneEventTrack>(Hero), TEXT("OnBeat"));
			// No class is given, so bound_class must come out as null for Zed, while Hero has one.
			const FGuid Zed = Scene->AddPossessable(TEXT("Zed"), nullptr);
			AddTrigger(Scene->AddTrack<UMovieSceneEventTrack>(Zed), {TEXT("Start")});
			Scene->AddSpawnable(TEXT("Drone"), *NewObject<AActor>(Scene, NAME_None, RF_Transient));
			ASSERT_TRUE(IndexOnce(Director, AddAssetRow(TEXT("/Game/Cinematics/LS_Director.LS_Director"))));

			// The folder name has an underscore where Cinematics has an "m". A filter of
			// /Game/Cine_* tells the two apart only if the underscore is matched literally. Its
			// director also has a function called Start, so a search for callers spans two
			// sequences.
			ULevelSequence* Other = MakeSequence(TEXT("/Game/Cine_Extra/LS_B"));
			BP::AddFunction(MakeDirector(Other), TEXT("Start"), {});
			AddTrigger(Other->GetMovieScene()->AddTrack<UMovieSceneEventTrack>(), {TEXT("Start")});
			ASSERT_TRUE(IndexOnce(Other, AddAssetRow(TEXT("/Game/Cine_Extra/LS_B.LS_B"))));

			// Has bindings but no director: list_bindings answers for it, while the director
			// queries report that none is indexed.
			ULevelSequence* Plain = MakeSequence(TEXT("/Game/Cinematics/LS_Plain"));
			Plain->GetMovieScene()->AddPossessable(TEXT("Cube"), AActor::StaticClass());
			Plain->GetMovieScene()->AddSpawnable(TEXT("Drone"), *NewObject<AActor>(Plain->GetMovieScene(), NAME_None, RF_Transient));
			ASSERT_TRUE(IndexOnce(Plain, AddAssetRow(TEXT("/Game/Cinematics/LS_Plain.LS_Plain"))));
		}

		// A director row whose path is a glob's hard case, written directly.
		void AddDirectorRow(const char* Path)
		{
			// Path is joined into the SQL text as it is, so it must not contain a single quote.
			// The tables must exist already, which takes one indexed sequence. All these rows
			// share the asset id 99.
			ASSERT_TRUE(Db().Execute(*F(std::string("INSERT INTO level_sequence_directors (ls_asset_id, ls_path, director_bp_name, function_count, variable_count) VALUES (99, '")
				+ Path + "', 'X', 0, 0)")));
		}

		// By name through the registry, as clients call it.
		static FTessaronActionResult Call(const TCHAR* Action, const char* ParamsJson)
		{
			// The namespace must be registered first, as DirectorQueriesOverTheIndexedDemo does;
			// Run needs no registration.
			return FTessaronToolRegistry::Get().ExecuteAction(TEXT("level_sequence"), Action, Json(ParamsJson));
		}

		// Joins one string field of every array entry with commas, in result order, so one
		// comparison checks both content and order. An empty array gives an empty string.
		// Result.Result must be valid, so check success first where a call may fail.
		static std::string Paths(const FTessaronActionResult& Result, const TCHAR* ArrayField, const TCHAR* Field)
		{
			std::string Out;
			for (const TSharedPtr<FJsonValue>& Value : Result.Result->GetArrayField(ArrayField))
			{
				Out += (Out.empty() ? "" : ",") + Utf8(Value->AsObject()->GetStringField(Field));
			}
			return Out;
		}
	};

	// Each pass takes away one more layer: first the open database, then the subsystem, then the
	// editor engine. It then rebuilds all three and shows that the parameter check comes last. The
	// rebuild also gives the next action the same starting point.
	TEST_F(FLevelSequenceActionsTest, AccessFailuresComeInOrderBeforeParameters)
	{
		for (const FActionCase& Case : SqlActions)
		{
			SCOPED_TRACE(Case.Name);
			// The subsystem without a database: that is reported before the empty parameter.
			Index->CloseDatabase();
			FTessaronActionResult Result = Run(Case.Handler, Case.Params);
			EXPECT_FALSE(Result.bSuccess);
			EXPECT_EQ(Utf8(Result.ErrorMessage), "Index database not ready");
			EXPECT_EQ(Result.ErrorCode, -32603);

			// A subsystem that is not there gives the same message as one whose database is
			// closed.
			StandIn::RemoveEditorSubsystem(UTessaronIndexSubsystem::StaticClass());
			EXPECT_EQ(Utf8(Run(Case.Handler, Case.Params).ErrorMessage), "Index database not ready");
			// Without an engine there is nowhere to look for the subsystem, so this check has to
			// come before the one for the database.
			StandIn::StopEditorEngine();
			EXPECT_EQ(Utf8(Run(Case.Handler, Case.Params).ErrorMessage), "GEditor not available");
			StandIn::StartEditorEngine();
			// Index must point to the new subsystem, since the next pass closes the database
			// through it and TearDown does so at the end. The file is the same one SetUp opened.
			Index = NewObject<UTessaronIndexSubsystem>();
			ASSERT_TRUE(Index->OpenDatabase(F(Temp.Path("Proj/Saved/Dravik/ProjectIndex.db"))));
			StandIn::AddEditorSubsystem(Index);
			// With the database open the parameter is what fails.
			Result = Run(Case.Handler, Case.Params);
			// list_directors takes "{}" as a valid request, so there is no parameter message to
			// look for. Nothing has been indexed in this test, so the others also show that the
			// parameter check comes before the one for an empty index.
			if (std::string(Case.Name) != "list_directors")
			{
				EXPECT_NE(Utf8(Result.ErrorMessage).find("is required"), std::string::npos) << Utf8(Result.ErrorMessage);
			}
		}
		// ping needs neither editor nor database.
		StandIn::StopEditorEngine();
		const FTessaronActionResult Ping = FTessaronLevelSequenceActions::HandlePing(Json("{}"));
		EXPECT_TRUE(Ping.bSuccess);
		EXPECT_EQ(Text(Ping.Result), "{\"status\":\"ok\",\"module\":\"TessaronLevelSequence\"}");
		// Brings the engine back so that TearDown finds one running, as it does after the other
		// tests.
		StandIn::StartEditorEngine();
	}

	// Before the first reindex the tables do not exist: every query says so and how to build them, instead of
	// failing to prepare its SQL.
	TEST_F(FLevelSequenceActionsTest, EmptyIndexSaysHowToBuildIt)
	{
		// The required parameters are filled in this time, so each call gets past the parameter
		// check and reaches the state of the index. The filtered list_directors row covers the
		// variant with a glob.
		const FActionCase Filled[] = {
			{"list_directors", &FTessaronLevelSequenceActions::HandleListDirectors, "{}"},
			{"list_directors filtered", &FTessaronLevelSequenceActions::HandleListDirectors, "{\"asset_path_filter\": \"/Game/*\"}"},
			{"get_director_info", &FTessaronLevelSequenceActions::HandleGetDirectorInfo, "{\"asset_path\": \"/Game/LS.LS\"}"},
			{"list_director_functions", &FTessaronLevelSequenceActions::HandleListDirectorFunctions, "{\"asset_path\": \"/Game/LS.LS\"}"},
			{"list_event_bindings", &FTessaronLevelSequenceActions::HandleListEventBindings, "{\"asset_path\": \"/Game/LS.LS\"}"},
			{"find_director_function_callers", &FTessaronLevelSequenceActions::HandleFindDirectorFunctionCallers, "{\"function_name\": \"Start\"}"},
			{"list_director_variables", &FTessaronLevelSequenceActions::HandleListDirectorVariables, "{\"asset_path\": \"/Game/LS.LS\"}"},
			{"list_bindings", &FTessaronLevelSequenceActions::HandleListBindings, "{\"asset_path\": \"/Game/LS.LS\"}"},
		};
		// Which of the two messages appears depends on whether `assets` has rows: none means the
		// project was never indexed, some means a reindex ran without writing a sequence.
		const char* NeverBuilt = "The level-sequence index is empty: the project index has not been built yet. Run dravik_reindex to build it, then ask again.";
		// The escapes are the UTF-8 bytes of the arrow, matching what Utf8 returns. Each is
		// followed by a space, which ends the hex escape; a hex digit placed directly after it
		// would be read as part of it.
		const char* NoSequence = "The level-sequence index is empty: the last project reindex wrote no level sequence. Either the project has none, or Level "
								 "Sequence indexing is off (Project Settings \xE2\x86\x92 Plugins \xE2\x86\x92 Dravik \xE2\x86\x92 Indexing \xE2\x86\x92 Index Level "
								 "Sequences); switch it on and run dravik_reindex.";
		for (const FActionCase& Case : Filled)
		{
			SCOPED_TRACE(Case.Name);
			const FTessaronActionResult Result = Run(Case.Handler, Case.Params);
			EXPECT_FALSE(Result.bSuccess);
			EXPECT_EQ(Result.ErrorCode, -32603);
			EXPECT_EQ(Utf8(Result.ErrorMessage), NeverBuilt);
		}
		// A reindex ran (assets are listed) but wrote no level sequence.
		AddAssetRow(TEXT("/Game/Maps/Demo.Demo"));
		// AddAssetRow writes the class LevelSequence for any path, so the row above has it too.
		// The message still says no sequence was written, so it does not rest on that class.
		for (const FActionCase& Case : Filled)
		{
			SCOPED_TRACE(Case.Name);
			EXPECT_EQ(Utf8(Run(Case.Handler, Case.Params).ErrorMessage), NoSequence);
		}
		// Once a sequence is indexed the queries answer.
		ASSERT_TRUE(IndexOnce(MakeSequence(TEXT("/Game/LS")), AddAssetRow(TEXT("/Game/LS.LS"))));
		// The sequence just indexed has neither a director nor bindings, so both calls succeed
		// with nothing to list. Once the index is built, an empty answer is no longer an error.
		EXPECT_TRUE(Run(&FTessaronLevelSequenceActions::HandleListDirectors, "{}").bSuccess);
		EXPECT_TRUE(Run(&FTessaronLevelSequenceActions::HandleListBindings, "{\"asset_path\": \"/Game/LS.LS\"}").bSuccess);
	}

	// Checks the translation from glob to LIKE pattern from both sides: the rows a filter returns,
	// and the pattern text itself.
	TEST_F(FLevelSequenceActionsTest, GlobsMatchWholePathsWithWildcardsOnly)
	{
		// Indexing one sequence creates the tables that AddDirectorRow writes to. It has no
		// director, so it adds nothing to the lists expected below.
		ASSERT_TRUE(IndexOnce(MakeSequence(TEXT("/Game/Seed")), 1));
		// The paths come with near misses: aXbc would match if "_" stayed a wildcard, 1000 would
		// match if "%" did, and LS_AB is one character too long for "LS_?". The lower-case path
		// shows that matching ignores case.
		for (const char* Path : {"a_bc", "aXbc", "100%", "1000", "/Game/Cinematics/LS_A", "/Game/Cinematics/LS_AB", "/Game/CineX/LS_Q", "/game/cinema/ls_z"})
		{
			AddDirectorRow(Path);
			// Rows of sequences that no longer exist are not listed: the ones that name packages have them.
			if (Path[0] == '/')
			{
				CreatePackage(*F(Path));
			}
		}
		struct FCase
		{
			const char* Glob;
			const char* Paths;
		};
		// An empty glob means no filter. Results come in byte order of the path, so CineX precedes
		// Cinematics ("X" sorts before "m"), upper case precedes lower case, and "100%" precedes
		// "1000".
		const FCase Cases[] = {
			{"a_b*", "a_bc"},
			{"100%", "100%"},
			{"/Game/Cine*/LS_?", "/Game/CineX/LS_Q,/Game/Cinematics/LS_A,/game/cinema/ls_z"},
			{"", "/Game/CineX/LS_Q,/Game/Cinematics/LS_A,/Game/Cinematics/LS_AB,/game/cinema/ls_z,100%,1000,aXbc,a_bc"},
		};
		for (const FCase& Case : Cases)
		{
			SCOPED_TRACE(Case.Glob);
			// The glob is placed in the JSON text unescaped, so a case may not contain a quote or
			// a backslash.
			const FTessaronActionResult Result = FTessaronLevelSequenceActions::HandleListDirectors(Json((std::string("{\"asset_path_filter\": \"") + Case.Glob + "\"}").c_str()));
			ASSERT_TRUE(Result.bSuccess) << Utf8(Result.ErrorMessage);
			EXPECT_EQ(Paths(Result, TEXT("directors"), TEXT("ls_path")), Case.Paths);
		}
		// "*" becomes "%" and "?" becomes "_", while an underscore already in the glob gets a
		// backslash. "LS_?" therefore turns into LS\__, where the first underscore is literal and
		// the second stands for one character.
		EXPECT_EQ(Utf8(FTessaronLevelSequenceActions::GlobToLikePattern(TEXT("/Game/Cine*/LS_?"))), "/Game/Cine%/LS\\__");
	}

	// Runs each director query over the same demo data, some through the registry and some
	// directly, and compares whole JSON results so that field names, order and nulls are checked
	// too.
	TEST_F(FLevelSequenceActionsTest, DirectorQueriesOverTheIndexedDemo)
	{
		IndexDemo();
		FTessaronLevelSequenceActions::RegisterActions(FTessaronToolRegistry::Get());
		// A shared_ptr built from nullptr and a deleter still runs the deleter when it goes out of
		// scope. The namespace is thus unregistered even when an ASSERT leaves the test early, and
		// later tests do not see it in the shared registry.
		const std::shared_ptr<void> Unregister(nullptr, [](void*) { FTessaronToolRegistry::Get().UnregisterNamespace(TEXT("level_sequence")); });
		// The filter drops LS_B, and LS_Plain has no director to list, which leaves one row. Its
		// function_count of 4 includes the generated entry point.
		const FTessaronActionResult Directors = Run(&FTessaronLevelSequenceActions::HandleListDirectors, "{\"asset_path_filter\": \"/Game/Cinematics/*\"}");
		EXPECT_EQ(Text(Directors.Result), "{\"directors\":[{\"ls_path\":\"/Game/Cinematics/LS_Director.LS_Director\",\"director_bp_name\":\"LS_Director_DirectorBP\","
										  "\"function_count\":4,\"variable_count\":2}],\"count\":1}");

		const FTessaronActionResult Info = Call(TEXT("get_director_info"), "{\"asset_path\": \"/Game/Cinematics/LS_Director.LS_Director\"}");
		// The breakdown adds up to function_count: 1 + 1 + 2 = 4. Four events are fired (Start,
		// Missing, OnBeat, Start) and all but Missing resolve. The samples run user, custom_event,
		// sequencer_endpoint, with names sorted inside a kind, so the kinds are not in
		// alphabetical order.
		EXPECT_EQ(Text(Info.Result), "{\"ls_path\":\"/Game/Cinematics/LS_Director.LS_Director\",\"director_bp_name\":\"LS_Director_DirectorBP\",\"function_count\":4,"
									 "\"function_breakdown\":{\"custom_event\":1,\"sequencer_endpoint\":1,\"user\":2},\"variable_count\":2,"
									 "\"event_bindings\":{\"total\":4,\"resolved\":3},\"sample_functions\":[{\"name\":\"SetSpeed\",\"kind\":\"user\"},"
									 "{\"name\":\"Start\",\"kind\":\"user\"},{\"name\":\"OnBeat\",\"kind\":\"custom_event\"},"
									 "{\"name\":\"SequenceEvent__ENTRYPOINTLS_Director\",\"kind\":\"sequencer_endpoint\"}]}");

		struct FKindCase
		{
			const char* Kind;
			const char* Filter;
			const char* Names;
		};
		// The kind is matched without regard to case and reported in lower case; an empty one is
		// reported as "all". "event" covers both custom_event and sequencer_endpoint, so it
		// returns two of the four functions.
		const FKindCase Kinds[] = {
			{"", "all", "SetSpeed,Start,OnBeat,SequenceEvent__ENTRYPOINTLS_Director"},
			{"ALL", "all", "SetSpeed,Start,OnBeat,SequenceEvent__ENTRYPOINTLS_Director"},
			{"EVENT", "event", "OnBeat,SequenceEvent__ENTRYPOINTLS_Director"},
			{"User", "user", "SetSpeed,Start"},
			{"custom_EVENT", "custom_event", "OnBeat"},
		};
		for (const FKindCase& Case : Kinds)
		{
			SCOPED_TRACE(Case.Kind);
			const FTessaronActionResult Result = FTessaronLevelSequenceActions::HandleListDirectorFunctions(
				Json((std::string("{\"asset_path\": \"/Game/Cinematics/LS_Director.LS_Director\", \"kind\": \"") + Case.Kind + "\"}").c_str()));
			ASSERT_TRUE(Result.bSuccess) << Utf8(Result.ErrorMessage);
			EXPECT_EQ(Utf8(Result.Result->GetStringField(TEXT("kind_filter"))), Case.Filter);
			EXPECT_EQ(Paths(Result, TEXT("functions"), TEXT("name")), Case.Names);
		}

		const FTessaronActionResult Variables = Call(TEXT("list_director_variables"), "{\"asset_path\": \"/Game/Cinematics/LS_Director.LS_Director\"}");
		// Types are given as readable text, with the class name in front for an object reference,
		// and not as raw pin categories.
		EXPECT_EQ(Text(Variables.Result), "{\"ls_path\":\"/Game/Cinematics/LS_Director.LS_Director\",\"variables\":[{\"name\":\"ShotCount\",\"type\":\"Integer\"},"
										  "{\"name\":\"Target\",\"type\":\"Actor Object Reference\"}],\"count\":2}");

		const FTessaronActionResult Callers = Run(&FTessaronLevelSequenceActions::HandleFindDirectorFunctionCallers, "{\"function_name\": \"Start\"}");
		// The guid is created when IndexDemo adds Zed, so it cannot be written into the expected
		// text and is read back from the index.
		const std::string ZedGuid = Query("SELECT binding_guid FROM level_sequence_bindings WHERE name = 'Zed'")[0][0];
		// Callers are ordered by path, with LS_B first because "_" sorts before "m". An event on a
		// master track has null for guid, name and class. Zed's row has a guid and a name but a
		// null class, as it was added without one. OnBeat and Missing are left out because the
		// name has to match exactly.
		EXPECT_EQ(Text(Callers.Result), "{\"function_name\":\"Start\",\"asset_path_filter\":null,\"callers\":["
										"{\"ls_path\":\"/Game/Cine_Extra/LS_B.LS_B\",\"binding_guid\":null,\"binding_name\":null,\"binding_kind\":\"master\",\"bound_class\":null,\"section_kind\":\"trigger\",\"resolved\":true},"
										"{\"ls_path\":\"/Game/Cinematics/LS_Director.LS_Director\",\"binding_guid\":null,\"binding_name\":null,\"binding_kind\":\"master\",\"bound_class\":null,\"section_kind\":\"trigger\",\"resolved\":true},"
										"{\"ls_path\":\"/Game/Cinematics/LS_Director.LS_Director\",\"binding_guid\":\"" + ZedGuid + "\",\"binding_name\":\"Zed\",\"binding_kind\":\"possessable\",\"bound_class\":null,\"section_kind\":\"trigger\",\"resolved\":true}],\"count\":3}");
		// The underscore must be literal here as well: as a wildcard it would also match the "m"
		// of /Game/Cinematics and bring back all three callers.
		const FTessaronActionResult Filtered = Run(&FTessaronLevelSequenceActions::HandleFindDirectorFunctionCallers, "{\"function_name\": \"Start\", \"asset_path_filter\": \"/Game/Cine_*\"}");
		EXPECT_EQ(Utf8(Filtered.Result->GetStringField(TEXT("asset_path_filter"))), "/Game/Cine_*");
		EXPECT_EQ(Paths(Filtered, TEXT("callers"), TEXT("ls_path")), "/Game/Cine_Extra/LS_B.LS_B");
		// Case-sensitive; an unfired name is an empty list.
		EXPECT_EQ(Run(&FTessaronLevelSequenceActions::HandleFindDirectorFunctionCallers, "{\"function_name\": \"start\"}").Result->GetNumberField(TEXT("count")), 0);
		const FTessaronActionResult Missing = Run(&FTessaronLevelSequenceActions::HandleFindDirectorFunctionCallers, "{\"function_name\": \"Missing\"}");
		// A name that is fired but has no function behind it is still listed as a caller, marked
		// as unresolved. That differs from a name nobody fires, which gives an empty list.
		EXPECT_FALSE(Missing.Result->GetArrayField(TEXT("callers"))[0]->AsObject()->GetBoolField(TEXT("resolved")));
	}

	// Uses one demo index for two queries: list_event_bindings, which gathers fired events under
	// the binding they belong to, and list_bindings, which lists the bindings themselves and
	// filters them by kind.
	TEST_F(FLevelSequenceActionsTest, BindingQueriesGroupOrderAndMapNulls)
	{
		IndexDemo();
		const FTessaronActionResult Events = Run(&FTessaronLevelSequenceActions::HandleListEventBindings, "{\"asset_path\": \"/Game/Cinematics/LS_Director.LS_Director\"}");
		ASSERT_TRUE(Events.bSuccess) << Utf8(Events.ErrorMessage);
		const TArray<TSharedPtr<FJsonValue>>& Groups = Events.Result->GetArrayField(TEXT("bindings"));
		// Stops the test here if the number is wrong, because the lines below index the groups
		// directly. The three are the master track, Hero and Zed; Drone has no event track and so
		// no group.
		ASSERT_EQ(Groups.Num(), 3);
		// An entry stands for one fired event and not for one section object: the single trigger
		// section with two keys gives two entries and a section_count of 2. "resolved" holds the
		// function's kind and signature, with an empty array for no parameters, or null when no
		// function has that name.
		EXPECT_EQ(Utf8(FTessaronJsonUtils::Serialize(Groups[0]->AsObject())),
			"{\"binding_guid\":null,\"binding_name\":null,\"binding_kind\":\"master\",\"bound_class\":null,\"sections\":["
			"{\"section_kind\":\"trigger\",\"fires_function_name\":\"Start\",\"resolved\":{\"kind\":\"user\",\"signature\":[]}},"
			"{\"section_kind\":\"trigger\",\"fires_function_name\":\"Missing\",\"resolved\":null}],\"section_count\":2}");
		EXPECT_EQ(Utf8(Groups[1]->AsObject()->GetStringField(TEXT("binding_name"))), "Hero");
		// OnBeat takes a parameter, so this case shows a signature that is not empty.
		EXPECT_EQ(Utf8(FTessaronJsonUtils::Serialize(Groups[1]->AsObject()->GetArrayField(TEXT("sections"))[0]->AsObject())),
			"{\"section_kind\":\"repeater\",\"fires_function_name\":\"OnBeat\",\"resolved\":{\"kind\":\"custom_event\",\"signature\":[{\"name\":\"Count\",\"type\":\"Integer\"}]}}");
		EXPECT_EQ(Utf8(Groups[2]->AsObject()->GetStringField(TEXT("binding_name"))), "Zed");
		// Adds up the groups: 2 for the master track, 1 for Hero and 1 for Zed make 4, less the
		// unresolved Missing makes 3.
		EXPECT_EQ(Events.Result->GetNumberField(TEXT("section_count")), 4);
		EXPECT_EQ(Events.Result->GetNumberField(TEXT("resolved_section_count")), 3);

		struct FKindCase
		{
			const char* Params;
			const char* Filter;
			const char* Names;
			const char* Counts;
		};
		// No kind and "all" both report a null filter, unlike list_director_functions, which
		// reports "all". An unknown kind such as "gizmo" is echoed with an empty list and is no
		// error. Possessables come before spawnables, so Drone is last despite its name. The
		// counts cover just the listed rows: LS_Plain also has a possessable, but the spawnable
		// filter leaves it out.
		const FKindCase Kinds[] = {
			{"{\"asset_path\": \"/Game/Cinematics/LS_Director.LS_Director\"}", "null", "Hero,Zed,Drone", "{\"possessable\":2,\"spawnable\":1}"},
			{"{\"asset_path\": \"/Game/Cinematics/LS_Director.LS_Director\", \"kind\": \"all\"}", "null", "Hero,Zed,Drone", "{\"possessable\":2,\"spawnable\":1}"},
			{"{\"asset_path\": \"/Game/Cinematics/LS_Plain.LS_Plain\", \"kind\": \"Spawnable\"}", "\"spawnable\"", "Drone", "{\"spawnable\":1}"},
			{"{\"asset_path\": \"/Game/Cinematics/LS_Plain.LS_Plain\", \"kind\": \"gizmo\"}", "\"gizmo\"", "", "{}"},
		};
		for (const FKindCase& Case : Kinds)
		{
			SCOPED_TRACE(Case.Params);
			const FTessaronActionResult Result = Run(&FTessaronLevelSequenceActions::HandleListBindings, Case.Params);
			ASSERT_TRUE(Result.bSuccess) << Utf8(Result.ErrorMessage);
			std::string Names;
			for (const TSharedPtr<FJsonValue>& Value : Result.Result->GetArrayField(TEXT("bindings")))
			{
				// Writes a null name as <null>, so that it cannot pass for an empty string in the
				// joined list.
				Names += (Names.empty() ? "" : ",") + (Value->AsObject()->HasTypedField<EJson::Null>(TEXT("name")) ? std::string("<null>") : Utf8(Value->AsObject()->GetStringField(TEXT("name"))));
			}
			EXPECT_EQ(Names, Case.Names);
			const std::string Serialized = Text(Result.Result);
			EXPECT_NE(Serialized.find(std::string("\"kind_filter\":") + Case.Filter), std::string::npos) << Serialized;
			EXPECT_EQ(Utf8(FTessaronJsonUtils::Serialize(Result.Result->GetObjectField(TEXT("kind_counts")))), Case.Counts);
		}
		// Upper case is accepted for this filter too. With the possessables in the order Hero,
		// Zed, index 1 below is Zed, whose missing class must appear as a JSON null and not as an
		// empty string.
		const FTessaronActionResult Zed = Run(&FTessaronLevelSequenceActions::HandleListBindings, "{\"asset_path\": \"/Game/Cinematics/LS_Director.LS_Director\", \"kind\": \"POSSESSABLE\"}");
		EXPECT_TRUE(Zed.Result->GetArrayField(TEXT("bindings"))[1]->AsObject()->HasTypedField<EJson::Null>(TEXT("bound_class")));
	}

	// Covers requests that are well formed but cannot be answered, over an index that is built, so
	// none of the messages about an empty index can get in the way.
	TEST_F(FLevelSequenceActionsTest, MissingPathsAndBadKindsFailWithTheirMessages)
	{
		IndexDemo();
		struct FCase
		{
			FHandler Handler;
			const char* Params;
			const char* Message;
		};
		// LS_Plain is indexed but has no director, so every director query fails on it,
		// list_event_bindings included. list_bindings accepts it, so that case needs a path that
		// was never indexed. An unknown function kind is repeated in lower case, MACRO as 'macro'.
		// A function_name that is a JSON object counts as missing.
		const FCase Cases[] = {
			{&FTessaronLevelSequenceActions::HandleGetDirectorInfo, "{\"asset_path\": \"/Game/Cinematics/LS_Plain.LS_Plain\"}",
				"No Level Sequence Director indexed for path '/Game/Cinematics/LS_Plain.LS_Plain' (the LS may have no Director Blueprint, or the path is wrong \xE2\x80\x94 expected the full object path, e.g. '/Module/.../File.File')"},
			{&FTessaronLevelSequenceActions::HandleListDirectorFunctions, "{\"asset_path\": \"/Game/Cinematics/LS_Plain.LS_Plain\"}", "No Level Sequence Director indexed for path '/Game/Cinematics/LS_Plain.LS_Plain'"},
			{&FTessaronLevelSequenceActions::HandleListDirectorVariables, "{\"asset_path\": \"/Game/Cinematics/LS_Plain.LS_Plain\"}", "No Level Sequence Director indexed for path '/Game/Cinematics/LS_Plain.LS_Plain'"},
			{&FTessaronLevelSequenceActions::HandleListEventBindings, "{\"asset_path\": \"/Game/Cinematics/LS_Plain.LS_Plain\"}", "No Level Sequence Director indexed for path '/Game/Cinematics/LS_Plain.LS_Plain'"},
			{&FTessaronLevelSequenceActions::HandleListBindings, "{\"asset_path\": \"/Game/Nowhere.Nowhere\"}", "No Level Sequence indexed for path '/Game/Nowhere.Nowhere'"},
			{&FTessaronLevelSequenceActions::HandleListDirectorFunctions, "{\"asset_path\": \"/Game/Cinematics/LS_Director.LS_Director\", \"kind\": \"MACRO\"}",
				"Unknown kind 'macro'. Valid: user, custom_event, sequencer_endpoint, event, all"},
			// Quotes in kind never reach the SQL text.
			{&FTessaronLevelSequenceActions::HandleListDirectorFunctions, "{\"asset_path\": \"/Game/Cinematics/LS_Director.LS_Director\", \"kind\": \"user' OR '1'='1\"}",
				"Unknown kind 'user' or '1'='1'. Valid: user, custom_event, sequencer_endpoint, event, all"},
			{&FTessaronLevelSequenceActions::HandleFindDirectorFunctionCallers, "{\"function_name\": {}}", "function_name is required"},
		};
		for (const FCase& Case : Cases)
		{
			SCOPED_TRACE(Case.Params);
			const FTessaronActionResult Result = Run(Case.Handler, Case.Params);
			EXPECT_FALSE(Result.bSuccess);
			// A failed call carries no result object, so callers have to check bSuccess before
			// reading it.
			EXPECT_FALSE(Result.Result.IsValid());
			EXPECT_EQ(Utf8(Result.ErrorMessage), Case.Message);
			EXPECT_EQ(Result.ErrorCode, -32603);
		}
	}

	// A read that fails after the statement started is an error, not a shorter (or empty) list.
	TEST_F(FLevelSequenceActionsTest, StepErrorIsAnErrorNotAPartialList)
	{
		// Creates the level sequence tables first, so that there is a directors table for the next
		// statement to drop.
		ASSERT_TRUE(IndexOnce(MakeSequence(TEXT("/Game/Seed")), 1));
		// The directors table replaced by a view whose second row fails to compute (integer overflow).
		ASSERT_TRUE(Db().Execute(TEXT("DROP TABLE level_sequence_directors; CREATE TABLE seeds (n INTEGER); INSERT INTO seeds VALUES (1), (2);")
			TEXT("CREATE VIEW level_sequence_directors AS SELECT n AS id, n AS ls_asset_id, '/Game/LS_' || n AS ls_path, 'BP' AS director_bp_name, ")
			TEXT("CASE WHEN n = 2 THEN abs(-9223372036854775807 - 1) ELSE 0 END AS function_count, 0 AS variable_count FROM seeds")));
		// The smallest 64-bit integer has no positive counterpart, so SQLite's abs() raises an
		// error for the row with n = 2. This happens while the statement runs, not when it is
		// prepared, so the handler has to tell a failed step from the end of the rows. If it did
		// not, the call would succeed with a short list.
		const FTessaronActionResult Result = Run(&FTessaronLevelSequenceActions::HandleListDirectors, "{}");
		EXPECT_FALSE(Result.bSuccess) << Text(Result.Result);
		EXPECT_EQ(Result.ErrorCode, -32603);
		// The text after the prefix is SQLite's own message, which shows that the cause is passed
		// on to the caller.
		EXPECT_EQ(Utf8(Result.ErrorMessage), "Index query failed: integer overflow");
	}

	// Every action's reading fails the same way when a row cannot be computed: the table is swapped for a view
	// whose rows after the first overflow in a column the action reads.
	TEST_F(FLevelSequenceActionsTest, StepErrorFailsEveryActionThatReadsRows)
	{
		// Each table used below needs at least two rows that the action reads, because the first
		// row stays readable. The demo has just enough for variables: ShotCount is read and Target
		// fails.
		IndexDemo();
		struct FCase
		{
			const char* Table;
			const char* Column;
			FHandler Handler;
			const char* Params;
		};
		// Column must be one that the handler's query reads, since SQLite need not compute a view
		// column nobody asks for, and then no error would arise.
		const FCase Cases[] = {
			{"level_sequence_director_functions", "kind", &FTessaronLevelSequenceActions::HandleGetDirectorInfo, "{\"asset_path\": \"/Game/Cinematics/LS_Director.LS_Director\"}"},
			{"level_sequence_director_functions", "kind", &FTessaronLevelSequenceActions::HandleListDirectorFunctions, "{\"asset_path\": \"/Game/Cinematics/LS_Director.LS_Director\"}"},
			{"level_sequence_director_variables", "name", &FTessaronLevelSequenceActions::HandleListDirectorVariables, "{\"asset_path\": \"/Game/Cinematics/LS_Director.LS_Director\"}"},
			{"level_sequence_event_bindings", "section_kind", &FTessaronLevelSequenceActions::HandleListEventBindings, "{\"asset_path\": \"/Game/Cinematics/LS_Director.LS_Director\"}"},
			{"level_sequence_event_bindings", "section_kind", &FTessaronLevelSequenceActions::HandleFindDirectorFunctionCallers, "{\"function_name\": \"Start\"}"},
			{"level_sequence_bindings", "name", &FTessaronLevelSequenceActions::HandleListBindings, "{\"asset_path\": \"/Game/Cinematics/LS_Director.LS_Director\"}"},
		};
		for (const FCase& Case : Cases)
		{
			SCOPED_TRACE(Case.Params);
			const std::string Table = Case.Table;
			std::string Columns;
			// The column names are read from the table, so the view keeps the same columns in the
			// same order and these cases need no copy of the table layout.
			for (const std::vector<std::string>& Row : Query(("SELECT name FROM pragma_table_info('" + Table + "') ORDER BY cid").c_str()))
			{
				// Every column passes through unchanged except the chosen one, which overflows in
				// rows whose id is above the lowest. For name in level_sequence_bindings, Hero is
				// read normally while later rows such as Zed fail. The cast keeps the expression a
				// text value, like the column it replaces.
				const std::string Value = Row[0] == Case.Column
					? "CASE WHEN id > (SELECT min(id) FROM " + Table + "_rows) THEN CAST(abs(-9223372036854775807 - 1) AS TEXT) ELSE " + Row[0] + " END AS " + Row[0]
					: Row[0];
				Columns += (Columns.empty() ? "" : ", ") + Value;
			}
			// The view takes over the table's name while the data moves to a table ending in
			// _rows, so the handler's SQL runs unchanged against it.
			ASSERT_TRUE(Db().Execute(*F("ALTER TABLE " + Table + " RENAME TO " + Table + "_rows; CREATE VIEW " + Table + " AS SELECT " + Columns + " FROM " + Table + "_rows;")))
				<< Utf8(Db().GetLastError());
			const FTessaronActionResult Result = Run(Case.Handler, Case.Params);
			EXPECT_FALSE(Result.bSuccess) << Text(Result.Result);
			EXPECT_EQ(Result.ErrorCode, -32603);
			EXPECT_EQ(Utf8(Result.ErrorMessage), "Index query failed: integer overflow");
			// The view has to go first, as it holds the name the table is about to take back.
			// Without this step the next case on the same table would find a view where it needs a
			// table to rename; the functions and event bindings tables are both used twice.
			ASSERT_TRUE(Db().Execute(*F("DROP VIEW " + Table + "; ALTER TABLE " + Table + "_rows RENAME TO " + Table + ";")));
		}
	}

	// Compares the full list of actions with their parameter schemas as one string, so adding,
	// renaming or reordering an action, or rewording a description, has to be matched here.
	TEST_F(FLevelSequenceActionsTest, RegistrationListsEightActionsWithStringSchemas)
	{
		// The registry is shared by the whole process, so the namespace is cleared first to keep
		// an earlier registration out of the list.
		FTessaronToolRegistry::Get().UnregisterNamespace(FTessaronLevelSequenceActions::Namespace);
		FTessaronLevelSequenceActions::RegisterActions(FTessaronToolRegistry::Get());
		const TArray<FTessaronActionInfo> Actions = FTessaronToolRegistry::Get().GetActions(FTessaronLevelSequenceActions::Namespace);
		std::string Names;
		for (const FTessaronActionInfo& Action : Actions)
		{
			// Each action becomes name:schema; in the order GetActions returns them, so ping,
			// which has no parameters, reads "ping:{};".
			Names += Utf8(Action.Action) + ":" + Text(Action.ParamSchema) + ";";
		}
		EXPECT_EQ(Names,
			"ping:{};"
			"list_directors:{\"asset_path_filter\":{\"type\":\"string\",\"description\":\"Glob pattern to filter ls_path (e.g., \\\"/MyModule/*\\\")\",\"required\":false}};"
			"get_director_info:{\"asset_path\":{\"type\":\"string\",\"description\":\"Full Level Sequence asset path (e.g., \\\"/Game/Cinematics/LS_Intro.LS_Intro\\\")\",\"required\":true}};"
			"list_director_functions:{\"asset_path\":{\"type\":\"string\",\"description\":\"Full Level Sequence asset path\",\"required\":true},\"kind\":{\"type\":\"string\",\"description\":\"Filter: \\\"user\\\" | \\\"custom_event\\\" | \\\"sequencer_endpoint\\\" | \\\"event\\\" (alias for custom_event+sequencer_endpoint) | \\\"all\\\" (default)\",\"required\":false}};"
			"list_event_bindings:{\"asset_path\":{\"type\":\"string\",\"description\":\"Full Level Sequence asset path\",\"required\":true}};"
			"find_director_function_callers:{\"function_name\":{\"type\":\"string\",\"description\":\"Exact function name to search (case-sensitive). Examples: \\\"Start\\\", \\\"SequenceEvent__ENTRYPOINTLS_Foo_DirectorBP_0\\\"\",\"required\":true},\"asset_path_filter\":{\"type\":\"string\",\"description\":\"Glob pattern (* and ?) restricting matches to LS paths matching this pattern\",\"required\":false}};"
			"list_director_variables:{\"asset_path\":{\"type\":\"string\",\"description\":\"Full Level Sequence asset path\",\"required\":true}};"
			"list_bindings:{\"asset_path\":{\"type\":\"string\",\"description\":\"Full Level Sequence asset path\",\"required\":true},\"kind\":{\"type\":\"string\",\"description\":\"Filter: possessable | spawnable | replaceable | custom | all (default)\",\"required\":false}};");
		// Leaves the namespace unregistered, so tests that run later in the process do not depend
		// on this one having run.
		FTessaronToolRegistry::Get().UnregisterNamespace(FTessaronLevelSequenceActions::Namespace);
	}
}
