// The editor while a large generation result comes in: the stand-in editor on a copy of the example project,
// fal on a loopback fake in this process whose remove_background cut-out is a 100 MB PNG. While the job runs,
// the editor's resident memory is sampled from /proc and /health is timed; the bench prints the peak growth
// over the memory before the call and the slowest /health answer, apart for the download (until the cut-out
// file is whole in the job's staging folder) and for the import and save that follow on the game thread. The
// goals: growth under 400 MB, every /health answer within 1 s. The stand-in saves a package as one JSON text
// with its texture source in Base64, far slower than the engine's binary bulk data: the import and save
// figure measures that stand-in more than the plug-in.
#include "FakeFal.h"
#include "child_process.h"

#include <httplib.h>
#include <nlohmann/json.hpp>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <thread>

#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

namespace
{
	namespace fs = std::filesystem;
	using Clock = std::chrono::steady_clock;

	constexpr size_t ResultBytes = 100u * 1000 * 1000;

	int FreePort()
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
	long long ResidentBytes(int Pid)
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
	std::optional<nlohmann::json> CallTool(httplib::Client& Client, const std::string& Tool, const nlohmann::json& Arguments)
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

	double MiB(long long Bytes)
	{
		return static_cast<double>(Bytes) / (1024.0 * 1024.0);
	}
}

int main()
{
	fake_fal::FakeFal Fake;
	Fake.AddFault({"GET /files/cutout.png", 200, {}, fake_fal::FakeFal::MakePng(64, 64, ResultBytes), "image/png"});
	const int FalPort = Fake.Start();
	const std::string FalUrl = "http://127.0.0.1:" + std::to_string(FalPort);

	e2e::temp_folder Root("dravik-large-result-bench");
	const fs::path Source = fs::path(LARGE_RESULT_BENCH_PROJECT).parent_path();
	const fs::path Copy = Root.path() / Source.filename();
	fs::copy(Source, Copy, fs::copy_options::recursive);
	std::ofstream(Copy / "Config" / "DefaultDravik.ini", std::ios::app) << "\nbAssetGenEnabled=True\nbVideoGenEnabled=True\n";
	fs::create_directories(Copy / "Saved" / "Config" / "LinuxEditor");
	std::ofstream(Copy / "Saved" / "Config" / "LinuxEditor" / "EditorPerProjectUserSettings.ini")
		<< "[/Script/TessaronCore.TessaronSettingsUserSecrets]\nFalApiKey=fal-bench-key\n";

	const int Port = FreePort();
	e2e::child_process Editor(e2e::launch_options{LARGE_RESULT_BENCH_EDITOR,
		{"--project", (Copy / fs::path(LARGE_RESULT_BENCH_PROJECT).filename()).string(), "--port", std::to_string(Port)},
		e2e::current_environment({{"HOME", Root.path().string()}, {"LOCALAPPDATA", (Root.path() / "localappdata").string()},
			{"DRAVIK_FAL_QUEUE_URL", FalUrl}, {"DRAVIK_FAL_REST_URL", FalUrl}}),
		{}});

	httplib::Client Client("127.0.0.1", Port);
	Client.set_read_timeout(60, 0);
	const Clock::time_point StartLimit = Clock::now() + std::chrono::seconds(120);
	while (true)
	{
		const httplib::Result Health = Client.Get("/health");
		if (Health && Health->status == 200)
		{
			break;
		}
		if (Editor.exited() || Clock::now() > StartLimit)
		{
			std::fprintf(stderr, "large_result_bench: the editor did not start\n%s\n", Editor.stderr_text().c_str());
			return 1;
		}
		std::this_thread::sleep_for(std::chrono::milliseconds(100));
	}

	// The memory before the call: the highest of a second's samples, once the editor has settled.
	long long Before = 0;
	for (int Sample = 0; Sample < 20; ++Sample)
	{
		Before = std::max(Before, ResidentBytes(Editor.pid()));
		std::this_thread::sleep_for(std::chrono::milliseconds(50));
	}

	const Clock::time_point Started = Clock::now();
	const std::optional<nlohmann::json> Queued = CallTool(Client, "asset_query",
		{{"action", "remove_background"}, {"params", {{"image", "https://img.test/large.png"}}}});
	if (!Queued || !Queued->contains("job_id"))
	{
		std::fprintf(stderr, "large_result_bench: remove_background was not queued\n%s\n", Editor.stderr_text().c_str());
		return 1;
	}
	const std::string JobId = (*Queued)["job_id"];

	const fs::path Cutout = Copy / "Intermediate" / "TessaronAssetGen" / "fal_rmbg" / JobId / "cutout.png";
	long long Peak = Before;
	// [0]: while the result downloads; [1]: import and save.
	double WorstHealthMs[2] = {0.0, 0.0};
	int Probes[2] = {0, 0};
	double DownloadSeconds = 0.0;
	std::string Status = "running";
	Clock::time_point NextPoll = Clock::now();
	const Clock::time_point Limit = Clock::now() + std::chrono::seconds(600);
	while (Clock::now() < Limit && !Editor.exited())
	{
		Peak = std::max(Peak, ResidentBytes(Editor.pid()));
		const int Phase = fs::exists(Cutout) ? 1 : 0;
		if (Phase == 1 && DownloadSeconds == 0.0)
		{
			DownloadSeconds = std::chrono::duration<double>(Clock::now() - Started).count();
		}
		const Clock::time_point Asked = Clock::now();
		const httplib::Result Health = Client.Get("/health");
		const double Ms = std::chrono::duration<double, std::milli>(Clock::now() - Asked).count();
		++Probes[Phase];
		WorstHealthMs[Phase] = std::max(WorstHealthMs[Phase], Health && Health->status == 200 ? Ms : 60000.0);
		Peak = std::max(Peak, ResidentBytes(Editor.pid()));
		if (Clock::now() >= NextPoll)
		{
			const std::optional<nlohmann::json> Job = CallTool(Client, "dravik_get_async_job", {{"job_id", JobId}});
			Status = Job ? Job->value("status", std::string("unknown")) : std::string("unknown");
			if (Status == "completed" || Status == "failed" || Status == "cancelled")
			{
				break;
			}
			NextPoll = Clock::now() + std::chrono::milliseconds(250);
		}
		std::this_thread::sleep_for(std::chrono::milliseconds(20));
	}
	const double Seconds = std::chrono::duration<double>(Clock::now() - Started).count();

	std::printf("remove_background with a %zu MB result: job %s after %.1f s\n", ResultBytes / (1000 * 1000), Status.c_str(), Seconds);
	std::printf("  editor resident memory before: %.0f MiB, peak: %.0f MiB, peak growth: %.0f MiB (goal: under 400 MB)\n", MiB(Before), MiB(Peak),
		MiB(Peak - Before));
	std::printf("  /health while the result downloaded (%.1f s): worst %.0f ms over %d answers (goal: within 1000 ms)\n", DownloadSeconds,
		WorstHealthMs[0], Probes[0]);
	std::printf("  /health while it was imported and saved (stand-in JSON package): worst %.0f ms over %d answers\n", WorstHealthMs[1], Probes[1]);

	Editor.signal(SIGTERM);
	if (!Editor.wait_exit(std::chrono::seconds(30)))
	{
		Editor.kill_now();
	}
	Fake.Stop();
	return Status == "completed" ? 0 : 1;
}
