// The twelve pipeline actions (one op each in the headless worker, most of them jobs that import what Blender
// wrote) and the two round-trip actions with the interactive Blender.
#pragma once

#include "CoreMinimal.h"
#include "Dom/JsonObject.h"
#include "TessaronActionTypes.h"

class FTessaronToolRegistry;

enum class EBlenderImportKind : uint8
{
	None = 0,
	StaticMesh = 1,
	SkeletalMesh = 2,
	MeshWithTextures = 3,
};

struct FBlenderPipelineActionSpec
{
	const TCHAR* Name = nullptr;
	bool bRunsAsJob = true;
	EBlenderImportKind ImportKind = EBlenderImportKind::None;
	TArray<const TCHAR*> InputKeys;
	bool bFirstInputRequired = true;
};

TESSARONBLENDER_API void RegisterBlenderPipelineActions(FTessaronToolRegistry& Registry);

namespace BlenderPipeline
{
	TESSARONBLENDER_API const TArray<FBlenderPipelineActionSpec>& GetActionSpecs();
	TESSARONBLENDER_API FTessaronActionResult HandlePipelineAction(const FBlenderPipelineActionSpec& Spec, const TSharedPtr<FJsonObject>& Params);
	TESSARONBLENDER_API FTessaronActionResult HandleSendToBlender(const TSharedPtr<FJsonObject>& Params);
	TESSARONBLENDER_API FTessaronActionResult HandlePullFromBlender(const TSharedPtr<FJsonObject>& Params);
	// The files an op result names: outputs[].output, else output.
	TESSARONBLENDER_API TArray<FString> CollectOpOutputFiles(const TSharedPtr<FJsonObject>& OpResult);
	// Blender's progress p is shown as clamp(p, 0, 1) * 0.8 + 0.05.
	TESSARONBLENDER_API float MapOpProgress(float BlenderProgress);
	// The imported object for an op result, or false with the message.
	TESSARONBLENDER_API bool ImportPipelineOutputs(EBlenderImportKind Kind, const TSharedPtr<FJsonObject>& OpResult,
		const TSharedPtr<FJsonObject>& ImportOptions, TSharedPtr<FJsonObject>& OutImported, FString& OutError);
}
