// UMG widgets: the widgets whose setters are reached by name, user widgets with their trees, and widget
// blueprint classes with their extensions.
#include "Blueprint/UserWidget.h"
#include "Blueprint/WidgetBlueprintGeneratedClass.h"
#include "Blueprint/WidgetTree.h"
#include "Components/Border.h"
#include "Components/CheckBox.h"
#include "Components/Image.h"
#include "Components/ProgressBar.h"
#include "Components/Slider.h"
#include "Components/TextBlock.h"
#include "Engine/World.h"
#include "GameFramework/PlayerController.h"
#include "Modules/ModuleManager.h"
#include "StandIn/Reflection.h"
#include "StandIn/WidgetBlueprints.h"
#include "UObject/Package.h"
#include "UObject/UObjectGlobals.h"

STANDIN_BEGIN_ENUM(ESlateVisibility, "/Script/UMG")
	STANDIN_ENUM_VALUE(Visible);
	STANDIN_ENUM_VALUE(Collapsed);
	STANDIN_ENUM_VALUE(Hidden);
	STANDIN_ENUM_VALUE(HitTestInvisible, "DisplayName=Not Hit-Testable (Self & All Children)");
	STANDIN_ENUM_VALUE(SelfHitTestInvisible, "DisplayName=Not Hit-Testable (Self Only)");
STANDIN_END_ENUM()

STANDIN_BEGIN_ENUM(ECheckBoxState, "/Script/SlateCore")
	STANDIN_ENUM_VALUE(Unchecked);
	STANDIN_ENUM_VALUE(Checked);
	STANDIN_ENUM_VALUE(Undetermined);
STANDIN_END_ENUM()

STANDIN_BEGIN_CLASS(UWidget, UObject, "/Script/UMG")
	STANDIN_CLASS_FLAGS(CLASS_Abstract);
	STANDIN_PROPERTY(RenderOpacity, CPF_Edit | CPF_BlueprintVisible | CPF_BlueprintReadOnly, "Category=Rendering");
	STANDIN_PROPERTY(Visibility, CPF_Edit | CPF_BlueprintVisible | CPF_BlueprintReadOnly, "Category=Behavior");
	STANDIN_FUNCTION_PARAMS(SetRenderOpacity, FUNC_BlueprintCallable | FUNC_Public, ({"InOpacity"}), "Category=Widget");
	STANDIN_FUNCTION_PARAMS(SetVisibility, FUNC_BlueprintCallable | FUNC_Public, ({"InVisibility"}), "Category=Widget");
STANDIN_END_CLASS()

STANDIN_BEGIN_CLASS(UProgressBar, UWidget, "/Script/UMG")
	STANDIN_PROPERTY(Percent, CPF_Edit | CPF_BlueprintVisible | CPF_BlueprintReadOnly, "Category=Progress");
	STANDIN_FUNCTION_PARAMS(SetPercent, FUNC_BlueprintCallable | FUNC_Public, ({"InPercent"}), "Category=Progress");
STANDIN_END_CLASS()

STANDIN_BEGIN_CLASS(USlider, UWidget, "/Script/UMG")
	STANDIN_PROPERTY(Value, CPF_Edit | CPF_BlueprintVisible | CPF_BlueprintReadOnly, "Category=Appearance");
	STANDIN_FUNCTION_PARAMS(SetValue, FUNC_BlueprintCallable | FUNC_Public, ({"InValue"}), "Category=Behavior");
STANDIN_END_CLASS()

STANDIN_BEGIN_CLASS(UTextBlock, UWidget, "/Script/UMG")
	STANDIN_PROPERTY(Text, CPF_Edit | CPF_BlueprintVisible | CPF_BlueprintReadOnly, "Category=Content");
	STANDIN_FUNCTION_PARAMS(SetText, FUNC_BlueprintCallable | FUNC_Public, ({"InText"}), "Category=Appearance");
STANDIN_END_CLASS()

STANDIN_BEGIN_CLASS(UImage, UWidget, "/Script/UMG")
	STANDIN_PROPERTY(ColorAndOpacity, CPF_Edit | CPF_BlueprintVisible | CPF_BlueprintReadOnly, "Category=Appearance");
	STANDIN_FUNCTION_PARAMS(SetColorAndOpacity, FUNC_BlueprintCallable | FUNC_Public, ({"InColorAndOpacity"}), "Category=Appearance");
STANDIN_END_CLASS()

STANDIN_BEGIN_CLASS(UBorder, UWidget, "/Script/UMG")
	STANDIN_PROPERTY(BrushColor, CPF_Edit | CPF_BlueprintVisible | CPF_BlueprintReadOnly, "Category=Appearance");
	STANDIN_FUNCTION_PARAMS(SetBrushColor, FUNC_BlueprintCallable | FUNC_Public, ({"Color"}), "Category=Appearance");
STANDIN_END_CLASS()

STANDIN_BEGIN_CLASS(UCheckBox, UWidget, "/Script/UMG")
	STANDIN_PROPERTY(CheckedState, CPF_Edit | CPF_BlueprintVisible | CPF_BlueprintReadOnly, "Category=Appearance");
	STANDIN_FUNCTION_PARAMS(SetCheckedState, FUNC_BlueprintCallable | FUNC_Public, ({"InCheckedState"}), "Category=Widget");
STANDIN_END_CLASS()

STANDIN_BEGIN_CLASS(UWidgetTree, UObject, "/Script/UMG")
	STANDIN_PROPERTY(AllWidgetsForStandIn, CPF_Transient);
STANDIN_END_CLASS()

STANDIN_BEGIN_CLASS(UUserWidget, UWidget, "/Script/UMG")
	STANDIN_CLASS_FLAGS(CLASS_Abstract);
	STANDIN_PROPERTY(WidgetTree, CPF_Transient);
	STANDIN_PROPERTY(OwningPlayer, CPF_Transient);
STANDIN_END_CLASS()

STANDIN_BEGIN_CLASS(UWidgetBlueprintGeneratedClassExtension, UObject, "/Script/UMG")
	STANDIN_CLASS_FLAGS(CLASS_Abstract);
STANDIN_END_CLASS()

STANDIN_BEGIN_CLASS(UWidgetBlueprintGeneratedClass, UBlueprintGeneratedClass, "/Script/UMG")
	STANDIN_PROPERTY(Extensions, CPF_None);
STANDIN_END_CLASS()

IMPLEMENT_MODULE(FDefaultModuleImpl, UMG)

UWidget* UWidgetTree::FindWidget(const FName& Name) const
{
	if (Name.IsNone())
	{
		return nullptr;
	}
	for (UWidget* Widget : AllWidgetsForStandIn)
	{
		if (IsValid(Widget) && Widget->GetFName() == Name)
		{
			return Widget;
		}
	}
	return nullptr;
}

void UWidgetBlueprintGeneratedClass::ForEachExtension(TFunctionRef<void(UWidgetBlueprintGeneratedClassExtension*)> InFunction) const
{
	for (UWidgetBlueprintGeneratedClassExtension* Extension : Extensions)
	{
		if (Extension)
		{
			InFunction(Extension);
		}
	}
}

UWorld* UUserWidget::GetWorld() const
{
	if (OwningPlayer)
	{
		return OwningPlayer->GetWorld();
	}
	return UWidget::GetWorld();
}

namespace StandInUserWidget
{
	// The extensions of every widget blueprint class from the widget's own class up.
	void ForEachClassExtension(const UUserWidget& Widget, TFunctionRef<void(UWidgetBlueprintGeneratedClassExtension*)> Function)
	{
		for (const UClass* Class = Widget.GetClass(); Class; Class = Class->GetSuperClass())
		{
			if (const UWidgetBlueprintGeneratedClass* Generated = Cast<UWidgetBlueprintGeneratedClass>(Class))
			{
				Generated->ForEachExtension(Function);
			}
		}
	}
}

void UUserWidget::AddToViewport(int32 ZOrder)
{
	if (!bConstructedForStandIn)
	{
		bConstructedForStandIn = true;
		NativeConstruct();
	}
}

void UUserWidget::RemoveFromParent()
{
	if (bConstructedForStandIn)
	{
		bConstructedForStandIn = false;
		NativeDestruct();
	}
}

void UUserWidget::NativeConstruct()
{
	StandInUserWidget::ForEachClassExtension(*this, [this](UWidgetBlueprintGeneratedClassExtension* Extension) { Extension->Construct(this); });
}

void UUserWidget::NativeDestruct()
{
	StandInUserWidget::ForEachClassExtension(*this, [this](UWidgetBlueprintGeneratedClassExtension* Extension) { Extension->Destruct(this); });
}

UUserWidget* CreateWidget(APlayerController* OwningPlayer, TSubclassOf<UUserWidget> UserWidgetClass, FName WidgetName)
{
	UClass* Class = UserWidgetClass.Get();
	if (!Class || Class->HasAnyClassFlags(CLASS_Abstract))
	{
		return nullptr;
	}
	UObject* Outer = OwningPlayer && OwningPlayer->GetWorld() ? static_cast<UObject*>(OwningPlayer->GetWorld()) : GetTransientPackage();
	UUserWidget* Widget = NewObject<UUserWidget>(Outer, Class, WidgetName, RF_Transient);
	if (!Widget)
	{
		return nullptr;
	}
	Widget->SetOwningPlayer(OwningPlayer);
	Widget->WidgetTree = NewObject<UWidgetTree>(Widget, TEXT("WidgetTree"), RF_Transient);
	StandInUserWidget::ForEachClassExtension(*Widget, [Widget](UWidgetBlueprintGeneratedClassExtension* Extension) { Extension->Initialize(Widget); });
	return Widget;
}

namespace StandIn
{
	UWidgetBlueprintGeneratedClass* MakeWidgetBlueprintClass(UObject* Outer, const FString& Name, UClass* ParentClass)
	{
		check(ParentClass && ParentClass->IsChildOf(UUserWidget::StaticClass()));
		UWidgetBlueprintGeneratedClass* Class = NewObject<UWidgetBlueprintGeneratedClass>(Outer, FName(*(Name + TEXT("_C"))), RF_Public | RF_Transient);
		if (!Class)
		{
			return nullptr;
		}
		Class->SetSuperStruct(ParentClass);
		Class->PropertiesSize = ParentClass->PropertiesSize;
		Class->MinAlignment = ParentClass->MinAlignment;
		Class->ClassConstructor = ParentClass->ClassConstructor;
		Class->ClassFlags = (EClassFlags)(ParentClass->ClassFlags & ~(CLASS_Native | CLASS_Abstract));
		Class->ClassCastFlags = ParentClass->ClassCastFlags;
		Class->Link();
		return Class;
	}
}
