// Stand-in only: the largest file read whole into memory (FFileHelper::LoadFileToArray, LoadFileToString)
// since the last reset, so tests can tell a download that is imported from its file from one held whole.
#pragma once

#include "CoreTypes.h"

namespace StandIn
{
	int64 LargestWholeFileRead();
	void ResetLargestWholeFileRead();
}
