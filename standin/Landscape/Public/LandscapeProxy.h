// Stand-in for the engine's LandscapeProxy.h: the part of a landscape an actor holds. The stand-in keeps a
// flat grid of vertices and, per edit layer and paint layer, one weight byte per vertex.
#pragma once

#include "CoreMinimal.h"
#include "GameFramework/Actor.h"
#include "Misc/Guid.h"

#ifndef LANDSCAPE_API
#define LANDSCAPE_API
#endif

class ULandscapeComponent;
class ULandscapeInfo;
class ULandscapeLayerInfoObject;

// A paint layer the landscape knows.
USTRUCT()
struct LANDSCAPE_API FLandscapeEditorLayerSettings
{
	GENERATED_BODY()

	UPROPERTY()
	ULandscapeLayerInfoObject* LayerInfoObj = nullptr;
};

// Stand-in only: the weights of one paint layer in one edit layer, row by row (X fastest).
USTRUCT()
struct LANDSCAPE_API FStandInLandscapeWeights
{
	GENERATED_BODY()

	UPROPERTY()
	FGuid EditLayerGuid;
	UPROPERTY()
	ULandscapeLayerInfoObject* LayerInfo = nullptr;
	UPROPERTY()
	TArray<uint8> Weights;
};

UCLASS(Abstract)
class LANDSCAPE_API ALandscapeProxy : public AActor
{
	GENERATED_BODY()

public:
	// Members the garbage collector cannot see as properties.
	static void AddReferencedObjects(UObject* InThis, FReferenceCollector& Collector);
	ALandscapeProxy();

	// The landscape's shared information (made on first use, not saved).
	ULandscapeInfo* GetLandscapeInfo() const;

	UPROPERTY()
	TArray<FLandscapeEditorLayerSettings> EditorLayerSettings;

	// Stand-in only: the grid has VertsX x VertsY vertices, one unit apart before the actor's scale.
	UPROPERTY()
	int32 StandInVertsX = 0;
	UPROPERTY()
	int32 StandInVertsY = 0;
	UPROPERTY()
	TArray<FStandInLandscapeWeights> StandInWeights;

	// Stand-in only: sizes the grid (and its surface).
	void SetStandInSize(int32 VertsX, int32 VertsY);
	// Stand-in only: the weights of a paint layer in an edit layer, made (all 0) when missing; null
	// for an unknown layer info.
	FStandInLandscapeWeights* FindOrAddStandInWeights(const FGuid& EditLayerGuid, ULandscapeLayerInfoObject* LayerInfo);

	UPROPERTY()
	ULandscapeComponent* LandscapeComponent = nullptr;

private:
	mutable ULandscapeInfo* Info = nullptr;
};
