#pragma once

// The retrying JSON request of the generation clients and the end of their status poll loops: a try that failed
// on the way (rate limit, a gateway, a lost GET) is sent again after a back-off or the service's numeric
// Retry-After, and the last reply is read into one callback with texts that start with the vendor's name.
// Each client keeps its own key, headers, limits and log in its rules.

#include "CoreMinimal.h"
#include "Containers/Ticker.h"
#include "Dom/JsonObject.h"
#include "Interfaces/IHttpRequest.h"
#include "Interfaces/IHttpResponse.h"
#include "Templates/Function.h"

using FTessaronJsonReply = TFunction<void(bool bSuccess, TSharedPtr<FJsonObject> Json, const FString& Error)>;

namespace TessaronJsonRetry
{
	// The wait before try Attempt + 1: 2^Attempt seconds (Attempt taken up to MaxShift) and at most MaxBackoff,
	// or a numeric Retry-After clamped to 0.5..30. A date in Retry-After is not read.
	float DelaySeconds(int32 Attempt, const FString& RetryAfter, int32 MaxShift, float MaxBackoff);

	struct FRules
	{
		// The first word of every text: "fal", "Meshy".
		const TCHAR* Vendor = TEXT("");
		// The ticker's name for the wait before a retry.
		const TCHAR* RetryTickerName = TEXT("");
		// The back-off of DelaySeconds.
		int32 MaxShift = 30;
		float MaxBackoff = TNumericLimits<float>::Max();
		// How much of a reply body an error text quotes.
		int32 MaxCopiedChars = 512;
		// For a transient failure (429, 502, 503, 504, or no answer to a GET): how many tries it allows in all.
		TFunction<int32(int32 Status, const FHttpResponsePtr& Response, const FString& Text)> TriesAllowed;
		// Writes the retry line to the client's log.
		TFunction<void(const FString& Line)> LogRetry;
		// The service's own error in a failed reply; empty gives the first characters of the body instead.
		TFunction<FString(const TSharedPtr<FJsonObject>& Json)> ServiceError;
		// Sets the key on a try to Url. Called at every try, so the key is read anew each time.
		TFunction<void(IHttpRequest& Request, const FString& Url)> Authorize;
		// Headers a POST to Url carries besides its content type.
		TFunction<void(IHttpRequest& Request, const FString& Url)> AddPostHeaders;
		// Sends the next try through the client's own request, with its own checks.
		TFunction<void(const FString& Verb, const FString& Url, const FString& Body, int32 Attempt, FTessaronJsonReply OnDone)> Resend;
	};

	// Sends try Attempt (0 first) of a JSON request and reads its reply: another try through Rules.Resend when
	// the rules allow one, else OnDone with the JSON object or the error text.
	void Send(const FRules& Rules, const FString& Verb, const FString& Url, const FString& Body, int32 Attempt, FTessaronJsonReply OnDone);

	// Ends a poll loop once: its ticker stops and its callback runs (a later end is ignored). State is a poll
	// state with bFinished, TickerHandle and OnDone.
	template <typename TPollState>
	void FinishPoll(const TSharedRef<TPollState>& State, bool bSuccess, TSharedPtr<FJsonObject> Json, const FString& Error)
	{
		if (State->bFinished)
		{
			return;
		}
		State->bFinished = true;
		FTSTicker::RemoveTicker(State->TickerHandle);
		auto OnDone = MoveTemp(State->OnDone);
		State->OnDone = nullptr;
		if (OnDone)
		{
			OnDone(bSuccess, Json, Error);
		}
	}

	// Counts a failed status request: the third in a row ends the loop with its error. True when the reply
	// succeeded and is to be read.
	template <typename TPollState>
	bool CountStatusReply(const TSharedRef<TPollState>& State, bool bOk, TSharedPtr<FJsonObject> Json, const FString& Error)
	{
		if (!bOk)
		{
			if (++State->ConsecutiveFailures >= 3)
			{
				FinishPoll(State, false, Json, Error);
			}
			return false;
		}
		State->ConsecutiveFailures = 0;
		return true;
	}
}
