// Stand-in for the engine's Engine/LocalPlayer.h: a player on this machine, with its controller and subsystems.
#pragma once

#include "CoreMinimal.h"
#include "Subsystems/LocalPlayerSubsystem.h"
#include "UObject/Object.h"

#ifndef ENGINE_API
#define ENGINE_API
#endif

class APlayerController;

UCLASS()
class ENGINE_API ULocalPlayer : public UObject
{
	GENERATED_BODY()

public:
	// Members the garbage collector cannot see as properties.
	static void AddReferencedObjects(UObject* InThis, FReferenceCollector& Collector);
	UPROPERTY(Transient)
	APlayerController* PlayerController = nullptr;

	// The subsystem of that class (or a class derived from it); null when the player has none.
	ULocalPlayerSubsystem* GetSubsystemBase(UClass* SubsystemClass) const;

	template <typename TSubsystemClass>
	TSubsystemClass* GetSubsystem() const
	{
		return static_cast<TSubsystemClass*>(GetSubsystemBase(TSubsystemClass::StaticClass()));
	}

	template <typename TSubsystemClass>
	static TSubsystemClass* GetSubsystem(const ULocalPlayer* LocalPlayer)
	{
		return LocalPlayer ? LocalPlayer->GetSubsystem<TSubsystemClass>() : nullptr;
	}

	// Stand-in only: the subsystems the engine would have made for the player (made with this player as outer).
	void AddSubsystemForStandIn(ULocalPlayerSubsystem* Subsystem) { Subsystems.Add(Subsystem); }
	const TArray<ULocalPlayerSubsystem*>& GetSubsystemsForStandIn() const { return Subsystems; }

private:
	TArray<ULocalPlayerSubsystem*> Subsystems;
};
