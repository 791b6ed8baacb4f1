// tools/call round trip of a trivial action over loopback, against the same client talking to a minimal
// echo route served by the same HTTP server module (same listener, same hand-over to the game thread).
// The ratio of the two is what the MCP endpoint itself costs: JSON-RPC parsing and checks, the registry,
// the tool-call log and the reply.
#include "BenchEditorServer.h"
#include "support/LoopbackHttp.h"
#include "HttpServerModule.h"
#include "Modules/ModuleManager.h"
#include "StandIn/GameThread.h"
#include "StandIn/LogCapture.h"
#include "TessaronHttpServer.h"
#include "TessaronToolRegistry.h"

#include <arpa/inet.h>
#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <string>
#include <sys/socket.h>
#include <thread>
#include <utility>
#include <unistd.h>
#include <vector>

namespace
{
	using FClock = std::chrono::steady_clock;


	// One keep-alive HTTP/1.1 connection that sends a POST and reads the Content-Length framed reply.
	class FKeepAliveClient
	{
	public:
		explicit FKeepAliveClient(int Port)
		{
			Fd = socket(AF_INET, SOCK_STREAM, 0);
			const int Yes = 1;
			setsockopt(Fd, IPPROTO_TCP, TCP_NODELAY, &Yes, sizeof(Yes));
			sockaddr_in Address{};
			Address.sin_family = AF_INET;
			Address.sin_port = htons(static_cast<uint16_t>(Port));
			Address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
			bOk = connect(Fd, reinterpret_cast<sockaddr*>(&Address), sizeof(Address)) == 0;
		}
		~FKeepAliveClient() { close(Fd); }

		// False when the exchange failed or the status was not 200.
		bool Post(const std::string& Path, const std::string& Body)
		{
			const std::string Request = "POST " + Path + " HTTP/1.1\r\nHost: 127.0.0.1\r\nUser-Agent: TessaronProxy-bench\r\nContent-Type: application/json\r\nContent-Length: "
				+ std::to_string(Body.size()) + "\r\n\r\n" + Body;
			if (!bOk || send(Fd, Request.data(), Request.size(), MSG_NOSIGNAL) != static_cast<ssize_t>(Request.size()))
			{
				return false;
			}
			size_t HeadEnd;
			while ((HeadEnd = Buffer.find("\r\n\r\n")) == std::string::npos)
			{
				if (!ReadMore())
				{
					return false;
				}
			}
			const size_t LengthAt = Buffer.find("Content-Length: ");
			if (LengthAt == std::string::npos || LengthAt > HeadEnd)
			{
				return false;
			}
			const size_t Length = std::stoul(Buffer.substr(LengthAt + 16));
			while (Buffer.size() < HeadEnd + 4 + Length)
			{
				if (!ReadMore())
				{
					return false;
				}
			}
			const bool bStatusOk = Buffer.compare(0, 12, "HTTP/1.1 200") == 0;
			Buffer.erase(0, HeadEnd + 4 + Length);
			return bStatusOk;
		}

	private:
		bool ReadMore()
		{
			char Chunk[16384];
			const ssize_t Count = recv(Fd, Chunk, sizeof(Chunk), 0);
			if (Count <= 0)
			{
				return false;
			}
			Buffer.append(Chunk, static_cast<size_t>(Count));
			return true;
		}

		int Fd = -1;
		bool bOk = false;
		std::string Buffer;
	};

	struct FRun
	{
		std::vector<double> LatenciesUs;
		double Seconds = 0.0;
		int Failures = 0;
	};

	// Clients threads, each sending Requests POSTs back to back, while this thread pumps the game thread.
	FRun Measure(int Port, const std::string& Path, const std::string& Body, int Clients, int Requests)
	{
		FRun Run;
		std::vector<std::vector<double>> PerClient(static_cast<size_t>(Clients));
		std::atomic<int> Failures{0};
		std::atomic<int> Done{0};
		const FClock::time_point Start = FClock::now();
		std::vector<std::thread> Threads;
		for (int Index = 0; Index < Clients; ++Index)
		{
			Threads.emplace_back([&, Index] {
				FKeepAliveClient Client(Port);
				std::vector<double>& Latencies = PerClient[static_cast<size_t>(Index)];
				Latencies.reserve(static_cast<size_t>(Requests));
				for (int Request = 0; Request < Requests; ++Request)
				{
					const FClock::time_point Before = FClock::now();
					if (!Client.Post(Path, Body))
					{
						++Failures;
					}
					Latencies.push_back(std::chrono::duration<double, std::micro>(FClock::now() - Before).count());
				}
				++Done;
			});
		}
		while (Done < Clients)
		{
			StandIn::WaitForGameThreadWork(0.001);
			StandIn::PumpGameThread();
		}
		for (std::thread& Thread : Threads)
		{
			Thread.join();
		}
		Run.Seconds = std::chrono::duration<double>(FClock::now() - Start).count();
		for (const std::vector<double>& Latencies : PerClient)
		{
			Run.LatenciesUs.insert(Run.LatenciesUs.end(), Latencies.begin(), Latencies.end());
		}
		std::sort(Run.LatenciesUs.begin(), Run.LatenciesUs.end());
		Run.Failures = Failures;
		return Run;
	}

	double Percentile(const std::vector<double>& Sorted, double Fraction)
	{
		if (Sorted.empty())
		{
			return 0.0;
		}
		const size_t Index = std::min(Sorted.size() - 1, static_cast<size_t>(Fraction * static_cast<double>(Sorted.size())));
		return Sorted[Index];
	}
}

int main()
{
	FTessaronHttpServer Server;
	std::string Folder;
	int McpPort = 0;
	if (!EndpointBench::StartServerWithNoop("endpoint_bench", Server, Folder, McpPort))
	{
		return 1;
	}

	// The echo server: one route on another port of the same module, answering with the request body.
	const int EchoPort = EndpointTest::FreeLoopbackPort();
	TSharedPtr<IHttpRouter> EchoRouter = FHttpServerModule::Get().GetHttpRouter(static_cast<uint32>(EchoPort), true);
	EchoRouter->BindRoute(FHttpPath(TEXT("/echo")), EHttpServerRequestVerbs::VERB_POST,
		FHttpRequestHandler::CreateLambda([](const FHttpServerRequest& Request, const FHttpResultCallback& OnComplete)
		{
			OnComplete(FHttpServerResponse::Create(Request.Body, TEXT("application/json")));
			return true;
		}));
	FHttpServerModule::Get().StartAllListeners();

	const std::string Call = R"({"jsonrpc":"2.0","id":1,"method":"tools/call","params":{"name":"bench_query","arguments":{"action":"noop"}}})";
	const std::string Ping = R"({"jsonrpc":"2.0","id":1,"method":"ping"})";
	constexpr int Requests = 4000;

	// Warm both paths up.
	Measure(McpPort, "/mcp", Call, 1, 200);
	Measure(EchoPort, "/echo", Call, 1, 200);

	// Each route is measured in several rounds taken in turn, and the fastest round of each counts: other
	// work on the machine only ever slows a round down, and taking turns exposes all routes to it alike.
	constexpr int Rounds = 5;
	const auto Rate = [](const FRun& Run) { return static_cast<double>(Run.LatenciesUs.size()) / Run.Seconds; };
	const auto KeepFastest = [&Rate](FRun& Best, FRun Candidate)
	{
		if (Best.Seconds <= 0.0 || Rate(Candidate) > Rate(Best))
		{
			Best = std::move(Candidate);
		}
	};

	std::printf("%-30s %8s %10s %10s %12s %8s\n", "", "clients", "median us", "p99 us", "requests/s", "failed");
	for (const int Clients : {1, 8})
	{
		const int PerClient = Requests / Clients;
		FRun Mcp;
		FRun Echo;
		FRun PingRun;
		for (int Round = 0; Round < Rounds; ++Round)
		{
			KeepFastest(Mcp, Measure(McpPort, "/mcp", Call, Clients, PerClient));
			KeepFastest(Echo, Measure(EchoPort, "/echo", Call, Clients, PerClient));
			KeepFastest(PingRun, Measure(McpPort, "/mcp", Ping, Clients, PerClient));
		}
		const double McpRate = Rate(Mcp);
		const double EchoRate = Rate(Echo);
		std::printf("%-30s %8d %10.1f %10.1f %12.0f %8d\n", "tools/call bench_query (noop)", Clients, Percentile(Mcp.LatenciesUs, 0.5),
			Percentile(Mcp.LatenciesUs, 0.99), McpRate, Mcp.Failures);
		std::printf("%-30s %8d %10.1f %10.1f %12.0f %8d\n", "ping (no action)", Clients, Percentile(PingRun.LatenciesUs, 0.5),
			Percentile(PingRun.LatenciesUs, 0.99), Rate(PingRun), PingRun.Failures);
		std::printf("%-30s %8d %10.1f %10.1f %12.0f %8d\n", "echo route, same server", Clients, Percentile(Echo.LatenciesUs, 0.5),
			Percentile(Echo.LatenciesUs, 0.99), EchoRate, Echo.Failures);
		std::printf("%-30s %8d %9.2fx %9.2fx %11.2fx\n\n", "ratio tools/call / echo", Clients,
			Percentile(Mcp.LatenciesUs, 0.5) / Percentile(Echo.LatenciesUs, 0.5), Percentile(Mcp.LatenciesUs, 0.99) / Percentile(Echo.LatenciesUs, 0.99),
			McpRate / EchoRate);
	}

	Server.Stop();
	FModuleManager::Get().UnloadModule(TEXT("HTTPServer"));
	std::filesystem::remove_all(Folder);
	return 0;
}
