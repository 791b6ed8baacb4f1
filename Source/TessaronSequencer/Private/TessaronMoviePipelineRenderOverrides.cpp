/*
 * Applies a render's optional shutter-angle and exposure overrides through one post-process
 * volume. Setup spawns and fills the volume in the pipeline's world and keeps a weak pointer to
 * it; teardown destroys the volume if that pointer still finds it. With both switches off nothing
 * is spawned, and a missing world or a failed spawn only logs a warning.
 */
#include "TessaronMoviePipelineRenderOverrides.h"

#include "Engine/PostProcessVolume.h"
#include "Engine/World.h"
#include "MoviePipeline.h"
#include "TessaronLog.h"

#define LOCTEXT_NAMESPACE "TessaronSequencer"

FText UTessaronMoviePipelineRenderOverrides::GetDisplayText() const
{
	return LOCTEXT("RenderOverridesDisplayName", "Dravik Render Overrides");
}

void UTessaronMoviePipelineRenderOverrides::SetupForPipelineImpl(UMoviePipeline* InPipeline)
{
	if (!bOverrideShutterAngle && !bOverrideExposure)
	{
		return;
	}
	UWorld* World = InPipeline ? InPipeline->GetWorld() : nullptr;
	if (!World)
	{
		UE_LOG(LogTessaron, Warning, TEXT("Dravik Render Overrides: no render world \u2014 shutter/exposure overrides skipped"));
		return;
	}
	FActorSpawnParameters Params;
	Params.SpawnCollisionHandlingOverride = ESpawnActorCollisionHandlingMethod::AlwaysSpawn;
	Params.Owner = nullptr;
	Params.Instigator = nullptr;
	// Construction is deferred so that the settings below are in place before FinishSpawning
	// completes the actor.
	Params.bDeferConstruction = true;
	const FTransform Identity;
	APostProcessVolume* Volume = Cast<APostProcessVolume>(World->SpawnActor(APostProcessVolume::StaticClass(), &Identity, Params));
	if (!Volume)
	{
		UE_LOG(LogTessaron, Warning, TEXT("Dravik Render Overrides: failed to spawn post-process volume \u2014 overrides skipped"));
		return;
	}
	Volume->SetFlags(RF_Transient);
	Volume->BlendWeight = 1.0f;
	// The huge priority lets this volume win over the level's own volumes, and unbound makes it
	// reach the whole world.
	Volume->Priority = 1e9f;
	Volume->bEnabled = true;
	Volume->bUnbound = true;
	if (bOverrideShutterAngle)
	{
		Volume->Settings.bOverride_MotionBlurAmount = true;
		// Degrees become a fraction of a full turn: 180 gives 0.5, while 400 is clamped to 360 and
		// gives 1.
		Volume->Settings.MotionBlurAmount = FMath::Clamp(ShutterAngle, 0.f, 360.f) / 360.f;
	}
	if (bOverrideExposure)
	{
		Volume->Settings.bOverride_AutoExposureMethod = true;
		Volume->Settings.AutoExposureMethod = AEM_Manual;
		Volume->Settings.bOverride_AutoExposureBias = true;
		Volume->Settings.AutoExposureBias = FMath::Clamp(ExposureBias, -15.f, 15.f);
	}
	Volume->FinishSpawning(Identity);
	SpawnedVolume = Volume;
	UE_LOG(LogTessaron, Log, TEXT("Dravik Render Overrides: shutter_angle=%s exposure_bias=%s"),
		bOverrideShutterAngle ? *FString::SanitizeFloat(ShutterAngle) : TEXT("-"), bOverrideExposure ? *FString::SanitizeFloat(ExposureBias) : TEXT("-"));
}

void UTessaronMoviePipelineRenderOverrides::TeardownForPipelineImpl(UMoviePipeline* InPipeline)
{
	if (APostProcessVolume* Volume = SpawnedVolume.Get())
	{
		Volume->Destroy(false, true);
	}
	SpawnedVolume.Reset();
}

#undef LOCTEXT_NAMESPACE
