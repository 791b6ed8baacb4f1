#include "LoopbackHttp.h"

#include "StandIn/GameThread.h"

#include <algorithm>
#include <arpa/inet.h>
#include <atomic>
#include <cctype>
#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <chrono>
#include <netinet/in.h>
#include <poll.h>
#include <random>
#include <stdexcept>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>

namespace EndpointTest
{
	namespace
	{
		std::string Lower(std::string Text)
		{
			for (char& C : Text)
			{
				C = static_cast<char>(std::tolower(static_cast<unsigned char>(C)));
			}
			return Text;
		}

		sockaddr_in Loopback(int Port, const char* Address = "127.0.0.1")
		{
			sockaddr_in Out{};
			Out.sin_family = AF_INET;
			Out.sin_port = htons(static_cast<uint16_t>(Port));
			inet_pton(AF_INET, Address, &Out.sin_addr);
			return Out;
		}
	}

	namespace
	{
		// The lowest port the system hands out by itself, to outgoing connections and to listeners on port 0.
		int FirstEphemeralPort()
		{
			std::ifstream Range("/proc/sys/net/ipv4/ip_local_port_range");
			int Low = 0;
			return Range >> Low && Low > 0 ? Low : 49152;
		}

		// Binds and listens on 127.0.0.1:Port (0: the system chooses) and lets go; the port bound, or 0.
		int ListenBriefly(int Port)
		{
			const int Fd = socket(AF_INET, SOCK_STREAM, 0);
			sockaddr_in Address = Loopback(Port);
			int Bound = 0;
			if (Fd >= 0 && bind(Fd, reinterpret_cast<sockaddr*>(&Address), sizeof(Address)) == 0 && listen(Fd, 1) == 0)
			{
				socklen_t Length = sizeof(Address);
				getsockname(Fd, reinterpret_cast<sockaddr*>(&Address), &Length);
				Bound = ntohs(Address.sin_port);
			}
			if (Fd >= 0)
			{
				close(Fd);
			}
			return Bound;
		}
	}

	// Taken below the ephemeral range: a port the system chose would be handed out again, while an editor
	// child loads, to some other test's connection or listener. Above 32000: the Blender tests take their
	// bridge ports from 20000 to 32000.
	int FreeLoopbackPort()
	{
		thread_local std::mt19937 Random(static_cast<unsigned>(std::random_device()()) ^ static_cast<unsigned>(getpid()));
		const int Low = 32000;
		const int High = std::min(FirstEphemeralPort(), 65536) - 1;
		for (int Attempt = 0; High - Low > 100 && Attempt < 200; ++Attempt)
		{
			if (const int Port = ListenBriefly(std::uniform_int_distribution<int>(Low, High)(Random)))
			{
				return Port;
			}
		}
		if (const int Port = ListenBriefly(0))
		{
			return Port;
		}
		throw std::runtime_error("cannot bind a loopback port");
	}

	FPortHolder::FPortHolder(int Port)
	{
		Fd = socket(AF_INET, SOCK_STREAM, 0);
		sockaddr_in Address = Loopback(Port);
		if (bind(Fd, reinterpret_cast<sockaddr*>(&Address), sizeof(Address)) != 0 || listen(Fd, 8) != 0)
		{
			close(Fd);
			Fd = -1;
		}
	}

	FPortHolder::~FPortHolder()
	{
		if (Fd >= 0)
		{
			close(Fd);
		}
	}

	std::string FRawResponse::Header(const std::string& LowerName) const
	{
		auto Found = Headers.find(LowerName);
		return Found == Headers.end() ? std::string() : Found->second;
	}

	size_t FRawResponse::HeaderCount(const std::string& LowerName) const
	{
		return Headers.count(LowerName);
	}

	FRawConnection::FRawConnection(int Port, const char* Address)
	{
		Fd = socket(AF_INET, SOCK_STREAM, 0);
		sockaddr_in Target = Loopback(Port, Address);
		if (connect(Fd, reinterpret_cast<sockaddr*>(&Target), sizeof(Target)) != 0)
		{
			close(Fd);
			Fd = -1;
		}
	}

	FRawConnection::~FRawConnection()
	{
		if (Fd >= 0)
		{
			close(Fd);
		}
	}

	bool FRawConnection::Send(const std::string& Bytes)
	{
		size_t Sent = 0;
		while (Sent < Bytes.size())
		{
			const ssize_t Count = send(Fd, Bytes.data() + Sent, Bytes.size() - Sent, MSG_NOSIGNAL);
			if (Count <= 0)
			{
				return false;
			}
			Sent += static_cast<size_t>(Count);
		}
		return true;
	}

	bool FRawConnection::ReadResponse(FRawResponse& Out)
	{
		Out = FRawResponse();
		const auto Deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
		auto ReadSome = [&]() -> bool
		{
			const int Remaining = static_cast<int>(std::chrono::duration_cast<std::chrono::milliseconds>(Deadline - std::chrono::steady_clock::now()).count());
			if (Remaining <= 0)
			{
				return false;
			}
			pollfd Poll{Fd, POLLIN, 0};
			if (poll(&Poll, 1, Remaining) <= 0)
			{
				return false;
			}
			char Chunk[8192];
			const ssize_t Count = recv(Fd, Chunk, sizeof(Chunk), 0);
			if (Count <= 0)
			{
				return false;
			}
			Buffer.append(Chunk, static_cast<size_t>(Count));
			return true;
		};

		size_t HeadEnd;
		while ((HeadEnd = Buffer.find("\r\n\r\n")) == std::string::npos)
		{
			if (!ReadSome())
			{
				return false;
			}
		}
		const std::string Head = Buffer.substr(0, HeadEnd);
		Buffer.erase(0, HeadEnd + 4);
		size_t LineEnd = Head.find("\r\n");
		const std::string StatusLine = Head.substr(0, LineEnd);
		if (StatusLine.size() < 12)
		{
			return false;
		}
		Out.Status = std::stoi(StatusLine.substr(9, 3));
		size_t At = LineEnd == std::string::npos ? Head.size() : LineEnd + 2;
		while (At < Head.size())
		{
			size_t Next = Head.find("\r\n", At);
			if (Next == std::string::npos)
			{
				Next = Head.size();
			}
			const std::string Line = Head.substr(At, Next - At);
			const size_t Colon = Line.find(':');
			if (Colon != std::string::npos)
			{
				std::string Value = Line.substr(Colon + 1);
				while (!Value.empty() && Value.front() == ' ')
				{
					Value.erase(0, 1);
				}
				Out.Headers.emplace(Lower(Line.substr(0, Colon)), Value);
			}
			At = Next + 2;
		}
		size_t Length = 0;
		if (Out.Headers.count("content-length"))
		{
			Out.bHasContentLength = true;
			Length = static_cast<size_t>(std::stoul(Out.Header("content-length")));
		}
		while (Buffer.size() < Length)
		{
			if (!ReadSome())
			{
				return false;
			}
		}
		Out.Body = Buffer.substr(0, Length);
		Buffer.erase(0, Length);
		return true;
	}

	bool FRawConnection::WaitForClose(int TimeoutMs)
	{
		pollfd Poll{Fd, POLLIN, 0};
		if (poll(&Poll, 1, TimeoutMs) <= 0)
		{
			return false;
		}
		char Byte;
		return recv(Fd, &Byte, 1, MSG_PEEK) == 0;
	}

	FRawResponse RawRequest(int Port, const std::string& Bytes)
	{
		FRawConnection Connection(Port);
		FRawResponse Response;
		if (Connection.IsConnected() && Connection.Send(Bytes))
		{
			Connection.ReadResponse(Response);
		}
		return Response;
	}

	std::string BuildRequest(const std::string& Method, const std::string& Path, const std::vector<std::pair<std::string, std::string>>& Headers,
		const std::string& Body, bool bWithBody)
	{
		std::string Out = Method + " " + Path + " HTTP/1.1\r\nHost: 127.0.0.1\r\n";
		for (const auto& [Name, Value] : Headers)
		{
			Out += Name + ": " + Value + "\r\n";
		}
		if (bWithBody || !Body.empty())
		{
			Out += "Content-Length: " + std::to_string(Body.size()) + "\r\n";
		}
		Out += "\r\n" + Body;
		return Out;
	}

	void UseTemporaryUserFolder()
	{
		struct FFolder
		{
			std::string Path;
			FFolder()
			{
				char Template[] = "/tmp/dravik-endpoint-tests-XXXXXX";
				if (mkdtemp(Template))
				{
					Path = Template;
					setenv("LOCALAPPDATA", Path.c_str(), 1);
				}
			}
			~FFolder()
			{
				if (!Path.empty())
				{
					std::error_code Ignored;
					std::filesystem::remove_all(Path, Ignored);
				}
			}
		};
		// A new folder for each test: what one test's session stamps leave must not reach the next.
		static std::unique_ptr<FFolder> Folder;
		Folder.reset();
		Folder = std::make_unique<FFolder>();
	}

	void RunWhilePumping(const std::function<void()>& ClientWork)
	{
		std::atomic<bool> bDone{false};
		std::thread Client([&] {
			ClientWork();
			bDone = true;
		});
		while (!bDone)
		{
			StandIn::WaitForGameThreadWork(0.01);
			StandIn::PumpGameThread();
		}
		Client.join();
		StandIn::PumpGameThread();
	}
}
