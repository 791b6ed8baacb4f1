#include "GameplayTagsManager.h"

#include "Misc/ScopeLock.h"
#include "UObject/Package.h"
#include "UObject/UObjectGlobals.h"

DEFINE_LOG_CATEGORY_STATIC(LogGameplayTags, Log, All);

namespace
{
	// "A.B.C" -> "A.B"; "" for a root name.
	FString ParentName(const FString& Name)
	{
		int32 Dot = INDEX_NONE;
		return Name.FindLastChar(TEXT('.'), Dot) ? Name.Left(Dot) : FString();
	}
}

UGameplayTagsManager& UGameplayTagsManager::Get()
{
	static UGameplayTagsManager* const Manager =
		NewObject<UGameplayTagsManager>(GetTransientPackage(), FName(TEXT("GameplayTagsManager")), RF_MarkAsRootSet);
	return *Manager;
}

bool UGameplayTagsManager::IsValidGameplayTagString(const FString& TagString, FText* OutError, FString* OutFixedString) const
{
	FString Error;
	if (TagString.IsEmpty())
	{
		Error = TEXT("Tag is empty");
	}
	else if (TagString.StartsWith(TEXT(".")) || TagString.EndsWith(TEXT(".")) || TagString.Contains(TEXT("..")))
	{
		Error = TEXT("Tag has an empty part");
	}
	else if (TagString.Contains(TEXT(" ")) || TagString.Contains(TEXT(",")) || TagString.Contains(TEXT("\"")))
	{
		Error = TEXT("Tag has invalid characters");
	}
	if (OutError)
	{
		*OutError = FText::FromString(Error);
	}
	if (OutFixedString)
	{
		*OutFixedString = TagString.TrimStartAndEnd().Replace(TEXT(" "), TEXT("_")).Replace(TEXT(","), TEXT("_"));
	}
	return Error.IsEmpty();
}

FGameplayTag UGameplayTagsManager::AddNativeGameplayTag(FName TagName, const FString& TagDevComment)
{
	const FString Name = TagName.ToString();
	if (TagName.IsNone() || !IsValidGameplayTagString(Name))
	{
		return FGameplayTag();
	}
	FScopeLock ScopeLock(&Lock);
	// Parents first, so registration order lists a parent before its children.
	TArray<FString> Chain;
	for (FString At = Name; !At.IsEmpty(); At = ParentName(At))
	{
		Chain.Insert(At, 0);
	}
	for (const FString& Part : Chain)
	{
		if (!Tags.Contains(FName(*Part)))
		{
			Tags.Add(FName(*Part), Part == Name ? TagDevComment : FString());
		}
	}
	Tags[TagName] = TagDevComment;
	return FGameplayTag(TagName);
}

FGameplayTag UGameplayTagsManager::RequestGameplayTag(FName TagName, bool ErrorIfNotFound) const
{
	{
		FScopeLock ScopeLock(&Lock);
		// The registered spelling, whatever the letter case asked for.
		for (const TPair<FName, FString>& Entry : Tags)
		{
			if (Entry.Key == TagName)
			{
				return FGameplayTag(Entry.Key);
			}
		}
	}
	if (ErrorIfNotFound && !TagName.IsNone())
	{
		UE_LOG(LogGameplayTags, Warning, TEXT("Requested Gameplay Tag %s was not found, tags must be loaded from config or registered as a native tag"),
			*TagName.ToString());
	}
	return FGameplayTag();
}

FGameplayTagContainer UGameplayTagsManager::RequestGameplayTagParents(const FGameplayTag& GameplayTag) const
{
	FGameplayTagContainer Result;
	for (FString At = GameplayTag.ToString(); GameplayTag.IsValid() && !At.IsEmpty(); At = ParentName(At))
	{
		Result.AddTagFast(RequestGameplayTag(FName(*At), false));
	}
	return Result;
}

FGameplayTagContainer UGameplayTagsManager::RequestGameplayTagChildren(const FGameplayTag& GameplayTag) const
{
	FGameplayTagContainer Result;
	const FString Prefix = GameplayTag.ToString() + TEXT(".");
	FScopeLock ScopeLock(&Lock);
	for (const TPair<FName, FString>& Entry : Tags)
	{
		if (GameplayTag.IsValid() && Entry.Key.ToString().StartsWith(Prefix))
		{
			Result.AddTagFast(FGameplayTag(Entry.Key));
		}
	}
	return Result;
}

FGameplayTag UGameplayTagsManager::RequestGameplayTagDirectParent(const FGameplayTag& GameplayTag) const
{
	const FString Parent = ParentName(GameplayTag.ToString());
	return Parent.IsEmpty() ? FGameplayTag() : RequestGameplayTag(FName(*Parent), false);
}

void UGameplayTagsManager::RequestAllGameplayTags(FGameplayTagContainer& TagContainer, bool OnlyIncludeDictionaryTags) const
{
	FScopeLock ScopeLock(&Lock);
	for (const TPair<FName, FString>& Entry : Tags)
	{
		TagContainer.AddTagFast(FGameplayTag(Entry.Key));
	}
}

FString UGameplayTagsManager::GetTagDevComment(const FGameplayTag& GameplayTag) const
{
	FScopeLock ScopeLock(&Lock);
	const FString* Comment = Tags.Find(GameplayTag.GetTagName());
	return Comment ? *Comment : FString();
}

bool UGameplayTagsManager::ImportSingleGameplayTag(FGameplayTag& Tag, FName ImportedTagName, bool bImportFromSerialize) const
{
	Tag = RequestGameplayTag(ImportedTagName, false);
	return Tag.IsValid();
}
