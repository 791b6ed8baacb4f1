// Stand-in for the engine's Materials/MaterialInterface.h: UMaterialInterface, the base of materials and
// material instances (what mesh sections, definitions and components refer to).
#pragma once

#include "CoreMinimal.h"
#include "UObject/Object.h"

#ifndef ENGINE_API
#define ENGINE_API
#endif

class UMaterial;

UCLASS(Abstract, BlueprintType)
class ENGINE_API UMaterialInterface : public UObject
{
	GENERATED_BODY()

public:
	UMaterialInterface() = default;

	// The material at the root of this one's parent chain (itself for a material).
	virtual UMaterial* GetMaterial() { return nullptr; }
	virtual const UMaterial* GetMaterial() const { return const_cast<UMaterialInterface*>(this)->GetMaterial(); }
};
