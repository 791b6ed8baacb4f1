// Stand-in for the engine's SQLiteTypes.h: open modes, statement flags and step results.
#pragma once

#include "CoreMinimal.h"

enum class ESQLiteDatabaseOpenMode : uint8
{
	ReadOnly,
	ReadWrite,
	ReadWriteCreate,
};

enum class ESQLitePreparedStatementFlags : uint8
{
	None = 0,
	// The statement will be kept and reused (a hint to the library).
	Persistent = 1 << 0,
};
ENUM_CLASS_FLAGS(ESQLitePreparedStatementFlags)

enum class ESQLitePreparedStatementStepResult : uint8
{
	Error,
	Row,
	Done,
	Busy,
};
