// Stand-in for the engine's Kismet2/EnumEditorUtils.h: making and editing user-defined enums.
#pragma once

#include "CoreMinimal.h"
#include "UObject/ObjectMacros.h"

#ifndef UNREALED_API
#define UNREALED_API
#endif

class UEnum;
class UObject;
class UUserDefinedEnum;

class UNREALED_API FEnumEditorUtils
{
public:
	// A new enum with no entries but its _MAX entry.
	static UEnum* CreateUserDefinedEnum(UObject* InParent, FName EnumName, EObjectFlags Flags);
	// Adds "NewEnumerator<N>" (display name the same) before the _MAX entry.
	static void AddNewEnumeratorForUserDefinedEnum(UUserDefinedEnum* Enum);
	// False when the name is empty or another entry already shows it.
	static bool SetEnumeratorDisplayName(UUserDefinedEnum* Enum, int32 EnumeratorIndex, FText NewDisplayName);
	static bool IsEnumeratorDisplayNameValid(const UUserDefinedEnum* Enum, int32 EnumeratorIndex, const FText NewDisplayName);
};
