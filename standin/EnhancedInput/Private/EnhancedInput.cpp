#include "EnhancedInputSubsystems.h"
#include "InputAction.h"
#include "InputMappingContext.h"
#include "StandIn/Reflection.h"

STANDIN_BEGIN_ENUM(EInputActionValueType, "/Script/EnhancedInput")
	STANDIN_ENUM_VALUE(Boolean);
	STANDIN_ENUM_VALUE(Axis1D);
	STANDIN_ENUM_VALUE(Axis2D);
	STANDIN_ENUM_VALUE(Axis3D);
STANDIN_END_ENUM()

STANDIN_BEGIN_CLASS(UInputAction, UObject, "/Script/EnhancedInput")
	STANDIN_PROPERTY(ValueType, CPF_Edit | CPF_BlueprintVisible | CPF_BlueprintReadOnly, "Category=Action");
STANDIN_END_CLASS()

STANDIN_BEGIN_CLASS(UInputMappingContext, UObject, "/Script/EnhancedInput")
STANDIN_END_CLASS()

STANDIN_BEGIN_CLASS(UEnhancedInputLocalPlayerSubsystem, ULocalPlayerSubsystem, "/Script/EnhancedInput")
STANDIN_END_CLASS()

FEnhancedActionKeyMapping& UInputMappingContext::MapKey(const UInputAction* Action, FKey ToKey)
{
	FEnhancedActionKeyMapping& Mapping = Mappings.Emplace_GetRef();
	Mapping.Action = Action;
	Mapping.Key = ToKey;
	return Mapping;
}

void UEnhancedInputLocalPlayerSubsystem::AddMappingContext(const UInputMappingContext* MappingContext, int32 Priority)
{
	if (MappingContext)
	{
		MappingContexts.AddUnique(MappingContext);
	}
}

void UEnhancedInputLocalPlayerSubsystem::InjectInputForAction(const UInputAction* Action, FInputActionValue RawValue,
	const TArray<UInputModifier*>& Modifiers, const TArray<UInputTrigger*>& InTriggers)
{
	if (!Action)
	{
		return;
	}
	Injections.Add({Action, Action->GetPathName(), RawValue, true});
	if (RawValue.IsNonZero())
	{
		Trigger(Action, RawValue, true);
	}
}

bool UEnhancedInputLocalPlayerSubsystem::InputKeyForStandIn(const FKey& Key, EInputEvent Event)
{
	bool bMapped = false;
	for (const UInputMappingContext* Context : MappingContexts)
	{
		for (const FEnhancedActionKeyMapping& Mapping : Context->GetMappings())
		{
			if (Mapping.Key == Key && IsValid(Mapping.Action))
			{
				bMapped = true;
				if (Event == IE_Pressed)
				{
					Trigger(Mapping.Action, FInputActionValue(Mapping.Action->ValueType, Mapping.ValueForStandIn), false);
				}
			}
		}
	}
	return bMapped;
}

void UEnhancedInputLocalPlayerSubsystem::Trigger(const UInputAction* Action, const FInputActionValue& Value, bool bInjected)
{
	Triggers.Add({Action, Action->GetPathName(), Value, bInjected});
	OnTriggeredForStandIn.Broadcast(Action, Value);
}
