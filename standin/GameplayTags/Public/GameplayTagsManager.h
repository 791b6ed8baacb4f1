// Stand-in for the engine's GameplayTagsManager.h: UGameplayTagsManager, the dictionary of registered tags.
#pragma once

#include "CoreMinimal.h"
#include "GameplayTagContainer.h"
#include "UObject/Object.h"

UCLASS(MinimalAPI)
class UGameplayTagsManager : public UObject
{
	GENERATED_BODY()

public:
	UGameplayTagsManager() = default;

	static GAMEPLAYTAGS_API UGameplayTagsManager& Get();

	// Registers the tag and its parents ("A.B.C" makes "A" and "A.B" valid too); returns the tag, or the
	// empty tag when the name is not a valid tag string.
	GAMEPLAYTAGS_API FGameplayTag AddNativeGameplayTag(FName TagName, const FString& TagDevComment = TEXT("(Native)"));
	GAMEPLAYTAGS_API FGameplayTag RequestGameplayTag(FName TagName, bool ErrorIfNotFound = true) const;
	GAMEPLAYTAGS_API bool IsValidGameplayTagString(const FString& TagString, FText* OutError = nullptr, FString* OutFixedString = nullptr) const;
	GAMEPLAYTAGS_API FGameplayTagContainer RequestGameplayTagParents(const FGameplayTag& GameplayTag) const;
	// Every registered tag below the tag (not the tag itself).
	GAMEPLAYTAGS_API FGameplayTagContainer RequestGameplayTagChildren(const FGameplayTag& GameplayTag) const;
	GAMEPLAYTAGS_API FGameplayTag RequestGameplayTagDirectParent(const FGameplayTag& GameplayTag) const;
	// Every registered tag, in registration order.
	GAMEPLAYTAGS_API void RequestAllGameplayTags(FGameplayTagContainer& TagContainer, bool OnlyIncludeDictionaryTags) const;
	GAMEPLAYTAGS_API FString GetTagDevComment(const FGameplayTag& GameplayTag) const;
	// Sets Tag to the registered tag of that name; false (and the empty tag) when it is not registered.
	GAMEPLAYTAGS_API bool ImportSingleGameplayTag(FGameplayTag& Tag, FName ImportedTagName, bool bImportFromSerialize = false) const;

private:
	mutable FCriticalSection Lock;
	// Registered names in registration order, with their comments.
	TMap<FName, FString> Tags;
};
