// Gameplay tags in tree writes: the import drops names that are not registered without a word, so the
// walker checks them itself.
#pragma once

#include "CoreMinimal.h"

class UStruct;

namespace Tessaron::Walker::Tags
{
	bool IsRegisteredTag(const FName& TagName);

	// The first name a tag's or tag container's import text mentions that is not registered.
	bool FindUnregisteredTagInText(const FString& Text, FString& OutName);

	FString UnregisteredTagReason(const FString& Name);

	// FGameplayTag or FGameplayTagContainer.
	bool IsTagStruct(const UStruct* Struct);
}
