#pragma once

// The 3D actions of the `asset` namespace: generate_3d (Meshy or fal), the Meshy mesh processing
// actions, generate_motion and list_meshy_animations, with the job steps they share.

#include "CoreMinimal.h"
#include "Dom/JsonObject.h"
#include "TessaronActionTypes.h"
#include "TessaronAssetGenTypes.h"
#include "AssetGen/TessaronModelImport.h"
#include "Registry/TessaronJobFinish.h"

class FMeshyAssetGenProvider;
class FTessaronCreditHold;
class FTessaronToolRegistry;

struct FTessaronAssetGen3DActions
{
	static void Register(FTessaronToolRegistry& Registry);

	static FTessaronActionResult HandleGenerate3D(const TSharedPtr<FJsonObject>& Params);
	static FTessaronActionResult HandleRemesh(const TSharedPtr<FJsonObject>& Params);
	static FTessaronActionResult HandleUvUnwrap(const TSharedPtr<FJsonObject>& Params);
	static FTessaronActionResult HandleRetexture(const TSharedPtr<FJsonObject>& Params);
	static FTessaronActionResult HandleGenerateMotion(const TSharedPtr<FJsonObject>& Params);
	static FTessaronActionResult HandleListMeshyAnimations(const TSharedPtr<FJsonObject>& Params);
};

namespace TessaronAssetGen3D
{
	TSharedPtr<FJsonObject> MakeQueuedReply(const FString& JobId, int32 Estimate, const FString& Tail);
	// The cap check; when it passes the estimate stays set aside in OutHold for the job started next.
	bool CheckSessionCreditCap(int32 Estimate, FTessaronCreditHold& OutHold, FString& OutError);
	// `asset_name` trimmed, else Prefix and the job id without "job_".
	FString ResolveAssetName(const TSharedPtr<FJsonObject>& Params, const FString& Prefix, const FString& JobId);
	FString MakeGeneratedContentPath(const FString& SubFolder);
	FMeshyAssetGenProvider* ResolveMeshyProvider(FString& OutError);
	// URLs and data URIs pass unchanged; a local file (inside the project folder) becomes a data URI.
	bool ResolveImageInput(const FString& Input, FString& OutValue, FString& OutError);
	// The `destination` parameter (default Default) as a long package path, and `asset_name` as a name a
	// package can hold; false with a parameter error.
	bool ReadDestination(const TSharedPtr<FJsonObject>& Params, const FString& Default, FString& OutDestination, FString& OutError);
	bool CheckAssetNameParam(const TSharedPtr<FJsonObject>& Params, FString& OutError);
	// Credits is what the job reports spent; Charge goes to the session pool once the model is saved.
	void ImportModelOnGameThread(const FString& LocalPath, const FString& JobId, const FString& Destination, const FString& AssetName,
		int32 Credits, int32 Charge, TSharedPtr<FJsonObject> Partial);
	void DownloadAndImportMeshyModel(const FMeshyAssetGenProvider& Provider, const FMeshyTaskResult& Task, const FString& JobId,
		const FString& Destination, const FString& AssetName, int32 Credits, int32 Charge, TSharedPtr<FJsonObject> Partial);
	// Every asset a model import made or replaced, as one output of the job that costs Cost.
	FTessaronJobOutput ModelOutput(const FTessaronModelImportResult& Import, int32 Cost);
}
