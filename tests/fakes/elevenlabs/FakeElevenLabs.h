// A loopback stand-in for the ElevenLabs HTTP API, speaking its wire format: account subscription,
// audio generation by output_format, voice design, cloning, listing, deletion and stem archives.
// On the shared fake-service host: faults are scripted per request; every request is recorded (and, with a
// record path, appended as NDJSON without the key header).
#pragma once

#include "FakeServiceHost.h"

#include <mutex>
#include <string>
#include <vector>

namespace fake_elevenlabs
{
	using fake_services::Fault;
	using fake_services::Part;
	using fake_services::Recorded;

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

		fake_services::FakeServiceHost host_;
		Options options_;
		mutable std::mutex mutex_;
		std::vector<std::pair<std::string, std::string>> stem_files_;
		std::string hold_match_;
		bool released_ = true;
		int next_voice_ = 1;
	};
}
