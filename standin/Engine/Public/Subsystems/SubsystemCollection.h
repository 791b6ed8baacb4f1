// Stand-in for the engine's Subsystems/SubsystemCollection.h: the collection that creates and initialises
// subsystems. Subsystems here only receive it in Initialize; none asks it for another subsystem.
#pragma once

#include "CoreMinimal.h"

class FSubsystemCollectionBase
{
public:
	virtual ~FSubsystemCollectionBase() = default;
};
