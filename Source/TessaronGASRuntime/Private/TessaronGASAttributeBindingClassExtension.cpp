#include "TessaronGASAttributeBindingClassExtension.h"

#include "AbilitySystemComponent.h"
#include "AbilitySystemGlobals.h"
#include "Blueprint/UserWidget.h"
#include "Blueprint/WidgetTree.h"
#include "Components/Border.h"
#include "Components/Image.h"
#include "Components/ProgressBar.h"
#include "Components/SlateWrapperTypes.h"
#include "Components/Widget.h"
#include "Engine/World.h"
#include "EngineUtils.h"
#include "GameFramework/Pawn.h"
#include "GameFramework/PlayerController.h"
#include "GameFramework/PlayerState.h"
#include "HAL/PlatformTime.h"
#include "Styling/SlateTypes.h"
#include "TessaronGASBindingFormat.h"
#include "TessaronGASRuntimeLog.h"
#include "UObject/EnumProperty.h"
#include "UObject/TextProperty.h"
#include "UObject/UnrealType.h"
#include "UObject/UObjectGlobals.h"

namespace TessaronGASAttributeBinding
{
	UClass* FindAttributeSetClass(const FString& ClassPath)
	{
		if (ClassPath.IsEmpty())
		{
			return nullptr;
		}
		if (ClassPath.StartsWith(TEXT("/")))
		{
			if (UClass* Loaded = StaticLoadClass(UObject::StaticClass(), nullptr, *ClassPath, nullptr, LOAD_NoWarn | LOAD_Quiet))
			{
				return Loaded;
			}
		}
		if (UClass* Found = FindFirstObject<UClass>(*ClassPath, EFindFirstObjectOptions::NativeFirst))
		{
			return Found;
		}
		return FindFirstObject<UClass>(*(TEXT("U") + ClassPath), EFindFirstObjectOptions::NativeFirst);
	}

	FGameplayAttribute ResolveAttribute(const FString& ClassPath, FName PropertyName)
	{
		if (PropertyName.IsNone())
		{
			return FGameplayAttribute();
		}
		UClass* Class = FindAttributeSetClass(ClassPath);
		if (!Class)
		{
			return FGameplayAttribute();
		}
		for (TFieldIterator<FProperty> It(Class, EFieldIteratorFlags::IncludeSuper); It; ++It)
		{
			if (It->GetFName() == PropertyName)
			{
				return FGameplayAttribute(*It);
			}
		}
		return FGameplayAttribute();
	}

	UAbilitySystemComponent* ComponentOf(const AActor* Actor)
	{
		if (!Actor)
		{
			return nullptr;
		}
		// The interface's component when it names one, else the first component on the actor.
		if (UAbilitySystemComponent* Named = UAbilitySystemGlobals::GetAbilitySystemComponentFromActor(Actor, false))
		{
			return Named;
		}
		return Actor->FindComponentByClass<UAbilitySystemComponent>();
	}

	UAbilitySystemComponent* ResolveOwner(const FTessaronGASAttributeBindingSpec& Spec, const UUserWidget& UserWidget)
	{
		const APlayerController* Controller = UserWidget.GetOwningPlayer();
		switch (Spec.Owner)
		{
		case ETessaronAttrBindOwner::OwningPlayerPawn:
			return Controller ? ComponentOf(Controller->GetPawn()) : nullptr;
		case ETessaronAttrBindOwner::OwningPlayerState:
			return Controller ? ComponentOf(Controller->PlayerState) : nullptr;
		case ETessaronAttrBindOwner::OwningPlayerController:
			return ComponentOf(Controller);
		case ETessaronAttrBindOwner::SelfActor:
			return ComponentOf(Cast<AActor>(UserWidget.GetOuter()));
		case ETessaronAttrBindOwner::NamedSocket:
		{
			UWorld* World = UserWidget.GetWorld();
			if (!World || Spec.OwnerSocketTag.IsNone())
			{
				return nullptr;
			}
			for (TActorIterator<AActor> It(World); It; ++It)
			{
				AActor* Actor = *It;
				if (IsValid(Actor) && Actor->ActorHasTag(Spec.OwnerSocketTag))
				{
					if (UAbilitySystemComponent* Component = ComponentOf(Actor))
					{
						return Component;
					}
				}
			}
			return nullptr;
		}
		}
		return nullptr;
	}

	// Whether a setter's parameter holds a T, as the block CallSetter builds carries it.
	template <typename T>
	struct TSetterParam;

	template <>
	struct TSetterParam<float>
	{
		static FString Name() { return TEXT("float"); }
		static bool Matches(const FProperty& Param) { return Param.IsA<FFloatProperty>(); }
	};

	template <>
	struct TSetterParam<FText>
	{
		static FString Name() { return TEXT("FText"); }
		static bool Matches(const FProperty& Param) { return Param.IsA<FTextProperty>(); }
	};

	template <>
	struct TSetterParam<FLinearColor>
	{
		static FString Name() { return TEXT("FLinearColor"); }
		static bool Matches(const FProperty& Param)
		{
			const FStructProperty* Struct = CastField<FStructProperty>(&Param);
			return Struct && Struct->Struct == TBaseStructure<FLinearColor>::Get();
		}
	};

	// An enum parameter must be that very enum (as an enum class or a byte holding it).
	template <typename TEnum>
	struct TEnumSetterParam
	{
		static FString Name() { return StaticEnum<TEnum>()->GetName(); }
		static bool Matches(const FProperty& Param)
		{
			if (const FEnumProperty* EnumParam = CastField<FEnumProperty>(&Param))
			{
				return EnumParam->GetEnum() == StaticEnum<TEnum>();
			}
			const FByteProperty* ByteParam = CastField<FByteProperty>(&Param);
			return ByteParam && ByteParam->Enum == StaticEnum<TEnum>();
		}
	};

	template <>
	struct TSetterParam<ESlateVisibility> : TEnumSetterParam<ESlateVisibility>
	{
	};

	template <>
	struct TSetterParam<ECheckBoxState> : TEnumSetterParam<ECheckBoxState>
	{
	};

	// True when the function takes exactly one T and returns nothing: the one shape whose parameter block is
	// a bare T. Anything else would read or write past the block, or read its bytes as another type.
	template <typename T>
	bool TakesOne(const UFunction& Function)
	{
		const FProperty* Only = nullptr;
		int32 Count = 0;
		for (TFieldIterator<FProperty> It(&Function); It; ++It)
		{
			if (It->HasAnyPropertyFlags(CPF_Parm))
			{
				Only = *It;
				++Count;
			}
		}
		return Count == 1 && !Only->HasAnyPropertyFlags(CPF_ReturnParm) && Only->ArrayDim == 1 && Only->GetOffset_ForUFunction() == 0
			&& Only->GetElementSize() == (int32)sizeof(T) && Function.ParmsSize == sizeof(T) && TSetterParam<T>::Matches(*Only);
	}

	// Calls the widget's setter with a block holding the one value; a widget without it is left alone, one
	// whose function of that name takes something else is warned about and left alone.
	template <typename T>
	void CallSetter(UWidget& Target, const TCHAR* FunctionName, const T& Value)
	{
		UFunction* Function = Target.FindFunction(FName(FunctionName));
		if (!Function)
		{
			return;
		}
		if (!TakesOne<T>(*Function))
		{
			UE_LOG(LogTessaronGASRuntime, Warning, TEXT("[GASBind] Apply: %s on widget '%s' (%s) does not take one %s; skipped"), FunctionName,
				*Target.GetName(), *Target.GetClass()->GetName(), *TSetterParam<T>::Name());
			return;
		}
		struct FParams
		{
			T Value;
		} Params{Value};
		static_assert(sizeof(FParams) == sizeof(T));
		Target.ProcessEvent(Function, &Params);
	}
}

void UTessaronGASAttributeBindingClassExtension::Construct(UUserWidget* UserWidget)
{
	if (!UserWidget)
	{
		return;
	}
	TArray<FRuntimeRow>& Rows = RowsByWidget.FindOrAdd(UserWidget);
	Rows.Reset();
	Rows.SetNum(Bindings.Num());
	for (int32 Index = 0; Index < Bindings.Num(); ++Index)
	{
		BindRow(UserWidget, Index, Rows[Index]);
	}
}

void UTessaronGASAttributeBindingClassExtension::BindRow(UUserWidget* UserWidget, int32 Index, FRuntimeRow& Row)
{
	using namespace TessaronGASAttributeBinding;
	const FTessaronGASAttributeBindingSpec& Spec = Bindings[Index];

	if (UserWidget->WidgetTree && !Spec.TargetWidgetName.IsNone())
	{
		Row.Target = UserWidget->WidgetTree->FindWidget(Spec.TargetWidgetName);
	}
	if (!Row.Target.IsValid())
	{
		UE_LOG(LogTessaronGASRuntime, Warning, TEXT("[GASBind] Widget '%s' not found in UserWidget '%s'"), *Spec.TargetWidgetName.ToString(), *UserWidget->GetName());
		return;
	}

	Row.Attribute = ResolveAttribute(Spec.AttributeSetClassPath, Spec.AttributePropertyName);
	if (!Row.Attribute.IsValid())
	{
		UE_LOG(LogTessaronGASRuntime, Warning, TEXT("[GASBind] Attribute %s.%s could not be resolved"), *Spec.AttributeSetClassPath,
			*Spec.AttributePropertyName.ToString());
		return;
	}
	if (!Spec.MaxAttributePropertyName.IsNone())
	{
		Row.MaxAttribute = ResolveAttribute(Spec.MaxAttributeSetClassPath.IsEmpty() ? Spec.AttributeSetClassPath : Spec.MaxAttributeSetClassPath,
			Spec.MaxAttributePropertyName);
	}

	UAbilitySystemComponent* Component = ResolveOwner(Spec, *UserWidget);
	if (!Component)
	{
		if (Row.FirstOwnerAttempt == 0.0)
		{
			Row.FirstOwnerAttempt = FPlatformTime::Seconds();
		}
		UE_LOG(LogTessaronGASRuntime, Verbose, TEXT("[GASBind] ApplyValue: owner not yet resolved for widget=%s; deferring (binding %s -> %s)"),
			*Spec.TargetWidgetName.ToString(), *Spec.TargetWidgetName.ToString(), *Spec.AttributePropertyName.ToString());
		return;
	}

	Row.OwnerComponent = Component;
	const TWeakObjectPtr<UUserWidget> WeakWidget(UserWidget);
	Row.ValueRegistration = Component->GetGameplayAttributeValueChangeDelegate(Row.Attribute)
								.AddUObject(this, &UTessaronGASAttributeBindingClassExtension::HandleAttributeChanged, WeakWidget, Index);
	if (Row.MaxAttribute.IsValid())
	{
		Row.MaxRegistration = Component->GetGameplayAttributeValueChangeDelegate(Row.MaxAttribute)
								  .AddUObject(this, &UTessaronGASAttributeBindingClassExtension::HandleAttributeChanged, WeakWidget, Index);
	}

	Row.CurrentValue = Component->GetGameplayAttributeValue(Row.Attribute, Row.bValueFound);
	if (Row.MaxAttribute.IsValid())
	{
		bool bMaxFound = false;
		const float Max = Component->GetGameplayAttributeValue(Row.MaxAttribute, bMaxFound);
		Row.MaxValue = bMaxFound ? Max : 1.0f;
	}
	Row.ShownValue = Row.CurrentValue;
	if (Row.bValueFound)
	{
		ApplyValue(Spec, Row);
	}
}

void UTessaronGASAttributeBindingClassExtension::HandleAttributeChanged(const FOnAttributeChangeData& Change, TWeakObjectPtr<UUserWidget> WeakWidget, int32 Index)
{
	// A widget on its way out (garbage, not yet collected) counts as gone.
	UUserWidget* UserWidget = WeakWidget.Get();
	TArray<FRuntimeRow>* Rows = IsValid(UserWidget) ? RowsByWidget.Find(WeakWidget) : nullptr;
	if (!Rows || !Rows->IsValidIndex(Index) || !Bindings.IsValidIndex(Index))
	{
		return;
	}
	FRuntimeRow& Row = (*Rows)[Index];
	if (Row.MaxAttribute.IsValid() && Change.Attribute == Row.MaxAttribute)
	{
		Row.MaxValue = Change.NewValue;
	}
	else
	{
		Row.CurrentValue = Change.NewValue;
	}
	// No per-frame step moves a smoothed value yet, so every policy shows the value at once; SmoothingSpeed
	// stays stored for when one exists.
	Row.ShownValue = Row.CurrentValue;
	ApplyValue(Bindings[Index], Row);
}

void UTessaronGASAttributeBindingClassExtension::ApplyValue(const FTessaronGASAttributeBindingSpec& Spec, const FRuntimeRow& Row) const
{
	using namespace TessaronGASAttributeBinding;
	UWidget* Target = Row.Target.Get();
	if (!IsValid(Target))
	{
		return;
	}
	const float Value = Row.ShownValue;
	const float Max = Row.MaxValue > 0.0f ? Row.MaxValue : 1.0f;
	const float Ratio = FMath::Clamp(Value / Max, 0.0f, 1.0f);
	const float Unit = FMath::Clamp(Value, 0.0f, 1.0f);
	const float Fraction = Row.MaxAttribute.IsValid() ? Ratio : Unit;
	UE_LOG(LogTessaronGASRuntime, Verbose, TEXT("[GASBind] ApplyValue: widget=%s property=%s attr=%s.%s raw_value=%.4f max=%.4f ratio=%.4f"), *Target->GetName(),
		*Spec.TargetPropertyName.ToString(), *Spec.AttributeSetClassPath, *Spec.AttributePropertyName.ToString(), Value, Max, Ratio);

	const FString Property = Spec.TargetPropertyName.ToString();
	const auto Is = [&Property](const TCHAR* Name) { return Property.Equals(Name, ESearchCase::IgnoreCase); };
	const float Threshold = TessaronGASBindingFormat::Threshold(Spec);
	if (Is(TEXT("Percent")) && Target->IsA<UProgressBar>())
	{
		CallSetter(*Target, TEXT("SetPercent"), Fraction);
	}
	else if (Is(TEXT("Text")))
	{
		CallSetter(*Target, TEXT("SetText"), FText::FromString(TessaronGASBindingFormat::FormatText(Spec, Value, Max)));
	}
	else if (Is(TEXT("ColorAndOpacity")) && Target->IsA<UImage>())
	{
		CallSetter(*Target, TEXT("SetColorAndOpacity"), TessaronGASBindingFormat::GradientColor(Spec, Ratio));
	}
	else if (Is(TEXT("BrushColor")) && Target->IsA<UBorder>())
	{
		CallSetter(*Target, TEXT("SetBrushColor"), TessaronGASBindingFormat::GradientColor(Spec, Ratio));
	}
	else if (Is(TEXT("RenderOpacity")))
	{
		CallSetter(*Target, TEXT("SetRenderOpacity"), Fraction);
	}
	else if (Is(TEXT("Visibility")))
	{
		CallSetter(*Target, TEXT("SetVisibility"), Value > Threshold ? ESlateVisibility::Visible : ESlateVisibility::Collapsed);
	}
	else if (Is(TEXT("Value")))
	{
		CallSetter(*Target, TEXT("SetValue"), Value);
	}
	else if (Is(TEXT("CheckedState")))
	{
		CallSetter(*Target, TEXT("SetCheckedState"),
			Value > Threshold ? ECheckBoxState::Checked : (Value <= 0.0f ? ECheckBoxState::Unchecked : ECheckBoxState::Undetermined));
	}
	else
	{
		UE_LOG(LogTessaronGASRuntime, Warning, TEXT("[GASBind] Apply: unhandled property '%s' on widget '%s' (%s)"), *Property, *Target->GetName(),
			*Target->GetClass()->GetName());
	}
}

void UTessaronGASAttributeBindingClassExtension::Destruct(UUserWidget* UserWidget)
{
	if (!UserWidget)
	{
		return;
	}
	const TWeakObjectPtr<UUserWidget> Key(UserWidget);
	if (TArray<FRuntimeRow>* Rows = RowsByWidget.Find(Key))
	{
		for (FRuntimeRow& Row : *Rows)
		{
			UAbilitySystemComponent* Component = Row.OwnerComponent.Get();
			if (!Component)
			{
				continue;
			}
			if (Row.ValueRegistration.IsValid() && Row.Attribute.IsValid())
			{
				Component->GetGameplayAttributeValueChangeDelegate(Row.Attribute).Remove(Row.ValueRegistration);
			}
			if (Row.MaxRegistration.IsValid() && Row.MaxAttribute.IsValid())
			{
				Component->GetGameplayAttributeValueChangeDelegate(Row.MaxAttribute).Remove(Row.MaxRegistration);
			}
		}
	}
	RowsByWidget.Remove(Key);
}
