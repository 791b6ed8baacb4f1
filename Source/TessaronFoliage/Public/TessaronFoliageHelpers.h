#pragma once

#include "CoreMinimal.h"
#include "Dom/JsonObject.h"

class AInstancedFoliageActor;
class ALandscape;
class UFoliageType;
class UStaticMesh;
class UWorld;
struct FFoliageInstance;
struct FHitResult;

// What the foliage actions share: target lookups with the messages agents see, and the floor trace.
namespace TessaronFoliage
{
	// The engine module whose presence makes base-less foliage instances unsafe to add.
	extern TESSARONFOLIAGE_API const TCHAR* const MeshPartitionEditorModuleName;

	TESSARONFOLIAGE_API bool IsPlayInEditorRunning();
	// The world of the editor's world context; null without an editor.
	TESSARONFOLIAGE_API UWorld* GetEditorWorld();

	// Null with OutError set when Path names no foliage type (a static mesh gets a hint to make one).
	TESSARONFOLIAGE_API UFoliageType* ResolveFoliageType(const FString& Path, FString& OutError);
	TESSARONFOLIAGE_API UStaticMesh* ResolveStaticMesh(const FString& Path, FString& OutError);

	// [x, y, z, ...]: false when the field is missing, no array, or shorter than three elements.
	TESSARONFOLIAGE_API bool ParseVectorParam(const TSharedPtr<FJsonObject>& Params, const FString& Name, FVector& OutVector);

	// A client number headed for an int32: clamped into [Min, Max] while still a double, then truncated
	// toward zero (NaN gives Min). Converting first would be undefined for numbers beyond the int32 range.
	TESSARONFOLIAGE_API int32 TruncateClamped(double Value, int32 Min, int32 Max);

	// The current level's foliage actor, made (and its package dirtied) when the level has none.
	TESSARONFOLIAGE_API AInstancedFoliageActor* GetOrCreateCurrentLevelFoliageActor(UWorld* World);
	// The foliage actors of the loaded levels (of a partitioned world: of the loaded cells).
	TESSARONFOLIAGE_API TArray<AInstancedFoliageActor*> CollectLoadedFoliageActors(UWorld* World);

	// The first surface straight down from (X, Y, TopZ) to (X, Y, BottomZ).
	TESSARONFOLIAGE_API bool FloorTrace(UWorld* World, float X, float Y, float TopZ, float BottomZ, FHitResult& OutHit);

	// True when the instance would be refused before it reaches the foliage actor: it has no base and the
	// mesh-partition editor is loaded (the engine then dereferences a null component).
	TESSARONFOLIAGE_API bool IsBaselessRefused(const FFoliageInstance& Instance);
	// Adds the instance under the type; false (and the reason, when asked) when it cannot.
	TESSARONFOLIAGE_API bool TryAddFoliageInstance(AInstancedFoliageActor* Actor, UFoliageType* Type, const FFoliageInstance& Instance,
		FString* OutReason = nullptr);

	// {"x", "y", "z"}.
	TESSARONFOLIAGE_API TSharedPtr<FJsonObject> VectorToJson(const FVector& Vector);
}
