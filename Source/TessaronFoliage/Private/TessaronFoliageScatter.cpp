/*
 * Turns sampled 2D points into foliage instances. A point that passes the optional circle filter
 * is traced to the ground, tested against the foliage type's slope limits, given a rotation, scale
 * and height offset, and then added or, in a dry run, only counted. One random stream serves the
 * sampling first and the placement after it, so a nonzero seed repeats a result only while the
 * order of draws stays the same. The counters and bounds gathered on the way feed the JSON answer.
 */
#include "TessaronFoliageScatter.h"

#include "Components/PrimitiveComponent.h"
#include "Engine/HitResult.h"
#include "FoliageType.h"
#include "InstancedFoliageActor.h"
#include "Math/Matrix.h"
#include "TessaronFoliageHelpers.h"
#include "TessaronPoissonSampling.h"

#include <cmath>
#include <cstdlib>

namespace TessaronFoliage
{
	// An override that is set wins over the asset's own align flag. The scale range comes from
	// ScaleX alone, since instances are scaled uniformly.
	FScatterTypeSettings FScatterTypeSettings::Read(const UFoliageType* Type, const TOptional<bool>& AlignOverride)
	{
		FScatterTypeSettings Settings;
		Settings.bAlign = AlignOverride.IsSet() ? AlignOverride.GetValue() : bool(Type->AlignToNormal);
		Settings.bRandomYaw = Type->RandomYaw;
		Settings.ScaleMin = Type->ScaleX.Min;
		Settings.ScaleMax = Type->ScaleX.Max;
		Settings.ZOffsetMin = Type->ZOffset.Min;
		Settings.ZOffsetMax = Type->ZOffset.Max;
		Settings.SlopeMin = Type->GroundSlopeAngle.Min;
		Settings.SlopeMax = Type->GroundSlopeAngle.Max;
		return Settings;
	}

	bool FScatterTypeSettings::AcceptsSlope(const FVector& ImpactNormal) const
	{
		// For a unit normal, Z is the cosine of the slope, so 1 gives 0 degrees and 0.5 gives 60.
		// The clamp keeps a Z rounded slightly past 1 from making acos return NaN.
		const float Angle = static_cast<float>(std::acos(FMath::Clamp(ImpactNormal.Z, -1.0, 1.0)) * 57.29577951308232);
		return !(SlopeMin > Angle || Angle > SlopeMax);
	}

	// Draws are taken in the order yaw, scale, height offset, and a feature that is off takes
	// none, so switching one on shifts the later values for the same seed.
	FFoliageInstance MakeScatteredInstance(const FHitResult& Hit, const FScatterTypeSettings& Settings, const FRandomStream& Stream)
	{
		FFoliageInstance Instance;
		Instance.Location = Hit.ImpactPoint;
		if (Settings.bAlign)
		{
			const FVector Normal = Hit.ImpactNormal.GetSafeNormal();
			// World up crossed with a nearly vertical normal would be close to zero and give no
			// usable X axis, so the X direction stands in for it there.
			const FVector Up = std::abs(Normal.Z) >= 0.9999 ? FVector(1.0, 0.0, 0.0) : FVector(0.0, 0.0, 1.0);
			const FVector XAxis = FVector::CrossProduct(Up, Normal).GetSafeNormal();
			const FVector YAxis = FVector::CrossProduct(Normal, XAxis);
			Instance.Rotation = FMatrix(XAxis, YAxis, Normal, FVector::ZeroVector).Rotator();
		}
		if (Settings.bRandomYaw)
		{
			Instance.Rotation.Yaw += Stream.GetFraction() * 360.0f;
		}
		float Scale = 1.0f;
		// A range of 0.8 to 1.2 with a draw of 0.25 gives 0.9. When the maximum is not above the
		// minimum, a positive minimum is the fixed scale, and otherwise the scale stays 1.
		if (Settings.ScaleMax > Settings.ScaleMin)
		{
			Scale = static_cast<float>(Settings.ScaleMin + (Settings.ScaleMax - Settings.ScaleMin) * Stream.GetFraction());
		}
		else if (Settings.ScaleMin > 0.0f)
		{
			Scale = Settings.ScaleMin;
		}
		Instance.DrawScale3D = FVector3f(Scale, Scale, Scale);
		if (Settings.ZOffsetMin != 0.0f || Settings.ZOffsetMax != 0.0f)
		{
			Instance.Location.Z += Settings.ZOffsetMin + (Settings.ZOffsetMax - Settings.ZOffsetMin) * Stream.GetFraction();
		}
		Instance.BaseComponent = Hit.GetComponent();
		return Instance;
	}

	// A null FoliageActor means a dry run. Bounds and Placed change together, so the box covers
	// just the counted instances.
	void CommitScatteredInstance(AInstancedFoliageActor* FoliageActor, UFoliageType* Type, const FFoliageInstance& Instance, FTessaronScatterResult& Result)
	{
		// A dry run predicts the one refusal it can know without a foliage actor.
		const bool bAdded = FoliageActor ? TryAddFoliageInstance(FoliageActor, Type, Instance) : !IsBaselessRefused(Instance);
		if (!bAdded)
		{
			++Result.NotAdded;
			return;
		}
		Result.Bounds += Instance.Location;
		++Result.Placed;
	}

	FRandomStream MakeScatterStream(int32 Seed)
	{
		return FRandomStream(Seed != 0 ? Seed : std::rand());
	}

	// Fails only when there are no samples and the sampler gave a reason; an empty result without
	// one counts as success.
	bool SampleScatterArea(float Width, float Height, float MinSpacing, int32 MaxSamples, FRandomStream& Stream, TArray<FVector2D>& OutSamples,
		FString& OutError)
	{
		FTessaronPoissonParams Poisson;
		Poisson.Width = Width;
		Poisson.Height = Height;
		Poisson.MinDistance = MinSpacing;
		Poisson.MaxSamples = MaxSamples;
		Poisson.AttemptsPerPoint = PoissonAttempts;
		FString Reason;
		OutSamples = GeneratePoissonSamples(Poisson, Stream, Reason);
		if (OutSamples.Num() == 0 && !Reason.IsEmpty())
		{
			// Without this the call would answer "ok, placed 0, rejected 0" and leave the caller guessing.
			OutError = FString::Printf(TEXT("Poisson sampling refused the scatter area (%s x %s cm, min_spacing %s): %s"), *FString::SanitizeFloat(Width, 0),
				*FString::SanitizeFloat(Height, 0), *FString::SanitizeFloat(MinSpacing, 0), *Reason);
			return false;
		}
		return true;
	}

	FTessaronScatterResult RunPoissonScatter(const FTessaronScatterRequest& Request)
	{
		FRandomStream Stream = MakeScatterStream(Request.Seed);
		TArray<FVector2D> Samples;
		FTessaronScatterResult Refused;
		if (!SampleScatterArea(Request.Width, Request.Height, Request.MinSpacing, Request.MaxSamples, Stream, Samples, Refused.Error))
		{
			return Refused;
		}
		return PlaceScatterSamples(Request, Samples, Stream);
	}

	// Each sample ends in exactly one of Rejected, NotAdded or Placed, so the three add up to the
	// number of samples.
	FTessaronScatterResult PlaceScatterSamples(const FTessaronScatterRequest& Request, const TArray<FVector2D>& Samples, const FRandomStream& Stream)
	{
		FTessaronScatterResult Result;
		const FScatterTypeSettings Settings = FScatterTypeSettings::Read(Request.Type, Request.AlignOverride);
		const float RadiusSquared = Request.CircleRadius * Request.CircleRadius;
		for (const FVector2D& Sample : Samples)
		{
			const float X = static_cast<float>(Sample.X + Request.Origin.X);
			const float Y = static_cast<float>(Sample.Y + Request.Origin.Y);
			// With this filter on, points outside the circle are cut from the sampled rectangle.
			// With radius 500, an offset of (-450, -450) gives 405000, above 250000, and is
			// dropped.
			if (Request.bCircleFilter)
			{
				const float DX = static_cast<float>(X - Request.CircleCenter.X);
				const float DY = static_cast<float>(Y - Request.CircleCenter.Y);
				if (DX * DX + DY * DY > RadiusSquared)
				{
					++Result.Rejected;
					continue;
				}
			}
			FHitResult Hit;
			// The slope is tested second because Hit holds a usable normal only after a successful
			// trace.
			if (!FloorTrace(Request.World, X, Y, Request.TraceTopZ, Request.TraceBottomZ, Hit) || !Settings.AcceptsSlope(Hit.ImpactNormal))
			{
				++Result.Rejected;
				continue;
			}
			const FFoliageInstance Instance = MakeScatteredInstance(Hit, Settings, Stream);
			CommitScatteredInstance(Request.bDryRun ? nullptr : Request.FoliageActor, Request.Type, Instance, Result);
		}
		return Result;
	}

	TSharedPtr<FJsonObject> BuildScatterResultJson(const FTessaronScatterResult& Result, const UFoliageType* Type, bool bDryRun)
	{
		TSharedPtr<FJsonObject> Json = MakeShared<FJsonObject>();
		Json->SetBoolField(TEXT("ok"), true);
		Json->SetBoolField(TEXT("dry_run"), bDryRun);
		Json->SetStringField(TEXT("foliage_type"), Type ? Type->GetPathName() : FString());
		Json->SetNumberField(TEXT("placed"), Result.Placed);
		Json->SetNumberField(TEXT("rejected"), Result.Rejected);
		if (Result.NotAdded > 0)
		{
			Json->SetNumberField(TEXT("not_added"), Result.NotAdded);
		}
		if (Result.Placed > 0 && Result.Bounds.IsValid)
		{
			TSharedPtr<FJsonObject> Bounds = MakeShared<FJsonObject>();
			Bounds->SetObjectField(TEXT("min"), VectorToJson(Result.Bounds.Min));
			Bounds->SetObjectField(TEXT("max"), VectorToJson(Result.Bounds.Max));
			Json->SetObjectField(TEXT("bounds"), Bounds);
		}
		return Json;
	}
}
