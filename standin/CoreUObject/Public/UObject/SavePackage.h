// Stand-in for the engine's UObject/SavePackage.h: the arguments of UPackage::Save.
#pragma once

#include "CoreMinimal.h"
#include "Misc/OutputDeviceError.h"

class ITargetPlatform;
class FOutputDevice;

struct FSavePackageArgs
{
	// Saving for a target platform (cooking) is not done here; null means the editor's own format.
	const ITargetPlatform* TargetPlatform = nullptr;
	// Top-level objects with any of these flags are saved even when nothing references them.
	EObjectFlags TopLevelFlags = RF_NoFlags;
	// ESaveFlags.
	uint32 SaveFlags = SAVE_None;
	bool bForceByteSwapping = false;
	bool bWarnOfLongFilename = true;
	bool bSlowTask = true;
	FDateTime FinalTimeStamp = FDateTime::MinValue();
	// Receives the save's errors and warnings; GError makes an error fatal.
	FOutputDevice* Error = GError;
};
