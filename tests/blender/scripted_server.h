// A loopback TCP server that answers each request with scripted bytes: what a misbehaving bridge sends.
#pragma once

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace BlenderTest
{
	// One reply: chunks sent one after another with a pause between them; bClose hangs up afterwards.
	struct FScriptedReply
	{
		std::vector<std::string> Chunks;
		int PauseMs = 0;
		bool bClose = false;
		// The last chunk is sent this many times more (a peer that streams without end, bounded here).
		int RepeatLast = 0;
	};

	class FScriptedServer
	{
	public:
		// bPlain: a request ends at its closing brace; otherwise at its line feed.
		FScriptedServer(std::vector<FScriptedReply> InReplies, bool bInPlain = false)
			: Replies(std::move(InReplies))
			, bPlain(bInPlain)
		{
			Listener = ::socket(AF_INET, SOCK_STREAM, 0);
			sockaddr_in Addr{};
			Addr.sin_family = AF_INET;
			Addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
			Addr.sin_port = 0;
			::bind(Listener, reinterpret_cast<sockaddr*>(&Addr), sizeof(Addr));
			::listen(Listener, 4);
			socklen_t Len = sizeof(Addr);
			::getsockname(Listener, reinterpret_cast<sockaddr*>(&Addr), &Len);
			Port = ntohs(Addr.sin_port);
			Thread = std::thread([this]() { Serve(); });
		}

		~FScriptedServer()
		{
			bStop = true;
			::shutdown(Listener, SHUT_RDWR);
			::close(Listener);
			if (Connection >= 0)
			{
				::shutdown(Connection, SHUT_RDWR);
			}
			Thread.join();
			if (Connection >= 0)
			{
				::close(Connection);
			}
		}

		int GetPort() const { return Port; }

		std::vector<std::string> GetRequests()
		{
			std::lock_guard<std::mutex> Guard(Mutex);
			return Requests;
		}

	private:
		void Serve()
		{
			Connection = ::accept(Listener, nullptr, nullptr);
			if (Connection < 0)
			{
				return;
			}
			std::string Buffer;
			size_t Next = 0;
			char Chunk[4096];
			while (!bStop)
			{
				const ssize_t Read = ::recv(Connection, Chunk, sizeof(Chunk), 0);
				if (Read <= 0)
				{
					return;
				}
				Buffer.append(Chunk, static_cast<size_t>(Read));
				const size_t End = bPlain ? Buffer.rfind('}') : Buffer.find('\n');
				if (End == std::string::npos)
				{
					continue;
				}
				{
					std::lock_guard<std::mutex> Guard(Mutex);
					Requests.push_back(Buffer.substr(0, End + 1));
				}
				Buffer.erase(0, End + 1);
				if (Next >= Replies.size())
				{
					continue;
				}
				const FScriptedReply& Reply = Replies[Next++];
				for (size_t Index = 0; Index < Reply.Chunks.size(); ++Index)
				{
					if (Index > 0 && Reply.PauseMs > 0)
					{
						std::this_thread::sleep_for(std::chrono::milliseconds(Reply.PauseMs));
					}
					::send(Connection, Reply.Chunks[Index].data(), Reply.Chunks[Index].size(), MSG_NOSIGNAL);
				}
				for (int Round = 0; Round < Reply.RepeatLast && !bStop && !Reply.Chunks.empty(); ++Round)
				{
					if (::send(Connection, Reply.Chunks.back().data(), Reply.Chunks.back().size(), MSG_NOSIGNAL) < 0)
					{
						return;
					}
				}
				if (Reply.bClose)
				{
					::shutdown(Connection, SHUT_RDWR);
					return;
				}
			}
		}

		std::vector<FScriptedReply> Replies;
		bool bPlain = false;
		int Listener = -1;
		int Connection = -1;
		int Port = 0;
		std::atomic<bool> bStop{false};
		std::mutex Mutex;
		std::vector<std::string> Requests;
		std::thread Thread;
	};
}
