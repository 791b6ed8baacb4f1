// Stand-in for the engine's Types/SlateStructs.h: how a box panel's slot takes its share of the space.
#pragma once

#include "CoreTypes.h"

struct FSizeParam
{
	enum ESizeRule
	{
		// As large as its content wants.
		SizeRule_Auto,
		// A share of what is left, in proportion to its value.
		SizeRule_Stretch,
		SizeRule_StretchContent,
	};
};
