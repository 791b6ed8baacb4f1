// The check of a struct text before it is imported: the engine's import skips a member name the struct does not
// have and clamps a whole number its field cannot hold ("(Score=99999999999)" stores 2147483647), and says
// nothing of either. Shared by the property writer and the tree walker so both refuse the same texts.
#pragma once

#include "CoreMinimal.h"
#include "UObject/UnrealType.h"

namespace Tessaron::Reflection
{
	// For a struct property and a text of the form "(Name=Value,...)": every name is a member of the struct
	// (a static array's "Name[2]" or "Name(2)" too), every whole-number member that gets a number text can hold
	// it (also when the text goes on after the number: the import reads the number and skips the rest), and a
	// member struct, array or set passes the same check. An array's or a set's text "(Element,...)" has each
	// element checked the same way, at the top or as a member. False with OutReason naming the member
	// ("Inner.Score", "[1].Score") otherwise. Texts of any other form, maps, and the values of other kinds are
	// left to the import.
	bool CheckStructText(const FProperty* Property, const FString& Text, FString& OutReason);
}
