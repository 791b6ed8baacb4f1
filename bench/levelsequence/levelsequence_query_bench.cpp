// The level_sequence queries on a generated project index: 2,000 sequences, each with a director (five
// functions, two variables), 50 bindings and 20 events, written by the real indexer. Each action's handler
// (median of its runs, on the connection the index module keeps open) against the same SQL in the sqlite3
// shell on the same file (warm: the statements repeated on one connection). Prints times and ratios.
// The index is generated once into the folder given as the first argument (default:
// levelsequence-bench-data beside the working directory) and reused.
#include "EdGraphSchema_K2.h"
#include "Editor.h"
#include "Engine/Blueprint.h"
#include "GameFramework/Actor.h"
#include "LevelSequence.h"
#include "LevelSequenceIndexer.h"
#include "MovieScene.h"
#include "SQLiteDatabase.h"
#include "Sections/MovieSceneEventTriggerSection.h"
#include "StandIn/BlueprintBuilder.h"
#include "StandIn/EditorEngine.h"
#include "StandIn/PackageFiles.h"
#include "StandIn/Project.h"
#include "StandIn/StringInterop.h"
#include "TessaronIndexSubsystem.h"
#include "TessaronJsonUtils.h"
#include "TessaronLevelSequenceActions.h"
#include "Tracks/MovieSceneEventTrack.h"
#include "Misc/PackageName.h"
#include "UObject/Package.h"
#include "UObject/SavePackage.h"
#include "UObject/UObjectGlobals.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace LevelSequenceBench
{
	constexpr int SequenceCount = 2000;
	constexpr int BindingsPerSequence = 50;
	constexpr int EventsPerSequence = 20;
	const char* const Functions[] = {"Start", "Stop", "SetSpeed", "OnBeat", "Fade"};

	double SecondsSince(std::chrono::steady_clock::time_point Start)
	{
		return std::chrono::duration<double>(std::chrono::steady_clock::now() - Start).count();
	}

	FString SequencePath(int Index)
	{
		return FString::Printf(TEXT("/Game/Cine/S%02d/LS_%04d"), Index % 50, Index);
	}

	bool SaveSequence(UPackage* Package)
	{
		FSavePackageArgs Args;
		Args.SaveFlags = SAVE_NoError;
		const FString Filename = FPackageName::LongPackageNameToFilename(Package->GetName(), FPackageName::GetAssetPackageExtension());
		return UPackage::SavePackage(Package, Package->FindAssetInPackage(), *Filename, Args);
	}

	void Generate(UTessaronIndexSubsystem& Index)
	{
		namespace BP = StandIn::Blueprints;
		FLevelSequenceIndexer Indexer;
		FSQLiteDatabase& Db = *Index.GetDatabase()->Database;
		Db.Execute(TEXT("BEGIN"));
		for (int Sequence = 0; Sequence < SequenceCount; ++Sequence)
		{
			const FString Package = SequencePath(Sequence);
			const FString Name = FPaths::GetBaseFilename(Package);
			ULevelSequence* Asset = NewObject<ULevelSequence>(CreatePackage(*Package), FName(*Name), RF_Public | RF_Standalone);
			Asset->Initialize();
			UBlueprint* Director = BP::MakeBlueprint(Asset, FName(*(Name + TEXT("_DirectorBP"))), UObject::StaticClass());
			BP::AddFunction(Director, TEXT("Start"), {});
			BP::AddFunction(Director, TEXT("Stop"), {});
			BP::AddFunction(Director, TEXT("SetSpeed"), {{TEXT("Speed"), BP::PinType(UEdGraphSchema_K2::PC_Real, nullptr, UEdGraphSchema_K2::PC_Float)}});
			BP::AddCustomEvent(Director, TEXT("OnBeat"), {{TEXT("Count"), BP::PinType(UEdGraphSchema_K2::PC_Int)}});
			BP::AddGeneratedFunction(Director, TEXT("Fade"));
			BP::AddVariable(Director, TEXT("ShotCount"), BP::PinType(UEdGraphSchema_K2::PC_Int));
			BP::AddVariable(Director, TEXT("Target"), BP::PinType(UEdGraphSchema_K2::PC_Object, AActor::StaticClass()));
			Asset->SetDirectorBlueprint(Director);
			UMovieScene* Scene = Asset->GetMovieScene();
			TArray<FGuid> Bindings;
			for (int Binding = 0; Binding < BindingsPerSequence; ++Binding)
			{
				Bindings.Add(Scene->AddPossessable(FString::Printf(TEXT("Actor%02d"), Binding), AActor::StaticClass()));
			}
			// 20 events: 10 on the master track, 10 on the first ten bindings.
			auto* Master = static_cast<UMovieSceneEventTriggerSection*>(
				Scene->AddTrack<UMovieSceneEventTrack>()->StandInAddSection(UMovieSceneEventTriggerSection::StaticClass()));
			for (int Event = 0; Event < EventsPerSequence; ++Event)
			{
				FMovieSceneEvent Fired;
				Fired.FunctionName = FName(Functions[Event % 5]);
				if (Event < EventsPerSequence / 2)
				{
					Master->EventChannel.AddKey(FFrameNumber(Event * 100), Fired);
				}
				else
				{
					auto* Section = static_cast<UMovieSceneEventTriggerSection*>(Scene->AddTrack<UMovieSceneEventTrack>(Bindings[Event - EventsPerSequence / 2])
						->StandInAddSection(UMovieSceneEventTriggerSection::StaticClass()));
					Section->EventChannel.AddKey(FFrameNumber(0), Fired);
				}
			}
			Indexer.IndexAsset(FAssetData(), Asset, *Index.GetDatabase(), Sequence + 1);
			// On disk, as a project's sequences are: the queries answer only for sequences that exist.
			if (!SaveSequence(Asset->GetPackage()))
			{
				std::fprintf(stderr, "cannot save %s\n", StandIn::ToUtf8(Package).c_str());
				std::exit(1);
			}
			StandIn::DiscardPackage(Asset->GetPackage());
		}
		Db.Execute(TEXT("COMMIT"));
	}

	double ShellMs(const fs::path& Db, const std::string& Sql, int Repetitions)
	{
		static const std::string ScriptName = "dravik_levelsequence_bench_" + std::to_string(std::random_device()()) + ".sql";
		const fs::path Script = fs::temp_directory_path() / ScriptName;
		const auto Run = [&](int Count) {
			std::ofstream Out(Script);
			Out << ".output /dev/null\n";
			for (int Index = 0; Index < Count; ++Index)
			{
				Out << Sql << ";\n";
			}
			Out.close();
			const std::string Command = "sqlite3 -readonly -batch '" + Db.string() + "' < '" + Script.string() + "'";
			const auto Start = std::chrono::steady_clock::now();
			if (std::system(Command.c_str()) != 0)
			{
				std::fprintf(stderr, "sqlite3 failed on: %s\n", Sql.c_str());
				std::exit(1);
			}
			return SecondsSince(Start) * 1000;
		};
		double Base = 1e9, Full = 1e9;
		for (int Attempt = 0; Attempt < 3; ++Attempt)
		{
			Base = std::min(Base, Run(0));
			Full = std::min(Full, Run(Repetitions));
		}
		fs::remove(Script);
		return std::max(0.0, Full - Base) / Repetitions;
	}

	struct FCase
	{
		const char* Label;
		FTessaronActionResult (*Handler)(const TSharedPtr<FJsonObject>&);
		const char* Params;
		std::string Sql;
	};
}

int main(int Argc, char** Argv)
{
	using namespace LevelSequenceBench;
	const fs::path Folder = fs::absolute(Argc > 1 ? Argv[1] : "levelsequence-bench-data");
	fs::create_directories(Folder / "Content");
	const fs::path ProjectFile = Folder / "Bench.uproject";
	std::ofstream(ProjectFile) << "{\"FileVersion\": 3}\n";
	StandIn::SetProjectFile(StandIn::FromUtf8(ProjectFile.string()));
	StandIn::StartEditorEngine();
	UTessaronIndexSubsystem* Index = NewObject<UTessaronIndexSubsystem>();
	const fs::path DbFile = Folder / "ProjectIndex.db";
	// An index generated without its sequences saved answers for none of them: made again.
	if (fs::exists(DbFile) && !fs::exists(Folder / "Content" / "Cine" / "S00" / "LS_0000.uasset"))
	{
		fs::remove(DbFile);
	}
	const bool bExists = fs::exists(DbFile);
	if (!Index->OpenDatabase(StandIn::FromUtf8(DbFile.string())))
	{
		std::fprintf(stderr, "cannot open %s\n", DbFile.string().c_str());
		return 1;
	}
	StandIn::AddEditorSubsystem(Index);
	if (!bExists)
	{
		const auto Start = std::chrono::steady_clock::now();
		Generate(*Index);
		std::printf("generated %d sequences in %.1f s\n", SequenceCount, SecondsSince(Start));
	}

	const std::string Path = "/Game/Cine/S07/LS_0007.LS_0007";
	const std::string PathParams = "{\"asset_path\": \"" + Path + "\"}";
	const FCase Cases[] = {
		{"list_directors (all 2,000)", &FTessaronLevelSequenceActions::HandleListDirectors, "{}",
			"SELECT ls_path, director_bp_name, function_count, variable_count FROM level_sequence_directors ORDER BY ls_path"},
		{"list_directors (glob)", &FTessaronLevelSequenceActions::HandleListDirectors, "{\"asset_path_filter\": \"/Game/Cine/S07/*\"}",
			"SELECT ls_path, director_bp_name, function_count, variable_count FROM level_sequence_directors WHERE ls_path LIKE '/Game/Cine/S07/%' ESCAPE '\\' ORDER BY ls_path"},
		{"get_director_info", &FTessaronLevelSequenceActions::HandleGetDirectorInfo, PathParams.c_str(),
			"SELECT id, ls_asset_id, director_bp_name, function_count, variable_count FROM level_sequence_directors WHERE ls_path = '" + Path + "';"
			"SELECT kind, count(*) FROM level_sequence_director_functions WHERE director_id = (SELECT id FROM level_sequence_directors WHERE ls_path = '" + Path + "') GROUP BY kind;"
			"SELECT count(*), sum(CASE WHEN fires_function_id IS NOT NULL THEN 1 ELSE 0 END) FROM level_sequence_event_bindings WHERE ls_asset_id = 8;"
			"SELECT name, kind FROM level_sequence_director_functions WHERE director_id = (SELECT id FROM level_sequence_directors WHERE ls_path = '" + Path + "') ORDER BY CASE kind   WHEN 'user' THEN 0   WHEN 'custom_event' THEN 1   WHEN 'sequencer_endpoint' THEN 2   ELSE 3 END, name LIMIT 10"},
		{"list_director_functions", &FTessaronLevelSequenceActions::HandleListDirectorFunctions, PathParams.c_str(),
			"SELECT f.name, f.kind, f.signature_json FROM level_sequence_director_functions f JOIN level_sequence_directors d ON f.director_id = d.id WHERE d.ls_path = '" + Path + "' ORDER BY CASE f.kind   WHEN 'user' THEN 0   WHEN 'custom_event' THEN 1   WHEN 'sequencer_endpoint' THEN 2   ELSE 3 END, f.name"},
		{"list_director_variables", &FTessaronLevelSequenceActions::HandleListDirectorVariables, PathParams.c_str(),
			"SELECT 1 FROM level_sequence_directors WHERE ls_path = '" + Path + "';SELECT v.name, v.type FROM level_sequence_director_variables v JOIN level_sequence_directors d ON v.director_id = d.id WHERE d.ls_path = '" + Path + "' ORDER BY v.id"},
		{"list_event_bindings", &FTessaronLevelSequenceActions::HandleListEventBindings, PathParams.c_str(),
			"SELECT 1 FROM level_sequence_directors WHERE ls_path = '" + Path + "';SELECT b.binding_guid, b.binding_name, b.binding_kind, b.bound_class,        b.section_kind, b.fires_function_name,        f.kind, f.signature_json FROM level_sequence_event_bindings b JOIN level_sequence_directors d ON d.ls_asset_id = b.ls_asset_id LEFT JOIN level_sequence_director_functions f ON f.id = b.fires_function_id WHERE d.ls_path = '" + Path + "' ORDER BY CASE b.binding_kind   WHEN 'master' THEN 0   WHEN 'possessable' THEN 1   WHEN 'spawnable' THEN 2   ELSE 3 END, b.binding_name, b.id"},
		{"find_director_function_callers (8,000 rows)", &FTessaronLevelSequenceActions::HandleFindDirectorFunctionCallers, "{\"function_name\": \"Start\"}",
			"SELECT d.ls_path, b.binding_guid, b.binding_name, b.binding_kind, b.bound_class,        b.section_kind, f.kind FROM level_sequence_event_bindings b JOIN level_sequence_directors d ON d.ls_asset_id = b.ls_asset_id LEFT JOIN level_sequence_director_functions f ON f.id = b.fires_function_id WHERE b.fires_function_name = 'Start' ORDER BY d.ls_path, CASE b.binding_kind   WHEN 'master' THEN 0   WHEN 'possessable' THEN 1   WHEN 'spawnable' THEN 2   ELSE 3 END, b.binding_name, b.id"},
		{"list_bindings", &FTessaronLevelSequenceActions::HandleListBindings, PathParams.c_str(),
			"SELECT ls_asset_id FROM level_sequence_directors WHERE ls_path = '" + Path + "';SELECT binding_guid, binding_index, name, kind, bound_class,        custom_binding_class, custom_binding_pretty, track_count FROM level_sequence_bindings WHERE ls_asset_id = 8 ORDER BY CASE kind   WHEN 'possessable' THEN 0   WHEN 'spawnable' THEN 1   WHEN 'replaceable' THEN 2   WHEN 'custom' THEN 3   ELSE 4 END, name, binding_guid, binding_index"},
	};

	std::printf("%-44s %10s %10s %8s\n", "action", "handler ms", "shell ms", "ratio");
	for (const FCase& Case : Cases)
	{
		const TSharedPtr<FJsonObject> Params = FTessaronJsonUtils::Parse(StandIn::FromUtf8(Case.Params));
		std::vector<double> Times;
		for (int Run = 0; Run < 25; ++Run)
		{
			const auto Start = std::chrono::steady_clock::now();
			const FTessaronActionResult Result = Case.Handler(Params);
			Times.push_back(SecondsSince(Start) * 1000);
			if (!Result.bSuccess)
			{
				std::fprintf(stderr, "%s failed: %s\n", Case.Label, StandIn::ToUtf8(Result.ErrorMessage).c_str());
				return 1;
			}
		}
		std::sort(Times.begin(), Times.end());
		const double Handler = Times[Times.size() / 2];
		const double Shell = ShellMs(DbFile, Case.Sql, 25);
		std::printf("%-44s %10.3f %10.3f %8.2f\n", Case.Label, Handler, Shell, Shell > 0 ? Handler / Shell : 0.0);
	}
	Index->CloseDatabase();
	StandIn::StopEditorEngine();
	return 0;
}
