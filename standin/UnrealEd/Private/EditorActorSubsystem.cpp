// UEditorActorSubsystem: undoable actor operations on the editor world.
#include "Subsystems/EditorActorSubsystem.h"

#include "Components/StaticMeshComponent.h"
#include "Editor.h"
#include "Engine/StaticMesh.h"
#include "Engine/StaticMeshActor.h"
#include "EngineUtils.h"
#include "ScopedTransaction.h"
#include "StandIn/Reflection.h"
#include "UObject/UObjectGlobals.h"

DEFINE_LOG_CATEGORY_STATIC(LogEditorActorSubsystem, Log, All);

STANDIN_BEGIN_CLASS(UEditorActorSubsystem, UEditorSubsystem, "/Script/UnrealEd")
	static_cast<void>(sizeof(ThisType));
STANDIN_END_CLASS()

namespace
{
	UWorld* EditorWorld()
	{
		return GEditor ? GEditor->GetEditorWorldContext().World() : nullptr;
	}
}

TArray<AActor*> UEditorActorSubsystem::GetAllLevelActors()
{
	TArray<AActor*> Result;
	for (AActor* Actor : TActorRange<AActor>(EditorWorld()))
	{
		Result.Add(Actor);
	}
	return Result;
}

TArray<UActorComponent*> UEditorActorSubsystem::GetAllLevelActorsComponents()
{
	TArray<UActorComponent*> Result;
	for (AActor* Actor : GetAllLevelActors())
	{
		TArray<UActorComponent*> Components;
		Actor->GetComponents(Components);
		Result.Append(Components);
	}
	return Result;
}

TArray<AActor*> UEditorActorSubsystem::GetSelectedLevelActors()
{
	Selection.RemoveAll([](AActor* Actor) { return !IsValid(Actor) || Actor->GetWorld() != EditorWorld(); });
	return Selection;
}

void UEditorActorSubsystem::SetSelectedLevelActors(const TArray<AActor*>& ActorsToSelect)
{
	Selection.Reset();
	for (AActor* Actor : ActorsToSelect)
	{
		SetActorSelectionState(Actor, true);
	}
}

void UEditorActorSubsystem::SetActorSelectionState(AActor* Actor, bool bShouldBeSelected)
{
	if (!IsValid(Actor))
	{
		return;
	}
	if (bShouldBeSelected)
	{
		Selection.AddUnique(Actor);
	}
	else
	{
		Selection.Remove(Actor);
	}
}

void UEditorActorSubsystem::ClearActorSelectionSet()
{
	Selection.Reset();
}

AActor* UEditorActorSubsystem::SpawnActorFromClass(UClass* ActorClass, FVector Location, FRotator ActorRotation, bool bTransient)
{
	UWorld* World = EditorWorld();
	if (!World || !ActorClass)
	{
		UE_LOG(LogEditorActorSubsystem, Error, TEXT("SpawnActorFromClass. %s"), World ? TEXT("No class was given.") : TEXT("There is no editor world."));
		return nullptr;
	}
	const FScopedTransaction Transaction(FText::FromString(TEXT("Spawn Actor")));
	FActorSpawnParameters Parameters;
	Parameters.ObjectFlags = bTransient ? (EObjectFlags)(RF_Transactional | RF_Transient) : RF_Transactional;
	AActor* Actor = World->SpawnActor(ActorClass, &Location, &ActorRotation, Parameters);
	if (Actor)
	{
		Actor->MarkPackageDirty();
	}
	return Actor;
}

AActor* UEditorActorSubsystem::SpawnActorFromObject(UObject* ObjectToUse, FVector Location, FRotator ActorRotation, bool bTransient)
{
	UStaticMesh* Mesh = Cast<UStaticMesh>(ObjectToUse);
	if (!Mesh)
	{
		UE_LOG(LogEditorActorSubsystem, Error, TEXT("SpawnActorFromObject. No actor can be made from %s."),
			ObjectToUse ? *ObjectToUse->GetPathName() : TEXT("None"));
		return nullptr;
	}
	const FScopedTransaction Transaction(FText::FromString(TEXT("Spawn Actor")));
	AStaticMeshActor* Actor = Cast<AStaticMeshActor>(SpawnActorFromClass(AStaticMeshActor::StaticClass(), Location, ActorRotation, bTransient));
	if (Actor)
	{
		Actor->GetStaticMeshComponent()->Modify();
		Actor->GetStaticMeshComponent()->SetStaticMesh(Mesh);
		Actor->SetActorLabel(Mesh->GetName());
	}
	return Actor;
}

bool UEditorActorSubsystem::DestroyActor(AActor* ActorToDestroy)
{
	UWorld* World = EditorWorld();
	if (!World || !IsValid(ActorToDestroy) || ActorToDestroy->GetWorld() != World)
	{
		return false;
	}
	const FScopedTransaction Transaction(FText::FromString(TEXT("Delete Actors")));
	ULevel* Level = ActorToDestroy->GetLevel();
	const bool bDestroyed = World->DestroyActor(ActorToDestroy);
	if (bDestroyed && Level)
	{
		Level->MarkPackageDirty();
		Selection.Remove(ActorToDestroy);
	}
	return bDestroyed;
}

bool UEditorActorSubsystem::DestroyActors(const TArray<AActor*>& ActorsToDestroy)
{
	const FScopedTransaction Transaction(FText::FromString(TEXT("Delete Actors")));
	bool bAll = true;
	for (AActor* Actor : ActorsToDestroy)
	{
		bAll &= DestroyActor(Actor);
	}
	return bAll;
}

AActor* UEditorActorSubsystem::GetActorReference(FString PathToActor)
{
	AActor* Actor = Cast<AActor>(StaticFindObject(AActor::StaticClass(), nullptr, *PathToActor));
	return Actor && Actor->GetWorld() == EditorWorld() ? Actor : nullptr;
}

void UEditorActorSubsystem::SetActorTransform(AActor* InActor, const FTransform& InWorldTransform)
{
	if (!IsValid(InActor))
	{
		return;
	}
	const FScopedTransaction Transaction(FText::FromString(TEXT("Set Actor Transform")));
	if (USceneComponent* Root = InActor->GetRootComponent())
	{
		Root->Modify();
	}
	InActor->SetActorTransform(InWorldTransform);
}

void UEditorActorSubsystem::AddReferencedObjects(UObject* InThis, FReferenceCollector& Collector)
{
	UEditorActorSubsystem* This = static_cast<UEditorActorSubsystem*>(InThis);
	Collector.AddReferencedObjects(This->Selection, This);
	UEditorSubsystem::AddReferencedObjects(InThis, Collector);
}
