#pragma once

#include "CoreMinimal.h"

// The project's MCP client configuration (.mcp.json): a "dravik" server entry that starts dravik_proxy.
// Only that one file is read or written; an existing "dravik" entry is never changed, only reported on.
namespace TessaronMcpConfig
{
	enum class EInstallOutcome : uint8
	{
		Disabled = 0,
		Added = 1,
		AlreadyPresent = 2,
		AlreadyPresentDiffers = 3,
		ParseFailed = 4,
		NotAnObject = 5,
		SpliceVerifyFailed = 6,
		PluginNotMounted = 7,
		ProxyBinaryMissing = 8,
		ConfiguredProxyMissing = 9,
		WriteFailed = 10,
	};

	struct FInstallResult
	{
		EInstallOutcome Outcome = EInstallOutcome::Disabled;
		// Absolute path of the project's .mcp.json, filled even when the setting is off.
		FString ConfigPath;
		// What this installation writes as the entry's "command".
		FString CommandPath;
		FString ProxyBinaryPath;
		// "command" of an existing "dravik" entry, exactly as configured.
		FString ExistingCommand;
		FString Detail;
	};

	// Makes sure .mcp.json holds the "dravik" entry: creates the file, or splices the entry into it
	// leaving every other character as it was. Synchronous, never throws, writes only on Added.
	TESSARONCORE_API FInstallResult EnsureDravikEntry();

	// The value's name, or "Unknown".
	TESSARONCORE_API const TCHAR* ToString(EInstallOutcome Outcome);

	TESSARONCORE_API FString GetProjectMcpConfigPath();
	// The proxy's path inside the plug-in folder.
	TESSARONCORE_API FString PlatformProxyRelPath();
	// Empty when the plug-in is not mounted.
	TESSARONCORE_API FString GetProxyBinaryAbsolutePath();
	// Project-relative when the plug-in lies inside the project, absolute otherwise; empty when unmounted.
	TESSARONCORE_API FString MakeCommandPathForConfig();
	// The whole eight-line text of a new .mcp.json for Command.
	TESSARONCORE_API FString MakeFreshConfigText(const FString& Command);
	// True when the command or an argument names the proxy (its file name starts with dravik_proxy or
	// the older tessaron_proxy).
	TESSARONCORE_API bool EntryReferencesDravikProxy(const FString& Command, const TArray<FString>& Args);
	// Absolute path of the proxy an entry starts, or empty when no candidate is a checkable path
	// (search-path leaves, client variables, URLs, package names).
	TESSARONCORE_API FString ResolveConfiguredProxyPath(const FString& Command, const TArray<FString>& Args, const FString& ProjectDir);

	// Inserts the "dravik" entry into Current without re-serialising it and proves the result sound.
	// OutNewText is written only on success and emptied when verification fails; OutOutcome is always set.
	TESSARONCORE_API bool SpliceDravikEntry(const FString& Current, const FString& Command, FString& OutNewText, EInstallOutcome& OutOutcome);
}
