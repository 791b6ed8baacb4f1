#pragma once

#include "CoreMinimal.h"

// Scopes that keep the editor from waiting on a human while an action runs. The tool registry holds
// all three around every handler. Each is counted process-wide: the first scope to open saves the
// editor's state and the last one to close puts it back, also when scopes from several threads overlap.
namespace Tessaron::Diagnostics
{
	// Sets GIsRunningUnattendedScript so editor code takes its unattended paths instead of modal dialogs.
	class TESSARONCORE_API FScopedUnattendedScript : public FNoncopyable
	{
	public:
		FScopedUnattendedScript();
		~FScopedUnattendedScript();
	};

	// Sets the console variable "MessageLog.DisablePopup" so message-log windows stay closed.
	// Does nothing when the variable does not exist.
	class TESSARONCORE_API FScopedNoMessageLogPopup : public FNoncopyable
	{
	public:
		FScopedNoMessageLogPopup();
		~FScopedNoMessageLogPopup();
	};

	// Turns off the editor's auto-reimport prompt and directory monitoring so files an action writes
	// raise no reimport prompts. After the last scope closes, the prompt switch comes back after 3 s and
	// monitoring after 9 s (on the core ticker); a scope opened in between cancels the pending restores
	// and keeps the user's saved values.
	class TESSARONCORE_API FScopedMCPNoReimportPrompt : public FNoncopyable
	{
	public:
		FScopedMCPNoReimportPrompt();
		~FScopedMCPNoReimportPrompt();
	};

	// For module shut-down: cancels the pending restore tickers (whose code is about to go away) and
	// writes the user's saved switches back at once. Does nothing when no restore is pending.
	TESSARONCORE_API void FlushReimportPromptRestores();
}

// Tell the editor's auto-reimport manager to ignore one change that an action is about to make to a file
// under a watched directory. Paths are made absolute first. Outside the editor, or when the editor has no
// auto-reimport manager, they do nothing.
namespace Tessaron::Diagnostics
{
	TESSARONCORE_API void IgnoreAutoReimportNew(const FString& Path);
	TESSARONCORE_API void IgnoreAutoReimportModification(const FString& Path);
	TESSARONCORE_API void IgnoreAutoReimportDeleted(const FString& Path);
	TESSARONCORE_API void IgnoreAutoReimportMoved(const FString& SourcePath, const FString& DestinationPath);
}
