// A loopback download server speaking HTTP/1.1: files with a Content-Length, sent whole or trickled, a 404,
// a body cut off mid-way, and a body that stalls until released. On the shared fake-service host: every request
// is recorded.
#pragma once

#include "FakeServiceHost.h"

#include <condition_variable>
#include <map>
#include <mutex>
#include <string>
#include <vector>

namespace fake_download
{
	enum class Mode
	{
		Whole,
		// In pieces of TrickleBytes with TrickleMs between them.
		Trickle,
		NotFound,
		// Announces the whole length, sends CutAfter bytes and closes the connection.
		CutOff,
		// Sends CutAfter bytes, then nothing until the next ReleaseStalls (or Stop), then closes the connection.
		Stall,
	};

	struct File
	{
		std::string Body;
		Mode How = Mode::Whole;
		size_t TrickleBytes = 4096;
		int TrickleMs = 0;
		size_t CutAfter = 0;
	};

	class FakeDownload
	{
	public:
		// LogPath, when not empty, gets one NDJSON line per request (the host's record).
		explicit FakeDownload(std::string LogPath = std::string());
		~FakeDownload();

		// The bound port, or -1.
		int Start(int Port = 0);
		void Stop();
		std::string BaseUrl() const;

		void Serve(const std::string& Path, File Served);
		// "METHOD path" per request, in order.
		std::vector<std::string> Requests() const;
		// How many responses are stalled right now.
		int Stalled() const;
		void ReleaseStalls();

	private:
		void Answer(const httplib::Request& Req, httplib::Response& Res);

		fake_services::FakeServiceHost Host;

		mutable std::mutex Mutex;
		std::condition_variable StallChanged;
		std::map<std::string, File> Files;
		int StalledNow = 0;
		// Bumped by ReleaseStalls: a stall ends when the count moves on from what it saw.
		unsigned Releases = 0;
	};
}
