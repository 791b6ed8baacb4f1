// UMaterialInterface and UMaterial: material assets in the world model.
#include "Materials/Material.h"

#include "StandIn/PackageFiles.h"
#include "StandIn/Reflection.h"
#include "UObject/Package.h"
#include "UObject/UObjectGlobals.h"

STANDIN_BEGIN_CLASS(UMaterialInterface, UObject, "/Script/Engine")
	STANDIN_CLASS_FLAGS(CLASS_Abstract);
STANDIN_END_CLASS()

STANDIN_BEGIN_CLASS(UMaterial, UMaterialInterface, "/Script/Engine")
STANDIN_END_CLASS()

namespace MaterialsStandIn
{
	void BuildWorldGridMaterial(UPackage* Package)
	{
		NewObject<UMaterial>(Package, TEXT("WorldGridMaterial"), (EObjectFlags)(RF_Public | RF_Standalone));
	}

	const StandIn::Reflection::FAutoRegister AutoRegisterEngineMaterials([] {
		StandIn::RegisterBuiltInPackage(TEXT("/Engine/EngineMaterials/WorldGridMaterial"), &BuildWorldGridMaterial);
	});
}

UMaterial* UMaterial::GetDefaultMaterial(int32 Domain)
{
	return LoadObject<UMaterial>(nullptr, TEXT("/Engine/EngineMaterials/WorldGridMaterial.WorldGridMaterial"));
}
