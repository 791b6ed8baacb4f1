#pragma once

#include "CoreMinimal.h"
#include "MoviePipelineSetting.h"
#include "UObject/WeakObjectPtrTemplates.h"
#include "TessaronMoviePipelineRenderOverrides.generated.h"

class APostProcessVolume;

// Shutter-angle and manual-exposure overrides for a render, through a transient unbound post-process volume
// of top priority that lives in the render world for the length of the render.
UCLASS(HideDropdown, meta = (DisplayName = "Dravik Render Overrides", IsBlueprintBase = "false"))
class UTessaronMoviePipelineRenderOverrides : public UMoviePipelineSetting
{
	GENERATED_BODY()

public:
	/** Override the shutter angle (drives MRQ's temporal sub-sample spread + the motion blur pass). */
	UPROPERTY(EditAnywhere, Category = "Dravik", meta = (InlineEditConditionToggle))
	bool bOverrideShutterAngle = false;

	/** Shutter angle in degrees, [0, 360]. 0 = motion blur off, 180 = engine default. */
	UPROPERTY(EditAnywhere, Category = "Dravik", meta = (ClampMin = "0", ClampMax = "360", EditCondition = "bOverrideShutterAngle"))
	float ShutterAngle = 180.f;

	/** Force manual exposure with the given exposure compensation. */
	UPROPERTY(EditAnywhere, Category = "Dravik", meta = (InlineEditConditionToggle))
	bool bOverrideExposure = false;

	/** Manual exposure compensation (EV stops), [-15, 15]. */
	UPROPERTY(EditAnywhere, Category = "Dravik", meta = (ClampMin = "-15", ClampMax = "15", EditCondition = "bOverrideExposure"))
	float ExposureBias = 0.f;

	TWeakObjectPtr<APostProcessVolume> SpawnedVolume;

	FText GetDisplayText() const override;

protected:
	void SetupForPipelineImpl(UMoviePipeline* InPipeline) override;
	void TeardownForPipelineImpl(UMoviePipeline* InPipeline) override;
};
