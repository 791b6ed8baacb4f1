#pragma once

#include "CoreMinimal.h"

// Makes Text a literal inside an SQL LIKE pattern whose escape character is the backslash: a backslash goes
// before every '%', '_' and '\'. The result is meant to be bound as a parameter of "LIKE ? ESCAPE '\'",
// never pasted into the statement, so quotes are left alone.
TESSARONCORE_API FString TessaronEscapeLike(const FString& Text);
