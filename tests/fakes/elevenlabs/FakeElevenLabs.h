// A loopback stand-in for the ElevenLabs HTTP API, speaking its wire format: account subscription,
// audio generation by output_format, voice design, cloning, listing, deletion and stem archives.
// Every request is recorded (and, with a record path, appended as NDJSON without the key header).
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

namespace fake_elevenlabs
{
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
		// The request target as sent: path and query, not decoded.
		std::string target;
		std::string path;
		std::map<std::string, std::string> headers;
		std::string body;
		std::vector<Part> parts;
	};

	// Answers the next `times` requests whose "METHOD path" contains `match`, in place of the normal reply.
	struct Fault
	{
		std::string match;
		int status = 500;
		std::string body;
		std::string content_type = "application/json";
		int times = 1;
	};

	struct Options
	{
		std::string tier = "creator";
		bool refuse_lossless = false;
		std::string record_path;
	};

	class FakeElevenLabs
	{
	public:
		explicit FakeElevenLabs(Options options = Options());
		~FakeElevenLabs();

		int Start(int port = 0);
		void Stop();
		std::string BaseUrl() const;

		void SetTier(const std::string& tier);
		void SetRefuseLossless(bool refuse);
		void AddFault(Fault fault);
		// Replaces the stem archive's entries (name -> bytes) for the next stem requests.
		void SetStemFiles(std::vector<std::pair<std::string, std::string>> files);
		// Holds replies to paths containing `match` until Release() (for shut-down tests).
		void Hold(const std::string& match);
		void Release();

		std::vector<Recorded> Requests() const;
		std::vector<Recorded> RequestsMatching(const std::string& match) const;

		// Raw audio for an output_format code, as the service delivers it.
		static std::string AudioFor(const std::string& format, int channels);
		static std::string MakeZip(const std::vector<std::pair<std::string, std::string>>& files);
		static std::string Mp3Frames(int frames);

	private:
		void Handle(const httplib::Request& req, httplib::Response& res);
		void Record(const httplib::Request& req);

		std::unique_ptr<httplib::Server> server_;
		std::thread thread_;
		int port_ = 0;
		Options options_;
		mutable std::mutex mutex_;
		std::vector<Fault> faults_;
		std::vector<Recorded> requests_;
		std::vector<std::pair<std::string, std::string>> stem_files_;
		std::string hold_match_;
		bool released_ = true;
		int next_voice_ = 1;
	};
}
