// Stand-in for the engine's Engine/World.h: UWorld with its persistent level, and spawning actors.
#pragma once

#include "CoreMinimal.h"
#include "Engine/EngineTypes.h"
#include "UObject/Object.h"

#ifndef ENGINE_API
#define ENGINE_API
#endif

class AActor;
class ULevel;
class UPackage;
class APawn;
class UWorldPartition;
class UWorldSubsystem;
struct FHitResult;
struct FCollisionQueryParams;
struct FCollisionResponseParams;

// What SpawnActor does with a Name that is taken.
enum class ESpawnActorNameMode : uint8
{
	// A fatal error.
	Required_Fatal,
	// An error in the log, and no actor.
	Required_ErrorAndReturnNull,
	// No actor, silently.
	Required_ReturnNull,
	// A unique name made from Name.
	Requested,
};

enum class ESpawnActorCollisionHandlingMethod : uint8
{
	Undefined,
	AlwaysSpawn,
	AdjustIfPossibleButAlwaysSpawn,
	AdjustIfPossibleButDontSpawnIfColliding,
	DontSpawnIfColliding,
};

struct FActorSpawnParameters
{
	// The actor's object name; none picks a unique one from the class name.
	FName Name;
	AActor* Template = nullptr;
	AActor* Owner = nullptr;
	APawn* Instigator = nullptr;
	// The level to spawn into instead of the world's current one.
	ULevel* OverrideLevel = nullptr;
	ESpawnActorCollisionHandlingMethod SpawnCollisionHandlingOverride = ESpawnActorCollisionHandlingMethod::Undefined;
	ESpawnActorNameMode NameMode = ESpawnActorNameMode::Required_Fatal;
	EObjectFlags ObjectFlags = RF_Transactional;
	bool bNoFail = false;
	bool bDeferConstruction = false;
#if WITH_EDITOR
	// The label the actor starts with (the editor's default label when empty).
	FString InitialActorLabel;
#endif
};

UCLASS()
class ENGINE_API UWorld : public UObject
{
	GENERATED_BODY()

public:
	// Members the garbage collector cannot see as properties.
	static void AddReferencedObjects(UObject* InThis, FReferenceCollector& Collector);
	UWorld() = default;

	// A world (with its persistent level) in a package of its own; a null package makes one under /Temp/.
	static UWorld* CreateWorld(const EWorldType::Type InWorldType, bool bInformEngineOfWorld, FName WorldName = NAME_None,
		UPackage* InWorldPackage = nullptr, bool bAddToRoot = true);

	UWorld* GetWorld() const override { return const_cast<UWorld*>(this); }
	void PostInitProperties() override;
	void PostLoad() override;

	bool IsPlayInEditor() const { return WorldType == EWorldType::PIE; }
	bool IsGameWorld() const { return WorldType == EWorldType::Game || WorldType == EWorldType::PIE || WorldType == EWorldType::GamePreview; }

	// The name of the package a play-in-editor instance plays in: "UEDPIE_<N>_" before the short name
	// ("/Game/Maps/DemoMap" becomes "/Game/Maps/UEDPIE_0_DemoMap").
	static FString ConvertToPIEPackageName(const FString& PackageName, int32 PIEInstanceID);

	ULevel* GetCurrentLevel() const { return PersistentLevel; }
	const TArray<ULevel*>& GetLevels() const;
	// The package's short name ("DemoMap").
	FString GetMapName() const;

	// Makes an actor of Class in the current level (or SpawnParameters.OverrideLevel) at the location and
	// rotation given (its root component's relative transform). The level is recorded in an open
	// transaction; nothing is marked dirty. Null for an abstract class, a class that is no actor, or a
	// name that is taken (see ESpawnActorNameMode).
	AActor* SpawnActor(UClass* Class, FVector const* Location = nullptr, FRotator const* Rotation = nullptr,
		const struct FActorSpawnParameters& SpawnParameters = FActorSpawnParameters());
	AActor* SpawnActor(UClass* Class, FTransform const* Transform, const FActorSpawnParameters& SpawnParameters = FActorSpawnParameters());

	template <class T>
	T* SpawnActor(const FActorSpawnParameters& SpawnParameters = FActorSpawnParameters())
	{
		return static_cast<T*>(SpawnActor(T::StaticClass(), static_cast<FVector const*>(nullptr), nullptr, SpawnParameters));
	}
	template <class T>
	T* SpawnActor(FVector const& Location, FRotator const& Rotation, const FActorSpawnParameters& SpawnParameters = FActorSpawnParameters())
	{
		return static_cast<T*>(SpawnActor(T::StaticClass(), &Location, &Rotation, SpawnParameters));
	}
	template <class T>
	T* SpawnActor(UClass* Class, FVector const& Location, FRotator const& Rotation, const FActorSpawnParameters& SpawnParameters = FActorSpawnParameters())
	{
		return Class && Class->IsChildOf(T::StaticClass()) ? static_cast<T*>(SpawnActor(Class, &Location, &Rotation, SpawnParameters)) : nullptr;
	}
	template <class T>
	T* SpawnActor(UClass* Class, FTransform const& Transform, const FActorSpawnParameters& SpawnParameters = FActorSpawnParameters())
	{
		return Class && Class->IsChildOf(T::StaticClass()) ? static_cast<T*>(SpawnActor(Class, &Transform, SpawnParameters)) : nullptr;
	}

	// Takes the actor out of its level and marks it garbage; both are recorded in an open transaction
	// (undo brings the actor back). False for an actor of another world.
	bool DestroyActor(AActor* Actor, bool bNetForce = false, bool bShouldModifyLevel = true);

	// The first blocking hit of the segment on the primitive components of the loaded levels (the nearest
	// to Start). The stand-in's surfaces block every channel.
	bool LineTraceSingleByChannel(FHitResult& OutHit, const FVector& Start, const FVector& End, ECollisionChannel TraceChannel,
		const FCollisionQueryParams& Params, const FCollisionResponseParams& ResponseParam) const;

	// The world's partition, or null for a world made of levels (StandIn::EnableWorldPartition makes one).
	UWorldPartition* GetWorldPartition() const { return WorldPartition; }

	// The world's subsystem of that class, made on first use.
	UWorldSubsystem* GetSubsystemBase(UClass* SubsystemClass) const;
	template <typename T>
	T* GetSubsystem() const
	{
		return static_cast<T*>(GetSubsystemBase(T::StaticClass()));
	}

	UPROPERTY()
	ULevel* PersistentLevel = nullptr;

	// Stand-in only: set by StandIn::EnableWorldPartition.
	UWorldPartition* WorldPartition = nullptr;

	EWorldType::Type WorldType = EWorldType::None;

	// Set once the world has begun to be torn down (a play session that is ending).
	bool bIsTearingDown = false;

private:
	mutable TArray<ULevel*> LevelsCache;
	mutable TArray<UWorldSubsystem*> Subsystems;
};
