// Test helpers: free loopback ports, a raw HTTP/1.1 client over a real socket, and running client code on
// a worker thread while the test thread pumps the game thread.
#pragma once

#include <functional>
#include <map>
#include <string>
#include <vector>

namespace EndpointTest
{
	// A port on 127.0.0.1 that nothing listens on right now.
	int FreeLoopbackPort();

	// Holds a port by listening on it (127.0.0.1) until destroyed.
	class FPortHolder
	{
	public:
		explicit FPortHolder(int Port);
		~FPortHolder();
		bool IsHeld() const { return Fd >= 0; }

	private:
		int Fd = -1;
	};

	struct FRawResponse
	{
		int Status = 0;
		// Header names in lower case; one entry per header line.
		std::multimap<std::string, std::string> Headers;
		std::string Body;
		bool bHasContentLength = false;

		std::string Header(const std::string& LowerName) const;
		size_t HeaderCount(const std::string& LowerName) const;
	};

	// One connection to 127.0.0.1:Port (or another loopback address).
	class FRawConnection
	{
	public:
		explicit FRawConnection(int Port, const char* Address = "127.0.0.1");
		~FRawConnection();
		bool IsConnected() const { return Fd >= 0; }

		bool Send(const std::string& Bytes);
		// Reads one response (status line, headers, Content-Length body). False on close or a 10 s timeout.
		bool ReadResponse(FRawResponse& Out);
		// True when the peer closed the connection (reads end of stream within the timeout).
		bool WaitForClose(int TimeoutMs = 5000);

	private:
		int Fd = -1;
		std::string Buffer;
	};

	// Sends one request on a new connection and reads the response.
	FRawResponse RawRequest(int Port, const std::string& Bytes);

	// A request with the given method, path, headers and body (Content-Length added when Body is set).
	std::string BuildRequest(const std::string& Method, const std::string& Path, const std::vector<std::pair<std::string, std::string>>& Headers = {},
		const std::string& Body = std::string(), bool bWithBody = false);

	// Points LOCALAPPDATA at a new folder of this test process (the previous one is removed), so that the
	// per-user files the endpoint writes (the session activity file) stay out of the real user folder and
	// out of the next test.
	void UseTemporaryUserFolder();

	// Runs ClientWork on a worker thread while this thread pumps the game thread; returns when it ends.
	void RunWhilePumping(const std::function<void()>& ClientWork);
}
