// The namespace's nineteen rows and their gates, and the five downloads by id against scripted providers:
// the checks before a job exists, the request each action sends, and how each answer ends the job.
#include "ProviderActionsFixture.h"

#include "Misc/PackageName.h"

#include <filesystem>
#include <vector>

using namespace ImportTest;
namespace fs = std::filesystem;

TEST_F(ProviderActionsTest, NamespaceListsTheNineteenActionsInOrder)
{
	std::vector<std::string> Names;
	for (const FTessaronActionInfo& Info : FTessaronToolRegistry::Get().GetActions(TEXT("import")))
	{
		Names.push_back(Utf8(Info.Action));
		EXPECT_TRUE(Info.Category.IsEmpty()) << Names.back();
	}
	const std::vector<std::string> Expected { "search_sketchfab", "from_sketchfab", "search_polyhaven", "from_polyhaven", "search_ambientcg",
		"from_ambientcg", "search_quaternius", "from_quaternius", "pack_zip", "from_folder", "from_zip", "from_url", "fab_login", "fab_auth_status",
		"fab_logout", "search_fab", "from_fab", "search_vroid", "list_vroid_models" };
	EXPECT_EQ(Names, Expected);
}

TEST_F(ProviderActionsTest, EachSwitchGatesItsVendorsActions)
{
	const std::string A1 = "Asset import is disabled. Enable in Project Settings → Plugins → Dravik → Asset Import.";
	const std::string A2 = "Poly Haven is disabled. Enable in Project Settings → Plugins → Dravik → Asset Import → Poly Haven.";
	const std::string A3 = "ambientCG is disabled. Enable in Project Settings → Plugins → Dravik → Asset Import → ambientCG.";
	const std::string A4 = "Quaternius is disabled. Enable in Project Settings → Plugins → Dravik → Asset Import → Quaternius.";
	const std::string A5 = "Fab is disabled. Enable in Project Settings → Plugins → Dravik → Asset Import → Fab.";
	const std::string A6 = "VRoid Hub import is disabled. Enable in Project Settings → Plugins → Dravik → Asset Import → VRoid Hub.";
	struct FCase
	{
		bool UTessaronSettings::* Switch;
		std::vector<std::string> Actions;
		std::string Message;
	};
	const FCase Cases[] = {
		{ &UTessaronSettings::bPolyHavenEnabled, { "search_polyhaven", "from_polyhaven" }, A2 },
		{ &UTessaronSettings::bAmbientCGEnabled, { "search_ambientcg", "from_ambientcg" }, A3 },
		{ &UTessaronSettings::bQuaterniusEnabled, { "search_quaternius", "from_quaternius" }, A4 },
		{ &UTessaronSettings::bFabEnabled, { "fab_login", "fab_auth_status", "fab_logout", "search_fab", "from_fab" }, A5 },
		{ &UTessaronSettings::bVRoidHubEnabled, { "search_vroid", "list_vroid_models" }, A6 },
		// The master switch answers with each vendor's own message: every gate is one combined condition.
		{ &UTessaronSettings::bAssetImportEnabled, { "search_sketchfab", "from_sketchfab", "pack_zip", "from_url" }, A1 },
		{ &UTessaronSettings::bAssetImportEnabled, { "from_fab", "fab_auth_status" }, A5 },
		{ &UTessaronSettings::bAssetImportEnabled, { "search_polyhaven" }, A2 },
		{ &UTessaronSettings::bAssetImportEnabled, { "list_vroid_models" }, A6 },
	};
	const TSharedPtr<FJsonObject> Params = Json(R"({"model_uid":"m1","pack_uid":"p1","query":"q","zip_url":"https://x.test/a.zip","url":"https://x.test/a.glb"})");
	for (const FCase& Case : Cases)
	{
		SetAllSwitches(true);
		GetMutableDefault<UTessaronSettings>()->*Case.Switch = false;
		for (const std::string& Action : Case.Actions)
		{
			SCOPED_TRACE(Action);
			const FTessaronActionResult Result = Call(Action, Params);
			EXPECT_FALSE(Result.bSuccess);
			EXPECT_EQ(Result.ErrorCode, -32603);
			EXPECT_EQ(Utf8(Result.ErrorMessage), Case.Message);
		}
	}
	for (const auto& [Id, VendorScript] : Scripts)
	{
		EXPECT_TRUE(VendorScript->JobIds.empty()) << Id << ": a gated action reached its provider";
		EXPECT_EQ(VendorScript->ConfiguredChecks, 0) << Id;
	}
}

TEST_F(ProviderActionsTest, DownloadRefusalsComeInPreambleOrderAndCreateNoJob)
{
	struct FCase
	{
		const char* Name;
		std::string Action;
		std::string Params;
		std::string Message;
		int32 Code;
	};
	const FCase Cases[] = {
		{ "empty id before a bad destination", "from_sketchfab", R"({"model_uid":"","destination":"NotAMount"})",
			"Missing or empty required param: model_uid", -32602 },
		{ "id that is no string", "from_ambientcg", R"({"model_uid":{"id":"m"}})", "Missing or empty required param: model_uid", -32602 },
		{ "empty pack id", "from_quaternius", R"({"pack_uid":""})", "Missing or empty required param: pack_uid", -32602 },
		{ "empty destination", "from_polyhaven", R"({"model_uid":"a","destination":""})", "destination: Package path is empty", -32602 },
		{ "destination outside a mount", "from_sketchfab", R"({"model_uid":"a","destination":"NotAMount/x"})", "destination: ", -32602 },
		{ "fab re-rooted destination is checked", "from_fab", R"({"model_uid":"a","destination":""})", "destination: Package path is empty", -32602 },
		{ "platform before the provider", "from_fab", R"({"model_uid":"x","platform":"Linux"})", "platform: use Windows | Mac.", -32602 },
	};
	Script("fab").bConfigured = false;
	Script("fab").Reason = TEXT("Sign in first.");
	for (const FCase& Case : Cases)
	{
		SCOPED_TRACE(Case.Name);
		const FTessaronActionResult Result = Call(Case.Action, Json(Case.Params));
		EXPECT_FALSE(Result.bSuccess);
		EXPECT_EQ(Result.ErrorCode, Case.Code);
		EXPECT_EQ(Utf8(Result.ErrorMessage).rfind(Case.Message, 0), 0u) << Utf8(Result.ErrorMessage);
	}
	for (const auto& [Id, VendorScript] : Scripts)
	{
		EXPECT_TRUE(VendorScript->JobIds.empty()) << Id;
		EXPECT_EQ(VendorScript->ConfiguredChecks, 0) << Id << ": parameter faults are answered before the provider is asked";
	}
}

TEST_F(ProviderActionsTest, ProviderMissingOrNotConfigured)
{
	struct FCase
	{
		std::string Action;
		const char* VendorId;
		std::string NotRegistered;
	};
	const FCase Cases[] = {
		{ "from_sketchfab", "sketchfab", "Sketchfab provider not registered." },
		{ "from_polyhaven", "polyhaven", "Poly Haven provider not registered." },
		{ "from_ambientcg", "ambientcg", "ambientCG provider not registered." },
		{ "from_quaternius", "quaternius", "Quaternius provider not registered." },
		{ "from_fab", "fab", "Fab provider not registered." },
	};
	const TSharedPtr<FJsonObject> Params = Json(R"({"model_uid":"m","pack_uid":"p"})");
	for (const FCase& Case : Cases)
	{
		SCOPED_TRACE(Case.Action);
		Script(Case.VendorId).bConfigured = false;
		Script(Case.VendorId).Reason = TEXT("Vendor switched off in settings.");
		FTessaronActionResult Result = Call(Case.Action, Params);
		EXPECT_EQ(Result.ErrorCode, -32603);
		EXPECT_EQ(Utf8(Result.ErrorMessage), "Vendor switched off in settings.");
		EXPECT_TRUE(Script(Case.VendorId).JobIds.empty());

		FTessaronAssetImportRegistry::Get().UnregisterProvider(Str(Case.VendorId));
		Result = Call(Case.Action, Params);
		EXPECT_EQ(Result.ErrorCode, -32603);
		EXPECT_EQ(Utf8(Result.ErrorMessage), Case.NotRegistered);
	}
}

TEST_F(ProviderActionsTest, EachDownloadSendsItsRequestAndQueuedReply)
{
	struct FCase
	{
		std::string Action;
		const char* VendorId;
		std::string Params;
		std::string ModelUid, Format;
		bool bAllowAnyLicense, bResolveOnly;
		std::string Platform;
		std::string JobAction;
		std::string ReplyKeys;
		std::string Hint;
	};
	const std::string FivePolls = "Call dravik_get_async_job(job_id) every 2–5s until status=completed.";
	const FCase Cases[] = {
		{ "from_sketchfab", "sketchfab", R"({"model_uid":"AbC123Def","format":"glb","allow_any_license":true})", "abc123def", "glb", false, false,
			"Windows", "from_sketchfab", "job_id,status,poll_hint", FivePolls + " Download + extract + import takes ~30–120s for typical models." },
		{ "from_polyhaven", "polyhaven", R"({"model_uid":"ArmChair_01","allow_any_license":true,"format":"glb"})", "ArmChair_01", "auto", true, false,
			"Windows", "from_polyhaven", "job_id,status,poll_hint", FivePolls },
		{ "from_ambientcg", "ambientcg", R"({"model_uid":"Wood026"})", "Wood026", "auto", false, false, "Windows", "from_ambientcg",
			"job_id,status,poll_hint", FivePolls },
		{ "from_quaternius", "quaternius", R"({"pack_uid":"Medieval-Kit","allow_any_license":true})", "Medieval-Kit", "auto", false, false, "Windows",
			"from_quaternius", "job_id,status,note", "" },
		{ "from_fab", "fab", R"({"model_uid":"Fab-UID","platform":"WIN64"})", "Fab-UID", "auto", false, false, "Windows", "from_fab",
			"job_id,status,poll_hint",
			"Call dravik_get_async_job(job_id) every 2–5s. Download + install can take minutes for large assets; result.imported_paths holds the /Game asset paths." },
		{ "from_fab", "fab", R"({"model_uid":"u","platform":"MacOS","resolve_only":true})", "u", "auto", false, true, "Mac", "from_fab",
			"job_id,status,poll_hint",
			"Call dravik_get_async_job(job_id); resolve_only returns in seconds with result.download_size / build_size / num_files (no download)." },
		{ "from_fab", "fab", R"({"model_uid":"u","platform":"mac"})", "u", "auto", false, false, "Mac", "from_fab", "job_id,status,poll_hint",
			"Call dravik_get_async_job(job_id) every 2–5s. Download + install can take minutes for large assets; result.imported_paths holds the /Game asset paths." },
	};
	for (const FCase& Case : Cases)
	{
		SCOPED_TRACE(Case.Action + " " + Case.Params);
		FProviderScript& Vendor = Script(Case.VendorId);
		Vendor.Callback = ECallback::Never;
		Vendor.Downloads.clear();
		Vendor.JobIds.clear();
		const FTessaronActionResult Reply = Call(Case.Action, Json(Case.Params));
		ASSERT_TRUE(Reply.bSuccess) << Utf8(Reply.ErrorMessage);
		EXPECT_EQ(Keys(Reply.Result), Case.ReplyKeys);
		EXPECT_EQ(Utf8(Reply.Result->GetStringField(TEXT("status"))), "queued");
		if (!Case.Hint.empty())
		{
			EXPECT_EQ(Utf8(Reply.Result->GetStringField(TEXT("poll_hint"))), Case.Hint);
		}
		ASSERT_EQ(Vendor.Downloads.size(), 1u);
		const FAssetImportDownloadRequest& Request = Vendor.Downloads[0];
		EXPECT_EQ(Utf8(Request.ModelUid), Case.ModelUid);
		EXPECT_EQ(Utf8(Request.Format), Case.Format);
		EXPECT_EQ(Request.bAllowAnyLicense, Case.bAllowAnyLicense);
		EXPECT_EQ(Request.bResolveOnly, Case.bResolveOnly);
		EXPECT_EQ(Utf8(Request.Platform), Case.Platform);
		EXPECT_GT(Vendor.ConfiguredChecks, 0);
		// The provider gets the id of the job the reply names, and that job waits for it.
		EXPECT_EQ(Vendor.JobIds[0], Reply.Result->GetStringField(TEXT("job_id")));
		const FTessaronAsyncJob Job = JobOf(Reply);
		EXPECT_EQ(Utf8(Job.Namespace), "import");
		EXPECT_EQ(Utf8(Job.Action), Case.JobAction);
		EXPECT_EQ(Job.Status, ETessaronAsyncJobStatus::Queued) << "a provider that never calls back leaves the job queued";
	}
}

TEST_F(ProviderActionsTest, ProviderFailuresEndTheJobWithTheirText)
{
	struct FCase
	{
		std::string Action;
		const char* VendorId;
		std::string Params;
		ECallback Callback;
		bool bSuccessFlag;
	};
	const FCase Cases[] = {
		{ "from_sketchfab", "sketchfab", R"({"model_uid":"m"})", ECallback::InsideCall, false },
		{ "from_polyhaven", "polyhaven", R"({"model_uid":"m"})", ECallback::Worker, false },
		{ "from_ambientcg", "ambientcg", R"({"model_uid":"m"})", ECallback::InsideCall, false },
		{ "from_fab", "fab", R"({"model_uid":"m","resolve_only":true})", ECallback::Worker, false },
		// Quaternius never downloads: its answer fails the job whatever its success flag says.
		{ "from_quaternius", "quaternius", R"({"pack_uid":"p"})", ECallback::InsideCall, true },
	};
	for (const FCase& Case : Cases)
	{
		SCOPED_TRACE(Case.Action);
		FProviderScript& Vendor = Script(Case.VendorId);
		Vendor.Callback = Case.Callback;
		Vendor.Download = {};
		Vendor.Download.bSuccess = Case.bSuccessFlag;
		Vendor.Download.Error = TEXT("License 'CC-BY-NC' not in AssetImportAcceptedLicenses (allowed: CC0).");
		const FTessaronActionResult Reply = Call(Case.Action, Json(Case.Params));
		ASSERT_TRUE(Reply.bSuccess) << Utf8(Reply.ErrorMessage);
		EXPECT_EQ(Utf8(Reply.Result->GetStringField(TEXT("status"))), "queued");
		const FTessaronAsyncJob Job = Finish(Reply);
		EXPECT_EQ(Job.Status, ETessaronAsyncJobStatus::Failed);
		EXPECT_EQ(Utf8(Job.Error), "License 'CC-BY-NC' not in AssetImportAcceptedLicenses (allowed: CC0).");
	}
}

TEST_F(ProviderActionsTest, QuaterniusJobHasFailedBeforeTheQueuedReplyReturns)
{
	Script("quaternius").Download.Error = TEXT("Quaternius packs download from their pages; import the ZIP with import.pack_zip.");
	const FTessaronActionResult Reply = Call("from_quaternius", Json(R"({"pack_uid":"medieval-village-megakit"})"));
	ASSERT_TRUE(Reply.bSuccess);
	EXPECT_EQ(Keys(Reply.Result), "job_id,status,note");
	EXPECT_EQ(Utf8(Reply.Result->GetStringField(TEXT("status"))), "queued");
	EXPECT_NE(Utf8(Reply.Result->GetStringField(TEXT("note"))).find("manual-download instructions"), std::string::npos);
	const FTessaronAsyncJob Job = JobOf(Reply);
	EXPECT_EQ(Job.Status, ETessaronAsyncJobStatus::Failed) << "no game-thread pump was needed";
	EXPECT_EQ(Utf8(Job.Error), "Quaternius packs download from their pages; import the ZIP with import.pack_zip.");
}

TEST_F(ProviderActionsTest, FabResolveOnlyCompletesWithTheSizesAndImportsNothing)
{
	FProviderScript& Fab = Script("fab");
	Fab.Callback = ECallback::Worker;
	Fab.Download.bSuccess = true;
	Fab.Download.Kind = EAssetImportPayloadKind::UnrealContent;
	Fab.Download.Meta.Uid = TEXT("fab-uid-1");
	Fab.Download.Meta.Name = TEXT("Stylized Rocks");
	Fab.Download.DownloadSize = 5368709120ll;
	Fab.Download.BuildSize = 7516192768ll;
	Fab.Download.NumFiles = 1234;
	// Files a full install would copy: resolve-only must not touch them.
	Fab.Download.Files.Add({ TEXT("/nonexistent/install/A.uasset"), TEXT("Rocks/A.uasset") });
	const FTessaronAsyncJob Job = Finish(Call("from_fab", Json(R"({"model_uid":"fab-uid-1","resolve_only":true})")));
	ASSERT_EQ(Job.Status, ETessaronAsyncJobStatus::Completed) << Utf8(Job.Error);
	EXPECT_EQ(Text(Job.Result),
		R"({"resolve_only":true,"source":"fab","uid":"fab-uid-1","name":"Stylized Rocks","download_size":5368709120,"build_size":7516192768,"num_files":1234})");
}

class ProviderHandOffTest : public ProviderActionsTest
{
protected:
	void SetUp() override
	{
		ProviderActionsTest::SetUp();
		Work = MakeTestWorkFolder("ProviderHandOff");
		Content = fs::path(Utf8(FPaths::ConvertRelativePathToFull(FPaths::ProjectContentDir())));
	}

	void TearDown() override
	{
		std::error_code Ignored;
		fs::remove_all(Work, Ignored);
		for (const char* Folder : { "Imported/Sketchfab", "Imported/PolyHaven", "Imported/AmbientCG", "HandOffTests", "HandOffRocks" })
		{
			fs::remove_all(Content / Folder, Ignored);
		}
		ProviderActionsTest::TearDown();
	}

	// A mesh download of the sample crate with the hit's page and licence.
	FAssetImportDownloadResult CrateDownload()
	{
		const fs::path Glb = Work / "Crate.glb";
		fs::copy_file(fs::path(DRAVIK_IMPORT_SAMPLES_DIR) / "Crate" / "Crate.glb", Glb, fs::copy_options::overwrite_existing);
		FAssetImportDownloadResult Result;
		Result.bSuccess = true;
		Result.Kind = EAssetImportPayloadKind::Mesh;
		Result.Files.Add({ Str(Glb.string()), TEXT("mesh") });
		Result.Meta.License = TEXT("CC-BY-4.0");
		Result.Meta.ViewerUrl = TEXT("https://vendor.test/models/crate");
		return Result;
	}

	fs::path Work;
	fs::path Content;
};

TEST_F(ProviderHandOffTest, SuccessfulDownloadsAreImportedWithTheSentIdAndViewerUrl)
{
	struct FCase
	{
		std::string Action;
		const char* VendorId;
		std::string Params;
		ECallback Callback;
		std::string OriginalId;
		std::string Folder;
	};
	const FCase Cases[] = {
		// The lower-cased Sketchfab id is what the provider got, so it is what the asset records.
		{ "from_sketchfab", "sketchfab", R"({"model_uid":"ABCDEF0123"})", ECallback::Worker, "abcdef0123", "/Game/Imported/Sketchfab/" },
		{ "from_polyhaven", "polyhaven", R"({"model_uid":"ArmChair_01"})", ECallback::InsideCall, "ArmChair_01", "/Game/Imported/PolyHaven/" },
		{ "from_ambientcg", "ambientcg", R"({"model_uid":"Wood026","destination":"/Game/HandOffTests/Wood"})", ECallback::Worker, "Wood026",
			"/Game/HandOffTests/Wood/" },
	};
	for (const FCase& Case : Cases)
	{
		SCOPED_TRACE(Case.Action);
		FProviderScript& Vendor = Script(Case.VendorId);
		Vendor.Callback = Case.Callback;
		Vendor.Download = CrateDownload();
		const FTessaronAsyncJob Job = Finish(Call(Case.Action, Json(Case.Params)));
		ASSERT_EQ(Job.Status, ETessaronAsyncJobStatus::Completed) << Utf8(Job.Error);
		EXPECT_EQ(Utf8(Job.Result->GetStringField(TEXT("source"))), Case.VendorId);
		EXPECT_EQ(Utf8(Job.Result->GetStringField(TEXT("original_id"))), Case.OriginalId);
		EXPECT_EQ(Utf8(Job.Result->GetStringField(TEXT("original_url"))), "https://vendor.test/models/crate");
		EXPECT_EQ(Utf8(Job.Result->GetStringField(TEXT("license"))), "CC-BY-4.0");
		EXPECT_FALSE(Job.Result->HasField(TEXT("skipped_files")));
		const TArray<TSharedPtr<FJsonValue>> Paths = Job.Result->GetArrayField(TEXT("imported_paths"));
		ASSERT_GT(Paths.Num(), 0);
		for (const TSharedPtr<FJsonValue>& Path : Paths)
		{
			EXPECT_EQ(Utf8(Path->AsString()).rfind(Case.Folder, 0), 0u) << Utf8(Path->AsString());
		}
	}
}

TEST_F(ProviderHandOffTest, FabDestinationKeepsTheAuthoredLayoutOrReRootsAValidatedPath)
{
	struct FCase
	{
		std::string Destination;
		std::string ContentRoot;
		bool bWarning;
	};
	const FCase Cases[] = {
		{ R"("/Game/")", "/Game", false },
		// Not a valid mount as typed, yet it names the authored layout and is not validated.
		{ R"("/game")", "/Game", false },
		{ R"("/Game/HandOffTests/Props/")", "/Game/HandOffTests/Props/HandOffRocks", true },
		{ "null", "/Game", false },
	};
	for (const FCase& Case : Cases)
	{
		SCOPED_TRACE(Case.Destination);
		WriteText(Work / "install" / "SM_Rock.uasset", "package");
		FProviderScript& Fab = Script("fab");
		Fab.Callback = ECallback::Worker;
		Fab.Download = {};
		Fab.Download.bSuccess = true;
		Fab.Download.Kind = EAssetImportPayloadKind::UnrealContent;
		Fab.Download.Meta.Name = TEXT("HandOffRocks");
		Fab.Download.Meta.ViewerUrl = TEXT("https://fab.test/listings/1");
		Fab.Download.Files.Add({ Str((Work / "install" / "SM_Rock.uasset").string()), TEXT("HandOffRocks/Meshes/SM_Rock.uasset") });
		const std::string Params = Case.Destination == "null" ? R"({"model_uid":"fab-1"})" : R"({"model_uid":"fab-1","destination":)" + Case.Destination + "}";
		const FTessaronAsyncJob Job = Finish(Call("from_fab", Json(Params)));
		ASSERT_EQ(Job.Status, ETessaronAsyncJobStatus::Completed) << Utf8(Job.Error);
		EXPECT_EQ(Utf8(Job.Result->GetStringField(TEXT("content_root"))), Case.ContentRoot);
		EXPECT_EQ(Job.Result->HasField(TEXT("warning")), Case.bWarning);
		EXPECT_EQ(Utf8(Job.Result->GetStringField(TEXT("source"))), "fab");
		EXPECT_EQ(Utf8(Job.Result->GetStringField(TEXT("original_id"))), "fab-1");
		EXPECT_EQ(Utf8(Job.Result->GetStringField(TEXT("original_url"))), "https://fab.test/listings/1");
		std::error_code Ignored;
		fs::remove_all(Content / "HandOffRocks", Ignored);
		fs::remove_all(Content / "HandOffTests", Ignored);
	}
}
