// Stand-in for the engine's EnhancedInputSubsystems.h: a local player's Enhanced Input. Its mapping contexts
// turn pressed keys into action triggers; InjectInputForAction triggers an action directly. Each press of a
// mapped key and each injection of a value that is not zero triggers the action once (the stand-in's only
// trigger); every trigger is recorded (GetTriggersForStandIn).
#pragma once

#include "CoreMinimal.h"
#include "InputAction.h"
#include "InputActionValue.h"
#include "InputMappingContext.h"
#include "Subsystems/LocalPlayerSubsystem.h"
#include "UObject/WeakObjectPtrTemplates.h"

class UInputModifier;
class UInputTrigger;

UCLASS()
class ENHANCEDINPUT_API UEnhancedInputLocalPlayerSubsystem : public ULocalPlayerSubsystem
{
	GENERATED_BODY()

public:
	void AddMappingContext(const UInputMappingContext* MappingContext, int32 Priority);
	void InjectInputForAction(const UInputAction* Action, FInputActionValue RawValue, const TArray<UInputModifier*>& Modifiers = {},
		const TArray<UInputTrigger*>& Triggers = {});

	bool InputKeyForStandIn(const FKey& Key, EInputEvent Event) override;

	struct FTriggerRecord
	{
		TWeakObjectPtr<const UInputAction> Action;
		FString ActionPath;
		FInputActionValue Value;
		// True for InjectInputForAction, false for a mapped key.
		bool bInjected = false;
	};
	// Stand-in only: every injection (also of a zero value) and every trigger, in order.
	const TArray<FTriggerRecord>& GetInjectionsForStandIn() const { return Injections; }
	const TArray<FTriggerRecord>& GetTriggersForStandIn() const { return Triggers; }
	// Stand-in only: what a pawn's input component bindings would hear, once per trigger.
	DECLARE_MULTICAST_DELEGATE_TwoParams(FOnTriggeredForStandIn, const UInputAction*, const FInputActionValue&);
	FOnTriggeredForStandIn OnTriggeredForStandIn;

private:
	void Trigger(const UInputAction* Action, const FInputActionValue& Value, bool bInjected);

	TArray<const UInputMappingContext*> MappingContexts;
	TArray<FTriggerRecord> Injections;
	TArray<FTriggerRecord> Triggers;
};
