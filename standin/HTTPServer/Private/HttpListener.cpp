#include "HttpListener.h"

#include "HttpWire.h"
#include "Logging/LogMacros.h"
#include "StandIn/GameThread.h"
#include "StandIn/StringInterop.h"

#include <algorithm>
#include <arpa/inet.h>
#include <cstring>
#include <cerrno>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

DEFINE_LOG_CATEGORY_STATIC(LogHttpListener, Log, All);

namespace StandIn::HttpServer
{
	namespace
	{
		// A connection that sends nothing for this long is closed.
		constexpr int IdleTimeoutMs = 60 * 1000;
		// A request whose bytes stop arriving half way is dropped after this long.
		constexpr int ReadTimeoutMs = 30 * 1000;
		constexpr int SendTimeoutSeconds = 30;

		EHttpServerRequestVerbs VerbOf(const std::string& Method)
		{
			if (Method == "GET") return EHttpServerRequestVerbs::VERB_GET;
			if (Method == "POST") return EHttpServerRequestVerbs::VERB_POST;
			if (Method == "PUT") return EHttpServerRequestVerbs::VERB_PUT;
			if (Method == "PATCH") return EHttpServerRequestVerbs::VERB_PATCH;
			if (Method == "DELETE") return EHttpServerRequestVerbs::VERB_DELETE;
			if (Method == "OPTIONS") return EHttpServerRequestVerbs::VERB_OPTIONS;
			return EHttpServerRequestVerbs::VERB_NONE;
		}

		bool SendAll(int Fd, const std::string& Bytes)
		{
			size_t Sent = 0;
			while (Sent < Bytes.size())
			{
				const ssize_t Count = ::send(Fd, Bytes.data() + Sent, Bytes.size() - Sent, MSG_NOSIGNAL);
				if (Count < 0)
				{
					if (errno == EINTR)
					{
						continue;
					}
					return false;
				}
				Sent += static_cast<size_t>(Count);
			}
			return true;
		}

		// Reads what is there into Buffer, waiting up to TimeoutMs. False on close, error or timeout.
		bool ReadMore(int Fd, std::string& Buffer, int TimeoutMs)
		{
			pollfd Poll{Fd, POLLIN, 0};
			int Ready;
			do
			{
				Ready = ::poll(&Poll, 1, TimeoutMs);
			} while (Ready < 0 && errno == EINTR);
			if (Ready <= 0)
			{
				return false;
			}
			char Chunk[16 * 1024];
			ssize_t Count;
			do
			{
				Count = ::recv(Fd, Chunk, sizeof(Chunk), 0);
			} while (Count < 0 && errno == EINTR);
			if (Count <= 0)
			{
				return false;
			}
			Buffer.append(Chunk, static_cast<size_t>(Count));
			return true;
		}

		std::string ToWire(const FString& Text)
		{
			return StandIn::ToUtf8(Text);
		}

		std::string BuildResponseBytes(const FHttpServerResponse* Response, bool bClose)
		{
			if (!Response)
			{
				return HttpWire::WriteResponse(503, {{"Content-Type", "text/plain"}}, "The server is shutting down.", true);
			}
			std::vector<std::pair<std::string, std::string>> Headers;
			Headers.reserve(static_cast<size_t>(Response->Headers.Num()));
			for (const TPair<FString, TArray<FString>>& Header : Response->Headers)
			{
				// Most headers hold one value, which needs no joining.
				Headers.emplace_back(ToWire(Header.Key), ToWire(Header.Value.Num() == 1 ? Header.Value[0] : FString::Join(Header.Value, TEXT(", "))));
			}
			const std::string Body(reinterpret_cast<const char*>(Response->Body.GetData()), static_cast<size_t>(Response->Body.Num()));
			const int Status = Response->Code == EHttpServerResponseCodes::Unknown ? 500 : static_cast<int>(Response->Code);
			return HttpWire::WriteResponse(Status, Headers, Body, bClose);
		}

		// Reads the rest of a Content-Length body straight into Body, whose first Filled bytes are there already.
		bool ReadBodyInto(int Fd, TArray<uint8>& Body, size_t Filled)
		{
			while (Filled < static_cast<size_t>(Body.Num()))
			{
				pollfd Poll{Fd, POLLIN, 0};
				int Ready;
				do
				{
					Ready = ::poll(&Poll, 1, ReadTimeoutMs);
				} while (Ready < 0 && errno == EINTR);
				if (Ready <= 0)
				{
					return false;
				}
				ssize_t Count;
				do
				{
					Count = ::recv(Fd, Body.GetData() + Filled, static_cast<size_t>(Body.Num()) - Filled, 0);
				} while (Count < 0 && errno == EINTR);
				if (Count <= 0)
				{
					return false;
				}
				Filled += static_cast<size_t>(Count);
			}
			return true;
		}

		// A buffer that held a large body is given back rather than kept for the connection's next request.
		void ReleaseSpareCapacity(std::string& Buffer)
		{
			if (Buffer.capacity() > 2 * HttpWire::MaxHeadBytes && Buffer.size() < HttpWire::MaxHeadBytes)
			{
				std::string(Buffer).swap(Buffer);
			}
		}

		FHttpServerRequest BuildRequest(const HttpWire::FRequestHead& Head, TArray<uint8>&& Body, int Fd)
		{
			FHttpServerRequest Request;
			Request.Verb = VerbOf(Head.Method);
			std::string Path;
			std::vector<std::pair<std::string, std::string>> Query;
			HttpWire::SplitTarget(Head.Target, Path, Query);
			Request.RelativePath = FHttpPath(StandIn::FromUtf8(Path));
			for (const auto& [Name, Value] : Query)
			{
				Request.QueryParams.Add(StandIn::FromUtf8(Name), StandIn::FromUtf8(Value));
			}
			for (const auto& [Name, Value] : Head.Headers)
			{
				Request.Headers.FindOrAdd(StandIn::FromUtf8(Name)).Add(StandIn::FromUtf8(Value));
			}
			Request.Body = MoveTemp(Body);
			Request.HttpVersion = Head.Version == 10 ? HttpVersion::EHttpServerHttpVersion::HTTP_VERSION_1_0 : HttpVersion::EHttpServerHttpVersion::HTTP_VERSION_1_1;

			sockaddr_in Peer{};
			socklen_t PeerLength = sizeof(Peer);
			if (::getpeername(Fd, reinterpret_cast<sockaddr*>(&Peer), &PeerLength) == 0)
			{
				TSharedPtr<FInternetAddr> Address = MakeShared<FInternetAddr>();
				Address->SetIp(ntohl(Peer.sin_addr.s_addr));
				Address->SetPort(ntohs(Peer.sin_port));
				Request.PeerAddress = Address;
			}
			return Request;
		}
	}

	void RouteOnGameThread(const TSharedPtr<FStandInHttpRouter>& Router, FHttpServerRequest Request,
		TFunction<void(TUniquePtr<FHttpServerResponse>&&)> Complete)
	{
		// The handler may keep the callback and call it on a later tick; only the first call counts.
		auto bCompleted = std::make_shared<std::atomic<bool>>(false);
		FHttpResultCallback OnComplete = [bCompleted, Complete](TUniquePtr<FHttpServerResponse>&& Response)
		{
			if (!bCompleted->exchange(true))
			{
				Complete(MoveTemp(Response));
			}
		};

		const FString FullPath = Request.RelativePath.GetPath();
		FHttpRouteHandle Route;
		FString RelativePath;
		bool bHandled = false;
		if (Router.IsValid() && Router->FindRoute(FullPath, Request.Verb, Route, RelativePath))
		{
			Request.RelativePath = FHttpPath(RelativePath);
			// The route handle keeps the handler alive while it runs, even if it unbinds itself.
			bHandled = Route->Handler.IsBound() && Route->Handler.Execute(Request, OnComplete);
		}
		if (!bHandled && !bCompleted->load())
		{
			OnComplete(FHttpServerResponse::Error(EHttpServerResponseCodes::NotFound, TEXT("errors.standin.httpserver.route_not_found"),
				FString::Printf(TEXT("No route takes this request: %s"), *FullPath)));
		}
	}

	FListener::FListener(uint32 InPort, TSharedPtr<FStandInHttpRouter> InRouter)
		: Port(InPort)
		, Router(MoveTemp(InRouter))
	{
	}

	FListener::~FListener()
	{
		Stop();
	}

	bool FListener::Bind()
	{
		if (ListenFd >= 0)
		{
			return true;
		}
		const int Fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
		if (Fd < 0)
		{
			return false;
		}
		// Reuse of a port in TIME_WAIT only: a port that another listener holds stays refused.
		const int Yes = 1;
		::setsockopt(Fd, SOL_SOCKET, SO_REUSEADDR, &Yes, sizeof(Yes));
		sockaddr_in Address{};
		Address.sin_family = AF_INET;
		Address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
		Address.sin_port = htons(static_cast<uint16_t>(Port));
		if (Port == 0 || Port > 65535 || ::bind(Fd, reinterpret_cast<sockaddr*>(&Address), sizeof(Address)) != 0 || ::listen(Fd, 128) != 0)
		{
			UE_LOG(LogHttpListener, Warning, TEXT("Could not bind 127.0.0.1:%u"), Port);
			::close(Fd);
			return false;
		}
		ListenFd = Fd;
		return true;
	}

	bool FListener::Start()
	{
		if (IsAccepting())
		{
			return true;
		}
		if (!Bind())
		{
			return false;
		}
		bStopping = false;
		AcceptThread = std::thread([this] { AcceptLoop(); });
		return true;
	}

	void FListener::Stop()
	{
		bStopping = true;
		if (ListenFd >= 0)
		{
			// Wakes the accept loop's poll.
			::shutdown(ListenFd, SHUT_RDWR);
		}
		if (AcceptThread.joinable())
		{
			AcceptThread.join();
		}
		std::vector<std::shared_ptr<FConnection>> Ending;
		{
			std::lock_guard<std::mutex> Guard(ConnectionsMutex);
			Ending.swap(Connections);
			for (const std::shared_ptr<FConnection>& Connection : Ending)
			{
				// Reading side only: a connection waiting for the game thread still writes its 503.
				::shutdown(Connection->Fd, SHUT_RD);
				if (Connection->Pending)
				{
					std::lock_guard<std::mutex> PendingGuard(Connection->Pending->Mutex);
					Connection->Pending->bDone = true;
					Connection->Pending->Ready.notify_all();
				}
			}
		}
		for (const std::shared_ptr<FConnection>& Connection : Ending)
		{
			if (Connection->Thread.joinable())
			{
				Connection->Thread.join();
			}
			::close(Connection->Fd);
		}
		if (ListenFd >= 0)
		{
			::close(ListenFd);
			ListenFd = -1;
		}
	}

	void FListener::AcceptLoop()
	{
		while (!bStopping)
		{
			pollfd Poll{ListenFd, POLLIN, 0};
			const int Ready = ::poll(&Poll, 1, 250);
			ReapFinished();
			if (bStopping)
			{
				break;
			}
			if (Ready <= 0 || !(Poll.revents & POLLIN))
			{
				if (Ready > 0 && (Poll.revents & (POLLERR | POLLHUP | POLLNVAL)))
				{
					break;
				}
				continue;
			}
			const int Fd = ::accept4(ListenFd, nullptr, nullptr, SOCK_CLOEXEC);
			if (Fd < 0)
			{
				continue;
			}
			const int Yes = 1;
			::setsockopt(Fd, IPPROTO_TCP, TCP_NODELAY, &Yes, sizeof(Yes));
			// A client that stops reading cannot hold a connection thread (and so Stop) for ever.
			const timeval SendTimeout{SendTimeoutSeconds, 0};
			::setsockopt(Fd, SOL_SOCKET, SO_SNDTIMEO, &SendTimeout, sizeof(SendTimeout));
			auto Connection = std::make_shared<FConnection>();
			Connection->Fd = Fd;
			std::lock_guard<std::mutex> Guard(ConnectionsMutex);
			if (bStopping)
			{
				::close(Fd);
				break;
			}
			Connections.push_back(Connection);
			Connection->Thread = std::thread([this, Connection] { Serve(Connection); });
		}
	}

	void FListener::ReapFinished()
	{
		std::vector<std::shared_ptr<FConnection>> Finished;
		{
			std::lock_guard<std::mutex> Guard(ConnectionsMutex);
			for (auto It = Connections.begin(); It != Connections.end();)
			{
				if ((*It)->bFinished)
				{
					Finished.push_back(*It);
					It = Connections.erase(It);
				}
				else
				{
					++It;
				}
			}
		}
		for (const std::shared_ptr<FConnection>& Connection : Finished)
		{
			Connection->Thread.join();
			::close(Connection->Fd);
		}
	}

	TUniquePtr<FHttpServerResponse> FListener::Dispatch(const std::shared_ptr<FConnection>& Connection, FHttpServerRequest&& Request)
	{
		auto Pending = std::make_shared<FPendingResponse>();
		{
			std::lock_guard<std::mutex> Guard(ConnectionsMutex);
			if (bStopping)
			{
				return nullptr;
			}
			Connection->Pending = Pending;
		}
		StandIn::PostToGameThread([RouterRef = Router, Pending, Request = MoveTemp(Request)]() mutable
		{
			{
				// A listener that stopped meanwhile has answered 503 already: run nothing.
				std::lock_guard<std::mutex> Guard(Pending->Mutex);
				if (Pending->bDone)
				{
					return;
				}
			}
			RouteOnGameThread(RouterRef, MoveTemp(Request), [Pending](TUniquePtr<FHttpServerResponse>&& Response)
			{
				std::lock_guard<std::mutex> Guard(Pending->Mutex);
				if (!Pending->bDone)
				{
					Pending->Response = MoveTemp(Response);
					Pending->bDone = true;
					Pending->Ready.notify_all();
				}
			});
		});
		std::unique_lock<std::mutex> Lock(Pending->Mutex);
		Pending->Ready.wait(Lock, [&Pending] { return Pending->bDone; });
		TUniquePtr<FHttpServerResponse> Response = MoveTemp(Pending->Response);
		Lock.unlock();
		std::lock_guard<std::mutex> Guard(ConnectionsMutex);
		Connection->Pending.reset();
		return Response;
	}

	void FListener::Serve(const std::shared_ptr<FConnection>& Connection)
	{
		const int Fd = Connection->Fd;
		std::string Buffer;
		while (!bStopping)
		{
			HttpWire::FRequestHead Head;
			HttpWire::FParseResult Parsed = HttpWire::ParseRequestHead(Buffer, Head);
			while (Parsed.State == HttpWire::EParse::Incomplete)
			{
				if (!ReadMore(Fd, Buffer, Buffer.empty() ? IdleTimeoutMs : ReadTimeoutMs))
				{
					Connection->bFinished = true;
					return;
				}
				Parsed = HttpWire::ParseRequestHead(Buffer, Head);
			}
			if (Parsed.State == HttpWire::EParse::Bad)
			{
				SendAll(Fd, HttpWire::WriteResponse(Parsed.Status, {{"Content-Type", "text/plain"}}, Parsed.Reason, true));
				break;
			}
			Buffer.erase(0, Parsed.HeadBytes);

			// The body is received into the array the request hands on, and held once: a large call (a base64
			// texture) must not cost the editor a few copies of itself.
			TArray<uint8> Body;
			if (Head.bExpectContinue && (Head.bChunked || Buffer.size() < Head.ContentLength))
			{
				SendAll(Fd, "HTTP/1.1 100 Continue\r\n\r\n");
			}
			bool bBodyOk = true;
			if (Head.bChunked)
			{
				std::string Decoded;
				size_t Consumed = 0;
				HttpWire::FParseResult Chunks = HttpWire::DecodeChunkedBody(Buffer, Decoded, Consumed);
				while (Chunks.State == HttpWire::EParse::Incomplete && (bBodyOk = ReadMore(Fd, Buffer, ReadTimeoutMs)))
				{
					Chunks = HttpWire::DecodeChunkedBody(Buffer, Decoded, Consumed);
				}
				if (Chunks.State == HttpWire::EParse::Bad)
				{
					SendAll(Fd, HttpWire::WriteResponse(Chunks.Status, {{"Content-Type", "text/plain"}}, Chunks.Reason, true));
					break;
				}
				if (bBodyOk)
				{
					Buffer.erase(0, Consumed);
					Body.Append(reinterpret_cast<const uint8*>(Decoded.data()), static_cast<int32>(Decoded.size()));
				}
			}
			else
			{
				const size_t Buffered = std::min(Buffer.size(), Head.ContentLength);
				Body.SetNumUninitialized(static_cast<int32>(Head.ContentLength));
				if (Buffered > 0)
				{
					std::memcpy(Body.GetData(), Buffer.data(), Buffered);
				}
				Buffer.erase(0, Buffered);
				bBodyOk = ReadBodyInto(Fd, Body, Buffered);
			}
			ReleaseSpareCapacity(Buffer);
			if (!bBodyOk)
			{
				break;
			}

			TUniquePtr<FHttpServerResponse> Response = Dispatch(Connection, BuildRequest(Head, MoveTemp(Body), Fd));
			const bool bClose = !Head.bKeepAlive || !Response.IsValid() || bStopping;
			if (!SendAll(Fd, BuildResponseBytes(Response.Get(), bClose)) || bClose)
			{
				break;
			}
		}
		::shutdown(Fd, SHUT_RDWR);
		Connection->bFinished = true;
	}
}
