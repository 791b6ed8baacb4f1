#pragma once

#include "CoreMinimal.h"
#include "Dom/JsonObject.h"
#include "TessaronActionTypes.h"

class FTessaronToolRegistry;

// What the traceback parser found: the exception's class and message, and the reported frame.
struct FTessaronPythonTraceback
{
	FString ErrorType;
	FString ErrorMessage;
	int32 ErrorLine = 0;
	FString ErrorFrame;
};

// python.execute_script: runs agent-written scripts in the editor's Python and reports what they did.
class FTessaronPythonActions
{
public:
	static void RegisterActions(FTessaronToolRegistry& Registry);

	static FTessaronActionResult HandleExecuteScript(const TSharedPtr<FJsonObject>& Params);

	// The file-name prefix made from a description: lower-case letters and digits joined by single "_".
	static FString SlugifyDescription(const FString& Description);

	// Keeps the 1000 newest .py files of the folder, always counting KeptPath (the script about to run) among them
	// whatever its time stamp says: scripts dated ahead by a wrong clock must not push it out.
	static void PruneScriptFolder(const FString& Folder, const FString& KeptPath = FString());

	// Fills Out from a Python traceback; true when an exception type or a line was found.
	static bool ParsePythonTraceback(const FString& Text, const FString& ScriptPath, FTessaronPythonTraceback& Out);

	// <Project>/Saved/Tessaron/PythonScripts, absolute.
	static FString GetScriptFolder();

	// The per-process call counter starts again at 0 (module start-up).
	static void ResetCallCounter();

	static constexpr int32 MaxKeptScripts = 1000;
};
