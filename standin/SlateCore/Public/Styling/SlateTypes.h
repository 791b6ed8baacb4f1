// Stand-in for the engine's Styling/SlateTypes.h: the check box states (the reflected enum is registered with UMG).
#pragma once

#include "CoreMinimal.h"

UENUM(BlueprintType)
enum class ECheckBoxState : uint8
{
	Unchecked,
	Checked,
	Undetermined,
};
