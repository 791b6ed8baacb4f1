// A loopback HTTP file server for the import tests: serves named bodies (200 or any status), answers 404
// for anything unknown, and can stall a path until it is stopped. Records each request's headers and body.
#pragma once

#include <httplib.h>

#include <condition_variable>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace ImportTest
{
	class FLoopbackFileServer
	{
	public:
		struct FReply
		{
			int Status = 200;
			std::string Body;
			std::string ContentType = "application/octet-stream";
		};

		struct FSeen
		{
			std::string Method;
			std::string Path;
			std::multimap<std::string, std::string> Headers;
			std::string Body;
			// The path with its query, as sent.
			std::string Target;
		};

		FLoopbackFileServer()
		{
			auto Handle = [this](const httplib::Request& Request, httplib::Response& Response)
			{
				FReply Reply;
				bool bStall = false;
				{
					std::lock_guard<std::mutex> Guard(Mutex);
					FSeen Entry { Request.method, Request.path, {}, Request.body, Request.target };
					for (const auto& Header : Request.headers)
					{
						Entry.Headers.emplace(Header.first, Header.second);
					}
					Seen.push_back(Entry);
					auto Found = Replies.find(Request.path);
					if (Found == Replies.end())
					{
						Reply = { 404, "not found", "text/plain" };
					}
					else
					{
						Reply = Found->second;
					}
					bStall = Stalls.count(Request.path) > 0;
				}
				if (bStall)
				{
					std::unique_lock<std::mutex> Lock(Mutex);
					Released.wait(Lock, [this] { return bStopping; });
				}
				Response.status = Reply.Status;
				Response.set_content(Reply.Body, Reply.ContentType);
			};
			Server.Get(".*", Handle);
			Server.Post(".*", Handle);
			Port = Server.bind_to_any_port("127.0.0.1");
			Thread = std::thread([this] { Server.listen_after_bind(); });
			// The socket is bound and listening already; this only waits for the accept loop.
			while (!Server.is_running())
			{
				std::this_thread::yield();
			}
		}

		~FLoopbackFileServer()
		{
			{
				std::lock_guard<std::mutex> Guard(Mutex);
				bStopping = true;
			}
			Released.notify_all();
			Server.stop();
			Thread.join();
		}

		void Serve(const std::string& Path, const std::string& Body, int Status = 200, const std::string& ContentType = "application/octet-stream")
		{
			std::lock_guard<std::mutex> Guard(Mutex);
			Replies[Path] = { Status, Body, ContentType };
		}

		void Stall(const std::string& Path)
		{
			std::lock_guard<std::mutex> Guard(Mutex);
			Stalls.insert({ Path, true });
		}

		std::string Url(const std::string& Path) const { return "http://127.0.0.1:" + std::to_string(Port) + Path; }

		std::vector<FSeen> Requests()
		{
			std::lock_guard<std::mutex> Guard(Mutex);
			return Seen;
		}

	private:
		httplib::Server Server;
		std::thread Thread;
		int Port = 0;
		std::mutex Mutex;
		std::condition_variable Released;
		bool bStopping = false;
		std::map<std::string, FReply> Replies;
		std::map<std::string, bool> Stalls;
		std::vector<FSeen> Seen;
	};

	// A request header's value as the server saw it, or "<none>".
	inline std::string Header(const FLoopbackFileServer::FSeen& Seen, const char* Name)
	{
		auto Found = Seen.Headers.find(Name);
		return Found == Seen.Headers.end() ? std::string("<none>") : Found->second;
	}
}
