// The editor while large sounds come in and become assets: the stand-in editor on a copy of the example project,
// one editor per case. "from_url": a 100 MB WAV served from this process, then the same again asked to replace
// the first (whose file is copied aside first). "separate_music_stems": a 100 MB stem archive (six PCM stems)
// from the loopback ElevenLabs fake in this process, unpacked by the fake Windows tar. While each job runs every
// core is kept busy, the editor's resident memory is sampled from /proc and /health and dravik_get_async_job are
// timed; the bench prints the peak growth over the memory before the call, as a ratio of the result's size, and
// the slowest answers, apart for the download (until the result is whole in the staging folder) and for the
// import and save that follow. The goals: growth under three times the result, every /health answer within 1 s.
#include "FakeElevenLabs.h"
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

	constexpr size_t ResultBytes = 100u * 1000 * 1000;

	void Put(std::string& Out, uint32_t Value, int Bytes)
	{
		for (int Index = 0; Index < Bytes; ++Index)
		{
			Out.push_back(static_cast<char>(Value >> (8 * Index)));
		}
	}

	// Samples that no compression or text encoding flatters.
	std::string Noise(size_t Bytes, uint32_t Seed)
	{
		std::string Out(Bytes, '\0');
		for (char& Byte : Out)
		{
			Seed = Seed * 1664525u + 1013904223u;
			Byte = static_cast<char>(Seed >> 24);
		}
		return Out;
	}

	// A 16-bit stereo 48 kHz WAV of DataBytes of samples.
	std::string Wav(size_t DataBytes, uint32_t Seed)
	{
		std::string Out = "RIFF";
		Put(Out, static_cast<uint32_t>(36 + DataBytes), 4);
		Out += "WAVEfmt ";
		Put(Out, 16, 4);
		Put(Out, 1, 2);
		Put(Out, 2, 2);
		Put(Out, 48000, 4);
		Put(Out, 48000 * 4, 4);
		Put(Out, 4, 2);
		Put(Out, 16, 2);
		Out += "data";
		Put(Out, static_cast<uint32_t>(DataBytes), 4);
		return Out + Noise(DataBytes, Seed);
	}

	struct FCase
	{
		const char* Name;
		std::string Tool;
		nlohmann::json Arguments;
		// Settings added to DefaultDravik.ini and secrets to the per-user settings.
		std::string Settings;
		std::string Secrets;
		std::vector<std::pair<std::string, std::string>> Environment;
		// The file whose appearance ends the download, relative to the project copy ({job} is the job id).
		std::string Downloaded;
		// A file the job reads from the project copy, relative to it, and its bytes.
		std::string InputFile;
		std::string InputBytes;
		// Then the same job again, asked to replace what the first made; its name.
		const char* Again = nullptr;
	};

	bool Run(const FCase& Case)
	{
		e2e::temp_folder Root("dravik-large-sound-bench");
		const fs::path Source = fs::path(LARGE_SOUND_BENCH_PROJECT).parent_path();
		const fs::path Copy = Root.path() / Source.filename();
		fs::copy(Source, Copy, fs::copy_options::recursive);
		std::ofstream(Copy / "Config" / "DefaultDravik.ini", std::ios::app) << "\n" << Case.Settings;
		if (!Case.Secrets.empty())
		{
			fs::create_directories(Copy / "Saved" / "Config" / "LinuxEditor");
			std::ofstream(Copy / "Saved" / "Config" / "LinuxEditor" / "EditorPerProjectUserSettings.ini")
				<< "[/Script/TessaronCore.TessaronSettingsUserSecrets]\n" << Case.Secrets;
		}
		if (!Case.InputFile.empty())
		{
			fs::create_directories((Copy / Case.InputFile).parent_path());
			std::ofstream(Copy / Case.InputFile, std::ios::binary) << Case.InputBytes;
		}
		std::vector<std::pair<std::string, std::string>> Environment = {
			{"HOME", Root.path().string()}, {"LOCALAPPDATA", (Root.path() / "localappdata").string()}};
		Environment.insert(Environment.end(), Case.Environment.begin(), Case.Environment.end());

		const int Port = FreePort();
		e2e::child_process Editor(e2e::launch_options{EditorProgram(LARGE_SOUND_BENCH_EDITOR),
			{"--project", (Copy / fs::path(LARGE_SOUND_BENCH_PROJECT).filename()).string(), "--port", std::to_string(Port)},
			e2e::current_environment(Environment), {}});
		httplib::Client Client("127.0.0.1", Port);
		nlohmann::json Arguments = Case.Arguments;
		if (Arguments["params"].contains("source_audio_path"))
		{
			Arguments["params"]["source_audio_path"] = (Copy / Case.InputFile).string();
		}
		bool bCompleted = true;
		for (int Round = 0; Round < (Case.Again ? 2 : 1); ++Round)
		{
			if (Round > 0)
			{
				Arguments["params"]["replace_existing"] = true;
			}
			FMachineLoad Load;
			long long Before = 0;
			const std::string JobId = QueueJob(Client, Editor, "large_sound_bench", Case.Tool, Arguments, Before);
			if (JobId.empty())
			{
				return false;
			}
			std::string Marker = Case.Downloaded;
			Marker.replace(Marker.find("{job}"), 5, JobId);
			const fs::path Downloaded = Copy / Marker;
			// The download is over once its file is whole: there, or its ".part" seen and gone (a sound imported
			// at once is removed before a sample may see it).
			const fs::path Part = Downloaded.string() + ".part";
			bool bSawPart = false;
			const JobWatch Watch = WatchJob(Port, Editor.pid(), [&Editor] { return Editor.exited(); }, JobId, Before, [&] {
				bSawPart = bSawPart || fs::exists(Part);
				return fs::exists(Downloaded) || (bSawPart && !fs::exists(Part));
			});
			PrintWatch(Round == 0 ? Case.Name : Case.Again, Watch, Before, ResultBytes, &Load);
			bCompleted &= Watch.Status == "completed";
		}

		Editor.signal(SIGTERM);
		if (!Editor.wait_exit(std::chrono::seconds(30)))
		{
			Editor.kill_now();
		}
		return bCompleted;
	}
}

int main()
{
	// The WAV the direct URL import downloads.
	const std::string LongWav = Wav(ResultBytes - 44, 1);
	httplib::Server Files;
	Files.Get("/bench/long_take.wav", [&LongWav](const httplib::Request&, httplib::Response& Response) { Response.set_content(LongWav, "audio/wav"); });
	const int FilesPort = Files.bind_to_any_port("127.0.0.1");
	std::thread FilesThread([&Files] { Files.listen_after_bind(); });

	// Six PCM stems that make the archive ElevenLabs answers with.
	fake_elevenlabs::FakeElevenLabs ElevenLabs;
	std::vector<std::pair<std::string, std::string>> Stems;
	for (const char* Stem : {"bass", "drums", "guitar", "other", "piano", "vocals"})
	{
		Stems.push_back({std::string(Stem) + ".pcm", Noise(ResultBytes / 6, static_cast<uint32_t>(Stems.size() + 7))});
	}
	ElevenLabs.SetStemFiles(std::move(Stems));
	const int ElevenLabsPort = ElevenLabs.Start();

	const FCase Cases[] = {
		{"from_url", "import_query",
			{{"action", "from_url"}, {"params", {{"url", "http://127.0.0.1:" + std::to_string(FilesPort) + "/bench/long_take.wav"},
				{"destination", "/Game/Bench/Sounds"}}}},
			"bAssetImportEnabled=True\n", "", {}, "Intermediate/TessaronAssetImport/url/{job}/long_take.wav", "", "",
			"from_url again, replacing the first"},
		{"separate_music_stems", "asset_query",
			{{"action", "separate_music_stems"}, {"params", {{"source_audio_path", ""}, {"destination", "/Game/Bench/Stems"}}}},
			"bAudioGenEnabled=True\nAudioGenSessionCreditCap=0\n", "ElevenLabsApiKey=sk_bench_key\n",
			{{"DRAVIK_ELEVENLABS_API_URL", "http://127.0.0.1:" + std::to_string(ElevenLabsPort)}, {"SystemRoot", LARGE_SOUND_BENCH_FAKE_WINDOWS}},
			"Intermediate/TessaronAssetGen/elevenlabs/{job}/stems.zip", "Audio/mix.wav", Wav(48000 * 4, 2), nullptr},
	};
	bool bAllCompleted = FilesPort > 0 && ElevenLabsPort > 0;
	for (const FCase& Case : Cases)
	{
		bAllCompleted &= Run(Case);
	}
	ElevenLabs.Stop();
	Files.stop();
	FilesThread.join();
	return bAllCompleted ? 0 : 1;
}
