// Stand-in for the engine's Components/SceneComponent.h: USceneComponent, a component with a transform
// relative to its attach parent (or to the world, for an actor's root).
#pragma once

#include "CoreMinimal.h"
#include "Components/ActorComponent.h"

enum class ETeleportType : uint8
{
	None,
	TeleportPhysics,
	ResetPhysics,
};

enum class EAttachmentRule : uint8
{
	KeepRelative,
	KeepWorld,
	SnapToTarget,
};

struct FAttachmentTransformRules
{
	FAttachmentTransformRules(EAttachmentRule InRule, bool bInWeldSimulatedBodies)
		: LocationRule(InRule)
		, RotationRule(InRule)
		, ScaleRule(InRule)
		, bWeldSimulatedBodies(bInWeldSimulatedBodies)
	{
	}

	static ENGINE_API const FAttachmentTransformRules KeepRelativeTransform;
	static ENGINE_API const FAttachmentTransformRules KeepWorldTransform;
	static ENGINE_API const FAttachmentTransformRules SnapToTargetNotIncludingScale;
	static ENGINE_API const FAttachmentTransformRules SnapToTargetIncludingScale;

	EAttachmentRule LocationRule;
	EAttachmentRule RotationRule;
	EAttachmentRule ScaleRule;
	bool bWeldSimulatedBodies;
};

struct FHitResult;

UCLASS()
class ENGINE_API USceneComponent : public UActorComponent
{
	GENERATED_BODY()

public:
	// Members the garbage collector cannot see as properties.
	static void AddReferencedObjects(UObject* InThis, FReferenceCollector& Collector);
	USceneComponent() = default;

	FVector GetRelativeLocation() const { return RelativeLocation; }
	FRotator GetRelativeRotation() const { return RelativeRotation; }
	FVector GetRelativeScale3D() const { return RelativeScale3D; }
	FTransform GetRelativeTransform() const { return FTransform(RelativeRotation, RelativeLocation, RelativeScale3D); }
	void SetRelativeLocation(FVector NewLocation, bool bSweep = false, FHitResult* OutSweepHitResult = nullptr, ETeleportType Teleport = ETeleportType::None);
	void SetRelativeRotation(FRotator NewRotation, bool bSweep = false, FHitResult* OutSweepHitResult = nullptr, ETeleportType Teleport = ETeleportType::None);
	void SetRelativeScale3D(FVector NewScale3D);
	void SetRelativeTransform(const FTransform& NewTransform, bool bSweep = false, FHitResult* OutSweepHitResult = nullptr,
		ETeleportType Teleport = ETeleportType::None);

	// The transform in the world: the relative transform under every attach parent's.
	FTransform GetComponentTransform() const;
	FVector GetComponentLocation() const { return GetComponentTransform().GetLocation(); }
	FRotator GetComponentRotation() const { return GetComponentTransform().Rotator(); }
	FVector GetComponentScale() const { return GetComponentTransform().GetScale3D(); }
	// Places the component in the world (its relative transform is worked out under the parent).
	void SetWorldLocation(FVector NewLocation, bool bSweep = false, FHitResult* OutSweepHitResult = nullptr, ETeleportType Teleport = ETeleportType::None);

	// Scales the component in the world (its relative scale is worked out under the parent's scale).
	void SetWorldScale3D(FVector NewScale);
	// Sets the parent before registration (from a constructor); keeps the relative transform.
	void SetupAttachment(USceneComponent* InParent, FName InSocketName = NAME_None);
	// Attaches under Parent; the keep-world rule keeps the world transform, every other rule the relative
	// one. False for a cycle or a null parent.
	bool AttachToComponent(USceneComponent* Parent, const FAttachmentTransformRules& AttachmentRules, FName SocketName = NAME_None);
	void DetachFromParent();

	USceneComponent* GetAttachParent() const { return AttachParent; }
	const TArray<USceneComponent*>& GetAttachChildren() const { return AttachChildren; }
	int32 GetNumChildrenComponents() const { return AttachChildren.Num(); }
	USceneComponent* GetChildComponent(int32 ChildIndex) const { return AttachChildren.IsValidIndex(ChildIndex) ? AttachChildren[ChildIndex] : nullptr; }
	void GetChildrenComponents(bool bIncludeAllDescendants, TArray<USceneComponent*>& Children) const;

	bool IsVisible() const { return bVisible; }
	void SetVisibility(bool bNewVisibility) { bVisible = bNewVisibility; }

	void DestroyComponent(bool bPromoteChildren = false) override;
	void PostLoad() override;

private:
	UPROPERTY(EditAnywhere, BlueprintReadOnly, Category = Transform)
	FVector RelativeLocation = FVector::ZeroVector;
	UPROPERTY(EditAnywhere, BlueprintReadOnly, Category = Transform)
	FRotator RelativeRotation = FRotator::ZeroRotator;
	UPROPERTY(EditAnywhere, BlueprintReadOnly, Category = Transform)
	FVector RelativeScale3D = FVector::OneVector;
	UPROPERTY()
	USceneComponent* AttachParent = nullptr;
	UPROPERTY()
	TArray<USceneComponent*> AttachChildren;
	UPROPERTY(EditAnywhere, Category = Rendering)
	bool bVisible = true;
};
