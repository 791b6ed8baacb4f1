#pragma once

#include "CoreMinimal.h"
#include "Dom/JsonObject.h"
#include "TessaronActionTypes.h"

class AMeshPartition;
class FProperty;
class FTessaronToolRegistry;
class UMeshPartitionEditorComponent;
class UModifierComponent;
class UClass;
class UObject;
class UWorld;

// The "meshterrain" namespace.
namespace TessaronMeshTerrain
{
	extern TESSARONMESHTERRAIN_API const TCHAR* const Namespace;
	// The modifier type keys, in table order, as one text.
	extern TESSARONMESHTERRAIN_API const TCHAR* const ModifierTypeList;

	// Caps on client-given sizes: vertices per axis of a flat terrain and of an import, sections per axis.
	inline constexpr int32 MaxCreateVerticesPerAxis = 4097;
	inline constexpr int32 MaxImportVerticesPerAxis = 8193;
	inline constexpr int32 MaxSectionsPerAxis = 64;
	// A flat terrain with more vertices than this has its base mesh generated off the game thread: the call
	// answers with an async job at once, and the terrain is spawned on a later tick.
	inline constexpr int64 MaxGameThreadCreateVertices = 512 * 512;
	// Such calls whose game-thread half (spawning, or dropping the mesh of a cancelled job) has not run yet.
	TESSARONMESHTERRAIN_API int32 NumTerrainBuildsInFlight();
}

// The handlers of the thirteen actions and the lookups and parameter writer they share.
class TESSARONMESHTERRAIN_API FTessaronMeshTerrainActions
{
public:
	static void RegisterActions(FTessaronToolRegistry& Registry);

	// Lookups.
	static UWorld* GetEditorWorld();
	static AMeshPartition* FindMeshTerrain(UWorld* World, const FString& TerrainId, FString& OutError);
	static UModifierComponent* FindModifier(UMeshPartitionEditorComponent* Editor, const FString& ModifierId, FString& OutError);
	static bool ParseVectorParam(const TSharedPtr<FJsonObject>& Params, const FString& Name, FVector& OutVector);

	// Modifier types and the reflected parameter writer.
	static UClass* ResolveModifierClass(const FString& TypeKey);
	static FProperty* FindParamProperty(UClass* Class, const FString& Key);
	static bool SetPropertyFromJson(UObject* Object, FProperty* Property, const TSharedPtr<FJsonValue>& Value, FString& OutReason);
	static void ApplyParamsToObject(UObject* Object, const TSharedPtr<FJsonObject>& Params, TArray<FString>& OutApplied, TArray<FString>& OutUnknown);
	static bool ModifierToJson(TArray<TSharedPtr<FJsonValue>>& OutArray, UModifierComponent* Modifier);

	static FTessaronActionResult HandleListTerrains(const TSharedPtr<FJsonObject>& Params);
	static FTessaronActionResult HandleListModifiers(const TSharedPtr<FJsonObject>& Params);
	static FTessaronActionResult HandleCreateTerrain(const TSharedPtr<FJsonObject>& Params);
	static FTessaronActionResult HandleImportHeightmapTerrain(const TSharedPtr<FJsonObject>& Params);
	static FTessaronActionResult HandleConvertMeshToTerrain(const TSharedPtr<FJsonObject>& Params);
	static FTessaronActionResult HandleCreateDefinition(const TSharedPtr<FJsonObject>& Params);
	static FTessaronActionResult HandleSetTerrainDefinition(const TSharedPtr<FJsonObject>& Params);
	static FTessaronActionResult HandleSetDefinitionMaterial(const TSharedPtr<FJsonObject>& Params);
	static FTessaronActionResult HandleAddModifier(const TSharedPtr<FJsonObject>& Params);
	static FTessaronActionResult HandleSetModifierParams(const TSharedPtr<FJsonObject>& Params);
	static FTessaronActionResult HandleSetModifierPriority(const TSharedPtr<FJsonObject>& Params);
	static FTessaronActionResult HandleRemoveModifier(const TSharedPtr<FJsonObject>& Params);
	static FTessaronActionResult HandleRebuildTerrain(const TSharedPtr<FJsonObject>& Params);
};
