#pragma once

#include "CoreMinimal.h"

// Which project a program found on the machine serves. Two checkouts of one project are two projects here: what one
// editor started belongs to its own folder, and the other's agent must never drive it.
namespace TessaronProjectIdentity
{
	// This editor's project file as the system names it (links on the way followed), or as a full path when it
	// cannot be resolved. What a program the editor starts is told it serves: a link the project was opened through
	// may later lead to another checkout, the system's own name of the file never does.
	TESSARONCORE_API FString GetProjectFile();

	// Whether ProjectFile names this editor's project file: the same file once links are followed (the project
	// opened through a linked folder), or the same full path where either cannot be resolved. False for an empty
	// path.
	TESSARONCORE_API bool IsThisProjectFile(const FString& ProjectFile);
}
