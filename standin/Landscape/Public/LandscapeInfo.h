// Stand-in for the engine's LandscapeInfo.h: ULandscapeInfo, what all parts of one landscape share: its
// extent in vertices and its paint layers.
#pragma once

#include "CoreMinimal.h"
#include "UObject/Object.h"

#ifndef LANDSCAPE_API
#define LANDSCAPE_API
#endif

class ALandscapeProxy;
class ULandscapeLayerInfoObject;

struct LANDSCAPE_API FLandscapeInfoLayerSettings
{
	ULandscapeLayerInfoObject* LayerInfoObj = nullptr;
	FName LayerName;

	FName GetLayerName() const;
};

UCLASS(Transient)
class LANDSCAPE_API ULandscapeInfo : public UObject
{
	GENERATED_BODY()

public:
	// Members the garbage collector cannot see as properties.
	static void AddReferencedObjects(UObject* InThis, FReferenceCollector& Collector);
	ULandscapeInfo() = default;

	// The vertex rectangle the landscape covers; false when it has no components.
	bool GetLandscapeExtent(int32& MinX, int32& MinY, int32& MaxX, int32& MaxY) const;
	ALandscapeProxy* GetLandscapeProxy() const { return Proxy; }

	// Rebuilt from the landscape's layer settings each time the landscape hands the info out.
	TArray<FLandscapeInfoLayerSettings> Layers;

	ALandscapeProxy* Proxy = nullptr;
};
