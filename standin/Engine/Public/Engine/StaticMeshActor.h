// Stand-in for the engine's Engine/StaticMeshActor.h: AStaticMeshActor, an actor whose root is a static
// mesh component ("StaticMeshComponent0").
#pragma once

#include "CoreMinimal.h"
#include "Components/StaticMeshComponent.h"
#include "GameFramework/Actor.h"

UCLASS()
class ENGINE_API AStaticMeshActor : public AActor
{
	GENERATED_BODY()

public:
	AStaticMeshActor();

	UStaticMeshComponent* GetStaticMeshComponent() const { return StaticMeshComponent; }

private:
	UPROPERTY(Category = StaticMeshActor, VisibleAnywhere, BlueprintReadOnly)
	UStaticMeshComponent* StaticMeshComponent = nullptr;
};
