// Starting, confirming, downloading, withdrawing and finishing a Blender install against the loopback download
// server, with the fake Windows tools unpacking and the fake Blender answering the version probe.
#include "download_test_support.h"

#include "BlenderLifecycleActions.h"
#include "HAL/PlatformTime.h"
#include "TessaronToolRegistry.h"

namespace BlenderDownloadTest
{
	namespace
	{
		const char* const ConfirmMessage = "awaiting_user_confirmation: waiting for the user to click Download in the Unreal Editor notification";
		const char* const CancelledMessage = "cancelled: blender.install {cancel:true} withdrew the request.";

		class FDownloaderTest : public FDownloadTest
		{
		protected:
			void SetUp() override
			{
				FDownloadTest::SetUp();
				FTessaronToolRegistry::Get().UnregisterNamespace(TEXT("blender"));
				FBlenderLifecycleActions::RegisterActions(FTessaronToolRegistry::Get());
			}

			void TearDown() override
			{
				FTessaronToolRegistry::Get().UnregisterNamespace(TEXT("blender"));
				StandIn::UseRealClock();
				FDownloadTest::TearDown();
			}

			static FTessaronActionResult Call(const char* ParamsJson = "{}")
			{
				return FTessaronToolRegistry::Get().ExecuteAction(TEXT("blender"), TEXT("install"), Json(ParamsJson));
			}

			FString Start(bool bUserInitiated = false)
			{
				TSharedPtr<FJsonObject> Reply;
				FString Error;
				EXPECT_TRUE(FBlenderDownloader::Get().StartInstall(bUserInitiated, Reply, Error)) << U8(Error);
				FString JobId;
				if (Reply.IsValid())
				{
					Reply->TryGetStringField(TEXT("job_id"), JobId);
				}
				return JobId;
			}

			// The one notification asking for consent.
			static TOptional<StandIn::FRecordedNotification> Confirmation()
			{
				for (const StandIn::FRecordedNotification& Shown : StandIn::GetNotifications())
				{
					if (U8(Shown.GetText()).rfind("Download Blender", 0) == 0)
					{
						return Shown;
					}
				}
				return {};
			}

			int32 Gets() const
			{
				int32 Count = 0;
				for (const std::string& Line : Server.Requests())
				{
					Count += Line.rfind("GET ", 0) == 0 ? 1 : 0;
				}
				return Count;
			}
		};

		TEST_F(FDownloaderTest, StartInstall)
		{
			const std::string Zip = MakeBlenderZip();
			struct FCase
			{
				const char* Name;
				std::function<void()> Arrange;
				bool bUserInitiated;
				// Empty: a reply is expected, and JSON text of it with the job id as JOB and the server as URL.
				std::string Error;
				std::string Reply;
				int32 NewJobs;
			};
			const std::string Destination = InstallDir();
			const std::string NewJobReply = "{\"job_id\":\"JOB\",\"version\":\"5.2.2\",\"size_mb\":SIZE,\"url\":\"URL\",\"destination\":\"" + Destination +
											"\",\"poll_hint\":\"dravik_get_async_job(job_id) every 5-10 s; the download is ~5 min on a fast line\",";
			const std::string Mb = std::to_string((Zip.size() + 524288) / 1048576);
			const FCase Cases[] = {
				{"new job awaiting the user's click",
					[]() {}, false, "",
					NewJobReply + "\"status\":\"awaiting_user_confirmation\",\"message\":\"Nothing is downloaded yet. Ask the user to click Download in the "
								  "Unreal Editor notification (bottom-right). Cancel or 10 min without a click fails the job.\"}",
					1},
				{"new job started from the menu", []() {}, true,
					"", NewJobReply + "\"status\":\"downloading\"}", 1},
				{"new job with auto-approval on an unattended editor",
					[]() {
						Settings().bBlenderAutoApproveDownload = true;
						FCommandLine::Set(TEXT("-unattended"));
					},
					false, "", NewJobReply + "\"status\":\"downloading\"}", 1},
				{"unattended without auto-approval", []() { FCommandLine::Set(TEXT("-unattended")); }, false,
					"blender.install needs the user to confirm in the Unreal Editor, but this editor is unattended. Install Blender manually and call "
					"blender.set_path, or (CI only) enable Auto-Approve Blender Download.",
					"", 0},
				{"download switched off", []() { Settings().bBlenderAllowDownload = false; }, false,
					"Blender download is disabled (Project Settings \u2192 Plugins \u2192 Dravik \u2192 Blender \u2192 Allow Blender Download).", "", 0},
				{"free space short",
					[this]() { WriteManifest(Server.BaseUrl() + "/release/b.zip", std::string(64, 'a'), 4000000000000000LL); }, false,
					"Not enough disk space in " + Cache() + ": ", "", 0},
				{"free space unknown",
					[this]() {
						WriteManifest(Server.BaseUrl() + "/release/b.zip", std::string(64, 'a'), 4000000000000000LL);
						StandIn::SetDiskSpaceQueryFails(true);
					},
					false, "", "{\"job_id\":\"JOB\",\"version\":\"5.2.2\",\"size_mb\":3814697266,", 1},
				{"already installed",
					[this]() { PutFake("LocalAppData/Dravik/blender/5.2.2/blender-5.2.2-windows-x64/blender.exe", "{\"version_text\": \"Blender 5.2.2\"}"); },
					false, "", "{\"already_installed\":true,\"executable\":\"" + Executable() + "\",\"version\":\"5.2.2\"}", 0},
				{"no verified digest pinned", []() { FPlatformMisc::SetEnvironmentVar(FBlenderDownloader::ManifestVariable, TEXT("")); },
					false,
					"No verified SHA-256 digest is pinned for Blender 5.2.2 (windows-x64), and nothing is downloaded without one. Install Blender manually "
					"and call blender.set_path, or name a manifest with the archive's digest in DRAVIK_BLENDER_DOWNLOAD_MANIFEST.",
					"", 0},
			};
			for (const FCase& Case : Cases)
			{
				SCOPED_TRACE(Case.Name);
				const std::string Url = ServeArchive(Zip, fake_download::Mode::Stall, 0);
				Case.Arrange();
				const int32 JobsBefore = NumJobs();
				TSharedPtr<FJsonObject> Reply;
				FString Error;
				bool bStarted = FBlenderDownloader::Get().StartInstall(Case.bUserInitiated, Reply, Error);
				// Asked again while the version probe of a Blender already in the cache runs in the background.
				WaitUntil([&]() {
					if (bStarted || !SaysStillChecking(Error))
					{
						return true;
					}
					bStarted = FBlenderDownloader::Get().StartInstall(Case.bUserInitiated, Reply, Error);
					return false;
				});
				EXPECT_EQ(NumJobs() - JobsBefore, Case.NewJobs);
				if (!Case.Error.empty())
				{
					EXPECT_FALSE(bStarted);
					EXPECT_EQ(U8(Error).rfind(Case.Error, 0), 0u) << U8(Error);
					EXPECT_FALSE(Reply.IsValid());
				}
				else
				{
					ASSERT_TRUE(bStarted) << U8(Error);
					std::string Expected = Case.Reply;
					FString JobId;
					if (Reply->TryGetStringField(TEXT("job_id"), JobId))
					{
						Expected.replace(Expected.find("JOB"), 3, U8(JobId));
						EXPECT_EQ(FBlenderDownloader::Get().GetCurrentJobId(), JobId);
					}
					if (Expected.find("URL") != std::string::npos)
					{
						Expected.replace(Expected.find("URL"), 3, Url);
						Expected.replace(Expected.find("SIZE"), 4, Mb);
					}
					EXPECT_EQ(Text(Reply).substr(0, Expected.size()), Expected);

					// Asking again while it runs answers with the same job and creates nothing.
					if (!JobId.IsEmpty())
					{
						TSharedPtr<FJsonObject> Again;
						ASSERT_TRUE(FBlenderDownloader::Get().StartInstall(false, Again, Error));
						EXPECT_EQ(NumJobs() - JobsBefore, 1);
						EXPECT_EQ(Text(Again), "{\"job_id\":\"" + U8(JobId) + "\",\"status\":\"" + Str(Reply, TEXT("status")) +
													"\",\"message\":\"An install is already in progress; poll this job.\"}");
					}
				}
				FString Ignored;
				FBlenderDownloader::Get().CancelInstall(Ignored);
				DrainGameThread();
				Settings().bBlenderAutoApproveDownload = false;
				Settings().bBlenderAllowDownload = true;
				FCommandLine::Set(TEXT(""));
				StandIn::SetDiskSpaceQueryFails(false);
				StandIn::ResetNotifications();
				std::filesystem::remove_all(Cache());
				FBlenderLocator::ResetAll();
			}
		}

		TEST_F(FDownloaderTest, ABadManifestIsRefusedWithItsReason)
		{
			struct FCase
			{
				const char* Name;
				std::string Json;
				const char* Reason;
			};
			const std::string Digest(64, 'a');
			const FCase Cases[] = {
				{"not JSON", "[", "is not a JSON object"},
				{"a key missing", "{\"url\": \"http://h/b.zip\"}", "needs the keys url, sha256, size_bytes, version and executable_rel_path"},
				{"short digest",
					"{\"url\": \"http://h/b.zip\", \"sha256\": \"abc\", \"size_bytes\": 5, \"version\": \"5.2.2\", \"executable_rel_path\": \"b/blender.exe\"}",
					"sha256 must be 64 hexadecimal characters"},
				{"version climbing out",
					"{\"url\": \"http://h/b.zip\", \"sha256\": \"" + Digest + "\", \"size_bytes\": 5, \"version\": \"../x\", \"executable_rel_path\": \"b/blender.exe\"}",
					"version '../x' is not a plain folder name"},
				{"absolute executable",
					"{\"url\": \"http://h/b.zip\", \"sha256\": \"" + Digest + "\", \"size_bytes\": 5, \"version\": \"5.2.2\", \"executable_rel_path\": \"/bin/sh\"}",
					"executable_rel_path '/bin/sh' must be a relative path of plain names"},
				{"not http", "{\"url\": \"file:///etc/b.zip\", \"sha256\": \"" + Digest +
								 "\", \"size_bytes\": 5, \"version\": \"5.2.2\", \"executable_rel_path\": \"b/blender.exe\"}",
					"url 'file:///etc/b.zip' is not an http(s) address"},
				{"archive name climbing out", "{\"url\": \"http://h/..\", \"sha256\": \"" + Digest +
												  "\", \"size_bytes\": 5, \"version\": \"5.2.2\", \"executable_rel_path\": \"b/blender.exe\"}",
					"does not end in a plain archive file name"},
				{"fractional size", "{\"url\": \"http://h/b.zip\", \"sha256\": \"" + Digest +
										"\", \"size_bytes\": 5.5, \"version\": \"5.2.2\", \"executable_rel_path\": \"b/blender.exe\"}",
					"size_bytes must be a positive whole number"},
			};
			for (const FCase& Case : Cases)
			{
				SCOPED_TRACE(Case.Name);
				const std::string Path = WriteFile("bad-manifest.json", Case.Json);
				FPlatformMisc::SetEnvironmentVar(FBlenderDownloader::ManifestVariable, *F(Path));
				TSharedPtr<FJsonObject> Reply;
				FString Error;
				EXPECT_FALSE(FBlenderDownloader::Get().StartInstall(false, Reply, Error));
				EXPECT_EQ(U8(Error).rfind("The Blender download manifest (DRAVIK_BLENDER_DOWNLOAD_MANIFEST) is not usable: ", 0), 0u) << U8(Error);
				EXPECT_NE(U8(Error).find(Case.Reason), std::string::npos) << U8(Error);
				EXPECT_FALSE(FBlenderDownloader::Get().GetDownloadInfo()->GetBoolField(TEXT("download_available")));
			}
		}

		TEST_F(FDownloaderTest, DownloadInfo)
		{
			EXPECT_EQ(Text(FBlenderDownloader::Get().GetDownloadInfo()),
				"{\"download_available\":false,\"platform\":\"windows-x64\",\"version\":\"5.2.2\",\"url\":\"https://download.blender.org/release/Blender5.2/"
				"blender-5.2.2-windows-x64.zip\",\"size_mb\":386,\"destination\":\"" +
					InstallDir() +
					"\",\"requires\":\"user clicks Download in the Unreal Editor notification\",\"note\":\"No verified SHA-256 digest is pinned for this "
					"build; set DRAVIK_BLENDER_DOWNLOAD_MANIFEST to a manifest with one.\"}");
			const std::string Url = ServeArchive("zip bytes");
			EXPECT_EQ(Text(FBlenderDownloader::Get().GetDownloadInfo()),
				"{\"download_available\":true,\"platform\":\"windows-x64\",\"version\":\"5.2.2\",\"url\":\"" + Url + "\",\"size_mb\":0,\"destination\":\"" +
					InstallDir() + "\",\"requires\":\"user clicks Download in the Unreal Editor notification\"}");
			Settings().bBlenderAllowDownload = false;
			EXPECT_FALSE(FBlenderDownloader::Get().GetDownloadInfo()->GetBoolField(TEXT("download_available")));
		}

		TEST_F(FDownloaderTest, ConfirmationAnswers)
		{
			const std::string Zip = MakeBlenderZip();
			struct FCase
			{
				const char* Name;
				const char* Click;
				double WaitSeconds;
				ETessaronAsyncJobStatus Final;
				const char* Error;
			};
			const FCase Cases[] = {
				{"Download", "Download", 0, ETessaronAsyncJobStatus::Completed, ""},
				{"Cancel", "Cancel", 0, ETessaronAsyncJobStatus::Failed,
					"user_declined: the user clicked Cancel in the Unreal Editor. Do not retry unless they ask."},
				{"no answer in 600 s", "", 600.0, ETessaronAsyncJobStatus::Failed, "confirmation_timeout: nobody clicked Download within 10 minutes."},
			};
			for (const FCase& Case : Cases)
			{
				SCOPED_TRACE(Case.Name);
				ServeArchive(Zip);
				StandIn::ResetNotifications();
				// Only the wait runs on the virtual clock: a download started on it would see real time jump.
				if (Case.WaitSeconds > 0)
				{
					StandIn::UseVirtualClock();
				}
				const int32 GetsBefore = Gets();
				const FString JobId = Start();
				EXPECT_TRUE(FBlenderDownloader::Get().IsAwaitingConfirmation());
				EXPECT_EQ(U8(Job(JobId).Message), ConfirmMessage);
				EXPECT_FLOAT_EQ(Job(JobId).Progress, -1.0f);
				TOptional<StandIn::FRecordedNotification> Shown = Confirmation();
				ASSERT_TRUE(Shown.IsSet());
				EXPECT_EQ(U8(Shown->GetText()), "Download Blender 5.2.2 LTS?");
				EXPECT_EQ(U8(Shown->Info.SubText.Get().ToString()),
					"An AI agent asked Dravik to download Blender 5.2.2 (~" + std::to_string((Zip.size() + 524288) / 1048576) +
						" MB) from 127.0.0.1 into " + InstallDir() + ". Blender is free software (GPL); it runs as a separate program.");
				EXPECT_FLOAT_EQ(Shown->Info.WidthOverride, 480.0f);
				EXPECT_EQ(Shown->GetVisibleButtons().Num(), 2);
				if (Case.WaitSeconds > 0)
				{
					StandIn::AdvanceClock(Case.WaitSeconds - 1.0);
					StandIn::PumpGameThread();
					EXPECT_EQ(Job(JobId).Status, ETessaronAsyncJobStatus::Running) << "still waiting a second before the limit";
					StandIn::AdvanceClock(1.0);
					StandIn::PumpGameThread();
					EXPECT_TRUE(Shown->IsExpired());
					StandIn::UseRealClock();
					EXPECT_TRUE(Shown->ClickButton(TEXT("Download"))) << "a late click does nothing";
				}
				else
				{
					EXPECT_TRUE(Shown->ClickButton(F(Case.Click)));
					EXPECT_TRUE(Shown->IsExpired());
					// A second click on the dismissed notification changes nothing.
					Shown->ClickButton(TEXT("Download"));
					Shown->ClickButton(TEXT("Cancel"));
				}
				const FTessaronAsyncJob Final = PumpUntilDone(JobId);
				EXPECT_EQ(Final.Status, Case.Final) << U8(Final.Error);
				EXPECT_EQ(U8(Final.Error), Case.Error);
				EXPECT_EQ(Gets() - GetsBefore, Case.Final == ETessaronAsyncJobStatus::Completed ? 1 : 0);
				EXPECT_FALSE(FBlenderDownloader::Get().IsAwaitingConfirmation());
				EXPECT_TRUE(FBlenderDownloader::Get().GetCurrentJobId().IsEmpty());
				std::filesystem::remove_all(Cache());
				FBlenderLocator::ResetAll();
			}
		}

		TEST_F(FDownloaderTest, ADownloadClickAfterTheJobFailedStartsNothing)
		{
			ServeArchive(MakeBlenderZip());
			const FString JobId = Start();
			TOptional<StandIn::FRecordedNotification> Shown = Confirmation();
			ASSERT_TRUE(Shown.IsSet());
			FTessaronAsyncJobRegistry::Get().FailJob(JobId, TEXT("failed elsewhere"));
			EXPECT_TRUE(Shown->ClickButton(TEXT("Download")));
			DrainGameThread();
			EXPECT_EQ(Gets(), 0);
			EXPECT_EQ(U8(Job(JobId).Error), "failed elsewhere");
		}

		TEST_F(FDownloaderTest, AConfirmationWhoseJobWasCancelledByTheClientLeavesTheNextInstallAlone)
		{
			ServeArchive(MakeBlenderZip());
			StandIn::UseVirtualClock();
			const FString First = Start();
			TOptional<StandIn::FRecordedNotification> FirstShown = Confirmation();
			ASSERT_TRUE(FirstShown.IsSet());
			// The client cancels the task; the downloader hears nothing of it.
			FTessaronAsyncJobRegistry::Get().CancelJob(First, TEXT("Cancelled by client (tasks/cancel)"));
			StandIn::AdvanceClock(300.0);

			StandIn::ResetNotifications();
			const FString Second = Start();
			ASSERT_NE(Second, First);
			TOptional<StandIn::FRecordedNotification> SecondShown = Confirmation();
			ASSERT_TRUE(SecondShown.IsSet());
			EXPECT_TRUE(FirstShown->IsExpired()) << "the old question goes when a new one is asked";
			// Clicks on the old question as it fades out.
			FirstShown->ClickButton(TEXT("Download"));
			FirstShown->ClickButton(TEXT("Cancel"));
			EXPECT_FALSE(SecondShown->IsExpired());
			EXPECT_EQ(Job(Second).Status, ETessaronAsyncJobStatus::Running);
			EXPECT_TRUE(FBlenderDownloader::Get().IsAwaitingConfirmation());

			// The first time-out (600 s after the first question) passes; the second one ends the new wait.
			StandIn::AdvanceClock(300.5);
			StandIn::PumpGameThread();
			EXPECT_EQ(Job(Second).Status, ETessaronAsyncJobStatus::Running);
			EXPECT_FALSE(SecondShown->IsExpired());
			StandIn::AdvanceClock(300.0);
			StandIn::PumpGameThread();
			EXPECT_EQ(U8(Job(Second).Error), "confirmation_timeout: nobody clicked Download within 10 minutes.");
			EXPECT_TRUE(SecondShown->IsExpired());
			EXPECT_EQ(Gets(), 0);
		}

		TEST_F(FDownloaderTest, CancelInstallInEachState)
		{
			const std::string Zip = MakeBlenderZip();
			FString Withdrawn;
			EXPECT_FALSE(FBlenderDownloader::Get().CancelInstall(Withdrawn)) << "idle: nothing to withdraw";
			EXPECT_TRUE(Withdrawn.IsEmpty());

			// Awaiting the click: the notification goes, the job fails.
			ServeArchive(Zip);
			FString JobId = Start();
			TOptional<StandIn::FRecordedNotification> Shown = Confirmation();
			ASSERT_TRUE(Shown.IsSet());
			const FTessaronActionResult Cancelled = Call("{\"cancel\": true}");
			EXPECT_EQ(Text(Cancelled.Result), "{\"cancelled\":true,\"job_id\":\"" + U8(JobId) + "\"}");
			EXPECT_TRUE(Shown->IsExpired());
			EXPECT_EQ(U8(Job(JobId).Error), CancelledMessage);
			EXPECT_TRUE(Shown->ClickButton(TEXT("Download")));
			DrainGameThread();
			EXPECT_EQ(Gets(), 0) << "a click after the withdrawal downloads nothing";

			// Downloading (the body stalls): the request stops and the archive is left for the next download.
			Settings().bBlenderAutoApproveDownload = true;
			ServeArchive(Zip, fake_download::Mode::Stall, 1000);
			JobId = Start();
			ASSERT_TRUE(PumpUntil([this]() { return Server.Stalled() == 1; }));
			EXPECT_TRUE(FBlenderDownloader::Get().CancelInstall(Withdrawn));
			EXPECT_EQ(Withdrawn, JobId);
			EXPECT_EQ(U8(Job(JobId).Error), CancelledMessage);
			Server.ReleaseStalls();
			DrainGameThread();
			EXPECT_EQ(Job(JobId).Status, ETessaronAsyncJobStatus::Failed) << "the cut-off body arrives at no handler";
			EXPECT_FALSE(FBlenderDownloader::Get().CancelInstall(Withdrawn));
		}

		TEST_F(FDownloaderTest, AWithdrawnVerificationHoldsBackANewInstallOfItsVersionUntilItEnds)
		{
			Settings().bBlenderAutoApproveDownload = true;
			ServeArchive(MakeBlenderZip());
			const std::string Gate = Temp.Path("release-tar");
			setenv("DRAVIK_FAKE_TAR_WAIT_FILE", Gate.c_str(), 1);
			const FString JobId = Start();
			ASSERT_TRUE(PumpUntil([&]() { return U8(Job(JobId).Message) == "unpacking"; }));
			FString Withdrawn;
			EXPECT_TRUE(FBlenderDownloader::Get().CancelInstall(Withdrawn));
			EXPECT_EQ(U8(Job(JobId).Error), CancelledMessage);

			TSharedPtr<FJsonObject> Reply;
			FString Error;
			const int32 JobsBefore = NumJobs();
			EXPECT_FALSE(FBlenderDownloader::Get().StartInstall(false, Reply, Error));
			EXPECT_EQ(U8(Error), "A withdrawn install of Blender 5.2.2 is still verifying and unpacking its archive; call blender.install again in a moment.");
			EXPECT_EQ(NumJobs(), JobsBefore);

			OsTest::WriteBytes(Gate, "go");
			ASSERT_TRUE(PumpUntil([]() { return !FBlenderArchiveUnpacker::IsVerifying(TEXT("5.2.2")); }));
			ASSERT_TRUE(PumpUntil([]() {
				for (const StandIn::FRecordedNotification& Shown : StandIn::GetNotifications())
				{
					if (U8(Shown.GetText()) == "Blender 5.2.2 installed for Dravik")
					{
						return true;
					}
				}
				return false;
			}));
			EXPECT_EQ(U8(Job(JobId).Error), CancelledMessage) << "the withdrawn job stays failed";
			ASSERT_TRUE(FBlenderDownloader::Get().StartInstall(false, Reply, Error)) << U8(Error);
			EXPECT_EQ(Text(Reply), "{\"already_installed\":true,\"executable\":\"" + Executable() + "\",\"version\":\"5.2.2\"}");
		}

		TEST_F(FDownloaderTest, ALateFailureOfAWithdrawnJobLeavesTheNextConfirmationWaiting)
		{
			ServeArchive(MakeBlenderZip());
			const FString Withdrawn = FTessaronAsyncJobRegistry::Get().CreateJob(TEXT("blender"), TEXT("install"));
			FTessaronAsyncJobRegistry::Get().FailJob(Withdrawn, F(CancelledMessage));
			const FString JobId = Start();
			TOptional<StandIn::FRecordedNotification> Shown = Confirmation();
			ASSERT_TRUE(Shown.IsSet());

			// What the withdrawn job's verification thread posts when its unpacking fails.
			FBlenderDownloader::Get().FailInstall(Withdrawn, TEXT("install failed: archive refused before unpacking"));
			EXPECT_TRUE(FBlenderDownloader::Get().IsAwaitingConfirmation());
			EXPECT_EQ(FBlenderDownloader::Get().GetCurrentJobId(), JobId);
			TSharedPtr<FJsonObject> Again;
			FString Error;
			ASSERT_TRUE(FBlenderDownloader::Get().StartInstall(false, Again, Error)) << U8(Error);
			EXPECT_EQ(Str(Again, TEXT("status")), "awaiting_user_confirmation");

			EXPECT_TRUE(Shown->ClickButton(TEXT("Download")));
			const FTessaronAsyncJob Final = PumpUntilDone(JobId);
			EXPECT_EQ(Final.Status, ETessaronAsyncJobStatus::Completed) << U8(Final.Error);
			EXPECT_EQ(Gets(), 1);
			EXPECT_EQ(U8(Job(Withdrawn).Error), CancelledMessage) << "a failed job keeps its first error";
		}

		TEST_F(FDownloaderTest, ShutdownMidDownloadLeavesTheJobRunning)
		{
			Settings().bBlenderAutoApproveDownload = true;
			ServeArchive(MakeBlenderZip(), fake_download::Mode::Stall, 1000);
			const FString JobId = Start();
			ASSERT_TRUE(PumpUntil([this]() { return Server.Stalled() == 1; }));
			FBlenderDownloader::Shutdown();
			Server.ReleaseStalls();
			DrainGameThread();
			EXPECT_EQ(Job(JobId).Status, ETessaronAsyncJobStatus::Running);
			EXPECT_EQ(FBlenderDownloader::Get().GetCurrentJobId(), JobId);
		}

		TEST_F(FDownloaderTest, FailedDownloadsDeleteTheArchive)
		{
			const std::string Zip = MakeBlenderZip();
			struct FCase
			{
				const char* Name;
				fake_download::Mode How;
				double StallSeconds;
				int Status;
			};
			const FCase Cases[] = {
				{"not found", fake_download::Mode::NotFound, 0, 404},
				{"body cut off", fake_download::Mode::CutOff, 0, 0},
				{"no byte for 120 s", fake_download::Mode::Stall, FBlenderDownloader::ActivityTimeoutSeconds, 0},
			};
			Settings().bBlenderAutoApproveDownload = true;
			for (const FCase& Case : Cases)
			{
				SCOPED_TRACE(Case.Name);
				const std::string Url = ServeArchive(Zip, Case.How, Zip.size() / 2);
				StandIn::UseVirtualClock();
				const FString JobId = Start();
				if (Case.StallSeconds > 0)
				{
					ASSERT_TRUE(PumpUntil([this]() { return Server.Stalled() == 1; }));
					StandIn::AdvanceClock(Case.StallSeconds - 1.0);
					DrainGameThread();
					EXPECT_EQ(Job(JobId).Status, ETessaronAsyncJobStatus::Running) << "a second before the activity limit";
					StandIn::AdvanceClock(1.5);
				}
				const FTessaronAsyncJob Final = PumpUntilDone(JobId);
				StandIn::UseRealClock();
				EXPECT_EQ(U8(Final.Error), "download failed (HTTP " + std::to_string(Case.Status) + ") from " + Url);
				EXPECT_FALSE(Exists(ArchivePath()));
				Server.ReleaseStalls();
			}
		}

		TEST_F(FDownloaderTest, AnArchiveThatCannotBeWrittenOutIsDeletedAndFailsTheJob)
		{
			// The whole body arrives with HTTP 200, but the disk fills up as the writer is closed.
			ServeArchive(MakeBlenderZip());
			StandIn::SetFileWriterCloseFails(F(ArchivePath()));
			Settings().bBlenderAutoApproveDownload = true;
			const FString JobId = Start();
			const FTessaronAsyncJob Final = PumpUntilDone(JobId);
			StandIn::SetFileWriterCloseFails(FString());
			EXPECT_EQ(Final.Status, ETessaronAsyncJobStatus::Failed);
			EXPECT_EQ(U8(Final.Error), "could not write " + ArchivePath());
			EXPECT_FALSE(Exists(ArchivePath()));
			EXPECT_FALSE(Exists(InstallDir())) << "nothing reaches the digest or the unpacking";
			EXPECT_TRUE(FBlenderDownloader::Get().GetCurrentJobId().IsEmpty());
		}

		TEST_F(FDownloaderTest, ProgressFollowsThePinnedSizeAtMostOnceASecond)
		{
			// Far beyond any clock value an earlier download left behind.
			StandIn::UseVirtualClock(1.0e7);
			const FString JobId = FTessaronAsyncJobRegistry::Get().CreateJob(TEXT("blender"), TEXT("install"));
			FBlenderDownloader& Downloader = FBlenderDownloader::Get();
			const int64 Size = 4 * 1048576;
			struct FStep
			{
				double Advance;
				uint64 Received;
				int64 SizeBytes;
				float Progress;
				const char* Message;
			};
			const FStep Steps[] = {
				{0.0, 1048576, Size, 0.215f, "downloading 1 / 4 MB"},
				{0.5, 2 * 1048576, Size, 0.215f, "downloading 1 / 4 MB"},
				{0.5, 3 * 1048576, Size, 0.605f, "downloading 3 / 4 MB"},
				{1.0, 6 * 1048576, Size, 0.80f, "downloading 6 / 4 MB"},
				{1.0, 5, 0, 0.02f, "downloading 0 / 0 MB"},
			};
			for (const FStep& Step : Steps)
			{
				SCOPED_TRACE(Step.Message);
				StandIn::AdvanceClock(Step.Advance);
				Downloader.OnDownloadProgress(nullptr, 0, Step.Received, JobId, Step.SizeBytes);
				EXPECT_NEAR(Job(JobId).Progress, Step.Progress, 1e-5);
				EXPECT_EQ(U8(Job(JobId).Message), Step.Message);
			}
		}

		TEST_F(FDownloaderTest, ATrickledDownloadInstallsAndIsFoundByTheLocator)
		{
			const std::string Zip = MakeBlenderZip();
			fake_download::File Served;
			Served.Body = Zip;
			Served.How = fake_download::Mode::Trickle;
			Served.TrickleBytes = 512;
			Server.Serve("/release/blender-5.2.2-windows-x64.zip", Served);
			const std::string Local = WriteFile("trickled.zip", Zip);
			WriteManifest(Server.BaseUrl() + "/release/blender-5.2.2-windows-x64.zip", Upper(Sha256Of(Local)), static_cast<long long>(Zip.size()));
			Settings().bBlenderAutoApproveDownload = true;
			OsTest::WriteBytes(ArchivePath(), "an old partial download");
			const FString JobId = Start();
			const FTessaronAsyncJob Final = PumpUntilDone(JobId);
			ASSERT_EQ(Final.Status, ETessaronAsyncJobStatus::Completed) << U8(Final.Error);
			EXPECT_EQ(Text(Final.Result), "{\"executable\":\"" + Executable() + "\",\"version\":\"5.2.2\",\"source\":\"cache\"}");
			EXPECT_FALSE(Exists(ArchivePath()));
			EXPECT_EQ(Server.Requests(), std::vector<std::string>{"GET /release/blender-5.2.2-windows-x64.zip"});

			TOptional<FBlenderInstall> Found;
			FString Error;
			FBlenderLocator::FindBlender(Found, Error, true);
			ASSERT_TRUE(Found.IsSet()) << U8(Error);
			EXPECT_EQ(U8(Found->Source), "cache");
			EXPECT_EQ(U8(Found->Executable), Executable());
			TSharedPtr<FJsonObject> Reply;
			ASSERT_TRUE(FBlenderDownloader::Get().StartInstall(false, Reply, Error));
			EXPECT_TRUE(Reply->GetBoolField(TEXT("already_installed")));
		}
	}
}
