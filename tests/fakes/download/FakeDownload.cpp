#include "FakeDownload.h"

#include <httplib.h>

#include <chrono>
#include <thread>

namespace fake_download
{
	FakeDownload::FakeDownload(std::string LogPath)
		: Host(std::move(LogPath))
	{
		Host.Get("", ".*", [this](const httplib::Request& Req, httplib::Response& Res) { Answer(Req, Res); });
	}

	FakeDownload::~FakeDownload()
	{
		Stop();
	}

	void FakeDownload::Answer(const httplib::Request& Req, httplib::Response& Res)
	{
		File Served;
		{
			std::lock_guard<std::mutex> Lock(Mutex);
			auto Found = Files.find(Req.path);
			if (Found == Files.end() || Found->second.How == Mode::NotFound)
			{
				Res.status = 404;
				Res.set_content("not found\n", "text/plain");
				return;
			}
			Served = Found->second;
		}
		auto Body = std::make_shared<std::string>(std::move(Served.Body));
		const Mode How = Served.How;
		const size_t Piece = Served.TrickleBytes > 0 ? Served.TrickleBytes : 4096;
		const int PauseMs = Served.TrickleMs;
		const size_t CutAfter = Served.CutAfter;
		Res.status = 200;
		Res.set_content_provider(Body->size(), "application/zip",
			[this, Body, How, Piece, PauseMs, CutAfter](size_t Offset, size_t Length, httplib::DataSink& Sink)
			{
				if (How == Mode::CutOff || How == Mode::Stall)
				{
					if (Offset < CutAfter)
					{
						Sink.write(Body->data() + Offset, std::min(Length, CutAfter - Offset));
						return true;
					}
					if (How == Mode::Stall)
					{
						std::unique_lock<std::mutex> Lock(Mutex);
						const unsigned Seen = Releases;
						++StalledNow;
						StallChanged.notify_all();
						StallChanged.wait(Lock, [this, Seen]() { return Releases != Seen; });
						--StalledNow;
					}
					return false;
				}
				const size_t Count = How == Mode::Trickle ? std::min(Length, Piece) : Length;
				Sink.write(Body->data() + Offset, Count);
				if (How == Mode::Trickle && PauseMs > 0)
				{
					std::this_thread::sleep_for(std::chrono::milliseconds(PauseMs));
				}
				return true;
			});
	}

	int FakeDownload::Start(int Port)
	{
		return Host.Start(Port);
	}

	void FakeDownload::Stop()
	{
		ReleaseStalls();
		Host.Stop();
	}

	std::string FakeDownload::BaseUrl() const
	{
		return Host.BaseUrl();
	}

	void FakeDownload::Serve(const std::string& Path, File Served)
	{
		std::lock_guard<std::mutex> Lock(Mutex);
		Files[Path] = std::move(Served);
	}

	std::vector<std::string> FakeDownload::Requests() const
	{
		std::vector<std::string> Lines;
		for (const fake_services::Recorded& Request : Host.Requests())
		{
			Lines.push_back(Request.method + " " + Request.path);
		}
		return Lines;
	}

	int FakeDownload::Stalled() const
	{
		std::lock_guard<std::mutex> Lock(Mutex);
		return StalledNow;
	}

	void FakeDownload::ReleaseStalls()
	{
		std::lock_guard<std::mutex> Lock(Mutex);
		++Releases;
		StallChanged.notify_all();
	}
}
