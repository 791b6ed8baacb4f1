#pragma once

// One file through the engine's own import, unattended: the importer its extension chooses reads the file.

#include "CoreMinimal.h"

class UObject;

namespace TessaronAssetGen
{
	// Imports File as the asset of the long package name Package (a folder and a name), replacing an asset
	// already there only with bReplaceExisting, without saving and without dialogs or message-log pop-ups. The
	// objects the import made or updated; none when it made nothing.
	TArray<UObject*> ImportFileUnattended(const FString& File, const FString& Package, bool bReplaceExisting);
}
