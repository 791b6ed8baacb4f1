#pragma once

#include "CoreMinimal.h"
#include "Dom/JsonObject.h"
#include "TessaronActionTypes.h"

class FTessaronToolRegistry;
class IPythonScriptPlugin;

// The outcome of running one Python file through the engine's Python plug-in.
struct FToolsetExecResult
{
	bool bOk = false;
	FString Output;
};

// The toolset namespace: five management verbs and every agent-authored tool, all reaching Python
// through one file bridge (request file, boot script, result file in the run folder).
class FTessaronToolsetActions
{
public:
	static const TCHAR* const Namespace;

	// Management verbs.
	static void RegisterActions(FTessaronToolRegistry& Registry);
	static FTessaronActionResult HandleRegister(const TSharedPtr<FJsonObject>& Params);
	static FTessaronActionResult HandleUnregister(const TSharedPtr<FJsonObject>& Params);
	static FTessaronActionResult HandleList(const TSharedPtr<FJsonObject>& Params);
	static FTessaronActionResult HandleGetSource(const TSharedPtr<FJsonObject>& Params);
	static FTessaronActionResult HandleReload(const TSharedPtr<FJsonObject>& Params);
	static TSharedPtr<FJsonObject> ReloadPersistedTools();
	static int32 LoadPersistedTools();
	static bool IsReservedVerb(const FString& Name);
	// Letters, digits and underscores, not starting with a digit, 1 to 64 characters: a tool name is also a file name.
	static bool IsValidToolName(const FString& Name);
	static FString GetPersistedToolsDir();

	// Authored tools.
	static void RegisterAuthoredTool(FTessaronToolRegistry& Registry, const FString& Name, const FString& Description,
		const TSharedPtr<FJsonObject>& ParamsSchema, const FString& Code, bool bPersisted, const FString& Path);
	static FTessaronActionResult InvokeAuthoredTool(const TSharedPtr<FJsonObject>& Params, FString ToolName);
	static bool IsToolsetInvokeAllowed();

	// The file bridge.
	static TSharedPtr<FJsonObject> RunToolsetEntry(const FString& Entry, const TSharedPtr<FJsonObject>& Request, FString& OutError);
	static FToolsetExecResult ExecutePythonFile(const FString& Path);
	static IPythonScriptPlugin* FindPythonPlugin();
	static FString GetToolsetRunDir();
	static FString GetPluginPythonDir();
	// The five-line script that imports the package and calls Entry with the request file.
	static FString BuildBootScript(const FString& PluginPythonDir, const FString& Entry, const FString& RequestPath);
};
