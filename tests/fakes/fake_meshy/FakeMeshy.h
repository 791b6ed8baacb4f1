// A loopback stand-in for the Meshy API and its file host, speaking its HTTP/JSON wire format: tasks are
// submitted with POST /openapi/v1/<kind> and polled with GET /openapi/v1/<kind>/<id>; result files are
// served under /files/. On the shared fake-service host: faults are scripted per request (a fault's
// body_contains narrows it to matching bodies); every request is recorded (and, with a record path, appended as
// NDJSON without the key).
#pragma once

#include "FakeServiceHost.h"

#include <nlohmann/json.hpp>

#include <map>
#include <mutex>
#include <string>
#include <vector>

namespace fake_meshy
{
	using fake_services::Fault;
	using fake_services::Recorded;

	class FakeMeshy
	{
	public:
		explicit FakeMeshy(std::string record_path = std::string());
		~FakeMeshy();

		int Start(int port = 0);
		void Stop();
		std::string BaseUrl() const;

		void AddFault(Fault fault);
		// Polls that answer PENDING and IN_PROGRESS before the terminal status (default 2).
		void SetPollsBeforeDone(int polls);
		// Tasks of kinds containing `kind_match` end FAILED with this message.
		void FailTasks(const std::string& kind_match, const std::string& message);
		// Tasks of kinds containing `kind_match` report these consumed credits (default: none reported).
		void SetConsumedCredits(const std::string& kind_match, int credits);
		// Fields merged into the finished task of kinds containing `kind_match`.
		void SetTaskFields(const std::string& kind_match, nlohmann::json fields);
		// The animation library reply: "array", "result", "data" or any other text (an object of neither).
		void SetLibraryShape(const std::string& shape);
		// Replaces a served file.
		void SetFile(const std::string& name, std::string bytes);

		std::vector<Recorded> Requests() const;
		std::vector<Recorded> RequestsMatching(const std::string& match) const;
		// The JSON bodies posted to paths ending in /openapi/v1/<kind>.
		std::vector<nlohmann::ordered_json> Submissions(const std::string& kind) const;

		static nlohmann::json LibraryEntries();

	private:
		void Handle(const httplib::Request& req, httplib::Response& res);
		nlohmann::json FinishedTask(const std::string& kind, const std::string& id);

		struct Task
		{
			std::string kind;
			int polls = 0;
		};

		fake_services::FakeServiceHost host_;
		mutable std::mutex mutex_;
		std::map<std::string, Task> tasks_;
		std::map<std::string, std::string> files_;
		std::vector<std::pair<std::string, std::string>> failures_;
		std::vector<std::pair<std::string, int>> credits_;
		std::vector<std::pair<std::string, nlohmann::json>> fields_;
		std::string library_shape_ = "array";
		int polls_before_done_ = 2;
		int next_id_ = 1;
	};
}
