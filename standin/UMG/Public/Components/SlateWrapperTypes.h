// Stand-in for the engine's Components/SlateWrapperTypes.h: the visibility of a UMG widget.
#pragma once

#include "CoreMinimal.h"
#include "UObject/ObjectMacros.h"

#ifndef UMG_API
#define UMG_API
#endif

UENUM(BlueprintType)
enum class ESlateVisibility : uint8
{
	Visible,
	Collapsed,
	Hidden,
	HitTestInvisible,
	SelfHitTestInvisible,
};
