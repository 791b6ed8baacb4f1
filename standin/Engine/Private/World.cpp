// Registration of the world class.
#include "Engine/World.h"

#include "StandIn/Reflection.h"

STANDIN_BEGIN_CLASS(UWorld, UObject, "/Script/Engine")
	// Its members are not reflected in the stand-in.
	static_cast<void>(sizeof(ThisType));
STANDIN_END_CLASS()
