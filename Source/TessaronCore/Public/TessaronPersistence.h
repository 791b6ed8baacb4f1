#pragma once

#include "CoreMinimal.h"
#include "Containers/ArrayView.h"

class AActor;

// Actors that actions place in a level count as unsaved work, like a hand-made change: their packages are
// marked dirty and the editor hears once that a level changed.
namespace Tessaron::Persistence
{
	// Nothing happens for a null actor.
	TESSARONCORE_API void MarkSpawnedActorDirty(AActor* Actor);
	// One level-dirtied notification for the whole batch; none when no actor was marked. Nulls are skipped.
	TESSARONCORE_API void MarkSpawnedActorsDirty(TArrayView<AActor*> Actors);
}
