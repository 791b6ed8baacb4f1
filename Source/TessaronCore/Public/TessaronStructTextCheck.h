// The checks around the import of a value's text, shared by the property writer, the tree walker and the
// modules that import texts of their own, so all refuse the same texts. The engine's import skips a member name
// the struct does not have, clamps a whole number its field cannot hold ("(Score=99999999999)" stores
// 2147483647), and drops a tag it does not know from a container, mostly without a word; so a write is checked
// before the import (every member it names exists, every member text is read whole as its member's type and
// fits its field) and after it (the value read back is the value the text asked for).
#pragma once

#include "CoreMinimal.h"
#include "Misc/OutputDevice.h"
#include "UObject/UnrealType.h"

namespace Tessaron::Reflection
{
	// What an import said while it ran. Every message counts: the engine's imports speak only of trouble.
	// Each message is also passed on to Forward when one is given (the editor's warning device).
	class TESSARONCORE_API FImportComplaints : public FOutputDevice
	{
	public:
		explicit FImportComplaints(FOutputDevice* InForward = nullptr)
			: Forward(InForward)
		{
		}

		void Serialize(const TCHAR* V, ELogVerbosity::Type Verbosity, const FName& Category) override;
		using FOutputDevice::Serialize;

		bool IsEmpty() const { return Text.IsEmpty(); }
		const FString& GetText() const { return Text; }
		// Reason followed by what the import said, unless it says it already.
		FString Explain(const FString& Reason) const
		{
			return Text.IsEmpty() || Reason.Contains(Text) ? Reason : FString::Printf(TEXT("%s (the import said: %s)"), *Reason, *Text);
		}

	private:
		FOutputDevice* Forward;
		FString Text;
	};

	// Before the import, for a text of the form "(Name=Value,...)", "(Element,...)" or "((Key,Value),...)":
	// every name is a member of the struct (by its name or, for a struct made in the editor, its authored
	// name; a static array's "Name[2]" or "Name(2)" too), every member, element, key and value text is read
	// whole as its own type, every whole number fits its field and no floating-point field becomes infinite, at
	// any depth. False with OutReason naming the member ("Inner.Score", "[1].Score") otherwise. A value on its
	// own, or a text of another form, is left to the import.
	TESSARONCORE_API bool CheckStructText(const FProperty* Property, const FString& Text, FString& OutReason, UObject* Owner = nullptr);

	// After the import: true when the value at Stored is what Text asks for. Every member the text names holds
	// its member text's value, compared as the member's own type (a float member given 0.1 holds 0.1f); every
	// list holds exactly the elements given and every map exactly the pairs given; a value on its own equals
	// the text imported afresh, with nothing left unread and nothing said. Members the text does not name are
	// not looked at, nor are transient ones (their struct makes them again). False with OutReason naming what
	// could not be stored otherwise.
	TESSARONCORE_API bool CheckReadBack(const FProperty* Property, const void* Stored, const FString& Text, UObject* Owner, FString& OutReason);
}
