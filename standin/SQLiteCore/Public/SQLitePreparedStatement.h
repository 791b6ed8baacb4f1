// Stand-in for the engine's SQLitePreparedStatement.h: a compiled statement on one connection.
// Bindings are 1-based; a NULL column reads as "" or 0.
#pragma once

#include "CoreMinimal.h"
#include "SQLiteTypes.h"

#include <cstddef>

#ifndef SQLITECORE_API
#define SQLITECORE_API
#endif

class FSQLiteDatabase;
struct sqlite3_stmt;

class SQLITECORE_API FSQLitePreparedStatement
{
public:
	FSQLitePreparedStatement() = default;
	FSQLitePreparedStatement(FSQLiteDatabase& InDatabase, const TCHAR* InStatement, ESQLitePreparedStatementFlags InFlags = ESQLitePreparedStatementFlags::None);
	~FSQLitePreparedStatement();
	FSQLitePreparedStatement(const FSQLitePreparedStatement&) = delete;
	FSQLitePreparedStatement& operator=(const FSQLitePreparedStatement&) = delete;
	FSQLitePreparedStatement(FSQLitePreparedStatement&& Other);
	FSQLitePreparedStatement& operator=(FSQLitePreparedStatement&& Other);

	bool IsValid() const { return Statement != nullptr; }
	bool Create(FSQLiteDatabase& InDatabase, const TCHAR* InStatement, ESQLitePreparedStatementFlags InFlags = ESQLitePreparedStatementFlags::None);
	bool Destroy();
	bool Reset();
	bool ClearBindings();

	bool SetBindingValueByIndex(int32 InBindingIndex, const FString& InValue);
	bool SetBindingValueByIndex(int32 InBindingIndex, const TCHAR* InValue);
	bool SetBindingValueByIndex(int32 InBindingIndex, int32 InValue);
	bool SetBindingValueByIndex(int32 InBindingIndex, int64 InValue);
	bool SetBindingValueByIndex(int32 InBindingIndex, std::nullptr_t);

	ESQLitePreparedStatementStepResult Step();
	// Steps until the statement is done; false on an error.
	bool Execute();

	int32 GetColumnCount() const;
	bool GetColumnValueByIndex(int32 InColumnIndex, FString& OutValue) const;
	bool GetColumnValueByIndex(int32 InColumnIndex, int32& OutValue) const;
	bool GetColumnValueByIndex(int32 InColumnIndex, int64& OutValue) const;

private:
	sqlite3_stmt* Statement = nullptr;
};
