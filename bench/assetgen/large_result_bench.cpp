// The editor while a large generation result comes in: the stand-in editor on a copy of the example project,
// fal on a loopback fake in this process whose remove_background cut-out is a 100 MB PNG. While the job runs,
// the editor's resident memory is sampled from /proc and /health and dravik_get_async_job are timed; the bench
// prints the peak growth over the memory before the call, as a ratio of the result's size, and the slowest
// answers, apart for the download (until the cut-out file is whole in the job's staging folder) and for the
// import and save that follow on the game thread. The goals: growth under three times the result, every
// /health answer within 1 s.
#include "FakeFal.h"
#include "child_process.h"
#include "editor_bench_support.h"

#include <csignal>
#include <cstdio>
#include <filesystem>
#include <fstream>

namespace
{
	using namespace editor_bench;
	namespace fs = std::filesystem;

	constexpr size_t ResultBytes = 100u * 1000 * 1000;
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
	e2e::child_process Editor(e2e::launch_options{EditorProgram(LARGE_RESULT_BENCH_EDITOR),
		{"--project", (Copy / fs::path(LARGE_RESULT_BENCH_PROJECT).filename()).string(), "--port", std::to_string(Port)},
		e2e::current_environment({{"HOME", Root.path().string()}, {"LOCALAPPDATA", (Root.path() / "localappdata").string()},
			{"DRAVIK_FAL_QUEUE_URL", FalUrl}, {"DRAVIK_FAL_REST_URL", FalUrl}}),
		{}});

	httplib::Client Client("127.0.0.1", Port);
	long long Before = 0;
	const std::string JobId = QueueJob(Client, Editor, "large_result_bench", "asset_query",
		{{"action", "remove_background"}, {"params", {{"image", "https://img.test/large.png"}}}}, Before);
	if (JobId.empty())
	{
		return 1;
	}
	const auto Exited = [&Editor] { return Editor.exited(); };

	const fs::path Cutout = Copy / "Intermediate" / "TessaronAssetGen" / "fal_rmbg" / JobId / "cutout.png";
	const JobWatch Watch = WatchJob(Port, Editor.pid(), Exited, JobId, Before, [&Cutout] { return fs::exists(Cutout); });
	const std::string& Status = Watch.Status;

	PrintWatch("remove_background (a PNG cut-out)", Watch, Before, ResultBytes);

	Editor.signal(SIGTERM);
	if (!Editor.wait_exit(std::chrono::seconds(30)))
	{
		Editor.kill_now();
	}
	Fake.Stop();
	return Status == "completed" ? 0 : 1;
}
