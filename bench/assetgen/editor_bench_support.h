// What the editor benches share: a free loopback port, the resident memory of a process, one MCP tool call,
// the watch over a job (memory, /health and dravik_get_async_job, apart for its download and for what
// follows), a load that keeps every core busy while a job is watched, MiB for the printed figures, and the
// editor program (DRAVIK_BENCH_EDITOR runs another build of it, such as an earlier one for a comparison).
#pragma once

#include "child_process.h"

#include <httplib.h>
#include <nlohmann/json.hpp>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <chrono>
#include <fstream>
#include <functional>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

namespace editor_bench
{
	inline int FreePort()
	{
		const int Socket = ::socket(AF_INET, SOCK_STREAM, 0);
		sockaddr_in Address{};
		Address.sin_family = AF_INET;
		Address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
		socklen_t Length = sizeof(Address);
		int Port = 0;
		if (::bind(Socket, reinterpret_cast<sockaddr*>(&Address), sizeof(Address)) == 0
			&& ::getsockname(Socket, reinterpret_cast<sockaddr*>(&Address), &Length) == 0)
		{
			Port = ntohs(Address.sin_port);
		}
		::close(Socket);
		return Port;
	}

	// VmRSS of the process in bytes; 0 once it is gone.
	inline long long ResidentBytes(int Pid)
	{
		std::ifstream Status("/proc/" + std::to_string(Pid) + "/status");
		std::string Line;
		while (std::getline(Status, Line))
		{
			if (Line.rfind("VmRSS:", 0) == 0)
			{
				return std::stoll(Line.substr(6)) * 1024;
			}
		}
		return 0;
	}

	// One MCP tools/call; the tool's text reply parsed as JSON, or nothing.
	inline std::optional<nlohmann::json> CallTool(httplib::Client& Client, const std::string& Tool, const nlohmann::json& Arguments)
	{
		static int Id = 1;
		const nlohmann::json Request = {{"jsonrpc", "2.0"}, {"id", Id++}, {"method", "tools/call"}, {"params", {{"name", Tool}, {"arguments", Arguments}}}};
		const httplib::Result Reply = Client.Post("/mcp", {{"Accept", "application/json, text/event-stream"}}, Request.dump(), "application/json");
		if (!Reply || Reply->status != 200)
		{
			return std::nullopt;
		}
		std::string Body = Reply->body;
		// An event-stream answer carries the message on its data line.
		const size_t Data = Body.find("data: ");
		if (Data != std::string::npos)
		{
			Body = Body.substr(Data + 6, Body.find('\n', Data) - Data - 6);
		}
		const nlohmann::json Message = nlohmann::json::parse(Body, nullptr, false);
		if (!Message.is_object() || !Message.contains("result"))
		{
			return std::nullopt;
		}
		const nlohmann::json Text = nlohmann::json::parse(Message["result"]["content"][0].value("text", std::string()), nullptr, false);
		return Text.is_discarded() ? std::nullopt : std::optional<nlohmann::json>(Text);
	}

	// The editor the bench starts: the one built beside it, or DRAVIK_BENCH_EDITOR when set.
	inline std::string EditorProgram(const char* Built)
	{
		const char* Other = std::getenv("DRAVIK_BENCH_EDITOR");
		return Other && *Other ? std::string(Other) : std::string(Built);
	}

	inline double MiB(long long Bytes)
	{
		return static_cast<double>(Bytes) / (1024.0 * 1024.0);
	}

	using Clock = std::chrono::steady_clock;

	// Keeps every core of the machine busy while it lives, one spinning thread per core, so the editor's
	// answers are timed on a machine as loaded as the bench can make it (DRAVIK_BENCH_NO_LOAD set: no load, for
	// a comparison).
	class FMachineLoad
	{
	public:
		FMachineLoad()
		{
			const char* NoLoad = std::getenv("DRAVIK_BENCH_NO_LOAD");
			const unsigned Cores = NoLoad && *NoLoad ? 0u : std::max(1u, std::thread::hardware_concurrency());
			for (unsigned Core = 0; Core < Cores; ++Core)
			{
				Threads.emplace_back([this] {
					volatile unsigned long long Work = 0;
					while (!bStop.load(std::memory_order_relaxed))
					{
						Work = Work * 6364136223846793005ull + 1442695040888963407ull;
					}
				});
			}
		}
		~FMachineLoad()
		{
			bStop = true;
			for (std::thread& Thread : Threads)
			{
				Thread.join();
			}
		}
		FMachineLoad(const FMachineLoad&) = delete;
		FMachineLoad& operator=(const FMachineLoad&) = delete;

		size_t Spinners() const { return Threads.size(); }

	private:
		std::atomic<bool> bStop{false};
		std::vector<std::thread> Threads;
	};

	// True once the editor answers /health; false when it exited or did not within two minutes.
	inline bool WaitForHealth(httplib::Client& Client, const std::function<bool()>& Exited)
	{
		const Clock::time_point Limit = Clock::now() + std::chrono::seconds(120);
		while (!Exited() && Clock::now() < Limit)
		{
			const httplib::Result Health = Client.Get("/health");
			if (Health && Health->status == 200)
			{
				return true;
			}
			std::this_thread::sleep_for(std::chrono::milliseconds(100));
		}
		return false;
	}

	// The memory before a call: the highest of a second's samples, once the editor has settled.
	inline long long SettledResidentBytes(int Pid)
	{
		long long Before = 0;
		for (int Sample = 0; Sample < 20; ++Sample)
		{
			Before = std::max(Before, ResidentBytes(Pid));
			std::this_thread::sleep_for(std::chrono::milliseconds(50));
		}
		return Before;
	}

	// What a watched job did to the editor. Phase 0 lasts until Downloaded says so, phase 1 after.
	struct JobWatch
	{
		long long Peak = 0;
		// The peak while the download ran.
		long long DownloadPeak = 0;
		double WorstHealthMs[2] = {0.0, 0.0};
		int Probes[2] = {0, 0};
		// The slowest dravik_get_async_job answer.
		double WorstPollMs = 0.0;
		double DownloadSeconds = 0.0;
		double Seconds = 0.0;
		std::string Status = "running";
		std::string Error;
	};

	// Watches a job until it ends (or ten minutes pass): one thread samples the editor's memory every 10 ms,
	// one times /health, and this one times dravik_get_async_job every 250 ms, each on its own connection, so
	// a held answer delays none of the others. The download phase ends the first time Downloaded says so (a
	// staging file that is removed once imported counts).
	inline JobWatch WatchJob(int Port, int Pid, const std::function<bool()>& Exited, const std::string& JobId, long long Before,
		const std::function<bool()>& Downloaded)
	{
		JobWatch Watch;
		const Clock::time_point Started = Clock::now();
		std::atomic<bool> bDone{false};
		std::atomic<bool> bDownloaded{false};
		std::atomic<long long> Peak{Before};
		std::atomic<long long> DownloadPeak{Before};
		std::atomic<long long> DownloadedAtMs{-1};
		std::thread Sampler([&] {
			while (!bDone)
			{
				if (!bDownloaded && Downloaded())
				{
					DownloadedAtMs = std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - Started).count();
					bDownloaded = true;
				}
				const long long Now = ResidentBytes(Pid);
				Peak = std::max(Peak.load(), Now);
				if (!bDownloaded)
				{
					DownloadPeak = std::max(DownloadPeak.load(), Now);
				}
				std::this_thread::sleep_for(std::chrono::milliseconds(10));
			}
		});
		std::thread Health([&] {
			httplib::Client Probe("127.0.0.1", Port);
			Probe.set_read_timeout(120, 0);
			while (!bDone)
			{
				const int Phase = bDownloaded ? 1 : 0;
				const Clock::time_point Asked = Clock::now();
				const httplib::Result Answer = Probe.Get("/health");
				const double Ms = std::chrono::duration<double, std::milli>(Clock::now() - Asked).count();
				++Watch.Probes[Phase];
				Watch.WorstHealthMs[Phase] = std::max(Watch.WorstHealthMs[Phase], Answer && Answer->status == 200 ? Ms : 120000.0);
				std::this_thread::sleep_for(std::chrono::milliseconds(20));
			}
		});
		httplib::Client Client("127.0.0.1", Port);
		Client.set_read_timeout(120, 0);
		const Clock::time_point Limit = Clock::now() + std::chrono::seconds(600);
		while (Clock::now() < Limit && !Exited())
		{
			const Clock::time_point Polled = Clock::now();
			const std::optional<nlohmann::json> Job = CallTool(Client, "dravik_get_async_job", {{"job_id", JobId}});
			Watch.WorstPollMs = std::max(Watch.WorstPollMs, std::chrono::duration<double, std::milli>(Clock::now() - Polled).count());
			Watch.Status = Job ? Job->value("status", std::string("unknown")) : std::string("unknown");
			if (Job && Job->contains("error") && (*Job)["error"].is_string())
			{
				Watch.Error = (*Job)["error"];
			}
			if (Watch.Status == "completed" || Watch.Status == "failed" || Watch.Status == "cancelled")
			{
				break;
			}
			std::this_thread::sleep_for(std::chrono::milliseconds(250));
		}
		bDone = true;
		Sampler.join();
		Health.join();
		Watch.Peak = Peak;
		Watch.DownloadPeak = DownloadPeak;
		Watch.DownloadSeconds = DownloadedAtMs < 0 ? 0.0 : static_cast<double>(DownloadedAtMs) / 1000.0;
		Watch.Seconds = std::chrono::duration<double>(Clock::now() - Started).count();
		return Watch;
	}

	// A watched job's figures: the header line (and the load, when there was one), then the peak growth over the
	// memory Before, as a ratio of the result's ResultBytes, while it downloaded and in all, and the slowest
	// /health and dravik_get_async_job answers. The goals: growth under three times the result, every /health
	// answer within 1 s.
	inline void PrintWatch(const char* What, const JobWatch& Watch, long long Before, size_t ResultBytes, const FMachineLoad* Load = nullptr)
	{
		const double Size = static_cast<double>(ResultBytes);
		std::printf("%s with a %zu MB result: job %s after %.1f s%s%s\n", What, ResultBytes / (1000 * 1000), Watch.Status.c_str(), Watch.Seconds,
			Watch.Error.empty() ? "" : ": ", Watch.Error.c_str());
		if (Load)
		{
			std::printf("  machine kept busy by %zu spinning threads (one per core; none with DRAVIK_BENCH_NO_LOAD)\n", Load->Spinners());
		}
		std::printf("  editor resident memory before: %.0f MiB\n", MiB(Before));
		std::printf("  peak growth while it downloaded: %.0f MiB = %.2fx the result\n", MiB(Watch.DownloadPeak - Before),
			static_cast<double>(Watch.DownloadPeak - Before) / Size);
		std::printf("  peak growth through import and save: %.0f MiB = %.2fx the result (goal: under 3x)\n", MiB(Watch.Peak - Before),
			static_cast<double>(Watch.Peak - Before) / Size);
		std::printf("  /health while it downloaded (%.1f s): worst %.0f ms over %d answers (goal: within 1000 ms)\n", Watch.DownloadSeconds,
			Watch.WorstHealthMs[0], Watch.Probes[0]);
		std::printf("  /health while it was imported and saved: worst %.0f ms over %d answers (goal: within 1000 ms)\n", Watch.WorstHealthMs[1],
			Watch.Probes[1]);
		std::printf("  over the whole job: /health worst %.0f ms (goal: within 1000 ms), dravik_get_async_job worst %.0f ms\n",
			std::max(Watch.WorstHealthMs[0], Watch.WorstHealthMs[1]), Watch.WorstPollMs);
	}

	// Waits for the editor, takes its settled memory (OutBefore) and queues the job; its id, or empty after
	// saying why on stderr.
	inline std::string QueueJob(httplib::Client& Client, e2e::child_process& Editor, const char* Bench, const std::string& Tool,
		const nlohmann::json& Arguments, long long& OutBefore)
	{
		Client.set_read_timeout(60, 0);
		if (!WaitForHealth(Client, [&Editor] { return Editor.exited(); }))
		{
			std::fprintf(stderr, "%s: the editor did not start\n%s\n", Bench, Editor.stderr_text().c_str());
			return std::string();
		}
		OutBefore = SettledResidentBytes(Editor.pid());
		const std::optional<nlohmann::json> Queued = CallTool(Client, Tool, Arguments);
		if (!Queued || !Queued->contains("job_id"))
		{
			std::fprintf(stderr, "%s: the job was not queued\n%s\n", Bench, Editor.stderr_text().c_str());
			return std::string();
		}
		return (*Queued)["job_id"];
	}
}
