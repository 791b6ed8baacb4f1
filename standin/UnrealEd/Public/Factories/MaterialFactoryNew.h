// Stand-in for the engine's Factories/MaterialFactoryNew.h: the factory behind "new material".
#pragma once

#include "CoreMinimal.h"
#include "Factories/Factory.h"

UCLASS(HideCategories = Object, MinimalAPI)
class UMaterialFactoryNew : public UFactory
{
	GENERATED_BODY()

public:
	UNREALED_API UMaterialFactoryNew();

	UNREALED_API UObject* FactoryCreateNew(UClass* InClass, UObject* InParent, FName InName, EObjectFlags Flags, UObject* Context,
		FFeedbackContext* Warn) override;
};
