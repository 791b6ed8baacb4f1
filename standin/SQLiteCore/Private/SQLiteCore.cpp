// FSQLiteDatabase and FSQLitePreparedStatement over the system's SQLite library.
#include "SQLiteDatabase.h"
#include "SQLitePreparedStatement.h"

#include "Modules/ModuleManager.h"
#include "StandIn/StringInterop.h"

#include <sqlite3.h>
#include <string>

FSQLiteDatabase::~FSQLiteDatabase()
{
	Close();
}

bool FSQLiteDatabase::Open(const TCHAR* InFilename, ESQLiteDatabaseOpenMode InOpenMode)
{
	if (Database != nullptr || InFilename == nullptr)
	{
		return false;
	}
	int Flags = SQLITE_OPEN_FULLMUTEX;
	switch (InOpenMode)
	{
	case ESQLiteDatabaseOpenMode::ReadOnly: Flags |= SQLITE_OPEN_READONLY; break;
	case ESQLiteDatabaseOpenMode::ReadWrite: Flags |= SQLITE_OPEN_READWRITE; break;
	case ESQLiteDatabaseOpenMode::ReadWriteCreate: Flags |= SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE; break;
	}
	sqlite3* Handle = nullptr;
	if (sqlite3_open_v2(StandIn::ToUtf8(FString(InFilename)).c_str(), &Handle, Flags, nullptr) != SQLITE_OK)
	{
		sqlite3_close(Handle);
		return false;
	}
	Database = Handle;
	Filename = InFilename;
	return true;
}

bool FSQLiteDatabase::Close()
{
	if (Database == nullptr)
	{
		return false;
	}
	// The engine's close also finalises statements still open on the connection.
	sqlite3_close_v2(Database);
	Database = nullptr;
	Filename.Reset();
	return true;
}

bool FSQLiteDatabase::Execute(const TCHAR* InStatement)
{
	if (Database == nullptr || InStatement == nullptr)
	{
		return false;
	}
	return sqlite3_exec(Database, StandIn::ToUtf8(FString(InStatement)).c_str(), nullptr, nullptr, nullptr) == SQLITE_OK;
}

int64 FSQLiteDatabase::GetLastInsertRowId() const
{
	return Database ? static_cast<int64>(sqlite3_last_insert_rowid(Database)) : 0;
}

FString FSQLiteDatabase::GetLastError() const
{
	return Database ? StandIn::FromUtf8(sqlite3_errmsg(Database)) : FString();
}

FSQLitePreparedStatement::FSQLitePreparedStatement(FSQLiteDatabase& InDatabase, const TCHAR* InStatement, ESQLitePreparedStatementFlags InFlags)
{
	Create(InDatabase, InStatement, InFlags);
}

FSQLitePreparedStatement::~FSQLitePreparedStatement()
{
	Destroy();
}

FSQLitePreparedStatement::FSQLitePreparedStatement(FSQLitePreparedStatement&& Other) : Statement(Other.Statement)
{
	Other.Statement = nullptr;
}

FSQLitePreparedStatement& FSQLitePreparedStatement::operator=(FSQLitePreparedStatement&& Other)
{
	if (this != &Other)
	{
		Destroy();
		Statement = Other.Statement;
		Other.Statement = nullptr;
	}
	return *this;
}

bool FSQLitePreparedStatement::Create(FSQLiteDatabase& InDatabase, const TCHAR* InStatement, ESQLitePreparedStatementFlags InFlags)
{
	Destroy();
	if (!InDatabase.IsValid() || InStatement == nullptr)
	{
		return false;
	}
	const std::string Sql = StandIn::ToUtf8(FString(InStatement));
	const unsigned int PrepareFlags = EnumHasAnyFlags(InFlags, ESQLitePreparedStatementFlags::Persistent) ? SQLITE_PREPARE_PERSISTENT : 0;
	if (sqlite3_prepare_v3(InDatabase.GetStandInHandle(), Sql.c_str(), static_cast<int>(Sql.size()), PrepareFlags, &Statement, nullptr) != SQLITE_OK)
	{
		sqlite3_finalize(Statement);
		Statement = nullptr;
		return false;
	}
	return Statement != nullptr;
}

bool FSQLitePreparedStatement::Destroy()
{
	if (Statement == nullptr)
	{
		return false;
	}
	sqlite3_finalize(Statement);
	Statement = nullptr;
	return true;
}

bool FSQLitePreparedStatement::Reset()
{
	return Statement && sqlite3_reset(Statement) == SQLITE_OK;
}

bool FSQLitePreparedStatement::ClearBindings()
{
	return Statement && sqlite3_clear_bindings(Statement) == SQLITE_OK;
}

bool FSQLitePreparedStatement::SetBindingValueByIndex(int32 InBindingIndex, const FString& InValue)
{
	if (Statement == nullptr)
	{
		return false;
	}
	const std::string Utf8 = StandIn::ToUtf8(InValue);
	return sqlite3_bind_text(Statement, InBindingIndex, Utf8.data(), static_cast<int>(Utf8.size()), SQLITE_TRANSIENT) == SQLITE_OK;
}

bool FSQLitePreparedStatement::SetBindingValueByIndex(int32 InBindingIndex, const TCHAR* InValue)
{
	return SetBindingValueByIndex(InBindingIndex, FString(InValue ? InValue : TEXT("")));
}

bool FSQLitePreparedStatement::SetBindingValueByIndex(int32 InBindingIndex, int32 InValue)
{
	return Statement && sqlite3_bind_int(Statement, InBindingIndex, InValue) == SQLITE_OK;
}

bool FSQLitePreparedStatement::SetBindingValueByIndex(int32 InBindingIndex, int64 InValue)
{
	return Statement && sqlite3_bind_int64(Statement, InBindingIndex, InValue) == SQLITE_OK;
}

bool FSQLitePreparedStatement::SetBindingValueByIndex(int32 InBindingIndex, std::nullptr_t)
{
	return Statement && sqlite3_bind_null(Statement, InBindingIndex) == SQLITE_OK;
}

ESQLitePreparedStatementStepResult FSQLitePreparedStatement::Step()
{
	if (Statement == nullptr)
	{
		return ESQLitePreparedStatementStepResult::Error;
	}
	switch (sqlite3_step(Statement))
	{
	case SQLITE_ROW: return ESQLitePreparedStatementStepResult::Row;
	case SQLITE_DONE: return ESQLitePreparedStatementStepResult::Done;
	case SQLITE_BUSY: return ESQLitePreparedStatementStepResult::Busy;
	default: return ESQLitePreparedStatementStepResult::Error;
	}
}

bool FSQLitePreparedStatement::Execute()
{
	if (Statement == nullptr)
	{
		return false;
	}
	for (;;)
	{
		const ESQLitePreparedStatementStepResult Result = Step();
		if (Result == ESQLitePreparedStatementStepResult::Done)
		{
			return true;
		}
		if (Result != ESQLitePreparedStatementStepResult::Row)
		{
			return false;
		}
	}
}

int32 FSQLitePreparedStatement::GetColumnCount() const
{
	return Statement ? sqlite3_column_count(Statement) : 0;
}

bool FSQLitePreparedStatement::GetColumnValueByIndex(int32 InColumnIndex, FString& OutValue) const
{
	if (Statement == nullptr || InColumnIndex < 0 || InColumnIndex >= sqlite3_column_count(Statement))
	{
		return false;
	}
	const unsigned char* Text = sqlite3_column_text(Statement, InColumnIndex);
	const int Bytes = sqlite3_column_bytes(Statement, InColumnIndex);
	OutValue = Text ? StandIn::FromUtf8(std::string_view(reinterpret_cast<const char*>(Text), static_cast<size_t>(Bytes))) : FString();
	return true;
}

bool FSQLitePreparedStatement::GetColumnValueByIndex(int32 InColumnIndex, int32& OutValue) const
{
	if (Statement == nullptr || InColumnIndex < 0 || InColumnIndex >= sqlite3_column_count(Statement))
	{
		return false;
	}
	OutValue = sqlite3_column_int(Statement, InColumnIndex);
	return true;
}

bool FSQLitePreparedStatement::GetColumnValueByIndex(int32 InColumnIndex, int64& OutValue) const
{
	if (Statement == nullptr || InColumnIndex < 0 || InColumnIndex >= sqlite3_column_count(Statement))
	{
		return false;
	}
	OutValue = sqlite3_column_int64(Statement, InColumnIndex);
	return true;
}

IMPLEMENT_MODULE(FDefaultModuleImpl, SQLiteCore)
