// World subsystems, the actor partition subsystem and the stand-in's world partition.
#include "ActorPartition/ActorPartitionSubsystem.h"
#include "Engine/World.h"
#include "StandIn/Reflection.h"
#include "Subsystems/WorldSubsystem.h"
#include "UObject/UObjectGlobals.h"
#include "WorldPartition/WorldPartition.h"

STANDIN_BEGIN_CLASS(UWorldSubsystem, UObject, "/Script/Engine")
	STANDIN_CLASS_FLAGS(CLASS_Abstract);
STANDIN_END_CLASS()

STANDIN_BEGIN_CLASS(UActorPartitionSubsystem, UWorldSubsystem, "/Script/Engine")
	static_cast<void>(sizeof(ThisType));
STANDIN_END_CLASS()

STANDIN_BEGIN_CLASS(UWorldPartition, UObject, "/Script/Engine")
	static_cast<void>(sizeof(ThisType));
STANDIN_END_CLASS()

UWorld* UWorldSubsystem::GetWorld() const
{
	return GetTypedOuter<UWorld>();
}

bool UActorPartitionSubsystem::IsLevelPartition() const
{
	const UWorld* World = GetWorld();
	return World && World->GetWorldPartition();
}

UWorldSubsystem* UWorld::GetSubsystemBase(UClass* SubsystemClass) const
{
	if (!SubsystemClass || !SubsystemClass->IsChildOf(UWorldSubsystem::StaticClass()) || SubsystemClass->HasAnyClassFlags(CLASS_Abstract))
	{
		return nullptr;
	}
	for (UWorldSubsystem* Subsystem : Subsystems)
	{
		if (Subsystem->IsA(SubsystemClass))
		{
			return Subsystem;
		}
	}
	UWorldSubsystem* Made = NewObject<UWorldSubsystem>(const_cast<UWorld*>(this), SubsystemClass, NAME_None, RF_Transient);
	if (Made)
	{
		Subsystems.Add(Made);
	}
	return Made;
}

namespace StandIn
{
	UWorldPartition* EnableWorldPartition(UWorld* World)
	{
		if (!World)
		{
			return nullptr;
		}
		if (!World->WorldPartition)
		{
			World->WorldPartition = NewObject<UWorldPartition>(World, NAME_None, RF_Transient);
		}
		return World->WorldPartition;
	}
}
