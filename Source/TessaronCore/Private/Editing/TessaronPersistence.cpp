#include "TessaronPersistence.h"

#include "Engine/Level.h"
#include "GameFramework/Actor.h"
#include "Misc/ScopeExit.h"

namespace Tessaron::Persistence
{
	void MarkSpawnedActorDirty(AActor* Actor)
	{
		if (!Actor)
		{
			return;
		}
		Actor->MarkPackageDirty();
		ULevel::LevelDirtiedEvent.Broadcast();
	}

	void MarkSpawnedActorsDirty(TArrayView<AActor*> Actors)
	{
		int32 Marked = 0;
		// Raised on every way out, so a listener hears of the actors marked before anything went wrong.
		ON_SCOPE_EXIT
		{
			if (Marked > 0)
			{
				ULevel::LevelDirtiedEvent.Broadcast();
			}
		};
		for (AActor* Actor : Actors)
		{
			if (Actor)
			{
				Actor->MarkPackageDirty();
				++Marked;
			}
		}
	}
}
