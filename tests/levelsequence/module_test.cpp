// The module's two switches, the engine's post-init event, and an editor without the index module.
#include "LevelSequenceTestFixture.h"

#include "AssetRegistry/AssetRegistryModule.h"
#include "Misc/CoreDelegates.h"
#include "Modules/ModuleManager.h"
#include "StandIn/LogCapture.h"
#include "StandIn/PackageFiles.h"
#include "TessaronLevelSequenceModule.h"
#include "TessaronSettings.h"
#include "TessaronToolRegistry.h"

#include <filesystem>

namespace LevelSequenceTest
{
	class FLevelSequenceModuleTest : public FLevelSequenceTest
	{
	protected:
		void TearDown() override
		{
			GetMutableDefault<UTessaronSettings>()->bEnableLevelSequence = true;
			GetMutableDefault<UTessaronSettings>()->bIndexLevelSequences = true;
			FTessaronToolRegistry::Get().UnregisterNamespace(FTessaronLevelSequenceActions::Namespace);
			FLevelSequenceTest::TearDown();
		}

		// By the namespace's name, as clients call it.
		static FTessaronActionResult CallThroughRegistry(const TCHAR* Action, const char* Params)
		{
			return FTessaronToolRegistry::Get().ExecuteAction(TEXT("level_sequence"), Action, Json(Params));
		}
	};

	TEST_F(FLevelSequenceModuleTest, SwitchCombinations)
	{
		struct FCase
		{
			bool bActions;
			bool bIndex;
			int32 Actions;
			int32 Indexers;
			bool bLoadedLine;
		};
		const FCase Cases[] = {
			{true, true, 8, 1, true},
			{true, false, 8, 0, true},
			{false, true, 0, 1, false},
			{false, false, 0, 0, false},
		};
		for (const FCase& Case : Cases)
		{
			SCOPED_TRACE(testing::Message() << "actions " << Case.bActions << " index " << Case.bIndex);
			UTessaronIndexSubsystem* Fresh = NewObject<UTessaronIndexSubsystem>();
			StandIn::AddEditorSubsystem(Fresh);
			GetMutableDefault<UTessaronSettings>()->bEnableLevelSequence = Case.bActions;
			GetMutableDefault<UTessaronSettings>()->bIndexLevelSequences = Case.bIndex;
			StandIn::FLogCapture Log;
			FTessaronLevelSequenceModule Module;
			Module.StartupModule();
			EXPECT_EQ(FTessaronToolRegistry::Get().GetActions(FTessaronLevelSequenceActions::Namespace).Num(), Case.Actions);
			EXPECT_EQ(Log.Contains(TEXT("TessaronLevelSequence: Loaded (8 actions)")), Case.bLoadedLine);
			// Nothing is handed over before the engine finished initialising.
			EXPECT_EQ(Fresh->StandInNumIndexers(), 0);
			FCoreDelegates::GetOnPostEngineInit().Broadcast();
			EXPECT_EQ(Fresh->StandInNumIndexers(), Case.Indexers);
			EXPECT_EQ(Log.Contains(TEXT("TessaronLevelSequence: Registered FLevelSequenceIndexer into TessaronIndex")), Case.Indexers == 1);
			if (!Case.bActions)
			{
				const FTessaronActionResult Disabled = CallThroughRegistry(TEXT("ping"), "{}");
				EXPECT_EQ(Disabled.ErrorCode, -32601);
				EXPECT_EQ(Utf8(Disabled.ErrorMessage),
					"level_sequence namespace disabled by user \xE2\x80\x94 enable in Project Settings \xE2\x86\x92 Plugins \xE2\x86\x92 Dravik \xE2\x86\x92 Modules \xE2\x86\x92 Enable Level Sequence Module.");
			}
			Module.ShutdownModule();
			EXPECT_EQ(FTessaronToolRegistry::Get().GetActions(FTessaronLevelSequenceActions::Namespace).Num(), 0);
			// After shut-down the event reaches nothing of this module.
			FCoreDelegates::GetOnPostEngineInit().Broadcast();
			EXPECT_EQ(Fresh->StandInNumIndexers(), Case.Indexers);
		}
	}

	TEST_F(FLevelSequenceModuleTest, ShutDownBeforePostInitCreatesNoIndexer)
	{
		FTessaronLevelSequenceModule Module;
		Module.StartupModule();
		Module.ShutdownModule();
		FCoreDelegates::GetOnPostEngineInit().Broadcast();
		EXPECT_EQ(Index->StandInNumIndexers(), 0);
	}

	TEST_F(FLevelSequenceModuleTest, WithoutTheIndexModuleNothingIsRegisteredAndQueriesSayNotReady)
	{
		StandIn::RemoveEditorSubsystem(UTessaronIndexSubsystem::StaticClass());
		StandIn::FLogCapture Log;
		FTessaronLevelSequenceModule Module;
		Module.StartupModule();
		FCoreDelegates::GetOnPostEngineInit().Broadcast();
		EXPECT_FALSE(Log.Contains(TEXT("Registered FLevelSequenceIndexer")));
		EXPECT_EQ(Utf8(CallThroughRegistry(TEXT("list_directors"), "{}").ErrorMessage), "Index database not ready");
		EXPECT_TRUE(CallThroughRegistry(TEXT("ping"), "{}").bSuccess);
		Module.ShutdownModule();
	}

	// The index module's own runs: assets rows, the registered indexer, a full run on a new file.
	TEST_F(FLevelSequenceModuleTest, IndexRunsWriteAssetsAndRunTheIndexer)
	{
		ULevelSequence* Sequence = MakeSequence(TEXT("/Game/Cinematics/LS_Run"));
		Sequence->GetMovieScene()->AddPossessable(TEXT("Hero"), AActor::StaticClass());
		ASSERT_TRUE(Save(Sequence->GetPackage()));
		FTessaronLevelSequenceModule Module;
		Module.StartupModule();
		FCoreDelegates::GetOnPostEngineInit().Broadcast();
		ASSERT_TRUE(Index->StartFullIndex());
		EXPECT_TRUE(Index->CanDoIncrementalIndex());
		EXPECT_EQ(Query("SELECT package_path, asset_class, path FROM assets"), (Rows{{"/Game/Cinematics/LS_Run", "LevelSequence", "/Game/Cinematics/LS_Run.LS_Run"}}));
		const FTessaronActionResult Bindings = CallThroughRegistry(TEXT("list_bindings"), "{\"asset_path\": \"/Game/Cinematics/LS_Run.LS_Run\"}");
		ASSERT_TRUE(Bindings.bSuccess) << Utf8(Bindings.ErrorMessage);
		EXPECT_EQ(Bindings.Result->GetNumberField(TEXT("count")), 1);
		// A second full run recreates the file; the queries still find their tables.
		ASSERT_TRUE(Index->StartFullIndex());
		EXPECT_TRUE(CallThroughRegistry(TEXT("list_bindings"), "{\"asset_path\": \"/Game/Cinematics/LS_Run.LS_Run\"}").bSuccess);
		Module.ShutdownModule();
	}

	// A sequence deleted between two runs leaves the index with the incremental run, not only with a full one.
	TEST_F(FLevelSequenceModuleTest, IncrementalReindexDropsTheRowsOfDeletedSequences)
	{
		ULevelSequence* Gone = nullptr;
		for (const TCHAR* Path : {TEXT("/Game/Cinematics/LS_Keep"), TEXT("/Game/Cinematics/LS_Gone")})
		{
			// Rows in every table: a binding, a director with a function and a variable, an event.
			ULevelSequence* Sequence = MakeSequence(Path);
			UBlueprint* Director = MakeDirector(Sequence);
			BP::AddFunction(Director, TEXT("Start"), {});
			BP::AddVariable(Director, TEXT("Shots"), BP::PinType(UEdGraphSchema_K2::PC_Int));
			Sequence->GetMovieScene()->AddPossessable(TEXT("Hero"), AActor::StaticClass());
			AddTrigger(Sequence->GetMovieScene()->AddTrack<UMovieSceneEventTrack>(), {TEXT("Start")});
			ASSERT_TRUE(Save(Sequence->GetPackage()));
			Gone = Sequence;
		}
		FTessaronLevelSequenceModule Module;
		Module.StartupModule();
		FCoreDelegates::GetOnPostEngineInit().Broadcast();
		ASSERT_TRUE(Index->StartFullIndex());
		ASSERT_EQ(Query("SELECT ls_path FROM level_sequence_directors ORDER BY ls_path"),
			(Rows{{"/Game/Cinematics/LS_Gone.LS_Gone"}, {"/Game/Cinematics/LS_Keep.LS_Keep"}}));

		// Deleted as the editor deletes an asset: the registry told, the file and the loaded package gone.
		FAssetRegistryModule::AssetDeleted(Gone);
		ASSERT_TRUE(std::filesystem::remove(ContentFile("Cinematics/LS_Gone.uasset")));
		StandIn::DiscardPackage(Gone->GetPackage());
		ASSERT_TRUE(Index->StartIncrementalIndex());

		const Rows One{{"1"}};
		for (const char* Table : {"level_sequence_directors", "level_sequence_director_functions", "level_sequence_director_variables",
				 "level_sequence_event_bindings", "level_sequence_bindings"})
		{
			EXPECT_EQ(Query((std::string("SELECT count(*) FROM ") + Table).c_str()), One) << Table;
		}
		EXPECT_EQ(Query("SELECT ls_path FROM level_sequence_directors"), (Rows{{"/Game/Cinematics/LS_Keep.LS_Keep"}}));
		EXPECT_EQ(Query("SELECT package_path FROM assets"), (Rows{{"/Game/Cinematics/LS_Keep"}}));
		const FTessaronActionResult Directors = CallThroughRegistry(TEXT("list_directors"), "{}");
		ASSERT_TRUE(Directors.bSuccess) << Utf8(Directors.ErrorMessage);
		EXPECT_EQ(Directors.Result->GetNumberField(TEXT("count")), 1);
		EXPECT_EQ(Utf8(CallThroughRegistry(TEXT("list_bindings"), "{\"asset_path\": \"/Game/Cinematics/LS_Gone.LS_Gone\"}").ErrorMessage),
			"No Level Sequence indexed for path '/Game/Cinematics/LS_Gone.LS_Gone'");
		// A run with nothing removed leaves the kept sequence's rows as they are.
		ASSERT_TRUE(Index->StartIncrementalIndex());
		EXPECT_EQ(Query("SELECT count(*) FROM level_sequence_bindings"), One);
		Module.ShutdownModule();
	}

	// A sequence indexed while it was never saved is gone after an editor restart, while the index file keeps
	// its rows until the next reindex: no query answers for it meanwhile, and the saved sequence beside it
	// answers as before.
	TEST_F(FLevelSequenceModuleTest, AfterARestartTheIndexDoesNotAnswerForSequencesThatAreGone)
	{
		ULevelSequence* Saved = nullptr;
		ULevelSequence* Unsaved = nullptr;
		for (ULevelSequence** Made : {&Saved, &Unsaved})
		{
			ULevelSequence* Sequence = MakeSequence(Made == &Saved ? TEXT("/Game/Cinematics/LS_Saved") : TEXT("/Game/Cinematics/LS_Unsaved"));
			UBlueprint* Director = MakeDirector(Sequence);
			BP::AddFunction(Director, TEXT("Start"), {});
			BP::AddVariable(Director, TEXT("Shots"), BP::PinType(UEdGraphSchema_K2::PC_Int));
			Sequence->GetMovieScene()->AddPossessable(TEXT("Hero"), AActor::StaticClass());
			AddTrigger(Sequence->GetMovieScene()->AddTrack<UMovieSceneEventTrack>(), {TEXT("Start")});
			*Made = Sequence;
		}
		ASSERT_TRUE(Save(Saved->GetPackage()));
		FTessaronLevelSequenceModule Module;
		Module.StartupModule();
		FCoreDelegates::GetOnPostEngineInit().Broadcast();
		ASSERT_TRUE(Index->StartFullIndex());
		ASSERT_EQ(Query("SELECT ls_path FROM level_sequence_directors ORDER BY ls_path"),
			(Rows{{"/Game/Cinematics/LS_Saved.LS_Saved"}, {"/Game/Cinematics/LS_Unsaved.LS_Unsaved"}}));

		// The editor restarts: nothing is loaded any more, the unsaved sequence is lost, the index file stays.
		Index->CloseDatabase();
		StandIn::DiscardPackage(Saved->GetPackage());
		StandIn::DiscardPackage(Unsaved->GetPackage());
		ASSERT_TRUE(Index->OpenDatabase(F(Temp.Path("Proj/Saved/Dravik/ProjectIndex.db"))));
		ASSERT_EQ(Query("SELECT count(*) FROM level_sequence_directors"), (Rows{{"2"}})) << "the rows are still in the file";

		const char* Gone = "Level Sequence '/Game/Cinematics/LS_Unsaved.LS_Unsaved' is in the index but no longer exists (it is neither loaded nor saved); "
						   "run dravik_reindex to refresh the index";
		for (const TCHAR* Action : {TEXT("list_bindings"), TEXT("list_event_bindings"), TEXT("get_director_info"), TEXT("list_director_functions"),
				 TEXT("list_director_variables")})
		{
			SCOPED_TRACE(Utf8(Action));
			const FTessaronActionResult Lost = CallThroughRegistry(Action, "{\"asset_path\": \"/Game/Cinematics/LS_Unsaved.LS_Unsaved\"}");
			EXPECT_FALSE(Lost.bSuccess);
			EXPECT_EQ(Utf8(Lost.ErrorMessage), Gone);
			EXPECT_EQ(Lost.ErrorCode, -32603);
			const FTessaronActionResult Kept = CallThroughRegistry(Action, "{\"asset_path\": \"/Game/Cinematics/LS_Saved.LS_Saved\"}");
			EXPECT_TRUE(Kept.bSuccess) << Utf8(Kept.ErrorMessage);
		}
		const FTessaronActionResult Directors = CallThroughRegistry(TEXT("list_directors"), "{}");
		ASSERT_TRUE(Directors.bSuccess) << Utf8(Directors.ErrorMessage);
		EXPECT_EQ(Text(Directors.Result), "{\"directors\":[{\"ls_path\":\"/Game/Cinematics/LS_Saved.LS_Saved\",\"director_bp_name\":\"LS_Saved_DirectorBP\","
										  "\"function_count\":1,\"variable_count\":1}],\"count\":1}");
		const FTessaronActionResult Callers = CallThroughRegistry(TEXT("find_director_function_callers"), "{\"function_name\": \"Start\"}");
		ASSERT_TRUE(Callers.bSuccess) << Utf8(Callers.ErrorMessage);
		EXPECT_EQ(Callers.Result->GetNumberField(TEXT("count")), 1);
		EXPECT_EQ(Utf8(Callers.Result->GetArrayField(TEXT("callers"))[0]->AsObject()->GetStringField(TEXT("ls_path"))), "/Game/Cinematics/LS_Saved.LS_Saved");
		// A path the index never had is still told apart from one that is gone.
		EXPECT_EQ(Utf8(CallThroughRegistry(TEXT("list_bindings"), "{\"asset_path\": \"/Game/Cinematics/LS_Never.LS_Never\"}").ErrorMessage),
			"No Level Sequence indexed for path '/Game/Cinematics/LS_Never.LS_Never'");

		// The next reindex drops the lost sequence's rows.
		ASSERT_TRUE(Index->StartIncrementalIndex());
		EXPECT_EQ(Query("SELECT ls_path FROM level_sequence_directors"), (Rows{{"/Game/Cinematics/LS_Saved.LS_Saved"}}));
		Module.ShutdownModule();
	}

	// Every column the offline engine reads from `assets` exists in the table the index module makes.
	TEST_F(FLevelSequenceModuleTest, AssetsTableAgreesWithTheOfflineSchema)
	{
		const Rows Columns = Query("SELECT name FROM pragma_table_info('assets') ORDER BY cid");
		std::vector<std::string> Names;
		for (const std::vector<std::string>& Row : Columns)
		{
			Names.push_back(Row[0]);
		}
		EXPECT_EQ(Names, (std::vector<std::string>{"id", "package_path", "asset_name", "asset_class", "module_name", "description", "path"}));
		const std::string Schema = OsTest::ReadBytes(std::string(DRAVIK_SOURCE_DIR) + "/proxy/offline/schema/ProjectIndex.sql");
		for (const char* Column : {"id           INTEGER PRIMARY KEY", "package_path TEXT NOT NULL UNIQUE", "asset_name   TEXT", "asset_class  TEXT",
				 "module_name  TEXT NOT NULL DEFAULT ''", "description  TEXT"})
		{
			EXPECT_NE(Schema.find(Column), std::string::npos) << Column;
		}
	}
}
