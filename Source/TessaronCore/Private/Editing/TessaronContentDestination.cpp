/*
 * Decides whether new assets may be placed at a package path. The general path check runs first;
 * then the first segment is taken as the mount root, which must be Game or an enabled project
 * plug-in that can hold content. An empty return value means success, anything else is the error
 * text, and the output path is written on success alone.
 */
#include "Editing/TessaronContentDestination.h"

#include "Interfaces/IPluginManager.h"
#include "TessaronPackagePath.h"

namespace Tessaron::ContentDestination
{
	namespace ContentDestinationLocal
	{
		// A plug-in's content is mounted under its own name: the root is the project's when the plug-in
		// of that name is one the project carries (loaded from its Plugins folder) and has content.
		bool IsProjectRoot(const FString& Root)
		{
			if (Root.Equals(TEXT("Game"), ESearchCase::IgnoreCase))
			{
				return true;
			}
			const TSharedPtr<IPlugin> Plugin = IPluginManager::Get().FindPlugin(Root);
			return Plugin.IsValid() && Plugin->IsEnabled() && Plugin->CanContainContent() && Plugin->GetLoadedFrom() == EPluginLoadedFrom::Project;
		}
	}

	FString Validate(const FString& Path, FString& OutNormalizedPath)
	{
		FString Normalized;
		const FString Error = Tessaron::PackagePath::Validate(Path, Normalized);
		if (!Error.IsEmpty())
		{
			return Error;
		}
		// Isolates the mount root: "/MyPlugin/Props/Chair" loses its leading slash and is cut at
		// the next one, leaving "MyPlugin"; "/Game" has no second slash and stays "Game".
		FString Root = Normalized.Mid(1);
		int32 Slash = INDEX_NONE;
		if (Root.FindChar(TEXT('/'), Slash))
		{
			Root.LeftInline(Slash);
		}
		if (Root.Equals(TEXT("Engine"), ESearchCase::IgnoreCase))
		{
			return FString::Printf(TEXT("Invalid package path '%s': /Engine is the engine's own content; new assets go under /Game (the project's Content folder) or a project plug-in's content root"),
				*Path);
		}
		if (!ContentDestinationLocal::IsProjectRoot(Root))
		{
			return FString::Printf(TEXT("Invalid package path '%s': /%s is not the project's own content; new assets go under /Game (the project's Content folder) or a project plug-in's content root"),
				*Path, *Root);
		}
		OutNormalizedPath = Normalized;
		return FString();
	}

	// A rejected Path keeps the caller's original text.
	FString ValidateInPlace(FString& Path)
	{
		FString Normalized;
		const FString Error = Validate(Path, Normalized);
		if (Error.IsEmpty())
		{
			Path = Normalized;
		}
		return Error;
	}
}
