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

	// Keeps the 1000 newest scripts of the folder, always counting KeptPath (the script about to run) among them
	// whatever its time stamp says: scripts dated ahead by a wrong clock must not push it out. Only regular files
	// named as execute_script names its scripts count and go: the folder may be reached through the user's linked
	// Saved/, and anything else in it is the user's.
	static void PruneScriptFolder(const FString& Folder, const FString& KeptPath = FString());

	// Whether Name has the shape of a script file execute_script writes: "<slug>_<seconds>_<counter>.py" or
	// "<seconds>_<counter>.py".
	static bool IsOwnScriptName(const FString& Name);

	// Fills Out from a Python traceback; true when an exception type or a line was found.
	static bool ParsePythonTraceback(const FString& Text, const FString& ScriptPath, FTessaronPythonTraceback& Out);

	// <Project>/Saved/Tessaron/PythonScripts, absolute.
	static FString GetScriptFolder();

	// The per-process call counter starts again at 0 (module start-up).
	static void ResetCallCounter();

	static constexpr int32 MaxKeptScripts = 1000;
};
