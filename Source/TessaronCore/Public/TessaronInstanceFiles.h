#pragma once

#include "CoreMinimal.h"

// The per-user folders shared by every editor and proxy of the user, this editor's instance file (how
// the proxy finds the editor) and the removal of files that ended editors left behind.
namespace TessaronInstanceFiles
{
	// $LOCALAPPDATA/Dravik, or the engine's per-user settings folder joined with "Dravik" when that
	// variable is empty. Created (with its parents) on every call; a failure is left to the caller's
	// next file operation.
	TESSARONCORE_API FString GetUserDir();

	// The user folder joined with "instances"; created on every call like the user folder.
	TESSARONCORE_API FString GetRegistryDir();

	// The same path as GetRegistryDir, without creating anything: for callers that only look.
	TESSARONCORE_API FString GetRegistryDirPath();

	// The instance folder joined with "dravik-<ProcessId>.json".
	TESSARONCORE_API FString GetInstanceFilePath(uint32 ProcessId);

	// One condensed JSON object: pid, port, version, started (UTC now), host, project_name, uproject_path.
	TESSARONCORE_API FString BuildInstanceFileText(uint32 ProcessId, int32 Port);

	// Writes this process's instance file for Port (through a temporary file and a rename) and logs the
	// outcome. False when the file could not be written.
	TESSARONCORE_API bool WriteInstanceFile(int32 Port);

	// Deletes this process's instance file when it exists.
	TESSARONCORE_API void RemoveInstanceFile();

	// Deletes every file in Directory matching Pattern (a wildcard such as "dravik-*.json") whose JSON
	// "pid" does not name a running process. Unreadable files are left alone; unparsable ones, and ones
	// without a positive "pid", are stale.
	TESSARONCORE_API void PruneRegistryGlob(const FString& Directory, const FString& Pattern, const FString& Label);

	// The start-up passes over the instance folder: instance files, then restart-lock activity files.
	TESSARONCORE_API void PruneStaleRegistryFiles();
}
