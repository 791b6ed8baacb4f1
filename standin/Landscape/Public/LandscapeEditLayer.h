// Stand-in for the engine's LandscapeEditLayer.h: one edit layer of a landscape (the layers whose sculpting
// and painting the landscape stacks).
#pragma once

#include "CoreMinimal.h"
#include "Misc/Guid.h"
#include "UObject/Object.h"

#ifndef LANDSCAPE_API
#define LANDSCAPE_API
#endif

UCLASS()
class LANDSCAPE_API ULandscapeEditLayerBase : public UObject
{
	GENERATED_BODY()

public:
	ULandscapeEditLayerBase() = default;

	const FGuid& GetGuid() const { return Guid; }
	FName GetName() const { return LayerName; }
	void SetName(FName InName) { LayerName = InName; }

	UPROPERTY()
	FGuid Guid;
	UPROPERTY(EditAnywhere, Category = General)
	FName LayerName;
};

// An edit layer as the landscape lists it.
USTRUCT()
struct LANDSCAPE_API FLandscapeLayer
{
	GENERATED_BODY()

	UPROPERTY()
	ULandscapeEditLayerBase* EditLayer = nullptr;

	const ULandscapeEditLayerBase* GetEditLayerConst() const { return EditLayer; }
};
