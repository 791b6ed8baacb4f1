#include "UObject/Field.h"

#include "UObject/Class.h"
#include "UObject/UnrealType.h"

#include <mutex>

namespace
{
	TArray<FFieldClass*>& AllFieldClasses()
	{
		static TArray<FFieldClass*>* Classes = new TArray<FFieldClass*>();
		return *Classes;
	}

	std::mutex& FieldClassesMutex()
	{
		static std::mutex Mutex;
		return Mutex;
	}

	const FString& EmptyString()
	{
		static const FString Empty;
		return Empty;
	}
}

FFieldClass::FFieldClass(const TCHAR* InName, uint64 InCastFlags, FFieldClass* InSuperClass)
	// The C++ name without its 'F' ("ArrayProperty"), as the engine names kinds.
	: Name(InName[0] == TEXT('F') ? InName + 1 : InName)
	, CastFlags(InCastFlags | (InSuperClass ? InSuperClass->CastFlags : 0))
	, SuperClass(InSuperClass)
{
	std::lock_guard<std::mutex> Lock(FieldClassesMutex());
	AllFieldClasses().Add(this);
}

bool FFieldClass::IsChildOf(const FFieldClass* InClass) const
{
	for (const FFieldClass* Class = this; Class; Class = Class->SuperClass)
	{
		if (Class == InClass)
		{
			return true;
		}
	}
	return false;
}

const TArray<FFieldClass*>& FFieldClass::GetAllFieldClasses()
{
	return AllFieldClasses();
}

FFieldClass* FField::StaticClass()
{
	static FFieldClass Class(TEXT("FField"), CASTCLASS_None, nullptr);
	return &Class;
}

FField::FField(FFieldVariant InOwner, const FName& InName, EObjectFlags InFlags)
	: Owner(InOwner)
	, NamePrivate(InName)
	, FlagsPrivate(InFlags)
{
}

FField::~FField() = default;

UObject* FField::GetOwnerUObject() const
{
	FFieldVariant At = Owner;
	while (!At.IsUObject() && At.ToField())
	{
		At = At.ToField()->Owner;
	}
	return At.ToUObject();
}

UStruct* FField::GetOwnerStruct() const
{
	return Cast<UStruct>(GetOwnerUObject());
}

UClass* FField::GetOwnerClass() const
{
	return Cast<UClass>(GetOwnerUObject());
}

FString FField::GetAuthoredName() const
{
	const UStruct* Struct = GetOwnerStruct();
	return Struct ? Struct->GetAuthoredNameForField(this) : GetName();
}

FString FField::GetPathName() const
{
	FString Prefix;
	if (Owner.IsUObject())
	{
		Prefix = Owner.ToUObject()->GetPathName();
	}
	else if (Owner.ToField())
	{
		Prefix = Owner.ToField()->GetPathName();
	}
	return Prefix.IsEmpty() ? GetName() : Prefix + TEXT(":") + GetName();
}

FString FField::GetFullName() const
{
	return GetClass()->GetName() + TEXT(" ") + GetPathName();
}

bool FField::HasMetaData(const TCHAR* Key) const
{
	return FindMetaData(Key) != nullptr;
}

bool FField::HasMetaData(const FName& Key) const
{
	return FindMetaData(Key) != nullptr;
}

const FString* FField::FindMetaData(const TCHAR* Key) const
{
	return FindMetaData(FName(Key, FNAME_Find));
}

const FString* FField::FindMetaData(const FName& Key) const
{
	return Key.IsNone() ? nullptr : MetaDataMap.Find(Key);
}

const FString& FField::GetMetaData(const TCHAR* Key) const
{
	const FString* Found = FindMetaData(Key);
	return Found ? *Found : EmptyString();
}

const FString& FField::GetMetaData(const FName& Key) const
{
	const FString* Found = FindMetaData(Key);
	return Found ? *Found : EmptyString();
}

bool FField::GetBoolMetaData(const TCHAR* Key) const
{
	return GetMetaData(Key).Equals(TEXT("true"), ESearchCase::IgnoreCase);
}

bool FField::GetBoolMetaData(const FName& Key) const
{
	return GetMetaData(Key).Equals(TEXT("true"), ESearchCase::IgnoreCase);
}

int32 FField::GetIntMetaData(const TCHAR* Key) const
{
	return FCString::Atoi(*GetMetaData(Key));
}

float FField::GetFloatMetaData(const TCHAR* Key) const
{
	return FCString::Atof(*GetMetaData(Key));
}

void FField::SetMetaData(const TCHAR* Key, const TCHAR* InValue)
{
	MetaDataMap.Add(FName(Key), FString(InValue));
}

void FField::SetMetaData(const FName& Key, FString InValue)
{
	MetaDataMap.Add(Key, MoveTemp(InValue));
}

void FField::RemoveMetaData(const TCHAR* Key)
{
	MetaDataMap.Remove(FName(Key, FNAME_Find));
}

FText FField::GetDisplayNameText() const
{
	if (const FString* DisplayName = FindMetaData(TEXT("DisplayName")))
	{
		return FText::FromString(*DisplayName);
	}
	return FText::FromString(StandIn::Reflection::NameToDisplayString(GetName(), IsA<FBoolProperty>()));
}

FText FField::GetToolTipText(bool bShortTooltip) const
{
	if (bShortTooltip)
	{
		if (const FString* Short = FindMetaData(TEXT("ShortTooltip")))
		{
			return FText::FromString(*Short);
		}
	}
	if (const FString* Tip = FindMetaData(TEXT("ToolTip")))
	{
		return FText::FromString(*Tip);
	}
	return GetDisplayNameText();
}

namespace StandIn::Reflection
{
	FString NameToDisplayString(const FString& Name, bool bIsBool)
	{
		FString Source = Name;
		if (bIsBool && Source.Len() > 1 && Source[0] == TEXT('b') && FChar::IsUpper(Source[1]))
		{
			Source.RightChopInline(1);
		}
		FString Result;
		for (int32 Index = 0; Index < Source.Len(); ++Index)
		{
			const TCHAR Ch = Source[Index];
			if (Ch == TEXT('_'))
			{
				if (!Result.IsEmpty() && !Result.EndsWith(TEXT(" ")))
				{
					Result.AppendChar(TEXT(' '));
				}
				continue;
			}
			if (Index > 0 && !Result.IsEmpty() && !Result.EndsWith(TEXT(" ")))
			{
				const TCHAR Prev = Source[Index - 1];
				const bool bNextIsLower = Index + 1 < Source.Len() && FChar::IsLower(Source[Index + 1]);
				const bool bWordStart = FChar::IsUpper(Ch) && (FChar::IsLower(Prev) || FChar::IsDigit(Prev) || (FChar::IsUpper(Prev) && bNextIsLower));
				const bool bDigitStart = FChar::IsDigit(Ch) && !FChar::IsDigit(Prev);
				if (bWordStart || bDigitStart)
				{
					Result.AppendChar(TEXT(' '));
				}
			}
			Result.AppendChar(Result.IsEmpty() ? FChar::ToUpper(Ch) : Ch);
		}
		return Result;
	}
}
