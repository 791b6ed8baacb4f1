// Stand-in for the engine's Engine/UserDefinedEnum.h: an enum made in the editor; its entries are
// "NewEnumerator0", "NewEnumerator1" ... with the names the user typed as display names.
#pragma once

#include "CoreMinimal.h"
#include "UObject/Class.h"

#ifndef ENGINE_API
#define ENGINE_API
#endif

UCLASS()
class ENGINE_API UUserDefinedEnum : public UEnum
{
	GENERATED_BODY()

public:
	UUserDefinedEnum() = default;

	// Display names by the entries' short names ("NewEnumerator0").
	UPROPERTY()
	TMap<FName, FText> DisplayNameMap;

	// The display name the user gave the entry, else the default one.
	FText GetDisplayNameTextByIndex(int32 InIndex) const override;
	// The display name: that is the name the user typed.
	FString GetAuthoredNameStringByIndex(int32 InIndex) const override;
};
