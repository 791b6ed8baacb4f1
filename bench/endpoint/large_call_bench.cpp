// What one large tools/call costs the editor: a call carrying one long string (a base64 texture or
// sound, a long script) is sent to the MCP endpoint over loopback while another client polls
// /health. Printed per size: the call's round trip, the rise of the process's peak resident memory
// over what it held before the call (as a ratio to the body), and the slowest /health answer while
// the call was under way. The client's own copy of the body is made before the peak is reset.
#include "BenchEditorServer.h"
#include "support/LoopbackHttp.h"
#include "HttpServerModule.h"
#include "Modules/ModuleManager.h"
#include "StandIn/GameThread.h"
#include "StandIn/LogCapture.h"
#include "TessaronHttpServer.h"
#include "TessaronToolRegistry.h"

#include <arpa/inet.h>
#include <malloc.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

namespace
{
	using FClock = std::chrono::steady_clock;

	double Milliseconds(FClock::duration Duration)
	{
		return std::chrono::duration<double, std::milli>(Duration).count();
	}

	// One kilobyte-rounded figure of /proc/self/status ("VmRSS", "VmHWM"), in bytes.
	long long StatusBytes(const char* Name)
	{
		std::ifstream Status("/proc/self/status");
		std::string Line;
		const std::string Prefix = std::string(Name) + ":";
		while (std::getline(Status, Line))
		{
			if (Line.compare(0, Prefix.size(), Prefix) == 0)
			{
				return std::atoll(Line.c_str() + Prefix.size()) * 1024;
			}
		}
		return -1;
	}

	// Makes the peak resident size start again from the current one.
	bool ResetPeak()
	{
		std::ofstream ClearRefs("/proc/self/clear_refs");
		ClearRefs << "5";
		return static_cast<bool>(ClearRefs);
	}

	int Connect(int Port)
	{
		const int Fd = socket(AF_INET, SOCK_STREAM, 0);
		const int Yes = 1;
		setsockopt(Fd, IPPROTO_TCP, TCP_NODELAY, &Yes, sizeof(Yes));
		sockaddr_in Address{};
		Address.sin_family = AF_INET;
		Address.sin_port = htons(static_cast<uint16_t>(Port));
		Address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
		if (connect(Fd, reinterpret_cast<sockaddr*>(&Address), sizeof(Address)) != 0)
		{
			close(Fd);
			return -1;
		}
		return Fd;
	}

	bool SendAll(int Fd, const char* Data, size_t Size)
	{
		while (Size > 0)
		{
			const ssize_t Sent = send(Fd, Data, Size, MSG_NOSIGNAL);
			if (Sent <= 0)
			{
				return false;
			}
			Data += Sent;
			Size -= static_cast<size_t>(Sent);
		}
		return true;
	}

	// Reads one Content-Length framed response; its status code, 0 on failure.
	int ReadStatus(int Fd)
	{
		std::string Buffer;
		char Chunk[16384];
		size_t HeadEnd;
		while ((HeadEnd = Buffer.find("\r\n\r\n")) == std::string::npos)
		{
			const ssize_t Count = recv(Fd, Chunk, sizeof(Chunk), 0);
			if (Count <= 0)
			{
				return 0;
			}
			Buffer.append(Chunk, static_cast<size_t>(Count));
		}
		const size_t LengthAt = Buffer.find("Content-Length: ");
		const size_t Length = LengthAt < HeadEnd ? std::stoul(Buffer.substr(LengthAt + 16)) : 0;
		while (Buffer.size() < HeadEnd + 4 + Length)
		{
			const ssize_t Count = recv(Fd, Chunk, sizeof(Chunk), 0);
			if (Count <= 0)
			{
				return 0;
			}
			Buffer.append(Chunk, static_cast<size_t>(Count));
		}
		return std::atoi(Buffer.c_str() + 9);
	}

	struct FLargeCall
	{
		double RoundTripMs = 0.0;
		long long PeakRiseBytes = 0;
		double SlowestHealthMs = 0.0;
		int HealthAnswers = 0;
		int Status = 0;
	};

	// One call whose "data" argument is a string of Size bytes, with /health polled beside it.
	FLargeCall MeasureLargeCall(int Port, size_t Size)
	{
		const std::string Head = R"({"jsonrpc":"2.0","id":1,"method":"tools/call","params":{"name":"bench_query","arguments":{"action":"noop","data":")";
		const std::string Tail = R"("}}})";
		std::string Body;
		Body.reserve(Head.size() + Size + Tail.size());
		Body += Head;
		static const char Alphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
		for (size_t Index = 0; Index < Size; ++Index)
		{
			Body.push_back(Alphabet[(Index * 7 + Index / 64) % 64]);
		}
		Body += Tail;
		const std::string RequestHead = "POST /mcp HTTP/1.1\r\nHost: 127.0.0.1\r\nUser-Agent: TessaronProxy-bench\r\nContent-Type: application/json\r\nContent-Length: "
			+ std::to_string(Body.size()) + "\r\n\r\n";

		FLargeCall Result;
		const int CallFd = Connect(Port);
		const int HealthFd = Connect(Port);
		const std::string HealthRequest = "GET /health HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n";
		// One /health first, so the poller's connection is open and warm.
		if (CallFd < 0 || HealthFd < 0 || !SendAll(HealthFd, HealthRequest.data(), HealthRequest.size()))
		{
			return Result;
		}
		std::atomic<bool> bWarmDone{false};
		std::atomic<bool> bWarm{false};
		std::thread Warm([&] {
			bWarm = ReadStatus(HealthFd) == 200;
			bWarmDone = true;
		});
		while (!bWarmDone)
		{
			StandIn::WaitForGameThreadWork(0.001);
			StandIn::PumpGameThread();
		}
		Warm.join();
		if (!bWarm)
		{
			return Result;
		}

		malloc_trim(0);
		const long long Before = StatusBytes("VmRSS");
		ResetPeak();

		std::atomic<bool> bCallDone{false};
		std::atomic<int> Status{0};
		const FClock::time_point Start = FClock::now();
		std::thread Caller([&] {
			if (SendAll(CallFd, RequestHead.data(), RequestHead.size()) && SendAll(CallFd, Body.data(), Body.size()))
			{
				Status = ReadStatus(CallFd);
			}
			bCallDone = true;
		});
		std::atomic<bool> bPollerDone{false};
		std::thread Poller([&] {
			while (!bCallDone)
			{
				const FClock::time_point Asked = FClock::now();
				if (!SendAll(HealthFd, HealthRequest.data(), HealthRequest.size()) || ReadStatus(HealthFd) != 200)
				{
					break;
				}
				Result.SlowestHealthMs = std::max(Result.SlowestHealthMs, Milliseconds(FClock::now() - Asked));
				++Result.HealthAnswers;
				std::this_thread::sleep_for(std::chrono::milliseconds(5));
			}
			bPollerDone = true;
		});
		while (!bCallDone)
		{
			StandIn::WaitForGameThreadWork(0.001);
			StandIn::PumpGameThread();
		}
		Result.RoundTripMs = Milliseconds(FClock::now() - Start);
		Caller.join();
		// The poller's last /health may still wait for the game thread.
		while (!bPollerDone)
		{
			StandIn::WaitForGameThreadWork(0.001);
			StandIn::PumpGameThread();
		}
		Poller.join();
		Result.PeakRiseBytes = StatusBytes("VmHWM") - Before;
		Result.Status = Status;
		close(CallFd);
		close(HealthFd);
		return Result;
	}
}

int main()
{
	FTessaronHttpServer Server;
	std::string Folder;
	int Port = 0;
	if (!EndpointBench::StartServerWithNoop("large_call_bench", Server, Folder, Port))
	{
		return 1;
	}

	std::printf("%-34s %12s %12s %12s %14s %10s\n", "tools/call with one long string", "round ms", "peak rise MB", "rise / body",
		"slowest /health", "answers");
	for (const size_t MiB : {1, 8, 48, 60, 62})
	{
		const size_t Size = MiB << 20;
		const FLargeCall Call = MeasureLargeCall(Port, Size);
		char Name[64];
		std::snprintf(Name, sizeof(Name), "%zu MiB string (status %d)", MiB, Call.Status);
		std::printf("%-34s %12.1f %12.1f %11.2fx %12.1f ms %10d\n", Name, Call.RoundTripMs, static_cast<double>(Call.PeakRiseBytes) / 1048576.0,
			static_cast<double>(Call.PeakRiseBytes) / static_cast<double>(Size), Call.SlowestHealthMs, Call.HealthAnswers);
	}

	Server.Stop();
	FModuleManager::Get().UnloadModule(TEXT("HTTPServer"));
	std::filesystem::remove_all(Folder);
	return 0;
}
