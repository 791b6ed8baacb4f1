#pragma once

#include "CoreMinimal.h"

// The folder a job or an action writes new assets to. Besides what every content path must be, it must lie
// in the project's own content: /Game, or the content root of a plug-in the project carries. The engine's
// content and its plug-ins' mounts (/Engine, /MeshPartition …) belong to the installed engine, shared by
// every project and overwritten by the next engine update.
namespace Tessaron::ContentDestination
{
	// Tessaron::PackagePath::Validate, then any root but the project's own refused. Empty when accepted,
	// with OutNormalizedPath set; otherwise the reason, and OutNormalizedPath untouched.
	TESSARONCORE_API FString Validate(const FString& Path, FString& OutNormalizedPath);

	// Validate, replacing Path by its normalised form when it is accepted.
	TESSARONCORE_API FString ValidateInPlace(FString& Path);
}
