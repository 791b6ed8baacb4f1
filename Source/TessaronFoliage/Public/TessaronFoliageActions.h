#pragma once

#include "CoreMinimal.h"
#include "Dom/JsonObject.h"
#include "TessaronActionTypes.h"

class FTessaronToolRegistry;
class UFoliageType;

// The "foliage" namespace.
namespace TessaronFoliage
{
	extern TESSARONFOLIAGE_API const TCHAR* const Namespace;
}

// create_foliage_type and set_foliage_type_params.
class TESSARONFOLIAGE_API FTessaronFoliageTypeActions
{
public:
	static void RegisterActions(FTessaronToolRegistry& Registry);
	static FTessaronActionResult CreateFoliageType(const TSharedPtr<FJsonObject>& Params);
	static FTessaronActionResult SetFoliageTypeParams(const TSharedPtr<FJsonObject>& Params);
	// Writes the curated fields found in Params; the keys written, in their fixed order.
	static TArray<FString> ApplyCuratedFields(UFoliageType* Type, const TSharedPtr<FJsonObject>& Params);
	// Whether Params holds at least one curated field that ApplyCuratedFields would write.
	static bool HasCuratedField(const TSharedPtr<FJsonObject>& Params);
};

// list_foliage_types, get_instance_count and get_foliage_in_radius.
class TESSARONFOLIAGE_API FTessaronFoliageQueryActions
{
public:
	static void RegisterActions(FTessaronToolRegistry& Registry);
	static FTessaronActionResult ListFoliageTypes(const TSharedPtr<FJsonObject>& Params);
	static FTessaronActionResult GetInstanceCount(const TSharedPtr<FJsonObject>& Params);
	static FTessaronActionResult GetFoliageInRadius(const TSharedPtr<FJsonObject>& Params);
};

// The scatter actions, direct placement and removal.
class TESSARONFOLIAGE_API FTessaronFoliagePlacementActions
{
public:
	static void RegisterActions(FTessaronToolRegistry& Registry);
	static FTessaronActionResult ScatterFoliage(const TSharedPtr<FJsonObject>& Params);
	static FTessaronActionResult ScatterFoliageRect(const TSharedPtr<FJsonObject>& Params);
	static FTessaronActionResult ScatterFoliageOnLayer(const TSharedPtr<FJsonObject>& Params);
	static FTessaronActionResult AddFoliageInstances(const TSharedPtr<FJsonObject>& Params);
	static FTessaronActionResult RemoveFoliageInRadius(const TSharedPtr<FJsonObject>& Params);
};
