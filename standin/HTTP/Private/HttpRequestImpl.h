// The stand-in's request and response objects behind IHttpRequest and IHttpResponse.
#pragma once

#include "CoreMinimal.h"
#include "Interfaces/IHttpRequest.h"
#include "Interfaces/IHttpResponse.h"

#include <atomic>
#include <memory>
#include <mutex>

namespace httplib
{
	class Client;
}

namespace StandIn::HttpClient
{
	using FHeaderList = TArray<TPair<FString, FString>>;

	class FResponse final : public IHttpResponse
	{
	public:
		FResponse(const FString& InUrl, int32 InCode, FHeaderList InHeaders, TArray<uint8> InContent);

		const FString& GetURL() const override { return Url; }
		FString GetURLParameter(const FString& ParameterName) const override;
		FString GetHeader(const FString& HeaderName) const override;
		TArray<FString> GetAllHeaders() const override;
		FString GetContentType() const override { return GetHeader(TEXT("Content-Type")); }
		uint64 GetContentLength() const override { return static_cast<uint64>(Content.Num()); }
		const TArray<uint8>& GetContent() const override { return Content; }
		int32 GetResponseCode() const override { return Code; }
		FString GetContentAsString() const override;

	private:
		FString Url;
		int32 Code = 0;
		FHeaderList Headers;
		TArray<uint8> Content;
	};

	class FRequest final : public IHttpRequest
	{
	public:
		const FString& GetURL() const override { return Url; }
		FString GetURLParameter(const FString& ParameterName) const override;
		FString GetHeader(const FString& HeaderName) const override;
		TArray<FString> GetAllHeaders() const override;
		FString GetContentType() const override { return GetHeader(TEXT("Content-Type")); }
		uint64 GetContentLength() const override { return static_cast<uint64>(Content.Num()); }
		const TArray<uint8>& GetContent() const override { return Content; }

		FString GetVerb() const override { return Verb; }
		void SetVerb(const FString& InVerb) override { Verb = InVerb.ToUpper(); }
		void SetURL(const FString& InUrl) override { Url = InUrl; }
		void SetContent(const TArray<uint8>& ContentPayload) override { Content = ContentPayload; }
		void SetContent(TArray<uint8>&& ContentPayload) override { Content = MoveTemp(ContentPayload); }
		void SetContentAsString(const FString& ContentString) override;
		void SetHeader(const FString& HeaderName, const FString& HeaderValue) override;
		void AppendToHeader(const FString& HeaderName, const FString& AdditionalHeaderValue) override;
		void SetTimeout(float InTimeoutSecs) override { Timeout = InTimeoutSecs; }
		void ClearTimeout() override { Timeout.Reset(); }
		TOptional<float> GetTimeout() const override { return Timeout; }

		void SetActivityTimeout(float InTimeoutSecs) override { ActivityTimeout = InTimeoutSecs; }
		bool SetResponseBodyReceiveStream(TSharedRef<FArchive> Stream) override;
		FHttpRequestProgressDelegate64& OnRequestProgress64() override { return ProgressDelegate; }
		FHttpRequestStatusCodeReceivedDelegate& OnStatusCodeReceived() override { return StatusCodeDelegate; }
		void SetDelegateThreadPolicy(EHttpRequestDelegateThreadPolicy InThreadPolicy) override { ThreadPolicy = InThreadPolicy; }
		EHttpRequestDelegateThreadPolicy GetDelegateThreadPolicy() const override { return ThreadPolicy; }

		bool ProcessRequest() override;
		void CancelRequest() override;
		FHttpRequestCompleteDelegate& OnProcessRequestComplete() override { return CompleteDelegate; }

		EHttpRequestStatus::Type GetStatus() const override { return Status.load(); }
		EHttpFailureReason GetFailureReason() const override { return FailureReason.load(); }
		const FHttpResponsePtr GetResponse() const override;
		float GetElapsedTime() const override;

		// Ends the request once (later calls do nothing) and hands it to the game thread.
		void Finish(FHttpResponsePtr InResponse, EHttpFailureReason Reason);
		// True once the stand-in clock has passed the request's timeout.
		bool IsPastDeadline(double NowSeconds) const;

	private:
		void Perform();
		// Receives a piece of the body on the worker thread; false stops the transfer.
		bool ReceiveBody(const char* Data, size_t Length);
		void QueueProgress();
		// Reports a response's status code; false when the request was ended meanwhile.
		bool ReportStatusCode(int32 StatusCode);
		// Runs Work where the thread policy says: on this thread, or queued for the game thread.
		void Deliver(TFunction<void()> Work);

		FString Verb = TEXT("GET");
		FString Url;
		FHeaderList Headers;
		TArray<uint8> Content;
		TOptional<float> Timeout;
		FHttpRequestCompleteDelegate CompleteDelegate;
		FHttpRequestProgressDelegate64 ProgressDelegate;
		FHttpRequestStatusCodeReceivedDelegate StatusCodeDelegate;
		EHttpRequestDelegateThreadPolicy ThreadPolicy = EHttpRequestDelegateThreadPolicy::CompleteOnGameThread;
		// A status-code delegate was bound when the request started.
		bool bReportStatusCodes = false;
		TOptional<float> ActivityTimeout;
		TSharedPtr<FArchive> BodyStream;
		std::atomic<double> LastActivitySeconds{0.0};
		std::atomic<uint64> BytesReceived{0};
		// A progress report is queued for the game thread and not yet delivered.
		std::atomic<bool> bProgressQueued{false};
		// A progress delegate was bound when the request started.
		bool bReportProgress = false;

		std::atomic<EHttpRequestStatus::Type> Status{EHttpRequestStatus::NotStarted};
		std::atomic<EHttpFailureReason> FailureReason{EHttpFailureReason::None};
		std::atomic<bool> bFinished{false};
		double StartSeconds = 0.0;
		double EffectiveTimeout = 0.0;
		std::atomic<double> EndSeconds{0.0};

		mutable std::mutex Mutex;
		FHttpResponsePtr Response;
		std::shared_ptr<httplib::Client> Client;
	};
}
