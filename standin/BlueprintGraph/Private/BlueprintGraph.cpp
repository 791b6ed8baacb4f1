// The Blueprint graph nodes and the K2 schema's constants and pin-type texts.
#include "EdGraphSchema_K2.h"
#include "K2Node.h"
#include "K2Node_CustomEvent.h"
#include "K2Node_Event.h"
#include "K2Node_FunctionEntry.h"

#include "Modules/ModuleManager.h"
#include "StandIn/Reflection.h"
#include "UObject/Class.h"

STANDIN_BEGIN_CLASS(UK2Node, UEdGraphNode, "/Script/BlueprintGraph")
	STANDIN_CLASS_FLAGS(CLASS_Abstract);
STANDIN_END_CLASS()
STANDIN_BEGIN_CLASS(UK2Node_EditablePinBase, UK2Node, "/Script/BlueprintGraph")
	STANDIN_CLASS_FLAGS(CLASS_Abstract);
STANDIN_END_CLASS()
STANDIN_BEGIN_CLASS(UK2Node_FunctionEntry, UK2Node_EditablePinBase, "/Script/BlueprintGraph")
STANDIN_END_CLASS()
STANDIN_BEGIN_CLASS(UK2Node_Event, UK2Node_EditablePinBase, "/Script/BlueprintGraph")
STANDIN_END_CLASS()
STANDIN_BEGIN_CLASS(UK2Node_CustomEvent, UK2Node_Event, "/Script/BlueprintGraph")
	STANDIN_PROPERTY(CustomFunctionName, CPF_None);
STANDIN_END_CLASS()
STANDIN_BEGIN_CLASS(UEdGraphSchema_K2, UObject, "/Script/BlueprintGraph")
STANDIN_END_CLASS()

const FName UEdGraphSchema_K2::PC_Exec(TEXT("exec"));
const FName UEdGraphSchema_K2::PC_Boolean(TEXT("bool"));
const FName UEdGraphSchema_K2::PC_Byte(TEXT("byte"));
const FName UEdGraphSchema_K2::PC_Class(TEXT("class"));
const FName UEdGraphSchema_K2::PC_Int(TEXT("int"));
const FName UEdGraphSchema_K2::PC_Int64(TEXT("int64"));
const FName UEdGraphSchema_K2::PC_Float(TEXT("float"));
const FName UEdGraphSchema_K2::PC_Double(TEXT("double"));
const FName UEdGraphSchema_K2::PC_Real(TEXT("real"));
const FName UEdGraphSchema_K2::PC_Name(TEXT("name"));
const FName UEdGraphSchema_K2::PC_Object(TEXT("object"));
const FName UEdGraphSchema_K2::PC_String(TEXT("string"));
const FName UEdGraphSchema_K2::PC_Text(TEXT("text"));
const FName UEdGraphSchema_K2::PC_Struct(TEXT("struct"));
const FName UEdGraphSchema_K2::PC_Enum(TEXT("enum"));

const FName UEdGraphSchema_K2::PN_Execute(TEXT("execute"));
const FName UEdGraphSchema_K2::PN_Then(TEXT("then"));
const FName UEdGraphSchema_K2::PN_Self(TEXT("self"));

namespace K2SchemaText
{
	FString SubObjectName(const FEdGraphPinType& Type)
	{
		if (const UObject* Object = Type.PinSubCategoryObject.Get())
		{
			if (const UField* Field = Cast<UField>(Object))
			{
				return Field->GetDisplayNameText().ToString();
			}
			return Object->GetName();
		}
		return FString();
	}

	// The wording is this stand-in's guess at the editor's own.
	FString ElementText(const FEdGraphPinType& Type)
	{
		const FName Category = Type.PinCategory;
		if (Category == UEdGraphSchema_K2::PC_Boolean) { return TEXT("Boolean"); }
		if (Category == UEdGraphSchema_K2::PC_Int) { return TEXT("Integer"); }
		if (Category == UEdGraphSchema_K2::PC_Int64) { return TEXT("Integer64"); }
		if (Category == UEdGraphSchema_K2::PC_Float) { return TEXT("Float"); }
		if (Category == UEdGraphSchema_K2::PC_Double) { return TEXT("Float (double-precision)"); }
		if (Category == UEdGraphSchema_K2::PC_Real)
		{
			return Type.PinSubCategory == UEdGraphSchema_K2::PC_Double ? TEXT("Float (double-precision)") : TEXT("Float (single-precision)");
		}
		if (Category == UEdGraphSchema_K2::PC_Name) { return TEXT("Name"); }
		if (Category == UEdGraphSchema_K2::PC_String) { return TEXT("String"); }
		if (Category == UEdGraphSchema_K2::PC_Text) { return TEXT("Text"); }
		if (Category == UEdGraphSchema_K2::PC_Exec) { return TEXT("Exec"); }
		const FString Sub = SubObjectName(Type);
		if (Category == UEdGraphSchema_K2::PC_Byte || Category == UEdGraphSchema_K2::PC_Enum)
		{
			return Sub.IsEmpty() ? FString(TEXT("Byte")) : Sub;
		}
		if (Category == UEdGraphSchema_K2::PC_Object)
		{
			return (Sub.IsEmpty() ? FString(TEXT("Object")) : Sub) + TEXT(" Object Reference");
		}
		if (Category == UEdGraphSchema_K2::PC_Class)
		{
			return (Sub.IsEmpty() ? FString(TEXT("Object")) : Sub) + TEXT(" Class Reference");
		}
		if (Category == UEdGraphSchema_K2::PC_Struct)
		{
			return Sub.IsEmpty() ? FString(TEXT("Structure")) : Sub;
		}
		return Category.IsNone() ? FString() : Category.ToString();
	}
}

FText UEdGraphSchema_K2::TypeToText(const FEdGraphPinType& Type)
{
	const FString Element = K2SchemaText::ElementText(Type);
	switch (Type.ContainerType)
	{
	case EPinContainerType::Array: return FText::FromString(TEXT("Array of ") + Element);
	case EPinContainerType::Set: return FText::FromString(TEXT("Set of ") + Element);
	case EPinContainerType::Map: return FText::FromString(TEXT("Map of ") + Element);
	default: return FText::FromString(Element);
	}
}

IMPLEMENT_MODULE(FDefaultModuleImpl, BlueprintGraph)
