// Stand-in for the engine's Interfaces/IHttpRequest.h: one outgoing HTTP request.
#pragma once

#include "CoreMinimal.h"
#include "Delegates/Delegate.h"
#include "HttpFwd.h"
#include "Interfaces/IHttpBase.h"
#include "Interfaces/IHttpResponse.h"
#include "Misc/Optional.h"
#include "Serialization/Archive.h"

namespace EHttpRequestStatus
{
	enum Type
	{
		NotStarted,
		Processing,
		Failed,
		Succeeded,
	};

	inline bool IsFinished(Type Status) { return Status == Failed || Status == Succeeded; }
}

enum class EHttpFailureReason : uint8
{
	None,
	ConnectionError,
	Cancelled,
	TimedOut,
	Other,
};

// Where a request's delegates run: queued for the game thread (the default), or at once on the HTTP thread
// that carries the request.
enum class EHttpRequestDelegateThreadPolicy : uint8
{
	CompleteOnGameThread = 0,
	CompleteOnHttpThread,
};

// Request, response (null when none arrived) and whether a response arrived.
DECLARE_DELEGATE_ThreeParams(FHttpRequestCompleteDelegate, FHttpRequestPtr, FHttpResponsePtr, bool);
// Request, bytes sent and bytes received so far; called on the game thread while the request runs.
DECLARE_DELEGATE_ThreeParams(FHttpRequestProgressDelegate64, FHttpRequestPtr, uint64, uint64);
// Request and the status code of a response as it arrives (every response of a redirect chain).
DECLARE_DELEGATE_TwoParams(FHttpRequestStatusCodeReceivedDelegate, FHttpRequestPtr, int32);

class IHttpRequest : public IHttpBase, public TSharedFromThis<IHttpRequest, ESPMode::ThreadSafe>
{
public:
	virtual FString GetVerb() const = 0;
	virtual void SetVerb(const FString& Verb) = 0;
	virtual void SetURL(const FString& URL) = 0;
	virtual void SetContent(const TArray<uint8>& ContentPayload) = 0;
	virtual void SetContent(TArray<uint8>&& ContentPayload) = 0;
	// The text is sent as UTF-8.
	virtual void SetContentAsString(const FString& ContentString) = 0;
	virtual void SetHeader(const FString& HeaderName, const FString& HeaderValue) = 0;
	virtual void AppendToHeader(const FString& HeaderName, const FString& AdditionalHeaderValue) = 0;

	// Seconds for the whole request; without one, FHttpModule::GetHttpTotalTimeout applies.
	virtual void SetTimeout(float InTimeoutSecs) = 0;
	virtual void ClearTimeout() = 0;
	virtual TOptional<float> GetTimeout() const = 0;

	// Seconds without a byte sent or received, once connected, after which the request times out.
	virtual void SetActivityTimeout(float InTimeoutSecs) = 0;

	// The response body goes into Stream as it arrives instead of into the response's content. True when
	// the request takes it (not once started).
	virtual bool SetResponseBodyReceiveStream(TSharedRef<FArchive> Stream) = 0;

	// Starts the request; false (and nothing sent) when it is already under way or has no URL.
	virtual bool ProcessRequest() = 0;
	// Stops a request under way: its completion runs with no response.
	virtual void CancelRequest() = 0;
	virtual FHttpRequestCompleteDelegate& OnProcessRequestComplete() = 0;
	virtual FHttpRequestProgressDelegate64& OnRequestProgress64() = 0;
	virtual FHttpRequestStatusCodeReceivedDelegate& OnStatusCodeReceived() = 0;
	// Set before ProcessRequest.
	virtual void SetDelegateThreadPolicy(EHttpRequestDelegateThreadPolicy InThreadPolicy) = 0;
	virtual EHttpRequestDelegateThreadPolicy GetDelegateThreadPolicy() const = 0;

	virtual EHttpRequestStatus::Type GetStatus() const = 0;
	virtual EHttpFailureReason GetFailureReason() const = 0;
	virtual const FHttpResponsePtr GetResponse() const = 0;
	virtual float GetElapsedTime() const = 0;
};
