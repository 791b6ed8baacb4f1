#pragma once

// The asset-generation registrations the core module's start-up calls.

#include "CoreMinimal.h"
#include "AssetGen/Providers/FalVideoGenProvider.h"
#include "AssetGen/Providers/MeshyAssetGenProvider.h"
#include "AssetGen/TessaronAssetGen3DActions.h"
#include "AssetGen/TessaronAssetGenActions.h"
#include "AssetGen/TessaronAssetGenFalActions.h"
#include "AudioGen/ElevenLabsAudioGenProvider.h"
#include "AudioGen/TessaronAudioGenActions.h"
#include "TessaronAssetGenRegistry.h"
