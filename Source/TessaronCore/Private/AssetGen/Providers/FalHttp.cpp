#include "FalHttp.h"

#include "AssetGen/TessaronAssetGenCancel.h"
#include "HttpModule.h"
#include "Interfaces/IHttpRequest.h"
#include "Interfaces/IHttpResponse.h"
#include "Net/TessaronJsonRetry.h"
#include "Net/TessaronUrlOrigin.h"
#include "Policies/PrettyJsonPrintPolicy.h"
#include "Serialization/JsonSerializer.h"
#include "TessaronAsyncJobRegistry.h"
#include "TessaronJsonUtils.h"
#include "TessaronSettings.h"

namespace FalHttpQueue
{
	const TCHAR* const DefaultQueueUrl = TEXT("https://queue.fal.run");
	const TCHAR* const DefaultRestUrl = TEXT("https://rest.alpha.fal.ai");
	constexpr int32 MaxTries = 5;
	constexpr int32 MaxCopiedChars = 512;
	constexpr int32 MaxLogChars = 160;

	FString Cut(const FString& Text, int32 MaxChars)
	{
		return Text.Len() > MaxChars ? Text.Left(MaxChars) : Text;
	}

	FString IndentedJson(const TSharedPtr<FJsonValue>& Value)
	{
		FString Out;
		TSharedRef<TJsonWriter<TCHAR, TPrettyJsonPrintPolicy<TCHAR>>> Writer = TJsonWriterFactory<TCHAR, TPrettyJsonPrintPolicy<TCHAR>>::Create(&Out);
		FJsonSerializer::Serialize(Value, FString(), Writer);
		return Cut(Out, MaxCopiedChars);
	}

	FString ErrorValueToText(const TSharedPtr<FJsonValue>& Value)
	{
		if (!Value.IsValid() || Value->IsNull())
		{
			return FString();
		}
		if (Value->Type == EJson::String)
		{
			return Value->AsString();
		}
		if (Value->Type == EJson::Object)
		{
			const TSharedPtr<FJsonObject> Object = Value->AsObject();
			FString Text;
			if (Object.IsValid() && (Object->TryGetStringField(TEXT("message"), Text) || Object->TryGetStringField(TEXT("msg"), Text)))
			{
				return Text;
			}
			return IndentedJson(Value);
		}
		if (Value->Type == EJson::Array)
		{
			TArray<FString> Pieces;
			for (const TSharedPtr<FJsonValue>& Element : Value->AsArray())
			{
				if (!Element.IsValid() || Element->Type != EJson::Object)
				{
					continue;
				}
				const TSharedPtr<FJsonObject> Entry = Element->AsObject();
				FString Message;
				Entry->TryGetStringField(TEXT("msg"), Message);
				const TArray<TSharedPtr<FJsonValue>>* Loc = nullptr;
				if (Entry->TryGetArrayField(TEXT("loc"), Loc) && Loc->Num() > 0)
				{
					TArray<FString> Parts;
					for (const TSharedPtr<FJsonValue>& Part : *Loc)
					{
						FString PartText;
						if (Part.IsValid() && Part->TryGetString(PartText))
						{
							Parts.Add(PartText);
						}
						else
						{
							Parts.Add(IndentedJson(Part));
						}
					}
					Message = FString::Join(Parts, TEXT(".")) + TEXT(": ") + Message;
				}
				Pieces.Add(Message);
			}
			return FString::Join(Pieces, TEXT("; "));
		}
		return IndentedJson(Value);
	}

	// A reply fal marks with X-Fal-Request-Timeout-Type "user" is not tried again.
	TessaronJsonRetry::FRules MakeRetryRules()
	{
		TessaronJsonRetry::FRules Rules;
		Rules.Vendor = TEXT("fal");
		Rules.RetryTickerName = TEXT("FalRetry");
		Rules.MaxCopiedChars = MaxCopiedChars;
		Rules.TriesAllowed = [](int32, const FHttpResponsePtr& Response, const FString&)
		{
			const bool bNoRetryAsked = Response.IsValid()
				&& Response->GetHeader(TEXT("X-Fal-Request-Timeout-Type")).Equals(TEXT("user"), ESearchCase::IgnoreCase);
			return bNoRetryAsked ? 0 : MaxTries;
		};
		Rules.LogRetry = [](const FString& Line) { UE_LOG(LogTemp, Warning, TEXT("%s"), *Line); };
		Rules.ServiceError = [](const TSharedPtr<FJsonObject>& Json) { return FalHttp::ExtractError(Json); };
		Rules.Authorize = [](IHttpRequest& Request, const FString&) { Request.SetHeader(TEXT("Authorization"), FalHttp::AuthHeaderValue()); };
		Rules.AddPostHeaders = [](IHttpRequest& Request, const FString& Url)
		{
			if (Url.StartsWith(FalHttp::QueueBaseUrl(), ESearchCase::IgnoreCase))
			{
				Request.SetHeader(TEXT("X-Fal-Request-Timeout"), TEXT("300"));
			}
		};
		Rules.Resend = &FalHttp::SendRequest;
		return Rules;
	}

	const TCHAR* const CanceledText = TEXT("fal request canceled: its job was canceled");

	// The statuses fal gives a request that is still on its way; any other one than COMPLETED is an end.
	bool IsUnderWay(const FString& Status)
	{
		return Status.IsEmpty() || Status == TEXT("IN_QUEUE") || Status == TEXT("IN_PROGRESS");
	}

	void HandleStatusReply(const TSharedRef<FFalPollState>& State, bool bOk, TSharedPtr<FJsonObject> Json, const FString& Error)
	{
		State->bRequestInFlight = false;
		if (State->bFinished)
		{
			return;
		}
		if (TessaronAssetGen::IsJobCanceled(State->JobId))
		{
			FalHttp::CancelQueueRequest(*State);
			TessaronJsonRetry::FinishPoll(State, false, nullptr, CanceledText);
			return;
		}
		if (!TessaronJsonRetry::CountStatusReply(State, bOk, Json, Error))
		{
			return;
		}
		FString Status;
		Json->TryGetStringField(TEXT("status"), Status);
		Status = Status.ToUpper();
		FString LastLog;
		const TArray<TSharedPtr<FJsonValue>>* Logs = nullptr;
		if (Json->TryGetArrayField(TEXT("logs"), Logs) && Logs->Num() > 0)
		{
			const TSharedPtr<FJsonValue>& Last = (*Logs)[Logs->Num() - 1];
			if (Last.IsValid() && Last->Type == EJson::Object)
			{
				Last->AsObject()->TryGetStringField(TEXT("message"), LastLog);
			}
		}
		int32 QueuePosition = -1;
		double QueueNumber = 0.0;
		if (Json->TryGetNumberField(TEXT("queue_position"), QueueNumber) && QueueNumber > -2147483648.0 && QueueNumber < 2147483648.0)
		{
			QueuePosition = static_cast<int32>(QueueNumber);
		}

		const float Fraction = FMath::Clamp(State->ElapsedSeconds / FMath::Max(1.0f, State->DeadlineSeconds), 0.0f, 0.9f);
		const float Progress = State->ProgressFrom + (State->ProgressTo - State->ProgressFrom) * Fraction;
		FString Line = FString::Printf(TEXT("%s — %s"), *State->Label, *Status);
		if (QueuePosition >= 0)
		{
			Line += FString::Printf(TEXT(" (queue #%d)"), QueuePosition);
		}
		if (!LastLog.IsEmpty())
		{
			Line += TEXT(": ") + Cut(LastLog, MaxLogChars);
		}
		if (IsUnderWay(Status))
		{
			FTessaronAsyncJobRegistry::Get().UpdateProgress(State->JobId, Progress, Line);
			return;
		}
		// An end: the job's status line says what the end was, so a failed job never reads "COMPLETED".
		const FString ServiceError = FalHttp::ExtractError(Json);
		FString Failure;
		if (Status != TEXT("COMPLETED"))
		{
			Failure = FString::Printf(TEXT("fal request ended %s: %s"), *Status,
				ServiceError.IsEmpty() ? TEXT("the service gave no reason") : *ServiceError);
		}
		else if (!ServiceError.IsEmpty())
		{
			Failure = TEXT("fal model error: ") + ServiceError;
		}
		if (!Failure.IsEmpty())
		{
			FTessaronAsyncJobRegistry::Get().UpdateProgress(State->JobId, Progress, FString::Printf(TEXT("%s — %s"), *State->Label, *Failure));
			TessaronJsonRetry::FinishPoll(State, false, Json, Failure);
			return;
		}
		FTessaronAsyncJobRegistry::Get().UpdateProgress(State->JobId, Progress, FString::Printf(TEXT("%s — result ready, fetching it"), *State->Label));
		TessaronJsonRetry::FinishPoll(State, true, Json, FString());
	}

	void Poll(const TSharedRef<FFalPollState>& State)
	{
		if (State->bRequestInFlight || State->bFinished)
		{
			return;
		}
		State->bRequestInFlight = true;
		const FString Url = State->StatusUrl + (State->StatusUrl.Contains(TEXT("?")) ? TEXT("&logs=1") : TEXT("?logs=1"));
		FalHttp::GetJson(Url, [State](bool bOk, TSharedPtr<FJsonObject> Json, const FString& Error)
		{
			HandleStatusReply(State, bOk, Json, Error);
		});
	}
}

FString FalHttp::QueueBaseUrl()
{
	return TessaronUrlOrigin::BaseFromEnvironment(TEXT("DRAVIK_FAL_QUEUE_URL"), FalHttpQueue::DefaultQueueUrl, TessaronUrlOrigin::EBaseForm::OriginAndPath);
}

FString FalHttp::RestBaseUrl()
{
	return TessaronUrlOrigin::BaseFromEnvironment(TEXT("DRAVIK_FAL_REST_URL"), FalHttpQueue::DefaultRestUrl, TessaronUrlOrigin::EBaseForm::OriginAndPath);
}

FString FalHttp::OriginFromEnvironment(const TCHAR* Variable, const FString& Default)
{
	// Only an origin: a path in the override would let an endpoint path land elsewhere.
	return TessaronUrlOrigin::BaseFromEnvironment(Variable, Default, TessaronUrlOrigin::EBaseForm::OriginOnly);
}

FString FalHttp::JoinUrl(const FString& Base, const FString& Path)
{
	if (Base.EndsWith(TEXT("/")) || Path.StartsWith(TEXT("/")))
	{
		return Base + Path;
	}
	return Base + TEXT("/") + Path;
}

bool FalHttp::IsFalOrigin(const FString& Url)
{
	return TessaronUrlOrigin::IsOnOrigin(Url, QueueBaseUrl()) || TessaronUrlOrigin::IsOnOrigin(Url, RestBaseUrl());
}

bool FalHttp::IsKeyConfigured(FString& OutError)
{
	const UTessaronSettings* Settings = UTessaronSettings::Get();
	if (!Settings)
	{
		OutError = TEXT("Dravik settings not available.");
		return false;
	}
	if (Settings->FalApiKey.IsEmpty())
	{
		OutError = TEXT("fal API key is empty. Set FalApiKey in Project Settings → Plugins → Dravik → Video Generation → fal.ai.");
		return false;
	}
	return true;
}

FString FalHttp::AuthHeaderValue()
{
	const UTessaronSettings* Settings = UTessaronSettings::Get();
	return FString::Printf(TEXT("Key %s"), Settings ? *Settings->FalApiKey : TEXT(""));
}

bool FalHttp::ReadQueueUrls(const TSharedPtr<FJsonObject>& Json, FString& OutStatusUrl, FString& OutResponseUrl)
{
	if (!Json.IsValid())
	{
		return false;
	}
	Json->TryGetStringField(TEXT("status_url"), OutStatusUrl);
	Json->TryGetStringField(TEXT("response_url"), OutResponseUrl);
	return !OutStatusUrl.IsEmpty() && !OutResponseUrl.IsEmpty();
}

FString FalHttp::ExtractError(const TSharedPtr<FJsonObject>& Json)
{
	if (!Json.IsValid())
	{
		return FString();
	}
	FString ErrorType;
	Json->TryGetStringField(TEXT("error_type"), ErrorType);
	FString Text = FalHttpQueue::ErrorValueToText(Json->TryGetField(TEXT("error")));
	if (Text.IsEmpty())
	{
		Text = FalHttpQueue::ErrorValueToText(Json->TryGetField(TEXT("detail")));
	}
	if (Text.IsEmpty())
	{
		return ErrorType;
	}
	return ErrorType.IsEmpty() ? Text : FString::Printf(TEXT("[%s] %s"), *ErrorType, *Text);
}

void FalHttp::PostJson(const FString& Url, TSharedPtr<FJsonObject> Body, FFalJsonCallback OnDone)
{
	SendRequest(TEXT("POST"), Url, FTessaronJsonUtils::Serialize(Body), 0, MoveTemp(OnDone));
}

void FalHttp::GetJson(const FString& Url, FFalJsonCallback OnDone)
{
	SendRequest(TEXT("GET"), Url, FString(), 0, MoveTemp(OnDone));
}

void FalHttp::SendRequest(const FString& Verb, const FString& Url, const FString& Body, int32 Attempt, FFalJsonCallback OnDone)
{
	// The key goes to fal's own origins only: a reply that points elsewhere must not collect it.
	if (!IsFalOrigin(Url))
	{
		FString Refusal = FString::Printf(TEXT("fal %s refused: %s is not on a fal origin"), *Verb, *FalHttpQueue::Cut(Url, FalHttpQueue::MaxCopiedChars));
		FTSTicker::GetCoreTicker().AddTicker(TEXT("FalRefusal"), 0.0f,
			[OnDone = MoveTemp(OnDone), Refusal](float) { OnDone(false, nullptr, Refusal); return false; });
		return;
	}
	static const TessaronJsonRetry::FRules Rules = FalHttpQueue::MakeRetryRules();
	TessaronJsonRetry::Send(Rules, Verb, Url, Body, Attempt, MoveTemp(OnDone));
}

void FalHttp::RunQueueJob(const FString& ModelPath, TSharedPtr<FJsonObject> Body, const FString& JobId, const FString& Label,
	float ProgressFrom, float ProgressTo, float PollSeconds, float DeadlineSeconds, FFalJsonCallback OnDone)
{
	// A job canceled while its inputs were uploading is never submitted: a submit is the paid request, and
	// canceling it afterwards may come too late to stop the charge.
	if (TessaronAssetGen::IsJobCanceled(JobId))
	{
		FTSTicker::GetCoreTicker().AddTicker(TEXT("FalCanceledBeforeSubmit"), 0.0f,
			[OnDone = MoveTemp(OnDone)](float) { OnDone(false, nullptr, FalHttpQueue::CanceledText); return false; });
		return;
	}
	PostJson(JoinUrl(QueueBaseUrl(), ModelPath), Body,
		[JobId, Label, ProgressFrom, ProgressTo, PollSeconds, DeadlineSeconds, OnDone = MoveTemp(OnDone)](
			bool bOk, TSharedPtr<FJsonObject> Json, const FString& Error) mutable
		{
			if (!bOk)
			{
				const FString Rejection = ExtractError(Json);
				OnDone(false, Json, Rejection.IsEmpty() ? Error : TEXT("fal submit rejected: ") + Rejection);
				return;
			}
			FString StatusUrl;
			FString ResponseUrl;
			if (!ReadQueueUrls(Json, StatusUrl, ResponseUrl))
			{
				OnDone(false, Json, TEXT("fal submit: response missing status_url/response_url"));
				return;
			}
			if (TessaronAssetGen::IsJobCanceled(JobId))
			{
				FFalPollState Submitted;
				Submitted.StatusUrl = StatusUrl;
				CancelQueueRequest(Submitted);
				OnDone(false, nullptr, FalHttpQueue::CanceledText);
				return;
			}
			StartPolling(StatusUrl, JobId, Label, ProgressFrom, ProgressTo, PollSeconds, DeadlineSeconds,
				[ResponseUrl, JobId, OnDone = MoveTemp(OnDone)](bool bPolled, TSharedPtr<FJsonObject> StatusJson, const FString& PollError) mutable
				{
					if (!bPolled)
					{
						OnDone(false, StatusJson, PollError);
						return;
					}
					if (TessaronAssetGen::IsJobCanceled(JobId))
					{
						OnDone(false, nullptr, FalHttpQueue::CanceledText);
						return;
					}
					GetJson(ResponseUrl, [OnDone = MoveTemp(OnDone)](bool bFetched, TSharedPtr<FJsonObject> Result, const FString& FetchError) mutable
					{
						const FString ModelError = ExtractError(Result);
						if (!ModelError.IsEmpty())
						{
							OnDone(false, Result, TEXT("fal model error: ") + ModelError);
						}
						else if (bFetched && Result.IsValid())
						{
							OnDone(true, Result, FString());
						}
						else
						{
							OnDone(false, Result, FetchError.IsEmpty() ? FString(TEXT("fal response fetch failed")) : FetchError);
						}
					});
				});
		});
}

void FalHttp::StartPolling(const FString& StatusUrl, const FString& JobId, const FString& Label, float ProgressFrom,
	float ProgressTo, float PollSeconds, float DeadlineSeconds, FFalJsonCallback OnDone)
{
	TSharedRef<FFalPollState> State = MakeShared<FFalPollState>();
	State->StatusUrl = StatusUrl;
	State->JobId = JobId;
	State->Label = Label;
	State->ProgressFrom = ProgressFrom;
	State->ProgressTo = ProgressTo;
	State->DeadlineSeconds = DeadlineSeconds;
	State->OnDone = MoveTemp(OnDone);
	// The ticker's delegate holds the state until the loop's finish removes it.
	State->TickerHandle = FTSTicker::GetCoreTicker().AddTicker(TEXT("FalPoll"), PollSeconds, [State, PollSeconds](float)
	{
		if (State->bFinished)
		{
			return false;
		}
		// A canceled job stops here, and fal is asked to drop the request so nothing more is spent on it.
		if (TessaronAssetGen::IsJobCanceled(State->JobId))
		{
			CancelQueueRequest(*State);
			TessaronJsonRetry::FinishPoll(State, false, nullptr, FalHttpQueue::CanceledText);
			return false;
		}
		State->ElapsedSeconds += PollSeconds;
		if (State->ElapsedSeconds > State->DeadlineSeconds)
		{
			CancelQueueRequest(*State);
			TessaronJsonRetry::FinishPoll(State, false, nullptr,
				FString::Printf(TEXT("fal poll deadline (%g s) exceeded — request cancelled"), State->DeadlineSeconds));
			return false;
		}
		FalHttpQueue::Poll(State);
		return true;
	});
	FalHttpQueue::Poll(State);
}

void FalHttp::CancelQueueRequest(const FFalPollState& State)
{
	FString Base = State.StatusUrl;
	int32 Question = INDEX_NONE;
	if (Base.FindChar(TEXT('?'), Question))
	{
		Base.LeftInline(Question);
	}
	if (!Base.EndsWith(TEXT("/status"), ESearchCase::IgnoreCase) || !IsFalOrigin(Base))
	{
		return;
	}
	const FString CancelUrl = Base.LeftChop(7) + TEXT("/cancel");
	TSharedRef<IHttpRequest, ESPMode::ThreadSafe> Request = FHttpModule::Get().CreateRequest();
	Request->SetURL(CancelUrl);
	Request->SetVerb(TEXT("PUT"));
	Request->SetHeader(TEXT("Authorization"), AuthHeaderValue());
	Request->SetTimeout(60.0f);
	Request->OnProcessRequestComplete().BindLambda([CancelUrl](FHttpRequestPtr, FHttpResponsePtr Response, bool bSucceeded)
	{
		UE_LOG(LogTemp, Log, TEXT("fal cancel %s → %d"), *CancelUrl, bSucceeded && Response.IsValid() ? Response->GetResponseCode() : 0);
	});
	Request->ProcessRequest();
}
