// Stand-in for the engine's Factories/MaterialInstanceConstantFactoryNew.h: makes a material instance of
// InitialParent.
#pragma once

#include "CoreMinimal.h"
#include "Factories/Factory.h"

class UMaterialInterface;

UCLASS(HideCategories = Object, MinimalAPI)
class UMaterialInstanceConstantFactoryNew : public UFactory
{
	GENERATED_BODY()

public:
	UNREALED_API UMaterialInstanceConstantFactoryNew();

	UPROPERTY()
	UMaterialInterface* InitialParent = nullptr;

	UNREALED_API UObject* FactoryCreateNew(UClass* InClass, UObject* InParent, FName InName, EObjectFlags Flags, UObject* Context,
		FFeedbackContext* Warn) override;
};
