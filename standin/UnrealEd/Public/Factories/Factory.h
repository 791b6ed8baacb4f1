// Stand-in for the engine's Factories/Factory.h: UFactory, what makes new assets of one class.
#pragma once

#include "CoreMinimal.h"
#include "UObject/Object.h"

#ifndef UNREALED_API
#define UNREALED_API
#endif

class FFeedbackContext;

UCLASS(Abstract)
class UNREALED_API UFactory : public UObject
{
	GENERATED_BODY()

public:
	UFactory() = default;

	// Makes the new object in InParent (its package); null when it cannot.
	virtual UObject* FactoryCreateNew(UClass* InClass, UObject* InParent, FName InName, EObjectFlags Flags, UObject* Context, FFeedbackContext* Warn)
	{
		return nullptr;
	}
	virtual bool ShouldShowInNewMenu() const { return bCreateNew; }
	UClass* GetSupportedClass() const { return SupportedClass; }

	UPROPERTY()
	UClass* SupportedClass = nullptr;
	uint32 bCreateNew : 1 = false;
	uint32 bEditAfterNew : 1 = false;
};
