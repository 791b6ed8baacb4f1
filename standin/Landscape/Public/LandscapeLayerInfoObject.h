// Stand-in for the engine's LandscapeLayerInfoObject.h: the asset that names one paint (weight-map) layer.
#pragma once

#include "CoreMinimal.h"
#include "UObject/Object.h"

#ifndef LANDSCAPE_API
#define LANDSCAPE_API
#endif

UCLASS()
class LANDSCAPE_API ULandscapeLayerInfoObject : public UObject
{
	GENERATED_BODY()

public:
	ULandscapeLayerInfoObject() = default;

	FName GetLayerName() const { return LayerName; }
	void SetLayerName(FName InLayerName) { LayerName = InLayerName; }

	UPROPERTY(VisibleAnywhere, Category = LandscapeLayerInfoObject)
	FName LayerName;
};
