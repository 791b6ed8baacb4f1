#include "Seams/TessaronAssetGenSeam.h"

#include "AssetGen/TessaronAssetGenVideoActions.h"

// Only the two video rows of the action table are built so far.
void FTessaronAssetGenActions::Register(FTessaronToolRegistry& Registry)
{
	TessaronAssetGenActions::RegisterVideoActions(Registry);
}
