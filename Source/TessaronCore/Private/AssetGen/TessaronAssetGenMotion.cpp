/*
 * Makes animations for a rigged Meshy model and lists Meshy's animation library. A prompt needs
 * two vendor tasks, text-to-motion and then animation, while chosen action ids go straight to the
 * animation task. Its FBX is downloaded, then imported on a later tick, either as a model of its
 * own or onto a given skeleton, and the job is finished with the charge attached. FMotionContext
 * is copied through this chain of callbacks, since the handler has long returned by then. Listing
 * runs as a job too, but without credits.
 */
#include "AssetGen/TessaronAssetGen3DActions.h"
#include "AssetGen/TessaronAssetGen3DLocal.h"

#include "Animation/Skeleton.h"
#include "AssetGen/Providers/MeshyAssetGenProvider.h"
#include "AssetGen/TessaronAssetGenCancel.h"
#include "AssetGen/TessaronMeshyParams.h"
#include "AssetGen/TessaronModelImport.h"
#include "TessaronAssetGenRegistry.h"
#include "Registry/TessaronJobFinish.h"
#include "TessaronAsyncJobRegistry.h"
#include "UObject/UObjectGlobals.h"

namespace TessaronAssetGen3DLocal
{
	// Everything the later steps need, captured by value in each callback. It must be complete,
	// job id and asset name included, before the first task starts, because changes made
	// afterwards do not reach the copies.
	struct FMotionContext
	{
		FMeshyAssetGenProvider* Provider = nullptr;
		FString RigTaskId;
		// Empty on the prompt route; the handler makes sure that either these or a prompt is
		// present, not both.
		TArray<int32> ActionIds;
		FString JobId;
		FString Destination;
		FString AssetName;
		// Kept as a path, not a pointer: nothing here holds a reference to the skeleton while the
		// vendor works, so it is loaded again at import. Empty selects the model import.
		FString SkeletonPath;
	};

	// CreditsSoFar: what the text-to-motion step cost, charged with the animation once it is saved, or with
	// the failed task that ends the job.
	void StartAnimationStep(const FMotionContext& Context, const FString& MotionTaskId, int32 CreditsSoFar)
	{
		TSharedPtr<FJsonObject> Body = MakeShared<FJsonObject>();
		Body->SetStringField(TEXT("rig_task_id"), Context.RigTaskId);
		// A motion task id means the prompt route, where ActionIds is empty; without one the ids
		// from the caller are sent.
		if (!MotionTaskId.IsEmpty())
		{
			Body->SetStringField(TEXT("motion_task_id"), MotionTaskId);
		}
		else
		{
			TArray<TSharedPtr<FJsonValue>> Ids;
			for (int32 Id : Context.ActionIds)
			{
				Ids.Add(MakeShared<FJsonValueNumber>(Id));
			}
			Body->SetArrayField(TEXT("action_ids"), Ids);
		}
		// The credit figure is 3 per action id with a floor of 3. Four ids give 12, and the prompt
		// route, which has no ids, gives 3.
		Context.Provider->RunTask(TEXT("/openapi/v1/animations"), Body, Context.JobId, TEXT("animation"), 0.5f, 0.9f,
			FMath::Max(3, 3 * Context.ActionIds.Num()), [Context, MotionTaskId, CreditsSoFar](FMeshyTaskResult Task)
			{
				// The animation is charged once it is saved; a failed task costs what the vendor says it did.
				if (!Task.bSuccess)
				{
					FTessaronAssetGenRegistry::Get().AddSpentCredits(Context.JobId, CreditsSoFar + Task.CreditsSpent);
					TessaronJobFinish::Fail(Context.JobId, Task.ErrorMessage);
					return;
				}
				const FString Url = FMeshyAssetGenProvider::ExtractModelUrl(Task.Task, TEXT("fbx"));
				// A task can succeed and still carry no FBX link, so this is checked before a
				// download is tried.
				if (Url.IsEmpty())
				{
					TessaronJobFinish::Fail(Context.JobId, TEXT("animation: no animation_fbx_url in result"));
					return;
				}
				const FString LocalPath = FMeshyAssetGenProvider::MakeStagingDir(Context.JobId) / TEXT("motion.fbx");
				// Both values are the sum over the two tasks: 10 for the motion and 3 for the
				// animation give 13. Credits is reported in the result as credits_spent, Charge is
				// what gets booked.
				const int32 Credits = CreditsSoFar + Task.CreditsSpent;
				const int32 Charge = CreditsSoFar + Task.CreditsSpent;
				FMeshyAssetGenProvider::DownloadToFile(Url, LocalPath, [Context, MotionTaskId, AnimationTaskId = Task.TaskId, LocalPath, Credits, Charge](bool bOk, const FString& Error)
				{
					if (!bOk)
					{
						TessaronJobFinish::Fail(Context.JobId, Error);
						return;
					}
					TessaronAssetGen::RunOnNextTick([Context, MotionTaskId, AnimationTaskId, LocalPath, Credits, Charge]()
					{
						// The vendor work is already paid for when a job is canceled this late, so
						// the charge is passed along here. Returning then keeps assets from being
						// imported for a canceled job. The check has to stay ahead of both import
						// routes.
						if (TessaronJobFinish::ChargeIfCanceled(Context.JobId, ETessaronCreditPool::Generation, Charge))
						{
							return;
						}
						TSharedPtr<FJsonObject> Result = MakeShared<FJsonObject>();
						Result->SetStringField(TEXT("vendor"), TEXT("meshy"));
						Result->SetStringField(TEXT("animation_task_id"), AnimationTaskId);
						if (!MotionTaskId.IsEmpty())
						{
							Result->SetStringField(TEXT("motion_task_id"), MotionTaskId);
						}
						Result->SetStringField(TEXT("local_fbx_path"), LocalPath);
						Result->SetNumberField(TEXT("credits_spent"), Credits);
						// Without a skeleton the FBX goes through the general model import; the
						// return below keeps the skeleton route from importing it a second time.
						if (Context.SkeletonPath.IsEmpty())
						{
							TessaronAssetGen::ImportModelFile(LocalPath, Context.Destination, Context.AssetName, true, true,
								[JobId = Context.JobId, Charge, Result](const FTessaronModelImportResult& Import)
							{
								if (!Import.bSuccess)
								{
									// Assets the import had already created are removed before the
									// job fails, so a failed run does not leave them in the
									// project.
									TessaronAssetGen::RemoveNewAssets(Import);
									TessaronJobFinish::Fail(JobId, Import.Error);
									return;
								}
								TessaronAssetGen::WriteImportResult(Import, Result);
								TessaronJobFinish::Finish(JobId, { TessaronAssetGen3D::ModelOutput(Import, Charge) }, ETessaronCreditPool::Generation,
									Result, TEXT("the import was not saved"));
							});
							return;
						}
						USkeleton* Skeleton = Cast<USkeleton>(LoadAssetAt(Context.SkeletonPath));
						TessaronAssetGen::ImportAnimationOntoSkeleton(LocalPath, Context.Destination, Context.AssetName, Skeleton,
							[JobId = Context.JobId, SkeletonPath = Context.SkeletonPath, Charge, Result](const TArray<FString>& Paths, const FString& ImportError,
								const TArray<FTessaronImportRename>& Renames)
						{
							// This import reports no success flag; an empty path list is the
							// failure signal, and ImportError then becomes the job's error.
							if (Paths.Num() == 0)
							{
								TessaronJobFinish::Fail(JobId, ImportError);
								return;
							}
							Result->SetArrayField(TEXT("animation_paths"), StringValues(Paths));
							Result->SetStringField(TEXT("skeleton_path"), SkeletonPath);
							TessaronImportNames::WriteRenames(Renames, Result);
							// All clips share one output with one cost, so a run of 13 credits
							// that yields three clips carries 13, not 39.
							FTessaronJobOutput Clips;
							Clips.Packages = Paths;
							Clips.Cost = Charge;
							TessaronJobFinish::Finish(JobId, { Clips }, ETessaronCreditPool::Generation, Result, TEXT("the animation import was not saved"));
						});
					});
				});
			});
	}
}

// Checks all parameters first, then takes the hold, creates the job and starts the first task. The
// reply reports just that the job is queued; later errors show up on the job.
FTessaronActionResult FTessaronAssetGen3DActions::HandleGenerateMotion(const TSharedPtr<FJsonObject>& Params)
{
	using namespace TessaronAssetGen3DLocal;
	if (!Params.IsValid())
	{
		return Fail(TEXT("Missing params object"), InvalidParams);
	}
	if (!IsAssetGenEnabled())
	{
		return Fail(DisabledMessage, Refused);
	}
	FString Error;
	FMeshyAssetGenProvider* Provider = TessaronAssetGen3D::ResolveMeshyProvider(Error);
	if (!Provider)
	{
		return Fail(Error, Refused);
	}
	FMotionContext Context;
	Context.Provider = Provider;
	Context.RigTaskId = StringParam(Params, TEXT("rig_task_id"));
	const FString Prompt = StringParam(Params, TEXT("prompt"));
	const FString Mode = StringParam(Params, TEXT("mode"), TEXT("prime"));
	Context.SkeletonPath = StringParam(Params, TEXT("skeleton_path"));
	// Stays at 4 seconds when the field is absent or not a number.
	double Duration = 4.0;
	Params->TryGetNumberField(TEXT("duration"), Duration);
	if (Context.RigTaskId.IsEmpty())
	{
		return Fail(TEXT("Missing required param: rig_task_id"), InvalidParams);
	}
	if (!TessaronMeshyParams::ParseActionIds(Params, Context.ActionIds, Error))
	{
		return Fail(Error, InvalidParams);
	}
	// The two tests are equal when both inputs are given (false and false) or both are missing
	// (true and true), so one comparison refuses both cases.
	if (Prompt.IsEmpty() == (Context.ActionIds.Num() == 0))
	{
		return Fail(TEXT("Provide exactly one of `prompt` (text-to-motion) or `animations`."), InvalidParams);
	}
	const bool bSwift = Mode.Equals(TEXT("swift"), ESearchCase::IgnoreCase);
	if (!bSwift && !Mode.Equals(TEXT("prime"), ESearchCase::IgnoreCase))
	{
		return Fail(TEXT("mode — prime | swift."), InvalidParams);
	}
	// Loaded here purely as a check, so that a wrong path is refused before credits are spent and
	// not after the vendor has finished.
	if (!Context.SkeletonPath.IsEmpty() && !Cast<USkeleton>(LoadAssetAt(Context.SkeletonPath)))
	{
		return Fail(FString::Printf(TEXT("skeleton_path not found: %s"), *Context.SkeletonPath), InvalidParams);
	}
	if (!TessaronAssetGen3D::ReadDestination(Params, TessaronAssetGen3D::MakeGeneratedContentPath(TEXT("Animations")), Context.Destination, Error)
		|| !TessaronAssetGen3D::CheckAssetNameParam(Params, Error))
	{
		return Fail(Error, InvalidParams);
	}
	// The estimate is the sum of what the steps pass to RunTask: 10 + 3 = 13 for prime, 3 + 3 = 6
	// for swift, and 3 per id otherwise. Change these numbers together with those calls, or the
	// hold and the tasks disagree.
	const int32 Estimate = !Prompt.IsEmpty() ? (bSwift ? 6 : 13) : 3 * Context.ActionIds.Num();
	FTessaronCreditHold Hold;
	if (!TessaronAssetGen3D::CheckSessionCreditCap(Estimate, Hold, Error))
	{
		return Fail(Error, Refused);
	}
	Context.JobId = FTessaronAsyncJobRegistry::Get().CreateJob(TEXT("asset"), TEXT("generate_motion"));
	Hold.HandToJob(Context.JobId);
	Context.AssetName = TessaronAssetGen3D::ResolveAssetName(Params, TEXT("Meshy_Motion_"), Context.JobId);
	// Action ids need no motion task, hence the empty id and zero credits so far.
	if (Context.ActionIds.Num() > 0)
	{
		StartAnimationStep(Context, FString(), 0);
	}
	else
	{
		TSharedPtr<FJsonObject> Body = MakeShared<FJsonObject>();
		Body->SetStringField(TEXT("prompt"), Prompt.Left(400));
		Body->SetStringField(TEXT("mode"), Mode);
		// Limited to 2 to 10 seconds, then rounded to the nearest half: 3.3 doubles to 6.6, plus
		// 0.5 is 7.1, floored to 7, which gives 3.5. A request for 12 becomes 10.
		Body->SetNumberField(TEXT("duration"), FMath::FloorToDouble(2.0 * FMath::Clamp(Duration, 2.0, 10.0) + 0.5) / 2.0);
		Provider->RunTask(TEXT("/openapi/v1/text-to-motion"), Body, Context.JobId, TEXT("text-to-motion"), 0.02f, 0.5f, bSwift ? 3 : 10,
			[Context](FMeshyTaskResult Task)
			{
				if (!Task.bSuccess)
				{
					FTessaronAssetGenRegistry::Get().AddSpentCredits(Context.JobId, Task.CreditsSpent);
					TessaronJobFinish::Fail(Context.JobId, Task.ErrorMessage);
					return;
				}
				// The motion's cost is handed on, not booked here, so that it is charged once
				// together with the animation's.
				StartAnimationStep(Context, Task.TaskId, Task.CreditsSpent);
			});
	}
	return FTessaronActionResult::Success(TessaronAssetGen3D::MakeQueuedReply(Context.JobId, Estimate, TEXT("Typically 1–3 min.")));
}

FTessaronActionResult FTessaronAssetGen3DActions::HandleListMeshyAnimations(const TSharedPtr<FJsonObject>& Params)
{
	using namespace TessaronAssetGen3DLocal;
	FString Error;
	if (!TessaronAssetGen3D::ResolveMeshyProvider(Error))
	{
		return Fail(Error, Refused);
	}
	const FString Search = StringParam(Params, TEXT("search"));
	const FString Category = StringParam(Params, TEXT("category"));
	// A limit of 0 or less becomes 1, so a search with matches returns at least one entry.
	const int32 Limit = FMath::Clamp(IntParam(Params, TEXT("limit"), 100), 1, 1000);
	const FString JobId = FTessaronAsyncJobRegistry::Get().CreateJob(TEXT("asset"), TEXT("list_meshy_animations"));
	FMeshyAssetGenProvider::FetchAnimationLibrary(Search, Category, [JobId, Limit](bool bOk, const TArray<TSharedPtr<FJsonValue>>& Entries, const FString& FetchError)
	{
		if (!bOk)
		{
			TessaronJobFinish::Fail(JobId, FetchError);
			return;
		}
		TArray<TSharedPtr<FJsonValue>> Kept;
		// The limit is applied after the fetch, so total_matches can still give the full number:
		// 250 matches with a limit of 100 report total_matches 250 and count 100.
		for (int32 Index = 0; Index < Entries.Num() && Index < Limit; ++Index)
		{
			Kept.Add(Entries[Index]);
		}
		TSharedPtr<FJsonObject> Result = MakeShared<FJsonObject>();
		Result->SetNumberField(TEXT("total_matches"), Entries.Num());
		Result->SetNumberField(TEXT("count"), Kept.Num());
		Result->SetArrayField(TEXT("animations"), Kept);
		// No outputs and no credit pool: the list saves no assets and costs nothing, which is also
		// why no hold was taken.
		TessaronJobFinish::Finish(JobId, {}, ETessaronCreditPool::None, Result);
	});
	return FTessaronActionResult::Success(TessaronAssetGen3D::MakeQueuedReply(JobId, 0, TEXT("Usually completes in <2 s.")));
}
