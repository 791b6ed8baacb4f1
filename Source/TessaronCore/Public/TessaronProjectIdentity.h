#pragma once

#include "CoreMinimal.h"

// Which project a program found on the machine serves. Two checkouts of one project are two projects here: what one
// editor started belongs to its own folder, and the other's agent must never drive it.
namespace TessaronProjectIdentity
{
	// This editor's project file as a full path, as the editor spells it (the instance file names it the same way).
	TESSARONCORE_API FString GetProjectFile();

	// Whether ProjectFile names this editor's project file: the same path, or the same file reached through a
	// link (the project opened through a linked folder). False for an empty path.
	TESSARONCORE_API bool IsThisProjectFile(const FString& ProjectFile);
}
