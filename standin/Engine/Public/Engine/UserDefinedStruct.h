// Stand-in for the engine's Engine/UserDefinedStruct.h: a struct made in the editor. Its properties are named
// "<FriendlyName>_<N>_<Guid>"; the names the user typed live in its editor data.
#pragma once

#include "CoreMinimal.h"
#include "Misc/Guid.h"
#include "UObject/Class.h"
#include "UObject/ObjectPtr.h"

#ifndef ENGINE_API
#define ENGINE_API
#endif

enum EUserDefinedStructureStatus : int
{
	UDSS_UpToDate,
	UDSS_Dirty,
	UDSS_Error,
	UDSS_Duplicate,
	UDSS_MAX,
};

UCLASS()
class ENGINE_API UUserDefinedStruct : public UScriptStruct
{
	GENERATED_BODY()

public:
	// Members the garbage collector cannot see as properties.
	static void AddReferencedObjects(UObject* InThis, FReferenceCollector& Collector);
	UUserDefinedStruct() = default;

	TEnumAsByte<EUserDefinedStructureStatus> Status = UDSS_UpToDate;
	FGuid Guid;
	// The UUserDefinedStructEditorData with the field descriptions.
	TObjectPtr<UObject> EditorData;

	// The field's friendly name ("Health" for "Health_2_<guid>").
	FString GetAuthoredNameForField(const FField* Field) const override;
	// The field whose friendly name is InName (letter case ignored), so texts can name fields as their author did.
	FProperty* CustomFindProperty(const FName InName) const override;
	// Members built by their properties, then each field's default value applied.
	void InitializeStruct(void* Dest, int32 ArrayDim = 1) const override;
};
