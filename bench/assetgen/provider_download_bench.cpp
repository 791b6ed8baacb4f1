// The editor while a large library file comes in, and comes in again: the stand-in editor on a copy of the
// example project, Poly Haven on the loopback fake service host in this process, whose HDRI is a 200 MB Radiance
// file, imported twice into the same folder (the second time it replaces the first, whose file is copied aside
// first). While each job runs every core is kept busy, the editor's resident memory is sampled from /proc and
// /health and dravik_get_async_job are timed; the bench prints the peak growth, as a ratio of the file's size,
// and the slowest answers, apart for the download (until the file is whole in the staging folder) and for the
// import and save that follow. The goals: growth under twice the file while it downloads and under three times
// it in all, every /health answer within 1 s.
#include "FakeServiceHost.h"
#include "PolyHavenRoutes.h"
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

	constexpr size_t FileBytes = 200u * 1000 * 1000;

	// A Radiance header the importer reads, then bytes enough for the size.
	std::string RadianceFile()
	{
		std::string File = "#?RADIANCE\nFORMAT=32-bit_rle_rgbe\n\n-Y 2048 +X 4096\n";
		File.resize(FileBytes, '\x80');
		return File;
	}
}

int main()
{
	fake_services::FakeServiceHost Host;
	fake_services::InstallPolyHavenRoutes(Host, "/polyhaven");
	Host.AddFault({"sky_noon_4k.hdr", 200, {}, RadianceFile(), "image/vnd.radiance"});
	if (Host.Start() <= 0)
	{
		std::fprintf(stderr, "provider_download_bench: the fake service host did not start\n");
		return 1;
	}

	e2e::temp_folder Root("dravik-provider-download-bench");
	const fs::path Source = fs::path(PROVIDER_BENCH_PROJECT).parent_path();
	const fs::path Copy = Root.path() / Source.filename();
	fs::copy(Source, Copy, fs::copy_options::recursive);
	std::ofstream(Copy / "Config" / "DefaultDravik.ini", std::ios::app)
		<< "\nbAssetImportEnabled=True\nbPolyHavenEnabled=True\nPolyHavenHDRIResolution=4k\n";

	const int Port = FreePort();
	e2e::child_process Editor(e2e::launch_options{EditorProgram(PROVIDER_BENCH_EDITOR),
		{"--project", (Copy / fs::path(PROVIDER_BENCH_PROJECT).filename()).string(), "--port", std::to_string(Port)},
		e2e::current_environment({{"HOME", Root.path().string()}, {"LOCALAPPDATA", (Root.path() / "localappdata").string()},
			{"DRAVIK_POLYHAVEN_API_URL", Host.ServiceUrl("/polyhaven")}}),
		{}});

	httplib::Client Client("127.0.0.1", Port);
	const auto Exited = [&Editor] { return Editor.exited(); };
	const fs::path File = Copy / "Intermediate" / "TessaronAssetImport" / "polyhaven" / "sky_noon" / "sky_noon_4k.hdr";
	bool bAllCompleted = true;
	for (const char* Round : {"from_polyhaven (a Radiance HDRI), first import", "from_polyhaven (the same HDRI), re-import replacing the first"})
	{
		FMachineLoad Load;
		long long Before = 0;
		const std::string JobId = QueueJob(Client, Editor, "provider_download_bench", "import_query",
			{{"action", "from_polyhaven"}, {"params", {{"model_uid", "sky_noon"}, {"destination", "/Game/Bench/Sky"}}}}, Before);
		if (JobId.empty())
		{
			bAllCompleted = false;
			break;
		}
		const JobWatch Watch = WatchJob(Port, Editor.pid(), Exited, JobId, Before, [&File] { return fs::exists(File); });
		PrintWatch(Round, Watch, Before, FileBytes, &Load);
		bAllCompleted &= Watch.Status == "completed";
	}

	Editor.signal(SIGTERM);
	if (!Editor.wait_exit(std::chrono::seconds(30)))
	{
		Editor.kill_now();
	}
	Host.Stop();
	return bAllCompleted ? 0 : 1;
}
