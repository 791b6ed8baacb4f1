// Registration of the reflected test types.
#include "uobject_test_types.h"

#include "StandIn/Reflection.h"

STANDIN_BEGIN_ENUM(EStandInTestColour, "/Script/StandInTests")
	STANDIN_ENUM_VALUE(Red, "DisplayName=Bright Red");
	STANDIN_ENUM_VALUE(Green);
	STANDIN_ENUM_VALUE(Blue);
STANDIN_END_ENUM()

STANDIN_BEGIN_STRUCT(FStandInTestPoint, "/Script/StandInTests")
	STANDIN_PROPERTY(X, CPF_None);
	STANDIN_PROPERTY(Label, CPF_None);
STANDIN_END_STRUCT()

STANDIN_BEGIN_CLASS(UStandInTestSettings, UObject, "/Script/StandInTests")
	STANDIN_CLASS_CONFIG("StandInTest");
	STANDIN_CLASS_FLAGS(CLASS_DefaultConfig);
	STANDIN_TYPE_META("DisplayName=Stand-in Test Settings");
	STANDIN_PROPERTY(bFlag, CPF_Config | CPF_Edit, "Category=General");
	STANDIN_PROPERTY(Count, CPF_Config | CPF_Edit, "Category=General", "ClampMin=1", "ClampMax=10");
	STANDIN_PROPERTY(Ratio, CPF_Config | CPF_Edit, "Category=General");
	STANDIN_PROPERTY(Precise, CPF_Config | CPF_Edit, "Category=General");
	STANDIN_PROPERTY(Byte, CPF_Config | CPF_Edit, "Category=General");
	STANDIN_PROPERTY(Big, CPF_Config | CPF_Edit, "Category=General");
	STANDIN_PROPERTY(Colour, CPF_Config | CPF_Edit, "Category=General");
	STANDIN_PROPERTY(Name, CPF_Config | CPF_Edit, "Category=Text");
	STANDIN_PROPERTY(Tag, CPF_Config | CPF_Edit, "Category=Text");
	STANDIN_PROPERTY(Caption, CPF_Config | CPF_Edit, "Category=Text");
	STANDIN_PROPERTY(Dir, CPF_Config | CPF_Edit, "Category=Paths");
	STANDIN_PROPERTY(Paths, CPF_Config | CPF_Edit, "Category=Paths");
	STANDIN_PROPERTY(Points, CPF_Config | CPF_Edit, "Category=Paths");
	STANDIN_PROPERTY(Scores, CPF_Config | CPF_Edit, "Category=Paths");
	STANDIN_PROPERTY(Secret, CPF_Edit | CPF_Transient, "Category=Text", "PasswordField=true");
	STANDIN_PROPERTY(NotConfig, CPF_None);
	STANDIN_FUNCTION_PARAMS(Add, FUNC_BlueprintCallable, ({"A", "B"}));
	STANDIN_FUNCTION(Touch, FUNC_BlueprintCallable);
	STANDIN_FUNCTION_PARAMS(Describe, FUNC_BlueprintCallable, ({"Prefix", "Times"}));
	STANDIN_FUNCTION_PARAMS(Fill, FUNC_BlueprintCallable, ({"Out"}));
	STANDIN_FUNCTION(Options, FUNC_None);
STANDIN_END_CLASS()

STANDIN_BEGIN_CLASS(UStandInTestChildSettings, UStandInTestSettings, "/Script/StandInTests")
	STANDIN_PROPERTY(ChildOnly, CPF_Config | CPF_Edit, "Category=Child");
STANDIN_END_CLASS()
