#include "Net/TessaronJsonRetry.h"

#include "Containers/Ticker.h"
#include "HttpModule.h"
#include "TessaronJsonUtils.h"

namespace TessaronJsonRetry
{
	FString Cut(const FString& Text, int32 MaxChars)
	{
		return Text.Len() > MaxChars ? Text.Left(MaxChars) : Text;
	}

	void HandleReply(const FRules& Rules, const FString& Verb, const FString& Url, const FString& Body, int32 Attempt,
		const FHttpResponsePtr& Response, bool bSucceeded, FTessaronJsonReply OnDone);
}

float TessaronJsonRetry::DelaySeconds(int32 Attempt, const FString& RetryAfter, int32 MaxShift, float MaxBackoff)
{
	const FString Trimmed = RetryAfter.TrimStartAndEnd();
	if (!Trimmed.IsEmpty() && Trimmed.IsNumeric())
	{
		return FMath::Clamp(FCString::Atof(*Trimmed), 0.5f, 30.0f);
	}
	return FMath::Min(MaxBackoff, static_cast<float>(1 << FMath::Clamp(Attempt, 0, MaxShift)));
}

void TessaronJsonRetry::HandleReply(const FRules& Rules, const FString& Verb, const FString& Url, const FString& Body, int32 Attempt,
	const FHttpResponsePtr& Response, bool bSucceeded, FTessaronJsonReply OnDone)
{
	const int32 Status = bSucceeded && Response.IsValid() ? Response->GetResponseCode() : 0;
	const FString Text = Response.IsValid() ? Response->GetContentAsString() : FString();
	const bool bTransient = Status == 429 || Status == 502 || Status == 503 || Status == 504
		|| (Status == 0 && Verb.Equals(TEXT("GET"), ESearchCase::IgnoreCase));
	const int32 Tries = bTransient && Rules.TriesAllowed ? Rules.TriesAllowed(Status, Response, Text) : 0;
	if (Attempt + 1 < Tries)
	{
		const float Delay = DelaySeconds(Attempt, Response.IsValid() ? Response->GetHeader(TEXT("Retry-After")) : FString(),
			Rules.MaxShift, Rules.MaxBackoff);
		if (Rules.LogRetry)
		{
			Rules.LogRetry(FString::Printf(TEXT("%s %s %s → %d; retry %d/%d in %.1fs"), Rules.Vendor, *Verb, *Url, Status, Attempt + 1, Tries - 1, Delay));
		}
		FTSTicker::GetCoreTicker().AddTicker(Rules.RetryTickerName, Delay,
			[Resend = Rules.Resend, Verb, Url, Body, Attempt, OnDone = MoveTemp(OnDone)](float) mutable
			{
				Resend(Verb, Url, Body, Attempt + 1, MoveTemp(OnDone));
				return false;
			});
		return;
	}
	if (Status == 0)
	{
		OnDone(false, nullptr, FString::Printf(TEXT("%s HTTP %s failed (no connection)"), Rules.Vendor, *Verb));
		return;
	}
	const TSharedPtr<FJsonObject> Json = FTessaronJsonUtils::Parse(Text);
	if (Status < 200 || Status > 299)
	{
		FString Detail = Rules.ServiceError ? Rules.ServiceError(Json) : FString();
		if (Detail.IsEmpty())
		{
			Detail = Cut(Text, Rules.MaxCopiedChars);
		}
		OnDone(false, Json, FString::Printf(TEXT("%s %s HTTP %d: %s"), Rules.Vendor, *Verb, Status, *Detail));
		return;
	}
	if (!Json.IsValid())
	{
		OnDone(false, nullptr, FString::Printf(TEXT("%s %s returned non-JSON: %s"), Rules.Vendor, *Verb, *Cut(Text, Rules.MaxCopiedChars)));
		return;
	}
	OnDone(true, Json, FString());
}

void TessaronJsonRetry::Send(const FRules& Rules, const FString& Verb, const FString& Url, const FString& Body, int32 Attempt, FTessaronJsonReply OnDone)
{
	TSharedRef<IHttpRequest, ESPMode::ThreadSafe> Request = FHttpModule::Get().CreateRequest();
	Request->SetURL(Url);
	Request->SetVerb(Verb);
	if (Rules.Authorize)
	{
		Rules.Authorize(*Request, Url);
	}
	Request->SetHeader(TEXT("Accept"), TEXT("application/json"));
	if (Verb.Equals(TEXT("POST"), ESearchCase::IgnoreCase))
	{
		Request->SetHeader(TEXT("Content-Type"), TEXT("application/json"));
		if (Rules.AddPostHeaders)
		{
			Rules.AddPostHeaders(*Request, Url);
		}
		Request->SetContentAsString(Body);
	}
	Request->SetTimeout(60.0f);
	Request->OnProcessRequestComplete().BindLambda(
		[Rules, Verb, Url, Body, Attempt, OnDone = MoveTemp(OnDone)](FHttpRequestPtr, FHttpResponsePtr Response, bool bSucceeded) mutable
		{
			HandleReply(Rules, Verb, Url, Body, Attempt, Response, bSucceeded, MoveTemp(OnDone));
		});
	Request->ProcessRequest();
}
