// The scene, code and asset-library actions of the blender namespace: each one a bridge command to the
// interactive Blender (the editor's own bridge, or the plain mcp-for-blender add-on under its own names),
// answered at once or through a job.
#pragma once

#include "CoreMinimal.h"
#include "Dom/JsonObject.h"
#include "TessaronActionTypes.h"
#include "Templates/Function.h"

class FTessaronToolRegistry;
class FBlenderSession;

enum class EBlenderSceneActionKind : uint8
{
	Sync = 0,
	SceneJob = 1,
	Screenshot = 2,
	Preview = 3,
	CodeJob = 4,
	Local = 5,
};

// Owned by the thread that runs the job; the shared session stays valid even if the manager drops it.
struct FBlenderSceneJob
{
	// Null while the interactive Blender is still being looked for or started: the job's thread waits for that
	// (AwaitSession), then turns the action and its forwarded parameters (Params until then) into the command.
	TSharedPtr<FBlenderSession> Session;
	TFunction<TSharedPtr<FBlenderSession>(FString&)> AwaitSession;
	FString ActionName;
	FString Command;
	TSharedPtr<FJsonObject> Params;
	FString JobId;
	double TimeoutSeconds = 0.0;
	bool bDravikBridge = true;
	FString Backend;
};

class TESSARONBLENDER_API FTessaronBlenderSceneActions
{
public:
	static void RegisterActions(FTessaronToolRegistry& Registry);
	static FTessaronActionResult HandleSceneAction(const FString& ActionName, EBlenderSceneActionKind Kind, const TSharedPtr<FJsonObject>& Params);

	// auto_launch for every kind; timeout_s for the job kinds.
	static void AddSessionParams(TSharedPtr<FJsonObject>& Schema, EBlenderSceneActionKind Kind);
	static void AddRequiredPathParam(TSharedPtr<FJsonObject>& Schema, const FString& Name, const FString& Description);

	// The command and parameters for the plain add-on, or false with the refusal naming the action.
	static bool TranslateForPlainAddon(const FString& ActionName, const TSharedPtr<FJsonObject>& Forwarded, FString& OutCommand,
		TSharedPtr<FJsonObject>& OutParams, FString& OutError);
	static bool IsPlainAddonCommand(const FString& ActionName);
	// The report of a failed execute_code on the plain add-on: the JSON object after any leading text.
	static TSharedRef<FJsonObject> MakePythonErrorReport(const FString& ErrorText);
	// <work dir>/<Subfolder>/<Prefix>_<local time>.png; the folder is created.
	static FString MakeCaptureFilePath(const FString& Subfolder, const FString& Prefix);

	static void RunSceneJob(const FBlenderSceneJob& Job);
	static void RunCodeJob(const FBlenderSceneJob& Job);
	// Gives Job its session and the command for it (translated for the plain add-on); false with the refusal.
	static bool BindSession(FBlenderSceneJob& Job, const TSharedPtr<FBlenderSession>& Session, FString& OutError);
	// On the job's own thread: waits for the interactive Blender when the job has none yet, then runs it.
	static void RunJobWhenBlenderIsUp(FBlenderSceneJob Job, EBlenderSceneActionKind Kind);

	static double DefaultTimeoutSeconds(EBlenderSceneActionKind Kind);
	static double MaxTimeoutSeconds(EBlenderSceneActionKind Kind);
};
