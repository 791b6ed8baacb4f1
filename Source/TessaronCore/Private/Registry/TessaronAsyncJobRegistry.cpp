/*
 * Keeps records of long-running work in memory, from queued through running to one of three final
 * states, and turns them into JSON. After creation, status changes go through Transition, which
 * drops reports for unknown or finished jobs, changes the record under Lock, and calls the finish
 * observers once the lock is released. Readers get copies, so they never hold a pointer into the
 * shared map. Creating a job may push out a finished one, so a caller holding an id must expect
 * the record to be gone.
 */
#include "TessaronAsyncJobRegistry.h"

#include "Containers/Ticker.h"
#include "Dom/JsonValue.h"
#include "Misc/Guid.h"
#include "Misc/ScopeLock.h"
#include "TessaronJsonUtils.h"

namespace
{
	// Together with IsTerminal this splits the states in two. A state added to neither would be
	// stuck: Transition would drop its updates, eviction would pass it over, and WhenComplete
	// would keep polling.
	bool IsActive(ETessaronAsyncJobStatus Status)
	{
		return Status == ETessaronAsyncJobStatus::Queued || Status == ETessaronAsyncJobStatus::Running;
	}
}

FTessaronAsyncJobRegistry& FTessaronAsyncJobRegistry::Get()
{
	static FTessaronAsyncJobRegistry Registry;
	return Registry;
}

FString FTessaronAsyncJobRegistry::CreateJob(const FString& Namespace, const FString& Action)
{
	FScopeLock ScopeLock(&Lock);
	const FDateTime Now = FDateTime::UtcNow();

	FString JobId = TEXT("job_");
	FGuid::NewGuid().AppendString(JobId, EGuidFormats::DigitsWithHyphensLower);

	FTessaronAsyncJob Job;
	Job.JobId = JobId;
	Job.Namespace = Namespace;
	Job.Action = Action;
	Job.Status = ETessaronAsyncJobStatus::Queued;
	// Stays at -1 until UpdateProgress or CompleteJob replaces it, and JobToJson passes it on
	// unchanged.
	Job.Progress = -1.0f;
	Job.CreatedAt = Now;
	Job.UpdatedAt = Now;
	Jobs.Add(JobId, MoveTemp(Job));

	// Runs with Lock still held. The new job cannot be the one removed, because it is queued and
	// only finished jobs qualify.
	EvictIfNeeded();
	return JobId;
}

// Drops the jobs without telling the finish observers, which stay registered.
void FTessaronAsyncJobRegistry::ResetForTests()
{
	FScopeLock Guard(&Lock);
	Jobs.Reset();
}

// The caller must hold Lock. At most one job is removed per call, and active ones are spared, so
// the map can grow past MaxJobs while too few jobs have finished.
void FTessaronAsyncJobRegistry::EvictIfNeeded()
{
	if (Jobs.Num() <= MaxJobs)
	{
		return;
	}
	const FTessaronAsyncJob* Oldest = nullptr;
	for (const TPair<FString, FTessaronAsyncJob>& Pair : Jobs)
	{
		if (!IsTerminal(Pair.Value.Status))
		{
			continue;
		}
		// UpdatedAt of a finished job is its finishing time, since later changes are dropped. The
		// job that finished longest ago goes first.
		if (!Oldest || Pair.Value.UpdatedAt < Oldest->UpdatedAt)
		{
			Oldest = &Pair.Value;
		}
	}
	if (Oldest)
	{
		// Copied because the id lives inside the element being removed.
		const FString Victim = Oldest->JobId;
		Jobs.Remove(Victim);
	}
}

// Change runs with Lock held, so it should do no more than set fields.
void FTessaronAsyncJobRegistry::Transition(const FString& JobId, ETessaronAsyncJobStatus NewStatus, TFunctionRef<void(FTessaronAsyncJob&)> Change)
{
	TArray<TSharedRef<TFunction<void(const FString&)>>> Observers;
	{
		FScopeLock ScopeLock(&Lock);
		FTessaronAsyncJob* Job = Jobs.Find(JobId);
		// Finished states are final: the first finishing call wins, and later reports of a canceled worker drop.
		if (!Job || !IsActive(Job->Status))
		{
			return;
		}
		Job->Status = NewStatus;
		Change(*Job);
		Job->UpdatedAt = FDateTime::UtcNow();
		if (IsTerminal(NewStatus))
		{
			// The list is copied under the lock and called after it, on the thread that finished
			// the job. An observer can thus use the registry freely, but the job may already be
			// evicted when it asks for it.
			Observers = FinishObservers;
		}
	}
	for (const TSharedRef<TFunction<void(const FString&)>>& Observer : Observers)
	{
		(*Observer)(JobId);
	}
}

// Observers hear only of jobs that finish after they were added.
void FTessaronAsyncJobRegistry::AddFinishObserver(TFunction<void(const FString& JobId)> Observer)
{
	if (!Observer)
	{
		return;
	}
	FScopeLock ScopeLock(&Lock);
	FinishObservers.Add(MakeShared<TFunction<void(const FString&)>>(MoveTemp(Observer)));
}

void FTessaronAsyncJobRegistry::UpdateProgress(const FString& JobId, float Progress, const FString& Message)
{
	Transition(JobId, ETessaronAsyncJobStatus::Running, [&Progress, &Message](FTessaronAsyncJob& Job)
	{
		Job.Progress = Progress;
		// An empty message keeps the last one, so a caller can report progress alone.
		if (!Message.IsEmpty())
		{
			Job.Message = Message;
		}
	});
}

void FTessaronAsyncJobRegistry::CompleteJob(const FString& JobId, const TSharedPtr<FJsonObject>& Result)
{
	Transition(JobId, ETessaronAsyncJobStatus::Completed, [&Result](FTessaronAsyncJob& Job)
	{
		Job.Progress = 1.0f;
		// The JSON object is shared, not copied: records handed out by GetJob and ListJobs point
		// to the same one, so it must not be changed afterwards.
		Job.Result = Result;
	});
}

void FTessaronAsyncJobRegistry::FailJob(const FString& JobId, const FString& Error)
{
	Transition(JobId, ETessaronAsyncJobStatus::Failed, [&Error](FTessaronAsyncJob& Job) { Job.Error = Error; });
}

void FTessaronAsyncJobRegistry::FailJob(const FString& JobId, const FString& Error, const TSharedPtr<FJsonObject>& Details)
{
	Transition(JobId, ETessaronAsyncJobStatus::Failed, [&Error, &Details](FTessaronAsyncJob& Job)
	{
		Job.Error = Error;
		Job.Result = Details;
	});
}

// Marks the record only; nothing here stops the worker. The reason goes into Message, not Error.
void FTessaronAsyncJobRegistry::CancelJob(const FString& JobId, const FString& Reason)
{
	Transition(JobId, ETessaronAsyncJobStatus::Canceled, [&Reason](FTessaronAsyncJob& Job) { Job.Message = Reason; });
}

// On false OutJob is left as it was.
bool FTessaronAsyncJobRegistry::GetJob(const FString& JobId, FTessaronAsyncJob& OutJob) const
{
	FScopeLock ScopeLock(&Lock);
	const FTessaronAsyncJob* Job = Jobs.Find(JobId);
	if (!Job)
	{
		return false;
	}
	OutJob = *Job;
	return true;
}

TArray<FTessaronAsyncJob> FTessaronAsyncJobRegistry::ListJobs(int32 MaxCount) const
{
	TArray<FTessaronAsyncJob> Copies;
	{
		FScopeLock ScopeLock(&Lock);
		Copies.Reserve(Jobs.Num());
		for (const TPair<FString, FTessaronAsyncJob>& Pair : Jobs)
		{
			Copies.Add(Pair.Value);
		}
	}
	// Sorted after the lock is released, newest first. With five jobs a MaxCount of 2 gives the
	// two newest; zero or less gives them all.
	Copies.Sort([](const FTessaronAsyncJob& A, const FTessaronAsyncJob& B) { return A.CreatedAt > B.CreatedAt; });
	if (MaxCount > 0 && MaxCount < Copies.Num())
	{
		Copies.SetNum(MaxCount);
	}
	return Copies;
}

// Polls from the core ticker and calls back once. Even for a job already finished the first look
// comes only after Delay, which is 0.25 seconds when the interval given is not positive.
void FTessaronAsyncJobRegistry::WhenComplete(const FString& JobId, TFunction<void(bool, const FTessaronAsyncJob&)> Callback, float IntervalSeconds)
{
	if (!Callback)
	{
		return;
	}
	const float Delay = IntervalSeconds > 0.0f ? IntervalSeconds : 0.25f;
	FTSTicker::GetCoreTicker().AddTicker(TEXT("TessaronAsyncJobWatch"), Delay,
		[WatchedId = JobId, Callback = MoveTemp(Callback)](float) -> bool
		{
			FTessaronAsyncJob Job;
			// A finished job can be evicted between two ticks. The watcher then gets a made-up
			// failed record instead of waiting forever.
			if (!FTessaronAsyncJobRegistry::Get().GetJob(WatchedId, Job))
			{
				FTessaronAsyncJob Missing;
				Missing.JobId = WatchedId;
				Missing.Status = ETessaronAsyncJobStatus::Failed;
				Missing.Error = FString::Printf(TEXT("Sub-job '%s' not found (evicted or never created)"), *WatchedId);
				Callback(false, Missing);
				return false;
			}
			if (!IsTerminal(Job.Status))
			{
				return true;
			}
			Callback(Job.Status == ETessaronAsyncJobStatus::Completed, Job);
			return false;
		});
}

bool FTessaronAsyncJobRegistry::IsTerminal(ETessaronAsyncJobStatus Status)
{
	return Status == ETessaronAsyncJobStatus::Completed || Status == ETessaronAsyncJobStatus::Failed
		|| Status == ETessaronAsyncJobStatus::Canceled;
}

FString FTessaronAsyncJobRegistry::StatusToString(ETessaronAsyncJobStatus Status)
{
	switch (Status)
	{
	case ETessaronAsyncJobStatus::Queued: return TEXT("queued");
	case ETessaronAsyncJobStatus::Running: return TEXT("running");
	case ETessaronAsyncJobStatus::Completed: return TEXT("completed");
	case ETessaronAsyncJobStatus::Failed: return TEXT("failed");
	case ETessaronAsyncJobStatus::Canceled: return TEXT("canceled");
	}
	return TEXT("unknown");
}

TSharedPtr<FJsonObject> FTessaronAsyncJobRegistry::JobToJson(const FTessaronAsyncJob& Job)
{
	TSharedPtr<FJsonObject> Json = MakeShared<FJsonObject>();
	Json->SetStringField(TEXT("job_id"), Job.JobId);
	Json->SetStringField(TEXT("namespace"), Job.Namespace);
	Json->SetStringField(TEXT("action"), Job.Action);
	Json->SetStringField(TEXT("status"), StatusToString(Job.Status));
	Json->SetNumberField(TEXT("progress"), static_cast<double>(Job.Progress));
	Json->SetStringField(TEXT("message"), Job.Message);
	Json->SetStringField(TEXT("created_at"), Job.CreatedAt.ToIso8601());
	Json->SetStringField(TEXT("updated_at"), Job.UpdatedAt.ToIso8601());
	// A failed job can carry a result too: the details given to FailJob.
	const bool bFinishedWithResult = Job.Status == ETessaronAsyncJobStatus::Completed || Job.Status == ETessaronAsyncJobStatus::Failed;
	if (Job.Result.IsValid() && bFinishedWithResult)
	{
		Json->SetObjectField(TEXT("result"), Job.Result);
	}
	if (Job.Status == ETessaronAsyncJobStatus::Failed && !Job.Error.IsEmpty())
	{
		Json->SetStringField(TEXT("error"), Job.Error);
	}
	return Json;
}

// A failed job also reads "completed" here; TaskToJson shows the failure through isError. The
// spelling "cancelled" differs from the one in StatusToString, so the two sets of words are not
// interchangeable.
FString FTessaronAsyncJobRegistry::TaskStatusToString(ETessaronAsyncJobStatus Status)
{
	switch (Status)
	{
	case ETessaronAsyncJobStatus::Completed:
	case ETessaronAsyncJobStatus::Failed:
		return TEXT("completed");
	case ETessaronAsyncJobStatus::Canceled:
		return TEXT("cancelled");
	default:
		return TEXT("working");
	}
}

TSharedPtr<FJsonObject> FTessaronAsyncJobRegistry::TaskToJson(const FTessaronAsyncJob& Job, bool bIncludeResult)
{
	TSharedPtr<FJsonObject> Task = MakeShared<FJsonObject>();
	Task->SetStringField(TEXT("taskId"), Job.JobId);
	Task->SetStringField(TEXT("status"), TaskStatusToString(Job.Status));
	Task->SetStringField(TEXT("createdAt"), Job.CreatedAt.ToIso8601());
	Task->SetStringField(TEXT("lastUpdatedAt"), Job.UpdatedAt.ToIso8601());
	Task->SetNumberField(TEXT("ttlMs"), TaskTtlMs);
	Task->SetNumberField(TEXT("pollIntervalMs"), Job.PollIntervalMs);

	const bool bFailed = Job.Status == ETessaronAsyncJobStatus::Failed;
	const FString StatusMessage = (bFailed && !Job.Error.IsEmpty()) ? Job.Error : Job.Message;
	if (!StatusMessage.IsEmpty())
	{
		Task->SetStringField(TEXT("statusMessage"), StatusMessage);
	}

	// A canceled job gets no result, even when one is asked for.
	if (!bIncludeResult || !(Job.Status == ETessaronAsyncJobStatus::Completed || bFailed))
	{
		return Task;
	}

	TSharedPtr<FJsonObject> Result = MakeShared<FJsonObject>();
	FString Text;
	// A failure puts its details into structuredContent and its error into the text. A success
	// puts the whole result into the text as JSON, or "{}" when there is none.
	if (bFailed)
	{
		if (Job.Result.IsValid())
		{
			Result->SetObjectField(TEXT("structuredContent"), Job.Result);
		}
		Text = Job.Error;
	}
	else
	{
		Text = Job.Result.IsValid() ? FTessaronJsonUtils::Serialize(Job.Result) : FString(TEXT("{}"));
	}

	TSharedPtr<FJsonObject> TextContent = MakeShared<FJsonObject>();
	TextContent->SetStringField(TEXT("type"), TEXT("text"));
	TextContent->SetStringField(TEXT("text"), Text);
	TArray<TSharedPtr<FJsonValue>> Content;
	Content.Add(MakeShared<FJsonValueObject>(TextContent));
	Result->SetArrayField(TEXT("content"), Content);
	Result->SetBoolField(TEXT("isError"), bFailed);
	Task->SetObjectField(TEXT("result"), Result);
	return Task;
}
