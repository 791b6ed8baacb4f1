#pragma once

#include "CoreMinimal.h"
#include "Templates/Function.h"

// Confines files the plug-in writes at a client's request to a folder inside the project.
namespace Tessaron::OutputPath
{
	// Resolves Path (relative paths against the project folder) to an absolute path with ".." collapsed and
	// accepts it when it names something inside AllowedFolder (the project's Saved/ when empty; relative
	// against the project folder), which must itself lie inside the project folder. The allowed folder is the
	// caller's own, never one a client named: it and the folders above it are taken as the system finds them (a
	// user's linked Saved/ is followed), while a symbolic link below it is refused, not followed. False with
	// OutError naming the allowed folder otherwise.
	TESSARONCORE_API bool ResolveInsideFolder(const FString& Path, const FString& AllowedFolder, FString& OutFullPath, FString& OutError);

	// The same rule for a local file a tool reads and sends on: anywhere inside the project folder, through no link
	// below it. False with OutError set to Refusal(the project folder's full path), each tool wording its own
	// refusal; a path inside the project by its name that goes through a link is refused naming the link.
	TESSARONCORE_API bool ResolveInsideProject(const FString& Path, FString& OutFullPath, FString& OutError,
		TFunctionRef<FString(const FString& ProjectRoot)> Refusal);
}
