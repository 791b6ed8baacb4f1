// Stand-in for the engine's UObject/UObjectGlobals.h: access to the class default objects.
#pragma once

#include "CoreMinimal.h"
#include "UObject/Object.h"

namespace StandIn::Private
{
	// One default object per class, built on first use with thread-safe initialisation.
	template <typename T>
	T& ClassDefaultObject()
	{
		static T Default;
		return Default;
	}
}

// The class default object of T, created when the class has none yet.
template <typename T>
T* GetMutableDefault()
{
	return &StandIn::Private::ClassDefaultObject<T>();
}

template <typename T>
const T* GetDefault()
{
	return &StandIn::Private::ClassDefaultObject<T>();
}
