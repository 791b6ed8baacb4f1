// Poly Haven downloads against the fake service: model, texture set and HDRI branches, the alpha merge on
// the published files, failures with their texts and kinds, and the checks on ids and reply file names.
#include "PolyHavenTestSupport.h"

#include "IImageWrapperModule.h"
#include "ImageUtils.h"
#include "Misc/FileHelper.h"
#include "StandIn/FileReads.h"
#include "Serialization/JsonReader.h"
#include "Serialization/JsonSerializer.h"

#include <algorithm>
#include <nlohmann/json.hpp>

using namespace PolyHavenTest;
namespace fs = std::filesystem;

class PolyHavenDownload : public FPolyHavenFixture
{
protected:
	static std::vector<std::string> Names(const FAssetImportDownloadResult& Result)
	{
		std::vector<std::string> Out;
		for (const FAssetImportFile& File : Result.Files)
		{
			Out.push_back(fs::path(Utf8(File.Path)).filename().string() + " " + Utf8(File.Role));
		}
		return Out;
	}

	static std::vector<std::string> TmpLeftovers(const fs::path& Folder)
	{
		std::vector<std::string> Out;
		for (const auto& Entry : fs::recursive_directory_iterator(Folder))
		{
			if (Entry.path().string().find(".tmp") != std::string::npos)
			{
				Out.push_back(Entry.path().string());
			}
		}
		return Out;
	}
};

TEST_F(PolyHavenDownload, AModelWithAnAlphaMapImportsAsAMergedGltf)
{
	const FString JobId = FTessaronAsyncJobRegistry::Get().CreateJob(TEXT("import"), TEXT("from_polyhaven"));
	const FOutcome<FAssetImportDownloadResult> Outcome = Download("plant_01", false, JobId);
	const FAssetImportDownloadResult& Result = Outcome.Result;
	ASSERT_TRUE(Result.bSuccess) << Utf8(Result.Error);
	EXPECT_FALSE(Outcome.bOnGameThread);
	EXPECT_EQ(Result.Kind, EAssetImportPayloadKind::Mesh);
	EXPECT_EQ(Names(Result), (std::vector<std::string>{ "plant_01_2k.gltf mesh" }));
	ASSERT_TRUE(Result.Flags.Contains(TEXT("alpha_merged")));
	EXPECT_TRUE(Result.Flags[TEXT("alpha_merged")]);
	EXPECT_TRUE(Result.Warnings.IsEmpty());
	EXPECT_EQ(Utf8(Result.Meta.Name), "Potted Plant 01");
	// The first author in the reply's order (the fake sends its keys sorted).
	EXPECT_EQ(Utf8(Result.Meta.Author), "Jane Doe");
	FTessaronAsyncJob Job;
	ASSERT_TRUE(FTessaronAsyncJobRegistry::Get().GetJob(JobId, Job));
	EXPECT_EQ(Utf8(Job.Message), "Poly Haven: ready");

	const fs::path Staging = StagingRoot() / "plant_01";
	EXPECT_EQ(fs::path(Utf8(Result.Files[0].Path)), Staging / "plant_01_2k.gltf");
	const nlohmann::json Gltf = nlohmann::json::parse(ReadText(Staging / "plant_01_2k.gltf"));
	EXPECT_EQ(Gltf["images"][0]["uri"], "textures/plant_01_diff_alpha_2k.png");
	EXPECT_EQ(Gltf["images"][0]["mimeType"], "image/png");
	EXPECT_EQ(Gltf["images"][1]["uri"], "textures/pot_diff_2k.jpg");
	EXPECT_TRUE(fs::exists(Staging / "plant_01.bin"));
	EXPECT_TRUE(fs::exists(Staging / "textures" / "plant_01_diff_2k.jpg")) << "the published diffuse stays as it was";
	EXPECT_TRUE(TmpLeftovers(Staging).empty());

	// The 1k Alpha map (white over black) stretched over the 4x4 diffuse; colour bytes untouched.
	TArray<uint8> Png;
	ASSERT_TRUE(FFileHelper::LoadFileToArray(Png, *Str((Staging / "textures" / "plant_01_diff_alpha_2k.png").string())));
	FImage Merged;
	ASSERT_TRUE(FImageUtils::DecompressImage(Png.GetData(), Png.Num(), Merged));
	ASSERT_EQ(Merged.SizeX, fake_services::polyhaven_fixture::DiffuseSize);
	ASSERT_EQ(Merged.Format, ERawImageFormat::BGRA8);
	const int Rows[4] = { 255, 225, 137, 0 };
	for (int Y = 0; Y < 4; ++Y)
	{
		for (int X = 0; X < 4; ++X)
		{
			const uint8* Pixel = Merged.RawData.GetData() + (Y * 4 + X) * 4;
			EXPECT_NEAR(Pixel[3], Rows[Y], 1) << X << "," << Y;
			EXPECT_NEAR(Pixel[2], fake_services::polyhaven_fixture::DiffuseR, 4);
			EXPECT_NEAR(Pixel[1], fake_services::polyhaven_fixture::DiffuseG, 4);
			EXPECT_NEAR(Pixel[0], fake_services::polyhaven_fixture::DiffuseB, 4);
		}
	}
}

TEST_F(PolyHavenDownload, EachAssetTypeTakesItsTiersFormatsAndFileNames)
{
	struct FCase
	{
		const char* Uid;
		EAssetImportPayloadKind Kind;
		std::vector<std::string> Files;
		// -1: no "alpha_merged" flag at all.
		int AlphaMerged;
		const char* Warning;
	};
	const FCase Cases[] = {
		// JPEG preferred for the diffuse, PNG for the normal map; roughness only at 1k; nor_dx is not fetched.
		{ "rocky_ground", EAssetImportPayloadKind::TextureSet,
			{ "rocky_ground_baseColor_2k.jpg baseColor", "rocky_ground_normal_2k.png normal", "rocky_ground_roughness_1k.png roughness" }, -1, "" },
		// 2k wanted, 1k and 4k published: the smaller first; EXR before HDR.
		{ "sky_noon", EAssetImportPayloadKind::Hdri, { "sky_noon_1k.exr hdri" }, -1, "" },
		// No glTF: the FBX, and the Alpha map cannot be merged.
		{ "chair_01", EAssetImportPayloadKind::Mesh, { "chair_01_2k.fbx mesh" }, 0,
			"Alpha map not merged: only the glTF import path can be patched, this model resolved to 'fbx'. Expect an opaque material." },
		{ "rock_01", EAssetImportPayloadKind::Mesh, { "rock_01_2k.gltf mesh" }, -1, "" },
	};
	for (const FCase& Case : Cases)
	{
		const FOutcome<FAssetImportDownloadResult> Outcome = Download(Case.Uid);
		const FAssetImportDownloadResult& Result = Outcome.Result;
		EXPECT_TRUE(Result.bSuccess) << Case.Uid << ": " << Utf8(Result.Error);
		EXPECT_EQ(Result.Kind, Case.Kind) << Case.Uid;
		EXPECT_EQ(Names(Result), Case.Files) << Case.Uid;
		if (Case.AlphaMerged < 0)
		{
			EXPECT_FALSE(Result.Flags.Contains(TEXT("alpha_merged"))) << Case.Uid;
		}
		else
		{
			ASSERT_TRUE(Result.Flags.Contains(TEXT("alpha_merged"))) << Case.Uid;
			EXPECT_EQ(Result.Flags[TEXT("alpha_merged")], Case.AlphaMerged == 1) << Case.Uid;
		}
		if (*Case.Warning)
		{
			ASSERT_EQ(Result.Warnings.Num(), 1) << Case.Uid;
			EXPECT_EQ(Utf8(Result.Warnings[0]), Case.Warning);
		}
		for (const FAssetImportFile& File : Result.Files)
		{
			EXPECT_TRUE(fs::is_regular_file(Utf8(File.Path))) << Utf8(File.Path);
		}
	}
}

TEST_F(PolyHavenDownload, FailuresGiveTheirTextsOnceAndNothingIsAskedBeforeTheChecks)
{
	const std::string Base = this->Base();
	struct FCase
	{
		const char* Uid;
		std::vector<fake_services::Fault> Faults;
		std::string Error;
		EAssetImportPayloadKind Kind;
		// Requests the fake must have seen, by "METHOD path" fragment; empty: none at all.
		std::vector<std::string> Asked;
	};
	const FCase Cases[] = {
		{ "", {}, "Poly Haven DownloadModel: ModelUid (slug) is empty.", EAssetImportPayloadKind::Mesh, {} },
		{ "../x", {}, "Poly Haven DownloadModel: ModelUid '../x' is not a Poly Haven slug (it must match [A-Za-z0-9_-]+).",
			EAssetImportPayloadKind::Mesh, {} },
		{ "plant_01/../../x", {}, "Poly Haven DownloadModel: ModelUid 'plant_01/../../x' is not a Poly Haven slug (it must match [A-Za-z0-9_-]+).",
			EAssetImportPayloadKind::Mesh, {} },
		{ "nope", {}, "Poly Haven info failed: HTTP GET 404: {\"error\":\"Not found\"}", EAssetImportPayloadKind::Mesh, { "/info/nope" } },
		{ "rock_01", { { "GET /polyhaven/info/rock_01", 200, {}, "{\"name\":\"Rock\"}" } },
			"Poly Haven: unknown asset type -1 for slug 'rock_01'.", EAssetImportPayloadKind::Mesh, { "/info/rock_01", "/files/rock_01" } },
		{ "rock_01", { { "GET /polyhaven/info/rock_01", 200, {}, "{\"name\":\"Rock\",\"type\":4294967298}" } },
			"Poly Haven: unknown asset type -1 for slug 'rock_01'.", EAssetImportPayloadKind::Mesh, { "/info/rock_01", "/files/rock_01" } },
		{ "rock_01", { { "GET /polyhaven/files/rock_01", 500, {}, "oops", "text/plain" } },
			"Poly Haven files failed: HTTP GET 500: oops", EAssetImportPayloadKind::Mesh, { "/files/rock_01" } },
		{ "sky_noon", { { "GET /polyhaven/files/sky_noon", 200, {}, "{\"hdri\":{}}" } },
			"Poly Haven HDRI: no resolutions available.", EAssetImportPayloadKind::Hdri, { "/files/sky_noon" } },
		{ "rocky_ground", { { "GET /polyhaven/files/rocky_ground", 200, {}, "{\"nor_dx\":{\"2k\":{\"png\":{\"url\":\"x\"}}}}" } },
			"Poly Haven texture: no PBR maps found in /files response.", EAssetImportPayloadKind::TextureSet, { "/files/rocky_ground" } },
		{ "rock_01", { { "GET /polyhaven/dl/rock_01/rock_01_2k.gltf", 404, {}, "gone", "text/plain" } },
			"Main file download failed: Download HTTP 404 for " + Base + "/dl/rock_01/rock_01_2k.gltf", EAssetImportPayloadKind::Mesh,
			{ "/dl/rock_01/rock_01_2k.gltf" } },
	};
	for (const FCase& Case : Cases)
	{
		Host->ClearFaults();
		for (const fake_services::Fault& Fault : Case.Faults)
		{
			Host->AddFault(Fault);
		}
		const size_t Before = Host->Requests().size();
		const FOutcome<FAssetImportDownloadResult> Outcome = Download(Case.Uid);
		EXPECT_FALSE(Outcome.Result.bSuccess) << Case.Uid;
		EXPECT_EQ(Utf8(Outcome.Result.Error), Case.Error) << Case.Uid;
		EXPECT_EQ(Outcome.Result.Kind, Case.Kind) << Case.Uid;
		EXPECT_TRUE(Outcome.Result.Files.IsEmpty());
		const std::vector<fake_services::Recorded> All = Host->Requests();
		if (Case.Asked.empty())
		{
			EXPECT_EQ(All.size(), Before) << Case.Uid << ": asked the service before refusing";
		}
		for (const std::string& Path : Case.Asked)
		{
			EXPECT_FALSE(Host->RequestsMatching("GET /polyhaven" + Path).empty()) << Case.Uid << " " << Path;
		}
	}
	// No folder was made for the refused ids.
	EXPECT_FALSE(fs::exists(StagingRoot() / ".." / "x"));
	EXPECT_FALSE(fs::exists(StagingRoot().parent_path().parent_path() / "x"));
}

TEST_F(PolyHavenDownload, TheLicenceListGatesUnlessAnyLicenceIsAllowed)
{
	GetMutableDefault<UTessaronSettings>()->AssetImportAcceptedLicenses = { TEXT("CC-BY"), TEXT("MIT") };
	FOutcome<FAssetImportDownloadResult> Outcome = Download("rock_01");
	EXPECT_EQ(Utf8(Outcome.Result.Error),
		"License 'CC0' not in AssetImportAcceptedLicenses (allowed: CC-BY, MIT). Re-run with allow_any_license=true to bypass or update the whitelist.");
	EXPECT_TRUE(Outcome.bOnGameThread);
	EXPECT_TRUE(Host->RequestsMatching("/files/").empty());
	Outcome = Download("rock_01", true);
	EXPECT_TRUE(Outcome.Result.bSuccess) << Utf8(Outcome.Result.Error);
	GetMutableDefault<UTessaronSettings>()->AssetImportAcceptedLicenses = { TEXT("cc0") };
	EXPECT_TRUE(Download("rock_01").Result.bSuccess);
}

TEST_F(PolyHavenDownload, FileNamesFromTheReplyStayInsideTheStagingFolder)
{
	const std::string Base = this->Base();
	struct FCase
	{
		std::string IncludePath;
		std::string Error;
	};
	const FCase Cases[] = {
		{ "../escape.bin", "Sidecar ../escape.bin failed: the path leads outside the staging folder." },
		{ "textures/../../escape.bin", "Sidecar textures/../../escape.bin failed: the path leads outside the staging folder." },
		{ "/tmp/escape.bin", "Sidecar /tmp/escape.bin failed: the path leads outside the staging folder." },
		{ "C:/escape.bin", "Sidecar C:/escape.bin failed: the path leads outside the staging folder." },
		{ "..\\escape.bin", "Sidecar ..\\escape.bin failed: the path leads outside the staging folder." },
	};
	for (const FCase& Case : Cases)
	{
		nlohmann::json Files;
		Files["gltf"]["2k"]["gltf"]["url"] = Base + "/dl/plant_01/plant_01_2k.gltf";
		Files["gltf"]["2k"]["gltf"]["include"][Case.IncludePath]["url"] = Base + "/dl/plant_01/plant_01.bin";
		Host->ClearFaults();
		Host->AddFault({ "GET /polyhaven/files/plant_01", 200, {}, Files.dump() });
		const FOutcome<FAssetImportDownloadResult> Outcome = Download("plant_01");
		EXPECT_FALSE(Outcome.Result.bSuccess) << Case.IncludePath;
		EXPECT_EQ(Utf8(Outcome.Result.Error), Case.Error);
		EXPECT_TRUE(Host->RequestsMatching("GET /polyhaven/dl/plant_01/plant_01.bin").empty()) << Case.IncludePath << " was fetched";
	}
	EXPECT_FALSE(fs::exists(StagingRoot() / "escape.bin"));
	EXPECT_FALSE(fs::exists(StagingRoot().parent_path() / "escape.bin"));

	// A main file whose URL ends in no plain name is refused too.
	nlohmann::json Files;
	Files["gltf"]["2k"]["gltf"]["url"] = Base + "/dl/plant_01/..";
	Host->ClearFaults();
	Host->AddFault({ "GET /polyhaven/files/plant_01", 200, {}, Files.dump() });
	const FOutcome<FAssetImportDownloadResult> Outcome = Download("plant_01");
	EXPECT_EQ(Utf8(Outcome.Result.Error), "Main file download failed: the file name '..' in /files is not a plain relative name.");
}

TEST_F(PolyHavenDownload, DownloadsReplaceFilesInsteadOfWritingThroughLinks)
{
	// A link left in the staging folder (by an earlier tool or an attacker) must not redirect the write.
	const fs::path Staging = StagingRoot() / "rock_01";
	fs::create_directories(Staging);
	FScratch Outside;
	const fs::path Victim = Outside.Root / "victim.txt";
	WriteText(Victim, "keep me");
	fs::create_symlink(Victim, Staging / "rock_01_2k.gltf");
	const FOutcome<FAssetImportDownloadResult> Outcome = Download("rock_01");
	ASSERT_TRUE(Outcome.Result.bSuccess) << Utf8(Outcome.Result.Error);
	EXPECT_EQ(ReadText(Victim), "keep me");
	EXPECT_FALSE(fs::is_symlink(Staging / "rock_01_2k.gltf"));
	EXPECT_NE(ReadText(Staging / "rock_01_2k.gltf").find("\"asset\""), std::string::npos);
}

TEST_F(PolyHavenDownload, TheWorkFolderIsMadeAnewAndALinkAboveItIsFollowed)
{
	// A link at the asset's staging folder, or one below it, is removed as a link (the download then writes into a
	// folder it made), never emptied; one above it is the user's layout (an Intermediate/ moved to another disk)
	// and is followed: the files land where it leads, beside the user's own.
	struct FCase
	{
		const char* Name;
		fs::path Link; // made a link to an outside folder
		bool bFollowed; // the link stays, and the asset's files land where it leads
	};
	const FCase Cases[] = {
		{ "the asset's folder", StagingRoot() / "plant_01", false },
		{ "a folder below the asset's", StagingRoot() / "plant_01" / "textures", false },
		{ "the vendor's folder", StagingRoot(), true },
	};
	for (const FCase& Case : Cases)
	{
		SCOPED_TRACE(Case.Name);
		std::error_code Ignored;
		fs::remove_all(StagingRoot(), Ignored);
		FScratch Outside;
		WriteText(Outside.Root / "keep.txt", "keep me");
		fs::create_directories(Case.Link.parent_path());
		fs::create_directory_symlink(Outside.Root, Case.Link);
		const FOutcome<FAssetImportDownloadResult> Outcome = Download("plant_01");
		ASSERT_TRUE(Outcome.Result.bSuccess) << Utf8(Outcome.Result.Error);
		EXPECT_EQ(fs::is_symlink(Case.Link), Case.bFollowed);
		EXPECT_TRUE(fs::is_directory(Case.Link));
		EXPECT_EQ(ReadText(Outside.Root / "keep.txt"), "keep me");
		std::vector<std::string> Found;
		for (const auto& Entry : fs::directory_iterator(Outside.Root))
		{
			Found.push_back(Entry.path().filename().string());
		}
		std::sort(Found.begin(), Found.end());
		const std::vector<std::string> Expected = Case.bFollowed ? std::vector<std::string> { "keep.txt", "plant_01" } : std::vector<std::string> { "keep.txt" };
		EXPECT_EQ(Found, Expected);
		fs::remove(Case.Link, Ignored);
	}
}

TEST_F(PolyHavenDownload, ASidecarNamedLikeTheMainFileIsRefused)
{
	const std::string Base = this->Base();
	for (const char* Include : { "plant_01_2k.gltf", "PLANT_01_2k.gltf" })
	{
		SCOPED_TRACE(Include);
		nlohmann::json Files;
		Files["gltf"]["2k"]["gltf"]["url"] = Base + "/dl/plant_01/plant_01_2k.gltf";
		Files["gltf"]["2k"]["gltf"]["include"][Include]["url"] = Base + "/dl/plant_01/plant_01.bin";
		Host->ClearFaults();
		Host->AddFault({ "GET /polyhaven/files/plant_01", 200, {}, Files.dump() });
		const FOutcome<FAssetImportDownloadResult> Outcome = Download("plant_01");
		EXPECT_FALSE(Outcome.Result.bSuccess);
		EXPECT_EQ(Utf8(Outcome.Result.Error), std::string("Sidecar ") + Include + " failed: it has the main file's name.");
		EXPECT_TRUE(Host->RequestsMatching("GET /polyhaven/dl/plant_01/plant_01.bin").empty());
	}
	EXPECT_NE(ReadText(StagingRoot() / "plant_01" / "plant_01_2k.gltf").find("\"asset\""), std::string::npos) << "the main file stays the main file";
}

TEST_F(PolyHavenDownload, ConcurrentDownloadsOfOneAssetBothEndMerged)
{
	struct FShared
	{
		std::atomic<int> Done{0};
		std::atomic<int> Succeeded{0};
	};
	auto Shared = std::make_shared<FShared>();
	FAssetImportDownloadRequest Request;
	Request.ModelUid = TEXT("plant_01");
	for (int Index = 0; Index < 3; ++Index)
	{
		Provider.DownloadModel(Request, FString(), [Shared](FAssetImportDownloadResult Result)
		{
			Shared->Succeeded += (Result.bSuccess && Result.Flags.FindRef(TEXT("alpha_merged"))) ? 1 : 0;
			++Shared->Done;
		});
	}
	const auto Limit = std::chrono::steady_clock::now() + std::chrono::seconds(30);
	while (Shared->Done.load() < 3 && std::chrono::steady_clock::now() < Limit)
	{
		StandIn::WaitForGameThreadWork(0.01);
		StandIn::PumpGameThread();
	}
	EXPECT_EQ(Shared->Done.load(), 3);
	EXPECT_EQ(Shared->Succeeded.load(), 3);
	const nlohmann::json Gltf = nlohmann::json::parse(ReadText(StagingRoot() / "plant_01" / "plant_01_2k.gltf"));
	EXPECT_EQ(Gltf["images"][0]["uri"], "textures/plant_01_diff_alpha_2k.png");
}

TEST(PolyHavenTiers, ThePickWalksDownThenUp)
{
	struct FCase
	{
		const char* Node;
		const char* Wanted;
		const char* Expected;
	};
	const FCase Cases[] = {
		{ R"({"2k":{},"4k":{}})", "8k", "4k" },
		{ R"({"2k":{},"4k":{}})", "1k", "2k" },
		{ R"({"1k":{},"2k":{},"4k":{}})", "3k", "2k" },
		{ R"({"1k":{},"2k":{},"4k":{},"8k":{}})", "", "4k" },
		{ R"({"1k":{},"2k":{},"8k":{}})", "huge", "2k" },
		{ R"({"8k":{},"12k":{}})", "4k", "8k" },
		{ R"({"1k":{}})", "100k", "1k" },
		{ R"({"4k":{}})", "4K", "4K" },
		{ R"({"3k":{}})", "3k", "3k" },
		{ R"({"tonemapped":{}})", "2k", "" },
	};
	for (const FCase& Case : Cases)
	{
		TSharedPtr<FJsonObject> Node;
		ASSERT_TRUE(FJsonSerializer::Deserialize(TJsonReaderFactory<>::Create(Str(Case.Node)), Node));
		EXPECT_EQ(Utf8(PolyHavenImport::PickResolutionTier(Node, Str(Case.Wanted))), Case.Expected) << Case.Node << " " << Case.Wanted;
	}
}

TEST_F(PolyHavenDownload, ALargeFileGoesToItsFileAndIsNeverHeldWhole)
{
	// 6 MiB of HDRI: the staging file has every byte, and no step read a whole file back into memory (the
	// download is imported from its file, not copied through the editor's memory).
	std::string Big(6u << 20, '\0');
	for (size_t Index = 0; Index < Big.size(); ++Index)
	{
		Big[Index] = static_cast<char>(Index * 7 + Index / 4096);
	}
	Host->AddFault({ "sky_noon_1k.exr", 200, {}, Big, "image/x-exr" });
	StandIn::ResetLargestWholeFileRead();
	const FOutcome<FAssetImportDownloadResult> Outcome = Download("sky_noon");
	ASSERT_TRUE(Outcome.Result.bSuccess) << Utf8(Outcome.Result.Error);
	ASSERT_EQ(Outcome.Result.Files.Num(), 1);
	EXPECT_EQ(ReadText(Utf8(Outcome.Result.Files[0].Path)) == Big, true);
	EXPECT_LT(StandIn::LargestWholeFileRead(), 1 << 20);
}
