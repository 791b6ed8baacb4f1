#pragma once

#include "CoreMinimal.h"
#include "Dom/JsonObject.h"
#include "Math/RandomStream.h"

class AInstancedFoliageActor;
class ALandscape;
class UFoliageType;
class ULandscapeInfo;
class ULandscapeLayerInfoObject;
class UWorld;
struct FFoliageInstance;
struct FHitResult;

// The inputs of one Poisson-disk scatter over a rectangle (optionally cut down to a circle).
struct FTessaronScatterRequest
{
	UWorld* World = nullptr;
	// Null in a dry run.
	AInstancedFoliageActor* FoliageActor = nullptr;
	UFoliageType* Type = nullptr;
	// Samples are offsets from its X and Y.
	FVector Origin = FVector::ZeroVector;
	float Width = 0.0f;
	float Height = 0.0f;
	float MinSpacing = 0.0f;
	int32 MaxSamples = 0;
	// 0 draws one.
	int32 Seed = 0;
	float TraceTopZ = 0.0f;
	float TraceBottomZ = 0.0f;
	bool bCircleFilter = false;
	float CircleRadius = 0.0f;
	FVector CircleCenter = FVector::ZeroVector;
	TOptional<bool> AlignOverride;
	bool bDryRun = false;
};

struct FTessaronScatterResult
{
	int32 Placed = 0;
	// Refused by geometry: outside the circle or the landscape, no surface, slope out of range.
	int32 Rejected = 0;
	// Reached the foliage actor's rules and was refused there (not in Placed, not in Bounds).
	int32 NotAdded = 0;
	FBox Bounds = FBox(ForceInit);
	// Why the sampler refused the area (too many grid cells for the spacing, a size or spacing that is not a
	// positive finite number); nothing was sampled or placed then. Empty when it sampled.
	FString Error;
};

namespace TessaronFoliage
{
	// The sampler's candidates per active point.
	constexpr int32 PoissonAttempts = 30;

	// Samples, traces, filters and (unless a dry run) adds; Placed + Rejected + NotAdded is the sample count.
	// A refused area gives Error and places nothing.
	TESSARONFOLIAGE_API FTessaronScatterResult RunPoissonScatter(const FTessaronScatterRequest& Request);

	// The stream a scatter draws from: seeded with Seed, or with a drawn seed when it is 0.
	TESSARONFOLIAGE_API FRandomStream MakeScatterStream(int32 Seed);
	// Poisson samples of the Width x Height rectangle from Stream; false with the reason, worded for the
	// action's caller, when the sampler refuses the area.
	TESSARONFOLIAGE_API bool SampleScatterArea(float Width, float Height, float MinSpacing, int32 MaxSamples, FRandomStream& Stream,
		TArray<FVector2D>& OutSamples, FString& OutError);
	// Traces, filters and (unless a dry run) adds the samples of RunPoissonScatter, drawing from the same stream.
	TESSARONFOLIAGE_API FTessaronScatterResult PlaceScatterSamples(const FTessaronScatterRequest& Request, const TArray<FVector2D>& Samples,
		const FRandomStream& Stream);

	// The placement settings a scatter reads from its foliage type once per call.
	struct FScatterTypeSettings
	{
		bool bAlign = false;
		bool bRandomYaw = false;
		float ScaleMin = 1.0f;
		float ScaleMax = 1.0f;
		float ZOffsetMin = 0.0f;
		float ZOffsetMax = 0.0f;
		float SlopeMin = 0.0f;
		float SlopeMax = 90.0f;

		static FScatterTypeSettings Read(const UFoliageType* Type, const TOptional<bool>& AlignOverride);
		// The surface's lean in degrees is inside the type's range (bounds included).
		bool AcceptsSlope(const FVector& ImpactNormal) const;
	};

	// The instance for a hit, with the yaw, scale and Z offset draws taken from Stream in that order.
	TESSARONFOLIAGE_API FFoliageInstance MakeScatteredInstance(const FHitResult& Hit, const FScatterTypeSettings& Settings, const FRandomStream& Stream);

	// Places (or, in a dry run, judges) one built instance: counts it as placed, with its location in the
	// bounds, or as not added when the foliage actor's rules refuse it.
	void CommitScatteredInstance(AInstancedFoliageActor* FoliageActor, UFoliageType* Type, const FFoliageInstance& Instance,
		FTessaronScatterResult& Result);

	// The paint layer named LayerName (its layer info's name, else its settings' name; case ignored).
	TESSARONFOLIAGE_API ULandscapeLayerInfoObject* FindLandscapeLayerInfo(ULandscapeInfo* Info, const FString& LayerName);
	// The GUID of the named edit layer (empty name: the first one); zero when there is none.
	TESSARONFOLIAGE_API FGuid ResolveEditLayerGuid(const ALandscape* Landscape, const FString& Name);

	// The common keys of a scatter's answer.
	TESSARONFOLIAGE_API TSharedPtr<FJsonObject> BuildScatterResultJson(const FTessaronScatterResult& Result, const UFoliageType* Type, bool bDryRun);
}
