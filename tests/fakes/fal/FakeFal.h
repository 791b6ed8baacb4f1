// A loopback stand-in for the fal queue, storage and file host, speaking their HTTP/JSON wire format.
// Faults are scripted per request; every request is recorded (and, with a record path, appended as NDJSON).
#pragma once

#include <nlohmann/json.hpp>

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

namespace fake_fal
{
	// Answers the next `times` requests whose "METHOD path" contains `match`, in place of the normal reply.
	struct Fault
	{
		std::string match;
		int status = 500;
		std::map<std::string, std::string> headers;
		std::string body;
		std::string content_type = "application/json";
		int times = 1;
	};

	struct Recorded
	{
		std::string method;
		std::string path;
		std::string query;
		std::map<std::string, std::string> headers;
		std::string body;
	};

	class FakeFal
	{
	public:
		explicit FakeFal(std::string record_path = std::string());
		~FakeFal();

		// Listens on 127.0.0.1 (port 0 picks one); returns the port.
		int Start(int port = 0);
		void Stop();
		std::string BaseUrl() const;

		void AddFault(Fault fault);
		// Status replies before COMPLETED for each request (default 1: one IN_PROGRESS, then COMPLETED).
		void SetPollsBeforeComplete(int polls);
		// Status stays IN_PROGRESS for ever.
		void SetNeverComplete(bool never);
		// Replaces the result of every request to a model path containing `model_match`.
		void SetResult(const std::string& model_match, nlohmann::json result);

		std::vector<Recorded> Requests() const;
		// Requests whose "METHOD path" contains `match`.
		std::vector<Recorded> RequestsMatching(const std::string& match) const;
		// The JSON bodies submitted to model paths containing `model_match`.
		std::vector<nlohmann::ordered_json> Submissions(const std::string& model_match) const;

		// A small valid RGBA PNG and a JPEG header, as the file host serves them.
		static std::string MakePng(int width, int height);
		static std::string JpegBytes();

	private:
		void Handle(const httplib::Request& req, httplib::Response& res);
		bool ApplyFault(const std::string& key, httplib::Response& res);
		void Record(const httplib::Request& req);
		nlohmann::json ResultFor(const std::string& model_path, const nlohmann::json& input, const std::string& id);

		struct Job
		{
			std::string model_path;
			nlohmann::json input;
			int polls = 0;
		};

		std::unique_ptr<httplib::Server> server_;
		std::thread thread_;
		int port_ = 0;
		std::string record_path_;
		mutable std::mutex mutex_;
		std::vector<Fault> faults_;
		std::vector<Recorded> requests_;
		std::map<std::string, Job> jobs_;
		std::map<std::string, std::string> files_;
		std::vector<std::pair<std::string, nlohmann::json>> results_;
		int polls_before_complete_ = 1;
		bool never_complete_ = false;
		int next_id_ = 1;
	};
}
