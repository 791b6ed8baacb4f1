// blender.status, detect, install, set_path, launch, stop and install_addon, and the Tools-menu commands.
#pragma once

#include "CoreMinimal.h"
#include "TessaronActionTypes.h"

class FTessaronToolRegistry;

class TESSARONBLENDER_API FBlenderLifecycleActions
{
public:
	static const TCHAR* Namespace;
	static constexpr float ConfirmationTimeoutSeconds = 600.0f;

	static void RegisterActions(FTessaronToolRegistry& Registry);

	static FTessaronActionResult HandleStatus(const TSharedPtr<FJsonObject>& Params);
	static FTessaronActionResult HandleDetect(const TSharedPtr<FJsonObject>& Params);
	static FTessaronActionResult HandleInstall(const TSharedPtr<FJsonObject>& Params);
	static FTessaronActionResult HandleSetPath(const TSharedPtr<FJsonObject>& Params);
	static FTessaronActionResult HandleLaunch(const TSharedPtr<FJsonObject>& Params);
	static FTessaronActionResult HandleStop(const TSharedPtr<FJsonObject>& Params);
	static FTessaronActionResult HandleInstallAddon(const TSharedPtr<FJsonObject>& Params);

	static void OnMenuDownloadBlender();
	static void OnMenuLaunchBlender();

	static void AddDiskPathParam(TSharedPtr<FJsonObject>& Schema, const FString& Name, const FString& Description);
};
