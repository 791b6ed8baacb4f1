/*
 * Handles three scatter requests: in a circle, in a rectangle, and on the painted weight layer of
 * a landscape. Each handler refuses a running play session, reads its JSON parameters and resolves
 * the foliage type and world. Points are then sampled before the foliage actor is fetched or
 * created, so a refused area leaves the level as it was. Circle and rectangle only describe their
 * area and share one sampling and placing path. The layer handler runs its own loop, because it
 * also maps points to landscape vertices and weighs them.
 */
#include "TessaronFoliageActions.h"
#include "TessaronFoliageCommon.h"
#include "TessaronFoliageHelpers.h"
#include "TessaronFoliageScatter.h"

#include "Engine/HitResult.h"
#include "Engine/World.h"
#include "EngineUtils.h"
#include "FoliageType.h"
#include "InstancedFoliageActor.h"
#include "Landscape.h"
#include "LandscapeEdit.h"
#include "LandscapeInfo.h"
#include "LandscapeLayerInfoObject.h"
#include "ScopedTransaction.h"

using namespace TessaronFoliageCommon;

namespace TessaronFoliageScatterActions
{
	constexpr int32 MaxScatterCount = 5000;

	const TCHAR* const PieMessage = TEXT("Cannot scatter foliage during PIE. Exit PIE first.");
	const TCHAR* const CountMessage = TEXT("Missing or invalid required param: count (> 0)");
	const TCHAR* const FoliageActorMessage = TEXT("Failed to get/create AInstancedFoliageActor for current level");

	// A required count above 0, truncated and held in 1..5000.
	bool ReadRequiredCount(const TSharedPtr<FJsonObject>& Params, int32& OutCount)
	{
		double Count = 0.0;
		// Written as a negated comparison so that NaN is refused as well. A count of 0.4 passes
		// here and is then truncated to 0 and raised to 1.
		if (!Params->TryGetNumberField(TEXT("count"), Count) || !(Count > 0.0))
		{
			return false;
		}
		OutCount = TessaronFoliage::TruncateClamped(Count, 1, MaxScatterCount);
		return true;
	}

	int32 ReadSeed(const TSharedPtr<FJsonObject>& Params)
	{
		// A missing seed, or a fraction such as 0.7, becomes 0, which MakeScatterStream takes as a
		// request for a seed from std::rand.
		return TessaronFoliage::TruncateClamped(NumberOr(Params, TEXT("seed"), 0.0), MIN_int32, MAX_int32);
	}

	// count, min_spacing, seed, align_to_normal and dry_run of the circle and rectangle actions; false for a bad count.
	bool ReadSharedScatterParams(const TSharedPtr<FJsonObject>& Params, FTessaronScatterRequest& Request)
	{
		// The count caps the number of sampled points, so the number placed can be lower.
		if (!ReadRequiredCount(Params, Request.MaxSamples))
		{
			return false;
		}
		Request.MinSpacing = static_cast<float>(NumberOr(Params, TEXT("min_spacing"), 100.0));
		Request.Seed = ReadSeed(Params);
		// Left unset when the parameter is absent, so that the type's own AlignToNormal decides.
		Request.AlignOverride = OptionalBool(Params, TEXT("align_to_normal"));
		Request.bDryRun = OptionalBool(Params, TEXT("dry_run")).Get(false);
		return true;
	}

	// The type, the world and (unless a dry run) the level's foliage actor, or the error that stops the call.
	struct FScatterTargets
	{
		UFoliageType* Type = nullptr;
		UWorld* World = nullptr;
		AInstancedFoliageActor* FoliageActor = nullptr;
	};

	// An empty optional means success; a set one holds the failure that the caller returns as it
	// is.
	TOptional<FTessaronActionResult> ResolveTypeAndWorld(const FString& TypePath, FScatterTargets& Out)
	{
		FString Error;
		Out.Type = TessaronFoliage::ResolveFoliageType(TypePath, Error);
		if (!Out.Type)
		{
			return Fail(Error);
		}
		Out.World = TessaronFoliage::GetEditorWorld();
		if (!Out.World)
		{
			return Fail(TEXT("No editor world available"));
		}
		return {};
	}

	// Unless a dry run: the level's foliage actor, made when the level has none.
	TOptional<FTessaronActionResult> ResolveFoliageActor(bool bDryRun, FScatterTargets& Targets)
	{
		if (!bDryRun)
		{
			Targets.FoliageActor = TessaronFoliage::GetOrCreateCurrentLevelFoliageActor(Targets.World);
			if (!Targets.FoliageActor)
			{
				return Fail(FoliageActorMessage);
			}
		}
		return {};
	}

	// Samples before anything changes (a refused area is an error, and no foliage actor is made for it), then
	// places inside one transaction.
	FTessaronActionResult SampleAndPlace(const FText& Title, const FString& TypePath, FTessaronScatterRequest& Request)
	{
		FScatterTargets Targets;
		if (TOptional<FTessaronActionResult> Error = ResolveTypeAndWorld(TypePath, Targets))
		{
			return Error.GetValue();
		}
		// The same stream goes on into PlaceScatterSamples; a fresh one with the same seed there
		// would repeat the numbers already spent on sampling.
		FRandomStream Stream = TessaronFoliage::MakeScatterStream(Request.Seed);
		TArray<FVector2D> Samples;
		FString SampleError;
		if (!TessaronFoliage::SampleScatterArea(Request.Width, Request.Height, Request.MinSpacing, Request.MaxSamples, Stream, Samples, SampleError))
		{
			return Fail(SampleError);
		}
		if (TOptional<FTessaronActionResult> Error = ResolveFoliageActor(Request.bDryRun, Targets))
		{
			return Error.GetValue();
		}
		// Opened after the last error return, so a failed call adds no undo step here; it closes
		// when the function returns.
		const FScopedTransaction Transaction(Title);
		if (Targets.FoliageActor)
		{
			// Records the actor's state before instances are added, which undo needs to restore
			// it.
			Targets.FoliageActor->Modify();
		}
		Request.World = Targets.World;
		Request.FoliageActor = Targets.FoliageActor;
		Request.Type = Targets.Type;
		const FTessaronScatterResult Result = TessaronFoliage::PlaceScatterSamples(Request, Samples, Stream);
		return FTessaronActionResult::Success(TessaronFoliage::BuildScatterResultJson(Result, Targets.Type, Request.bDryRun));
	}

	// Matches the editor label or the object name, ignoring case. Where several landscapes share a
	// label, the first one the iterator reaches is returned.
	ALandscape* FindLandscape(UWorld* World, const FString& Name)
	{
		for (TActorIterator<ALandscape> It(World); It; ++It)
		{
			if (It->GetActorLabel().Equals(Name, ESearchCase::IgnoreCase) || It->GetName().Equals(Name, ESearchCase::IgnoreCase))
			{
				return *It;
			}
		}
		return nullptr;
	}
}

namespace TessaronFoliage
{
	// Entries without a layer info object are skipped, since that object is both read here and the
	// value returned. LayerName may match either the object's own name or the name in the
	// landscape's settings, ignoring case.
	ULandscapeLayerInfoObject* FindLandscapeLayerInfo(ULandscapeInfo* Info, const FString& LayerName)
	{
		for (const FLandscapeInfoLayerSettings& Layer : Info->Layers)
		{
			if (!Layer.LayerInfoObj)
			{
				continue;
			}
			if (Layer.LayerInfoObj->LayerName.ToString().Equals(LayerName, ESearchCase::IgnoreCase)
				|| Layer.GetLayerName().ToString().Equals(LayerName, ESearchCase::IgnoreCase))
			{
				return Layer.LayerInfoObj;
			}
		}
		return nullptr;
	}

	// An empty Name picks the first edit layer. An invalid guid comes back when there are no
	// layers, the first has no edit layer object or no name matches, and the caller then selects
	// no edit layer.
	FGuid ResolveEditLayerGuid(const ALandscape* Landscape, const FString& Name)
	{
		const TArrayView<const FLandscapeLayer> Layers = Landscape->GetLayersConst();
		if (Layers.Num() == 0)
		{
			return FGuid();
		}
		if (Name.IsEmpty())
		{
			const ULandscapeEditLayerBase* First = Layers[0].GetEditLayerConst();
			return First ? First->GetGuid() : FGuid();
		}
		for (const FLandscapeLayer& Layer : Layers)
		{
			const ULandscapeEditLayerBase* EditLayer = Layer.GetEditLayerConst();
			if (EditLayer && EditLayer->GetName().ToString().Equals(Name, ESearchCase::IgnoreCase))
			{
				return EditLayer->GetGuid();
			}
		}
		return FGuid();
	}
}

FTessaronActionResult FTessaronFoliagePlacementActions::ScatterFoliage(const TSharedPtr<FJsonObject>& Params)
{
	using namespace TessaronFoliageScatterActions;
	if (TessaronFoliage::IsPlayInEditorRunning())
	{
		return Fail(PieMessage);
	}
	FString TypePath;
	if (!Params->TryGetStringField(TEXT("foliage_type"), TypePath))
	{
		return Fail(TEXT("Missing required param: foliage_type"));
	}
	FVector Center;
	if (!TessaronFoliage::ParseVectorParam(Params, TEXT("center"), Center))
	{
		return Fail(TEXT("Missing or invalid required param: center ([x,y,z])"));
	}
	double Radius = 0.0;
	if (!Params->TryGetNumberField(TEXT("radius"), Radius) || !(Radius > 0.0))
	{
		return Fail(TEXT("Missing or invalid required param: radius (> 0)"));
	}
	FTessaronScatterRequest Request;
	if (!ReadSharedScatterParams(Params, Request))
	{
		return Fail(CountMessage);
	}
	const double TraceHeight = NumberOr(Params, TEXT("trace_height"), 10000.0);

	// The sampler fills a rectangle from a corner, so the circle is wrapped in a square: centre
	// (1000, 2000) and radius 500 give origin (500, 1500) and side 1000. PlaceScatterSamples reads
	// only X and Y of the origin.
	Request.Origin = FVector(Center.X - Radius, Center.Y - Radius, 0.0);
	Request.Width = Request.Height = static_cast<float>(2.0 * Radius);
	// With centre height 200 and the default trace_height, the trace runs from 10200 down to
	// -9800.
	Request.TraceTopZ = static_cast<float>(Center.Z + TraceHeight);
	Request.TraceBottomZ = static_cast<float>(Center.Z - TraceHeight);
	Request.bCircleFilter = true;
	Request.CircleRadius = static_cast<float>(Radius);
	Request.CircleCenter = Center;
	return SampleAndPlace(NSLOCTEXT("TessaronFoliage", "Tessaron_ScatterFoliage", "Dravik: Scatter Foliage"), TypePath, Request);
}

FTessaronActionResult FTessaronFoliagePlacementActions::ScatterFoliageRect(const TSharedPtr<FJsonObject>& Params)
{
	using namespace TessaronFoliageScatterActions;
	if (TessaronFoliage::IsPlayInEditorRunning())
	{
		return Fail(PieMessage);
	}
	FString TypePath;
	if (!Params->TryGetStringField(TEXT("foliage_type"), TypePath))
	{
		return Fail(TEXT("Missing required param: foliage_type"));
	}
	FVector Min;
	FVector Max;
	if (!TessaronFoliage::ParseVectorParam(Params, TEXT("min"), Min) || !TessaronFoliage::ParseVectorParam(Params, TEXT("max"), Max))
	{
		return Fail(TEXT("Missing or invalid required params: min and max ([x,y,z] each)"));
	}
	if (Min.X >= Max.X || Min.Y >= Max.Y)
	{
		return Fail(TEXT("min must be strictly less than max in X and Y"));
	}
	// The two heights serve as the top and bottom of the trace, so equal values would leave it no
	// length.
	if (Min.Z >= Max.Z)
	{
		return Fail(TEXT("min.z must be less than max.z (trace range)"));
	}
	FTessaronScatterRequest Request;
	if (!ReadSharedScatterParams(Params, Request))
	{
		return Fail(CountMessage);
	}

	Request.Origin = Min;
	Request.Width = static_cast<float>(Max.X - Min.X);
	Request.Height = static_cast<float>(Max.Y - Min.Y);
	Request.TraceTopZ = static_cast<float>(Max.Z);
	Request.TraceBottomZ = static_cast<float>(Min.Z);
	return SampleAndPlace(NSLOCTEXT("TessaronFoliage", "Tessaron_ScatterFoliageRect", "Dravik: Scatter Foliage Rect"), TypePath, Request);
}

// Keeps a sampled point by chance, according to the painted weight under it. The landscape search
// needs the world, and the layer and extent lookups need the landscape's info, which fixes their
// order.
FTessaronActionResult FTessaronFoliagePlacementActions::ScatterFoliageOnLayer(const TSharedPtr<FJsonObject>& Params)
{
	using namespace TessaronFoliageScatterActions;
	if (TessaronFoliage::IsPlayInEditorRunning())
	{
		return Fail(PieMessage);
	}
	FString TypePath;
	if (!Params->TryGetStringField(TEXT("foliage_type"), TypePath) || TypePath.IsEmpty())
	{
		return Fail(TEXT("Missing required param: foliage_type"));
	}
	FString LandscapeName;
	if (!Params->TryGetStringField(TEXT("landscape"), LandscapeName) || LandscapeName.IsEmpty())
	{
		return Fail(TEXT("Missing required param: landscape"));
	}
	FString LayerName;
	if (!Params->TryGetStringField(TEXT("layer_name"), LayerName) || LayerName.IsEmpty())
	{
		return Fail(TEXT("Missing required param: layer_name"));
	}
	// Density and threshold are held to 0..1, the range of the normalised weight they are used
	// with in the loop.
	const float Density = static_cast<float>(FMath::Clamp(NumberOr(Params, TEXT("density"), 1.0), 0.0, 1.0));
	const float Threshold = static_cast<float>(FMath::Clamp(NumberOr(Params, TEXT("threshold"), 0.3), 0.0, 1.0));
	const double MinSpacing = NumberOr(Params, TEXT("min_spacing"), 150.0);
	// Unlike in the other two actions, count is optional here, and zero or a negative number is
	// raised to 1 instead of refused.
	const int32 Count = TessaronFoliage::TruncateClamped(NumberOr(Params, TEXT("count"), 2000.0), 1, MaxScatterCount);
	const int32 SeedParam = ReadSeed(Params);
	const TOptional<bool> Align = OptionalBool(Params, TEXT("align_to_normal"));
	const bool bDryRun = OptionalBool(Params, TEXT("dry_run")).Get(false);
	FString EditLayerName;
	// A missing name leaves the string empty, which ResolveEditLayerGuid takes as the first edit
	// layer.
	Params->TryGetStringField(TEXT("edit_layer_name"), EditLayerName);

	FString Error;
	UFoliageType* Type = TessaronFoliage::ResolveFoliageType(TypePath, Error);
	if (!Type)
	{
		return Fail(Error);
	}
	UWorld* World = TessaronFoliage::GetEditorWorld();
	if (!World)
	{
		return Fail(TEXT("No editor world available"));
	}
	ALandscape* Landscape = FindLandscape(World, LandscapeName);
	if (!Landscape)
	{
		return Fail(FString::Printf(TEXT("Landscape '%s' not found"), *LandscapeName));
	}
	ULandscapeInfo* Info = Landscape->GetLandscapeInfo();
	if (!Info)
	{
		return Fail(TEXT("Landscape has no ULandscapeInfo"));
	}
	ULandscapeLayerInfoObject* LayerInfo = TessaronFoliage::FindLandscapeLayerInfo(Info, LayerName);
	if (!LayerInfo)
	{
		return Fail(FString::Printf(TEXT("Weight layer '%s' not found on landscape '%s'"), *LayerName, *LandscapeName));
	}
	int32 MinVX = 0, MinVY = 0, MaxVX = 0, MaxVY = 0;
	if (!Info->GetLandscapeExtent(MinVX, MinVY, MaxVX, MaxVY))
	{
		return Fail(TEXT("Landscape has no components"));
	}
	const FTransform Transform = Landscape->GetActorTransform();
	FBox WorldRect(ForceInit);
	// All four corners are needed because a turned landscape can have any of them at an extreme.
	// An extent of 0 to 100 both ways at scale 100 and yaw 45 gives a box about 14142 wide each
	// way, twice the landscape's area; points beyond the extent are dropped in the loop.
	for (const FVector& Corner : {FVector(MinVX, MinVY, 0), FVector(MaxVX, MinVY, 0), FVector(MinVX, MaxVY, 0), FVector(MaxVX, MaxVY, 0)})
	{
		WorldRect += Transform.TransformPosition(Corner);
	}
	const FGuid EditLayerGuid = TessaronFoliage::ResolveEditLayerGuid(Landscape, EditLayerName);
	TMap<FIntPoint, uint8> Weights;
	{
		// The inner scope ends the edit interface once the weights are copied into the map, before
		// any foliage is added.
		FLandscapeEditDataInterface EditData(Info);
		if (EditLayerGuid.IsValid())
		{
			EditData.SetEditLayer(EditLayerGuid);
		}
		EditData.GetWeightDataFast(LayerInfo, MinVX, MinVY, MaxVX, MaxVY, Weights);
	}
	if (Weights.Num() == 0)
	{
		return Fail(FString::Printf(TEXT("Weight layer '%s' has no painted weights on this landscape"), *LayerName));
	}
	// Sampled before anything changes: a landscape too large for the spacing is refused, not answered with 0.
	FRandomStream Stream = TessaronFoliage::MakeScatterStream(SeedParam);
	TArray<FVector2D> Samples;
	FString SampleError;
	if (!TessaronFoliage::SampleScatterArea(static_cast<float>(WorldRect.Max.X - WorldRect.Min.X), static_cast<float>(WorldRect.Max.Y - WorldRect.Min.Y),
			static_cast<float>(MinSpacing), Count, Stream, Samples, SampleError))
	{
		return Fail(SampleError);
	}
	AInstancedFoliageActor* FoliageActor = nullptr;
	if (!bDryRun)
	{
		FoliageActor = TessaronFoliage::GetOrCreateCurrentLevelFoliageActor(World);
		if (!FoliageActor)
		{
			return Fail(FoliageActorMessage);
		}
	}

	const FScopedTransaction Transaction(NSLOCTEXT("TessaronFoliage", "Tessaron_ScatterFoliageOnLayer", "Dravik: Scatter Foliage On Layer"));
	if (FoliageActor)
	{
		FoliageActor->Modify();
	}
	const TessaronFoliage::FScatterTypeSettings Settings = TessaronFoliage::FScatterTypeSettings::Read(Type, Align);
	const float Z = static_cast<float>(Transform.GetTranslation().Z);
	const FVector Scale = Transform.GetScale3D();
	const FQuat InverseRotation = Transform.GetRotation().Inverse();
	FTessaronScatterResult Result;
	int32 RejectedByWeight = 0;
	for (const FVector2D& Sample : Samples)
	{
		const float X = static_cast<float>(float(WorldRect.Min.X) + Sample.X);
		const float Y = static_cast<float>(float(WorldRect.Min.Y) + Sample.Y);
		// Undoes the landscape transform by hand: subtract the translation, turn back, then divide
		// by the scale. With the landscape at X 1000, no rotation and scale 100, a world X of 3460
		// becomes 24.6 and then vertex 25.
		const FVector Turned = InverseRotation.RotateVector(FVector(X, Y, 0.0) - Transform.GetTranslation());
		const double LocalX = FMath::Abs(Scale.X) > 1e-8 ? Turned.X / Scale.X : 0.0;
		const double LocalY = FMath::Abs(Scale.Y) > 1e-8 ? Turned.Y / Scale.Y : 0.0;
		// Adding 0.5 and flooring rounds to the nearest vertex, also below zero: -0.6 becomes -1,
		// outside an extent that starts at 0, where plain truncation after the addition would give
		// 0.
		const FIntPoint Vertex(TessaronFoliage::TruncateClamped(FMath::FloorToDouble(LocalX + 0.5), MIN_int32, MAX_int32),
			TessaronFoliage::TruncateClamped(FMath::FloorToDouble(LocalY + 0.5), MIN_int32, MAX_int32));
		if (Vertex.X < MinVX || Vertex.X > MaxVX || Vertex.Y < MinVY || Vertex.Y > MaxVY)
		{
			++Result.Rejected;
			continue;
		}
		// A vertex missing from the map counts as weight 0.
		const uint8* Byte = Weights.Find(Vertex);
		const float Weight = Byte ? float(*Byte) / 255.0f : 0.0f;
		const float Effective = Density * Weight;
		// With density 0.5 and a byte of 204, the weight is 0.8 and the effective value 0.4, which
		// passes the default threshold and is kept for about 40 percent of draws. The threshold is
		// compared after density is applied, so a density of 0.2 cannot pass a threshold of 0.3
		// even at full weight.
		if (Threshold > Effective || Stream.GetFraction() > Effective)
		{
			++RejectedByWeight;
			continue;
		}
		FHitResult Hit;
		// Comes after the weight test, so points dropped there cost no trace. The range reaches
		// 100000 units above and below the landscape's own height.
		if (!TessaronFoliage::FloorTrace(World, X, Y, Z + 100000.0f, Z - 100000.0f, Hit) || !Settings.AcceptsSlope(Hit.ImpactNormal))
		{
			++Result.Rejected;
			continue;
		}
		TessaronFoliage::CommitScatteredInstance(FoliageActor, Type, TessaronFoliage::MakeScatteredInstance(Hit, Settings, Stream), Result);
	}

	TSharedPtr<FJsonObject> Json = TessaronFoliage::BuildScatterResultJson(Result, Type, bDryRun);
	Json->SetStringField(TEXT("landscape"), Landscape->GetActorLabel());
	Json->SetStringField(TEXT("layer_name"), LayerName);
	// Counted apart from rejected. Placed, rejected, rejected_by_weight and any not_added together
	// equal candidates.
	Json->SetNumberField(TEXT("rejected_by_weight"), RejectedByWeight);
	Json->SetNumberField(TEXT("candidates"), Samples.Num());
	if (EditLayerGuid.IsValid())
	{
		Json->SetStringField(TEXT("edit_layer_guid"), EditLayerGuid.ToString(EGuidFormats::DigitsWithHyphens));
	}
	return FTessaronActionResult::Success(Json);
}
