// Stand-in for the engine's EdGraphSchema_K2.h: the Blueprint graph schema, its pin category and pin name
// constants, and the display text of a pin type.
#pragma once

#include "CoreMinimal.h"
#include "EdGraph/EdGraphPin.h"
#include "Internationalization/Text.h"
#include "UObject/Object.h"

#ifndef BLUEPRINTGRAPH_API
#define BLUEPRINTGRAPH_API
#endif

UCLASS()
class BLUEPRINTGRAPH_API UEdGraphSchema_K2 : public UObject
{
	GENERATED_BODY()

public:
	UEdGraphSchema_K2() = default;

	static const FName PC_Exec;
	static const FName PC_Boolean;
	static const FName PC_Byte;
	static const FName PC_Class;
	static const FName PC_Int;
	static const FName PC_Int64;
	static const FName PC_Float;
	static const FName PC_Double;
	static const FName PC_Real;
	static const FName PC_Name;
	static const FName PC_Object;
	static const FName PC_String;
	static const FName PC_Text;
	static const FName PC_Struct;
	static const FName PC_Enum;

	static const FName PN_Execute;
	static const FName PN_Then;
	static const FName PN_Self;

	// "Integer", "Float (single-precision)", "Actor Object Reference", "Array of Integer" ...
	static FText TypeToText(const FEdGraphPinType& Type);
};
