// Stand-in for the engine's SQLiteDatabase.h: one connection to an SQLite database file.
#pragma once

#include "CoreMinimal.h"
#include "SQLiteTypes.h"

#ifndef SQLITECORE_API
#define SQLITECORE_API
#endif

struct sqlite3;

class SQLITECORE_API FSQLiteDatabase
{
public:
	FSQLiteDatabase() = default;
	~FSQLiteDatabase();
	FSQLiteDatabase(const FSQLiteDatabase&) = delete;
	FSQLiteDatabase& operator=(const FSQLiteDatabase&) = delete;

	bool IsValid() const { return Database != nullptr; }
	bool Open(const TCHAR* InFilename, ESQLiteDatabaseOpenMode InOpenMode = ESQLiteDatabaseOpenMode::ReadWriteCreate);
	bool Close();
	const FString& GetFilename() const { return Filename; }

	// Runs one or more statements; false on the first that fails.
	bool Execute(const TCHAR* InStatement);
	int64 GetLastInsertRowId() const;
	FString GetLastError() const;

	// Stand-in only: the connection, for the prepared statements of this module.
	sqlite3* GetStandInHandle() const { return Database; }

private:
	sqlite3* Database = nullptr;
	FString Filename;
};
