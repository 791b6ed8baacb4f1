#include "UObject/Class.h"

#include "Misc/OutputDevice.h"
#include "TextParsing.h"
#include "UObject/TopLevelAssetPath.h"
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

FString UStruct::GetAuthoredNameForField(const FField* Field) const
{
	return Field ? Field->GetName() : FString();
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
	return FString(GetPrefixCPP()) + GetName();
}

void UScriptStruct::InitializeStruct(void* Dest, int32 ArrayDim) const
{
	const int32 Size = GetStructureSize();
	for (int32 Index = 0; Index < ArrayDim; ++Index)
	{
		uint8* Element = static_cast<uint8*>(Dest) + Index * Size;
		if (CppStructOps)
		{
			CppStructOps->Construct(Element);
			continue;
		}
		FMemory::Memzero(Element, Size);
		for (FProperty* Property = PropertyLink; Property; Property = Property->PropertyLinkNext)
		{
			Property->InitializeValue_InContainer(Element);
		}
	}
}

void UScriptStruct::DestroyStruct(void* Dest, int32 ArrayDim) const
{
	const int32 Size = GetStructureSize();
	for (int32 Index = 0; Index < ArrayDim; ++Index)
	{
		uint8* Element = static_cast<uint8*>(Dest) + Index * Size;
		if (CppStructOps)
		{
			CppStructOps->Destruct(Element);
			continue;
		}
		for (FProperty* Property = PropertyLink; Property; Property = Property->PropertyLinkNext)
		{
			Property->DestroyValue_InContainer(Element);
		}
	}
}

void UScriptStruct::CopyScriptStruct(void* Dest, const void* Src, int32 ArrayDim) const
{
	const int32 Size = GetStructureSize();
	for (int32 Index = 0; Index < ArrayDim; ++Index)
	{
		uint8* To = static_cast<uint8*>(Dest) + Index * Size;
		const uint8* From = static_cast<const uint8*>(Src) + Index * Size;
		if (CppStructOps)
		{
			CppStructOps->Copy(To, From);
			continue;
		}
		for (FProperty* Property = PropertyLink; Property; Property = Property->PropertyLinkNext)
		{
			Property->CopyCompleteValue_InContainer(To, From);
		}
	}
}

void UScriptStruct::ClearScriptStruct(void* Dest, int32 ArrayDim) const
{
	DestroyStruct(Dest, ArrayDim);
	InitializeStruct(Dest, ArrayDim);
}

bool UScriptStruct::CompareScriptStruct(const void* A, const void* B, uint32 PortFlags) const
{
	if (!B)
	{
		return false;
	}
	if (CppStructOps && CppStructOps->Identical)
	{
		return CppStructOps->Identical(A, B, PortFlags);
	}
	for (FProperty* Property = PropertyLink; Property; Property = Property->PropertyLinkNext)
	{
		for (int32 Index = 0; Index < Property->ArrayDim; ++Index)
		{
			if (!Property->Identical_InContainer(A, B, Index, PortFlags))
			{
				return false;
			}
		}
	}
	return true;
}

void UScriptStruct::ExportText(FString& ValueStr, const void* Value, const void* Defaults, UObject* OwnerObject, int32 PortFlags,
	UObject* ExportRootScope, bool bAllowNativeOverride) const
{
	if (bAllowNativeOverride && CppStructOps && CppStructOps->ExportTextItem
		&& CppStructOps->ExportTextItem(ValueStr, Value, Defaults, OwnerObject, PortFlags, ExportRootScope))
	{
		return;
	}
	if (StructFlags & STRUCT_Atomic)
	{
		// Compared with itself, every member is written.
		Defaults = Value;
	}
	int32 Count = 0;
	for (FProperty* Property = PropertyLink; Property; Property = Property->PropertyLinkNext)
	{
		if (!Property->ShouldPort(PortFlags))
		{
			continue;
		}
		for (int32 Index = 0; Index < Property->ArrayDim; ++Index)
		{
			FString InnerValue;
			if (!Property->ExportText_InContainer(Index, InnerValue, Value, Defaults, OwnerObject, PortFlags | PPF_Delimited, ExportRootScope))
			{
				continue;
			}
			ValueStr += ++Count == 1 ? TEXT("(") : TEXT(",");
			ValueStr += Property->ArrayDim == 1 ? Property->GetName() : FString::Printf(TEXT("%s[%d]"), *Property->GetName(), Index);
			ValueStr += TEXT("=");
			ValueStr += InnerValue;
		}
	}
	ValueStr += Count > 0 ? TEXT(")") : TEXT("()");
}

namespace
{
	// After a member value: steps over what is left of it up to the next ',' or ')' at depth 0.
	const TCHAR* SkipRestOfMember(const TCHAR* At)
	{
		FString Ignored;
		return ReadDelimitedToken(At, Ignored);
	}
}

const TCHAR* UScriptStruct::ImportText(const TCHAR* Buffer, void* Value, UObject* OwnerObject, int32 PortFlags, FOutputDevice* ErrorText,
	const FString& StructName, bool bAllowNativeOverride) const
{
	if (bAllowNativeOverride && CppStructOps && CppStructOps->ImportTextItem)
	{
		const TCHAR* NativeBuffer = Buffer;
		if (CppStructOps->ImportTextItem(NativeBuffer, Value, PortFlags, OwnerObject, ErrorText))
		{
			return NativeBuffer;
		}
	}
	const TCHAR* At = SkipWhitespace(Buffer);
	if (*At != TEXT('('))
	{
		if (ErrorText)
		{
			ErrorText->Logf(ELogVerbosity::Warning, TEXT("ImportText (%s): Missing opening parenthesis: %s"), *StructName, Buffer);
		}
		return nullptr;
	}
	++At;
	// Parse into a copy so that a text with a broken structure leaves the value as it was.
	void* Temp = FMemory::Malloc(GetStructureSize(), GetMinAlignment());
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
		while (*At && *At != TEXT('=') && *At != TEXT('(') && *At != TEXT('[') && *At != TEXT(',') && *At != TEXT(')') && !FChar::IsWhitespace(*At))
		{
			++At;
		}
		const FString MemberName(static_cast<int32>(At - NameStart), NameStart);
		int32 ElementIndex = 0;
		if (*At == TEXT('['))
		{
			ElementIndex = FCString::Atoi(At + 1);
			while (*At && *At != TEXT(']'))
			{
				++At;
			}
			At += *At ? 1 : 0;
		}
		At = SkipWhitespace(At);
		if (MemberName.IsEmpty() || *At != TEXT('='))
		{
			if (ErrorText)
			{
				ErrorText->Logf(ELogVerbosity::Warning, TEXT("ImportText (%s): Missing '=' after member name: %s"), *StructName, NameStart);
			}
			bOk = false;
			break;
		}
		At = SkipWhitespace(At + 1);
		FProperty* Member = FindPropertyByName(FName(*MemberName, FNAME_Find));
		if (!Member)
		{
			// A struct made in the editor takes the names its author gave the fields.
			Member = CustomFindProperty(FName(*MemberName));
		}
		if (!Member || !Member->ShouldPort(PortFlags) || ElementIndex < 0 || ElementIndex >= Member->ArrayDim)
		{
			// Unknown members (renamed or removed fields) are skipped, as the engine does.
			if (ErrorText)
			{
				ErrorText->Logf(ELogVerbosity::Warning, TEXT("ImportText (%s): Unknown member %s in %s"), *StructName, *MemberName, *GetName());
			}
			At = SkipRestOfMember(At);
		}
		else
		{
			// The import stops at a member value it cannot read, or one it reads only in part ("1e3" into an
			// integer reads 1), and says so; the value is then left as it was.
			const TCHAR* ValueEnd = Member->ImportText_Direct(At, Member->ContainerPtrToValuePtr<void>(Temp, ElementIndex), OwnerObject,
				PortFlags | PPF_Delimited, ErrorText);
			if (!ValueEnd)
			{
				if (ErrorText)
				{
					ErrorText->Logf(ELogVerbosity::Warning, TEXT("ImportText (%s): Bad value for member %s: %s"), *StructName, *MemberName, At);
				}
				bOk = false;
				break;
			}
			At = SkipWhitespace(ValueEnd);
			if (*At && *At != TEXT(',') && *At != TEXT(')'))
			{
				if (ErrorText)
				{
					ErrorText->Logf(ELogVerbosity::Warning, TEXT("ImportText (%s): Unexpected text after the value of member %s: %s"), *StructName,
						*MemberName, At);
				}
				bOk = false;
				break;
			}
		}
		if (!StepOverListSeparator(At))
		{
			if (!At && ErrorText)
			{
				ErrorText->Logf(ELogVerbosity::Warning, TEXT("ImportText (%s): Missing closing parenthesis: %s"), *StructName, Buffer);
			}
			bOk = At != nullptr;
			break;
		}
	}
	if (bOk)
	{
		CopyScriptStruct(Value, Temp);
	}
	DestroyStruct(Temp);
	FMemory::Free(Temp);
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

FTopLevelAssetPath UClass::GetClassPathName() const
{
	return FTopLevelAssetPath(this);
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

const TCHAR* UClass::GetPrefixCPP() const
{
	return HasAnyCastFlag(CASTCLASS_AActor) ? TEXT("A") : TEXT("U");
}

bool UClass::ImplementsInterface(const UClass* SomeInterface) const
{
	if (!SomeInterface)
	{
		return false;
	}
	for (const UClass* Class = this; Class; Class = Class->GetSuperClass())
	{
		for (const FImplementedInterface& Implemented : Class->Interfaces)
		{
			if (Implemented.Class && Implemented.Class->IsChildOf(SomeInterface))
			{
				return true;
			}
		}
	}
	return false;
}

void* UClass::GetInterfaceAddress(UObject* Object, const UClass* SomeInterface) const
{
	if (!Object || !SomeInterface)
	{
		return nullptr;
	}
	for (const UClass* Class = this; Class; Class = Class->GetSuperClass())
	{
		for (const FImplementedInterface& Implemented : Class->Interfaces)
		{
			if (Implemented.Class && Implemented.Class->IsChildOf(SomeInterface))
			{
				return Implemented.GetInterfaceAddress ? Implemented.GetInterfaceAddress(Object)
													   : static_cast<uint8*>(static_cast<void*>(Object)) + Implemented.PointerOffset;
			}
		}
	}
	return nullptr;
}

// ---- UEnum ----

bool UEnum::SetEnums(TArray<TPair<FName, int64>>& InNames, ECppForm InCppForm, bool bAddMaxKeyIfMissing)
{
	Names = InNames;
	CppForm = InCppForm;
	if (bAddMaxKeyIfMissing && !ContainsExistingMax())
	{
		int64 MaxValue = -1;
		for (const TPair<FName, int64>& Entry : Names)
		{
			MaxValue = FMath::Max(MaxValue, Entry.Value);
		}
		Names.Add(TPair<FName, int64>(FName(*GenerateFullEnumName(*(GenerateEnumPrefix() + TEXT("_MAX")))), MaxValue + 1));
	}
	return true;
}

FString UEnum::GenerateEnumPrefix() const
{
	FString Prefix;
	if (Names.Num() > 0)
	{
		Prefix = Names[0].Key.ToString();
		for (int32 Index = 1; Index < Names.Num(); ++Index)
		{
			const FString Name = Names[Index].Key.ToString();
			int32 Common = 0;
			while (Common < Prefix.Len() && Common < Name.Len() && Prefix[Common] == Name[Common])
			{
				++Common;
			}
			Prefix.LeftInline(Common);
		}
		int32 Underscore = INDEX_NONE;
		if (Prefix.FindLastChar(TEXT('_'), Underscore) && Underscore > 0)
		{
			Prefix.LeftInline(Underscore);
		}
		else
		{
			// Names without the engine's prefix notation: the _MAX entry takes the enum's name.
			Prefix.Reset();
		}
	}
	return Prefix.IsEmpty() ? GetName() : Prefix;
}

FString UEnum::GenerateFullEnumName(const TCHAR* InEnumName) const
{
	return CppForm == ECppForm::Regular ? FString(InEnumName) : GetName() + TEXT("::") + InEnumName;
}

bool UEnum::ContainsExistingMax() const
{
	const FName MaxName(*GenerateFullEnumName(*(GenerateEnumPrefix() + TEXT("_MAX"))), FNAME_Find);
	if (MaxName.IsNone())
	{
		return false;
	}
	for (const TPair<FName, int64>& Entry : Names)
	{
		if (Entry.Key == MaxName)
		{
			return true;
		}
	}
	return false;
}

FString UEnum::GetAuthoredNameStringByIndex(int32 Index) const
{
	return GetNameStringByIndex(Index);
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

int32 UEnum::GetIndexByName(const FName InName, EGetByNameFlags Flags) const
{
	return InName.IsNone() ? INDEX_NONE : GetIndexByNameString(InName.ToString(), Flags);
}

int32 UEnum::GetIndexByNameString(const FString& SearchString, EGetByNameFlags Flags) const
{
	const ESearchCase::Type Case = EnumHasAnyFlags(Flags, EGetByNameFlags::CaseSensitive) ? ESearchCase::CaseSensitive : ESearchCase::IgnoreCase;
	const bool bCheckAuthored = EnumHasAnyFlags(Flags, EGetByNameFlags::CheckAuthoredName);
	for (int32 Index = 0; Index < Names.Num(); ++Index)
	{
		if (Names[Index].Key.ToString().Equals(SearchString, Case) || GetNameStringByIndex(Index).Equals(SearchString, Case)
			|| (bCheckAuthored && GetAuthoredNameStringByIndex(Index).Equals(SearchString, Case)))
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

int64 UEnum::GetValueByName(FName InName, EGetByNameFlags Flags) const
{
	return GetValueByIndex(GetIndexByName(InName, Flags));
}

int64 UEnum::GetValueByNameString(const FString& SearchString, EGetByNameFlags Flags) const
{
	return GetValueByIndex(GetIndexByNameString(SearchString, Flags));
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
