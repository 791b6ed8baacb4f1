/*
 * Answers two read-only questions from the index database: which bindings a level sequence holds,
 * and which director functions its event sections fire. Both handlers check parameters and
 * database first, then prepare one statement, bind values by position and turn rows into JSON
 * through ForEachRow. The plain listing goes by asset id, so it also covers a sequence without a
 * director; the event listing joins through the director row and needs one. A result is built only
 * after the read reached its end, so a step that fails midway gives an error instead of a partial
 * list.
 */
#include "TessaronLevelSequenceActions.h"

#include "SQLiteDatabase.h"
#include "TessaronLevelSequenceQuery.h"

using namespace TessaronLevelSequenceQuery;

namespace TessaronLevelSequenceBindingQueries
{
	// The sequence's asset id from its director row, else from the index module's assets; -1 when neither has it.
	int64 FindAssetId(FSQLiteDatabase& Db, const FString& AssetPath)
	{
		// Callers treat any value below 1 as not found, which covers both this start value and a 0
		// read from an empty column.
		int64 AssetId = -1;
		for (const TCHAR* Sql : {TEXT("SELECT ls_asset_id FROM level_sequence_directors WHERE ls_path = ?"), TEXT("SELECT id FROM assets WHERE path = ?")})
		{
			// Tested before each query, so the assets table is asked only when the director row
			// gave no usable id.
			if (AssetId >= 1)
			{
				break;
			}
			FSQLitePreparedStatement Lookup;
			// A query that cannot be prepared, or that yields no row, leaves AssetId as it was and
			// the loop moves on.
			if (Lookup.Create(Db, Sql))
			{
				// SQLite numbers parameters from 1 but result columns from 0, hence the 1 here and
				// the 0 below.
				Lookup.SetBindingValueByIndex(1, AssetPath);
				if (Lookup.Step() == ESQLitePreparedStatementStepResult::Row)
				{
					AssetId = ColumnInt(Lookup, 0);
				}
			}
		}
		return AssetId;
	}

	// One output binding while its rows are being gathered. The four texts come from the first row
	// of the group; each row, the first included, adds one element to Sections.
	struct FEventGroup
	{
		// Stays empty for the master group and is then written as null.
		FString BindingGuid;
		FString BindingName;
		FString BindingKind;
		FString BoundClass;
		TArray<TSharedPtr<FJsonValue>> Sections;
	};
}

FTessaronActionResult FTessaronLevelSequenceActions::HandleListBindings(const TSharedPtr<FJsonObject>& Params)
{
	FTessaronActionResult Error;
	FString AssetPath;
	FSQLiteDatabase* Db = DatabaseAndRequired(Params, TEXT("asset_path"), AssetPath, Error);
	if (!Db)
	{
		return Error;
	}
	// SQL's = compares case-sensitively by default, so the value is lowered to match the
	// lower-case kinds named in the ORDER BY.
	const FString Kind = ReadString(Params, TEXT("kind")).ToLower();
	// A kind outside the known ones is not refused: it is bound like any other and simply matches
	// no rows unless the table holds it.
	const bool bFilter = !Kind.IsEmpty() && Kind != TEXT("all");
	const int64 AssetId = TessaronLevelSequenceBindingQueries::FindAssetId(*Db, AssetPath);
	if (AssetId < 1)
	{
		return Fail(FString::Printf(TEXT("No Level Sequence indexed for path '%s'"), *AssetPath));
	}
	// Comes after the id lookup because this check is meant for sequences the index has; an
	// unknown path gets the message above instead.
	if (!IndexedSequenceExists(AssetPath, Error))
	{
		return Error;
	}

	FString Sql = TEXT("SELECT binding_guid, binding_index, name, kind, bound_class,        custom_binding_class, custom_binding_pretty, track_count FROM level_sequence_bindings WHERE ls_asset_id = ?");
	if (bFilter)
	{
		// This second placeholder and the second bind below hang on the same flag; changing one
		// without the other breaks the parameter count.
		Sql += TEXT(" AND kind = ?");
	}
	// The guid and index come last so that bindings sharing a kind and name keep a steady order
	// between calls.
	Sql += TEXT(" ORDER BY CASE kind   WHEN 'possessable' THEN 0   WHEN 'spawnable' THEN 1   WHEN 'replaceable' THEN 2   WHEN 'custom' THEN 3   ELSE 4 END, name, binding_guid, binding_index");
	FSQLitePreparedStatement Statement;
	if (!Statement.Create(*Db, *Sql))
	{
		return Fail(TEXT("Failed to prepare list_bindings SQL"));
	}
	Statement.SetBindingValueByIndex(1, AssetId);
	if (bFilter)
	{
		Statement.SetBindingValueByIndex(2, Kind);
	}
	TArray<TSharedPtr<FJsonValue>> Bindings;
	TMap<FString, int32> KindCounts;
	// The lambda reads whichever row the statement stands on, so values must be copied out before
	// the next step.
	const bool bRead = ForEachRow(Statement, [&] {
		const FString RowKind = ColumnText(Statement, 3);
		TSharedPtr<FJsonObject> Entry = MakeShared<FJsonObject>();
		Entry->SetStringField(TEXT("binding_guid"), ColumnText(Statement, 0));
		Entry->SetNumberField(TEXT("binding_index"), static_cast<double>(ColumnInt(Statement, 1)));
		Entry->SetField(TEXT("name"), TextOrNull(ColumnText(Statement, 2)));
		Entry->SetStringField(TEXT("kind"), RowKind);
		Entry->SetField(TEXT("bound_class"), TextOrNull(ColumnText(Statement, 4)));
		Entry->SetField(TEXT("custom_binding_class"), TextOrNull(ColumnText(Statement, 5)));
		Entry->SetField(TEXT("custom_binding_pretty"), TextOrNull(ColumnText(Statement, 6)));
		Entry->SetNumberField(TEXT("track_count"), static_cast<double>(ColumnInt(Statement, 7)));
		Bindings.Add(MakeShared<FJsonValueObject>(Entry));
		// Counts only returned rows: two possessables and one spawnable give possessable 2 and
		// spawnable 1, and a kind without rows has no entry. With a filter, the other kinds are
		// therefore missing.
		++KindCounts.FindOrAdd(RowKind);
	});
	if (!bRead)
	{
		return StepFailed(*Db);
	}
	TSharedPtr<FJsonObject> Counts = MakeShared<FJsonObject>();
	for (const TPair<FString, int32>& Pair : KindCounts)
	{
		Counts->SetNumberField(Pair.Key, Pair.Value);
	}
	TSharedPtr<FJsonObject> Result = MakeShared<FJsonObject>();
	Result->SetStringField(TEXT("ls_path"), AssetPath);
	Result->SetField(TEXT("kind_filter"), bFilter ? TextOrNull(Kind) : TextOrNull(FString()));
	Result->SetArrayField(TEXT("bindings"), Bindings);
	Result->SetNumberField(TEXT("count"), Bindings.Num());
	Result->SetObjectField(TEXT("kind_counts"), Counts);
	return FTessaronActionResult::Success(Result);
}

// Folds a flat list of event sections into one entry per binding, keeping the order in which the
// query first meets each binding.
FTessaronActionResult FTessaronLevelSequenceActions::HandleListEventBindings(const TSharedPtr<FJsonObject>& Params)
{
	using TessaronLevelSequenceBindingQueries::FEventGroup;

	FTessaronActionResult Error;
	FString AssetPath;
	FSQLiteDatabase* Db = DatabaseAndDirector(Params, AssetPath, Error);
	if (!Db)
	{
		return Error;
	}
	FSQLitePreparedStatement Statement;
	// The inner join turns the path into an asset id; the left join keeps sections whose function
	// id matches no indexed function.
	if (!Statement.Create(*Db, TEXT("SELECT b.binding_guid, b.binding_name, b.binding_kind, b.bound_class,        b.section_kind, b.fires_function_name,        f.kind, f.signature_json FROM level_sequence_event_bindings b JOIN level_sequence_directors d ON d.ls_asset_id = b.ls_asset_id LEFT JOIN level_sequence_director_functions f ON f.id = b.fires_function_id WHERE d.ls_path = ? ORDER BY CASE b.binding_kind   WHEN 'master' THEN 0   WHEN 'possessable' THEN 1   WHEN 'spawnable' THEN 2   ELSE 3 END, b.binding_name, b.id")))
	{
		return Fail(TEXT("Failed to prepare list_event_bindings SQL"));
	}
	Statement.SetBindingValueByIndex(1, AssetPath);
	TMap<FString, FEventGroup> Groups;
	// TMap promises no useful iteration order, so the keys are also recorded here as they first
	// appear.
	TArray<FString> Order;
	int32 SectionCount = 0;
	int32 ResolvedCount = 0;
	const bool bRead = ForEachRow(Statement, [&] {
		const FString Guid = ColumnText(Statement, 0);
		// Rows without a guid share this one key. It stays internal, since the group stores the
		// empty guid itself.
		const FString Key = Guid.IsEmpty() ? FString(TEXT("<master>")) : Guid;
		// Looked up afresh for each row, because adding to the map can move its elements and leave
		// an older pointer dangling.
		FEventGroup* Group = Groups.Find(Key);
		if (!Group)
		{
			Group = &Groups.Add(Key, FEventGroup{Guid, ColumnText(Statement, 1), ColumnText(Statement, 2), ColumnText(Statement, 3), {}});
			Order.Add(Key);
		}
		TSharedPtr<FJsonObject> Section = MakeShared<FJsonObject>();
		Section->SetStringField(TEXT("section_kind"), ColumnText(Statement, 4));
		Section->SetField(TEXT("fires_function_name"), TextOrNull(ColumnText(Statement, 5)));
		const FString FunctionKind = ColumnText(Statement, 6);
		// A left join without a match gives NULL columns, which read as empty text, so an empty
		// kind means the function was not found.
		if (FunctionKind.IsEmpty())
		{
			Section->SetField(TEXT("resolved"), MakeShared<FJsonValueNull>());
		}
		else
		{
			TSharedPtr<FJsonObject> Resolved = MakeShared<FJsonObject>();
			Resolved->SetStringField(TEXT("kind"), FunctionKind);
			Resolved->SetField(TEXT("signature"), ParseSignature(ColumnText(Statement, 7)));
			Section->SetObjectField(TEXT("resolved"), Resolved);
			++ResolvedCount;
		}
		Group->Sections.Add(MakeShared<FJsonValueObject>(Section));
		// Sections of guid A with a function, A without one and a master row with one give
		// section_count 3, resolved_section_count 2 and binding_count 2.
		++SectionCount;
	});
	if (!bRead)
	{
		return StepFailed(*Db);
	}
	TArray<TSharedPtr<FJsonValue>> Bindings;
	for (const FString& Key : Order)
	{
		// Indexing asserts on a missing key; that holds because a key enters Order only together
		// with its group.
		const FEventGroup& Group = Groups[Key];
		TSharedPtr<FJsonObject> Entry = MakeShared<FJsonObject>();
		Entry->SetField(TEXT("binding_guid"), TextOrNull(Group.BindingGuid));
		Entry->SetField(TEXT("binding_name"), TextOrNull(Group.BindingName));
		Entry->SetStringField(TEXT("binding_kind"), Group.BindingKind.IsEmpty() ? FString(TEXT("unknown")) : Group.BindingKind);
		Entry->SetField(TEXT("bound_class"), TextOrNull(Group.BoundClass));
		Entry->SetArrayField(TEXT("sections"), Group.Sections);
		Entry->SetNumberField(TEXT("section_count"), Group.Sections.Num());
		Bindings.Add(MakeShared<FJsonValueObject>(Entry));
	}
	TSharedPtr<FJsonObject> Result = MakeShared<FJsonObject>();
	Result->SetStringField(TEXT("ls_path"), AssetPath);
	Result->SetArrayField(TEXT("bindings"), Bindings);
	Result->SetNumberField(TEXT("binding_count"), Bindings.Num());
	Result->SetNumberField(TEXT("section_count"), SectionCount);
	Result->SetNumberField(TEXT("resolved_section_count"), ResolvedCount);
	return FTessaronActionResult::Success(Result);
}
