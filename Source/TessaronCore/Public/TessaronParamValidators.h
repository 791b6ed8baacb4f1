#pragma once

#include "CoreMinimal.h"
#include "Dom/JsonObject.h"
#include "TessaronActionTypes.h"

class UClass;
class UObject;

// Validators for the common kinds of action parameter. Each reads one key of the parameter object (which
// may be null), writes the accepted value and returns true; on a bad value it fills Result with the uniform
// parameter error (code -32602, "Invalid params — key: reason ...") and returns false.
namespace Tessaron::Diagnostics
{
	// A non-empty string (whatever the JSON string getter accepts).
	TESSARONCORE_API bool RequireString(const TSharedPtr<FJsonObject>& Params, const TCHAR* Key, FString& OutValue, FTessaronActionResult& Result);

	// One of Allowed, compared without case; OutValue gets the value as Allowed spells it.
	TESSARONCORE_API bool RequireOneOf(const TSharedPtr<FJsonObject>& Params, const TCHAR* Key, const TArray<FString>& Allowed, FString& OutValue,
		FTessaronActionResult& Result);

	// A content path under /Game or /Engine; OutPath holds it normalised (NormalizeContentPath).
	TESSARONCORE_API bool RequireGameContentPath(const TSharedPtr<FJsonObject>& Params, const TCHAR* Key, FString& OutPath, FTessaronActionResult& Result);

	// A class by path ("/Script/Engine.Actor", "/Game/BP_Door.BP_Door_C") or by name ("Actor", also tried with
	// U and A prefixes). BaseClass only narrows the "did you mean" suggestions.
	TESSARONCORE_API bool RequireResolvableClass(const TSharedPtr<FJsonObject>& Params, const TCHAR* Key, UClass*& OutClass, FTessaronActionResult& Result,
		UClass* BaseClass = nullptr);

	// An asset by content path that loads and, when ExpectedClass is given, is of that class.
	TESSARONCORE_API bool ResolveAssetPath(const TSharedPtr<FJsonObject>& Params, const TCHAR* Key, UObject*& OutObject, FTessaronActionResult& Result,
		UClass* ExpectedClass = nullptr);

	// As ResolveAssetPath, but an absent key (or a null parameter object) succeeds with a null object.
	TESSARONCORE_API bool ResolveAssetPathOptional(const TSharedPtr<FJsonObject>& Params, const TCHAR* Key, UObject*& OutObject, FTessaronActionResult& Result,
		UClass* ExpectedClass = nullptr);

	// Trims trailing slashes from Path (also on failure), then accepts it when it starts with /Game/ or
	// /Engine/ (any case) or is exactly /Game or /Engine, and holds no ".." segment, backslash or colon.
	// Error is written only on failure.
	TESSARONCORE_API bool NormalizeContentPath(FString& Path, FString& Error);

	// Names of loaded, usable classes that are BaseClass or derive from it, closest to Name first (edit
	// distance ignoring ASCII case, at most max(3, len/2)); at most MaxCount of them.
	TESSARONCORE_API TArray<FString> SuggestClassNames(const FString& Name, UClass* BaseClass, int32 MaxCount);
}
