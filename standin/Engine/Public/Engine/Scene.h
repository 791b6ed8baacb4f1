// Stand-in for the engine's Engine/Scene.h: the post-process settings a volume or camera overrides (only
// the members the plug-in writes).
#pragma once

#include "CoreMinimal.h"

UENUM()
enum EAutoExposureMethod : int
{
	AEM_Histogram,
	AEM_Basic,
	AEM_Manual,
	AEM_MAX,
};

USTRUCT(BlueprintType)
struct FPostProcessSettings
{
	GENERATED_BODY()

	uint8 bOverride_AutoExposureMethod : 1 = 0;
	uint8 bOverride_AutoExposureBias : 1 = 0;
	uint8 bOverride_MotionBlurAmount : 1 = 0;

	TEnumAsByte<EAutoExposureMethod> AutoExposureMethod = AEM_Histogram;
	// Exposure compensation in EV stops.
	float AutoExposureBias = 1.0f;
	// Fraction of the frame time the shutter is open (0.5 is a 180-degree shutter).
	float MotionBlurAmount = 0.5f;
};
