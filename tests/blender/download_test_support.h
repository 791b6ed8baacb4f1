// The Blender download tests' shared pieces: the fake Windows tools on SystemRoot and PATH, archives built with
// bsdtar or Python, digests from sha256sum, and a fixture with the loopback download server and a manifest.
#pragma once

#include "blender_test_fixture.h"

#include "BlenderArchiveUnpacker.h"
#include "BlenderDownloader.h"
#include "FakeDownload.h"
#include "Framework/Application/SlateApplication.h"
#include "HAL/PlatformProcess.h"
#include "Misc/CommandLine.h"
#include "StandIn/DiskSpace.h"
#include "StandIn/GameThread.h"
#include "StandIn/Notifications.h"
#include "TessaronAsyncJobRegistry.h"

#include <cstdio>
#include <cstdlib>

namespace BlenderDownloadTest
{
	using namespace BlenderTest;

	inline std::string Shell(const std::string& Command, int* OutExit = nullptr)
	{
		std::string Output;
		FILE* Pipe = popen(Command.c_str(), "r");
		if (!Pipe)
		{
			return Output;
		}
		char Buffer[4096];
		size_t Count = 0;
		while ((Count = fread(Buffer, 1, sizeof(Buffer), Pipe)) > 0)
		{
			Output.append(Buffer, Count);
		}
		const int Status = pclose(Pipe);
		if (OutExit)
		{
			*OutExit = WIFEXITED(Status) ? WEXITSTATUS(Status) : -1;
		}
		return Output;
	}

	inline std::string Quote(const std::string& Text)
	{
		std::string Out = "'";
		for (const char C : Text)
		{
			Out += C == '\'' ? std::string("'\\''") : std::string(1, C);
		}
		return Out + "'";
	}

	inline std::string Sha256Of(const std::string& Path) { return Shell("sha256sum " + Quote(Path)).substr(0, 64); }

	// Runs a Python script in Folder (archives bsdtar will not write: hostile names, devices, many entries).
	inline void Python(const std::string& Script, const std::string& Folder)
	{
		const std::string File = Folder + "/make_archive.py";
		OsTest::WriteBytes(File, Script);
		int Exit = -1;
		const std::string Output = Shell("cd " + Quote(Folder) + " && python3 " + Quote(File) + " 2>&1", &Exit);
		ASSERT_EQ(Exit, 0) << Output;
	}

	inline std::string Upper(std::string Text)
	{
		for (char& C : Text)
		{
			C = static_cast<char>(std::toupper(static_cast<unsigned char>(C)));
		}
		return Text;
	}

	// SystemRoot and PATH on tests/fakes/windows, every call logged; restored afterwards.
	class FFakeWindowsTools
	{
	public:
		explicit FFakeWindowsTools(const std::string& InLog)
			: Log(InLog)
		{
			for (const char* Name : {"SystemRoot", "PATH", "DRAVIK_FAKE_WINDOWS_LOG", "DRAVIK_FAKE_TAR_EXIT", "DRAVIK_FAKE_TAR_EXTRACT_EXIT",
					 "DRAVIK_FAKE_TAR_WAIT_FILE", "DRAVIK_FAKE_POWERSHELL_EXIT"})
			{
				const char* Value = std::getenv(Name);
				Saved.emplace_back(Name, Value ? std::optional<std::string>(Value) : std::nullopt);
			}
			setenv("SystemRoot", DRAVIK_BLENDER_FAKE_WINDOWS_DIR, 1);
			setenv("PATH", (std::string(DRAVIK_BLENDER_FAKE_WINDOWS_DIR) + ":" + (std::getenv("PATH") ? std::getenv("PATH") : "")).c_str(), 1);
			setenv("DRAVIK_FAKE_WINDOWS_LOG", Log.c_str(), 1);
		}
		~FFakeWindowsTools()
		{
			for (const auto& [Name, Value] : Saved)
			{
				if (Value)
				{
					setenv(Name.c_str(), Value->c_str(), 1);
				}
				else
				{
					unsetenv(Name.c_str());
				}
			}
		}
		std::string Calls() const { return OsTest::ReadBytes(Log); }

	private:
		std::string Log;
		std::vector<std::pair<std::string, std::optional<std::string>>> Saved;
	};

	class FDownloadTest : public FBlenderTest
	{
	protected:
		void SetUp() override
		{
			FBlenderTest::SetUp();
			SavedManifest = U8(FPlatformMisc::GetEnvironmentVariable(FBlenderDownloader::ManifestVariable));
			FPlatformMisc::SetEnvironmentVar(FBlenderDownloader::ManifestVariable, TEXT(""));
			Settings().bBlenderAllowDownload = true;
			StandIn::ResetNotifications();
			FCommandLine::Set(TEXT(""));
			Tools = std::make_unique<FFakeWindowsTools>(Temp.Path("windows-tools.log"));
			ASSERT_GT(Server.Start(), 0);
		}

		void TearDown() override
		{
			FString Ignored;
			FBlenderDownloader::Get().CancelInstall(Ignored);
			FBlenderDownloader::Shutdown();
			Server.Stop();
			DrainGameThread();
			FBlenderArchiveUnpacker::ResetLimits();
			FBlenderArchiveUnpacker::SetBeforePlacementHook(nullptr);
			StandIn::SetDiskSpaceQueryFails(false);
			StandIn::SetFileWriterCloseFails(FString());
			StandIn::ResetNotifications();
			FCommandLine::Set(TEXT(""));
			Tools.reset();
			FPlatformMisc::SetEnvironmentVar(FBlenderDownloader::ManifestVariable, *F(SavedManifest));
			Settings().bBlenderAllowDownload = true;
			FBlenderTest::TearDown();
		}

		static void DrainGameThread()
		{
			for (int32 Round = 0; Round < 5; ++Round)
			{
				StandIn::PumpGameThread();
			}
		}

		// The cache folder of the per-user directory.
		std::string Cache() const { return Temp.Path("LocalAppData/Dravik/blender"); }
		std::string InstallDir(const std::string& Version = "5.2.2") const { return Cache() + "/" + Version; }
		std::string Executable(const std::string& Version = "5.2.2") const
		{
			return InstallDir(Version) + "/blender-" + Version + "-windows-x64/blender.exe";
		}
		std::string ArchivePath(const std::string& Name = "blender-5.2.2-windows-x64.zip") const { return Cache() + "/downloads/" + Name; }

		// A zip holding blender-<Version>-windows-x64/blender.exe (the fake Blender, reporting VersionText) as
		// bsdtar writes it (execute bits kept); returns its bytes.
		std::string MakeBlenderZip(const std::string& VersionText = "Blender 5.2.2\n", const std::string& Version = "5.2.2",
			const std::string& ExtraConfig = "")
		{
			const std::string Root = Temp.Path("zip-src-" + std::to_string(++ZipCount));
			const std::string Folder = Root + "/blender-" + Version + "-windows-x64";
			std::filesystem::create_directories(Folder);
			std::filesystem::copy_file(FakeBlenderSource(), Folder + "/blender.exe");
			std::filesystem::permissions(Folder + "/blender.exe", std::filesystem::perms::owner_all);
			std::string Config = "{\"version_text\": \"" + VersionText.substr(0, VersionText.size() - 1) + "\\n\"";
			Config += ExtraConfig.empty() ? "}" : ", " + ExtraConfig + "}";
			OsTest::WriteBytes(Folder + "/fake_blender.json", Config);
			const std::string Zip = Root + ".zip";
			int Exit = -1;
			const std::string Output = Shell("bsdtar --format zip -cf " + Quote(Zip) + " -C " + Quote(Root) + " blender-" + Version + "-windows-x64 2>&1", &Exit);
			EXPECT_EQ(Exit, 0) << Output;
			return OsTest::ReadBytes(Zip);
		}

		std::string WriteFile(const std::string& Name, const std::string& Bytes)
		{
			const std::string Path = Temp.Path(Name);
			OsTest::WriteBytes(Path, Bytes);
			return Path;
		}

		// Points the manifest at Url with the digest and size of Bytes (or the given overrides).
		void WriteManifest(const std::string& Url, const std::string& Sha256, long long SizeBytes, const std::string& Version = "5.2.2",
			const std::string& ExecutableRelPath = "")
		{
			const std::string Rel = ExecutableRelPath.empty() ? "blender-" + Version + "-windows-x64/blender.exe" : ExecutableRelPath;
			const std::string Path = Temp.Path("manifest.json");
			OsTest::WriteBytes(Path, "{\"url\": \"" + Url + "\", \"sha256\": \"" + Sha256 + "\", \"size_bytes\": " + std::to_string(SizeBytes) +
										 ", \"version\": \"" + Version + "\", \"executable_rel_path\": \"" + Rel + "\"}");
			FPlatformMisc::SetEnvironmentVar(FBlenderDownloader::ManifestVariable, *F(Path));
		}

		// Serves Bytes at /release/<name> and names it in the manifest with its real digest.
		std::string ServeArchive(const std::string& Bytes, fake_download::Mode How = fake_download::Mode::Whole, size_t CutAfter = 0,
			long long SizeBytes = -1)
		{
			const std::string UrlPath = "/release/blender-5.2.2-windows-x64.zip";
			fake_download::File Served;
			Served.Body = Bytes;
			Served.How = How;
			Served.CutAfter = CutAfter;
			Server.Serve(UrlPath, Served);
			const std::string Local = WriteFile("served-" + std::to_string(++ZipCount) + ".zip", Bytes);
			const std::string Url = Server.BaseUrl() + UrlPath;
			WriteManifest(Url, Sha256Of(Local), SizeBytes < 0 ? static_cast<long long>(Bytes.size()) : SizeBytes);
			return Url;
		}

		static FTessaronAsyncJob Job(const FString& Id)
		{
			FTessaronAsyncJob Out;
			EXPECT_TRUE(FTessaronAsyncJobRegistry::Get().GetJob(Id, Out)) << U8(Id);
			return Out;
		}

		// Pumps the game thread until the job has finished (real time, at most a minute).
		static FTessaronAsyncJob PumpUntilDone(const FString& Id)
		{
			for (int32 Attempt = 0; Attempt < 1200; ++Attempt)
			{
				StandIn::PumpGameThread();
				const FTessaronAsyncJob Current = Job(Id);
				if (FTessaronAsyncJobRegistry::IsTerminal(Current.Status))
				{
					return Current;
				}
				StandIn::WaitForGameThreadWork(0.05);
			}
			return Job(Id);
		}

		// Pumps until Condition holds (real time, at most a minute).
		static bool PumpUntil(const std::function<bool()>& Condition)
		{
			for (int32 Attempt = 0; Attempt < 1200; ++Attempt)
			{
				StandIn::PumpGameThread();
				if (Condition())
				{
					return true;
				}
				StandIn::WaitForGameThreadWork(0.05);
			}
			return false;
		}

		static int32 NumJobs() { return FTessaronAsyncJobRegistry::Get().ListJobs().Num(); }

		static bool Exists(const std::string& Path) { return std::filesystem::exists(std::filesystem::symlink_status(Path)); }

		fake_download::FakeDownload Server;
		std::unique_ptr<FFakeWindowsTools> Tools;
		std::string SavedManifest;
		int ZipCount = 0;
	};
}
