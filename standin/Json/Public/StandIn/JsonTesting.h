// Stand-in only: a look at the JSON reader while it reads, for tests that must catch a parse in the act.
#pragma once

#include "CoreTypes.h"
#include "Templates/Function.h"

namespace StandIn
{
	// Observer runs on the reading thread each time a JSON reader has read a string (a value or a member name) of
	// at least MinChars characters, before the reader goes on; it may block to hold the parse there. A null
	// observer removes it.
	void SetLongJsonStringObserver(int32 MinChars, TFunction<void()> Observer);
}
