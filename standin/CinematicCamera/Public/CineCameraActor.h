// Stand-in for the engine's CineCameraActor.h: a camera actor with film-camera settings.
#pragma once

#include "CoreMinimal.h"
#include "GameFramework/Actor.h"

#ifndef CINEMATICCAMERA_API
#define CINEMATICCAMERA_API
#endif

class USceneComponent;

UCLASS()
class CINEMATICCAMERA_API ACineCameraActor : public AActor
{
	GENERATED_BODY()

public:
	ACineCameraActor();

private:
	// The engine's camera actor has a camera component under a scene root; the stand-in keeps the root.
	UPROPERTY(Category = CameraActor, VisibleAnywhere, BlueprintReadOnly)
	USceneComponent* SceneComponent = nullptr;
};
