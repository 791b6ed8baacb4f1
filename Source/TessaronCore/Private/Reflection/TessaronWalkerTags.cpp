// Checking the gameplay tags a tree write names.
#include "TessaronWalkerTags.h"

#include "GameplayTagContainer.h"
#include "GameplayTagsManager.h"
#include "UObject/UnrealType.h"

namespace Tessaron::Walker::Tags
{
	namespace
	{
		// Whether a name asks for no tag at all.
		bool NamesNoTag(const FString& Name)
		{
			// "None" is how an empty FName is written, so clearing a tag must not be reported as
			// an unknown name.
			return Name.IsEmpty() || Name.Equals(TEXT("None"), ESearchCase::IgnoreCase);
		}

		FString Unquoted(const FString& Text)
		{
			FString Trimmed = Text.TrimStartAndEnd();
			// The length test keeps a lone quote character from counting as both the opening and
			// the closing one.
			if (Trimmed.Len() >= 2 && Trimmed.StartsWith(TEXT("\"")) && Trimmed.EndsWith(TEXT("\"")))
			{
				Trimmed = Trimmed.Mid(1, Trimmed.Len() - 2);
			}
			return Trimmed;
		}

		// Every tag name a text mentions as TagName=...; a bare text is one tag name.
		TArray<FString> TagNamesInText(const FString& Text)
		{
			TArray<FString> Names;
			const FString Trimmed = Text.TrimStartAndEnd();
			if (!Trimmed.StartsWith(TEXT("(")))
			{
				Names.Add(Unquoted(Trimmed));
				return Names;
			}
			static const FString Marker = TEXT("TagName=");
			// Searching on from just past each match collects nested tags:
			// (GameplayTags=((TagName="A.B"),(TagName="C.D"))) gives A.B and C.D.
			for (int32 At = Trimmed.Find(Marker); At != INDEX_NONE; At = Trimmed.Find(Marker, ESearchCase::IgnoreCase, ESearchDir::FromStart, At + 1))
			{
				int32 End = At + Marker.Len();
				const bool bQuoted = End < Trimmed.Len() && Trimmed[End] == TEXT('"');
				const int32 Start = bQuoted ? End + 1 : End;
				End = Start;
				// A quoted name runs to the closing quote, an unquoted one to the next comma or
				// bracket.
				while (End < Trimmed.Len() && (bQuoted ? Trimmed[End] != TEXT('"') : (Trimmed[End] != TEXT(',') && Trimmed[End] != TEXT(')'))))
				{
					++End;
				}
				Names.Add(Trimmed.Mid(Start, End - Start).TrimStartAndEnd());
			}
			if (Names.Num() == 0 && !Trimmed.Contains(TEXT("=")))
			{
				// A list of bare names, as arrays and sets of tags write them: "(A.B,C.D)".
				TArray<FString> Items;
				// Empty items are dropped, so "()" names no tags.
				Trimmed.Replace(TEXT("("), TEXT("")).Replace(TEXT(")"), TEXT("")).ParseIntoArray(Items, TEXT(","), true);
				for (const FString& Item : Items)
				{
					Names.Add(Unquoted(Item));
				}
			}
			return Names;
		}
	}

	bool IsRegisteredTag(const FName& TagName)
	{
		// Passing false makes an unknown name return an invalid tag instead of raising an error.
		return UGameplayTagsManager::Get().RequestGameplayTag(TagName, false).IsValid();
	}

	// Stops at the first unknown name in text order and sets OutName only then.
	bool FindUnregisteredTagInText(const FString& Text, FString& OutName)
	{
		for (const FString& Name : TagNamesInText(Text))
		{
			if (!NamesNoTag(Name) && !IsRegisteredTag(FName(*Name)))
			{
				OutName = Name;
				return true;
			}
		}
		return false;
	}

	FString UnregisteredTagReason(const FString& Name)
	{
		return FString::Printf(TEXT("gameplay tag '%s' is not registered"), *Name);
	}

	bool IsTagStruct(const UStruct* Struct)
	{
		// Matches these two types exactly; a struct derived from either, or null, gives false.
		return Struct == FGameplayTag::StaticStruct() || Struct == FGameplayTagContainer::StaticStruct();
	}

	bool IsTagList(const FProperty* Property)
	{
		const FProperty* Element = nullptr;
		if (const FArrayProperty* Array = CastField<FArrayProperty>(Property))
		{
			Element = Array->Inner;
		}
		else if (const FSetProperty* Set = CastField<FSetProperty>(Property))
		{
			Element = Set->ElementProp;
		}
		// The cast accepts null, so a property that is neither array nor set ends as false.
		const FStructProperty* ElementStruct = CastField<FStructProperty>(Element);
		return ElementStruct && IsTagStruct(ElementStruct->Struct);
	}
}
