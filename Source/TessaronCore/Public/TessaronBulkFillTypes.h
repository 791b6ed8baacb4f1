#pragma once

#include "CoreMinimal.h"
#include "Dom/JsonObject.h"
#include "UObject/ObjectMacros.h"
#include "TessaronBulkFillTypes.generated.h"

// One field of a struct type as an agent sees it (the root describes the struct itself): the engine's own
// type names, an import-text example, enum entries and clamp bounds. Not JSON Schema.
USTRUCT(BlueprintType)
struct TESSARONCORE_API FSchemaDescriptor
{
	GENERATED_BODY()

	UPROPERTY(BlueprintReadOnly, Category = "Dravik|Describe")
	FString FieldPath;

	UPROPERTY(BlueprintReadOnly, Category = "Dravik|Describe")
	FString TypeName;

	UPROPERTY(BlueprintReadOnly, Category = "Dravik|Describe")
	FString ImportTextForm;

	// The four below are filled by the action modules that know their asset types.
	UPROPERTY(BlueprintReadOnly, Category = "Dravik|Describe")
	bool bRequired = false;

	UPROPERTY(BlueprintReadOnly, Category = "Dravik|Describe")
	bool bSetOnce = false;

	UPROPERTY(BlueprintReadOnly, Category = "Dravik|Describe")
	bool bPieBlocked = false;

	UPROPERTY(BlueprintReadOnly, Category = "Dravik|Describe")
	FString ConditionalOn;

	UPROPERTY(BlueprintReadOnly, Category = "Dravik|Describe")
	TArray<FString> EnumValues;

	// The fields of the root, or the one descriptor of a nested struct.
	TArray<FSchemaDescriptor> Children;

	// Both 0: no bound known. Stored as float whatever the field's type; callers convert by TypeName.
	UPROPERTY(BlueprintReadWrite, Category = "Dravik|Describe")
	float RangeMin = 0.0f;

	UPROPERTY(BlueprintReadWrite, Category = "Dravik|Describe")
	float RangeMax = 0.0f;
};

// Input of one bulk-fill or dry-run pass, handed to the adapter of the target namespace.
USTRUCT(BlueprintType)
struct TESSARONCORE_API FBulkFillSpec
{
	GENERATED_BODY()

	// "blueprint", "gas", "inventory", "ui", "ai", "niagara", "material", "audio", "mesh", "animation",
	// "logicdriver" or "combograph".
	UPROPERTY(BlueprintReadOnly, Category = "Dravik|BulkFill")
	FString TargetNamespace;

	// For example "/Game/Items/DA_HealingPotion".
	UPROPERTY(BlueprintReadOnly, Category = "Dravik|BulkFill")
	FString TargetAsset;

	// The JSON tree of the pass as the agent sent it; copies share it.
	TSharedPtr<FJsonObject> Tree;

	UPROPERTY(BlueprintReadOnly, Category = "Dravik|BulkFill")
	bool bDryRun = false;

	// Silent drops, clamps and unknown fields count as hard errors.
	UPROPERTY(BlueprintReadOnly, Category = "Dravik|BulkFill")
	bool bStrict = false;
};

// The outcome of writing one key of the tree.
USTRUCT(BlueprintType)
struct TESSARONCORE_API FBulkFillFieldWrite
{
	GENERATED_BODY()

	UPROPERTY(BlueprintReadOnly, Category = "Dravik|BulkFill")
	FString Path;

	UPROPERTY(BlueprintReadOnly, Category = "Dravik|BulkFill")
	FString CurrentValue;

	// The proposed text, or a size summary for structs and containers.
	UPROPERTY(BlueprintReadOnly, Category = "Dravik|BulkFill")
	FString ProposedValue;

	UPROPERTY(BlueprintReadOnly, Category = "Dravik|BulkFill")
	bool bOk = false;

	UPROPERTY(BlueprintReadOnly, Category = "Dravik|BulkFill")
	FString Reason;
};

// What a commit did or a dry run would do; both answers of an adapter share this shape.
USTRUCT(BlueprintType)
struct TESSARONCORE_API FDryRunReport
{
	GENERATED_BODY()

	UPROPERTY(BlueprintReadOnly, Category = "Dravik|BulkFill")
	TArray<FString> WouldCreate;

	UPROPERTY(BlueprintReadOnly, Category = "Dravik|BulkFill")
	TArray<FString> WouldModify;

	// One row per write, nested rows before the row of their container.
	UPROPERTY(BlueprintReadOnly, Category = "Dravik|BulkFill")
	TArray<FBulkFillFieldWrite> FieldWrites;

	// Fields accepted here that the adapter's own build step ignores.
	UPROPERTY(BlueprintReadOnly, Category = "Dravik|BulkFill")
	TArray<FBulkFillFieldWrite> SilentDrops;

	UPROPERTY(BlueprintReadOnly, Category = "Dravik|BulkFill")
	bool bWouldApply = false;

	// Rows of FieldWrites that were refused.
	UPROPERTY(BlueprintReadOnly, Category = "Dravik|BulkFill")
	int32 Errors = 0;
};
