#pragma once

#include "CoreMinimal.h"
#include "Dom/JsonObject.h"
#include "Dom/JsonValue.h"
#include "Engine/EngineTypes.h"

class UWorld;

// Conversions between an action's JSON parameters and engine value types. They report no errors: a parser
// returns false (leaving its output untouched) and the handler words the parameter error. Params must not
// be null.
namespace TessaronParamUtils
{
	// [x, y, z, ...] (at least 3 numbers) or {x, y, z} with missing members 0.
	TESSARONCORE_API bool ParseVector(const TSharedPtr<FJsonObject>& Params, const FString& Key, FVector& OutVector);
	// [pitch, yaw, roll, ...] or {pitch, yaw, roll} with missing members 0.
	TESSARONCORE_API bool ParseRotator(const TSharedPtr<FJsonObject>& Params, const FString& Key, FRotator& OutRotator);
	// {translation | location, rotation, scale | scale3d}; malformed parts keep the identity's value.
	TESSARONCORE_API bool ParseTransform(const TSharedPtr<FJsonObject>& Params, const FString& Key, FTransform& OutTransform);
	// [r, g, b(, a)] or {r, g, b(, a)}; alpha defaults to 1.
	TESSARONCORE_API bool ParseLinearColor(const TSharedPtr<FJsonObject>& Params, const FString& Key, FLinearColor& OutColor);
	// "static", "stationary" or "movable", in any case.
	TESSARONCORE_API bool ParseMobility(const FString& Text, EComponentMobility::Type& OutMobility);

	// A full vector: an array of at least 3 numbers or an object with all of x, y and z.
	TESSARONCORE_API bool VectorFromJsonValue(const TSharedPtr<FJsonValue>& Value, FVector& OutVector);
	// A full rotator: an array of at least 3 numbers or an object with all of pitch, yaw and roll.
	TESSARONCORE_API bool RotatorFromJsonValue(const TSharedPtr<FJsonValue>& Value, FRotator& OutRotator);

	TESSARONCORE_API TArray<TSharedPtr<FJsonValue>> VectorToJsonArray(const FVector& Vector);

	// The content path rule of Tessaron::Diagnostics::NormalizeContentPath.
	TESSARONCORE_API bool NormalizeContentPath(FString& Path, FString& OutError);

	// "/Game/BP/BP_Door" → "/Game/BP/BP_Door.BP_Door_C"; "/Game/BP/BP_Door.BP_Door" → "…_C"; a path ending in
	// "_C" (any case) is returned as it is.
	TESSARONCORE_API FString NormalizeBlueprintClassPath(const FString& Path);

	// The world the level editor edits; null without an editor engine.
	TESSARONCORE_API UWorld* GetEditorWorld();
}
