// Attributes, attribute sets and the ability system component's attribute values and change events.
#include "AbilitySystemComponent.h"
#include "AbilitySystemGlobals.h"
#include "GameFramework/Actor.h"
#include "AbilitySystemInterface.h"
#include "AttributeSet.h"
#include "Modules/ModuleManager.h"
#include "StandIn/Reflection.h"

STANDIN_BEGIN_STRUCT(FGameplayAttributeData, "/Script/GameplayAbilities")
	STANDIN_PROPERTY(BaseValue, CPF_BlueprintVisible | CPF_BlueprintReadOnly, "Category=Attribute");
	STANDIN_PROPERTY(CurrentValue, CPF_BlueprintVisible | CPF_BlueprintReadOnly, "Category=Attribute");
STANDIN_END_STRUCT()

STANDIN_BEGIN_STRUCT(FGameplayAttribute, "/Script/GameplayAbilities")
STANDIN_END_STRUCT()

STANDIN_BEGIN_CLASS(UAttributeSet, UObject, "/Script/GameplayAbilities")
	STANDIN_CLASS_FLAGS(CLASS_Abstract | CLASS_DefaultToInstanced);
STANDIN_END_CLASS()

STANDIN_BEGIN_INTERFACE(UAbilitySystemInterface, IAbilitySystemInterface, "/Script/GameplayAbilities")
STANDIN_END_INTERFACE()

STANDIN_BEGIN_CLASS(UAbilitySystemComponent, UActorComponent, "/Script/GameplayAbilities")
	STANDIN_PROPERTY(SpawnedAttributes, CPF_Transient);
STANDIN_END_CLASS()

STANDIN_BEGIN_CLASS(UAbilitySystemGlobals, UObject, "/Script/GameplayAbilities")
STANDIN_END_CLASS()

IMPLEMENT_MODULE(FDefaultModuleImpl, GameplayAbilities)

UAbilitySystemComponent* UAbilitySystemGlobals::GetAbilitySystemComponentFromActor(const AActor* Actor, bool LookForComponent)
{
	if (!Actor)
	{
		return nullptr;
	}
	AActor* Mutable = const_cast<AActor*>(Actor);
	if (const IAbilitySystemInterface* Interface =
			static_cast<const IAbilitySystemInterface*>(Actor->GetClass()->GetInterfaceAddress(Mutable, UAbilitySystemInterface::StaticClass())))
	{
		return Interface->GetAbilitySystemComponent();
	}
	return LookForComponent ? Actor->FindComponentByClass<UAbilitySystemComponent>() : nullptr;
}

namespace StandInGameplayAbilities
{
	FGameplayAttributeData* DataOf(const FGameplayAttribute& Attribute, UObject* Set)
	{
		const FStructProperty* Struct = CastField<FStructProperty>(Attribute.GetUProperty());
		return Struct && Struct->Struct == FGameplayAttributeData::StaticStruct() ? Struct->ContainerPtrToValuePtr<FGameplayAttributeData>(Set) : nullptr;
	}
}

FGameplayAttribute::FGameplayAttribute(FProperty* NewProperty)
	: Attribute(NewProperty)
{
}

UClass* FGameplayAttribute::GetAttributeSetClass() const
{
	return Attribute ? Attribute->GetOwnerClass() : nullptr;
}

float FGameplayAttribute::GetNumericValue(const UObject* Src) const
{
	UObject* Set = const_cast<UObject*>(Src);
	if (!Attribute || !Set)
	{
		return 0.0f;
	}
	if (const FGameplayAttributeData* Data = StandInGameplayAbilities::DataOf(*this, Set))
	{
		return Data->GetCurrentValue();
	}
	if (const FFloatProperty* Float = CastField<FFloatProperty>(Attribute))
	{
		return *Float->ContainerPtrToValuePtr<float>(Set);
	}
	return 0.0f;
}

void FGameplayAttribute::SetNumericValueChecked(float NewValue, UObject* Dest) const
{
	check(Attribute && Dest);
	if (FGameplayAttributeData* Data = StandInGameplayAbilities::DataOf(*this, Dest))
	{
		Data->SetBaseValue(NewValue);
		Data->SetCurrentValue(NewValue);
	}
	else if (const FFloatProperty* Float = CastField<FFloatProperty>(Attribute))
	{
		*Float->ContainerPtrToValuePtr<float>(Dest) = NewValue;
	}
}

UAbilitySystemComponent* UAttributeSet::GetOwningAbilitySystemComponent() const
{
	return Cast<UAbilitySystemComponent>(GetOuter());
}

FOnGameplayAttributeValueChange& UAbilitySystemComponent::GetGameplayAttributeValueChangeDelegate(FGameplayAttribute Attribute)
{
	return ValueChangeDelegates.FindOrAdd(Attribute);
}

UAttributeSet* UAbilitySystemComponent::FindSetFor(const FGameplayAttribute& Attribute) const
{
	const UClass* SetClass = Attribute.GetAttributeSetClass();
	for (UAttributeSet* Set : SpawnedAttributes)
	{
		if (Set && SetClass && Set->IsA(SetClass))
		{
			return Set;
		}
	}
	return nullptr;
}

float UAbilitySystemComponent::GetGameplayAttributeValue(FGameplayAttribute Attribute, bool& bFound) const
{
	const UAttributeSet* Set = FindSetFor(Attribute);
	bFound = Set != nullptr;
	return Set ? Attribute.GetNumericValue(Set) : 0.0f;
}

float UAbilitySystemComponent::GetNumericAttribute(const FGameplayAttribute& Attribute) const
{
	bool bFound = false;
	return GetGameplayAttributeValue(Attribute, bFound);
}

bool UAbilitySystemComponent::HasAttributeSetForAttribute(FGameplayAttribute Attribute) const
{
	return FindSetFor(Attribute) != nullptr;
}

void UAbilitySystemComponent::SetNumericAttributeBase(const FGameplayAttribute& Attribute, float NewBaseValue)
{
	UAttributeSet* Set = FindSetFor(Attribute);
	if (!Set)
	{
		return;
	}
	FOnAttributeChangeData Change;
	Change.Attribute = Attribute;
	Change.OldValue = Attribute.GetNumericValue(Set);
	Change.NewValue = NewBaseValue;
	Attribute.SetNumericValueChecked(NewBaseValue, Set);
	if (FOnGameplayAttributeValueChange* Delegate = ValueChangeDelegates.Find(Attribute))
	{
		Delegate->Broadcast(Change);
	}
}

void UAbilitySystemComponent::AddSpawnedAttribute(UAttributeSet* Attribute)
{
	if (Attribute && !SpawnedAttributes.Contains(Attribute))
	{
		SpawnedAttributes.Add(Attribute);
	}
}
