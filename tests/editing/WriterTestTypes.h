// Classes the property writer's tests write into: an object that records its change notifications, and a
// small actor with two components. Registered in writer_test_types.cpp.
#pragma once

#include "CoreMinimal.h"
#include "Components/ActorComponent.h"
#include "Components/StaticMeshComponent.h"
#include "GameFramework/Actor.h"
#include "UObject/Object.h"
#include "UObject/SoftObjectPtr.h"

// Records Modify, PreEditChange and PostEditChangeProperty calls in order ("modify", "pre:Count",
// "post:Count/Count/ValueSet").
UCLASS()
class UWriterProbe : public UObject
{
	GENERATED_BODY()

public:
	bool Modify(bool bAlwaysMarkDirty = true) override;
	void PreEditChange(FProperty* PropertyAboutToChange) override;
	void PostEditChangeProperty(FPropertyChangedEvent& PropertyChangedEvent) override;

	UPROPERTY(EditAnywhere)
	int32 Count = 0;
	UPROPERTY(EditAnywhere)
	uint8 Small = 0;
	UPROPERTY(EditAnywhere)
	TArray<int32> Items;
	UPROPERTY(EditAnywhere)
	TObjectPtr<AActor> ActorRef;
	UPROPERTY(EditAnywhere)
	TMap<TObjectPtr<UObject>, int32> Weights;
	// A secret whose failed writes would name the value (out of range, not numeric).
	UPROPERTY(EditAnywhere, meta = (PasswordField = true))
	uint8 SecretPin = 0;
	UPROPERTY(EditAnywhere, meta = (PasswordField = false))
	FString Motto;

	TArray<FString> Calls;
};

UCLASS()
class UWriterProbeLamp : public UActorComponent
{
	GENERATED_BODY()

public:
	UPROPERTY(EditAnywhere)
	float Intensity = 1.0f;
	UPROPERTY(EditAnywhere)
	FLinearColor Tint = FLinearColor(1, 1, 1, 1);
};

// An actor whose parts are a static mesh component "Body" (the root) and a lamp component "Lamp".
UCLASS()
class AWriterProbeActor : public AActor
{
	GENERATED_BODY()

public:
	AWriterProbeActor();

	UPROPERTY(EditAnywhere)
	int32 Health = 100;
	UPROPERTY(EditAnywhere)
	TObjectPtr<AActor> Target;
	UPROPERTY(EditAnywhere)
	TSoftObjectPtr<AActor> SoftTarget;
	UPROPERTY(VisibleAnywhere)
	TObjectPtr<UStaticMeshComponent> Body;
	UPROPERTY(VisibleAnywhere)
	TObjectPtr<UWriterProbeLamp> Lamp;
};
