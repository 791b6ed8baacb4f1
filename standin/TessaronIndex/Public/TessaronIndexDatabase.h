// Stand-in for the index module's database wrapper. Callers read only its first member.
#pragma once

#include "CoreMinimal.h"

class FSQLiteDatabase;

struct FTessaronIndexDatabase
{
	// The open connection; may be null.
	FSQLiteDatabase* Database = nullptr;
	FString Filename;
};
