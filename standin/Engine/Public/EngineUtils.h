// Stand-in for the engine's EngineUtils.h: TActorIterator and TActorRange over a world's actors.
#pragma once

#include "CoreMinimal.h"
#include "Engine/Level.h"
#include "Engine/World.h"
#include "GameFramework/Actor.h"

// Visits the live actors of class T (or InClass) in every level of the world, in each level's order.
template <typename T = AActor>
class TActorIterator
{
public:
	explicit TActorIterator(const UWorld* InWorld, UClass* InClass = T::StaticClass())
		: Class(InClass)
	{
		if (InWorld)
		{
			for (ULevel* Level : InWorld->GetLevels())
			{
				if (Level)
				{
					for (AActor* Actor : Level->Actors)
					{
						if (IsValid(Actor) && Actor->IsA(Class))
						{
							Actors.Add(static_cast<T*>(Actor));
						}
					}
				}
			}
		}
	}

	explicit operator bool() const { return Index < Actors.Num(); }
	bool operator!() const { return !(bool)*this; }
	TActorIterator& operator++()
	{
		++Index;
		return *this;
	}
	T* operator*() const { return Actors[Index]; }
	T* operator->() const { return Actors[Index]; }

private:
	UClass* Class;
	TArray<T*> Actors;
	int32 Index = 0;
};

template <typename T = AActor>
class TActorRange
{
public:
	explicit TActorRange(const UWorld* InWorld, UClass* InClass = T::StaticClass())
		: Iterator(InWorld, InClass)
	{
	}

	struct FEnd
	{
	};
	struct FIterator
	{
		TActorIterator<T>* It;
		T* operator*() const { return **It; }
		FIterator& operator++()
		{
			++*It;
			return *this;
		}
		bool operator!=(FEnd) const { return (bool)*It; }
	};

	FIterator begin() { return FIterator{&Iterator}; }
	FEnd end() { return FEnd{}; }

private:
	TActorIterator<T> Iterator;
};
