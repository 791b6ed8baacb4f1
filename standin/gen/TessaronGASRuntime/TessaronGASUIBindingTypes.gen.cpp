// Reflection of the attribute binding types (what the header tool would generate).
#include "StandIn/Reflection.h"
#include "TessaronGASAttributeBindingClassExtension.h"
#include "TessaronGASUIBindingTypes.h"

STANDIN_BEGIN_ENUM(ETessaronAttrBindOwner, "/Script/TessaronGASRuntime")
	STANDIN_ENUM_VALUE(OwningPlayerPawn, "DisplayName=Owning Player Pawn");
	STANDIN_ENUM_VALUE(OwningPlayerState, "DisplayName=Owning Player State");
	STANDIN_ENUM_VALUE(OwningPlayerController, "DisplayName=Owning Player Controller");
	STANDIN_ENUM_VALUE(SelfActor, "DisplayName=Self Actor");
	STANDIN_ENUM_VALUE(NamedSocket, "DisplayName=Named Socket / Tag");
STANDIN_END_ENUM()

STANDIN_BEGIN_ENUM(ETessaronAttrBindFormat, "/Script/TessaronGASRuntime")
	STANDIN_ENUM_VALUE(Auto, "DisplayName=Auto");
	STANDIN_ENUM_VALUE(PercentZeroOne, "DisplayName=Percent (0..1)");
	STANDIN_ENUM_VALUE(IntText, "DisplayName=Int Text");
	STANDIN_ENUM_VALUE(FloatText, "DisplayName=Float Text");
	STANDIN_ENUM_VALUE(FormatString, "DisplayName=Format String");
	STANDIN_ENUM_VALUE(Gradient, "DisplayName=Gradient");
	STANDIN_ENUM_VALUE(Threshold, "DisplayName=Threshold");
STANDIN_END_ENUM()

STANDIN_BEGIN_ENUM(ETessaronAttrBindUpdate, "/Script/TessaronGASRuntime")
	STANDIN_ENUM_VALUE(OnChange, "DisplayName=On Change");
	STANDIN_ENUM_VALUE(Tick, "DisplayName=Every Tick");
	STANDIN_ENUM_VALUE(OnChangeSmoothed, "DisplayName=On Change (Smoothed)");
STANDIN_END_ENUM()

STANDIN_BEGIN_STRUCT(FTessaronGASAttributeBindingSpec, "/Script/TessaronGASRuntime")
	STANDIN_TYPE_META("BlueprintType=true");
	STANDIN_PROPERTY(TargetWidgetName, CPF_Edit | CPF_BlueprintVisible, "Category=GAS Binding");
	STANDIN_PROPERTY(TargetPropertyName, CPF_Edit | CPF_BlueprintVisible, "Category=GAS Binding");
	STANDIN_PROPERTY(AttributeSetClassPath, CPF_Edit | CPF_BlueprintVisible, "Category=GAS Binding");
	STANDIN_PROPERTY(AttributePropertyName, CPF_Edit | CPF_BlueprintVisible, "Category=GAS Binding");
	STANDIN_PROPERTY(MaxAttributeSetClassPath, CPF_Edit | CPF_BlueprintVisible, "Category=GAS Binding");
	STANDIN_PROPERTY(MaxAttributePropertyName, CPF_Edit | CPF_BlueprintVisible, "Category=GAS Binding");
	STANDIN_PROPERTY(Owner, CPF_Edit | CPF_BlueprintVisible, "Category=GAS Binding");
	STANDIN_PROPERTY(OwnerSocketTag, CPF_Edit | CPF_BlueprintVisible, "Category=GAS Binding");
	STANDIN_PROPERTY(Format, CPF_Edit | CPF_BlueprintVisible, "Category=GAS Binding");
	STANDIN_PROPERTY(FormatPayload, CPF_Edit | CPF_BlueprintVisible, "Category=GAS Binding");
	STANDIN_PROPERTY(UpdatePolicy, CPF_Edit | CPF_BlueprintVisible, "Category=GAS Binding");
	STANDIN_PROPERTY(SmoothingSpeed, CPF_Edit | CPF_BlueprintVisible, "Category=GAS Binding", "ClampMin=0.01");
STANDIN_END_STRUCT()

STANDIN_BEGIN_CLASS(UTessaronGASAttributeBindingClassExtension, UWidgetBlueprintGeneratedClassExtension, "/Script/TessaronGASRuntime")
	STANDIN_PROPERTY(Bindings, CPF_None);
STANDIN_END_CLASS()
