// The editor while a large model comes in and comes in again: the stand-in editor on a copy of the example
// project, a 100 MB GLB (a small mesh, a material and four large textures, as a vendor's model is) served from
// this process and imported twice through `import from_url` into the same folder: first into free names, then
// into its own slot, which replaces the earlier model after its files were copied aside. While each job runs
// every core is kept busy, the editor's resident memory is sampled from /proc and /health and
// dravik_get_async_job are timed; the bench prints the peak growth over the memory before the call, as a ratio
// of the file's size, and the slowest answers. A small model is imported first, so the editor has read its
// asset registry (which the engine's editor does as it starts) before the timed jobs. The goals: growth under
// three times the file, every /health and dravik_get_async_job answer within 1 s.
#include "FakeFal.h"
#include "ModelFiles.h"
#include "child_process.h"
#include "editor_bench_support.h"

#include <csignal>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <thread>

namespace
{
	using namespace editor_bench;
	namespace fs = std::filesystem;

	constexpr size_t FileBytes = 100u * 1000 * 1000;

	// Four textures of a quarter of the file each (a small picture with a large private chunk that readers
	// skip), on one mesh with one material.
	std::string VendorModel()
	{
		fake_meshy::GlbSpec Spec;
		Spec.triangles = 2000;
		Spec.materials = 1;
		for (const char* Map : {"base_color", "normal", "roughness", "metallic"})
		{
			Spec.images.push_back({"image/png", fake_fal::FakeFal::MakePng(64, 64, FileBytes / 4), Map});
		}
		return fake_meshy::MakeGlb(Spec);
	}
}

int main()
{
	const std::string Model = VendorModel();
	const std::string Small = fake_meshy::MakeGlb(fake_meshy::GlbSpec{});
	httplib::Server Files;
	Files.Get("/bench/vendor_chair.glb", [&Model](const httplib::Request&, httplib::Response& Response) { Response.set_content(Model, "model/gltf-binary"); });
	Files.Get("/bench/warm_up.glb", [&Small](const httplib::Request&, httplib::Response& Response) { Response.set_content(Small, "model/gltf-binary"); });
	const int FilesPort = Files.bind_to_any_port("127.0.0.1");
	std::thread FilesThread([&Files] { Files.listen_after_bind(); });

	e2e::temp_folder Root("dravik-large-model-bench");
	const fs::path Source = fs::path(LARGE_MODEL_BENCH_PROJECT).parent_path();
	const fs::path Copy = Root.path() / Source.filename();
	fs::copy(Source, Copy, fs::copy_options::recursive);
	std::ofstream(Copy / "Config" / "DefaultDravik.ini", std::ios::app) << "\nbAssetImportEnabled=True\n";

	const int Port = FreePort();
	e2e::child_process Editor(e2e::launch_options{EditorProgram(LARGE_MODEL_BENCH_EDITOR),
		{"--project", (Copy / fs::path(LARGE_MODEL_BENCH_PROJECT).filename()).string(), "--port", std::to_string(Port)},
		e2e::current_environment({{"HOME", Root.path().string()}, {"LOCALAPPDATA", (Root.path() / "localappdata").string()}}), {}});
	httplib::Client Client("127.0.0.1", Port);
	const auto Exited = [&Editor] { return Editor.exited(); };

	bool bAllCompleted = FilesPort > 0;
	{
		long long Unused = 0;
		const std::string WarmUp = QueueJob(Client, Editor, "large_model_bench", "import_query",
			{{"action", "from_url"}, {"params", {{"url", "http://127.0.0.1:" + std::to_string(FilesPort) + "/bench/warm_up.glb"},
				{"destination", "/Game/Bench/WarmUp"}}}}, Unused);
		bAllCompleted &= !WarmUp.empty() && WatchJob(Port, Editor.pid(), Exited, WarmUp, Unused, [] { return true; }).Status == "completed";
	}
	for (const char* Round : {"from_url (a GLB model), first import", "from_url (the same GLB model), re-import into its slot"})
	{
		FMachineLoad Load;
		long long Before = 0;
		const std::string JobId = QueueJob(Client, Editor, "large_model_bench", "import_query",
			{{"action", "from_url"}, {"params", {{"url", "http://127.0.0.1:" + std::to_string(FilesPort) + "/bench/vendor_chair.glb"},
				{"destination", "/Game/Bench/Chair"}}}}, Before);
		if (JobId.empty())
		{
			bAllCompleted = false;
			break;
		}
		// The download is over once its ".part" is gone: the model is imported from the finished file.
		const fs::path Downloaded = Copy / "Intermediate" / "TessaronAssetImport" / "url" / JobId / "vendor_chair.glb";
		const fs::path Part = Downloaded.string() + ".part";
		bool bSawPart = false;
		const JobWatch Watch = WatchJob(Port, Editor.pid(), Exited, JobId, Before, [&] {
			bSawPart = bSawPart || fs::exists(Part);
			return fs::exists(Downloaded) || (bSawPart && !fs::exists(Part));
		});
		PrintWatch(Round, Watch, Before, FileBytes, &Load);
		bAllCompleted &= Watch.Status == "completed";
	}

	Editor.signal(SIGTERM);
	if (!Editor.wait_exit(std::chrono::seconds(30)))
	{
		Editor.kill_now();
	}
	Files.stop();
	FilesThread.join();
	return bAllCompleted ? 0 : 1;
}
