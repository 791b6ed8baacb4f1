#include "TessaronLevelSequenceActions.h"

#include "Editor.h"
#include "Misc/PackageName.h"
#include "SQLiteDatabase.h"
#include "Serialization/JsonReader.h"
#include "Serialization/JsonSerializer.h"
#include "TessaronIndexSubsystem.h"
#include "TessaronLevelSequenceQuery.h"
#include "TessaronParamSchema.h"
#include "TessaronSqlEscape.h"
#include "TessaronToolRegistry.h"
#include "UObject/Object.h"
#include "UObject/UObjectGlobals.h"

const TCHAR* const FTessaronLevelSequenceActions::Namespace = TEXT("level_sequence");

namespace TessaronLevelSequenceQuery
{
	FTessaronActionResult StepFailed(const FSQLiteDatabase& Db)
	{
		return Fail(FString::Printf(TEXT("Index query failed: %s"), *Db.GetLastError()));
	}

	FSQLiteDatabase* DatabaseAndRequired(const TSharedPtr<FJsonObject>& Params, const TCHAR* Name, FString& OutValue, FTessaronActionResult& OutError)
	{
		FSQLiteDatabase* Db = FTessaronLevelSequenceActions::GetRawIndexDatabase(OutError);
		if (!Db)
		{
			return nullptr;
		}
		OutValue = ReadString(Params, Name);
		if (OutValue.IsEmpty())
		{
			OutError = Fail(FString::Printf(TEXT("%s is required"), Name));
			return nullptr;
		}
		return TablesReady(*Db, OutError) ? Db : nullptr;
	}

	bool TablesReady(FSQLiteDatabase& Db, FTessaronActionResult& OutError)
	{
		int64 Tables = 0;
		{
			// Views count too: the reads only need something to select from.
			FSQLitePreparedStatement Count;
			if (Count.Create(Db, TEXT("SELECT count(*) FROM sqlite_master WHERE type IN ('table', 'view') AND name IN ('level_sequence_directors', ")
					TEXT("'level_sequence_director_functions', 'level_sequence_director_variables', 'level_sequence_event_bindings', 'level_sequence_bindings')"))
				&& Count.Step() == ESQLitePreparedStatementStepResult::Row)
			{
				Tables = ColumnInt(Count, 0);
			}
		}
		if (Tables == 5)
		{
			return true;
		}
		bool bIndexed = false;
		{
			FSQLitePreparedStatement Assets;
			bIndexed = Assets.Create(Db, TEXT("SELECT 1 FROM assets LIMIT 1")) && Assets.Step() == ESQLitePreparedStatementStepResult::Row;
		}
		OutError = Fail(bIndexed
			? FString(TEXT("The level-sequence index is empty: the last project reindex wrote no level sequence. Either the project has none, or Level ")
					  TEXT("Sequence indexing is off (Project Settings \u2192 Plugins \u2192 Dravik \u2192 Indexing \u2192 Index Level Sequences); switch it on and run dravik_reindex."))
			: FString(TEXT("The level-sequence index is empty: the project index has not been built yet. Run dravik_reindex to build it, then ask again.")));
		return false;
	}

	FTessaronActionResult NoDirector(const FString& AssetPath)
	{
		return Fail(FString::Printf(TEXT("No Level Sequence Director indexed for path '%s'"), *AssetPath));
	}

	FSQLiteDatabase* DatabaseAndDirector(const TSharedPtr<FJsonObject>& Params, FString& OutAssetPath, FTessaronActionResult& OutError)
	{
		FSQLiteDatabase* Db = DatabaseAndRequired(Params, TEXT("asset_path"), OutAssetPath, OutError);
		if (Db && !HasDirector(*Db, OutAssetPath))
		{
			OutError = NoDirector(OutAssetPath);
			return nullptr;
		}
		return Db && IndexedSequenceExists(OutAssetPath, OutError) ? Db : nullptr;
	}

	bool SequenceStillExists(const FString& ObjectPath)
	{
		const FString PackageName = FPackageName::ObjectPathToPackageName(ObjectPath);
		if (!FPackageName::IsValidLongPackageName(PackageName))
		{
			return true;
		}
		if (IsValid(StaticFindObject(UObject::StaticClass(), nullptr, *ObjectPath)))
		{
			return true;
		}
		return FPackageName::DoesPackageExist(PackageName);
	}

	bool IndexedSequenceExists(const FString& AssetPath, FTessaronActionResult& OutError)
	{
		if (SequenceStillExists(AssetPath))
		{
			return true;
		}
		OutError = Fail(FString::Printf(
			TEXT("Level Sequence '%s' is in the index but no longer exists (it is neither loaded nor saved); run dravik_reindex to refresh the index"),
			*AssetPath));
		return false;
	}

	bool HasDirector(FSQLiteDatabase& Db, const FString& AssetPath)
	{
		FSQLitePreparedStatement Check;
		if (!Check.Create(Db, TEXT("SELECT 1 FROM level_sequence_directors WHERE ls_path = ?")))
		{
			return false;
		}
		Check.SetBindingValueByIndex(1, AssetPath);
		return Check.Step() == ESQLitePreparedStatementStepResult::Row;
	}
}

namespace TessaronLevelSequenceRegistration
{
	void Register(FTessaronToolRegistry& Registry, const TCHAR* Action, const TCHAR* Description,
		FTessaronActionResult (*Handler)(const TSharedPtr<FJsonObject>&), std::initializer_list<Tessaron::FSchemaParamRow> Params)
	{
		Registry.RegisterAction(FTessaronLevelSequenceActions::Namespace, Action, Description, FTessaronActionHandler::CreateStatic(Handler),
			Tessaron::MakeSchema(Params), FString());
	}
}

void FTessaronLevelSequenceActions::RegisterActions(FTessaronToolRegistry& Registry)
{
	using TessaronLevelSequenceRegistration::Register;
	const TCHAR* const FullPath = TEXT("Full Level Sequence asset path");

	Register(Registry, TEXT("ping"), TEXT("Smoke test \u2014 returns {status:ok, module:TessaronLevelSequence} when the module is loaded."), &HandlePing, {});
	Register(Registry, TEXT("list_directors"),
		TEXT("List all Level Sequences that have a Director Blueprint, with director name and function/variable counts. Optional asset_path_filter is a glob pattern (* and ?) matched against ls_path."),
		&HandleListDirectors, {{TEXT("asset_path_filter"), TEXT("string"), false, TEXT(""), TEXT("Glob pattern to filter ls_path (e.g., \"/MyModule/*\")")}});
	Register(Registry, TEXT("get_director_info"),
		TEXT("Get summary information for a single Level Sequence Director: function counts grouped by kind (user / custom_event / sequencer_endpoint), variable count, event-binding counts (total + resolved), and a sample of up to 10 functions for quick orientation."),
		&HandleGetDirectorInfo, {{TEXT("asset_path"), TEXT("string"), true, TEXT(""), TEXT("Full Level Sequence asset path (e.g., \"/Game/Cinematics/LS_Intro.LS_Intro\")")}});
	Register(Registry, TEXT("list_director_functions"),
		TEXT("List a Director's own functions, optionally filtered by kind. Inherited base-class methods and compiler-generated dispatchers are not indexed (own-functions only, matching blueprint_query convention)."),
		&HandleListDirectorFunctions,
		{{TEXT("asset_path"), TEXT("string"), true, TEXT(""), FullPath},
			{TEXT("kind"), TEXT("string"), false, TEXT(""), TEXT("Filter: \"user\" | \"custom_event\" | \"sequencer_endpoint\" | \"event\" (alias for custom_event+sequencer_endpoint) | \"all\" (default)")}});
	Register(Registry, TEXT("list_event_bindings"),
		TEXT("List all event-track bindings inside one Level Sequence, grouped by binding GUID. Each binding entry describes a Possessable (existing level actor), Spawnable (template-spawned), or master track (no GUID), and lists the sections that fire Director functions."),
		&HandleListEventBindings, {{TEXT("asset_path"), TEXT("string"), true, TEXT(""), FullPath}});
	Register(Registry, TEXT("find_director_function_callers"),
		TEXT("Cross-sequence reverse lookup: given a Director function name, return every event-track section across the project that fires it, with LS path and binding context. Optional asset_path_filter is a glob (* and ?) to narrow the search."),
		&HandleFindDirectorFunctionCallers,
		{{TEXT("function_name"), TEXT("string"), true, TEXT(""), TEXT("Exact function name to search (case-sensitive). Examples: \"Start\", \"SequenceEvent__ENTRYPOINTLS_Foo_DirectorBP_0\"")},
			{TEXT("asset_path_filter"), TEXT("string"), false, TEXT(""), TEXT("Glob pattern (* and ?) restricting matches to LS paths matching this pattern")}});
	Register(Registry, TEXT("list_director_variables"),
		TEXT("List a Director's variables (name + K2-schema-formatted type) in declaration order. Variables come from DirBP->NewVariables and follow the same own-only convention as functions (no inherited base-class properties)."),
		&HandleListDirectorVariables, {{TEXT("asset_path"), TEXT("string"), true, TEXT(""), FullPath}});
	Register(Registry, TEXT("list_bindings"),
		TEXT("List ALL bindings inside a Level Sequence regardless of event tracks. UE 5.7 stores modern Spawnables as Possessables inside UMovieScene while their real identity (UMovieSceneSpawnableActorBinding etc.) lives on UMovieSceneSequence::GetBindingReferences(); list_event_bindings sees only event-bound rows and would miss them. Each row reports kind (possessable/spawnable/replaceable/custom), bound class, and \u2014 for custom bindings \u2014 the exact UCLASS name and pretty label. Optional kind filter narrows the result."),
		&HandleListBindings,
		{{TEXT("asset_path"), TEXT("string"), true, TEXT(""), FullPath}, {TEXT("kind"), TEXT("string"), false, TEXT(""), TEXT("Filter: possessable | spawnable | replaceable | custom | all (default)")}});
}

FTessaronActionResult FTessaronLevelSequenceActions::HandlePing(const TSharedPtr<FJsonObject>& Params)
{
	TSharedPtr<FJsonObject> Result = MakeShared<FJsonObject>();
	Result->SetStringField(TEXT("status"), TEXT("ok"));
	Result->SetStringField(TEXT("module"), TEXT("TessaronLevelSequence"));
	return FTessaronActionResult::Success(Result);
}

FSQLiteDatabase* FTessaronLevelSequenceActions::GetRawIndexDatabase(FTessaronActionResult& OutError)
{
	using TessaronLevelSequenceQuery::Fail;
	if (GEditor == nullptr)
	{
		OutError = Fail(TEXT("GEditor not available"));
		return nullptr;
	}
	UTessaronIndexSubsystem* Index = GEditor->GetEditorSubsystem<UTessaronIndexSubsystem>();
	if (Index == nullptr || Index->GetDatabase() == nullptr)
	{
		OutError = Fail(TEXT("Index database not ready"));
		return nullptr;
	}
	FSQLiteDatabase* Db = Index->GetDatabase()->Database;
	if (Db == nullptr)
	{
		OutError = Fail(TEXT("Raw SQLite database not available"));
	}
	return Db;
}

FString FTessaronLevelSequenceActions::GlobToLikePattern(const FString& Glob)
{
	return TessaronEscapeLike(Glob).Replace(TEXT("*"), TEXT("%")).Replace(TEXT("?"), TEXT("_"));
}

TSharedPtr<FJsonValue> FTessaronLevelSequenceActions::ParseSignature(const FString& SignatureJson)
{
	if (!SignatureJson.IsEmpty())
	{
		TSharedPtr<FJsonValue> Parsed;
		const TSharedRef<TJsonReader<TCHAR>> Reader = TJsonReaderFactory<TCHAR>::Create(SignatureJson);
		if (FJsonSerializer::Deserialize(Reader, Parsed) && Parsed.IsValid())
		{
			return Parsed;
		}
	}
	return MakeShared<FJsonValueArray>(TArray<TSharedPtr<FJsonValue>>());
}
