#include "HttpRequestImpl.h"

#include "HttpClientState.h"
#include "HttpModule.h"
#include "StandIn/Clock.h"
#include "StandIn/GameThread.h"
#include "StandIn/StringInterop.h"

#include <httplib.h>

#include <algorithm>
#include <cmath>
#include <string>

namespace StandIn::HttpClient
{
	namespace
	{
		FString FindHeaderIn(const FHeaderList& Headers, const FString& Name)
		{
			for (const TPair<FString, FString>& Header : Headers)
			{
				if (Header.Key.Equals(Name, ESearchCase::IgnoreCase))
				{
					return Header.Value;
				}
			}
			return FString();
		}

		TArray<FString> JoinHeaders(const FHeaderList& Headers)
		{
			TArray<FString> Lines;
			for (const TPair<FString, FString>& Header : Headers)
			{
				Lines.Add(Header.Key + TEXT(": ") + Header.Value);
			}
			return Lines;
		}

		FString UrlParameterOf(const FString& Url, const FString& Name)
		{
			int32 Question = INDEX_NONE;
			if (!Url.FindChar(TEXT('?'), Question))
			{
				return FString();
			}
			TArray<FString> Pairs;
			Url.Mid(Question + 1).ParseIntoArray(Pairs, TEXT("&"));
			for (const FString& Pair : Pairs)
			{
				FString Key;
				FString Value;
				if (!Pair.Split(TEXT("="), &Key, &Value))
				{
					Key = Pair;
				}
				if (Key == Name)
				{
					return Value;
				}
			}
			return FString();
		}

		// Origin ("scheme://host:port") and the rest (path and query), as the socket layer wants them.
		bool SplitUrl(const std::string& Url, std::string& OutOrigin, std::string& OutPathAndQuery)
		{
			const size_t SchemeEnd = Url.find("://");
			if (SchemeEnd == std::string::npos)
			{
				return false;
			}
			std::string Scheme = Url.substr(0, SchemeEnd);
			std::transform(Scheme.begin(), Scheme.end(), Scheme.begin(), [](unsigned char C) { return static_cast<char>(std::tolower(C)); });
			if (Scheme != "http" && Scheme != "https")
			{
				return false;
			}
			const size_t HostStart = SchemeEnd + 3;
			const size_t PathStart = Url.find_first_of("/?#", HostStart);
			const std::string HostPort = Url.substr(HostStart, PathStart == std::string::npos ? std::string::npos : PathStart - HostStart);
			if (HostPort.empty() || HostPort.find('@') != std::string::npos)
			{
				return false;
			}
			OutOrigin = Scheme + "://" + HostPort;
			OutPathAndQuery = PathStart == std::string::npos ? "/" : Url.substr(PathStart);
			const size_t Fragment = OutPathAndQuery.find('#');
			if (Fragment != std::string::npos)
			{
				OutPathAndQuery.resize(Fragment);
			}
			if (OutPathAndQuery.empty() || OutPathAndQuery[0] != '/')
			{
				OutPathAndQuery.insert(0, "/");
			}
			return true;
		}
	}

	FResponse::FResponse(const FString& InUrl, int32 InCode, FHeaderList InHeaders, TArray<uint8> InContent)
		: Url(InUrl)
		, Code(InCode)
		, Headers(MoveTemp(InHeaders))
		, Content(MoveTemp(InContent))
	{
	}

	FString FResponse::GetURLParameter(const FString& ParameterName) const
	{
		return UrlParameterOf(Url, ParameterName);
	}

	FString FResponse::GetHeader(const FString& HeaderName) const
	{
		return FindHeaderIn(Headers, HeaderName);
	}

	TArray<FString> FResponse::GetAllHeaders() const
	{
		return JoinHeaders(Headers);
	}

	FString FResponse::GetContentAsString() const
	{
		return StandIn::FromUtf8(std::string_view(reinterpret_cast<const char*>(Content.GetData()), static_cast<size_t>(Content.Num())));
	}

	FString FRequest::GetURLParameter(const FString& ParameterName) const
	{
		return UrlParameterOf(Url, ParameterName);
	}

	FString FRequest::GetHeader(const FString& HeaderName) const
	{
		return FindHeaderIn(Headers, HeaderName);
	}

	TArray<FString> FRequest::GetAllHeaders() const
	{
		return JoinHeaders(Headers);
	}

	void FRequest::SetContentAsString(const FString& ContentString)
	{
		const std::string Utf8 = StandIn::ToUtf8(ContentString);
		Content.Reset();
		Content.Append(reinterpret_cast<const uint8*>(Utf8.data()), static_cast<int32>(Utf8.size()));
	}

	void FRequest::SetHeader(const FString& HeaderName, const FString& HeaderValue)
	{
		for (TPair<FString, FString>& Header : Headers)
		{
			if (Header.Key.Equals(HeaderName, ESearchCase::IgnoreCase))
			{
				Header.Value = HeaderValue;
				return;
			}
		}
		Headers.Add(TPair<FString, FString>(HeaderName, HeaderValue));
	}

	void FRequest::AppendToHeader(const FString& HeaderName, const FString& AdditionalHeaderValue)
	{
		const FString Existing = GetHeader(HeaderName);
		SetHeader(HeaderName, Existing.IsEmpty() ? AdditionalHeaderValue : Existing + TEXT(", ") + AdditionalHeaderValue);
	}

	const FHttpResponsePtr FRequest::GetResponse() const
	{
		std::lock_guard<std::mutex> Guard(Mutex);
		return Response;
	}

	float FRequest::GetElapsedTime() const
	{
		if (Status.load() == EHttpRequestStatus::NotStarted)
		{
			return 0.0f;
		}
		const double End = bFinished.load() ? EndSeconds.load() : StandIn::ClockSeconds();
		return static_cast<float>(End - StartSeconds);
	}

	bool FRequest::IsPastDeadline(double NowSeconds) const
	{
		if (ActivityTimeout.IsSet() && ActivityTimeout.GetValue() > 0.0f && NowSeconds - LastActivitySeconds.load() > ActivityTimeout.GetValue())
		{
			return true;
		}
		return EffectiveTimeout > 0.0 && NowSeconds - StartSeconds > EffectiveTimeout;
	}

	bool FRequest::SetResponseBodyReceiveStream(TSharedRef<FArchive> Stream)
	{
		if (Status.load() == EHttpRequestStatus::Processing)
		{
			return false;
		}
		BodyStream = Stream;
		return true;
	}

	bool FRequest::ReceiveBody(const char* Data, size_t Length)
	{
		{
			// Under the lock that Finish takes: once a request has finished, no write into the stream is under
			// way or starts, so its owner may close the stream in the completion.
			std::lock_guard<std::mutex> Guard(Mutex);
			if (bFinished.load())
			{
				return false;
			}
			LastActivitySeconds = StandIn::ClockSeconds();
			BodyStream->Serialize(const_cast<char*>(Data), static_cast<int64>(Length));
			if (BodyStream->IsError())
			{
				return false;
			}
		}
		BytesReceived += Length;
		QueueProgress();
		return true;
	}

	void FRequest::QueueProgress()
	{
		if (!bReportProgress)
		{
			return;
		}
		// One report in the queue at a time; it reads the count when it runs.
		if (bProgressQueued.exchange(true))
		{
			return;
		}
		TSharedRef<FRequest, ESPMode::ThreadSafe> Self = StaticCastSharedRef<FRequest>(AsShared());
		StandIn::PostToGameThread([Self]()
		{
			Self->bProgressQueued = false;
			// The completion, not the worker's finish, closes the reports: a report queued before the
			// completion still arrives, even when the worker finished the transfer meanwhile.
			if (Self->Status.load() != EHttpRequestStatus::Processing)
			{
				return;
			}
			FHttpRequestProgressDelegate64 Delegate = Self->ProgressDelegate;
			Delegate.ExecuteIfBound(Self, static_cast<uint64>(Self->Content.Num()), Self->BytesReceived.load());
		});
	}

	bool FRequest::ProcessRequest()
	{
		if (Url.IsEmpty() || Status.load() == EHttpRequestStatus::Processing)
		{
			return false;
		}
		Status = EHttpRequestStatus::Processing;
		FailureReason = EHttpFailureReason::None;
		bFinished = false;
		{
			std::lock_guard<std::mutex> Guard(Mutex);
			Response.Reset();
		}
		StartSeconds = StandIn::ClockSeconds();
		LastActivitySeconds = StartSeconds;
		BytesReceived = 0;
		// Decided here, on the caller's thread: the worker never reads the delegate itself.
		bReportProgress = ProgressDelegate.IsBound();
		EffectiveTimeout = Timeout.IsSet() ? Timeout.GetValue() : FHttpModule::Get().GetHttpTotalTimeout();

		TSharedRef<FRequest, ESPMode::ThreadSafe> Self = StaticCastSharedRef<FRequest>(AsShared());
		State().Track(Self);
		State().RunWorker([Self]() { Self->Perform(); });
		return true;
	}

	void FRequest::Perform()
	{
		std::string Origin;
		std::string PathAndQuery;
		if (!SplitUrl(StandIn::ToUtf8(Url), Origin, PathAndQuery))
		{
			Finish(nullptr, EHttpFailureReason::ConnectionError);
			return;
		}
		auto NewClient = std::make_shared<httplib::Client>(Origin);
		if (!NewClient->is_valid())
		{
			Finish(nullptr, EHttpFailureReason::ConnectionError);
			return;
		}
		// The socket waits as long as the request may take; the stand-in clock decides the timeout itself.
		const double SocketSeconds = EffectiveTimeout > 0.0 ? std::ceil(EffectiveTimeout) : 3600.0;
		NewClient->set_connection_timeout(static_cast<time_t>(SocketSeconds));
		NewClient->set_read_timeout(static_cast<time_t>(SocketSeconds));
		NewClient->set_write_timeout(static_cast<time_t>(SocketSeconds));
		NewClient->set_url_encode(false);
		NewClient->set_follow_location(true);
		NewClient->set_keep_alive(false);
		{
			std::lock_guard<std::mutex> Guard(Mutex);
			if (bFinished.load())
			{
				return;
			}
			Client = NewClient;
		}

		httplib::Request Request;
		Request.method = StandIn::ToUtf8(Verb);
		Request.path = PathAndQuery;
		for (const TPair<FString, FString>& Header : Headers)
		{
			Request.set_header(StandIn::ToUtf8(Header.Key), StandIn::ToUtf8(Header.Value));
		}
		Request.body.assign(reinterpret_cast<const char*>(Content.GetData()), static_cast<size_t>(Content.Num()));
		if (BodyStream.IsValid())
		{
			Request.content_receiver = [this](const char* Data, size_t Length, uint64_t, uint64_t) { return ReceiveBody(Data, Length); };
		}
		else if (bReportProgress || ActivityTimeout.IsSet())
		{
			Request.progress = [this](uint64_t Current, uint64_t)
			{
				LastActivitySeconds = StandIn::ClockSeconds();
				BytesReceived = Current;
				QueueProgress();
				return !bFinished.load();
			};
		}

		httplib::Result Result = NewClient->send(Request);
		if (!Result)
		{
			Finish(nullptr, EHttpFailureReason::ConnectionError);
			return;
		}
		FHeaderList ReplyHeaders;
		for (const auto& [Name, Value] : Result->headers)
		{
			ReplyHeaders.Add(TPair<FString, FString>(StandIn::FromUtf8(Name), StandIn::FromUtf8(Value)));
		}
		TArray<uint8> Body;
		Body.Append(reinterpret_cast<const uint8*>(Result->body.data()), static_cast<int32>(Result->body.size()));
		Finish(MakeShared<FResponse, ESPMode::ThreadSafe>(Url, Result->status, MoveTemp(ReplyHeaders), MoveTemp(Body)),
			EHttpFailureReason::None);
	}

	void FRequest::CancelRequest()
	{
		if (Status.load() != EHttpRequestStatus::Processing)
		{
			return;
		}
		Finish(nullptr, EHttpFailureReason::Cancelled);
	}

	void FRequest::Finish(FHttpResponsePtr InResponse, EHttpFailureReason Reason)
	{
		std::shared_ptr<httplib::Client> ToStop;
		{
			std::lock_guard<std::mutex> Guard(Mutex);
			if (bFinished.exchange(true))
			{
				return;
			}
			Response = InResponse;
			ToStop = MoveTemp(Client);
		}
		EndSeconds = StandIn::ClockSeconds();
		if (ToStop && Reason != EHttpFailureReason::None)
		{
			ToStop->stop();
		}
		const bool bSucceeded = InResponse.IsValid();
		TSharedRef<FRequest, ESPMode::ThreadSafe> Self = StaticCastSharedRef<FRequest>(AsShared());
		// Status and delegate change on the game thread, where the engine delivers completions.
		StandIn::PostToGameThread([Self, InResponse, Reason, bSucceeded]()
		{
			Self->FailureReason = Reason;
			Self->Status = bSucceeded ? EHttpRequestStatus::Succeeded : EHttpRequestStatus::Failed;
			State().Untrack(Self);
			// The delegate may start this request again, so run a copy.
			FHttpRequestCompleteDelegate Delegate = Self->CompleteDelegate;
			Delegate.ExecuteIfBound(Self, InResponse, bSucceeded);
		});
	}
}
