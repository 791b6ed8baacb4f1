// A loopback stand-in for the fal queue, storage and file host, speaking their HTTP/JSON wire format, on the
// shared fake-service host: faults are scripted per request; every request is recorded (and, with a record path,
// appended as NDJSON without the key).
#pragma once

#include "FakeServiceHost.h"

#include <nlohmann/json.hpp>

#include <condition_variable>
#include <map>
#include <mutex>
#include <string>
#include <vector>

namespace fake_fal
{
	using fake_services::Fault;
	using fake_services::Recorded;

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
		// The status object that requests to a model path containing `model_match` end with, in place of
		// COMPLETED (for example {"status":"FAILED","error":"..."}).
		void SetFinalStatus(const std::string& model_match, nlohmann::json status);
		// While held, uploads to storage wait (a slow upload) until ReleaseUploads; UploadsWaiting counts those
		// that arrived and wait.
		void HoldUploads();
		void ReleaseUploads();
		int UploadsWaiting() const;
		// Ids of the requests a cancel reached while they were still under way.
		std::vector<std::string> CanceledRequests() const;

		std::vector<Recorded> Requests() const;
		// Requests whose "METHOD path" contains `match`.
		std::vector<Recorded> RequestsMatching(const std::string& match) const;
		// The JSON bodies submitted to model paths containing `model_match`.
		std::vector<nlohmann::ordered_json> Submissions(const std::string& model_match) const;

		// A small valid RGBA PNG and a JPEG header, as the file host serves them. Padding adds an ancillary
		// chunk of that many bytes, for a large file.
		static std::string MakePng(int width, int height, size_t padding = 0);
		static std::string JpegBytes();

	private:
		void Handle(const httplib::Request& req, httplib::Response& res);
		nlohmann::json ResultFor(const std::string& model_path, const nlohmann::json& input, const std::string& id);

		struct Job
		{
			std::string model_path;
			nlohmann::json input;
			int polls = 0;
			bool canceled = false;
		};

		fake_services::FakeServiceHost host_;
		mutable std::mutex mutex_;
		std::map<std::string, Job> jobs_;
		std::map<std::string, std::string> files_;
		std::vector<std::pair<std::string, nlohmann::json>> results_;
		std::vector<std::pair<std::string, nlohmann::json>> final_statuses_;
		std::condition_variable uploads_released_;
		bool hold_uploads_ = false;
		int uploads_waiting_ = 0;
		int polls_before_complete_ = 1;
		bool never_complete_ = false;
		int next_id_ = 1;
	};
}
