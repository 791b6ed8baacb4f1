// Source art outside Content/ for the Blender pipeline: SourceArt/Rock.obj, a 320-triangle icosphere.
#pragma once

#include "CoreMinimal.h"

namespace DemoSourceArt
{
	// Writes <ProjectDir>/SourceArt/Rock.obj; false when it cannot be written.
	bool WriteRock(const FString& ProjectDir);
}
