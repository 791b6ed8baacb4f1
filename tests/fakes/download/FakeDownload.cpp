#include "FakeDownload.h"

#include <httplib.h>

#include <chrono>
#include <fstream>

namespace fake_download
{
	FakeDownload::FakeDownload(std::string LogPath)
		: Server(std::make_unique<httplib::Server>())
		, LogFile(std::move(LogPath))
	{
	}

	FakeDownload::~FakeDownload()
	{
		Stop();
	}

	void FakeDownload::Log(const std::string& Line)
	{
		std::lock_guard<std::mutex> Lock(Mutex);
		Seen.push_back(Line);
		if (!LogFile.empty())
		{
			std::ofstream(LogFile, std::ios::app) << Line << "\n";
		}
	}

	int FakeDownload::Start(int Port)
	{
		Server->Get(".*", [this](const httplib::Request& Req, httplib::Response& Res)
		{
			Log("GET " + Req.path);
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
		});
		BoundPort = Port == 0 ? Server->bind_to_any_port("127.0.0.1") : (Server->bind_to_port("127.0.0.1", Port) ? Port : -1);
		if (BoundPort <= 0)
		{
			return BoundPort;
		}
		Thread = std::thread([this]() { Server->listen_after_bind(); });
		while (!Server->is_running())
		{
			std::this_thread::sleep_for(std::chrono::milliseconds(1));
		}
		return BoundPort;
	}

	void FakeDownload::Stop()
	{
		ReleaseStalls();
		if (Thread.joinable())
		{
			Server->stop();
			Thread.join();
		}
	}

	std::string FakeDownload::BaseUrl() const
	{
		return "http://127.0.0.1:" + std::to_string(BoundPort);
	}

	void FakeDownload::Serve(const std::string& Path, File Served)
	{
		std::lock_guard<std::mutex> Lock(Mutex);
		Files[Path] = std::move(Served);
	}

	std::vector<std::string> FakeDownload::Requests() const
	{
		std::lock_guard<std::mutex> Lock(Mutex);
		return Seen;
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
