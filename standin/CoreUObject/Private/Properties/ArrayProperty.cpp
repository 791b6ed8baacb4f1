/*
 * Names, exports, imports and compares reflected array values, and provides the helper that edits
 * an array's storage when the element type is known only at run time. The property owns Inner,
 * which describes one element and does the per-element work. The helper takes raw storage from
 * Property->Ops and element size and construction from Inner. Added elements are built in
 * InsertValues, except in the uninitialized variants, whose callers must construct the new slots
 * before anything reads them.
 */
#include "UObject/UnrealType.h"

#include "Properties/ContainerText.h"
#include "Properties/ScratchValue.h"

IMPLEMENT_FIELD(FArrayProperty)

using namespace StandIn::Reflection;

FArrayProperty::FArrayProperty(FFieldVariant InOwner, const FName& InName, EPropertyFlags InFlags, int32 InOffset, int32 InSize, int32 InAlignment,
	const FArrayOps& InOps)
	: TContainerPropertyBase(InOwner, InName, (EPropertyFlags)(InFlags | CPF_ZeroConstructor), InOffset, InSize, InAlignment, InOps)
{
}

FArrayProperty::~FArrayProperty()
{
	delete Inner;
}

FString FArrayProperty::GetCPPType(FString* ExtendedTypeText, uint32 CPPExportFlags) const
{
	// The template argument goes out separately from the returned name: for a native bool Inner
	// the caller gets "TArray" plus "<bool>".
	if (ExtendedTypeText && Inner)
	{
		FString InnerExtended;
		const FString InnerType = Inner->GetCPPType(&InnerExtended);
		*ExtendedTypeText = FString::Printf(TEXT("<%s%s>"), *InnerType, *InnerExtended);
	}
	return TEXT("TArray");
}

void FArrayProperty::ExportTextItem_Direct(FString& ValueStr, const void* PropertyValue, const void* DefaultValue, UObject* Parent,
	int32 PortFlags, UObject* ExportRootScope) const
{
	FScriptArrayHelper Helper(this, PropertyValue);
	const FExportDefaults StructDefaults(Inner);
	TOptional<FScriptArrayHelper> DefaultHelper;
	if (DefaultValue)
	{
		DefaultHelper.Emplace(this, DefaultValue);
	}
	ValueStr += TEXT("(");
	for (int32 Index = 0; Index < Helper.Num(); ++Index)
	{
		if (Index > 0)
		{
			ValueStr += TEXT(",");
		}
		// With three elements against a two-element default array, indices 0 and 1 use their
		// counterparts and index 2 falls back to StructDefaults.
		const void* ElementDefault = DefaultHelper && DefaultHelper->IsValidIndex(Index) ? DefaultHelper->GetRawPtr(Index) : StructDefaults.Get();
		Inner->ExportTextItem_Direct(ValueStr, Helper.GetRawPtr(Index), ElementDefault, Parent, PortFlags | PPF_Delimited, ExportRootScope);
	}
	ValueStr += TEXT(")");
}

const TCHAR* FArrayProperty::ImportTextValue(const TCHAR* Buffer, void* Data, UObject* OwnerObject, int32 PortFlags, FOutputDevice* ErrorText) const
{
	// Parsing fills a scratch array, so a malformed list leaves Data as it was.
	const FScratchValue Scratch(this);
	FScriptArrayHelper Helper(this, Scratch.Get());
	const TCHAR* End = ParseParenthesisedList(Buffer, [&](const TCHAR* At) {
		// Add first and fetch the pointer afterwards, since growing can move the storage.
		const int32 Index = Helper.AddValue();
		return Inner->ImportText_Direct(At, Helper.GetRawPtr(Index), OwnerObject, PortFlags | PPF_Delimited, ErrorText);
	});
	if (End)
	{
		CopySingleValue(Data, Scratch.Get());
	}
	return End;
}

bool FArrayProperty::Identical(const void* A, const void* B, uint32 PortFlags) const
{
	FScriptArrayHelper Left(this, A);
	// A null B stands for an empty array.
	if (!B)
	{
		return Left.Num() == 0;
	}
	FScriptArrayHelper Right(this, B);
	if (Left.Num() != Right.Num())
	{
		return false;
	}
	for (int32 Index = 0; Index < Left.Num(); ++Index)
	{
		if (!Inner->Identical(Left.GetRawPtr(Index), Right.GetRawPtr(Index), PortFlags))
		{
			return false;
		}
	}
	return true;
}

// ---- Helper ----

uint8* FScriptArrayHelper::GetRawPtr(int32 Index) const
{
	// Widening Index before multiplying keeps large offsets out of 32-bit arithmetic: 300,000,000
	// elements of 16 bytes already exceed int32. The index is not range-checked here.
	return Property->Ops.GetData(Array) + (SIZE_T)Index * Property->Inner->ElementSize;
}

int32 FScriptArrayHelper::AddValues(int32 Count)
{
	const int32 First = Num();
	InsertValues(First, Count);
	return First;
}

int32 FScriptArrayHelper::AddUninitializedValues(int32 Count)
{
	const int32 First = Num();
	Property->Ops.InsertUninitialized(Array, First, Count);
	return First;
}

void FScriptArrayHelper::InsertValues(int32 Index, int32 Count)
{
	// Elements are built by the inner property (not the C++ default), as in the engine.
	Property->Ops.InsertUninitialized(Array, Index, Count);
	for (int32 At = Index; At < Index + Count; ++At)
	{
		Property->Inner->InitializeValue(GetRawPtr(At));
	}
}

void FScriptArrayHelper::EmptyAndAddValues(int32 Count)
{
	EmptyValues(Count);
	AddValues(Count);
}

void FScriptArrayHelper::EmptyAndAddUninitializedValues(int32 Count)
{
	EmptyValues(Count);
	AddUninitializedValues(Count);
}

bool FScriptArrayHelper::ExpandForIndex(int32 Index)
{
	if (Index < Num())
	{
		return false;
	}
	// With Num() at 2 and Index 5 this adds 4 elements, making 5 the last valid index.
	AddValues(Index - Num() + 1);
	return true;
}

void FScriptArrayHelper::Resize(int32 NewNum)
{
	const int32 Current = Num();
	// Shrinking drops the tail: going from 5 to 3 removes 2 elements starting at index 3. An equal
	// size changes nothing.
	if (NewNum > Current)
	{
		AddValues(NewNum - Current);
	}
	else if (NewNum < Current)
	{
		RemoveValues(NewNum, Current - NewNum);
	}
}
