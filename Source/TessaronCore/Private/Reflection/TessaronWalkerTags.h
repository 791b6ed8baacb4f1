// Gameplay tags in tree writes: the import drops names that are not registered without a word, so the
// walker checks them itself.
#pragma once

#include "CoreMinimal.h"

class FProperty;
class UStruct;

namespace Tessaron::Walker::Tags
{
	bool IsRegisteredTag(const FName& TagName);

	// The first name that the import text of a tag, a tag container or a list of tags mentions and that is
	// not registered.
	bool FindUnregisteredTagInText(const FString& Text, FString& OutName);

	FString UnregisteredTagReason(const FString& Name);

	// FGameplayTag or FGameplayTagContainer.
	bool IsTagStruct(const UStruct* Struct);

	// An array or set of either.
	bool IsTagList(const FProperty* Property);
}
