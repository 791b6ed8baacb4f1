// The component classes: ownership, relative transforms and attachment.
#include "Components/ActorComponent.h"
#include "Components/MeshComponent.h"
#include "Components/PrimitiveComponent.h"
#include "Components/SceneComponent.h"
#include "Components/StaticMeshComponent.h"

#include "Engine/StaticMesh.h"
#include "GameFramework/Actor.h"
#include "StandIn/Reflection.h"
#include "UObject/UObjectGlobals.h"

namespace
{
	constexpr EPropertyFlags TransformFlags = (EPropertyFlags)(CPF_Edit | CPF_BlueprintVisible | CPF_BlueprintReadOnly);
	// Attachment chains loaded from a file could loop; no real hierarchy is this deep.
	constexpr int32 MaxAttachDepth = 256;
}

STANDIN_BEGIN_CLASS(UActorComponent, UObject, "/Script/Engine")
	STANDIN_CLASS_FLAGS(CLASS_Abstract);
	STANDIN_PROPERTY(ComponentTags, CPF_Edit | CPF_BlueprintVisible, "Category=Tags");
STANDIN_END_CLASS()

STANDIN_BEGIN_CLASS(USceneComponent, UActorComponent, "/Script/Engine")
	STANDIN_PROPERTY(RelativeLocation, TransformFlags, "Category=Transform");
	STANDIN_PROPERTY(RelativeRotation, TransformFlags, "Category=Transform");
	STANDIN_PROPERTY(RelativeScale3D, TransformFlags, "Category=Transform");
	// Registered with the component base class: the class being built cannot name itself yet (its
	// StaticClass has not returned); the fix-up below narrows them once it has.
	Builder.AddMember<UActorComponent*>("AttachParent", STANDIN_OFFSET_OF(ThisType, AttachParent), CPF_None, {});
	// Rebuilt from the children's AttachParent when a level loads, as in the engine.
	Builder.AddMember<TArray<UActorComponent*>>("AttachChildren", STANDIN_OFFSET_OF(ThisType, AttachChildren), CPF_Transient, {});
	STANDIN_PROPERTY(bVisible, CPF_Edit, "Category=Rendering");
STANDIN_END_CLASS()

static const StandIn::Reflection::FAutoRegister StandInAutoRegister_SceneComponentAttachment([] {
	UClass* Class = USceneComponent::StaticClass();
	CastField<FObjectProperty>(Class->FindPropertyByName(TEXT("AttachParent")))->PropertyClass = Class;
	CastField<FObjectProperty>(CastField<FArrayProperty>(Class->FindPropertyByName(TEXT("AttachChildren")))->Inner)->PropertyClass = Class;
});

STANDIN_BEGIN_CLASS(UPrimitiveComponent, USceneComponent, "/Script/Engine")
	STANDIN_CLASS_FLAGS(CLASS_Abstract);
STANDIN_END_CLASS()

STANDIN_BEGIN_CLASS(UMeshComponent, UPrimitiveComponent, "/Script/Engine")
	STANDIN_CLASS_FLAGS(CLASS_Abstract);
STANDIN_END_CLASS()

STANDIN_BEGIN_CLASS(UStaticMeshComponent, UMeshComponent, "/Script/Engine")
	STANDIN_PROPERTY(StaticMesh, CPF_Edit | CPF_BlueprintVisible | CPF_BlueprintReadOnly, "Category=StaticMesh");
STANDIN_END_CLASS()

const FAttachmentTransformRules FAttachmentTransformRules::KeepRelativeTransform(EAttachmentRule::KeepRelative, false);
const FAttachmentTransformRules FAttachmentTransformRules::KeepWorldTransform(EAttachmentRule::KeepWorld, false);
const FAttachmentTransformRules FAttachmentTransformRules::SnapToTargetNotIncludingScale(EAttachmentRule::SnapToTarget, false);
const FAttachmentTransformRules FAttachmentTransformRules::SnapToTargetIncludingScale(EAttachmentRule::SnapToTarget, false);

AActor* UActorComponent::GetOwner() const
{
	return GetTypedOuter<AActor>();
}

void UActorComponent::DestroyComponent(bool bPromoteChildren)
{
	UnregisterComponent();
	MarkAsGarbage();
}

void USceneComponent::SetRelativeLocation(FVector NewLocation, bool bSweep, FHitResult* OutSweepHitResult, ETeleportType Teleport)
{
	RelativeLocation = NewLocation;
}

void USceneComponent::SetRelativeRotation(FRotator NewRotation, bool bSweep, FHitResult* OutSweepHitResult, ETeleportType Teleport)
{
	RelativeRotation = NewRotation;
}

void USceneComponent::SetRelativeScale3D(FVector NewScale3D)
{
	RelativeScale3D = NewScale3D;
}

void USceneComponent::SetRelativeTransform(const FTransform& NewTransform, bool bSweep, FHitResult* OutSweepHitResult, ETeleportType Teleport)
{
	RelativeLocation = NewTransform.GetLocation();
	RelativeRotation = NewTransform.Rotator();
	RelativeScale3D = NewTransform.GetScale3D();
}

FTransform USceneComponent::GetComponentTransform() const
{
	FTransform World = GetRelativeTransform();
	int32 Depth = 0;
	for (const USceneComponent* Parent = AttachParent; Parent && Depth < MaxAttachDepth; Parent = Parent->AttachParent, ++Depth)
	{
		World = World * Parent->GetRelativeTransform();
	}
	return World;
}

void USceneComponent::SetWorldLocation(FVector NewLocation, bool bSweep, FHitResult* OutSweepHitResult, ETeleportType Teleport)
{
	if (!AttachParent)
	{
		RelativeLocation = NewLocation;
		return;
	}
	const FTransform Parent = AttachParent->GetComponentTransform();
	const FVector Local = Parent.Rotator().UnrotateVector(NewLocation - Parent.GetLocation());
	const FVector Scale = Parent.GetScale3D();
	auto SafeDivide = [](double Value, double By) { return By != 0.0 ? Value / By : 0.0; };
	RelativeLocation = FVector(SafeDivide(Local.X, Scale.X), SafeDivide(Local.Y, Scale.Y), SafeDivide(Local.Z, Scale.Z));
}

void USceneComponent::SetupAttachment(USceneComponent* InParent, FName InSocketName)
{
	AttachToComponent(InParent, FAttachmentTransformRules::KeepRelativeTransform, InSocketName);
}

bool USceneComponent::AttachToComponent(USceneComponent* Parent, const FAttachmentTransformRules& AttachmentRules, FName SocketName)
{
	if (!Parent)
	{
		return false;
	}
	for (const USceneComponent* Ancestor = Parent; Ancestor; Ancestor = Ancestor->AttachParent)
	{
		if (Ancestor == this)
		{
			return false;
		}
	}
	const FTransform World = GetComponentTransform();
	DetachFromParent();
	AttachParent = Parent;
	Parent->AttachChildren.AddUnique(this);
	if (AttachmentRules.LocationRule == EAttachmentRule::KeepWorld)
	{
		const FTransform ParentWorld = Parent->GetComponentTransform();
		RelativeRotation = (ParentWorld.GetRotation().Inverse() * World.GetRotation()).Rotator();
		SetWorldLocation(World.GetLocation());
		SetWorldScale3D(World.GetScale3D());
	}
	return true;
}

void USceneComponent::SetWorldScale3D(FVector NewScale)
{
	const FVector Parent = AttachParent ? AttachParent->GetComponentTransform().GetScale3D() : FVector(1.0, 1.0, 1.0);
	auto SafeDivide = [](double Value, double By) { return By != 0.0 ? Value / By : 0.0; };
	RelativeScale3D = FVector(SafeDivide(NewScale.X, Parent.X), SafeDivide(NewScale.Y, Parent.Y), SafeDivide(NewScale.Z, Parent.Z));
}

void USceneComponent::DetachFromParent()
{
	if (AttachParent)
	{
		AttachParent->AttachChildren.Remove(this);
		AttachParent = nullptr;
	}
}

void USceneComponent::GetChildrenComponents(bool bIncludeAllDescendants, TArray<USceneComponent*>& Children) const
{
	Children.Reset();
	for (USceneComponent* Child : AttachChildren)
	{
		if (!Child)
		{
			continue;
		}
		Children.Add(Child);
		if (bIncludeAllDescendants)
		{
			TArray<USceneComponent*> Below;
			Child->GetChildrenComponents(true, Below);
			Children.Append(Below);
		}
	}
}

void USceneComponent::PostLoad()
{
	UActorComponent::PostLoad();
	if (AttachParent)
	{
		AttachParent->AttachChildren.AddUnique(this);
	}
}

void USceneComponent::DestroyComponent(bool bPromoteChildren)
{
	DetachFromParent();
	UActorComponent::DestroyComponent(bPromoteChildren);
}

bool UStaticMeshComponent::SetStaticMesh(UStaticMesh* NewMesh)
{
	if (NewMesh == StaticMesh)
	{
		return false;
	}
	StaticMesh = NewMesh;
	return true;
}

void USceneComponent::AddReferencedObjects(UObject* InThis, FReferenceCollector& Collector)
{
	USceneComponent* This = static_cast<USceneComponent*>(InThis);
	Collector.AddReferencedObject(This->AttachParent, This);
	Collector.AddReferencedObjects(This->AttachChildren, This);
	UActorComponent::AddReferencedObjects(InThis, Collector);
}
