#include "HttpRequestImpl.h"

#include "HttpClientState.h"
#include "HttpModule.h"
#include "StandIn/Clock.h"
#include "StandIn/GameThread.h"
#include "StandIn/StringInterop.h"

#include <httplib.h>

#include <algorithm>
#include <cctype>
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

		std::string LowerAscii(std::string Text)
		{
			std::transform(Text.begin(), Text.end(), Text.begin(), [](unsigned char C) { return static_cast<char>(std::tolower(C)); });
			return Text;
		}

		// Origin ("scheme://host:port") and the rest (path and query), as the socket layer wants them.
		bool SplitUrl(const std::string& Url, std::string& OutOrigin, std::string& OutPathAndQuery)
		{
			const size_t SchemeEnd = Url.find("://");
			if (SchemeEnd == std::string::npos)
			{
				return false;
			}
			const std::string Scheme = LowerAscii(Url.substr(0, SchemeEnd));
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

		// As many redirects as the socket library followed on its own before.
		constexpr int32 MaxRedirects = 20;

		bool IsFollowedRedirect(int Status)
		{
			return Status == 301 || Status == 302 || Status == 303 || Status == 307 || Status == 308;
		}

		// "scheme://host:port" with the host in lower case and the port always written out, so that
		// "http://Example.com" and "http://example.com:80" compare equal.
		std::string ComparableOrigin(const std::string& Origin)
		{
			const size_t SchemeEnd = Origin.find("://");
			const std::string Scheme = LowerAscii(Origin.substr(0, SchemeEnd));
			const std::string HostPort = LowerAscii(Origin.substr(SchemeEnd + 3));
			const size_t BracketEnd = HostPort.rfind(']');
			const size_t Colon = HostPort.rfind(':');
			const bool bHasPort = Colon != std::string::npos && (BracketEnd == std::string::npos || Colon > BracketEnd);
			const std::string Host = bHasPort ? HostPort.substr(0, Colon) : HostPort;
			std::string Port = bHasPort ? HostPort.substr(Colon + 1) : std::string();
			if (Port.empty())
			{
				Port = Scheme == "https" ? "443" : "80";
			}
			return Scheme + "://" + Host + ":" + Port;
		}

		// The absolute URL a Location header names, read against the URL that answered with it.
		std::string ResolveLocation(const std::string& Origin, const std::string& PathAndQuery, const std::string& Location)
		{
			const size_t SchemeColon = Location.find(':');
			if (SchemeColon != std::string::npos && SchemeColon < Location.find_first_of("/?#") && Location.compare(SchemeColon, 3, "://") == 0)
			{
				return Location;
			}
			if (Location.rfind("//", 0) == 0)
			{
				return Origin.substr(0, Origin.find("://") + 1) + Location;
			}
			if (Location[0] == '/')
			{
				return Origin + Location;
			}
			const std::string Path = PathAndQuery.substr(0, PathAndQuery.find('?'));
			if (Location[0] == '?' || Location[0] == '#')
			{
				return Origin + (Location[0] == '#' ? PathAndQuery : Path) + Location;
			}
			return Origin + Path.substr(0, Path.rfind('/') + 1) + Location;
		}

		bool IsCredentialHeader(const FString& Name)
		{
			return Name.Equals(TEXT("Authorization"), ESearchCase::IgnoreCase) || Name.Equals(TEXT("Cookie"), ESearchCase::IgnoreCase);
		}

		bool IsBodyHeader(const FString& Name)
		{
			return Name.Equals(TEXT("Content-Type"), ESearchCase::IgnoreCase) || Name.Equals(TEXT("Content-Length"), ESearchCase::IgnoreCase);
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

	void FRequest::Deliver(TFunction<void()> Work)
	{
		if (ThreadPolicy == EHttpRequestDelegateThreadPolicy::CompleteOnHttpThread)
		{
			Work();
			return;
		}
		StandIn::PostToGameThread(MoveTemp(Work));
	}

	bool FRequest::ReportStatusCode(int32 StatusCode)
	{
		if (!bReportStatusCodes)
		{
			return !bFinished.load();
		}
		TSharedRef<FRequest, ESPMode::ThreadSafe> Self = StaticCastSharedRef<FRequest>(AsShared());
		Deliver([Self, StatusCode]()
		{
			if (Self->Status.load() != EHttpRequestStatus::Processing)
			{
				return;
			}
			FHttpRequestStatusCodeReceivedDelegate Delegate = Self->StatusCodeDelegate;
			Delegate.ExecuteIfBound(Self, StatusCode);
		});
		// On the HTTP thread the delegate has run by now, and may have canceled the request before a redirect
		// is followed.
		return !bFinished.load();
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
		Deliver([Self]()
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
		bReportStatusCodes = StatusCodeDelegate.IsBound();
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
		// Redirects are followed here rather than by the socket library, which would hand the caller's
		// credentials to whichever host a redirect names. Like curl, they go only to the first URL's origin.
		const std::string FirstOrigin = ComparableOrigin(Origin);
		std::string Method = StandIn::ToUtf8(Verb);
		bool bSendBody = true;
		for (int32 Redirects = 0;; ++Redirects)
		{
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
			NewClient->set_keep_alive(false);
			{
				std::lock_guard<std::mutex> Guard(Mutex);
				if (bFinished.load())
				{
					return;
				}
				Client = NewClient;
			}

			const bool bSendCredentials = ComparableOrigin(Origin) == FirstOrigin;
			httplib::Request Request;
			Request.method = Method;
			Request.path = PathAndQuery;
			for (const TPair<FString, FString>& Header : Headers)
			{
				if ((bSendCredentials || !IsCredentialHeader(Header.Key)) && (bSendBody || !IsBodyHeader(Header.Key)))
				{
					Request.set_header(StandIn::ToUtf8(Header.Key), StandIn::ToUtf8(Header.Value));
				}
			}
			if (bSendBody)
			{
				Request.body.assign(reinterpret_cast<const char*>(Content.GetData()), static_cast<size_t>(Content.Num()));
			}
			// A redirect's own body is read and dropped: neither the stream nor the progress count sees it.
			bool bRedirectBody = false;
			Request.response_handler = [this, &bRedirectBody](const httplib::Response& Reply)
			{
				bRedirectBody = IsFollowedRedirect(Reply.status) && Reply.has_header("Location");
				return ReportStatusCode(Reply.status);
			};
			if (BodyStream.IsValid())
			{
				Request.content_receiver = [this, &bRedirectBody](const char* Data, size_t Length, uint64_t, uint64_t)
				{
					return bRedirectBody ? !bFinished.load() : ReceiveBody(Data, Length);
				};
			}
			else if (bReportProgress || ActivityTimeout.IsSet())
			{
				Request.progress = [this, &bRedirectBody](uint64_t Current, uint64_t)
				{
					LastActivitySeconds = StandIn::ClockSeconds();
					if (!bRedirectBody)
					{
						BytesReceived = Current;
						QueueProgress();
					}
					return !bFinished.load();
				};
			}

			httplib::Result Result = NewClient->send(Request);
			if (bFinished.load())
			{
				return;
			}
			if (!Result)
			{
				Finish(nullptr, EHttpFailureReason::ConnectionError);
				return;
			}
			const std::string Location = Result->get_header_value("Location");
			if (IsFollowedRedirect(Result->status) && !Location.empty())
			{
				const std::string Next = ResolveLocation(Origin, PathAndQuery, Location);
				if (Redirects >= MaxRedirects || !SplitUrl(Next, Origin, PathAndQuery))
				{
					Finish(nullptr, EHttpFailureReason::ConnectionError);
					return;
				}
				if (Result->status == 303 && Method != "GET" && Method != "HEAD")
				{
					Method = "GET";
					bSendBody = false;
				}
				continue;
			}

			FHeaderList ReplyHeaders;
			for (const auto& [Name, Value] : Result->headers)
			{
				ReplyHeaders.Add(TPair<FString, FString>(StandIn::FromUtf8(Name), StandIn::FromUtf8(Value)));
			}
			NoteBodyHeld(static_cast<int64>(Result->body.size()));
			TArray<uint8> Body;
			Body.Append(reinterpret_cast<const uint8*>(Result->body.data()), static_cast<int32>(Result->body.size()));
			Finish(MakeShared<FResponse, ESPMode::ThreadSafe>(Url, Result->status, MoveTemp(ReplyHeaders), MoveTemp(Body)),
				EHttpFailureReason::None);
			return;
		}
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
		// Status and delegate change where the thread policy delivers completions: the game thread by default.
		Deliver([Self, InResponse, Reason, bSucceeded]()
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
