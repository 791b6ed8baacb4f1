// Stand-in for the engine's LandscapeEdit.h: FLandscapeEditDataInterface, the reader and writer of a
// landscape's height and weight data in vertex coordinates.
#pragma once

#include "CoreMinimal.h"
#include "Math/IntPoint.h"
#include "Misc/Guid.h"

#ifndef LANDSCAPE_API
#define LANDSCAPE_API
#endif

class ULandscapeInfo;
class ULandscapeLayerInfoObject;

struct LANDSCAPE_API FLandscapeEditDataInterface
{
	explicit FLandscapeEditDataInterface(ULandscapeInfo* InLandscapeInfo, bool bInUploadTextureChangesToGPU = true);

	// Reads and writes go to that edit layer; a zero GUID (the default) reads the layers stacked.
	void SetEditLayer(const FGuid& InEditLayerGUID) { EditLayerGuid = InEditLayerGUID; }

	// The weights of the layer at the vertices of the rectangle (bounds included) that the layer is painted
	// in; nothing when the layer has no weight data.
	void GetWeightDataFast(ULandscapeLayerInfoObject* LayerInfo, const int32 X1, const int32 Y1, const int32 X2, const int32 Y2,
		TMap<FIntPoint, uint8>& SparseData);

private:
	ULandscapeInfo* LandscapeInfo = nullptr;
	FGuid EditLayerGuid;
};
