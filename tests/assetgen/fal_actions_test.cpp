// The fal utility actions through the tool registry against the loopback fake, with recording stand-ins
// for the texture and sound imports of the `ui` namespace (a module outside this system).
#include "AssetGen/TessaronAssetGenFalActions.h"
#include "AssetGen/TessaronAssetGenFiles.h"
#include "AssetGenTestSupport.h"
#include "FalHttp.h"
#include "AssetRegistry/AssetRegistryModule.h"
#include "Engine/StaticMesh.h"
#include "Engine/Texture2D.h"
#include "Exporters/TextureExporterPNG.h"
#include "HAL/FileManager.h"
#include "ImportActions.h"
#include "Misc/Base64.h"
#include "Misc/FileHelper.h"
#include "Misc/PackageName.h"
#include "Misc/Paths.h"
#include "StandIn/HttpClientTesting.h"
#include "Sound/SoundWave.h"
#include "StandIn/MediaFiles.h"
#include "UObject/Package.h"
#include "TessaronJsonUtils.h"
#include "TessaronToolRegistry.h"
#include "sound_file_fixtures.h"
#include <sys/stat.h>
#include <fstream>
#include <filesystem>

#include <filesystem>

using namespace AssetGenTest;

namespace
{
	// Parameters of the calls that reached the recording imports. The actions import from files,
	// so the tests expect this to stay empty; an entry means the content was passed on through a
	// `ui` action instead.
	TArray<TSharedPtr<FJsonObject>> GImports;

	// Records the call and makes the asset it names, in memory, as an import that leaves saving to its caller.
	FTessaronActionResult RecordImport(const TSharedPtr<FJsonObject>& Params)
	{
		GImports.Add(Params);
		const FString PackageName = Params->GetStringField(TEXT("destination"));
		UPackage* Package = CreatePackage(*PackageName);
		const FString Name = FPackageName::GetShortName(PackageName);
		// An asset already standing at the destination is kept, so two calls with one destination
		// do not construct a second object of the same name.
		if (!FindObject<UObject>(Package, *Name))
		{
			NewObject<UTexture2D>(Package, FName(*Name), RF_Public | RF_Standalone);
		}
		Package->MarkPackageDirty();
		TSharedPtr<FJsonObject> Result = MakeShared<FJsonObject>();
		Result->SetStringField(TEXT("asset_path"), PackageName);
		return FTessaronActionResult::Success(Result);
	}

	// Tests start an action with Call, take the job_id from its reply and drive that job to its
	// end with Finish. The reply only tells whether the job was started; failures of the work
	// itself are read from the job.
	class FalActionsTest : public FFalFixture
	{
	protected:
		void SetUp() override
		{
			FFalFixture::SetUp();
			GImports.Reset();
			FTessaronToolRegistry& Registry = FTessaronToolRegistry::Get();
			FTessaronAssetGenFalActions::Register(Registry);
			for (const TCHAR* Action : {TEXT("import_texture_from_bytes"), TEXT("import_sound_from_bytes")})
			{
				Registry.RegisterAction(TEXT("ui"), Action, TEXT("test import"), FTessaronActionHandler::CreateStatic(&RecordImport),
					MakeShared<FJsonObject>(), FString());
			}
		}

		void TearDown() override
		{
			FFalFixture::TearDown();
			// The whole namespace goes, whichever imports the test had put there, so the next test
			// starts from the recording ones again.
			FTessaronToolRegistry::Get().UnregisterNamespace(TEXT("ui"));
		}

		// Goes through the registry with JSON text, as a client's call would. Tests that call a
		// handler directly leave the registry out.
		FTessaronActionResult Call(const FString& Action, const FString& Json)
		{
			return FTessaronToolRegistry::Get().ExecuteAction(TEXT("asset"), Action, FTessaronJsonUtils::Parse(Json));
		}

		FTessaronAsyncJob Finish(const FString& JobId)
		{
			// Drives the test clock in steps of 1 up to 400. A job that is still running by then
			// is returned as it stands, so the caller's check of the status is what fails.
			RunClockUntil([&] { return FTessaronAsyncJobRegistry::IsTerminal(Job(JobId).Status); }, 1.0, 400.0);
			return Job(JobId);
		}

		// Writes below the project folder because local inputs from elsewhere are refused. The
		// bytes are copied by length, so zero bytes inside them survive.
		static FString ProjectFile(const FString& Relative, const std::string& Bytes)
		{
			const FString Path = FPaths::ConvertRelativePathToFull(FPaths::ProjectDir() / Relative);
			TArray<uint8> Data;
			Data.Append(reinterpret_cast<const uint8*>(Bytes.data()), static_cast<int32>(Bytes.size()));
			FFileHelper::SaveArrayToFile(Data, *Path);
			return Path;
		}
	};
}

TEST_F(FalActionsTest, RemoveBackgroundFromALocalImage)
{
	const FString Input = ProjectFile(TEXT("photos/My Cat.jpg"), fake_fal::FakeFal::JpegBytes());
	TSharedPtr<FJsonObject> Params = MakeShared<FJsonObject>();
	Params->SetStringField(TEXT("image"), Input);
	Params->SetStringField(TEXT("birefnet_variant"), TEXT("Portrait"));
	const FTessaronActionResult Reply = FTessaronToolRegistry::Get().ExecuteAction(TEXT("asset"), TEXT("remove_background"), Params);
	ASSERT_TRUE(Reply.bSuccess) << Utf8(Reply.ErrorMessage);
	// The job id differs from run to run; with it replaced by a fixed word the whole reply, field
	// order included, can be compared as text.
	EXPECT_EQ(FTessaronJsonUtils::Serialize(Reply.Result).Replace(*Reply.Result->GetStringField(TEXT("job_id")), TEXT("ID")),
		TEXT("{\"job_id\":\"ID\",\"status\":\"queued\",\"estimated_credits\":1,\"poll_hint\":\"Call dravik_get_async_job(job_id) every 2–5 s. Usually 5–20 s.\"}"));
	const FTessaronAsyncJob Done = Finish(Reply.Result->GetStringField(TEXT("job_id")));
	ASSERT_EQ(Done.Status, ETessaronAsyncJobStatus::Completed) << Utf8(Done.Error);
	EXPECT_EQ(Done.Result->GetStringField(TEXT("model")), TEXT("birefnet"));
	EXPECT_EQ(Done.Result->GetNumberField(TEXT("credits_spent")), 1);
	// The asset name comes from the input's file name: "My Cat.jpg" loses its extension, the space
	// becomes an underscore and _NoBG is added.
	EXPECT_EQ(Done.Result->GetStringField(TEXT("asset_path")), TEXT("/Game/Generated/Images/My_Cat_NoBG"));
	EXPECT_TRUE(FPaths::FileExists(Done.Result->GetStringField(TEXT("local_image_path"))));
	EXPECT_EQ(FTessaronAssetGenRegistry::Get().GetSpentCredits(), 1);

	EXPECT_TRUE(GImports.IsEmpty()) << "the cut-out is imported from its file, not passed on as text";
	EXPECT_EQ(Done.Result->GetNumberField(TEXT("width")), 64);
	EXPECT_EQ(Done.Result->GetNumberField(TEXT("height")), 64);

	const auto Uploads = Fake.RequestsMatching("POST /cdn/files/upload");
	ASSERT_EQ(Uploads.size(), 1u);
	// The upload keeps the file's real name, space included; only the asset name is cleaned up.
	EXPECT_EQ(Uploads[0].headers.at("x-file-name"), "My Cat.jpg");
	EXPECT_EQ(Uploads[0].headers.at("content-type"), "image/jpeg");
	const auto Body = Fake.Submissions("fal-ai/birefnet/v2").at(0);
	EXPECT_EQ(Body["output_format"], "png");
	EXPECT_EQ(Body["model"], "Portrait");
}

// The image a client names may be anything: a FIFO, a device or a huge sparse file is refused at once, never
// waited on or read whole, and nothing is uploaded.
TEST_F(FalActionsTest, RemoveBackgroundReadsOnlyARegularImageOfABoundedSize)
{
	const std::string Folder = StandIn::ToUtf8(FPaths::ConvertRelativePathToFull(FPaths::ProjectDir() / TEXT("Content/Odd")));
	std::filesystem::create_directories(Folder);
	// Opening a FIFO for reading waits until a writer appears, and none ever does here, so code
	// that opened it plainly would hang the test.
	ASSERT_EQ(::mkfifo((Folder + "/pipe.png").c_str(), 0600), 0);
	// Reading /dev/zero never reaches an end. Here it is reached through a link, and the link is
	// what the refusal names.
	std::filesystem::create_symlink("/dev/zero", Folder + "/zero.png");
	std::filesystem::create_directories(Folder + "/folder.png");
	{
		std::ofstream Sparse(Folder + "/huge.png", std::ios::binary);
	}
	// Grows the empty file without writing its content. 2500 MiB is 2,621,440,000 bytes, more than
	// a signed 32-bit integer holds (2,147,483,647), so a size narrowed to int32 would turn
	// negative and pass a plain upper limit.
	std::filesystem::resize_file(Folder + "/huge.png", 2500ull * 1024 * 1024);
	struct FCase
	{
		const char* Name;
		// Only a part of the message, from the file name on, because the full error also carries
		// the path of the test's folder.
		const char* Why;
	};
	const FCase Cases[] = {
		// A FIFO or a link at the image's own name is refused, named, before anything is opened.
		{"pipe.png", "pipe.png', a FIFO, socket or device, which is never read or written"},
		{"zero.png", "zero.png' names the symbolic link '"},
		{"folder.png", "folder.png: not a regular file (a folder, pipe or device is never read)"},
		{"huge.png", "huge.png: larger than 64 MiB, more than an input of its kind may be"},
	};
	for (const FCase& Case : Cases)
	{
		SCOPED_TRACE(Case.Name);
		const FString Input = StandIn::FromUtf8(Folder + "/" + Case.Name);
		const FTessaronActionResult Reply = Call(TEXT("remove_background"), FString::Printf(TEXT("{\"image\":\"%s\"}"), *Input));
		// The start succeeds even for these inputs: the file is looked at as part of the job, so
		// the refusal arrives as the job's error and not in the reply.
		ASSERT_TRUE(Reply.bSuccess) << Utf8(Reply.ErrorMessage);
		const FTessaronAsyncJob Done = Finish(Reply.Result->GetStringField(TEXT("job_id")));
		EXPECT_EQ(Done.Status, ETessaronAsyncJobStatus::Failed);
		EXPECT_NE(Utf8(Done.Error).find(Case.Why), std::string::npos) << Utf8(Done.Error);
	}
	EXPECT_TRUE(Fake.RequestsMatching("POST /cdn/files/upload").empty());
}

TEST_F(FalActionsTest, RemoveBackgroundSavesTheCutout)
{
	// With the stand-in's own texture import: the cut-out is on disk when the job ends, not only in memory.
	FTessaronToolRegistry::Get().UnregisterNamespace(TEXT("ui"));
	StandInEditor::RegisterImportActions();
	const FString Input = ProjectFile(TEXT("photos/Saved Cat.jpg"), fake_fal::FakeFal::JpegBytes());
	const FTessaronAsyncJob Done = Finish(Call(TEXT("remove_background"), FString::Printf(TEXT("{\"image\":\"%s\"}"), *Input)).Result->GetStringField(TEXT("job_id")));
	ASSERT_EQ(Done.Status, ETessaronAsyncJobStatus::Completed) << Utf8(Done.Error);
	const FString Package = Done.Result->GetStringField(TEXT("asset_path"));
	EXPECT_EQ(Package, TEXT("/Game/Generated/Images/Saved_Cat_NoBG"));
	// Finds only packages already in memory. Together the three checks say that the package is
	// loaded, has no unsaved changes and has its file on disk.
	const UPackage* Loaded = FindPackage(nullptr, *Package);
	ASSERT_NE(Loaded, nullptr);
	EXPECT_FALSE(Loaded->IsDirty());
	EXPECT_TRUE(FPaths::FileExists(FPackageName::LongPackageNameToFilename(Package, FPackageName::GetAssetPackageExtension())));
}

TEST_F(FalActionsTest, RemoveBackgroundTakesItsDestinationAsAnObjectPathToo)
{
	// "/Game/Cuts/T_Cut.T_Cut" is accepted as the package it names: the cut-out goes there, and a repeat sees
	// that name taken.
	FTessaronToolRegistry::Get().UnregisterNamespace(TEXT("ui"));
	StandInEditor::RegisterImportActions();
	const FString Input = ProjectFile(TEXT("photos/Object Cat.jpg"), fake_fal::FakeFal::JpegBytes());
	// The same request is sent twice. The first cut-out takes the name asked for; the second finds
	// it taken and gets _1.
	for (const TCHAR* Expected : {TEXT("/Game/Cuts/T_Cut"), TEXT("/Game/Cuts/T_Cut_1")})
	{
		SCOPED_TRACE(Utf8(Expected));
		const FTessaronActionResult Reply =
			Call(TEXT("remove_background"), FString::Printf(TEXT("{\"image\":\"%s\",\"destination\":\"/Game/Cuts/T_Cut.T_Cut\"}"), *Input));
		ASSERT_TRUE(Reply.bSuccess) << Utf8(Reply.ErrorMessage);
		const FTessaronAsyncJob Done = Finish(Reply.Result->GetStringField(TEXT("job_id")));
		ASSERT_EQ(Done.Status, ETessaronAsyncJobStatus::Completed) << Utf8(Done.Error);
		EXPECT_EQ(Done.Result->GetStringField(TEXT("asset_path")), Expected);
		EXPECT_TRUE(FPaths::FileExists(FPackageName::LongPackageNameToFilename(Expected, FPackageName::GetAssetPackageExtension())));
	}
}

TEST_F(FalActionsTest, RemoveBackgroundNamesItsCutoutSafelyAndARepeatTakesTheNextName)
{
	// With the stand-in's own texture import, which refuses an invalid or taken package.
	FTessaronToolRegistry::Get().UnregisterNamespace(TEXT("ui"));
	StandInEditor::RegisterImportActions();
	struct FCase
	{
		const TCHAR* File;
		const TCHAR* Package;
	};
	// The name traced: "Cat & Dog.v2.jpg" loses only its last extension; space, ampersand and
	// space become three underscores and the inner dot one more, which gives Cat___Dog_v2 and then
	// _NoBG. Repeats count on with _1 and _2.
	const FCase Cases[] = {
		{TEXT("photos/Cat & Dog.v2.jpg"), TEXT("/Game/Generated/Images/Cat___Dog_v2_NoBG")},
		{TEXT("photos/Cat & Dog.v2.jpg"), TEXT("/Game/Generated/Images/Cat___Dog_v2_NoBG_1")},
		{TEXT("photos/Cat & Dog.v2.jpg"), TEXT("/Game/Generated/Images/Cat___Dog_v2_NoBG_2")},
	};
	// One credit for each completed job, so three runs must come to exactly three; a retry for a
	// taken name may not be charged on top.
	int32 Charged = 0;
	for (const FCase& Case : Cases)
	{
		const FString Input = ProjectFile(Case.File, fake_fal::FakeFal::JpegBytes());
		const FTessaronAsyncJob Done = Finish(Call(TEXT("remove_background"), FString::Printf(TEXT("{\"image\":\"%s\"}"), *Input)).Result->GetStringField(TEXT("job_id")));
		ASSERT_EQ(Done.Status, ETessaronAsyncJobStatus::Completed) << Utf8(Done.Error);
		++Charged;
		EXPECT_EQ(Done.Result->GetStringField(TEXT("asset_path")), Case.Package);
		EXPECT_TRUE(FPaths::FileExists(FPackageName::LongPackageNameToFilename(Case.Package, FPackageName::GetAssetPackageExtension()))) << Utf8(Case.Package);
	}
	EXPECT_EQ(FTessaronAssetGenRegistry::Get().GetSpentCredits(), Charged);
}

TEST_F(FalActionsTest, RemoveBackgroundOutcomes)
{
	struct FCase
	{
		const char* Name;
		FString Params;
		std::vector<fake_fal::Fault> Faults;
		ETessaronAsyncJobStatus Status;
		FString Error;
		int32 Spent;
		// Null where the job has to fail before anything is submitted; the submission checks are
		// then skipped.
		const char* ModelPath;
	};
	const std::string Jpeg = fake_fal::FakeFal::JpegBytes();
	const FCase Cases[] = {
		{"bria in capitals", TEXT("{\"image\":\"https://img.test/a.png\",\"model\":\"BRIA\",\"birefnet_variant\":\"Matting\"}"), {},
			ETessaronAsyncJobStatus::Completed, FString(), 4, "fal-ai/bria/background/remove"},
		{"jpeg for png", TEXT("{\"image\":\"https://img.test/a.png\"}"), {{"GET /files/cutout.png", 200, {}, Jpeg, "image/jpeg"}},
			ETessaronAsyncJobStatus::Failed, TEXT("remove_background: expected PNG, got 'jpg'"), 0, "fal-ai/birefnet/v2"},
		{"no image in the result", TEXT("{\"image\":\"https://img.test/a.png\",\"model\":\"birefnet\"}"), {},
			ETessaronAsyncJobStatus::Failed, TEXT("remove_background: no image in response"), 0, "fal-ai/birefnet/v2"},
		{"local image outside the project", TEXT("{\"image\":\"/etc/hostname\"}"), {}, ETessaronAsyncJobStatus::Failed,
			FString::Printf(TEXT("'/etc/hostname' is not a file inside the project folder '%s'; local files sent to fal must lie there"),
				*FPaths::ConvertRelativePathToFull(FPaths::ProjectDir())), 0, nullptr},
		{"unreadable local image", TEXT("{\"image\":\"photos/none.png\"}"), {}, ETessaronAsyncJobStatus::Failed, TEXT("could not read photos/none.png: not found"), 0, nullptr},
	};
	for (const FCase& Case : Cases)
	{
		SCOPED_TRACE(Case.Name);
		// The spent credits add up over a session, so each case starts from zero and Spent can be
		// compared directly.
		FTessaronGenCreditPool::Get().ResetSession();
		for (const fake_fal::Fault& Fault : Case.Faults)
		{
			Fake.AddFault(Fault);
		}
		// Gives birefnet a result that holds only a seed. It stays set for the cases that follow,
		// which is harmless to them because their local files are refused before a submit.
		if (Case.Error == TEXT("remove_background: no image in response"))
		{
			Fake.SetResult("birefnet", {{"seed", 1}});
		}
		// The fake keeps the submissions of earlier cases, and two cases share the birefnet path,
		// so one new submission is measured as a difference.
		const size_t SubmitsBefore = Case.ModelPath ? Fake.Submissions(Case.ModelPath).size() : 0;
		const FTessaronActionResult Reply = Call(TEXT("remove_background"), Case.Params);
		ASSERT_TRUE(Reply.bSuccess) << Utf8(Reply.ErrorMessage);
		const FTessaronAsyncJob Done = Finish(Reply.Result->GetStringField(TEXT("job_id")));
		EXPECT_EQ(Done.Status, Case.Status);
		EXPECT_EQ(Done.Error, Case.Error);
		EXPECT_EQ(FTessaronAssetGenRegistry::Get().GetSpentCredits(), Case.Spent) << "one charge, only for a good PNG";
		if (Case.ModelPath)
		{
			const auto Bodies = Fake.Submissions(Case.ModelPath);
			ASSERT_EQ(Bodies.size(), SubmitsBefore + 1);
			// Only the bria case costs 4, so this picks it out. Its body holds the image alone:
			// birefnet_variant was given but is not sent to bria, and "BRIA" was accepted as bria.
			if (Case.Spent == 4)
			{
				EXPECT_EQ(Bodies.back().dump(), "{\"image_url\":\"https://img.test/a.png\"}");
				EXPECT_EQ(Done.Result->GetStringField(TEXT("model")), TEXT("bria"));
			}
		}
	}
	EXPECT_TRUE(Fake.RequestsMatching("POST /cdn/").empty()) << "a refused or unreadable file is never uploaded";
}

TEST_F(FalActionsTest, RemoveBackgroundRefusalsCreateNoJob)
{
	struct FCase
	{
		const char* Name;
		FString Params;
		int32 Code;
		// Compared as a prefix: for the two path cases only the name of the refused parameter is
		// fixed, not the reason after it.
		FString Message;
	};
	const FCase Cases[] = {
		{"both inputs", TEXT("{\"image\":\"https://x/a.png\",\"texture_path\":\"/Game/T\"}"), -32602, TEXT("Provide exactly one of texture_path | image.")},
		{"no input", TEXT("{}"), -32602, TEXT("Provide exactly one of texture_path | image.")},
		{"empty model", TEXT("{\"image\":\"https://x/a.png\",\"model\":\"\"}"), -32602, TEXT("model must be birefnet | bria.")},
		{"bad destination", TEXT("{\"image\":\"https://x/a.png\",\"destination\":\"../../etc/passwd\"}"), -32602, TEXT("destination: ")},
		{"bad texture path", TEXT("{\"texture_path\":\"C:/Windows/x\"}"), -32602, TEXT("texture_path: ")},
	};
	for (const FCase& Case : Cases)
	{
		SCOPED_TRACE(Case.Name);
		// Counted around the call, since bad parameters have to be turned down before a job is
		// created; a refusal must not leave a failed job in the list.
		const int32 JobsBefore = FTessaronAsyncJobRegistry::Get().ListJobs().Num();
		const FTessaronActionResult Reply = FTessaronAssetGenFalActions::HandleRemoveBackground(FTessaronJsonUtils::Parse(Case.Params));
		EXPECT_FALSE(Reply.bSuccess);
		EXPECT_EQ(Reply.ErrorCode, Case.Code);
		EXPECT_TRUE(Reply.ErrorMessage.StartsWith(Case.Message)) << Utf8(Reply.ErrorMessage);
		EXPECT_EQ(FTessaronAsyncJobRegistry::Get().ListJobs().Num(), JobsBefore);
	}

	// The cap holds for all three entry points.
	GetMutableDefault<UTessaronSettings>()->AssetGenSessionCreditCap = 100;
	// Uses the session up exactly: 100 spent plus an estimate of 1 is 101, over the cap of 100.
	// All three calls below have valid parameters, so the cap is the only ground for refusing
	// them.
	FTessaronGenCreditPool::Get().AddSpentCredits(100);
	const FString CapMessage = TEXT("Would exceed session credit cap (100 spent + est 1 > cap 100).");
	EXPECT_EQ(Call(TEXT("remove_background"), TEXT("{\"image\":\"https://x/a.png\"}")).ErrorMessage, CapMessage);
	EXPECT_EQ(Call(TEXT("generate_video_audio"), TEXT("{\"video\":\"https://x/a.mp4\",\"prompt\":\"wind\"}")).ErrorMessage, CapMessage);
	EXPECT_EQ(FTessaronAssetGenFalActions::StartFalSfx(FTessaronJsonUtils::Parse(TEXT("{\"prompt\":\"wind\"}"))).ErrorMessage, CapMessage);
	// Covers both the parameter refusals and the cap refusals: none of them may reach the network.
	EXPECT_TRUE(Fake.Requests().empty());
}

// A texture in memory, its source a PNG of the given size.
static UTexture2D* MakeSourceTexture(const TCHAR* PackageName, int32 Width, int32 Height)
{
	UPackage* Package = CreatePackage(PackageName);
	UTexture2D* Texture = NewObject<UTexture2D>(Package, FName(*FPackageName::GetShortName(PackageName)), RF_Public | RF_Standalone);
	TArray<uint8> Rgba;
	// Four bytes to a pixel, all of one value: a texture of 32 by 16 takes 2048 bytes.
	Rgba.Init(0x40, Width * Height * 4);
	// The source keeps the encoded file with a format label beside it, so a test can change the
	// label and leave the bytes as they are.
	Texture->Source.SetStandInFile(StandIn::EncodePng(Width, Height, Rgba), ETextureSourceCompressionFormat::TSCF_PNG, Width, Height);
	return Texture;
}

TEST_F(FalActionsTest, RemoveBackgroundFromATexture)
{
	// The engine finds its exporters among the loaded classes.
	ASSERT_NE(UTextureExporterPNG::StaticClass(), nullptr);
	UTexture2D* Texture = MakeSourceTexture(TEXT("/Game/RmbgTest/T_Crate"), 32, 16);
	struct FCase
	{
		const char* Name;
		FString TexturePath;
		FString CutoutPackage; // the second cut-out of one texture takes the next free name
	};
	// Both spellings name the same texture. The second run differs only in its cut-out's name,
	// because the first one's package already exists.
	for (const FCase& Case : {FCase{"package name", TEXT("/Game/RmbgTest/T_Crate"), TEXT("/Game/Generated/Images/T_Crate_NoBG")},
			 FCase{"object path", TEXT("/Game/RmbgTest/T_Crate.T_Crate"), TEXT("/Game/Generated/Images/T_Crate_NoBG_1")}})
	{
		SCOPED_TRACE(Case.Name);
		GImports.Reset();
		// Uploads of the earlier case are still recorded, so the check below expects one more than
		// before.
		const size_t UploadsBefore = Fake.RequestsMatching("POST /cdn/files/upload").size();
		const FTessaronActionResult Reply = Call(TEXT("remove_background"), FString::Printf(TEXT("{\"texture_path\":\"%s\"}"), *Case.TexturePath));
		ASSERT_TRUE(Reply.bSuccess) << Utf8(Reply.ErrorMessage);
		const FString JobId = Reply.Result->GetStringField(TEXT("job_id"));
		const FTessaronAsyncJob Done = Finish(JobId);
		ASSERT_EQ(Done.Status, ETessaronAsyncJobStatus::Completed) << Utf8(Done.Error);
		EXPECT_EQ(Done.Result->GetStringField(TEXT("asset_path")), Case.CutoutPackage);

		// The texture's source went up as source.png, staged in the job's folder.
		const FString Staged = FalHttp::MakeStagingDir(JobId, TEXT("fal_rmbg")) / TEXT("source.png");
		TArray<uint8> StagedBytes;
		ASSERT_TRUE(FFileHelper::LoadFileToArray(StagedBytes, *Staged));
		EXPECT_EQ(StagedBytes, Texture->Source.GetStandInFile());
		const auto Uploads = Fake.RequestsMatching("POST /cdn/files/upload");
		ASSERT_EQ(Uploads.size(), UploadsBefore + 1);
		EXPECT_EQ(Uploads.back().headers.at("x-file-name"), "source.png");
		EXPECT_EQ(Uploads.back().headers.at("content-type"), "image/png");
		EXPECT_EQ(Uploads.back().body.size(), size_t(StagedBytes.Num()));
		EXPECT_TRUE(GImports.IsEmpty()) << "the cut-out is imported from its file";
	}
}

TEST_F(FalActionsTest, RemoveBackgroundFromWhatIsNoTexture)
{
	// With the exporter class present, the "export fails" case fails over the texture's format and
	// not for want of an exporter.
	ASSERT_NE(UTextureExporterPNG::StaticClass(), nullptr);
	NewObject<UStaticMesh>(CreatePackage(TEXT("/Game/RmbgTest/NotATexture")), TEXT("NotATexture"), RF_Public | RF_Standalone);
	UTexture2D* Jpeg = MakeSourceTexture(TEXT("/Game/RmbgTest/T_Jpeg"), 4, 4);
	// The same PNG bytes under a JPEG label; the label is what makes the PNG export fail.
	Jpeg->Source.SetStandInFile(TArray<uint8>(Jpeg->Source.GetStandInFile()), ETextureSourceCompressionFormat::TSCF_JPEG, 4, 4);
	struct FCase
	{
		const char* Name;
		FString TexturePath;
		FString Error;
	};
	const FCase Cases[] = {
		{"missing asset", TEXT("/Game/RmbgTest/T_None"), TEXT("texture_path is not a Texture2D: /Game/RmbgTest/T_None")},
		{"another class", TEXT("/Game/RmbgTest/NotATexture"), TEXT("texture_path is not a Texture2D: /Game/RmbgTest/NotATexture")},
		{"export fails", TEXT("/Game/RmbgTest/T_Jpeg"), TEXT("PNG export of /Game/RmbgTest/T_Jpeg failed")},
	};
	for (const FCase& Case : Cases)
	{
		SCOPED_TRACE(Case.Name);
		const TArray<FTessaronAsyncJob> Before = FTessaronAsyncJobRegistry::Get().ListJobs();
		const FTessaronActionResult Reply = Call(TEXT("remove_background"), FString::Printf(TEXT("{\"texture_path\":\"%s\"}"), *Case.TexturePath));
		// Unlike a local image, a texture is exported before the handler returns, so this failure
		// comes back in the reply itself. The job has been created by then and must be left
		// failed, not queued.
		ASSERT_FALSE(Reply.bSuccess);
		EXPECT_EQ(Reply.ErrorCode, -32602);
		EXPECT_EQ(Reply.ErrorMessage, Case.Error);
		// The job exists and failed with the same text.
		const TArray<FTessaronAsyncJob> After = FTessaronAsyncJobRegistry::Get().ListJobs();
		ASSERT_EQ(After.Num(), Before.Num() + 1);
		bool bFound = false;
		for (const FTessaronAsyncJob& Job : After)
		{
			// Searched by action and error text, so the order of the list does not matter; the
			// text names the asset path and thereby the case.
			if (Job.Action == TEXT("remove_background") && Job.Error == Case.Error)
			{
				bFound = Job.Status == ETessaronAsyncJobStatus::Failed;
			}
		}
		EXPECT_TRUE(bFound);
	}
	EXPECT_TRUE(Fake.Requests().empty());
	EXPECT_EQ(FTessaronAssetGenRegistry::Get().GetSpentCredits(), 0);
}

TEST_F(FalActionsTest, VideoAudioBodiesAndOutputs)
{
	const FString Local = ProjectFile(TEXT("clips/shot.mp4"), "silent video");
	struct FCase
	{
		const char* Name;
		FString Video;
		FString Extra;
		const char* Body;
		// Compared with the end of the written path. For an address only the file name is fixed;
		// for a local clip it is the full path, which puts the result beside the clip.
		FString Output;
	};
	// The values are brought into range before they are sent: a duration of 0.2 becomes 1 and 45
	// becomes 30, a seed of 70000 becomes 65535, and a seed of -5 is left out of the body
	// altogether.
	const FCase Cases[] = {
		{"url, short and seed below zero", TEXT("https://v.test/a.mp4"), TEXT(",\"duration_seconds\":0.2,\"seed\":-5"),
			R"({"video_url":"https://v.test/a.mp4","prompt":"rain","duration":1})", TEXT("video_audio.mp4")},
		{"url, long and large seed", TEXT("https://v.test/a.mp4"), TEXT(",\"duration_seconds\":45,\"seed\":70000,\"negative_prompt\":\"music\""),
			R"({"video_url":"https://v.test/a.mp4","prompt":"rain","negative_prompt":"music","duration":30,"seed":65535})", TEXT("video_audio.mp4")},
		{"local file", Local, FString(), nullptr, FPaths::GetPath(Local) / TEXT("shot_audio.mp4")},
	};
	for (const FCase& Case : Cases)
	{
		SCOPED_TRACE(Case.Name);
		const FTessaronActionResult Reply = Call(TEXT("generate_video_audio"),
			FString::Printf(TEXT("{\"video\":\"%s\",\"prompt\":\"rain\"%s}"), *Case.Video, *Case.Extra));
		ASSERT_TRUE(Reply.bSuccess) << Utf8(Reply.ErrorMessage);
		const FTessaronAsyncJob Done = Finish(Reply.Result->GetStringField(TEXT("job_id")));
		ASSERT_EQ(Done.Status, ETessaronAsyncJobStatus::Completed) << Utf8(Done.Error);
		const FString Written = Done.Result->GetStringField(TEXT("local_video_path"));
		EXPECT_TRUE(Written.EndsWith(Case.Output)) << Utf8(Written);
		EXPECT_EQ(IFileManager::Get().FileSize(*Written), static_cast<int64>(Done.Result->GetNumberField(TEXT("file_size_bytes"))));
		// The local clip has no expected body, since its video_url is only known once the clip has
		// been uploaded.
		if (Case.Body)
		{
			EXPECT_EQ(Fake.Submissions("fal-ai/mmaudio-v2").back().dump(), Case.Body);
		}
	}
}

TEST_F(FalActionsTest, VideoAudioFailsWhenItsOutputIsNotWritten)
{
	const FString Local = ProjectFile(TEXT("clips/blocked.mp4"), "silent video");
	const FString Output = FPaths::GetPath(Local) / TEXT("blocked_audio.mp4");
	const FTessaronActionResult Reply = Call(TEXT("generate_video_audio"), FString::Printf(TEXT("{\"video\":\"%s\",\"prompt\":\"rain\"}"), *Local));
	ASSERT_TRUE(Reply.bSuccess) << Utf8(Reply.ErrorMessage);
	FTessaronAsyncJob Done;
	{
		// A full disk: no byte of the result fits.
		const FFileSizeLimit Limit(0);
		Done = Finish(Reply.Result->GetStringField(TEXT("job_id")));
	}
	EXPECT_EQ(Done.Status, ETessaronAsyncJobStatus::Failed);
	// The result is fetched into the job's staging folder first: that is the write that fails.
	EXPECT_EQ(Done.Error, FString::Printf(TEXT("could not write %s"),
		*(FalHttp::MakeStagingDir(Reply.Result->GetStringField(TEXT("job_id")), TEXT("fal_mmaudio")) / TEXT("video_audio.mp4"))));
	EXPECT_EQ(FTessaronAssetGenRegistry::Get().GetSpentCredits(), 0);
	TArray<FString> Left;
	// Looks for files and folders alike. The clip itself, blocked.mp4, does not match the pattern,
	// so the list has to be empty.
	IFileManager::Get().FindFiles(Left, *(FPaths::GetPath(Output) / TEXT("blocked_audio*")), true, true);
	EXPECT_TRUE(Left.IsEmpty()) << "the name claimed for the output is given up again";

	// Fetched whole, but the clip's folder is gone (a file stands at its name) by the time the result is moved there.
	const FString Moved = ProjectFile(TEXT("gone/clip.mp4"), "silent video");
	const FTessaronActionResult Second = Call(TEXT("generate_video_audio"), FString::Printf(TEXT("{\"video\":\"%s\",\"prompt\":\"rain\"}"), *Moved));
	ASSERT_TRUE(Second.bSuccess) << Utf8(Second.ErrorMessage);
	ASSERT_TRUE(IFileManager::Get().DeleteDirectory(*FPaths::GetPath(Moved), true, true));
	// A plain file now stands where the folder was, so the folder cannot simply be made again when
	// the result is moved into place.
	ProjectFile(TEXT("gone"), "not a folder");
	const FTessaronAsyncJob NotMoved = Finish(Second.Result->GetStringField(TEXT("job_id")));
	EXPECT_EQ(NotMoved.Status, ETessaronAsyncJobStatus::Failed);
	EXPECT_EQ(NotMoved.Error, FString::Printf(TEXT("could not write %s"), *(FPaths::GetPath(Moved) / TEXT("clip_audio.mp4"))));
	// Still zero although fal delivered a whole result: the charge depends on the output reaching
	// its place.
	EXPECT_EQ(FTessaronAssetGenRegistry::Get().GetSpentCredits(), 0);
	EXPECT_FALSE(FPaths::FileExists(FalHttp::MakeStagingDir(Second.Result->GetStringField(TEXT("job_id")), TEXT("fal_mmaudio")) / TEXT("video_audio.mp4")))
		<< "the fetched result is not left in the staging folder";
}

TEST_F(FalActionsTest, VideoAudioNeverReplacesAFileItDidNotWrite)
{
	// Whatever stands at the output's name (the user's own file, a folder) stays; each result takes the next
	// free name, as assets do.
	const FString Local = ProjectFile(TEXT("clips/mine.mp4"), "silent video");
	const FString Folder = FPaths::GetPath(Local);
	ProjectFile(TEXT("clips/mine_audio.mp4"), "the user's own mix");
	IFileManager::Get().MakeDirectory(*(Folder / TEXT("mine_audio_2.mp4")), true);
	// mine_audio.mp4 is the user's, so the first result takes _1. The second finds _1 taken by the
	// first and _2 by the folder, and goes to _3.
	const TCHAR* Expected[] = {TEXT("mine_audio_1.mp4"), TEXT("mine_audio_3.mp4")};
	for (const TCHAR* Name : Expected)
	{
		SCOPED_TRACE(Utf8(Name));
		const FTessaronActionResult Reply = Call(TEXT("generate_video_audio"), FString::Printf(TEXT("{\"video\":\"%s\",\"prompt\":\"rain\"}"), *Local));
		ASSERT_TRUE(Reply.bSuccess) << Utf8(Reply.ErrorMessage);
		const FTessaronAsyncJob Done = Finish(Reply.Result->GetStringField(TEXT("job_id")));
		ASSERT_EQ(Done.Status, ETessaronAsyncJobStatus::Completed) << Utf8(Done.Error);
		EXPECT_EQ(Done.Result->GetStringField(TEXT("local_video_path")), Folder / Name);
		EXPECT_EQ(IFileManager::Get().FileSize(*(Folder / Name)), static_cast<int64>(Done.Result->GetNumberField(TEXT("file_size_bytes"))));
	}
	FString Kept;
	ASSERT_TRUE(FFileHelper::LoadFileToString(Kept, *(Folder / TEXT("mine_audio.mp4"))));
	EXPECT_EQ(Kept, TEXT("the user's own mix"));
	EXPECT_TRUE(IFileManager::Get().DirectoryExists(*(Folder / TEXT("mine_audio_2.mp4"))));
}

TEST_F(FalActionsTest, ATextureThatCannotBeSavedFailsTheJobAndCostsNothing)
{
	// With the stand-in's own texture import. A package name longer than a file name may be is imported in
	// memory, but its file cannot be written: the job says so, charges nothing and reports no asset.
	FTessaronToolRegistry::Get().UnregisterNamespace(TEXT("ui"));
	StandInEditor::RegisterImportActions();
	const FString Input = ProjectFile(TEXT("photos/Unsaved Cat.jpg"), fake_fal::FakeFal::JpegBytes());
	// 300 characters in a single name, where common file systems allow 255 bytes; the package path
	// itself is still accepted, so the failure comes at the save.
	const FString Destination = TEXT("/Game/") + FString::ChrN(300, TEXT('a'));
	const FTessaronActionResult Reply = Call(TEXT("remove_background"),
		FString::Printf(TEXT("{\"image\":\"%s\",\"destination\":\"%s\"}"), *Input, *Destination));
	ASSERT_TRUE(Reply.bSuccess) << Utf8(Reply.ErrorMessage);
	const FTessaronAsyncJob Done = Finish(Reply.Result->GetStringField(TEXT("job_id")));
	ASSERT_EQ(Done.Status, ETessaronAsyncJobStatus::Failed);
	EXPECT_TRUE(Done.Error.StartsWith(TEXT("The texture was imported but not saved: could not save ") + Destination)) << Utf8(Done.Error);
	// A failed job may have no result at all, so its validity is tested before the field is looked
	// up.
	EXPECT_FALSE(Done.Result.IsValid() && Done.Result->HasField(TEXT("asset_path")));
	EXPECT_EQ(FTessaronAssetGenRegistry::Get().GetSpentCredits(), 0);
	// Spent and held are checked separately: credits still held after the job has ended would go
	// on counting against the session cap.
	EXPECT_EQ(FTessaronGenCreditPool::Get().GetHeldCredits(), 0);
	EXPECT_FALSE(FPaths::FileExists(FPackageName::LongPackageNameToFilename(Destination, FPackageName::GetAssetPackageExtension())));
}

TEST_F(FalActionsTest, ACancelDuringTheUploadSubmitsNothing)
{
	const FString Input = ProjectFile(TEXT("photos/Slow Cat.jpg"), fake_fal::FakeFal::JpegBytes());
	// Keeps the upload unanswered, so the cancel surely falls between the start of the upload and
	// the submit that would follow it.
	Fake.HoldUploads();
	const FTessaronActionResult Reply = Call(TEXT("remove_background"), FString::Printf(TEXT("{\"image\":\"%s\"}"), *Input));
	ASSERT_TRUE(Reply.bSuccess) << Utf8(Reply.ErrorMessage);
	const FString JobId = Reply.Result->GetStringField(TEXT("job_id"));
	// An upload waiting at the fake proves that the job has got this far; canceling sooner would
	// test a job that had not yet sent anything.
	ASSERT_TRUE(PumpUntil([this] { return Fake.UploadsWaiting() == 1; }));
	FTessaronAsyncJobRegistry::Get().CancelJob(JobId, TEXT("changed my mind"));
	Fake.ReleaseUploads();
	// The upload's answer comes back and the job goes no further.
	RunClockUntil([this] { return Fake.RequestsMatching("POST /cdn/files/upload").size() == 1; }, 1.0, 30.0);
	// The condition is never met, so the clock runs its full 20: time in which a wrongly continued
	// job would show its submit.
	RunClockUntil([] { return false; }, 1.0, 20.0);
	EXPECT_TRUE(Fake.Submissions("fal-ai/birefnet").empty()) << "a submit after the cancel is a paid request";
	// Nothing was submitted, so there is no request at fal to cancel either.
	EXPECT_TRUE(Fake.CanceledRequests().empty());
	EXPECT_EQ(Job(JobId).Status, ETessaronAsyncJobStatus::Canceled);
	EXPECT_EQ(FTessaronAssetGenRegistry::Get().GetSpentCredits(), 0);
}

TEST_F(FalActionsTest, AFinishedJobSaysHowItEnded)
{
	// The last progress text of a job that has ended is its outcome, not the step that was under way.
	struct FCase
	{
		const char* Name;
		std::string CutoutBody;
		ETessaronAsyncJobStatus Status;
		const TCHAR* MessageStart;
	};
	const FCase Cases[] = {
		{"an error page for the image", "<html><body>502 Bad Gateway</body></html>", ETessaronAsyncJobStatus::Failed,
			TEXT("failed: remove_background: expected PNG")},
		{"the image", fake_fal::FakeFal::MakePng(8, 8), ETessaronAsyncJobStatus::Completed, TEXT("completed")},
	};
	for (const FCase& Case : Cases)
	{
		SCOPED_TRACE(Case.Name);
		// Both cases are labelled text/html, so the content type can't decide the outcome: the PNG
		// is accepted for its bytes and the page is refused for its own.
		Fake.AddFault({"GET /files/cutout.png", 200, {}, Case.CutoutBody, "text/html"});
		const FTessaronActionResult Reply = Call(TEXT("remove_background"), TEXT("{\"image\":\"https://x.test/cat.png\"}"));
		ASSERT_TRUE(Reply.bSuccess) << Utf8(Reply.ErrorMessage);
		const FTessaronAsyncJob Done = Finish(Reply.Result->GetStringField(TEXT("job_id")));
		EXPECT_EQ(Done.Status, Case.Status) << Utf8(Done.Error);
		EXPECT_TRUE(Done.Message.StartsWith(Case.MessageStart)) << Utf8(Done.Message);
		EXPECT_FALSE(Done.Message.Contains(TEXT("fetching"))) << Utf8(Done.Message);
	}
}

TEST_F(FalActionsTest, ASoundOntoAnAssetOfAnotherClassIsRefusedBeforeThePaidCall)
{
	UStaticMesh* Mesh = NewObject<UStaticMesh>(CreatePackage(TEXT("/Game/SfxTest/Door")), TEXT("Door"), RF_Public | RF_Standalone);
	// Makes the mesh known to the asset registry although it was never saved, as an asset made in
	// the editor would be.
	FAssetRegistryModule::AssetCreated(Mesh);
	const FTessaronActionResult Reply = FTessaronAssetGenFalActions::StartFalSfx(
		FTessaronJsonUtils::Parse(TEXT("{\"prompt\":\"door creak\",\"destination\":\"/Game/SfxTest/Door\",\"replace_existing\":true}")));
	EXPECT_FALSE(Reply.bSuccess);
	EXPECT_EQ(Reply.ErrorCode, FTessaronJsonUtils::ErrInvalidParams);
	EXPECT_EQ(Reply.ErrorMessage,
		TEXT("destination: /Game/SfxTest/Door is a StaticMesh, not a SoundWave; replace_existing replaces a sound only. Choose another destination."));
	EXPECT_TRUE(Fake.Requests().empty());
	// The refusal comes before a hold is taken, or gives it back; either way the session's credits
	// are as they were.
	EXPECT_EQ(FTessaronGenCreditPool::Get().GetHeldCredits(), 0);
	// Without replace_existing the sound takes the next free name: nothing to refuse.
	EXPECT_TRUE(FTessaronAssetGenFalActions::StartFalSfx(
		FTessaronJsonUtils::Parse(TEXT("{\"prompt\":\"door creak\",\"destination\":\"/Game/SfxTest/Door\"}"))).bSuccess);
}

TEST_F(FalActionsTest, VideoAudioWriteThatBreaksOffKeepsTheEarlierOutput)
{
	const FString Local = ProjectFile(TEXT("clips/keep.mp4"), "silent video");
	const FString Output = ProjectFile(TEXT("clips/keep_audio.mp4"), "earlier soundtrack");
	// The literal is split because \x18 would otherwise take the following f as another hex digit.
	// The length 12 is given because the text begins with zero bytes, at which a plain conversion
	// would stop. With the filler the body has 4108 bytes.
	Fake.AddFault({"GET /files/video_audio.mp4", 200, {}, std::string("\0\0\0\x18" "ftypmp42", 12) + std::string(4096, 'v'), "video/mp4"});
	const FTessaronActionResult Reply = Call(TEXT("generate_video_audio"), FString::Printf(TEXT("{\"video\":\"%s\",\"prompt\":\"rain\"}"), *Local));
	ASSERT_TRUE(Reply.bSuccess) << Utf8(Reply.ErrorMessage);
	FTessaronAsyncJob Done;
	{
		// The 4 KiB result breaks off at 1 KiB.
		const FFileSizeLimit Limit(1024);
		Done = Finish(Reply.Result->GetStringField(TEXT("job_id")));
	}
	EXPECT_EQ(Done.Status, ETessaronAsyncJobStatus::Failed);
	// The result goes to the job's staging folder first, so the earlier output is never touched.
	EXPECT_EQ(Done.Error, FString::Printf(TEXT("could not write %s"),
		*(FalHttp::MakeStagingDir(Reply.Result->GetStringField(TEXT("job_id")), TEXT("fal_mmaudio")) / TEXT("video_audio.mp4"))));
	FString Kept;
	ASSERT_TRUE(FFileHelper::LoadFileToString(Kept, *Output));
	EXPECT_EQ(Kept, TEXT("earlier soundtrack"));
	TArray<FString> Left;
	// Matches the output's name with something appended, as a temporary file beside it would have;
	// keep_audio.mp4 itself does not match.
	IFileManager::Get().FindFiles(Left, *(FPaths::GetPath(Output) / TEXT("keep_audio.mp4.*")), true, false);
	EXPECT_TRUE(Left.IsEmpty()) << "no part of the broken write stays behind";
	EXPECT_EQ(FTessaronAssetGenRegistry::Get().GetSpentCredits(), 0);
}

TEST_F(FalActionsTest, VideoAudioStepsOverADanglingLinkAtAFreeName)
{
	// An earlier output and a link to nothing at the next name: the soundtrack goes to the first name that
	// holds nothing at all, and neither the output nor the link is touched.
	const FString Local = ProjectFile(TEXT("clips/dangle.mp4"), "silent video");
	const FString Output = ProjectFile(TEXT("clips/dangle_audio.mp4"), "earlier soundtrack");
	const std::filesystem::path Link = Utf8(FPaths::GetPath(Output) / TEXT("dangle_audio_1.mp4"));
	// The link's target does not exist. A check that follows links would report the name as free,
	// and a write through it would create gone.mp4.
	std::filesystem::create_symlink(Utf8(FPaths::GetPath(Output) / TEXT("gone.mp4")), Link);
	Fake.AddFault({"GET /files/video_audio.mp4", 200, {}, std::string("\0\0\0\x18" "ftypmp42", 12) + std::string(64, 'v'), "video/mp4"});
	const FTessaronActionResult Reply = Call(TEXT("generate_video_audio"), FString::Printf(TEXT("{\"video\":\"%s\",\"prompt\":\"rain\"}"), *Local));
	ASSERT_TRUE(Reply.bSuccess) << Utf8(Reply.ErrorMessage);
	const FTessaronAsyncJob Done = Finish(Reply.Result->GetStringField(TEXT("job_id")));
	ASSERT_EQ(Done.Status, ETessaronAsyncJobStatus::Completed) << Utf8(Done.Error);
	// dangle_audio.mp4 holds the earlier output and _1 the link, so _2 is the first name with
	// nothing at it.
	EXPECT_EQ(Done.Result->GetStringField(TEXT("local_video_path")), FPaths::GetPath(Output) / TEXT("dangle_audio_2.mp4"));
	EXPECT_TRUE(std::filesystem::is_symlink(Link));
	EXPECT_FALSE(std::filesystem::exists(std::filesystem::path(Utf8(FPaths::GetPath(Output) / TEXT("gone.mp4")))));
	FString Kept;
	ASSERT_TRUE(FFileHelper::LoadFileToString(Kept, *Output));
	EXPECT_EQ(Kept, TEXT("earlier soundtrack"));
}

TEST_F(FalActionsTest, ALargeCutoutStreamsToItsFileAndIsImportedFromThere)
{
	// 8 MiB of PNG: no response holds it, the staging file has all of it, and the texture comes from that file.
	const std::string Cutout = fake_fal::FakeFal::MakePng(64, 64, 8u << 20);
	Fake.AddFault({"GET /files/cutout.png", 200, {}, Cutout, "image/png"});
	// The peak is kept across requests, so it is cleared here to measure this download alone.
	StandIn::HttpClient::ResetLargestBodyHeld();
	const FTessaronAsyncJob Done = Finish(Call(TEXT("remove_background"), TEXT("{\"image\":\"https://img.test/big.png\"}")).Result->GetStringField(TEXT("job_id")));
	ASSERT_EQ(Done.Status, ETessaronAsyncJobStatus::Completed) << Utf8(Done.Error);
	// 64 KiB is 1/128 of the body, so holding the image whole, or even a large share of it, goes
	// over the limit.
	EXPECT_LT(StandIn::HttpClient::LargestBodyHeld(), 64 * 1024) << "a response held the result in memory";
	EXPECT_EQ(IFileManager::Get().FileSize(*Done.Result->GetStringField(TEXT("local_image_path"))), static_cast<int64>(Cutout.size()));
	EXPECT_TRUE(GImports.IsEmpty()) << "the cut-out is imported from its file, not passed on as text";
	// Loaded by the object path that the job reported, which also shows that the path leads to a
	// texture.
	const UTexture2D* Texture = LoadObject<UTexture2D>(nullptr, *Done.Result->GetStringField(TEXT("object_path")));
	ASSERT_NE(Texture, nullptr);
	EXPECT_EQ(Texture->Source.GetSizeX(), 64);
	EXPECT_EQ(FTessaronAssetGenRegistry::Get().GetSpentCredits(), 1);
}

TEST_F(FalActionsTest, ACutoutThatCannotBeWrittenFailsUnchargedAndLeavesNoFile)
{
	struct FCase
	{
		const char* Name;
		bool bBlockWithFolder; // else the write breaks off at 1 KiB
	};
	const FCase Cases[] = {{"a folder where the file goes", true}, {"the write breaks off", false}};
	for (const FCase& Case : Cases)
	{
		SCOPED_TRACE(Case.Name);
		FTessaronGenCreditPool::Get().ResetSession();
		Fake.AddFault({"GET /files/cutout.png", 200, {}, fake_fal::FakeFal::MakePng(64, 64, 4096), "image/png"});
		const FTessaronActionResult Reply = Call(TEXT("remove_background"), TEXT("{\"image\":\"https://img.test/a.png\"}"));
		ASSERT_TRUE(Reply.bSuccess);
		const FString JobId = Reply.Result->GetStringField(TEXT("job_id"));
		// Worked out right after the start, before the clock moves, so that the first case can
		// still block the path ahead of the download.
		const FString Cutout = FalHttp::MakeStagingDir(JobId, TEXT("fal_rmbg")) / TEXT("cutout.png");
		FTessaronAsyncJob Done;
		if (Case.bBlockWithFolder)
		{
			// A file can't be created where a folder stands, so this write fails at the start; the
			// other case fails after 1 KiB of a larger image has been written.
			IFileManager::Get().MakeDirectory(*Cutout, true);
			Done = Finish(JobId);
		}
		else
		{
			const FFileSizeLimit Limit(1024);
			Done = Finish(JobId);
		}
		EXPECT_EQ(Done.Status, ETessaronAsyncJobStatus::Failed);
		// Both ways of failing are reported with the same text, which names the final path and not
		// a temporary one.
		EXPECT_EQ(Done.Error, FString::Printf(TEXT("could not write %s"), *Cutout));
		EXPECT_EQ(FTessaronAssetGenRegistry::Get().GetSpentCredits(), 0);
		EXPECT_TRUE(GImports.IsEmpty());
		TArray<FString> Left;
		// Lists files only, so the folder planted in the first case does not count as something
		// left behind.
		IFileManager::Get().FindFiles(Left, *(FalHttp::MakeStagingDir(JobId, TEXT("fal_rmbg")) / TEXT("*")), true, false);
		EXPECT_TRUE(Left.IsEmpty()) << Utf8(FString::Join(Left, TEXT(", ")));
	}
}

TEST_F(FalActionsTest, VideoAudioRefusals)
{
	struct FCase
	{
		FString Params;
		// A prefix: the message for a file outside the project goes on with the project's path,
		// which differs between machines.
		FString Message;
	};
	const FCase Cases[] = {
		{TEXT("{\"video\":\"https://v/a.mp4\"}"), TEXT("video and prompt are required.")},
		{TEXT("{\"video\":\"clips/none.mp4\",\"prompt\":\"p\"}"), TEXT("video not found: clips/none.mp4")},
		{TEXT("{\"video\":\"/etc/hostname\",\"prompt\":\"p\"}"), TEXT("video: '/etc/hostname' is not a file inside the project folder")},
	};
	for (const FCase& Case : Cases)
	{
		const FTessaronActionResult Reply = FTessaronAssetGenFalActions::HandleGenerateVideoAudio(FTessaronJsonUtils::Parse(Case.Params));
		EXPECT_EQ(Reply.ErrorCode, -32602) << Utf8(Case.Params);
		EXPECT_TRUE(Reply.ErrorMessage.StartsWith(Case.Message)) << Utf8(Reply.ErrorMessage);
	}
	// The parameters in both calls below are valid, so the empty key is the only thing left to
	// refuse. Each entry point has its own wording for it.
	GetMutableDefault<UTessaronSettings>()->FalApiKey.Empty();
	EXPECT_EQ(FTessaronAssetGenFalActions::HandleGenerateVideoAudio(FTessaronJsonUtils::Parse(TEXT("{\"video\":\"https://v\",\"prompt\":\"p\"}"))).ErrorMessage,
		TEXT("fal API key is empty (Project Settings → Dravik → Video Generation → fal.ai)."));
	EXPECT_EQ(FTessaronAssetGenFalActions::StartFalSfx(FTessaronJsonUtils::Parse(TEXT("{\"prompt\":\"p\"}"))).ErrorMessage,
		TEXT("vendor=fal needs the fal API key (Project Settings → Dravik → Video Generation → fal.ai)."));
}

TEST_F(FalActionsTest, FalSfxCalledDirectly)
{
	// Whatever format fal delivers is named for what it holds and imported from its file; repeats take free names.
	struct FCase
	{
		const char* Name;
		TArray<uint8> Audio;
		const TCHAR* Format;
		const TCHAR* Asset;
	};
	// The order matters: the cases share a default name, so each sound finds those of the earlier
	// cases taken and gets the next suffix, up to _3.
	const FCase Cases[] = {
		{"flac", SoundFileFixtures::Flac(), TEXT("flac"), TEXT("/Game/Generated/Audio/SFX_Fal")},
		{"mp3 after an id3 tag", SoundFileFixtures::Mp3(), TEXT("mp3"), TEXT("/Game/Generated/Audio/SFX_Fal_1")},
		{"ogg", SoundFileFixtures::OggVorbis(), TEXT("ogg"), TEXT("/Game/Generated/Audio/SFX_Fal_2")},
		{"wav", SoundFileFixtures::Wav(8000, 1, 0.5), TEXT("wav"), TEXT("/Game/Generated/Audio/SFX_Fal_3")},
	};
	for (const FCase& Case : Cases)
	{
		SCOPED_TRACE(Case.Name);
		GImports.Reset();
		// Every format is served as sfx.wav with a neutral content type, so neither the name nor
		// the header gives it away and the bytes have to decide.
		Fake.AddFault({"GET /files/sfx.wav", 200, {}, std::string(reinterpret_cast<const char*>(Case.Audio.GetData()), Case.Audio.Num()),
			"application/octet-stream"});
		const FTessaronActionResult Reply = FTessaronAssetGenFalActions::StartFalSfx(
			FTessaronJsonUtils::Parse(TEXT("{\"prompt\":\"door creak\",\"duration_seconds\":40,\"seed\":3,\"loop\":true}")));
		ASSERT_TRUE(Reply.bSuccess) << Utf8(Reply.ErrorMessage);
		const FString JobId = Reply.Result->GetStringField(TEXT("job_id"));
		const FTessaronAsyncJob Done = Finish(JobId);
		ASSERT_EQ(Done.Status, ETessaronAsyncJobStatus::Completed) << Utf8(Done.Error);
		EXPECT_EQ(Done.Result->GetStringField(TEXT("model")), TEXT("mmaudio-v2"));
		EXPECT_EQ(Done.Result->GetStringField(TEXT("format")), Case.Format);
		EXPECT_EQ(Done.Result->GetStringField(TEXT("asset_path")), Case.Asset);
		EXPECT_TRUE(GImports.IsEmpty()) << "the sound is imported from its file, not passed on as text";
		// An object path is the package, a dot and the asset's short name, as in
		// /Game/Generated/Audio/SFX_Fal_1.SFX_Fal_1.
		const USoundWave* Sound = LoadObject<USoundWave>(nullptr, *(FString(Case.Asset) + TEXT(".") + FPackageName::GetShortName(Case.Asset)));
		ASSERT_NE(Sound, nullptr);
		// The loop flag from the request ends up on the asset; the body checked below shows that
		// it is not sent to fal.
		EXPECT_TRUE(Sound->bLooping);
		// The asset holds the delivered bytes unchanged, with no conversion between formats on the
		// way.
		EXPECT_EQ(Sound->GetStandInFile(), Case.Audio);
		EXPECT_TRUE(FPackageName::DoesPackageExist(Case.Asset)) << "a generated sound goes to disk at once";
		TArray<FString> Left;
		IFileManager::Get().FindFilesRecursive(Left, *FalHttp::MakeStagingDir(JobId, TEXT("fal_mmaudio")), TEXT("*"), true, false);
		// The staged sound is cleared away once imported, whereas a cut-out stays on disk at its
		// local_image_path.
		EXPECT_TRUE(Left.IsEmpty()) << Utf8(FString::Join(Left, TEXT(", ")));
		// The requested 40 seconds are cut to 30, the same upper bound as for a video's
		// soundtrack.
		EXPECT_EQ(Fake.Submissions("fal-ai/mmaudio-v2/text-to-audio").back().dump(), R"({"prompt":"door creak","duration":30,"seed":3})");
	}
}

TEST_F(FalActionsTest, JobsStartedSideBySideStayUnderTheCap)
{
	GetMutableDefault<UTessaronSettings>()->AssetGenSessionCreditCap = 2;
	TArray<FString> Jobs;
	TArray<FString> Refusals;
	// Nothing is pumped between the starts, so the earlier jobs are still running. With a cap of 2
	// the first sees 0 + 1 and the second 1 + 1, which both fit; the third would make 2 + 1 = 3
	// and is refused, as is the fourth.
	for (int32 Index = 0; Index < 4; ++Index)
	{
		const FTessaronActionResult Reply = Call(TEXT("remove_background"), TEXT("{\"image\":\"https://img.test/a.png\"}"));
		if (Reply.bSuccess)
		{
			Jobs.Add(Reply.Result->GetStringField(TEXT("job_id")));
		}
		else
		{
			Refusals.Add(Reply.ErrorMessage);
		}
	}
	ASSERT_EQ(Jobs.Num(), 2);
	ASSERT_EQ(Refusals.Num(), 2);
	EXPECT_EQ(Refusals[0], TEXT("Would exceed session credit cap (0 spent + 2 reserved by running jobs + est 1 > cap 2).")) << "held is not spent";
	// The holds turn into charges as the jobs finish: two jobs of one credit each fill the cap
	// exactly.
	for (const FString& JobId : Jobs)
	{
		EXPECT_EQ(Finish(JobId).Status, ETessaronAsyncJobStatus::Completed);
	}
	EXPECT_EQ(FTessaronAssetGenRegistry::Get().GetSpentCredits(), 2) << "never more than the cap";
	EXPECT_EQ(Fake.Submissions("fal-ai/birefnet/v2").size(), 2u);
}

TEST_F(FalActionsTest, AFailedJobGivesItsHeldCreditsBack)
{
	GetMutableDefault<UTessaronSettings>()->AssetGenSessionCreditCap = 4;
	// The closing 1 limits the fault to one use, so the first job's fetch fails and the second job
	// gets the same file without trouble.
	Fake.AddFault({"GET /files/cutout.png", 500, {}, "{\"detail\":\"gone\"}", "application/json", 1});
	const FTessaronActionResult First = Call(TEXT("remove_background"), TEXT("{\"image\":\"https://img.test/a.png\",\"model\":\"bria\"}"));
	ASSERT_TRUE(First.bSuccess) << Utf8(First.ErrorMessage);
	// A bria job holds 4 credits, so even a birefnet job of 1 would make 5 against the cap of 4.
	EXPECT_FALSE(Call(TEXT("remove_background"), TEXT("{\"image\":\"https://img.test/a.png\"}")).bSuccess) << "the running job holds all four";
	EXPECT_EQ(Finish(First.Result->GetStringField(TEXT("job_id"))).Status, ETessaronAsyncJobStatus::Failed);
	AdvanceAndPump(1.0);
	const FTessaronActionResult Second = Call(TEXT("remove_background"), TEXT("{\"image\":\"https://img.test/a.png\",\"model\":\"bria\"}"));
	// The second bria job needs the whole cap again, so it can start only if all four credits came
	// back; a single one kept would refuse it.
	ASSERT_TRUE(Second.bSuccess) << Utf8(Second.ErrorMessage);
	EXPECT_EQ(Finish(Second.Result->GetStringField(TEXT("job_id"))).Status, ETessaronAsyncJobStatus::Completed);
	EXPECT_EQ(FTessaronAssetGenRegistry::Get().GetSpentCredits(), 4);
}

TEST_F(FalActionsTest, ACanceledJobImportsNothingAndChargesNothingFalDidNotDo)
{
	// Keeps the request unfinished at fal, so that the cancel reaches it while there is still work
	// to drop.
	Fake.SetNeverComplete(true);
	const FTessaronActionResult Reply = FTessaronAssetGenFalActions::StartFalSfx(FTessaronJsonUtils::Parse(TEXT("{\"prompt\":\"door creak\"}")));
	ASSERT_TRUE(Reply.bSuccess) << Utf8(Reply.ErrorMessage);
	const FString JobId = Reply.Result->GetStringField(TEXT("job_id"));
	// One status poll has been answered and nothing is in flight: the job rests between two polls,
	// so the cancel always falls at the same point.
	PumpUntil([&] { return Fake.RequestsMatching("/status").size() == 1 && StandIn::HttpClient::NumRequestsInFlight() == 0; });
	FTessaronAsyncJobRegistry::Get().CancelJob(JobId, TEXT("not needed"));
	// From here fal could finish the request, so a canceled job that went on polling would get a
	// result, and the checks below would see it fetched.
	Fake.SetNeverComplete(false);
	// Telling fal to drop the request is a PUT of its own that leaves after the local cancel, so
	// it has to be waited for.
	RunClockUntil([&] { return !Fake.RequestsMatching("PUT ").empty(); }, 1.0, 30.0);
	AdvanceAndPump(30.0);
	EXPECT_EQ(Fake.CanceledRequests().size(), 1u) << "fal is told to drop the request";
	EXPECT_TRUE(Fake.RequestsMatching("GET /files/").empty()) << "no result is fetched";
	EXPECT_EQ(GImports.Num(), 0);
	EXPECT_EQ(FTessaronAssetGenRegistry::Get().GetSpentCredits(), 0);
	EXPECT_EQ(FTessaronGenCreditPool::Get().GetHeldCredits(), 0) << "the hold went back with the cancel";
	EXPECT_EQ(Job(JobId).Status, ETessaronAsyncJobStatus::Canceled);
}

TEST_F(FalActionsTest, AJobCanceledAfterFalFinishedCountsTheChargeButImportsNothing)
{
	const FTessaronActionResult Reply = Call(TEXT("remove_background"), TEXT("{\"image\":\"https://img.test/a.png\",\"model\":\"bria\"}"));
	ASSERT_TRUE(Reply.bSuccess) << Utf8(Reply.ErrorMessage);
	const FString JobId = Reply.Result->GetStringField(TEXT("job_id"));
	// The cancel arrives while the finished result is being fetched.
	PumpUntil([&] { return Fake.RequestsMatching("/status").size() == 1 && StandIn::HttpClient::NumRequestsInFlight() == 0; });
	// Moves the clock on so that the next status poll falls due, the one that finds the request
	// finished.
	StandIn::AdvanceClock(2.0);
	// This progress text marks the moment between fal finishing and the result being imported;
	// canceling before it would be the uncharged case of the test above.
	ASSERT_TRUE(PumpUntil([&] { return Job(JobId).Message.Contains(TEXT("result ready")); }));
	FTessaronAsyncJobRegistry::Get().CancelJob(JobId, TEXT("too late"));
	AdvanceAndPump(30.0);
	EXPECT_EQ(GImports.Num(), 0);
	// The full bria price, although the job was canceled and nothing imported. What counts is
	// whether fal had finished, not how the job ended here.
	EXPECT_EQ(FTessaronAssetGenRegistry::Get().GetSpentCredits(), 4) << "fal had done the work";
	// A finished request has nothing left to drop, so no cancel is sent to fal.
	EXPECT_TRUE(Fake.CanceledRequests().empty());
}

TEST_F(FalActionsTest, ARepliedPageOrMessageIsNoResultAndIsNotCharged)
{
	struct FCase
	{
		const char* Name;
		std::string Path;
		std::string Body;
		std::string Type;
		FString Error;
	};
	// Each reply comes with status 200, so success over HTTP is not enough; the content is checked
	// as well. The error quotes the content type and the start of the body, or says that the body
	// is empty, so the cause can be read from the job. The empty case is labelled audio/wav and is
	// still refused.
	const FCase Cases[] = {
		{"html for sound", "GET /files/sfx.wav", "<html><body>Rate limited</body></html>", "text/html",
			TEXT("MMAudio: the result is not audio (WAV, MP3, Ogg or FLAC): content type 'text/html', starting '<html><body>Rate limited</body></html>'")},
		{"json for sound", "GET /files/sfx.wav", "{\"detail\":\"expired\"}", "application/json",
			TEXT("MMAudio: the result is not audio (WAV, MP3, Ogg or FLAC): content type 'application/json', starting '{\"detail\":\"expired\"}'")},
		{"empty sound", "GET /files/sfx.wav", "", "audio/wav", TEXT("MMAudio: the result is empty, not audio (WAV, MP3, Ogg or FLAC) (content type 'audio/wav')")},
	};
	for (const FCase& Case : Cases)
	{
		SCOPED_TRACE(Case.Name);
		GImports.Reset();
		// Clears the session's count, so a charge made wrongly in one case can't be mistaken for
		// one made in the next.
		FTessaronGenCreditPool::Get().ResetSession();
		Fake.AddFault({Case.Path, 200, {}, Case.Body, Case.Type});
		const FTessaronActionResult Reply = FTessaronAssetGenFalActions::StartFalSfx(FTessaronJsonUtils::Parse(TEXT("{\"prompt\":\"door creak\"}")));
		ASSERT_TRUE(Reply.bSuccess) << Utf8(Reply.ErrorMessage);
		const FTessaronAsyncJob Done = Finish(Reply.Result->GetStringField(TEXT("job_id")));
		EXPECT_EQ(Done.Status, ETessaronAsyncJobStatus::Failed);
		EXPECT_EQ(Done.Error, Case.Error);
		EXPECT_EQ(GImports.Num(), 0);
		// fal did finish these requests, yet nothing is charged: a job that runs to its end pays
		// only for a result it can use, while the charge after a late cancel rests on fal's work
		// alone.
		EXPECT_EQ(FTessaronAssetGenRegistry::Get().GetSpentCredits(), 0);
	}
}
