// A loopback stand-in for the OpenAI Images API, speaking its HTTP/JSON wire format:
// POST /v1/images/generations (JSON, n ≤ 10, images as data[].b64_json) and POST /v1/images/edits
// (multipart/form-data, whose parts are recorded in order with their names, file names and types).
// Errors answer {"error":{"message"}}; faults are scripted per request.
#pragma once

#include <nlohmann/json.hpp>

#include <condition_variable>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace httplib
{
	class Server;
	struct Request;
	struct Response;
}

namespace fake_openai
{
	// Answers the next `times` requests whose "METHOD path" contains `match` in place of the normal reply.
	struct Fault
	{
		std::string match;
		int status = 500;
		std::string body;
		std::string content_type = "application/json";
		int times = 1;
		// Skips this many matching requests before answering.
		int skip = 0;
	};

	struct Part
	{
		std::string name;
		std::string filename;
		std::string content_type;
		std::string content;
	};

	struct Recorded
	{
		std::string method;
		std::string path;
		std::map<std::string, std::string> headers;
		std::string body;
		std::vector<Part> parts;
	};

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

		// With the gate closed, each request waits (after it is recorded) until Release lets one through.
		void CloseGate();
		void Release(int count = 1);

		std::vector<Recorded> Requests() const;
		std::vector<Recorded> RequestsMatching(const std::string& match) const;

		static std::string MakePng(int width, int height);

	private:
		void Record(Recorded recorded);
		bool ApplyFault(const std::string& key, httplib::Response& res);
		void WaitAtGate();
		void Reply(const std::string& key, int n, httplib::Response& res);

		std::unique_ptr<httplib::Server> server_;
		std::thread thread_;
		int port_ = 0;
		std::string record_path_;
		mutable std::mutex mutex_;
		std::vector<Fault> faults_;
		std::vector<Recorded> requests_;
		int max_images_ = -1;
		bool gated_ = false;
		int passes_ = 0;
		std::condition_variable gate_;
	};
}
