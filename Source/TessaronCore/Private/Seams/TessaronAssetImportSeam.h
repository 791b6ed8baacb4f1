#pragma once

// The online asset-import providers the core module registers at start-up.

#include "CoreMinimal.h"
#include "AssetImport/Providers/TessaronFabAuth.h"
#include "HAL/CriticalSection.h"
#include "TessaronAssetImportActions.h"
#include "TessaronAssetImportRegistry.h"
#include "Templates/UniquePtr.h"
#include "AssetImport/Providers/AmbientCGAssetImportProvider.h"
#include "AssetImport/Providers/FabAssetImportProvider.h"
#include "AssetImport/Providers/PolyHavenAssetImportProvider.h"
#include "AssetImport/Providers/QuaterniusAssetImportProvider.h"
#include "AssetImport/Providers/SketchfabAssetImportProvider.h"
#include "AssetImport/Providers/VRoidAssetImportProvider.h"

class FTessaronToolRegistry;
