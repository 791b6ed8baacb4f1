// Stand-in for the engine's GameplayTagContainer.h: FGameplayTag (a registered hierarchical name such as
// "Ability.Attack.Melee") and FGameplayTagContainer.
#pragma once

#include "CoreMinimal.h"
#include "UObject/Class.h"
#include "UObject/ObjectMacros.h"

#ifndef GAMEPLAYTAGS_API
#define GAMEPLAYTAGS_API
#endif

class UGameplayTagsManager;
struct FGameplayTagContainer;
class FArchive;

USTRUCT(BlueprintType)
struct GAMEPLAYTAGS_API FGameplayTag
{
	GENERATED_BODY()

public:
	FGameplayTag() = default;

	// The registered tag of that name; an unknown name gives the empty tag (logged when ErrorIfNotFound).
	static FGameplayTag RequestGameplayTag(const FName& TagName, bool ErrorIfNotFound = true);
	// Whether the text is usable as a tag name (no spaces, commas or leading/trailing/doubled dots).
	static bool IsValidGameplayTagString(const FString& TagString, FText* OutError = nullptr, FString* OutFixedString = nullptr);

	static const FGameplayTag EmptyTag;

	bool IsValid() const { return !TagName.IsNone(); }
	const FName& GetTagName() const { return TagName; }
	FString ToString() const { return TagName.ToString(); }

	// This tag is TagToCheck or one of its children ("A.B".MatchesTag("A") is true).
	bool MatchesTag(const FGameplayTag& TagToCheck) const;
	bool MatchesTagExact(const FGameplayTag& TagToCheck) const { return TagToCheck.IsValid() && TagName == TagToCheck.TagName; }
	bool MatchesAny(const FGameplayTagContainer& ContainerToCheck) const;
	bool MatchesAnyExact(const FGameplayTagContainer& ContainerToCheck) const;
	// "A.B" for "A.B.C"; the empty tag for a root tag.
	FGameplayTag RequestDirectParent() const;
	// This tag and all its parents.
	FGameplayTagContainer GetGameplayTagParents() const;
	FGameplayTagContainer GetSingleTagContainer() const;

	bool operator==(const FGameplayTag& Other) const { return TagName == Other.TagName; }
	bool operator!=(const FGameplayTag& Other) const { return TagName != Other.TagName; }
	friend uint32 GetTypeHash(const FGameplayTag& Tag) { return GetTypeHash(Tag.TagName); }

	// Accepts a bare tag name ("A.B", quoted or not), "None" and, by returning false, leaves the
	// "(TagName=\"A.B\")" form to the member-wise import. Names that are not registered give the empty tag.
	bool ImportTextItem(const TCHAR*& Buffer, int32 PortFlags, UObject* Parent, FOutputDevice* ErrorText, FArchive* InSerializingArchive = nullptr);
	// Sets the tag from an import-text string.
	void FromExportString(const FString& ExportString, int32 PortFlags = 0);

protected:
	friend class UGameplayTagsManager;
	friend struct FGameplayTagContainer;

	explicit FGameplayTag(const FName& InTagName) : TagName(InTagName) {}

	UPROPERTY(VisibleAnywhere, Category = GameplayTags, SaveGame)
	FName TagName;
};

template <>
struct TStructOpsTypeTraits<FGameplayTag> : public TStructOpsTypeTraitsBase2<FGameplayTag>
{
	enum
	{
		WithNetSerializer = true,
		WithNetSharedSerialization = true,
		WithPostSerialize = true,
		WithStructuredSerializeFromMismatchedTag = true,
		WithImportTextItem = true,
	};
};

// A set of tags kept in the order they were added; ParentTags caches every parent of those tags, so HasTag
// matches children.
USTRUCT(BlueprintType)
struct GAMEPLAYTAGS_API FGameplayTagContainer
{
	GENERATED_BODY()

public:
	FGameplayTagContainer() = default;
	explicit FGameplayTagContainer(const FGameplayTag& Tag);
	static FGameplayTagContainer CreateFromArray(const TArray<FGameplayTag>& SourceTags);

	static const FGameplayTagContainer EmptyContainer;

	// TagToCheck is one of the tags or a parent of one ("A.B" in the container has "A").
	bool HasTag(const FGameplayTag& TagToCheck) const;
	bool HasTagExact(const FGameplayTag& TagToCheck) const;
	bool HasAny(const FGameplayTagContainer& ContainerToCheck) const;
	bool HasAnyExact(const FGameplayTagContainer& ContainerToCheck) const;
	bool HasAll(const FGameplayTagContainer& ContainerToCheck) const;
	bool HasAllExact(const FGameplayTagContainer& ContainerToCheck) const;

	int32 Num() const { return GameplayTags.Num(); }
	bool IsValid() const { return GameplayTags.Num() > 0; }
	bool IsEmpty() const { return GameplayTags.Num() == 0; }
	bool IsValidIndex(int32 Index) const { return GameplayTags.IsValidIndex(Index); }
	FGameplayTag GetByIndex(int32 Index) const { return IsValidIndex(Index) ? GameplayTags[Index] : FGameplayTag(); }
	FGameplayTag First() const { return GameplayTags.Num() > 0 ? GameplayTags[0] : FGameplayTag(); }
	FGameplayTag Last() const { return GameplayTags.Num() > 0 ? GameplayTags.Last() : FGameplayTag(); }

	// Adds a valid tag that is not there yet.
	void AddTag(const FGameplayTag& TagToAdd);
	void AddTagFast(const FGameplayTag& TagToAdd);
	bool RemoveTag(const FGameplayTag& TagToRemove, bool bDeferParentTags = false);
	void RemoveTags(const FGameplayTagContainer& TagsToRemove);
	void AppendTags(const FGameplayTagContainer& Other);
	void Reset(int32 Slack = 0);

	const TArray<FGameplayTag>& GetGameplayTagArray() const { return GameplayTags; }
	void GetGameplayTagArray(TArray<FGameplayTag>& InOutGameplayTags) const { InOutGameplayTags = GameplayTags; }
	// Every tag and every parent of one.
	FGameplayTagContainer GetGameplayTagParents() const;

	// The export text: "(GameplayTags=((TagName=\"A.B\")),ParentTags=((TagName=\"A\")))".
	FString ToString() const;
	// "A.B, C" (each in double quotes when bQuoted).
	FString ToStringSimple(bool bQuoted = false) const;

	auto begin() const { return GameplayTags.begin(); }
	auto end() const { return GameplayTags.end(); }

	// Same tags, in any order.
	bool operator==(const FGameplayTagContainer& Other) const;
	bool operator!=(const FGameplayTagContainer& Other) const { return !(*this == Other); }

	// The member-wise import, then the parent cache is rebuilt and tags that are not registered are dropped.
	bool ImportTextItem(const TCHAR*& Buffer, int32 PortFlags, UObject* Parent, FOutputDevice* ErrorText, FArchive* InSerializingArchive = nullptr);

protected:
	void FillParentTags();

	UPROPERTY(BlueprintReadWrite, Category = GameplayTags, SaveGame)
	TArray<FGameplayTag> GameplayTags;

	UPROPERTY(Transient)
	TArray<FGameplayTag> ParentTags;
};

template <>
struct TStructOpsTypeTraits<FGameplayTagContainer> : public TStructOpsTypeTraitsBase2<FGameplayTagContainer>
{
	enum
	{
		WithIdenticalViaEquality = true,
		WithSerializer = true,
		WithNetSerializer = true,
		WithImportTextItem = true,
	};
};
