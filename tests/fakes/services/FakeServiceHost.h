// One loopback HTTP server that hosts the fakes of several online services at once, each under its own path
// prefix ("/polyhaven", "/sketchfab", ...), so a test or the demo starts one process and points each client's
// base address at http://127.0.0.1:<port>/<service>. Every request is recorded (and appended as NDJSON when a
// record path is given); faults are scripted per request, in process or through the /_control routes.
#pragma once

#include <nlohmann/json.hpp>

#include <functional>
#include <future>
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

namespace fake_services
{
	// Answers the next `times` requests whose "METHOD path" contains `match`, in place of the route's reply.
	// `drop_connection` sends the headers of a longer body and closes the connection mid-reply.
	struct Fault
	{
		std::string match;
		int status = 500;
		std::map<std::string, std::string> headers;
		std::string body;
		std::string content_type = "application/json";
		int times = 1;
		bool drop_connection = false;
		// Only requests whose body contains this (when set).
		std::string body_contains;
		// Lets this many matching requests through to the route first.
		int skip = 0;
		// When set, the reply waits until this is ready: a test decides when a request's answer arrives.
		std::shared_future<void> hold_until;
	};

	// HTTP header names compare without case: a lookup of "authorization" finds "Authorization".
	struct HeaderNameLess
	{
		bool operator()(const std::string& a, const std::string& b) const;
	};
	using HeaderMap = std::map<std::string, std::string, HeaderNameLess>;

	// One part of a multipart/form-data body.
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
		std::map<std::string, std::string> query;
		HeaderMap headers;
		std::string body;
		// The request target as sent: path and query, not decoded.
		std::string target;
		// Multipart bodies: the parts, in the order sent for PostMultipart routes, by name for the others.
		std::vector<Part> parts;
	};

	using Handler = std::function<void(const httplib::Request&, httplib::Response&)>;

	class FakeServiceHost
	{
	public:
		explicit FakeServiceHost(std::string record_path = std::string());
		~FakeServiceHost();
		FakeServiceHost(const FakeServiceHost&) = delete;
		FakeServiceHost& operator=(const FakeServiceHost&) = delete;

		// `prefix` is the service's mount ("/polyhaven", or "" for the root); `pattern` is a regular expression
		// for the rest of the path, matched whole (capture groups reach the handler in req.matches).
		// Register routes before Start.
		void Get(const std::string& prefix, const std::string& pattern, Handler handler);
		void Post(const std::string& prefix, const std::string& pattern, Handler handler);
		void Put(const std::string& prefix, const std::string& pattern, Handler handler);
		void Delete(const std::string& prefix, const std::string& pattern, Handler handler);
		// A POST route whose multipart parts are recorded in the order sent; the handler sees them in req.files.
		void PostMultipart(const std::string& prefix, const std::string& pattern, Handler handler);

		// Listens on 127.0.0.1 (port 0 picks one); returns the port, or -1.
		int Start(int port = 0);
		void Stop();
		int Port() const { return port_; }
		std::string BaseUrl() const;
		std::string ServiceUrl(const std::string& prefix) const { return BaseUrl() + prefix; }

		void AddFault(Fault fault);
		void ClearFaults();
		// A header (an API key) whose value the record file and /_control/requests never show; the in-process
		// record keeps it so tests can check what was sent.
		void HideHeader(const std::string& name);
		std::vector<Recorded> Requests() const;
		// Requests whose "METHOD path" contains `match`.
		std::vector<Recorded> RequestsMatching(const std::string& match) const;

		// Where route sets read fixture files from (the source tree's fixtures folder unless set).
		void SetFixtureDir(std::string dir) { fixture_dir_ = std::move(dir); }
		const std::string& FixtureDir() const { return fixture_dir_; }

		// For route sets that keep state across requests (jobs, single-use codes).
		std::mutex& StateMutex() { return state_mutex_; }

	private:
		Handler Wrap(Handler handler);
		void Record(const httplib::Request& req, std::vector<Part> parts = {});
		nlohmann::json Shown(const Recorded& r) const;
		bool ApplyFault(const httplib::Request& req, httplib::Response& res);
		void InstallControlRoutes();

		std::unique_ptr<httplib::Server> server_;
		std::thread thread_;
		int port_ = 0;
		std::string record_path_;
		std::string fixture_dir_;
		mutable std::mutex mutex_;
		std::mutex state_mutex_;
		std::vector<Fault> faults_;
		std::vector<Recorded> requests_;
		std::vector<std::string> hidden_headers_;
	};

	// Fault from its JSON form (the /_control/fault body): match, status, body (string or JSON), content_type,
	// headers, times, drop_connection, body_contains, skip.
	Fault FaultFromJson(const nlohmann::json& j);
	nlohmann::json RecordedToJson(const Recorded& r);
}
