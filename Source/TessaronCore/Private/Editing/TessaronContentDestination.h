#pragma once

#include "CoreMinimal.h"

// The folder a generation or import job writes new assets to. Besides what every content path must be, it
// may not lie in the engine's own content: /Engine belongs to the installed engine, shared by every
// project, and is overwritten by the next engine update.
namespace Tessaron::ContentDestination
{
	// Tessaron::PackagePath::Validate, then the engine's content refused. Empty when accepted, with
	// OutNormalizedPath set; otherwise the reason, and OutNormalizedPath untouched.
	FString Validate(const FString& Path, FString& OutNormalizedPath);

	// Validate, replacing Path by its normalised form when it is accepted.
	FString ValidateInPlace(FString& Path);
}
