// The files of the project's ImportSamples/ folder that the import tools are shown with: Crate/ (a box as
// .glb, its base-colour map and a readme the folder import skips), KitPack.zip (a mesh, a texture and a
// text file), Sounds/beep.wav (22050 Hz) and the Demo Library's texture sets Library/Rock01 and
// Library/Leaves01 (the latter with an opacity map).
#pragma once

#include "CoreMinimal.h"

namespace DemoImportSamples
{
	// Writes everything under <ProjectDir>/ImportSamples; false when a file could not be written.
	bool Write(const FString& ProjectDir);
}
