/*
 * Runs Meshy tasks from submission to downloaded files. RunTask posts a body, takes the task id
 * from the reply and gives PollTask a URL to ask until the task ends, the job is canceled or the
 * deadline passes; the outcome returns to it with the credits spent. A poll loop lives in one
 * shared FMeshyPollState, whose bRequestInFlight and bFinished flags keep the ticker and late
 * replies from overlapping. JSON requests share one set of retry rules, while downloads take a
 * separate path without the key.
 */
#include "AssetGen/Providers/MeshyAssetGenProvider.h"

#include "AssetGen/TessaronAssetGenCancel.h"
#include "AssetGen/TessaronAssetGenFiles.h"
#include "FalHttp.h"
#include "HAL/FileManager.h"
#include "HAL/PlatformMisc.h"
#include "HAL/PlatformTime.h"
#include "HttpModule.h"
#include "Interfaces/IHttpRequest.h"
#include "Interfaces/IHttpResponse.h"
#include "Misc/FileHelper.h"
#include "Misc/Paths.h"
#include "Net/TessaronHttpDownload.h"
#include "Net/TessaronJsonRetry.h"
#include "Net/TessaronUrlOrigin.h"
#include "TessaronAsyncJobRegistry.h"
#include "TessaronJsonUtils.h"
#include "TessaronSettings.h"
#include "TessaronLogCategories.h"

namespace MeshyTransport
{
	const TCHAR* const DefaultBaseUrl = TEXT("https://api.meshy.ai");
	// Longest piece of a URL or of a server's error text that is copied into a message.
	constexpr int32 MaxCopiedChars = 512;
	constexpr double PollIntervalSeconds = 2.0;
	// Thirty minutes, counted from the start of polling, not from the submit.
	constexpr double TaskDeadlineSeconds = 1800.0;
	constexpr int64 MaxDownloadBytes = 1024ll * 1024 * 1024;
	constexpr int32 RetryMaxShift = 5;
	constexpr float RetryMaxBackoffSeconds = 30.0f;

	FString Cut(const FString& Text, int32 MaxChars)
	{
		return Text.Len() > MaxChars ? Text.Left(MaxChars) : Text;
	}

	// Calls back on the next tick, so a callback is never run inside the call that was handed it.
	void CallBackLater(TFunction<void()> Work)
	{
		FTSTicker::GetCoreTicker().AddTicker(TEXT("MeshyCallback"), 0.0f, [Work = MoveTemp(Work)](float)
		{
			Work();
			// Returning false removes the ticker, so Work runs once.
			return false;
		});
	}

	// A 429 for too many running tasks is tried longer: a running task has to end before one more is taken.
	TessaronJsonRetry::FRules MakeRetryRules()
	{
		TessaronJsonRetry::FRules Rules;
		Rules.Vendor = TEXT("Meshy");
		Rules.RetryTickerName = TEXT("MeshyRetry");
		Rules.MaxShift = RetryMaxShift;
		Rules.MaxBackoff = RetryMaxBackoffSeconds;
		Rules.MaxCopiedChars = MaxCopiedChars;
		Rules.TriesAllowed = [](int32 Status, const FHttpResponsePtr&, const FString& Text)
		{
			// Both the status and the text must match; a 429 for another reason gets the usual 5
			// tries.
			return Status == 429 && Text.Contains(TEXT("NoMoreConcurrentTasks"), ESearchCase::IgnoreCase) ? 10 : 5;
		};
		Rules.LogRetry = [](const FString& Line) { UE_LOG(LogMeshyAssetGen, Warning, TEXT("%s"), *Line); };
		// The key is read at every try, and only ever sent to the Meshy origin.
		Rules.Authorize = [](IHttpRequest& Request, const FString& Url)
		{
			if (TessaronUrlOrigin::IsOnOrigin(Url, FMeshyAssetGenProvider::BaseUrl()))
			{
				Request.SetHeader(TEXT("Authorization"), FMeshyAssetGenProvider::AuthHeaderValue());
			}
		};
		// A retry comes back through SendRequest and so meets these same rules again.
		Rules.Resend = &FMeshyAssetGenProvider::SendRequest;
		return Rules;
	}

	// Declared ahead because the two functions call each other: a step sends the request, and its
	// reply may need another step to end the loop.
	void PollStep(const TSharedRef<FMeshyPollState>& State);

	void HandleStatusReply(const TSharedRef<FMeshyPollState>& State, bool bOk, TSharedPtr<FJsonObject> Json, const FString& Error)
	{
		// Cleared before any return, because PollStep sends nothing while it is set and would not
		// reach its deadline check either.
		State->bRequestInFlight = false;
		// A cancel can finish the loop while a request is still out. Its reply lands here and is
		// dropped, so the callback does not run a second time.
		if (State->bFinished)
		{
			return;
		}
		if (bOk && Json.IsValid())
		{
			// Stored before the cancel check, so a canceled run reports the credits of this newest
			// reply.
			State->LastTask = Json;
		}
		if (TessaronAssetGen::IsJobCanceled(State->JobId))
		{
			// PollStep tests for the cancel first and ends the loop there, which keeps the
			// canceled outcome in one place.
			PollStep(State);
			return;
		}
		// On false nothing is parsed here; if the loop is not finished, the ticker asks again.
		if (!TessaronJsonRetry::CountStatusReply(State, bOk, Json, Error))
		{
			return;
		}
		const FMeshyTaskStatus Status = FMeshyAssetGenProvider::ParseTaskStatus(Json);
		const float Fraction = FMath::Min(1.0f, FMath::Max(0.0f, Status.Progress / 100.0f));
		// Maps the task's own percentage into the slice of the job given to it: from 0.2 to 0.6, a
		// task at 50% shows 0.4.
		const float Progress = State->ProgressFrom + Fraction * (State->ProgressTo - State->ProgressFrom);
		FTessaronAsyncJobRegistry::Get().UpdateProgress(State->JobId, Progress,
			FString::Printf(TEXT("Meshy: %s — %s %d%%"), *State->Label, *Status.Status, Status.Progress));
		if (!Status.bTerminal)
		{
			return;
		}
		if (Status.bSucceeded)
		{
			TessaronJsonRetry::FinishPoll(State, true, Json, FString());
			return;
		}
		// The failed task object is handed on as well, since RunTask reads its consumed credits.
		// The task's own error text is preferred, and the status is named only when there is none.
		TessaronJsonRetry::FinishPoll(State, false, Json,
			Status.Error.IsEmpty() ? FString::Printf(TEXT("Meshy task %s ended in %s"), *State->Label, *Status.Status) : Cut(Status.Error, MaxCopiedChars));
	}

	// The order of the checks matters: the cancel is tested before the request in flight, so a
	// canceled job does not wait for a slow reply. The deadline comes after it, so it is judged
	// between requests.
	void PollStep(const TSharedRef<FMeshyPollState>& State)
	{
		if (State->bFinished)
		{
			return;
		}
		// Meshy has no cancel for a running task: polling stops, and the caller imports nothing.
		if (TessaronAssetGen::IsJobCanceled(State->JobId))
		{
			TessaronJsonRetry::FinishPoll(State, false, State->LastTask, FString::Printf(TEXT("Meshy task %s: its job was canceled"), *State->Label));
			return;
		}
		// The ticker keeps its pace however long a reply takes; this skips the ticks in between
		// and keeps one status request at a time.
		if (State->bRequestInFlight)
		{
			return;
		}
		if (FPlatformTime::Seconds() - State->StartSeconds > TaskDeadlineSeconds)
		{
			TessaronJsonRetry::FinishPoll(State, false, nullptr, FString::Printf(TEXT("Meshy task %s timed out after %.0f s"), *State->Label, TaskDeadlineSeconds));
			return;
		}
		// Set before the send, since the reply handler clears it: set afterwards, it could
		// overwrite that and stall the loop.
		State->bRequestInFlight = true;
		FMeshyAssetGenProvider::SendRequest(TEXT("GET"), State->PollUrl, FString(), 0,
			[State](bool bOk, TSharedPtr<FJsonObject> Json, const FString& Error) { HandleStatusReply(State, bOk, Json, Error); });
	}
}

FString FMeshyAssetGenProvider::BaseUrl()
{
	return FalHttp::OriginFromEnvironment(TEXT("DRAVIK_MESHY_API_URL"), MeshyTransport::DefaultBaseUrl);
}

FString FMeshyAssetGenProvider::AuthHeaderValue()
{
	const UTessaronSettings* Settings = UTessaronSettings::Get();
	return FString::Printf(TEXT("Bearer %s"), Settings ? *Settings->MeshyApiKey : TEXT(""));
}

float FMeshyAssetGenProvider::RetryDelaySeconds(int32 Attempt, const FString& RetryAfter)
{
	return TessaronJsonRetry::DelaySeconds(Attempt, RetryAfter, MeshyTransport::RetryMaxShift, MeshyTransport::RetryMaxBackoffSeconds);
}

void FMeshyAssetGenProvider::SendRequest(const FString& Verb, const FString& Url, const FString& Body, int32 Attempt, FMeshyJsonCallback OnDone)
{
	// Built once, on first use. It can stay for the life of the process because the key is not
	// stored in it but fetched by Authorize.
	static const TessaronJsonRetry::FRules Rules = MeshyTransport::MakeRetryRules();
	TessaronJsonRetry::Send(Rules, Verb, Url, Body, Attempt, MoveTemp(OnDone));
}

void FMeshyAssetGenProvider::PostJson(const FString& Url, TSharedPtr<FJsonObject> Body, FMeshyJsonCallback OnDone)
{
	SendRequest(TEXT("POST"), Url, FTessaronJsonUtils::Serialize(Body), 0, MoveTemp(OnDone));
}

// Tries the fields in order and takes the first non-empty string: an empty "result" beside an "id"
// of "abc" gives "abc". A number or object is passed over, not converted. Empty means no id was
// found.
FString FMeshyAssetGenProvider::TaskIdOf(const TSharedPtr<FJsonObject>& Reply)
{
	if (!Reply.IsValid())
	{
		return FString();
	}
	for (const TCHAR* Field : {TEXT("result"), TEXT("id"), TEXT("task_id")})
	{
		FString Id;
		const TSharedPtr<FJsonValue> Value = Reply->TryGetField(Field);
		if (Value.IsValid() && Value->Type == EJson::String && !(Id = Value->AsString()).IsEmpty())
		{
			return Id;
		}
	}
	return FString();
}

bool FMeshyAssetGenProvider::IsSafeTaskId(const FString& TaskId)
{
	if (TaskId.IsEmpty() || TaskId.Len() > 128)
	{
		return false;
	}
	for (TCHAR Char : TaskId)
	{
		// Ranges are spelled out so that only ASCII passes; accented letters are refused, as are
		// '/', '.', '?' and '%', which could change the path or query of the URL.
		const bool bAsciiAlnum = (Char >= TEXT('a') && Char <= TEXT('z')) || (Char >= TEXT('A') && Char <= TEXT('Z')) || (Char >= TEXT('0') && Char <= TEXT('9'));
		if (!bAsciiAlnum && Char != TEXT('-') && Char != TEXT('_'))
		{
			return false;
		}
	}
	return true;
}

// A null task gives the defaults, which are neither terminal nor succeeded. Status keeps the
// server's spelling for messages, and only the comparison is made in capitals.
FMeshyTaskStatus FMeshyAssetGenProvider::ParseTaskStatus(const TSharedPtr<FJsonObject>& Task)
{
	FMeshyTaskStatus Out;
	if (!Task.IsValid())
	{
		return Out;
	}
	Task->TryGetStringField(TEXT("status"), Out.Status);
	double Progress = 0.0;
	// Values below 1, negatives included, leave progress at 0. The top is cut before the cast, so
	// a huge number cannot overflow: 99.9 gives 99 and 250 gives 100.
	if (Task->TryGetNumberField(TEXT("progress"), Progress) && Progress >= 1.0)
	{
		Out.Progress = Progress >= 100.0 ? 100 : static_cast<int32>(Progress);
	}
	const TSharedPtr<FJsonValue> Error = Task->TryGetField(TEXT("task_error"));
	// The error may be plain text or an object with a "message"; other types leave it empty.
	if (Error.IsValid() && Error->Type == EJson::String)
	{
		Out.Error = Error->AsString();
	}
	else if (Error.IsValid() && Error->Type == EJson::Object)
	{
		Error->AsObject()->TryGetStringField(TEXT("message"), Out.Error);
	}
	const FString Upper = Out.Status.ToUpper();
	Out.bSucceeded = Upper == TEXT("SUCCEEDED");
	// Any other status, even an empty or unknown one, counts as still running, so the deadline is
	// what ends such a task.
	Out.bTerminal = Out.bSucceeded || Upper == TEXT("FAILED") || Upper == TEXT("CANCELED");
	return Out;
}

// Returns at once; the outcome arrives through OnComplete, which is moved from the submit callback
// into the poll callback, so each path calls it once. The callbacks capture copies and not the
// provider itself.
void FMeshyAssetGenProvider::RunTask(const FString& EndpointPath, TSharedPtr<FJsonObject> Body, const FString& JobId, const FString& Label,
	float ProgressFrom, float ProgressTo, int32 FallbackCredits, TFunction<void(FMeshyTaskResult)> OnComplete) const
{
	FTessaronAsyncJobRegistry::Get().UpdateProgress(JobId, ProgressFrom, FString::Printf(TEXT("Meshy: %s (submit)"), *Label));
	PostJson(BaseUrl() + EndpointPath, Body,
		[EndpointPath, JobId, Label, ProgressFrom, ProgressTo, FallbackCredits, OnComplete = MoveTemp(OnComplete)](
			bool bOk, TSharedPtr<FJsonObject> Json, const FString& Error) mutable
		{
			FMeshyTaskResult Result;
			if (!bOk)
			{
				Result.ErrorMessage = FString::Printf(TEXT("%s submit failed: %s"), *Label, *Error);
				OnComplete(MoveTemp(Result));
				return;
			}
			const FString TaskId = TaskIdOf(Json);
			if (TaskId.IsEmpty())
			{
				Result.ErrorMessage = FString::Printf(TEXT("%s: response missing task id"), *Label);
				OnComplete(MoveTemp(Result));
				return;
			}
			// A task id becomes part of a URL that carries the key: anything but a plain id is refused.
			if (!IsSafeTaskId(TaskId))
			{
				Result.ErrorMessage = FString::Printf(TEXT("%s: response carries a malformed task id"), *Label);
				OnComplete(MoveTemp(Result));
				return;
			}
			PollTask(BaseUrl() + EndpointPath + TEXT("/") + TaskId, JobId, Label, ProgressFrom, ProgressTo,
				[TaskId, JobId, Label, FallbackCredits, OnComplete = MoveTemp(OnComplete)](bool bPolled, TSharedPtr<FJsonObject> Task, const FString& PollError) mutable
				{
					// Meshy takes its credits when it accepts a task, so a run stopped for its canceled job still cost them.
					const bool bCharged = bPolled || TessaronAssetGen::IsJobCanceled(JobId);
					FMeshyTaskResult Result;
					Result.bSuccess = bPolled;
					Result.TaskId = TaskId;
					Result.Task = Task;
					// The count is the number truncated: anything above -1 is a charge, possibly of 0.
					double Consumed = 0.0;
					// The upper bound is 2^31, the first value an int32 cannot hold. A reported
					// count wins even for a failed task: 12.7 is booked as 12.
					if (Task.IsValid() && Task->TryGetNumberField(TEXT("consumed_credits"), Consumed) && Consumed > -1.0 && Consumed < 2147483648.0)
					{
						Result.CreditsSpent = static_cast<int32>(Consumed);
					}
					else
					{
						// Without a usable count the estimate stands in for a task that succeeded
						// or whose job was canceled. With an estimate of 20, those book 20 and any
						// other failure books 0.
						Result.CreditsSpent = bCharged ? FallbackCredits : 0;
					}
					if (!bPolled)
					{
						Result.ErrorMessage = FString::Printf(TEXT("%s failed: %s"), *Label, *PollError);
					}
					OnComplete(MoveTemp(Result));
				});
		});
}

void FMeshyAssetGenProvider::PollTask(const FString& PollUrl, const FString& JobId, const FString& Label, float ProgressFrom, float ProgressTo,
	FMeshyJsonCallback OnDone)
{
	TSharedRef<FMeshyPollState> State = MakeShared<FMeshyPollState>();
	State->PollUrl = PollUrl;
	State->JobId = JobId;
	State->Label = Label;
	State->ProgressFrom = ProgressFrom;
	State->ProgressTo = ProgressTo;
	State->StartSeconds = FPlatformTime::Seconds();
	State->OnDone = MoveTemp(OnDone);
	State->TickerHandle = FTSTicker::GetCoreTicker().AddTicker(TEXT("MeshyPoll"), MeshyTransport::PollIntervalSeconds, [State](float)
	{
		if (State->bFinished)
		{
			// Ends the ticker and releases its share of the state.
			return false;
		}
		MeshyTransport::PollStep(State);
		return true;
	});
	// Asks at once instead of waiting out the first interval. It comes last because the step needs
	// a state that is filled in, ticker handle included.
	MeshyTransport::PollStep(State);
}

void FMeshyAssetGenProvider::DownloadBytes(const FString& Url, FMeshyBytesCallback OnDone)
{
	// Downloads carry no key: result files live on storage hosts, not on the API origin.
	TSharedRef<IHttpRequest, ESPMode::ThreadSafe> Request = FHttpModule::Get().CreateRequest();
	Request->SetURL(Url);
	Request->SetVerb(TEXT("GET"));
	Request->SetTimeout(240.0f);
	TessaronHttpDownload::SendForBytes(Request, MeshyTransport::MaxDownloadBytes, FString(),
		[Url, OnDone = MoveTemp(OnDone)](const FTessaronDownloadOutcome& Outcome, TArray<uint8>& Body)
		{
			// Failures pass this empty array, so a partial body never reaches the callback. It is
			// static because the callback takes a reference.
			static const TArray<uint8> NoBytes;
			if (Outcome.bTooLarge)
			{
				OnDone(false, NoBytes, FString(), FString::Printf(TEXT("Meshy download of %s stopped: the file is larger than %s"),
					*MeshyTransport::Cut(Url, MeshyTransport::MaxCopiedChars), *TessaronHttpDownload::DescribeSize(MeshyTransport::MaxDownloadBytes)));
				return;
			}
			if (Outcome.bWriteFailed)
			{
				OnDone(false, NoBytes, FString(), FString::Printf(TEXT("Meshy download of %s could not be written to disk"),
					*MeshyTransport::Cut(Url, MeshyTransport::MaxCopiedChars)));
				return;
			}
			if (!Outcome.bAnswered)
			{
				OnDone(false, NoBytes, FString(), TEXT("Meshy download failed (no connection)"));
				return;
			}
			// The server answered but nothing was kept, and the specific causes were handled
			// above, so the HTTP status is what is left to report.
			if (!Outcome.bSaved)
			{
				OnDone(false, NoBytes, FString(), FString::Printf(TEXT("Meshy download HTTP %d for %s"), Outcome.Status, *Url));
				return;
			}
			// The bytes are passed by reference; a callback that needs them later must copy them.
			OnDone(true, Body, Outcome.ContentType, FString());
		});
}

void FMeshyAssetGenProvider::DownloadToFile(const FString& Url, const FString& LocalPath, FMeshyDoneCallback OnDone)
{
	// Models and animations go to their file as they arrive: a large one is never held in memory, and one
	// past the cap is stopped while it comes in. Downloads carry no key.
	TSharedRef<IHttpRequest, ESPMode::ThreadSafe> Request = FHttpModule::Get().CreateRequest();
	Request->SetURL(Url);
	Request->SetVerb(TEXT("GET"));
	Request->SetTimeout(240.0f);
	TessaronHttpDownload::SendToFile(Request, LocalPath, MeshyTransport::MaxDownloadBytes, FString(),
		[Url, LocalPath, OnDone = MoveTemp(OnDone)](const FTessaronDownloadOutcome& Outcome)
		{
			if (Outcome.bSaved)
			{
				OnDone(true, FString());
			}
			else if (Outcome.bTooLarge)
			{
				OnDone(false, FString::Printf(TEXT("Meshy download of %s stopped: the file is larger than %s"), *MeshyTransport::Cut(Url, MeshyTransport::MaxCopiedChars),
					*TessaronHttpDownload::DescribeSize(MeshyTransport::MaxDownloadBytes)));
			}
			else if (Outcome.bAnswered && (Outcome.Status < 200 || Outcome.Status > 299))
			{
				OnDone(false, FString::Printf(TEXT("Meshy download HTTP %d for %s"), Outcome.Status, *Url));
			}
			else if (Outcome.bWriteFailed)
			{
				OnDone(false, FString::Printf(TEXT("could not write %s"), *LocalPath));
			}
			else
			{
				OnDone(false, TEXT("Meshy download failed (no connection)"));
			}
		});
}

// Fetches one file at a time: each finished download starts the next index. With three items it
// runs 0, 1 and 2, and index 3 reports success, as an empty list does at once. The first failure
// ends the chain, and files already fetched stay on disk.
void FMeshyAssetGenProvider::DownloadAll(TArray<FMeshyDownloadItem> Items, int32 Index, FMeshyDoneCallback OnDone)
{
	if (Index >= Items.Num())
	{
		OnDone(true, FString());
		return;
	}
	// Copied out first, because Items is moved into the callback within the same call and the
	// order in which arguments are evaluated is not fixed.
	const FString Url = Items[Index].Url;
	const FString Path = Items[Index].Path;
	DownloadToFile(Url, Path, [Items = MoveTemp(Items), Index, OnDone = MoveTemp(OnDone)](bool bOk, const FString& Error) mutable
	{
		// A file that cannot be written is a failed download, not a silent gap in the result.
		if (!bOk)
		{
			OnDone(false, Error);
			return;
		}
		DownloadAll(MoveTemp(Items), Index + 1, MoveTemp(OnDone));
	});
}

// The path depends on the job id alone, so tasks of the same job share one folder.
FString FMeshyAssetGenProvider::MakeStagingDir(const FString& JobId)
{
	const FString Dir = FPaths::ConvertRelativePathToFull(FPaths::ProjectIntermediateDir() / TEXT("TessaronAssetGen") / TEXT("meshy") / JobId);
	TessaronAssetGen::MakeJobFolder(Dir);
	return Dir;
}

FString FMeshyAssetGenProvider::ExtractModelUrl(const TSharedPtr<FJsonObject>& Task, const FString& PreferredFormat)
{
	// Any other format, an empty one included, prefers glb.
	const bool bPreferFbx = PreferredFormat.Equals(TEXT("fbx"), ESearchCase::IgnoreCase);
	// The format is a preference, not a promise. Both groups of direct fields are tried before
	// "model_urls", so a request for fbx can return a rigged glb even when that map holds an fbx.
	// Callers must not assume the file type they asked for.
	auto Search = [bPreferFbx](const TSharedPtr<FJsonObject>& Object) -> FString
	{
		static const TCHAR* const FbxGroup[] = {TEXT("animation_fbx_url"), TEXT("rigged_animated_fbx_url"), TEXT("rigged_character_fbx_url")};
		static const TCHAR* const GlbGroup[] = {TEXT("animation_glb_url"), TEXT("rigged_character_glb_url")};
		TArray<const TCHAR*> Fields;
		// The groups differ in length, so the count has to follow the same choice as the pointer.
		Fields.Append(bPreferFbx ? FbxGroup : GlbGroup, bPreferFbx ? UE_ARRAY_COUNT(FbxGroup) : UE_ARRAY_COUNT(GlbGroup));
		Fields.Append(bPreferFbx ? GlbGroup : FbxGroup, bPreferFbx ? UE_ARRAY_COUNT(GlbGroup) : UE_ARRAY_COUNT(FbxGroup));
		Fields.Add(TEXT("model_url"));
		FString Url;
		for (const TCHAR* Field : Fields)
		{
			if (Object->TryGetStringField(Field, Url) && !Url.IsEmpty())
			{
				return Url;
			}
		}
		const TSharedPtr<FJsonObject>* Urls = nullptr;
		if (Object->TryGetObjectField(TEXT("model_urls"), Urls))
		{
			const TCHAR* const Order[] = {bPreferFbx ? TEXT("fbx") : TEXT("glb"), bPreferFbx ? TEXT("glb") : TEXT("fbx"), TEXT("gltf"), TEXT("obj")};
			for (const TCHAR* Key : Order)
			{
				if ((*Urls)->TryGetStringField(Key, Url) && !Url.IsEmpty())
				{
					return Url;
				}
			}
		}
		return FString();
	};
	if (!Task.IsValid())
	{
		return FString();
	}
	FString Url = Search(Task);
	const TSharedPtr<FJsonObject>* Inner = nullptr;
	// The nested "result" is searched only when the top level gave nothing. If it is a plain
	// string, as in a submit reply, it is skipped and the URL stays empty.
	if (Url.IsEmpty() && Task->TryGetObjectField(TEXT("result"), Inner))
	{
		Url = Search(*Inner);
	}
	return Url;
}
