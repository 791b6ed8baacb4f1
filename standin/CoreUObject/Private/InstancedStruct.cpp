#include "StructUtils/InstancedStruct.h"

#include "Misc/OutputDevice.h"
#include "StandIn/Reflection.h"
#include "UObject/PropertyHelper.h"
#include "UObject/UObjectGlobals.h"

void FInstancedStruct::InitializeAs(const UScriptStruct* InScriptStruct, const uint8* InStructMemory)
{
	Reset();
	if (!InScriptStruct)
	{
		return;
	}
	ScriptStruct = InScriptStruct;
	StructMemory = static_cast<uint8*>(FMemory::Malloc(FMath::Max(1, InScriptStruct->GetStructureSize()), InScriptStruct->GetMinAlignment()));
	InScriptStruct->InitializeStruct(StructMemory);
	if (InStructMemory)
	{
		InScriptStruct->CopyScriptStruct(StructMemory, InStructMemory);
	}
}

void FInstancedStruct::Reset()
{
	if (ScriptStruct && StructMemory)
	{
		ScriptStruct->DestroyStruct(StructMemory);
	}
	FMemory::Free(StructMemory);
	StructMemory = nullptr;
	ScriptStruct = nullptr;
}

bool FInstancedStruct::Identical(const FInstancedStruct* Other, uint32 PortFlags) const
{
	if (!Other || ScriptStruct != Other->ScriptStruct)
	{
		return false;
	}
	if (!IsValid() || !Other->IsValid())
	{
		return IsValid() == Other->IsValid();
	}
	return ScriptStruct->CompareScriptStruct(StructMemory, Other->StructMemory, PortFlags);
}

bool FInstancedStruct::ExportTextItem(FString& ValueStr, FInstancedStruct const& DefaultValue, UObject* Parent, int32 PortFlags,
	UObject* ExportRootScope) const
{
	if (!IsValid())
	{
		ValueStr += TEXT("None");
		return true;
	}
	ValueStr += ScriptStruct->GetPathName();
	const uint8* Defaults = DefaultValue.ScriptStruct == ScriptStruct ? DefaultValue.StructMemory : nullptr;
	ScriptStruct->ExportText(ValueStr, StructMemory, Defaults, Parent, PortFlags, ExportRootScope);
	return true;
}

bool FInstancedStruct::ImportTextItem(const TCHAR*& Buffer, int32 PortFlags, UObject* Parent, FOutputDevice* ErrorText, FArchive* InSerializingArchive)
{
	FString StructPath;
	const TCHAR* At = FPropertyHelpers::ReadToken(Buffer, StructPath, true);
	if (!At)
	{
		return false;
	}
	if (StructPath.IsEmpty() || StructPath.Equals(TEXT("None"), ESearchCase::IgnoreCase))
	{
		Buffer = At;
		Reset();
		return true;
	}
	const UScriptStruct* Struct = Cast<UScriptStruct>(StaticFindObject(UScriptStruct::StaticClass(), nullptr, *StructPath));
	if (!Struct)
	{
		Struct = Cast<UScriptStruct>(StaticLoadObject(UScriptStruct::StaticClass(), nullptr, *StructPath));
	}
	if (!Struct)
	{
		if (ErrorText)
		{
			ErrorText->Logf(ELogVerbosity::Warning, TEXT("FInstancedStruct: unknown struct type '%s'"), *StructPath);
		}
		return false;
	}
	FInstancedStruct Imported(Struct);
	const TCHAR* End = Struct->ImportText(At, Imported.StructMemory, Parent, PortFlags, ErrorText, Struct->GetName());
	if (!End)
	{
		return false;
	}
	*this = MoveTemp(Imported);
	Buffer = End;
	return true;
}

STANDIN_BEGIN_STRUCT(FInstancedStruct, "/Script/CoreUObject")
	STANDIN_TYPE_META("BlueprintType");
STANDIN_END_STRUCT()
