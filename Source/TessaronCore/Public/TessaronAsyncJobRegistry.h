#pragma once

#include "CoreMinimal.h"
#include "Dom/JsonObject.h"
#include "HAL/CriticalSection.h"
#include "Misc/DateTime.h"
#include "Templates/Function.h"

// The state of a long-running job. Completed, Failed and Canceled are final.
enum class ETessaronAsyncJobStatus : uint8
{
	Queued = 0,
	Running = 1,
	Completed = 2,
	Failed = 3,
	Canceled = 4,
};

// One job record: a plain value, copied in and out of the registry so no caller holds a reference into it.
struct FTessaronAsyncJob
{
	FString JobId;
	FString Namespace;
	FString Action;
	ETessaronAsyncJobStatus Status = ETessaronAsyncJobStatus::Queued;
	// Fraction done; -1 means unknown. Not clamped.
	float Progress = -1.0f;
	// Latest progress text, or the reason of a cancel.
	FString Message;
	// The result of a completed job, or the details of a failed one.
	TSharedPtr<FJsonObject> Result;
	FString Error;
	FDateTime CreatedAt;
	FDateTime UpdatedAt;
	int32 PollIntervalMs = 2000;
};

// The process-wide registry of long-running work. Jobs live in memory only and are also MCP tasks
// (the task id is the job id). Every member may be called from any thread; operations on unknown ids
// and transitions out of a finished state are ignored silently.
class TESSARONCORE_API FTessaronAsyncJobRegistry
{
public:
	// More jobs than this make CreateJob evict one finished job.
	static constexpr int32 MaxJobs = 256;
	// The time to live every MCP task reports; no job is removed for its age.
	static constexpr int32 TaskTtlMs = 3600000;

	static FTessaronAsyncJobRegistry& Get();

	// Adds a queued job and returns its id, "job_" followed by a lower-case hyphenated GUID.
	FString CreateJob(const FString& Namespace, const FString& Action);

	// Queued or running only: moves to Running; an empty message keeps the previous one.
	void UpdateProgress(const FString& JobId, float Progress, const FString& Message);
	// Queued or running only: Completed with progress 1 and the given result (which may be null).
	void CompleteJob(const FString& JobId, const TSharedPtr<FJsonObject>& Result);
	// Queued or running only: Failed with the error text.
	void FailJob(const FString& JobId, const FString& Error);
	// As above, and keeps Details as the job's result.
	void FailJob(const FString& JobId, const FString& Error, const TSharedPtr<FJsonObject>& Details);
	// Queued or running only: Canceled with the reason as its message. The worker is not stopped, but
	// its later reports are ignored.
	void CancelJob(const FString& JobId, const FString& Reason);

	// True with a copy of the job when the id is held (letter case ignored); OutJob untouched otherwise.
	bool GetJob(const FString& JobId, FTessaronAsyncJob& OutJob) const;
	// Copies of all jobs, newest first; MaxCount > 0 keeps only that many.
	TArray<FTessaronAsyncJob> ListJobs(int32 MaxCount = 0) const;
	// Tests: forget every job, as a fresh editor holds none.
	void ResetForTests();

	// Calls Callback once, on the game thread, when the job finishes (true only for Completed) or is no
	// longer held. Polls on the core ticker every IntervalSeconds (0.25 s when 0 or less).
	void WhenComplete(const FString& JobId, TFunction<void(bool, const FTessaronAsyncJob&)> Callback, float IntervalSeconds = 0.25f);

	// Observer is called with the job id right after each job becomes Completed, Failed or Canceled, on the
	// thread that finished it and outside the registry's lock: for what must end in the same step as the job.
	// Observers stay for the life of the process.
	void AddFinishObserver(TFunction<void(const FString& JobId)> Observer);

	static bool IsTerminal(ETessaronAsyncJobStatus Status);
	// "queued", "running", "completed", "failed", "canceled" or "unknown".
	static FString StatusToString(ETessaronAsyncJobStatus Status);
	// The job as the dravik_get_async_job tool shows it.
	static TSharedPtr<FJsonObject> JobToJson(const FTessaronAsyncJob& Job);

	// "working", "completed" (failed jobs too) or "cancelled".
	static FString TaskStatusToString(ETessaronAsyncJobStatus Status);
	// The job as an MCP task; with bIncludeResult, a finished job carries its "result".
	static TSharedPtr<FJsonObject> TaskToJson(const FTessaronAsyncJob& Job, bool bIncludeResult);

private:
	FTessaronAsyncJobRegistry() = default;
	FTessaronAsyncJobRegistry(const FTessaronAsyncJobRegistry&) = delete;
	FTessaronAsyncJobRegistry& operator=(const FTessaronAsyncJobRegistry&) = delete;

	// With Lock held: removes the finished job updated longest ago once more than MaxJobs are held.
	void EvictIfNeeded();
	// Takes Lock; for a queued or running job sets NewStatus, applies Change and stamps UpdatedAt. Unknown
	// ids and finished jobs are left as they are.
	void Transition(const FString& JobId, ETessaronAsyncJobStatus NewStatus, TFunctionRef<void(FTessaronAsyncJob&)> Change);

	mutable FCriticalSection Lock;
	TMap<FString, FTessaronAsyncJob> Jobs;
	TArray<TSharedRef<TFunction<void(const FString&)>>> FinishObservers;
};
