#pragma once

#include "CoreMinimal.h"

// Checks the content paths clients send before any package is made from them.
namespace Tessaron::PackagePath
{
	// "/Game/Foo/M_Bar.M_Bar" (an object path whose object name repeats the asset name, letter case
	// ignored) → "/Game/Foo/M_Bar". False, with OutPackagePath untouched, for anything else.
	TESSARONCORE_API bool TryNormalizeObjectPath(const FString& Path, FString& OutPackagePath);

	// Empty when Path (or its normalised object path) is a writable long package name; OutNormalizedPath
	// then holds the package path. Otherwise the error, and OutNormalizedPath is untouched.
	TESSARONCORE_API FString Validate(const FString& Path, FString& OutNormalizedPath);

	// Validate, replacing Path by its normalised form when it is valid.
	TESSARONCORE_API FString ValidateInPlace(FString& Path);
}
