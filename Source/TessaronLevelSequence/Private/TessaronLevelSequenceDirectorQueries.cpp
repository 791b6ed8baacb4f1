/*
 * Answers read-only questions about Director Blueprints in the index: which exist, a summary of
 * one, its functions, its variables, and which event bindings fire a named function. Each handler
 * obtains the database or returns the error it was given, then runs its statements and builds JSON
 * only from reads that finished. Text from the caller reaches SQL through bound parameters, while
 * the spliced pieces are fixed clauses. The two queries that can span several sequences silently
 * leave out those known to be gone.
 */
#include "TessaronLevelSequenceActions.h"

#include "SQLiteDatabase.h"
#include "TessaronLevelSequenceQuery.h"

using namespace TessaronLevelSequenceQuery;

namespace TessaronLevelSequenceDirectorQueries
{
	// The column has no table prefix, which suits the single-table sample query. The joined
	// function listing spells out the same ranking with f.kind, so a new kind must be ranked in
	// both places.
	const TCHAR* const FunctionKindOrder = TEXT("CASE kind   WHEN 'user' THEN 0   WHEN 'custom_event' THEN 1   WHEN 'sequencer_endpoint' THEN 2   ELSE 3 END");

	// Only these fixed texts ever enter the SQL; anything else was refused before.
	bool KindClause(const FString& Kind, FString& OutClause)
	{
		if (Kind.IsEmpty() || Kind == TEXT("all"))
		{
			OutClause.Reset();
			return true;
		}
		if (Kind == TEXT("user"))
		{
			OutClause = TEXT(" AND f.kind = 'user'");
			return true;
		}
		if (Kind == TEXT("custom_event"))
		{
			OutClause = TEXT(" AND f.kind = 'custom_event'");
			return true;
		}
		if (Kind == TEXT("sequencer_endpoint"))
		{
			OutClause = TEXT(" AND f.kind = 'sequencer_endpoint'");
			return true;
		}
		if (Kind == TEXT("event"))
		{
			// A group name rather than a single stored kind: it selects both kinds of event
			// function at once.
			OutClause = TEXT(" AND f.kind IN ('custom_event', 'sequencer_endpoint')");
			return true;
		}
		return false;
	}
}

// There is no required parameter here, so the connection and the table check are done directly
// instead of through DatabaseAndRequired.
FTessaronActionResult FTessaronLevelSequenceActions::HandleListDirectors(const TSharedPtr<FJsonObject>& Params)
{
	FTessaronActionResult Error;
	FSQLiteDatabase* Db = GetRawIndexDatabase(Error);
	if (!Db)
	{
		return Error;
	}
	const FString Filter = ReadString(Params, TEXT("asset_path_filter"));
	if (!TablesReady(*Db, Error))
	{
		return Error;
	}
	FString Sql = TEXT("SELECT ls_path, director_bp_name, function_count, variable_count FROM level_sequence_directors");
	if (!Filter.IsEmpty())
	{
		// The doubled backslash is C++ escaping; SQLite sees a single one. It lets a pattern hold
		// a literal % or _ when preceded by a backslash.
		Sql += TEXT(" WHERE ls_path LIKE ? ESCAPE '\\'");
	}
	Sql += TEXT(" ORDER BY ls_path");

	FSQLitePreparedStatement Statement;
	if (!Statement.Create(*Db, *Sql))
	{
		return Fail(TEXT("Failed to prepare list_directors SQL"));
	}
	if (!Filter.IsEmpty())
	{
		// Bound only when the WHERE clause was added, since otherwise the statement has no
		// parameter.
		Statement.SetBindingValueByIndex(1, GlobToLikePattern(Filter));
	}
	TArray<TSharedPtr<FJsonValue>> Directors;
	const bool bRead = ForEachRow(Statement, [&] {
		// Returning skips this row alone and the read goes on. With five rows and one sequence
		// gone, the count is 4.
		if (!SequenceStillExists(ColumnText(Statement, 0)))
		{
			return;
		}
		TSharedPtr<FJsonObject> Entry = MakeShared<FJsonObject>();
		Entry->SetStringField(TEXT("ls_path"), ColumnText(Statement, 0));
		Entry->SetStringField(TEXT("director_bp_name"), ColumnText(Statement, 1));
		Entry->SetNumberField(TEXT("function_count"), static_cast<double>(ColumnInt(Statement, 2)));
		Entry->SetNumberField(TEXT("variable_count"), static_cast<double>(ColumnInt(Statement, 3)));
		Directors.Add(MakeShared<FJsonValueObject>(Entry));
	});
	if (!bRead)
	{
		return StepFailed(*Db);
	}
	TSharedPtr<FJsonObject> Result = MakeShared<FJsonObject>();
	Result->SetArrayField(TEXT("directors"), Directors);
	Result->SetNumberField(TEXT("count"), Directors.Num());
	return FTessaronActionResult::Success(Result);
}

// Reads the director row first, because its two ids drive the three detail queries that follow:
// functions by director id, event bindings by the sequence's asset id.
FTessaronActionResult FTessaronLevelSequenceActions::HandleGetDirectorInfo(const TSharedPtr<FJsonObject>& Params)
{
	FTessaronActionResult Error;
	FString AssetPath;
	FSQLiteDatabase* Db = DatabaseAndRequired(Params, TEXT("asset_path"), AssetPath, Error);
	if (!Db)
	{
		return Error;
	}

	int64 DirectorId = 0;
	int64 AssetId = 0;
	FString DirectorName;
	int64 FunctionCount = 0;
	int64 VariableCount = 0;
	{
		// The inner scope finalizes the statement before the next queries run.
		FSQLitePreparedStatement Lookup;
		if (!Lookup.Create(*Db, TEXT("SELECT id, ls_asset_id, director_bp_name, function_count, variable_count FROM level_sequence_directors WHERE ls_path = ?")))
		{
			return Fail(TEXT("Failed to prepare director lookup SQL"));
		}
		Lookup.SetBindingValueByIndex(1, AssetPath);
		const ESQLitePreparedStatementStepResult Step = Lookup.Step();
		// Kept apart from a plain end of rows: a failed or busy step says nothing about whether
		// the director exists, so it must not be reported as a wrong path.
		if (Step == ESQLitePreparedStatementStepResult::Error || Step == ESQLitePreparedStatementStepResult::Busy)
		{
			return StepFailed(*Db);
		}
		if (Step != ESQLitePreparedStatementStepResult::Row)
		{
			return Fail(FString::Printf(TEXT("No Level Sequence Director indexed for path '%s' (the LS may have no Director Blueprint, or the path is wrong \u2014 expected the full object path, e.g. '/Module/.../File.File')"), *AssetPath));
		}
		if (!IndexedSequenceExists(AssetPath, Error))
		{
			return Error;
		}
		// Copied into locals while the row is current, as the statement is gone after this scope.
		DirectorId = ColumnInt(Lookup, 0);
		AssetId = ColumnInt(Lookup, 1);
		DirectorName = ColumnText(Lookup, 2);
		FunctionCount = ColumnInt(Lookup, 3);
		VariableCount = ColumnInt(Lookup, 4);
	}

	TSharedPtr<FJsonObject> Breakdown = MakeShared<FJsonObject>();
	{
		FSQLitePreparedStatement Grouped;
		// The three detail queries share one rule: if preparing fails, the section keeps its
		// default and the answer goes on, but a step that fails midway ends the request with an
		// error.
		if (Grouped.Create(*Db, TEXT("SELECT kind, count(*) FROM level_sequence_director_functions WHERE director_id = ? GROUP BY kind")))
		{
			Grouped.SetBindingValueByIndex(1, DirectorId);
			if (!ForEachRow(Grouped, [&] { Breakdown->SetNumberField(ColumnText(Grouped, 0), static_cast<double>(ColumnInt(Grouped, 1))); }))
			{
				return StepFailed(*Db);
			}
		}
	}
	TSharedPtr<FJsonObject> EventBindings = MakeShared<FJsonObject>();
	// Set beforehand so that both fields are present even when the count query cannot be prepared.
	EventBindings->SetNumberField(TEXT("total"), 0);
	EventBindings->SetNumberField(TEXT("resolved"), 0);
	{
		FSQLitePreparedStatement Counts;
		// Without bindings, sum gives NULL, which reads as 0. Three bindings of which two carry a
		// function id give total 3 and resolved 2; only the id is tested here, not whether a
		// function row matches it.
		if (Counts.Create(*Db, TEXT("SELECT count(*), sum(CASE WHEN fires_function_id IS NOT NULL THEN 1 ELSE 0 END) FROM level_sequence_event_bindings WHERE ls_asset_id = ?")))
		{
			Counts.SetBindingValueByIndex(1, AssetId);
			if (!ForEachRow(Counts, [&] {
					EventBindings->SetNumberField(TEXT("total"), static_cast<double>(ColumnInt(Counts, 0)));
					EventBindings->SetNumberField(TEXT("resolved"), static_cast<double>(ColumnInt(Counts, 1)));
				}))
			{
				return StepFailed(*Db);
			}
		}
	}
	TArray<TSharedPtr<FJsonValue>> Sample;
	{
		FSQLitePreparedStatement Functions;
		// At most ten names, user functions first. With 3 user functions and 9 custom events, the
		// sample holds the 3 and then the first 7 events by name.
		const FString Sql = FString::Printf(TEXT("SELECT name, kind FROM level_sequence_director_functions WHERE director_id = ? ORDER BY %s, name LIMIT 10"),
			TessaronLevelSequenceDirectorQueries::FunctionKindOrder);
		if (Functions.Create(*Db, *Sql))
		{
			Functions.SetBindingValueByIndex(1, DirectorId);
			if (!ForEachRow(Functions, [&] {
					TSharedPtr<FJsonObject> Entry = MakeShared<FJsonObject>();
					Entry->SetStringField(TEXT("name"), ColumnText(Functions, 0));
					Entry->SetStringField(TEXT("kind"), ColumnText(Functions, 1));
					Sample.Add(MakeShared<FJsonValueObject>(Entry));
				}))
			{
				return StepFailed(*Db);
			}
		}
	}

	TSharedPtr<FJsonObject> Result = MakeShared<FJsonObject>();
	Result->SetStringField(TEXT("ls_path"), AssetPath);
	Result->SetStringField(TEXT("director_bp_name"), DirectorName);
	// Taken from the director row as stored, not added up from the breakdown.
	Result->SetNumberField(TEXT("function_count"), static_cast<double>(FunctionCount));
	Result->SetObjectField(TEXT("function_breakdown"), Breakdown);
	Result->SetNumberField(TEXT("variable_count"), static_cast<double>(VariableCount));
	Result->SetObjectField(TEXT("event_bindings"), EventBindings);
	Result->SetArrayField(TEXT("sample_functions"), Sample);
	return FTessaronActionResult::Success(Result);
}

// Lists functions with an optional kind filter, and checks for the director itself only when
// needed to explain an empty list.
FTessaronActionResult FTessaronLevelSequenceActions::HandleListDirectorFunctions(const TSharedPtr<FJsonObject>& Params)
{
	FTessaronActionResult Error;
	FString AssetPath;
	FSQLiteDatabase* Db = DatabaseAndRequired(Params, TEXT("asset_path"), AssetPath, Error);
	if (!Db)
	{
		return Error;
	}
	const FString Kind = ReadString(Params, TEXT("kind")).ToLower();
	FString Clause;
	if (!TessaronLevelSequenceDirectorQueries::KindClause(Kind, Clause))
	{
		return Fail(FString::Printf(TEXT("Unknown kind '%s'. Valid: user, custom_event, sequencer_endpoint, event, all"), *Kind));
	}
	// The existence check applies only to an indexed sequence. A path without a director passes on
	// and is answered by the NoDirector branch below.
	if (HasDirector(*Db, AssetPath) && !IndexedSequenceExists(AssetPath, Error))
	{
		return Error;
	}
	// The placeholder %s takes the fixed text from KindClause, or nothing; the path stays a bound
	// parameter.
	const FString Sql = FString::Printf(TEXT("SELECT f.name, f.kind, f.signature_json FROM level_sequence_director_functions f JOIN level_sequence_directors d ON f.director_id = d.id WHERE d.ls_path = ?%s ORDER BY CASE f.kind   WHEN 'user' THEN 0   WHEN 'custom_event' THEN 1   WHEN 'sequencer_endpoint' THEN 2   ELSE 3 END, f.name"), *Clause);
	FSQLitePreparedStatement Statement;
	if (!Statement.Create(*Db, *Sql))
	{
		return Fail(TEXT("Failed to prepare list_director_functions SQL"));
	}
	Statement.SetBindingValueByIndex(1, AssetPath);
	TArray<TSharedPtr<FJsonValue>> Functions;
	const bool bRead = ForEachRow(Statement, [&] {
		TSharedPtr<FJsonObject> Entry = MakeShared<FJsonObject>();
		Entry->SetStringField(TEXT("name"), ColumnText(Statement, 0));
		Entry->SetStringField(TEXT("kind"), ColumnText(Statement, 1));
		Entry->SetField(TEXT("signature"), ParseSignature(ColumnText(Statement, 2)));
		Functions.Add(MakeShared<FJsonValueObject>(Entry));
	});
	if (!bRead)
	{
		return StepFailed(*Db);
	}
	// An empty list has two meanings. A director without functions of the asked kind is a success
	// with count 0, while a path without a director is an error.
	if (Functions.Num() == 0 && !HasDirector(*Db, AssetPath))
	{
		return NoDirector(AssetPath);
	}
	TSharedPtr<FJsonObject> Result = MakeShared<FJsonObject>();
	Result->SetStringField(TEXT("ls_path"), AssetPath);
	Result->SetStringField(TEXT("kind_filter"), Kind.IsEmpty() ? FString(TEXT("all")) : Kind);
	Result->SetArrayField(TEXT("functions"), Functions);
	Result->SetNumberField(TEXT("count"), Functions.Num());
	return FTessaronActionResult::Success(Result);
}

// DatabaseAndDirector has already insisted on a director, so an empty list here means that it has
// no indexed variables.
FTessaronActionResult FTessaronLevelSequenceActions::HandleListDirectorVariables(const TSharedPtr<FJsonObject>& Params)
{
	FTessaronActionResult Error;
	FString AssetPath;
	FSQLiteDatabase* Db = DatabaseAndDirector(Params, AssetPath, Error);
	if (!Db)
	{
		return Error;
	}
	FSQLitePreparedStatement Statement;
	// Ordered by row id, not by name as the functions are.
	if (!Statement.Create(*Db, TEXT("SELECT v.name, v.type FROM level_sequence_director_variables v JOIN level_sequence_directors d ON v.director_id = d.id WHERE d.ls_path = ? ORDER BY v.id")))
	{
		return Fail(TEXT("Failed to prepare list_director_variables SQL"));
	}
	Statement.SetBindingValueByIndex(1, AssetPath);
	TArray<TSharedPtr<FJsonValue>> Variables;
	const bool bRead = ForEachRow(Statement, [&] {
		TSharedPtr<FJsonObject> Entry = MakeShared<FJsonObject>();
		Entry->SetStringField(TEXT("name"), ColumnText(Statement, 0));
		Entry->SetStringField(TEXT("type"), ColumnText(Statement, 1));
		Variables.Add(MakeShared<FJsonValueObject>(Entry));
	});
	if (!bRead)
	{
		return StepFailed(*Db);
	}
	TSharedPtr<FJsonObject> Result = MakeShared<FJsonObject>();
	Result->SetStringField(TEXT("ls_path"), AssetPath);
	Result->SetArrayField(TEXT("variables"), Variables);
	Result->SetNumberField(TEXT("count"), Variables.Num());
	return FTessaronActionResult::Success(Result);
}

// Matches the function name stored on the event binding, not the function table, so bindings whose
// function was never resolved are found too.
FTessaronActionResult FTessaronLevelSequenceActions::HandleFindDirectorFunctionCallers(const TSharedPtr<FJsonObject>& Params)
{
	FTessaronActionResult Error;
	FString FunctionName;
	FSQLiteDatabase* Db = DatabaseAndRequired(Params, TEXT("function_name"), FunctionName, Error);
	if (!Db)
	{
		return Error;
	}
	const FString Filter = ReadString(Params, TEXT("asset_path_filter"));
	const FString Clause = Filter.IsEmpty() ? FString() : FString(TEXT(" AND d.ls_path LIKE ? ESCAPE '\\'"));
	// The path must stay first in the ORDER BY: the check in the row loop remembers only the last
	// sequence it saw.
	const FString Sql = FString::Printf(TEXT("SELECT d.ls_path, b.binding_guid, b.binding_name, b.binding_kind, b.bound_class,        b.section_kind, f.kind FROM level_sequence_event_bindings b JOIN level_sequence_directors d ON d.ls_asset_id = b.ls_asset_id LEFT JOIN level_sequence_director_functions f ON f.id = b.fires_function_id WHERE b.fires_function_name = ?%s ORDER BY d.ls_path, CASE b.binding_kind   WHEN 'master' THEN 0   WHEN 'possessable' THEN 1   WHEN 'spawnable' THEN 2   ELSE 3 END, b.binding_name, b.id"), *Clause);
	FSQLitePreparedStatement Statement;
	if (!Statement.Create(*Db, *Sql))
	{
		return Fail(TEXT("Failed to prepare find_director_function_callers SQL"));
	}
	Statement.SetBindingValueByIndex(1, FunctionName);
	if (!Filter.IsEmpty())
	{
		Statement.SetBindingValueByIndex(2, GlobToLikePattern(Filter));
	}
	TArray<TSharedPtr<FJsonValue>> Callers;
	// The rows come ordered by sequence: each sequence is looked for once, not once per binding.
	FString CheckedPath;
	bool bCheckedExists = false;
	const bool bRead = ForEachRow(Statement, [&] {
		const FString Path = ColumnText(Statement, 0);
		// For rows of sequences A, A, B the existence check runs twice, and the second A reuses
		// the stored answer.
		if (Path != CheckedPath)
		{
			CheckedPath = Path;
			bCheckedExists = SequenceStillExists(Path);
		}
		if (!bCheckedExists)
		{
			return;
		}
		const FString BindingKind = ColumnText(Statement, 3);
		TSharedPtr<FJsonObject> Entry = MakeShared<FJsonObject>();
		Entry->SetStringField(TEXT("ls_path"), Path);
		Entry->SetField(TEXT("binding_guid"), TextOrNull(ColumnText(Statement, 1)));
		Entry->SetField(TEXT("binding_name"), TextOrNull(ColumnText(Statement, 2)));
		Entry->SetStringField(TEXT("binding_kind"), BindingKind.IsEmpty() ? FString(TEXT("unknown")) : BindingKind);
		Entry->SetField(TEXT("bound_class"), TextOrNull(ColumnText(Statement, 4)));
		Entry->SetStringField(TEXT("section_kind"), ColumnText(Statement, 5));
		// The function kind comes from the left join, so empty text means that no function row
		// matched the binding.
		Entry->SetBoolField(TEXT("resolved"), !ColumnText(Statement, 6).IsEmpty());
		Callers.Add(MakeShared<FJsonValueObject>(Entry));
	});
	if (!bRead)
	{
		return StepFailed(*Db);
	}
	TSharedPtr<FJsonObject> Result = MakeShared<FJsonObject>();
	Result->SetStringField(TEXT("function_name"), FunctionName);
	Result->SetField(TEXT("asset_path_filter"), TextOrNull(Filter));
	Result->SetArrayField(TEXT("callers"), Callers);
	Result->SetNumberField(TEXT("count"), Callers.Num());
	return FTessaronActionResult::Success(Result);
}
