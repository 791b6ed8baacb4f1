/*
 * Gives container exports a default-initialised struct to compare against; for properties that are
 * not structs, nothing is allocated and Get returns null.
 */
#include "Properties/ContainerText.h"

namespace StandIn::Reflection
{
	FExportDefaults::FExportDefaults(const FProperty* Property)
		: Struct(CastField<FStructProperty>(Property))
	{
		if (Struct)
		{
			Memory = FMemory::Malloc(Struct->GetElementSize(), Struct->GetMinAlignment());
			Struct->Struct->InitializeStruct(Memory);
		}
	}

	FExportDefaults::~FExportDefaults()
	{
		if (Struct)
		{
			Struct->Struct->DestroyStruct(Memory);
			FMemory::Free(Memory);
		}
	}
}
