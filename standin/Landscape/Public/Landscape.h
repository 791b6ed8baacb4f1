// Stand-in for the engine's Landscape.h: ALandscape, the landscape actor that owns the edit layers.
#pragma once

#include "CoreMinimal.h"
#include "LandscapeEditLayer.h"
#include "LandscapeProxy.h"

UCLASS()
class LANDSCAPE_API ALandscape : public ALandscapeProxy
{
	GENERATED_BODY()

public:
	ALandscape() = default;

	TArrayView<const FLandscapeLayer> GetLayersConst() const { return TArrayView<const FLandscapeLayer>(LandscapeEditLayers.GetData(), LandscapeEditLayers.Num()); }

	// Stand-in only: appends an edit layer of that name (with a new GUID) as a sub-object of the landscape.
	ULandscapeEditLayerBase* AddStandInEditLayer(FName Name);

private:
	UPROPERTY()
	TArray<FLandscapeLayer> LandscapeEditLayers;
};
