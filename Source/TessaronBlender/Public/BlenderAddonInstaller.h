// Putting the bridge into (or out of) a user's own Blender as a persistent add-on.
#pragma once

#include "BlenderLocator.h"
#include "CoreMinimal.h"

struct FBlenderAddonJob
{
	FString JobId;
	FBlenderInstall Install;
	bool bUninstall = false;
};

class TESSARONBLENDER_API FBlenderAddonInstaller
{
public:
	static const TCHAR* AddonName;
	// The longest the enabling Blender run may take before its process tree is killed.
	static constexpr double BlenderRunTimeLimitSeconds = 300.0;

	static FString GetUserAddonsDir(const FBlenderInstall& Install);
	static void StartOnThread(const FString& JobId, const FBlenderInstall& Install, bool bUninstall);
	static void Run(const FBlenderAddonJob& Job);
	static bool CopyTree(const FString& SourceDir, const FString& DestDir, FString& OutError);
};
