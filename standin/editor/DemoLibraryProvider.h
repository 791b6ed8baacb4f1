// The "Demo Library" import provider of --demo-content: no network. It claims
// https://demolib.invalid/asset/<uid> and delivers the project's ImportSamples/Library/<uid>/ as a CC0
// texture set, each image's role taken from the suffix of its name (Rock01_Normal.png is a normal map).
#pragma once

#include "CoreMinimal.h"

namespace StandInEditor
{
	void RegisterDemoLibraryProvider();
	void UnregisterDemoLibraryProvider();
}
