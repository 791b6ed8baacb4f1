// Stand-in only: the largest file read whole into memory (FFileHelper::LoadFileToArray, LoadFileToString, a
// file-backed bulk payload loaded whole) since the last reset, so tests can tell a download that is imported
// from its file from one held whole.
#pragma once

#include "CoreTypes.h"

namespace StandIn
{
	int64 LargestWholeFileRead();
	void ResetLargestWholeFileRead();
	// Counts a whole read of Bytes from a file made elsewhere than FFileHelper.
	void NoteWholeFileRead(int64 Bytes);
}
