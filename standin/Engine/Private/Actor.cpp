// AActor: transform through the root component, label, components, destruction.
#include "GameFramework/Actor.h"

#include "Components/ActorComponent.h"
#include "Engine/Level.h"
#include "Engine/World.h"
#include "StandIn/Objects.h"
#include "StandIn/Reflection.h"
#include "UObject/UObjectHash.h"
#include "UObject/UObjectGlobals.h"

STANDIN_BEGIN_CLASS(AActor, UObject, "/Script/Engine")
	STANDIN_CLASS_CAST_FLAGS(CASTCLASS_AActor);
	STANDIN_PROPERTY(Tags, CPF_Edit | CPF_BlueprintVisible | CPF_AdvancedDisplay, "Category=Actor");
	STANDIN_PROPERTY(RootComponent, CPF_BlueprintVisible | CPF_InstancedReference | CPF_ExportObject, "Category=Utilities|Transformation");
	STANDIN_PROPERTY(ActorLabel, CPF_EditorOnly);
STANDIN_END_CLASS()

ULevel* AActor::GetLevel() const
{
	return GetTypedOuter<ULevel>();
}

bool AActor::SetRootComponent(USceneComponent* NewRootComponent)
{
	if (NewRootComponent && NewRootComponent->GetOwner() != this)
	{
		return false;
	}
	RootComponent = NewRootComponent;
	return true;
}

FTransform AActor::GetActorTransform() const
{
	return RootComponent ? RootComponent->GetComponentTransform() : FTransform::Identity;
}

bool AActor::SetActorTransform(const FTransform& NewTransform, bool bSweep, FHitResult* OutSweepHitResult, ETeleportType Teleport)
{
	if (!RootComponent)
	{
		return false;
	}
	RootComponent->SetWorldLocation(NewTransform.GetLocation());
	// The root has no parent in the stand-in's levels, so its relative rotation and scale are the world ones.
	RootComponent->SetRelativeRotation(NewTransform.Rotator());
	RootComponent->SetRelativeScale3D(NewTransform.GetScale3D());
	return true;
}

bool AActor::SetActorLocation(const FVector& NewLocation, bool bSweep, FHitResult* OutSweepHitResult, ETeleportType Teleport)
{
	if (!RootComponent)
	{
		return false;
	}
	RootComponent->SetWorldLocation(NewLocation);
	return true;
}

bool AActor::SetActorRotation(FRotator NewRotation, ETeleportType Teleport)
{
	if (!RootComponent)
	{
		return false;
	}
	RootComponent->SetRelativeRotation(NewRotation);
	return true;
}

void AActor::SetActorScale3D(FVector NewScale3D)
{
	if (RootComponent)
	{
		RootComponent->SetRelativeScale3D(NewScale3D);
	}
}

#if WITH_EDITOR
FString AActor::GetDefaultActorLabel() const
{
	FString Label = GetClass()->GetName();
	Label.RemoveFromEnd(TEXT("_C"), ESearchCase::CaseSensitive);
	// "StaticMeshActor_3" keeps its number: "StaticMeshActor3".
	const FString Name = GetName();
	int32 Underscore = INDEX_NONE;
	if (Name.FindLastChar(TEXT('_'), Underscore) && Underscore < Name.Len() - 1 && Name.RightChop(Underscore + 1).IsNumeric())
	{
		Label += Name.RightChop(Underscore + 1);
	}
	return Label;
}

const FString& AActor::GetActorLabel(bool bCreateIfNone) const
{
	if (ActorLabel.IsEmpty() && bCreateIfNone)
	{
		ActorLabel = GetDefaultActorLabel();
	}
	return ActorLabel;
}

void AActor::SetActorLabel(const FString& NewActorLabel, bool bMarkDirty)
{
	Modify(bMarkDirty);
	ActorLabel = NewActorLabel.TrimStartAndEnd();
}
#endif

void AActor::GetComponents(TArray<UActorComponent*>& OutComponents, bool bIncludeFromChildActors) const
{
	OutComponents.Reset();
	ForEachObjectWithOuter(this, [&OutComponents](UObject* Object) {
		if (UActorComponent* Component = Cast<UActorComponent>(Object))
		{
			OutComponents.Add(Component);
		}
	}, false);
	// Creation order, so that the result does not depend on the object table.
	OutComponents.Sort([](const UActorComponent& A, const UActorComponent& B) {
		return StandIn::GetConstructionSerial(&A) < StandIn::GetConstructionSerial(&B);
	});
}

UActorComponent* AActor::FindComponentByClass(UClass* ComponentClass) const
{
	TArray<UActorComponent*> Components;
	GetComponents(Components);
	for (UActorComponent* Component : Components)
	{
		if (Component->IsA(ComponentClass))
		{
			return Component;
		}
	}
	return nullptr;
}

bool AActor::Destroy(bool bNetForce, bool bShouldModifyLevel)
{
	UWorld* World = GetWorld();
	return World && World->DestroyActor(this, bNetForce, bShouldModifyLevel);
}

void AActor::FinishSpawning(const FTransform& Transform, bool bIsDefaultTransform)
{
	if (!bDeferredSpawnPending)
	{
		return;
	}
	bDeferredSpawnPending = false;
	if (USceneComponent* Root = GetRootComponent())
	{
		Root->SetRelativeTransform(Transform);
	}
}

void AActor::AddReferencedObjects(UObject* InThis, FReferenceCollector& Collector)
{
	AActor* This = static_cast<AActor*>(InThis);
	Collector.AddReferencedObjects(This->InstanceComponents, This);
	UObject::AddReferencedObjects(InThis, Collector);
}
