#pragma once

#include "CoreMinimal.h"

class FTessaronToolRegistry;

// The `import` namespace: URL, folder, zip and pack imports (the provider actions add their rows here).
class TESSARONCORE_API FTessaronAssetImportActions
{
public:
	static void Register(FTessaronToolRegistry& Registry);
};
