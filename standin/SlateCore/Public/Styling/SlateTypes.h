// Stand-in for the engine's Styling/SlateTypes.h: the check box states (the reflected enum is registered with
// UMG) and the widget styles our windows ask for.
#pragma once

#include "CoreMinimal.h"
#include "Styling/SlateWidgetStyle.h"

UENUM(BlueprintType)
enum class ECheckBoxState : uint8
{
	Unchecked,
	Checked,
	Undetermined,
};

// How a button looks; nothing of it is drawn here.
struct FButtonStyle : public FSlateWidgetStyle
{
};
