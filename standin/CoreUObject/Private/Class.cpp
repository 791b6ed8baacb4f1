#include "UObject/Class.h"

#include "Misc/OutputDevice.h"
#include "TextParsing.h"
#include "UObject/UnrealType.h"

using namespace StandIn::Reflection::Text;

namespace
{
	const FString& EmptyString()
	{
		static const FString Empty;
		return Empty;
	}
}

// ---- UField ----

bool UField::HasMetaData(const TCHAR* Key) const
{
	return FindMetaData(Key) != nullptr;
}

bool UField::HasMetaData(const FName& Key) const
{
	return !Key.IsNone() && MetaDataMap.Contains(Key);
}

const FString* UField::FindMetaData(const TCHAR* Key) const
{
	const FName KeyName(Key, FNAME_Find);
	return KeyName.IsNone() ? nullptr : MetaDataMap.Find(KeyName);
}

const FString& UField::GetMetaData(const TCHAR* Key) const
{
	const FString* Found = FindMetaData(Key);
	return Found ? *Found : EmptyString();
}

const FString& UField::GetMetaData(const FName& Key) const
{
	const FString* Found = Key.IsNone() ? nullptr : MetaDataMap.Find(Key);
	return Found ? *Found : EmptyString();
}

bool UField::GetBoolMetaData(const TCHAR* Key) const
{
	return GetMetaData(Key).Equals(TEXT("true"), ESearchCase::IgnoreCase);
}

void UField::SetMetaData(const TCHAR* Key, const TCHAR* InValue)
{
	MetaDataMap.Add(FName(Key), FString(InValue));
}

void UField::SetMetaData(const FName& Key, FString InValue)
{
	MetaDataMap.Add(Key, MoveTemp(InValue));
}

FText UField::GetDisplayNameText() const
{
	if (const FString* DisplayName = FindMetaData(TEXT("DisplayName")))
	{
		return FText::FromString(*DisplayName);
	}
	return FText::FromString(StandIn::Reflection::NameToDisplayString(GetName(), false));
}

FText UField::GetToolTipText(bool bShortTooltip) const
{
	if (const FString* Tip = FindMetaData(TEXT("ToolTip")))
	{
		return FText::FromString(*Tip);
	}
	return GetDisplayNameText();
}

UClass* UField::GetOwnerClass() const
{
	for (UObject* Outer = const_cast<UField*>(this); Outer; Outer = Outer->GetOuter())
	{
		if (UClass* Class = Cast<UClass>(Outer))
		{
			return Class;
		}
	}
	return nullptr;
}

UStruct* UField::GetOwnerStruct() const
{
	for (UObject* Outer = const_cast<UField*>(this); Outer; Outer = Outer->GetOuter())
	{
		if (UStruct* Struct = Cast<UStruct>(Outer))
		{
			return Struct;
		}
	}
	return nullptr;
}

// ---- UStruct ----

UStruct::~UStruct()
{
	for (FField* Field = ChildProperties; Field;)
	{
		FField* Next = Field->Next;
		delete Field;
		Field = Next;
	}
}

bool UStruct::IsChildOf(const UStruct* SomeBase) const
{
	for (const UStruct* Struct = this; Struct; Struct = Struct->GetSuperStruct())
	{
		if (Struct == SomeBase)
		{
			return true;
		}
	}
	return false;
}

FProperty* UStruct::FindPropertyByName(FName InName) const
{
	for (FProperty* Property = PropertyLink; Property; Property = Property->PropertyLinkNext)
	{
		if (Property->GetFName() == InName)
		{
			return Property;
		}
	}
	return nullptr;
}

void UStruct::AddCppProperty(FProperty* Property)
{
	FField** Tail = &ChildProperties;
	while (*Tail)
	{
		Tail = &(*Tail)->Next;
	}
	*Tail = Property;
}

void UStruct::Link()
{
	FProperty** Tail = &PropertyLink;
	*Tail = nullptr;
	for (FField* Field = ChildProperties; Field; Field = Field->Next)
	{
		if (FProperty* Property = CastField<FProperty>(Field))
		{
			*Tail = Property;
			Tail = &Property->PropertyLinkNext;
		}
	}
	*Tail = SuperStruct ? SuperStruct->PropertyLink : nullptr;
}

// ---- UScriptStruct ----

FString UScriptStruct::GetStructCPPName() const
{
	return TEXT("F") + GetName();
}

void UScriptStruct::InitializeStruct(void* Dest, int32 ArrayDim) const
{
	for (int32 Index = 0; Index < ArrayDim; ++Index)
	{
		CppStructOps->Construct(static_cast<uint8*>(Dest) + Index * CppStructOps->Size);
	}
}

void UScriptStruct::DestroyStruct(void* Dest, int32 ArrayDim) const
{
	for (int32 Index = 0; Index < ArrayDim; ++Index)
	{
		CppStructOps->Destruct(static_cast<uint8*>(Dest) + Index * CppStructOps->Size);
	}
}

void UScriptStruct::CopyScriptStruct(void* Dest, const void* Src, int32 ArrayDim) const
{
	for (int32 Index = 0; Index < ArrayDim; ++Index)
	{
		CppStructOps->Copy(static_cast<uint8*>(Dest) + Index * CppStructOps->Size, static_cast<const uint8*>(Src) + Index * CppStructOps->Size);
	}
}

void UScriptStruct::ClearScriptStruct(void* Dest, int32 ArrayDim) const
{
	DestroyStruct(Dest, ArrayDim);
	InitializeStruct(Dest, ArrayDim);
}

bool UScriptStruct::CompareScriptStruct(const void* A, const void* B, uint32 PortFlags) const
{
	if (CppStructOps->Identical)
	{
		return CppStructOps->Identical(A, B);
	}
	for (FProperty* Property = PropertyLink; Property; Property = Property->PropertyLinkNext)
	{
		if (!Property->Identical_InContainer(A, B, 0, PortFlags))
		{
			return false;
		}
	}
	return true;
}

void UScriptStruct::ExportText(FString& ValueStr, const void* Value, const void* Defaults, UObject* OwnerObject, int32 PortFlags,
	UObject* ExportRootScope, bool bAllowNativeOverride) const
{
	ValueStr += TEXT("(");
	bool bFirst = true;
	for (FProperty* Property = PropertyLink; Property; Property = Property->PropertyLinkNext)
	{
		if (!bFirst)
		{
			ValueStr += TEXT(",");
		}
		bFirst = false;
		ValueStr += Property->GetName();
		ValueStr += TEXT("=");
		Property->ExportTextItem_InContainer(ValueStr, Value, nullptr, OwnerObject, PortFlags | PPF_Delimited, ExportRootScope);
	}
	ValueStr += TEXT(")");
}

const TCHAR* UScriptStruct::ImportText(const TCHAR* Buffer, void* Value, UObject* OwnerObject, int32 PortFlags, FOutputDevice* ErrorText,
	const FString& StructName, bool bAllowNativeOverride) const
{
	const TCHAR* At = SkipWhitespace(Buffer);
	if (*At != TEXT('('))
	{
		return nullptr;
	}
	++At;
	// Parse into a copy so a malformed text leaves the value as it was.
	TArray<uint8> Scratch;
	const int32 Alignment = FMath::Max(1, CppStructOps->Alignment);
	Scratch.SetNumZeroed(CppStructOps->Size + Alignment);
	void* Temp = Scratch.GetData() + ((Alignment - ((UPTRINT)Scratch.GetData() % Alignment)) % Alignment);
	InitializeStruct(Temp);
	CopyScriptStruct(Temp, Value);
	bool bOk = true;
	for (;;)
	{
		At = SkipWhitespace(At);
		if (*At == TEXT(')'))
		{
			++At;
			break;
		}
		const TCHAR* NameStart = At;
		while (*At && (FChar::IsAlnum(*At) || *At == TEXT('_')))
		{
			++At;
		}
		const FString MemberName(static_cast<int32>(At - NameStart), NameStart);
		At = SkipWhitespace(At);
		if (MemberName.IsEmpty() || *At != TEXT('='))
		{
			bOk = false;
			break;
		}
		At = SkipWhitespace(At + 1);
		FProperty* Member = FindPropertyByName(FName(*MemberName, FNAME_Find));
		if (Member)
		{
			At = Member->ImportText_InContainer(At, Temp, OwnerObject, PortFlags | PPF_Delimited, ErrorText);
		}
		else
		{
			// Unknown members (renamed or removed fields) are skipped with a warning, as the engine does.
			if (ErrorText)
			{
				ErrorText->Logf(ELogVerbosity::Warning, TEXT("%s: unknown member '%s' in struct %s"), *StructName, *MemberName, *GetName());
			}
			FString Skipped;
			bool bQuoted = false;
			At = ReadValue(At, Skipped, bQuoted);
		}
		if (!At)
		{
			bOk = false;
			break;
		}
		if (!StepOverListSeparator(At))
		{
			bOk = At != nullptr;
			break;
		}
	}
	if (bOk)
	{
		CopyScriptStruct(Value, Temp);
	}
	DestroyStruct(Temp);
	return bOk ? At : nullptr;
}

// ---- UFunction ----

FProperty* UFunction::GetReturnProperty() const
{
	for (FField* Field = ChildProperties; Field; Field = Field->Next)
	{
		FProperty* Property = CastField<FProperty>(Field);
		if (Property && Property->HasAnyPropertyFlags(CPF_ReturnParm))
		{
			return Property;
		}
	}
	return nullptr;
}

UClass* UFunction::GetOuterUClass() const
{
	return Cast<UClass>(GetOuter());
}

// ---- UClass ----

FString UClass::GetConfigName() const
{
	return ClassConfigName.IsNone() ? FString() : ClassConfigName.ToString();
}

FName UClass::GetDefaultObjectName() const
{
	return FName(*(TEXT("Default__") + GetName()));
}

UFunction* UClass::FindFunctionByName(FName InName, EIncludeSuperFlag::Type IncludeSuper) const
{
	for (const UClass* Class = this; Class; Class = Class->GetSuperClass())
	{
		if (UFunction* const* Found = Class->FuncMap.Find(InName))
		{
			return *Found;
		}
		if (IncludeSuper == EIncludeSuperFlag::ExcludeSuper)
		{
			break;
		}
	}
	return nullptr;
}

void UClass::AddFunctionToFunctionMap(UFunction* Function, FName FuncName)
{
	FuncMap.Add(FuncName, Function);
}

FText UClass::GetDisplayNameText() const
{
	return UField::GetDisplayNameText();
}

// ---- UEnum ----

bool UEnum::SetEnums(TArray<TPair<FName, int64>>& InNames, ECppForm InCppForm, bool bAddMaxKeyIfMissing)
{
	Names = InNames;
	CppForm = InCppForm;
	if (bAddMaxKeyIfMissing)
	{
		int64 MaxValue = -1;
		for (const TPair<FName, int64>& Entry : Names)
		{
			MaxValue = FMath::Max(MaxValue, Entry.Value);
		}
		const FString MaxName = CppForm == ECppForm::Regular ? GetName() + TEXT("_MAX") : GetName() + TEXT("::") + GetName() + TEXT("_MAX");
		Names.Add(TPair<FName, int64>(FName(*MaxName), MaxValue + 1));
	}
	return true;
}

FName UEnum::GetNameByIndex(int32 Index) const
{
	return Names.IsValidIndex(Index) ? Names[Index].Key : NAME_None;
}

FString UEnum::GetNameStringByIndex(int32 Index) const
{
	if (!Names.IsValidIndex(Index))
	{
		return FString();
	}
	const FString Full = Names[Index].Key.ToString();
	int32 Colon = INDEX_NONE;
	if (CppForm != ECppForm::Regular && Full.FindLastChar(TEXT(':'), Colon))
	{
		return Full.RightChop(Colon + 1);
	}
	return Full;
}

int64 UEnum::GetValueByIndex(int32 Index) const
{
	return Names.IsValidIndex(Index) ? Names[Index].Value : int64(INDEX_NONE);
}

int32 UEnum::GetIndexByValue(int64 Value) const
{
	for (int32 Index = 0; Index < Names.Num(); ++Index)
	{
		if (Names[Index].Value == Value)
		{
			return Index;
		}
	}
	return INDEX_NONE;
}

int32 UEnum::GetIndexByName(const FName InName) const
{
	return GetIndexByNameString(InName.ToString());
}

int32 UEnum::GetIndexByNameString(const FString& SearchString) const
{
	for (int32 Index = 0; Index < Names.Num(); ++Index)
	{
		if (Names[Index].Key.ToString().Equals(SearchString, ESearchCase::IgnoreCase)
			|| GetNameStringByIndex(Index).Equals(SearchString, ESearchCase::IgnoreCase))
		{
			return Index;
		}
	}
	return INDEX_NONE;
}

FName UEnum::GetNameByValue(int64 InValue) const
{
	return GetNameByIndex(GetIndexByValue(InValue));
}

FString UEnum::GetNameStringByValue(int64 InValue) const
{
	return GetNameStringByIndex(GetIndexByValue(InValue));
}

int64 UEnum::GetValueByName(FName InName) const
{
	return GetValueByIndex(GetIndexByName(InName));
}

int64 UEnum::GetValueByNameString(const FString& SearchString) const
{
	return GetValueByIndex(GetIndexByNameString(SearchString));
}

int64 UEnum::GetMaxEnumValue() const
{
	int64 MaxValue = 0;
	for (const TPair<FName, int64>& Entry : Names)
	{
		MaxValue = FMath::Max(MaxValue, Entry.Value);
	}
	return MaxValue;
}

bool UEnum::IsValidEnumValue(int64 InValue) const
{
	return GetIndexByValue(InValue) != INDEX_NONE;
}

bool UEnum::IsValidEnumName(FName InName) const
{
	return GetIndexByName(InName) != INDEX_NONE;
}

FText UEnum::GetDisplayNameTextByIndex(int32 Index) const
{
	const FString DisplayName = GetMetaData(TEXT("DisplayName"), Index);
	return FText::FromString(DisplayName.IsEmpty() ? GetNameStringByIndex(Index) : DisplayName);
}

FText UEnum::GetDisplayNameTextByValue(int64 Value) const
{
	return GetDisplayNameTextByIndex(GetIndexByValue(Value));
}

FText UEnum::GetToolTipTextByIndex(int32 Index) const
{
	return FText::FromString(GetMetaData(TEXT("ToolTip"), Index));
}

namespace
{
	FString EntryMetaKey(const UEnum& Enum, const TCHAR* Key, int32 NameIndex)
	{
		return Enum.GetNameStringByIndex(NameIndex) + TEXT(".") + Key;
	}
}

bool UEnum::HasMetaData(const TCHAR* Key, int32 NameIndex) const
{
	if (NameIndex == INDEX_NONE)
	{
		return UField::HasMetaData(Key);
	}
	return EntryMetaData.Contains(EntryMetaKey(*this, Key, NameIndex));
}

FString UEnum::GetMetaData(const TCHAR* Key, int32 NameIndex) const
{
	if (NameIndex == INDEX_NONE)
	{
		return UField::GetMetaData(Key);
	}
	const FString* Found = EntryMetaData.Find(EntryMetaKey(*this, Key, NameIndex));
	return Found ? *Found : FString();
}

void UEnum::SetMetaData(const TCHAR* Key, const TCHAR* InValue, int32 NameIndex)
{
	if (NameIndex == INDEX_NONE)
	{
		UField::SetMetaData(Key, InValue);
		return;
	}
	EntryMetaData.Add(EntryMetaKey(*this, Key, NameIndex), FString(InValue));
}
