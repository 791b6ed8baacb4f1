// Stand-in for the engine's UserDefinedStructure/UserDefinedStructEditorData.h: the editor's description of a
// user-defined struct's fields.
#pragma once

#include "CoreMinimal.h"
#include "Misc/Guid.h"
#include "UObject/Object.h"
#include "UObject/SoftObjectPtr.h"

#ifndef ENGINE_API
#define ENGINE_API
#endif

// How a container field holds its values.
enum class EPinContainerType : uint8
{
	None,
	Array,
	Set,
	Map,
};

// One field as the user made it. VarName is the property's name ("Health_2_<guid>"); FriendlyName the name
// the user typed ("Health").
USTRUCT()
struct ENGINE_API FStructVariableDescription
{
	GENERATED_BODY()

	UPROPERTY()
	FName VarName;
	UPROPERTY()
	FGuid VarGuid;
	UPROPERTY()
	FString FriendlyName;
	// The field's default value as import text.
	UPROPERTY()
	FString DefaultValue;
	UPROPERTY()
	FString CurrentDefaultValue;
	UPROPERTY()
	FString ToolTip;
	// The pin category of the field's type ("bool", "int", "real", "string", "name", "text", "byte", "struct", "object" ...).
	UPROPERTY()
	FName Category;
	UPROPERTY()
	FName SubCategory;
	// The struct, enum or class the type refers to (a byte field's user-defined enum, for one).
	UPROPERTY()
	TSoftObjectPtr<UObject> SubCategoryObject;
	UPROPERTY()
	EPinContainerType ContainerType = EPinContainerType::None;
	UPROPERTY()
	bool bDontEditOnInstance = false;
	UPROPERTY()
	bool bEnableSaveGame = false;
};

UCLASS()
class ENGINE_API UUserDefinedStructEditorData : public UObject
{
	GENERATED_BODY()

public:
	UUserDefinedStructEditorData() = default;

	UPROPERTY()
	TArray<FStructVariableDescription> VariablesDescriptions;
	UPROPERTY()
	FString ToolTip;
};
