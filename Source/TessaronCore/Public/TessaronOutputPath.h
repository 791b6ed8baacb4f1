#pragma once

#include "CoreMinimal.h"
#include "Templates/Function.h"

// Confines the disk paths a client names (files a tool reads or sends on, files and folders it writes) to a folder
// inside the project. The rule is the one the plug-in's own writes follow: the project's folders are the user's to
// lay out, so a folder on the way that is a link (Saved/ or Intermediate/ kept on another disk) is followed as the
// system follows it, while the path's own name is never a link, FIFO or device.
namespace Tessaron::OutputPath
{
	enum class EClientPath : uint8
	{
		Inside,
		// Outside the allowed folder by its name, or empty: each caller words this refusal, naming where paths must lie.
		Outside,
		// Inside by its name, but what stands there may not be used; the reason names it and says what to do.
		Refused,
	};

	// What the caller does with the path: a refusal's advice names a place that works for that use.
	enum class EClientUse : uint8
	{
		ReadFile,
		// A folder to walk, or a single file (an import's folder_path).
		ReadFileOrFolder,
		WriteFile,
		WriteFolder,
	};

	// Path made absolute (a relative one against the project folder) with ".." collapsed, a path spelled with the
	// project folder's real name (the project opened through a link, the path given as a shell's working folder gives
	// it) taken as the same path, and so is one whose folders reach the project through links outside it (a folder of
	// links to the user's work that the agent's shell went through), must name something below AllowedFolder (a full
	// path inside the project folder). Every folder on the way is followed, a link the user made among them; at the
	// path's own name may stand nothing, a regular file or a folder. OutFullPath is the path spelled as the editor
	// spells the project; OutReason is set when Refused, its advice fitting Use.
	TESSARONCORE_API EClientPath ResolveClientPath(const FString& Path, const FString& AllowedFolder, EClientUse Use, FString& OutFullPath,
		FString& OutReason);

	// ResolveClientPath for where the plug-in writes at a client's request (Use: a file or a folder): inside
	// AllowedFolder (the project's Saved/ when empty; relative against the project folder), which must itself lie
	// inside the project folder. False with OutError naming the allowed folder, or the link or the reason, otherwise.
	TESSARONCORE_API bool ResolveInsideFolder(const FString& Path, const FString& AllowedFolder, EClientUse Use, FString& OutFullPath, FString& OutError);

	// ResolveClientPath for a local file a tool reads and sends on: anywhere inside the project folder. Outside it
	// OutError is Refusal(the project folder's full path), each tool wording its own refusal; inside it by its name,
	// OutError is the reason ResolveClientPath gave.
	TESSARONCORE_API bool ResolveInsideProject(const FString& Path, FString& OutFullPath, FString& OutError,
		TFunctionRef<FString(const FString& ProjectRoot)> Refusal);
}
