// A loopback stand-in for the OpenAI Images API, speaking its HTTP/JSON wire format:
// POST /v1/images/generations (JSON, n ≤ 10, images as data[].b64_json) and POST /v1/images/edits
// (multipart/form-data, whose parts are recorded in order with their names, file names and types).
// Errors answer {"error":{"message"}}. On the shared fake-service host: faults are scripted per request (a
// fault's skip lets that many matching requests through first); every request is recorded (and, with a record
// path, appended as NDJSON without the key).
#pragma once

#include "FakeServiceHost.h"

#include <condition_variable>
#include <mutex>
#include <string>
#include <vector>

namespace fake_openai
{
	using fake_services::Fault;
	using fake_services::Part;
	using fake_services::Recorded;

	class FakeOpenAi
	{
	public:
		explicit FakeOpenAi(std::string record_path = std::string());
		~FakeOpenAi();

		int Start(int port = 0);
		void Stop();
		std::string BaseUrl() const;

		void AddFault(Fault fault);
		// Images answered per request: at most this many, whatever "n" asks (default: all of "n").
		void SetMaxImages(int max_images);

		// With the gate closed, each request waits (after it is recorded, unless a fault answers it) until Release
		// lets one through.
		void CloseGate();
		void Release(int count = 1);

		std::vector<Recorded> Requests() const;
		std::vector<Recorded> RequestsMatching(const std::string& match) const;

		static std::string MakePng(int width, int height);

	private:
		void WaitAtGate();
		void Reply(int n, httplib::Response& res);

		fake_services::FakeServiceHost host_;
		mutable std::mutex mutex_;
		int max_images_ = -1;
		bool gated_ = false;
		int passes_ = 0;
		std::condition_variable gate_;
	};
}
