// A project of its own with a running editor, the index module's subsystem on a real SQLite file, and
// builders for level sequences with directors, event tracks and bindings.
#pragma once

#include "world_test_helpers.h"

#include "Bindings/MovieSceneCustomBinding.h"
#include "EdGraphSchema_K2.h"
#include "Engine/Blueprint.h"
#include "GameFramework/Actor.h"
#include "LevelSequence.h"
#include "LevelSequenceIndexer.h"
#include "Misc/Paths.h"
#include "MovieScene.h"
#include "SQLiteDatabase.h"
#include "SQLitePreparedStatement.h"
#include "Sections/MovieSceneEventRepeaterSection.h"
#include "Sections/MovieSceneEventTriggerSection.h"
#include "StandIn/BlueprintBuilder.h"
#include "TessaronIndexSubsystem.h"
#include "TessaronLevelSequenceActions.h"
#include "TessaronTestUtils.h"
#include "Tracks/MovieSceneEventTrack.h"

#include <string>
#include <vector>

namespace LevelSequenceTest
{
	using TessaronTest::Json;
	using TessaronTest::Text;
	using TessaronTest::Utf8;
	using Rows = std::vector<std::vector<std::string>>;
	namespace BP = StandIn::Blueprints;

	// The hidden flag is passed on as the parameter's third member and is off unless the caller
	// asks for it.
	inline BP::FParam Param(const TCHAR* Name, FName Category, bool bHidden = false)
	{
		return {FName(Name), BP::PinType(Category), bHidden};
	}

	// A null FunctionName leaves the event's name at its default, so a test can build a key or
	// repeater that names no function.
	inline FMovieSceneEvent Event(const TCHAR* FunctionName)
	{
		FMovieSceneEvent Result;
		if (FunctionName)
		{
			Result.FunctionName = FName(FunctionName);
		}
		return Result;
	}

	// Each test gets its own database file under Temp, opened in SetUp and registered as an editor
	// subsystem. A typical test builds a sequence with the Make and Add helpers, gives it an id
	// with AddAssetRow, passes both to IndexOnce, then calls an action handler through Run or
	// reads the tables through Query.
	class FLevelSequenceTest : public WorldTest::FWorldTest
	{
	protected:
		void SetUp() override
		{
			WorldTest::FWorldTest::SetUp();
			Index = NewObject<UTessaronIndexSubsystem>();
			// A failed open ends SetUp here, so a subsystem without a database is never registered
			// and the test body does not run.
			ASSERT_TRUE(Index->OpenDatabase(F(Temp.Path("Proj/Saved/Dravik/ProjectIndex.db"))));
			StandIn::AddEditorSubsystem(Index);
		}

		void TearDown() override
		{
			Index->CloseDatabase();
			WorldTest::FWorldTest::TearDown();
		}

		static FString F(const std::string& Utf8Text) { return WorldTest::F(Utf8Text); }

		// Goes through the current Index each time, so it follows a test that swaps the subsystem.
		// The database must be open, as nothing here checks for null.
		FSQLiteDatabase& Db() { return *Index->GetDatabase()->Database; }

		// A new level sequence asset at /Game/<Dir>/<Name>.
		static ULevelSequence* MakeSequence(const TCHAR* PackagePath)
		{
			const FString Package(PackagePath);
			// The asset takes the last path segment as its name: /Game/Cinematics/LS_Director
			// gives the object path /Game/Cinematics/LS_Director.LS_Director, the form the actions
			// expect.
			const FString Name = FPaths::GetBaseFilename(Package);
			ULevelSequence* Sequence = NewObject<ULevelSequence>(CreatePackage(*Package), FName(*Name), RF_Public | RF_Standalone | RF_Transactional);
			Sequence->Initialize();
			return Sequence;
		}

		// Without a name the blueprint is called after its sequence, so LS_Director gets
		// LS_Director_DirectorBP, which the action tests expect in their output.
		static UBlueprint* MakeDirector(ULevelSequence* Sequence, const TCHAR* Name = nullptr)
		{
			UBlueprint* Director = BP::MakeBlueprint(Sequence, FName(Name ? Name : *(Sequence->GetName() + TEXT("_DirectorBP"))), UObject::StaticClass());
			Sequence->SetDirectorBlueprint(Director);
			return Director;
		}

		static UMovieSceneEventTriggerSection* AddTrigger(UMovieSceneEventTrack* Track, std::initializer_list<const TCHAR*> Functions)
		{
			auto* Section = static_cast<UMovieSceneEventTriggerSection*>(Track->StandInAddSection(UMovieSceneEventTriggerSection::StaticClass()));
			int32 Frame = 0;
			for (const TCHAR* Function : Functions)
			{
				// The step is added before use, so the keys fall on frames 10, 20, 30 and so on,
				// in list order, with no two on the same frame.
				Section->EventChannel.AddKey(FFrameNumber(Frame += 10), Event(Function));
			}
			return Section;
		}

		static UMovieSceneEventRepeaterSection* AddRepeater(UMovieSceneEventTrack* Track, const TCHAR* Function)
		{
			auto* Section = static_cast<UMovieSceneEventRepeaterSection*>(Track->StandInAddSection(UMovieSceneEventRepeaterSection::StaticClass()));
			// A repeater section holds one event, where a trigger section holds a channel of keys.
			Section->Event = Event(Function);
			return Section;
		}

		// The FAssetData is a default one, so whatever the indexer writes has to come from the
		// loaded object and the id.
		bool IndexWith(FLevelSequenceIndexer& Indexer, UObject* Asset, int64 AssetId)
		{
			return Indexer.IndexAsset(FAssetData(), Asset, *Index->GetDatabase(), AssetId);
		}

		// Uses the fixture's one Indexer for each asset of a test; IndexWith is for a test that
		// needs an instance of its own.
		bool IndexOnce(UObject* Asset, int64 AssetId)
		{
			return IndexWith(Indexer, Asset, AssetId);
		}

		// Every row of the query as text ("NULL" for NULL).
		Rows Query(const char* Sql)
		{
			Rows Out;
			FSQLitePreparedStatement Statement(Db(), *F(Sql));
			EXPECT_TRUE(Statement.IsValid()) << Sql << ": " << Utf8(Db().GetLastError());
			while (Statement.Step() == ESQLitePreparedStatementStepResult::Row)
			{
				std::vector<std::string> Row;
				for (int32 Column = 0; Column < Statement.GetColumnCount(); ++Column)
				{
					FString Value;
					Statement.GetColumnValueByIndex(Column, Value);
					Row.push_back(Utf8(Value));
				}
				Out.push_back(Row);
			}
			return Out;
		}

		// Adds the sequence to `assets` as the index module does; its id.
		int64 AddAssetRow(const TCHAR* ObjectPath)
		{
			FSQLitePreparedStatement Insert(Db(), TEXT("INSERT INTO assets (package_path, asset_name, asset_class, path) VALUES (?, 'x', 'LevelSequence', ?)"));
			FString Package, Name;
			// Splits at the first dot: /Game/LS.LS gives the package /Game/LS. A path without a
			// dot would leave Package empty.
			FString(ObjectPath).Split(TEXT("."), &Package, &Name);
			Insert.SetBindingValueByIndex(1, Package);
			Insert.SetBindingValueByIndex(2, FString(ObjectPath));
			EXPECT_TRUE(Insert.Execute());
			return Db().GetLastInsertRowId();
		}

		static FTessaronActionResult Run(FTessaronActionResult (*Handler)(const TSharedPtr<FJsonObject>&), const char* ParamsJson)
		{
			return Handler(Json(ParamsJson));
		}

		// A test that replaces this must open and register the new one itself, because Db,
		// IndexWith and TearDown use whatever it points to.
		UTessaronIndexSubsystem* Index = nullptr;
		FLevelSequenceIndexer Indexer;
	};
}
