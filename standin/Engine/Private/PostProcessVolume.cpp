// APostProcessVolume: an actor with a scene root; its settings are not reflected in the stand-in.
#include "Engine/PostProcessVolume.h"

#include "StandIn/Reflection.h"

STANDIN_BEGIN_CLASS(APostProcessVolume, AActor, "/Script/Engine")
	static_cast<void>(sizeof(ThisType));
STANDIN_END_CLASS()

APostProcessVolume::APostProcessVolume()
	: bEnabled(1)
	, bUnbound(0)
{
	RootComponent = CreateDefaultSubobject<USceneComponent>(TEXT("RootComponent"));
}
