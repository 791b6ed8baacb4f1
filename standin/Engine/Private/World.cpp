// UWorld and ULevel: the persistent level, spawning and destroying actors.
#include "Engine/World.h"

#include "Engine/Level.h"
#include "GameFramework/Actor.h"
#include "Misc/PackageName.h"
#include "StandIn/Reflection.h"
#include "UObject/Package.h"
#include "UObject/UObjectGlobals.h"

DEFINE_LOG_CATEGORY_STATIC(LogSpawn, Log, All);

FSimpleMulticastDelegate ULevel::LevelDirtiedEvent;

STANDIN_BEGIN_CLASS(ULevel, UObject, "/Script/Engine")
	STANDIN_PROPERTY(Actors, CPF_None);
STANDIN_END_CLASS()

STANDIN_BEGIN_CLASS(UWorld, UObject, "/Script/Engine")
	STANDIN_PROPERTY(PersistentLevel, CPF_None);
STANDIN_END_CLASS()

UWorld* ULevel::GetWorld() const
{
	return OwningWorld ? OwningWorld : GetTypedOuter<UWorld>();
}

bool ULevel::IsPersistentLevel() const
{
	const UWorld* World = GetWorld();
	return World && World->PersistentLevel == this;
}

UWorld* UWorld::CreateWorld(const EWorldType::Type InWorldType, bool bInformEngineOfWorld, FName WorldName, UPackage* InWorldPackage, bool bAddToRoot)
{
	UPackage* Package = InWorldPackage ? InWorldPackage : CreatePackage(nullptr);
	const FName Name = WorldName.IsNone() ? FName(*FPackageName::GetShortName(Package)) : WorldName;
	UWorld* World = NewObject<UWorld>(Package, Name, (EObjectFlags)(RF_Public | RF_Standalone | RF_Transactional));
	if (World)
	{
		World->WorldType = InWorldType;
		if (bAddToRoot)
		{
			World->AddToRoot();
		}
	}
	return World;
}

void UWorld::PostInitProperties()
{
	UObject::PostInitProperties();
	if (HasAnyFlags(RF_ClassDefaultObject))
	{
		return;
	}
	if (UPackage* Package = GetPackage())
	{
		Package->SetPackageFlags(PKG_ContainsMap);
	}
	// The level comes with the world; a load finds it here and fills it.
	PersistentLevel = NewObject<ULevel>(this, FName(TEXT("PersistentLevel")), (EObjectFlags)(GetFlags() & RF_Transactional));
	if (PersistentLevel)
	{
		PersistentLevel->OwningWorld = this;
	}
}

void UWorld::PostLoad()
{
	UObject::PostLoad();
	if (PersistentLevel)
	{
		PersistentLevel->OwningWorld = this;
	}
}

const TArray<ULevel*>& UWorld::GetLevels() const
{
	LevelsCache.Reset();
	if (PersistentLevel)
	{
		LevelsCache.Add(PersistentLevel);
	}
	return LevelsCache;
}

FString UWorld::ConvertToPIEPackageName(const FString& PackageName, int32 PIEInstanceID)
{
	const FString Prefix = FString::Printf(TEXT("UEDPIE_%d_"), PIEInstanceID);
	return FPackageName::GetLongPackagePath(PackageName) + TEXT("/") + Prefix + FPackageName::GetShortName(PackageName);
}

FString UWorld::GetMapName() const
{
	return FPackageName::GetShortName(GetPackage());
}

AActor* UWorld::SpawnActor(UClass* Class, FVector const* Location, FRotator const* Rotation, const FActorSpawnParameters& SpawnParameters)
{
	FTransform Transform;
	if (Location)
	{
		Transform.SetLocation(*Location);
	}
	if (Rotation)
	{
		Transform.SetRotation(Rotation->Quaternion());
	}
	return SpawnActor(Class, &Transform, SpawnParameters);
}

AActor* UWorld::SpawnActor(UClass* Class, FTransform const* Transform, const FActorSpawnParameters& SpawnParameters)
{
	if (!Class)
	{
		UE_LOG(LogSpawn, Warning, TEXT("SpawnActor failed because no class was specified"));
		return nullptr;
	}
	if (Class->HasAnyClassFlags(CLASS_Abstract) || !Class->IsChildOf(AActor::StaticClass()))
	{
		UE_LOG(LogSpawn, Warning, TEXT("SpawnActor failed because class %s is abstract or is not an actor"), *Class->GetName());
		return nullptr;
	}
	ULevel* Level = SpawnParameters.OverrideLevel ? SpawnParameters.OverrideLevel : PersistentLevel;
	if (!Level)
	{
		UE_LOG(LogSpawn, Warning, TEXT("SpawnActor failed because the world %s has no level"), *GetName());
		return nullptr;
	}

	FName Name = SpawnParameters.Name;
	if (!Name.IsNone())
	{
		if (StaticFindObject(nullptr, Level, *Name.ToString()))
		{
			switch (SpawnParameters.NameMode)
			{
			case ESpawnActorNameMode::Required_Fatal:
				UE_LOG(LogSpawn, Fatal, TEXT("An actor of name '%s' already exists in level '%s'."), *Name.ToString(), *Level->GetFullName());
				return nullptr;
			case ESpawnActorNameMode::Required_ErrorAndReturnNull:
				UE_LOG(LogSpawn, Error, TEXT("An actor of name '%s' already exists in level '%s'."), *Name.ToString(), *Level->GetFullName());
				return nullptr;
			case ESpawnActorNameMode::Required_ReturnNull:
				return nullptr;
			case ESpawnActorNameMode::Requested:
				Name = MakeUniqueObjectName(Level, Class, Name);
				break;
			}
		}
	}

	Level->Modify(false);
	AActor* Actor = static_cast<AActor*>(StaticConstructObject(Class, Level, Name, SpawnParameters.ObjectFlags));
	if (!Actor)
	{
		return nullptr;
	}
	if (Transform)
	{
		if (USceneComponent* Root = Actor->GetRootComponent())
		{
			Root->SetRelativeTransform(*Transform);
		}
	}
#if WITH_EDITOR
	if (!SpawnParameters.InitialActorLabel.IsEmpty())
	{
		Actor->SetActorLabel(SpawnParameters.InitialActorLabel, false);
	}
#endif
	Actor->bDeferredSpawnPending = SpawnParameters.bDeferConstruction;
	// Recorded as created inside an open transaction: undo turns it into garbage again.
	Actor->Modify(false);
	Level->Actors.Add(Actor);
	return Actor;
}

bool UWorld::DestroyActor(AActor* Actor, bool bNetForce, bool bShouldModifyLevel)
{
	if (!IsValid(Actor) || Actor->GetWorld() != this)
	{
		return false;
	}
	ULevel* Level = Actor->GetLevel();
	if (Level && bShouldModifyLevel)
	{
		Level->Modify(false);
	}
	Actor->Modify(false);
	if (Level)
	{
		Level->Actors.Remove(Actor);
	}
	Actor->MarkAsGarbage();
	return true;
}

void ULevel::AddReferencedObjects(UObject* InThis, FReferenceCollector& Collector)
{
	ULevel* This = static_cast<ULevel*>(InThis);
	Collector.AddReferencedObject(This->OwningWorld, This);
	UObject::AddReferencedObjects(InThis, Collector);
}

void UWorld::AddReferencedObjects(UObject* InThis, FReferenceCollector& Collector)
{
	UWorld* This = static_cast<UWorld*>(InThis);
	Collector.AddReferencedObject(This->WorldPartition, This);
	Collector.AddReferencedObjects(This->LevelsCache, This);
	Collector.AddReferencedObjects(This->Subsystems, This);
	UObject::AddReferencedObjects(InThis, Collector);
}
