#pragma once

#include "CoreMinimal.h"
#include "Dom/JsonObject.h"
#include "Dom/JsonValue.h"
#include "TessaronActionTypes.h"

class FSQLiteDatabase;
class FTessaronToolRegistry;

// The "level_sequence" namespace: read-only queries over the level_sequence_* tables of the project index.
class TESSARONLEVELSEQUENCE_API FTessaronLevelSequenceActions
{
public:
	static const TCHAR* const Namespace;

	static void RegisterActions(FTessaronToolRegistry& Registry);

	static FTessaronActionResult HandlePing(const TSharedPtr<FJsonObject>& Params);
	static FTessaronActionResult HandleListDirectors(const TSharedPtr<FJsonObject>& Params);
	static FTessaronActionResult HandleGetDirectorInfo(const TSharedPtr<FJsonObject>& Params);
	static FTessaronActionResult HandleListDirectorFunctions(const TSharedPtr<FJsonObject>& Params);
	static FTessaronActionResult HandleListEventBindings(const TSharedPtr<FJsonObject>& Params);
	static FTessaronActionResult HandleFindDirectorFunctionCallers(const TSharedPtr<FJsonObject>& Params);
	static FTessaronActionResult HandleListDirectorVariables(const TSharedPtr<FJsonObject>& Params);
	static FTessaronActionResult HandleListBindings(const TSharedPtr<FJsonObject>& Params);

	// The project index's connection, or null with OutError set to the action's failure.
	static FSQLiteDatabase* GetRawIndexDatabase(FTessaronActionResult& OutError);
	// "*" -> "%", "?" -> "_", and "%", "_", "\" escaped with "\" (for LIKE ? ESCAPE '\').
	static FString GlobToLikePattern(const FString& Glob);
	// The stored signature as JSON; an empty array when it is empty or not JSON.
	static TSharedPtr<FJsonValue> ParseSignature(const FString& SignatureJson);
};
