// How a binding row shapes a number for its widget: the text, the gradient colour and the threshold.
#pragma once

#include "CoreMinimal.h"
#include "Math/Color.h"
#include "TessaronGASUIBindingTypes.h"

namespace TessaronGASBindingFormat
{
	// Halves round up: 2.5 gives 3, -2.5 gives -2. Only for finite values within 64 bits.
	int64 RoundHalfUp(float Value);
	// The text of the value under the row's format; Max is the denominator (1 when there is none).
	FString FormatText(const FTessaronGASAttributeBindingSpec& Spec, float Value, float Max);
	// Low colour + (high - low) * Ratio; the colours come from the payload only for the Gradient format.
	FLinearColor GradientColor(const FTessaronGASAttributeBindingSpec& Spec, float Ratio);
	// The payload as a number, 0 when empty or not a number.
	float Threshold(const FTessaronGASAttributeBindingSpec& Spec);
}
