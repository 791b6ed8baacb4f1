// Stand-in only: the example project's attribute set (its game module's class), Health and MaxHealth.
#pragma once

#include "AttributeSet.h"
#include "CoreMinimal.h"

#ifndef UNREALED_API
#define UNREALED_API
#endif

UCLASS()
class UNREALED_API UDemoAttributeSet : public UAttributeSet
{
	GENERATED_BODY()

public:
	UPROPERTY(BlueprintReadOnly, Category = "Health")
	FGameplayAttributeData Health;

	UPROPERTY(BlueprintReadOnly, Category = "Health")
	FGameplayAttributeData MaxHealth;
};
