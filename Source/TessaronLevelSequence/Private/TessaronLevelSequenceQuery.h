#pragma once

#include "CoreMinimal.h"
#include "Dom/JsonObject.h"
#include "SQLitePreparedStatement.h"
#include "TessaronActionTypes.h"
#include "TessaronJsonUtils.h"

class FSQLiteDatabase;

// What the level_sequence handlers share: parameters, errors and reading rows.
namespace TessaronLevelSequenceQuery
{
	inline FTessaronActionResult Fail(const FString& Message)
	{
		return FTessaronActionResult::Error(Message, FTessaronJsonUtils::ErrInternalError);
	}

	// Absent or unreadable is empty.
	inline FString ReadString(const TSharedPtr<FJsonObject>& Params, const TCHAR* Name)
	{
		FString Value;
		if (!Params.IsValid() || !Params->TryGetStringField(Name, Value))
		{
			return FString();
		}
		return Value;
	}

	inline TSharedPtr<FJsonValue> TextOrNull(const FString& Text)
	{
		return Text.IsEmpty() ? StaticCastSharedRef<FJsonValue>(MakeShared<FJsonValueNull>()) : StaticCastSharedRef<FJsonValue>(MakeShared<FJsonValueString>(Text));
	}

	inline FString ColumnText(const FSQLitePreparedStatement& Statement, int32 Column)
	{
		FString Value;
		Statement.GetColumnValueByIndex(Column, Value);
		return Value;
	}

	inline int64 ColumnInt(const FSQLitePreparedStatement& Statement, int32 Column)
	{
		int64 Value = 0;
		Statement.GetColumnValueByIndex(Column, Value);
		return Value;
	}

	// Steps through every row. A step that fails midway is an error, not the end of a shorter list.
	template <typename RowFunction>
	bool ForEachRow(FSQLitePreparedStatement& Statement, RowFunction&& OnRow)
	{
		for (;;)
		{
			const ESQLitePreparedStatementStepResult Result = Statement.Step();
			if (Result == ESQLitePreparedStatementStepResult::Done)
			{
				return true;
			}
			if (Result != ESQLitePreparedStatementStepResult::Row)
			{
				return false;
			}
			OnRow();
		}
	}

	// A read that fails midway, worded as the offline engine words it.
	FTessaronActionResult StepFailed(const FSQLiteDatabase& Db);

	// The level_sequence tables exist; they appear with the first level sequence the indexer writes. False
	// with OutError telling that the index is empty and how to build it.
	bool TablesReady(FSQLiteDatabase& Db, FTessaronActionResult& OutError);

	// The index connection, the required text parameter, then the tables; null with OutError at the first that fails.
	FSQLiteDatabase* DatabaseAndRequired(const TSharedPtr<FJsonObject>& Params, const TCHAR* Name, FString& OutValue, FTessaronActionResult& OutError);

	// As DatabaseAndRequired for asset_path, then the sequence must have an indexed director.
	FSQLiteDatabase* DatabaseAndDirector(const TSharedPtr<FJsonObject>& Params, FString& OutAssetPath, FTessaronActionResult& OutError);

	FTessaronActionResult NoDirector(const FString& AssetPath);

	// Whether the path has a director row (false also when the check cannot run).
	bool HasDirector(FSQLiteDatabase& Db, const FString& AssetPath);

	// False only for a sequence known to be gone: its path names a package that is neither loaded nor saved,
	// such as one indexed while it was never saved and lost with the editor. The index keeps its rows until the
	// next reindex and must not answer for it meanwhile. A path that names no package is not judged. Nothing
	// is loaded.
	bool SequenceStillExists(const FString& ObjectPath);

	// For a sequence the index has: false with OutError saying the sequence is gone when it no longer exists.
	bool IndexedSequenceExists(const FString& AssetPath, FTessaronActionResult& OutError);
}
