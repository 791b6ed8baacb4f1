#include "Kismet2/EnumEditorUtils.h"

#include "Engine/UserDefinedEnum.h"
#include "UObject/UObjectGlobals.h"

UEnum* FEnumEditorUtils::CreateUserDefinedEnum(UObject* InParent, FName EnumName, EObjectFlags Flags)
{
	UUserDefinedEnum* Enum = NewObject<UUserDefinedEnum>(InParent, EnumName, Flags);
	Enum->CppType = EnumName.ToString();
	TArray<TPair<FName, int64>> NoEntries;
	Enum->SetEnums(NoEntries, UEnum::ECppForm::Namespaced);
	Enum->SetMetaData(TEXT("BlueprintType"), TEXT("true"));
	return Enum;
}

void FEnumEditorUtils::AddNewEnumeratorForUserDefinedEnum(UUserDefinedEnum* Enum)
{
	if (!Enum)
	{
		return;
	}
	TArray<TPair<FName, int64>> Entries;
	// Every entry but the _MAX one, then the new one; SetEnums adds _MAX again.
	for (int32 Index = 0; Index + 1 < Enum->NumEnums(); ++Index)
	{
		Entries.Add(TPair<FName, int64>(Enum->GetNameByIndex(Index), Enum->GetValueByIndex(Index)));
	}
	const int32 NewIndex = Entries.Num();
	int32 Suffix = NewIndex;
	while (Enum->GetIndexByNameString(FString::Printf(TEXT("NewEnumerator%d"), Suffix)) != INDEX_NONE)
	{
		++Suffix;
	}
	const FString ShortName = FString::Printf(TEXT("NewEnumerator%d"), Suffix);
	Entries.Add(TPair<FName, int64>(FName(*Enum->GenerateFullEnumName(*ShortName)), NewIndex));
	Enum->SetEnums(Entries, UEnum::ECppForm::Namespaced);
	Enum->DisplayNameMap.Add(FName(*ShortName), FText::FromString(ShortName));
}

bool FEnumEditorUtils::IsEnumeratorDisplayNameValid(const UUserDefinedEnum* Enum, int32 EnumeratorIndex, const FText NewDisplayName)
{
	const FString Wanted = NewDisplayName.ToString().TrimStartAndEnd();
	if (!Enum || Wanted.IsEmpty())
	{
		return false;
	}
	for (int32 Index = 0; Index + 1 < Enum->NumEnums(); ++Index)
	{
		if (Index != EnumeratorIndex && Enum->GetDisplayNameTextByIndex(Index).ToString().Equals(Wanted, ESearchCase::IgnoreCase))
		{
			return false;
		}
	}
	return true;
}

bool FEnumEditorUtils::SetEnumeratorDisplayName(UUserDefinedEnum* Enum, int32 EnumeratorIndex, FText NewDisplayName)
{
	if (!Enum || EnumeratorIndex < 0 || EnumeratorIndex + 1 >= Enum->NumEnums() || !IsEnumeratorDisplayNameValid(Enum, EnumeratorIndex, NewDisplayName))
	{
		return false;
	}
	Enum->DisplayNameMap.Add(FName(*Enum->GetNameStringByIndex(EnumeratorIndex)), NewDisplayName);
	return true;
}
