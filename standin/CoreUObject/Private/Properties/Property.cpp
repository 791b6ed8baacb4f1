/*
 * Holds what the property kinds share: text export and import, comparison, and the lifetime of
 * values in raw memory. The InContainer forms turn a container pointer into a value pointer and
 * hand over to the direct forms. Value methods take a shortcut where the flags allow zeroing,
 * skipping destruction or copying bytes, and otherwise call the Element methods. Some work on one
 * element and others on all ArrayDim elements, so the two sorts cannot be swapped for static
 * arrays.
 */
#include "UObject/UnrealType.h"

#include "Misc/OutputDevice.h"

IMPLEMENT_FIELD(FProperty)

FProperty::FProperty(FFieldVariant InOwner, const FName& InName, EPropertyFlags InFlags, int32 InOffset, int32 InElementSize, int32 InAlignment)
	: FField(InOwner, InName)
	, ElementSize(InElementSize)
	, PropertyFlags(InFlags)
	, Offset_Internal(InOffset)
	, MinAlignment(InAlignment)
{
}

void FProperty::ExportTextItem_InContainer(FString& ValueStr, const void* Container, const void* DefaultContainer, UObject* Parent,
	int32 PortFlags, UObject* ExportRootScope) const
{
	ExportTextItem_Direct(ValueStr, ContainerPtrToValuePtr<void>(Container), ContainerPtrToValuePtrForDefaults<void>(nullptr, DefaultContainer),
		Parent, PortFlags, ExportRootScope);
}

bool FProperty::ExportText_Direct(FString& ValueStr, const void* Data, const void* Delta, UObject* Parent, int32 PortFlags,
	UObject* ExportRootScope) const
{
	// Passing the same pointer twice forces the export; otherwise a value equal to its default is
	// left out and false tells the caller that nothing was written.
	if (Data == Delta || !Identical(Data, Delta, PortFlags))
	{
		ExportTextItem_Direct(ValueStr, Data, Delta, Parent, PortFlags, ExportRootScope);
		return true;
	}
	return false;
}

bool FProperty::ExportText_InContainer(int32 Index, FString& ValueStr, const void* Container, const void* DefaultContainer, UObject* Parent,
	int32 PortFlags, UObject* ExportRootScope) const
{
	return ExportText_Direct(ValueStr, ContainerPtrToValuePtr<void>(Container, Index),
		ContainerPtrToValuePtrForDefaults<void>(nullptr, DefaultContainer, Index), Parent, PortFlags, ExportRootScope);
}

bool FProperty::ShouldPort(uint32 PortFlags) const
{
	if (GetSize() <= 0)
	{
		return false;
	}
	if (HasAnyPropertyFlags(CPF_Deprecated) && !(PortFlags & (PPF_ParsingDefaultProperties | PPF_UseDeprecatedProperties)))
	{
		return false;
	}
	// Order matters: this accepts a transient property before the copy and edit tests below can
	// turn it away.
	if (HasAnyPropertyFlags(CPF_Transient) && (PortFlags & (PPF_ParsingDefaultProperties | PPF_IncludeTransient)))
	{
		return true;
	}
	// Plain copies leave out these properties, but parsing defaults or an explicit request for
	// transients keeps them.
	if ((PortFlags & PPF_Copy) && HasAnyPropertyFlags(CPF_DuplicateTransient | CPF_TextExportTransient)
		&& !(PortFlags & (PPF_ParsingDefaultProperties | PPF_IncludeTransient)))
	{
		return false;
	}
	if ((PortFlags & PPF_PropertyWindow) && !HasAnyPropertyFlags(CPF_Edit))
	{
		return false;
	}
	return true;
}

const TCHAR* FProperty::ImportText_Direct(const TCHAR* Buffer, void* PropertyPtr, UObject* OwnerObject, int32 PortFlags, FOutputDevice* ErrorText) const
{
	// Null pointers end here as a failed import, so ImportTextValue can rely on both being set.
	if (!Buffer || !PropertyPtr)
	{
		return nullptr;
	}
	return ImportTextValue(Buffer, PropertyPtr, OwnerObject, PortFlags, ErrorText);
}

const TCHAR* FProperty::ImportText_InContainer(const TCHAR* Buffer, void* Container, UObject* OwnerObject, int32 PortFlags, FOutputDevice* ErrorText) const
{
	return ImportText_Direct(Buffer, ContainerPtrToValuePtr<void>(Container), OwnerObject, PortFlags, ErrorText);
}

bool FProperty::Identical_InContainer(const void* A, const void* B, int32 ArrayIndex, uint32 PortFlags) const
{
	// B stays null instead of being offset, because Identical reads a null B as the default value.
	return Identical(ContainerPtrToValuePtr<void>(A, ArrayIndex), B ? ContainerPtrToValuePtr<void>(B, ArrayIndex) : nullptr, PortFlags);
}

void FProperty::InitializeValue(void* Dest) const
{
	if (HasAnyPropertyFlags(CPF_ZeroConstructor))
	{
		// GetSize covers the whole static array, so no loop is needed.
		FMemory::Memzero(Dest, GetSize());
		return;
	}
	for (int32 Index = 0; Index < ArrayDim; ++Index)
	{
		// Elements lie ElementSize bytes apart: with ElementSize 4 and ArrayDim 3 the offsets are
		// 0, 4 and 8.
		InitializeElement(static_cast<uint8*>(Dest) + Index * ElementSize);
	}
}

void FProperty::DestroyValue(void* Dest) const
{
	if (HasAnyPropertyFlags(CPF_NoDestructor))
	{
		return;
	}
	for (int32 Index = 0; Index < ArrayDim; ++Index)
	{
		DestroyElement(static_cast<uint8*>(Dest) + Index * ElementSize);
	}
}

void FProperty::ClearValue(void* Data) const
{
	// Both flags are needed: zeroing a value that has a destructor would lose what it owns. Only
	// one element is cleared, unlike InitializeValue.
	if (HasAllPropertyFlags(CPF_NoDestructor | CPF_ZeroConstructor))
	{
		FMemory::Memzero(Data, ElementSize);
		return;
	}
	ClearElement(Data);
}

void FProperty::ClearElement(void* Data) const
{
	// The destructor must run first, since initialising over a live value would leak its
	// resources.
	DestroyElement(Data);
	InitializeElement(Data);
}

void FProperty::CopySingleValue(void* Dest, const void* Src) const
{
	// Copying onto itself changes nothing, and memcpy does not allow overlapping ranges.
	if (Dest == Src)
	{
		return;
	}
	if (HasAnyPropertyFlags(CPF_IsPlainOldData))
	{
		FMemory::Memcpy(Dest, Src, ElementSize);
		return;
	}
	CopyElement(Dest, Src);
}

void FProperty::CopyCompleteValue(void* Dest, const void* Src) const
{
	for (int32 Index = 0; Index < ArrayDim; ++Index)
	{
		// Goes element by element, so each one gets the self-copy test and the plain-data
		// shortcut.
		CopySingleValue(static_cast<uint8*>(Dest) + Index * ElementSize, static_cast<const uint8*>(Src) + Index * ElementSize);
	}
}

void FProperty::CopyCompleteValue_InContainer(void* Dest, const void* Src) const
{
	CopyCompleteValue(ContainerPtrToValuePtr<void>(Dest), ContainerPtrToValuePtr<void>(Src));
}
