#include "GameplayTagContainer.h"

#include "Algo/AllOf.h"
#include "Algo/AnyOf.h"
#include "GameplayTagsManager.h"
#include "Misc/OutputDevice.h"
#include "UObject/PropertyHelper.h"

const FGameplayTag FGameplayTag::EmptyTag;
const FGameplayTagContainer FGameplayTagContainer::EmptyContainer;

// ---- FGameplayTag ----

FGameplayTag FGameplayTag::RequestGameplayTag(const FName& TagName, bool ErrorIfNotFound)
{
	return UGameplayTagsManager::Get().RequestGameplayTag(TagName, ErrorIfNotFound);
}

bool FGameplayTag::IsValidGameplayTagString(const FString& TagString, FText* OutError, FString* OutFixedString)
{
	return UGameplayTagsManager::Get().IsValidGameplayTagString(TagString, OutError, OutFixedString);
}

bool FGameplayTag::MatchesTag(const FGameplayTag& TagToCheck) const
{
	if (!IsValid() || !TagToCheck.IsValid())
	{
		return false;
	}
	const FString Mine = ToString();
	const FString Other = TagToCheck.ToString();
	return Mine.Equals(Other, ESearchCase::IgnoreCase) || Mine.StartsWith(Other + TEXT("."), ESearchCase::IgnoreCase);
}

bool FGameplayTag::MatchesAny(const FGameplayTagContainer& ContainerToCheck) const
{
	return Algo::AnyOf(ContainerToCheck.GetGameplayTagArray(), [this](const FGameplayTag& Tag) { return MatchesTag(Tag); });
}

bool FGameplayTag::MatchesAnyExact(const FGameplayTagContainer& ContainerToCheck) const
{
	return ContainerToCheck.HasTagExact(*this);
}

FGameplayTag FGameplayTag::RequestDirectParent() const
{
	return UGameplayTagsManager::Get().RequestGameplayTagDirectParent(*this);
}

FGameplayTagContainer FGameplayTag::GetGameplayTagParents() const
{
	return UGameplayTagsManager::Get().RequestGameplayTagParents(*this);
}

FGameplayTagContainer FGameplayTag::GetSingleTagContainer() const
{
	return FGameplayTagContainer(*this);
}

bool FGameplayTag::ImportTextItem(const TCHAR*& Buffer, int32 PortFlags, UObject* Parent, FOutputDevice* ErrorText, FArchive* InSerializingArchive)
{
	FString ImportedName;
	const TCHAR* At = FPropertyHelpers::ReadToken(Buffer, ImportedName, true);
	if (!At)
	{
		// "(TagName=\"A.B\")": the member-wise form, then the name must still be registered.
		const TCHAR* End = StaticStruct()->ImportText(Buffer, this, Parent, PortFlags, ErrorText, TEXT("FGameplayTag"), false);
		if (!End)
		{
			return false;
		}
		Buffer = End;
		ImportedName = TagName.ToString();
		if (TagName.IsNone())
		{
			return true;
		}
		At = End;
	}
	Buffer = At;
	if (ImportedName.IsEmpty() || ImportedName.Equals(TEXT("None"), ESearchCase::IgnoreCase))
	{
		TagName = NAME_None;
		return true;
	}
	if (!UGameplayTagsManager::Get().ImportSingleGameplayTag(*this, FName(*ImportedName)) && ErrorText)
	{
		ErrorText->Logf(ELogVerbosity::Warning, TEXT("Invalid GameplayTag %s found while importing"), *ImportedName);
	}
	return true;
}

void FGameplayTag::FromExportString(const FString& ExportString, int32 PortFlags)
{
	TagName = NAME_None;
	StaticStruct()->ImportText(*ExportString, this, nullptr, PortFlags, nullptr, TEXT("FGameplayTag"), true);
}

// ---- FGameplayTagContainer ----

FGameplayTagContainer::FGameplayTagContainer(const FGameplayTag& Tag)
{
	AddTag(Tag);
}

FGameplayTagContainer FGameplayTagContainer::CreateFromArray(const TArray<FGameplayTag>& SourceTags)
{
	FGameplayTagContainer Container;
	for (const FGameplayTag& Tag : SourceTags)
	{
		Container.AddTag(Tag);
	}
	return Container;
}

bool FGameplayTagContainer::HasTag(const FGameplayTag& TagToCheck) const
{
	return TagToCheck.IsValid() && (GameplayTags.Contains(TagToCheck) || ParentTags.Contains(TagToCheck));
}

bool FGameplayTagContainer::HasTagExact(const FGameplayTag& TagToCheck) const
{
	return TagToCheck.IsValid() && GameplayTags.Contains(TagToCheck);
}

bool FGameplayTagContainer::HasAny(const FGameplayTagContainer& ContainerToCheck) const
{
	return Algo::AnyOf(ContainerToCheck.GameplayTags, [this](const FGameplayTag& Tag) { return HasTag(Tag); });
}

bool FGameplayTagContainer::HasAnyExact(const FGameplayTagContainer& ContainerToCheck) const
{
	return Algo::AnyOf(ContainerToCheck.GameplayTags, [this](const FGameplayTag& Tag) { return HasTagExact(Tag); });
}

bool FGameplayTagContainer::HasAll(const FGameplayTagContainer& ContainerToCheck) const
{
	return Algo::AllOf(ContainerToCheck.GameplayTags, [this](const FGameplayTag& Tag) { return HasTag(Tag); });
}

bool FGameplayTagContainer::HasAllExact(const FGameplayTagContainer& ContainerToCheck) const
{
	return Algo::AllOf(ContainerToCheck.GameplayTags, [this](const FGameplayTag& Tag) { return HasTagExact(Tag); });
}

void FGameplayTagContainer::AddTag(const FGameplayTag& TagToAdd)
{
	if (TagToAdd.IsValid() && !GameplayTags.Contains(TagToAdd))
	{
		AddTagFast(TagToAdd);
	}
}

void FGameplayTagContainer::AddTagFast(const FGameplayTag& TagToAdd)
{
	GameplayTags.Add(TagToAdd);
	for (FGameplayTag Parent = TagToAdd.RequestDirectParent(); Parent.IsValid(); Parent = Parent.RequestDirectParent())
	{
		ParentTags.AddUnique(Parent);
	}
}

bool FGameplayTagContainer::RemoveTag(const FGameplayTag& TagToRemove, bool bDeferParentTags)
{
	const bool bRemoved = GameplayTags.Remove(TagToRemove) > 0;
	if (bRemoved && !bDeferParentTags)
	{
		FillParentTags();
	}
	return bRemoved;
}

void FGameplayTagContainer::RemoveTags(const FGameplayTagContainer& TagsToRemove)
{
	for (const FGameplayTag& Tag : TagsToRemove)
	{
		GameplayTags.Remove(Tag);
	}
	FillParentTags();
}

void FGameplayTagContainer::AppendTags(const FGameplayTagContainer& Other)
{
	for (const FGameplayTag& Tag : Other)
	{
		AddTag(Tag);
	}
}

void FGameplayTagContainer::Reset(int32 Slack)
{
	GameplayTags.Reset(Slack);
	ParentTags.Reset();
}

FGameplayTagContainer FGameplayTagContainer::GetGameplayTagParents() const
{
	FGameplayTagContainer Result = *this;
	for (const FGameplayTag& Parent : ParentTags)
	{
		Result.AddTag(Parent);
	}
	return Result;
}

FString FGameplayTagContainer::ToString() const
{
	FString Text;
	StaticStruct()->ExportText(Text, this, this, nullptr, PPF_None, nullptr);
	return Text;
}

FString FGameplayTagContainer::ToStringSimple(bool bQuoted) const
{
	TArray<FString> Names;
	for (const FGameplayTag& Tag : GameplayTags)
	{
		Names.Add(bQuoted ? TEXT("\"") + Tag.ToString() + TEXT("\"") : Tag.ToString());
	}
	return FString::Join(Names, TEXT(", "));
}

bool FGameplayTagContainer::operator==(const FGameplayTagContainer& Other) const
{
	return GameplayTags.Num() == Other.GameplayTags.Num() && HasAllExact(Other);
}

bool FGameplayTagContainer::ImportTextItem(const TCHAR*& Buffer, int32 PortFlags, UObject* Parent, FOutputDevice* ErrorText, FArchive* InSerializingArchive)
{
	const TCHAR* End = StaticStruct()->ImportText(Buffer, this, Parent, PortFlags, ErrorText, TEXT("FGameplayTagContainer"), false);
	if (!End)
	{
		return false;
	}
	Buffer = End;
	TArray<FGameplayTag> Imported = MoveTemp(GameplayTags);
	Reset();
	for (const FGameplayTag& Tag : Imported)
	{
		AddTag(Tag);
	}
	return true;
}

void FGameplayTagContainer::FillParentTags()
{
	const TArray<FGameplayTag> Tags = GameplayTags;
	Reset();
	for (const FGameplayTag& Tag : Tags)
	{
		AddTagFast(Tag);
	}
}
