#pragma once

#include "CoreMinimal.h"
#include "Misc/Guid.h"

namespace TessaronSequencer
{
	// Binding GUIDs as results carry them: 8-4-4-4-12 hexadecimal digits.
	inline FString GuidText(const FGuid& Guid)
	{
		FString Text;
		Guid.AppendString(Text, EGuidFormats::DigitsWithHyphens);
		return Text;
	}
}
