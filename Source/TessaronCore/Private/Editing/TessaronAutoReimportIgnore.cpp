// The auto-reimport ignores declared beside the scoped guards.
#include "TessaronScopedGuards.h"

#include "AutoReimport/AutoReimportManager.h"
#include "CoreGlobals.h"
#include "Editor.h"
#include "Editor/UnrealEdEngine.h"
#include "Misc/Paths.h"

namespace Tessaron::Diagnostics
{
	namespace
	{
		// Returns null outside the editor, when GEditor is not a UUnrealEdEngine, or when that
		// engine holds no manager. The ignore functions below test for this and then do nothing,
		// so a commandlet or game process may call them without a check of its own.
		UAutoReimportManager* FindAutoReimportManager()
		{
			if (!GIsEditor)
			{
				return nullptr;
			}
			const UUnrealEdEngine* EdEngine = Cast<UUnrealEdEngine>(GEditor);
			if (!EdEngine)
			{
				return nullptr;
			}
			UAutoReimportManager* Manager = EdEngine->AutoReimportManager;
			return Manager;
		}
	}

	void IgnoreAutoReimportNew(const FString& Path)
	{
		if (UAutoReimportManager* Manager = FindAutoReimportManager())
		{
			// A relative path is resolved against the process's base directory, not the project
			// folder, so callers should pass a path that holds from there.
			Manager->IgnoreNewFile(FPaths::ConvertRelativePathToFull(Path));
		}
	}

	void IgnoreAutoReimportModification(const FString& Path)
	{
		if (UAutoReimportManager* Manager = FindAutoReimportManager())
		{
			Manager->IgnoreFileModification(FPaths::ConvertRelativePathToFull(Path));
		}
	}

	void IgnoreAutoReimportDeleted(const FString& Path)
	{
		if (UAutoReimportManager* Manager = FindAutoReimportManager())
		{
			Manager->IgnoreDeletedFile(FPaths::ConvertRelativePathToFull(Path));
		}
	}

	void IgnoreAutoReimportMoved(const FString& SourcePath, const FString& DestinationPath)
	{
		if (UAutoReimportManager* Manager = FindAutoReimportManager())
		{
			// Both ends go in one call, so the old and new names are registered as one move.
			Manager->IgnoreMovedFile(FPaths::ConvertRelativePathToFull(SourcePath), FPaths::ConvertRelativePathToFull(DestinationPath));
		}
	}
}
