// A heap value of one property's type, for writes that build a value aside before they replace the real one:
// initialised on construction, destroyed and freed on every way out.
#pragma once

#include "CoreMinimal.h"
#include "HAL/UnrealMemory.h"
#include "UObject/UnrealType.h"

namespace Tessaron::Reflection
{
	class FScratchValue
	{
	public:
		explicit FScratchValue(const FProperty* InProperty)
			: Property(InProperty)
			, Memory(FMemory::Malloc(InProperty->GetSize(), InProperty->GetMinAlignment()))
		{
			Property->InitializeValue(Memory);
		}
		~FScratchValue()
		{
			Property->DestroyValue(Memory);
			FMemory::Free(Memory);
		}
		FScratchValue(const FScratchValue&) = delete;
		FScratchValue& operator=(const FScratchValue&) = delete;

		void* Get() const { return Memory; }

	private:
		const FProperty* Property;
		void* Memory;
	};
}
