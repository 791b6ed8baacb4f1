// The stand-in listener of one port: a loopback socket, one thread per connection, and the hand-over of
// each request to the game thread.
#pragma once

#include "HttpRouter.h"
#include "HttpServerRequest.h"
#include "HttpServerResponse.h"
#include "Templates/Function.h"

#include <atomic>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

namespace StandIn::HttpServer
{
	// Runs the route for Request on the calling (game) thread. Complete is called exactly once: by the
	// handler, or here with 404 when no route takes the request or its handler declines it.
	void RouteOnGameThread(const TSharedPtr<FStandInHttpRouter>& Router, FHttpServerRequest Request,
		TFunction<void(TUniquePtr<FHttpServerResponse>&&)> Complete);

	class FListener : public std::enable_shared_from_this<FListener>
	{
	public:
		FListener(uint32 InPort, TSharedPtr<FStandInHttpRouter> InRouter);
		~FListener();

		// Binds 127.0.0.1:Port and starts the kernel's listen queue; false when the port is taken.
		bool Bind();
		bool IsBound() const { return ListenFd >= 0; }
		// Binds when needed and starts accepting connections; false when the port cannot be bound.
		bool Start();
		bool IsAccepting() const { return AcceptThread.joinable(); }
		// Stops accepting, ends every connection (a request waiting for the game thread gets 503) and
		// closes the socket. The router stays; Start listens again.
		void Stop();

		uint32 GetPort() const { return Port; }
		const TSharedPtr<FStandInHttpRouter>& GetRouter() const { return Router; }

	private:
		struct FPendingResponse
		{
			std::mutex Mutex;
			std::condition_variable Ready;
			bool bDone = false;
			TUniquePtr<FHttpServerResponse> Response;
		};

		struct FConnection
		{
			int Fd = -1;
			std::thread Thread;
			std::atomic<bool> bFinished{false};
			std::shared_ptr<FPendingResponse> Pending;
		};

		void AcceptLoop();
		void Serve(const std::shared_ptr<FConnection>& Connection);
		// Hands the request to the game thread and waits for the response (null when stopping).
		TUniquePtr<FHttpServerResponse> Dispatch(const std::shared_ptr<FConnection>& Connection, FHttpServerRequest&& Request);
		void ReapFinished();

		const uint32 Port;
		const TSharedPtr<FStandInHttpRouter> Router;
		int ListenFd = -1;
		std::thread AcceptThread;
		std::atomic<bool> bStopping{false};
		std::mutex ConnectionsMutex;
		std::vector<std::shared_ptr<FConnection>> Connections;
	};
}
