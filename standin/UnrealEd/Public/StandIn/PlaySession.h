// Stand-in only: opening and closing a play-in-editor session at once, for tests and tools.
#pragma once

#include "CoreMinimal.h"

class UWorld;

namespace StandIn
{
	// Starts a play session now (as RequestPlaySession followed by the editor's next tick) and returns its
	// world: a copy of the editor world's level under "UEDPIE_0_<Map>". The running session's world when
	// one already runs; null without an editor engine or editor world.
	UWorld* StartPlaySession();

	// Ends the play session now, if one runs (as RequestEndPlayMap followed by the next tick).
	void EndPlaySession();
}
