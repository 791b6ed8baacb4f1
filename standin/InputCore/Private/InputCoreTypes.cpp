#include "InputCoreTypes.h"

#include "HAL/CriticalSection.h"
#include "Misc/ScopeLock.h"
#include "StandIn/Reflection.h"
#include "UObject/PropertyHelper.h"

#define STANDIN_DEFINE_KEY(Name, Flags) const FKey EKeys::Name(TEXT(#Name));
STANDIN_INPUT_KEYS(STANDIN_DEFINE_KEY)
#undef STANDIN_DEFINE_KEY
const FKey EKeys::Invalid(NAME_None);

namespace
{
	struct FKeyTable
	{
		FCriticalSection Lock;
		TMap<FName, TSharedPtr<FKeyDetails>> Details;
		TArray<FKey> Order;

		FKeyTable()
		{
#define STANDIN_ADD_KEY(Name, Flags) Add(FKeyDetails(FKey(TEXT(#Name)), FText::FromString(StandIn::Reflection::NameToDisplayString(TEXT(#Name), false)), Flags));
			STANDIN_INPUT_KEYS(STANDIN_ADD_KEY)
#undef STANDIN_ADD_KEY
		}

		void Add(const FKeyDetails& KeyDetails)
		{
			FScopeLock ScopeLock(&Lock);
			const FName Name = KeyDetails.GetKey().GetFName();
			if (!Details.Contains(Name))
			{
				Order.Add(KeyDetails.GetKey());
			}
			Details.Add(Name, MakeShared<FKeyDetails>(KeyDetails));
		}
	};

	FKeyTable& Keys()
	{
		static FKeyTable* Table = new FKeyTable();
		return *Table;
	}
}

void EKeys::AddKey(const FKeyDetails& KeyDetails)
{
	Keys().Add(KeyDetails);
}

TSharedPtr<FKeyDetails> EKeys::GetKeyDetails(const FKey Key)
{
	FKeyTable& Table = Keys();
	FScopeLock ScopeLock(&Table.Lock);
	const TSharedPtr<FKeyDetails>* Found = Table.Details.Find(Key.GetFName());
	return Found ? *Found : TSharedPtr<FKeyDetails>();
}

void EKeys::GetAllKeys(TArray<FKey>& OutKeys)
{
	FKeyTable& Table = Keys();
	FScopeLock ScopeLock(&Table.Lock);
	OutKeys = Table.Order;
}

TSharedPtr<FKeyDetails> FKey::GetDetails() const
{
	if (!KeyDetails.IsValid())
	{
		KeyDetails = EKeys::GetKeyDetails(*this);
	}
	return KeyDetails;
}

bool FKey::IsValid() const
{
	return !KeyName.IsNone() && GetDetails().IsValid();
}

FText FKey::GetDisplayName(bool bLongDisplayName) const
{
	const TSharedPtr<FKeyDetails> Details = GetDetails();
	return Details.IsValid() ? Details->GetDisplayName(bLongDisplayName) : FText::FromName(KeyName);
}

bool FKey::IsModifierKey() const
{
	return HasDetail(&FKeyDetails::IsModifierKey);
}

bool FKey::IsGamepadKey() const
{
	return HasDetail(&FKeyDetails::IsGamepadKey);
}

bool FKey::IsMouseButton() const
{
	return HasDetail(&FKeyDetails::IsMouseButton);
}

bool FKey::IsAxis1D() const
{
	return HasDetail(&FKeyDetails::IsAxis1D);
}

bool FKey::IsAxis2D() const
{
	return HasDetail(&FKeyDetails::IsAxis2D);
}

bool FKey::HasDetail(bool (FKeyDetails::*Test)() const) const
{
	const TSharedPtr<FKeyDetails> Details = GetDetails();
	return Details.IsValid() && (Details.Get()->*Test)();
}

bool FKey::ExportTextItem(FString& ValueStr, FKey const& DefaultValue, UObject* Parent, int32 PortFlags, UObject* ExportRootScope) const
{
	ValueStr += KeyName.ToString();
	return true;
}

bool FKey::ImportTextItem(const TCHAR*& Buffer, int32 PortFlags, UObject* Parent, FOutputDevice* ErrorText)
{
	FString Name;
	const TCHAR* At = FPropertyHelpers::ReadToken(Buffer, Name, true);
	if (!At)
	{
		return false;
	}
	Buffer = At;
	KeyName = FName(*Name);
	KeyDetails.Reset();
	return true;
}

STANDIN_BEGIN_STRUCT(FKey, "/Script/InputCore")
	STANDIN_TYPE_META("BlueprintType");
	STANDIN_PROPERTY(KeyName, CPF_Edit, "Category=Input");
STANDIN_END_STRUCT()
