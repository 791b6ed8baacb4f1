#pragma once

#include "CoreMinimal.h"
#include "Containers/ArrayView.h"

class UMaterialInterface;

// One texture role of an imported PBR set: the parent's parameter for it, the settings an imported map of
// that role gets, the parameter's default texture and the material input it drives.
struct FImportedPbrSlot
{
	const TCHAR* Role;
	const TCHAR* ParameterName;
	int32 SamplerType;
	int32 CompressionSettings;
	bool bSRGB;
	int32 LODGroup;
	// Exactly one of these two is set.
	const TCHAR* EngineTexturePath;
	const TCHAR* GeneratedTextureName;
	FLinearColor DefaultColor;
	// MP_MAX for none.
	int32 MaterialProperty;
};

// The shared parents under which imported texture sets become material instances: built on first need,
// repaired in place each time they are asked for, saved only when a repair changed something.
namespace TessaronImportedMaterialFactory
{
	// The masked parent (blend mode Masked, two-sided) or the standard one; null when none can be had.
	UMaterialInterface* GetImportedPbrParent(bool bMasked);
	// The row of that role (any case), or null.
	const FImportedPbrSlot* FindPbrSlot(const FString& Role);
	TConstArrayView<FImportedPbrSlot> GetPbrSlotTable();
}
