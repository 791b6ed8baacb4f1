#include "Editing/TessaronContentDestination.h"

#include "TessaronPackagePath.h"

namespace Tessaron::ContentDestination
{
	FString Validate(const FString& Path, FString& OutNormalizedPath)
	{
		FString Normalized;
		const FString Error = Tessaron::PackagePath::Validate(Path, Normalized);
		if (!Error.IsEmpty())
		{
			return Error;
		}
		if (Normalized.Equals(TEXT("/Engine"), ESearchCase::IgnoreCase) || Normalized.StartsWith(TEXT("/Engine/"), ESearchCase::IgnoreCase))
		{
			return FString::Printf(TEXT("Invalid package path '%s': /Engine is the engine's own content; new assets go under /Game (the project's Content folder) or a project plug-in's content root"),
				*Path);
		}
		OutNormalizedPath = Normalized;
		return FString();
	}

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
