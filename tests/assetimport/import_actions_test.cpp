// The import actions end to end inside one process: preamble and path checks, the folder walk with its
// cap and dry runs, zip refusals, URL downloads from the loopback file server, and the pack import on the
// game thread with provenance metadata.
#include "AssetImport/TessaronAssetImportInternal.h"
#include "AssetImportHttp.h"
#include "AssetRegistry/AssetRegistryModule.h"
#include "HAL/FileManager.h"
#include "HAL/PlatformFileManager.h"
#include "HttpModule.h"
#include "ImportActions.h"
#include "ImportActionsFixture.h"
#include "ImportNamesSupport.h"
#include "ImportTestSupport.h"
#include "LoopbackFileServer.h"
#include "Misc/Base64.h"
#include "ModelFiles.h"
#include "Materials/Material.h"
#include "Misc/PackageName.h"
#include "NamedPartsModel.h"
#include "Misc/Paths.h"
#include "Serialization/JsonReader.h"
#include "Serialization/JsonSerializer.h"
#include "StandIn/GameThread.h"
#include "StandIn/HttpClientTesting.h"
#include "Sound/SoundWave.h"
#include "Engine/StaticMesh.h"
#include "Engine/Texture2D.h"
#include "StandIn/FileReads.h"
#include "StandIn/MediaFiles.h"
#include "Sound/SoundWave.h"
#include "TessaronAssetImportActions.h"
#include "TessaronAsyncJobRegistry.h"
#include "TessaronSettings.h"
#include "TessaronToolRegistry.h"
#include "UObject/Package.h"
#include "UObject/SavePackage.h"
#include "UObject/UObjectGlobals.h"
#include "ZipFixture.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <map>
#include <sys/stat.h>

using namespace ImportTest;
namespace fs = std::filesystem;

namespace
{
	std::string PngBytes(uint8 Shade = 200)
	{
		TArray<uint8> Rgba;
		Rgba.Init(Shade, 2 * 2 * 4);
		const TArray<uint8> Png = StandIn::EncodePng(2, 2, Rgba);
		return std::string(reinterpret_cast<const char*>(Png.GetData()), Png.Num());
	}

	std::string WavBytes(uint32_t SampleRate, uint32_t DataSize = 8)
	{
		std::string Out = "RIFF";
		ZipFixture::Put32(Out, 36 + DataSize);
		Out += "WAVEfmt ";
		ZipFixture::Put32(Out, 16);
		ZipFixture::Put16(Out, 1);
		ZipFixture::Put16(Out, 1);
		ZipFixture::Put32(Out, SampleRate);
		ZipFixture::Put32(Out, SampleRate * 2);
		ZipFixture::Put16(Out, 2);
		ZipFixture::Put16(Out, 16);
		Out += "data";
		ZipFixture::Put32(Out, DataSize);
		Out += std::string(DataSize, '\0');
		return Out;
	}

	TSharedPtr<FJsonObject> ParseObject(const FString& Text)
	{
		TSharedPtr<FJsonObject> Json;
		FJsonSerializer::Deserialize(TJsonReaderFactory<>::Create(Text), Json);
		return Json;
	}
}

TEST_F(ImportActionsTest, RefusalsBeforeAnyJob)
{
	WriteText(Work / "notes.txt", "x");
	struct FCase
	{
		const char* Action;
		TSharedPtr<FJsonObject> Params;
		std::string Message;
	};
	const FCase Cases[] = {
		// The registry's own required-parameter check answers before the handler sees no params object.
		{ "from_folder", nullptr, "Missing required param(s): [folder_path]" },
		{ "from_folder", Params({ { "folder_path", "" } }), "Missing or empty required param: folder_path" },
		{ "from_folder", Params({ { "folder_path", "/etc" } }), "folder_path must lie inside the project folder" },
		{ "from_folder", Params({ { "folder_path", (Work / "gone").string() } }), "folder_path does not exist (expected a directory or file): " },
		{ "from_folder", Params({ { "folder_path", (Work / "notes.txt").string() } }), "Unsupported file extension '.txt' for " },
		{ "from_folder", Params({ { "folder_path", Work.string() }, { "destination", "NotAMount/x" } }), "destination: " },
		{ "from_zip", Params({ { "zip_path", (Work / "notes.txt").string() } }), "zip_path is not a .zip file: " },
		{ "from_zip", Params({ { "zip_path", "../../../../tmp/x.zip" } }), "zip_path must lie inside the project folder" },
		{ "pack_zip", Params({ { "zip_url", "file:///etc/passwd" } }), "zip_url must be an http:// or https:// address" },
		{ "from_url", Params({ { "url", "ftp://host/a.glb" } }), "url must be an http:// or https:// address" },
		{ "from_url", Params({ { "url", "https://host/a.glb" }, { "destination", "" } }), "destination: Package path is empty" },
		{ "from_url", Params({ { "url", "https://host/a.glb" }, { "destination", "/Engine/Imported" } }),
			"destination: Invalid package path '/Engine/Imported': /Engine is the engine's own content" },
		{ "from_folder", Params({ { "folder_path", Work.string() }, { "destination", "/Engine" } }), "destination: " },
		{ "pack_zip", Params({ { "zip_url", "https://host/p.zip" }, { "destination", "/ENGINE/Packs" } }), "/Engine is the engine's own content" },
	};
	for (const FCase& Case : Cases)
	{
		const FTessaronActionResult Result = Call(Case.Action, Case.Params);
		EXPECT_FALSE(Result.bSuccess) << Case.Action;
		EXPECT_EQ(Result.ErrorCode, -32602) << Case.Action;
		EXPECT_NE(Utf8(Result.ErrorMessage).find(Case.Message), std::string::npos) << Case.Action << ": " << Utf8(Result.ErrorMessage);
	}

	// The refusal of a path outside the project names the rule and a folder to put the files in.
	FString Root = FPaths::ConvertRelativePathToFull(FPaths::ProjectDir());
	Root.RemoveFromEnd(TEXT("/"));
	const FTessaronActionResult Outside = Call("from_zip", Params({ { "zip_path", "/home/user/Downloads/pack.zip" } }));
	EXPECT_EQ(Utf8(Outside.ErrorMessage),
		"zip_path must lie inside the project folder '" + Utf8(Root) + "': /home/user/Downloads/pack.zip. Only files inside the project are imported "
		"(an absolute path there, or a path relative to it): copy the files into the project first, for example into '"
		+ Utf8(Root) + "/Saved/Imports/', and pass that path.");

	// A link at the folder's own name is refused naming the link and what to do; the same files by a path
	// without a link are taken (a dry run: the path check is what is looked at).
	WriteText(Work / "real" / "T_Linked.png", PngBytes());
	fs::create_directory_symlink(Work / "real", Work / "linked");
	const FTessaronActionResult Linked = Call("from_folder", Params({ { "folder_path", (Work / "linked").string() } }));
	EXPECT_EQ(Linked.ErrorCode, -32602);
	EXPECT_EQ(Utf8(Linked.ErrorMessage),
		"folder_path '" + (Work / "linked").string() + "' names the symbolic link '" + (Work / "linked").string() + "'; a path a client names may "
		"lead through folders the user linked, but never through a link at its own name: name a file or folder inside '" + Utf8(Root)
		+ "' that is no link (a copy of what the link leads to will do)");
	TSharedPtr<FJsonObject> Unlinked = Params({ { "folder_path", (Work / "real").string() } });
	Unlinked->SetBoolField(TEXT("dry_run"), true);
	const FTessaronAsyncJob Plan = Finish(Call("from_folder", Unlinked));
	ASSERT_EQ(Plan.Status, ETessaronAsyncJobStatus::Completed) << Utf8(Plan.Error);
	EXPECT_EQ(Plan.Result->GetIntegerField(TEXT("count")), 1);

	GetMutableDefault<UTessaronSettings>()->bAssetImportEnabled = false;
	const FTessaronActionResult Disabled = Call("from_folder", Params({ { "folder_path", Work.string() } }));
	EXPECT_EQ(Utf8(Disabled.ErrorMessage), "Asset import is disabled. Enable in Project Settings → Plugins → Dravik → Asset Import.");
	EXPECT_EQ(Disabled.ErrorCode, -32603);
}

TEST_F(ImportActionsTest, FolderCapDryRunAndTheCapError)
{
	for (int Index = 0; Index < 3; ++Index)
	{
		WriteText(Work / "pack" / ("t" + std::to_string(Index) + ".png"), PngBytes());
	}
	WriteText(Work / "pack" / "readme.txt", "hi");
	GetMutableDefault<UTessaronSettings>()->QuaterniusMaxFilesPerPack = 2;

	TSharedPtr<FJsonObject> Dry = Params({ { "folder_path", (Work / "pack").string() } });
	Dry->SetBoolField(TEXT("dry_run"), true);
	const FTessaronAsyncJob Plan = Finish(Call("from_folder", Dry));
	ASSERT_EQ(Plan.Status, ETessaronAsyncJobStatus::Completed) << Utf8(Plan.Error);
	EXPECT_EQ(Plan.Result->GetIntegerField(TEXT("count")), 3);
	EXPECT_EQ(Plan.Result->GetIntegerField(TEXT("skipped_files")), 1);
	EXPECT_EQ(Plan.Result->GetIntegerField(TEXT("cap")), 2);
	EXPECT_TRUE(Plan.Result->GetBoolField(TEXT("cap_exceeded")));
	EXPECT_EQ(Plan.Result->GetArrayField(TEXT("planned_files")).Num(), 3);

	const FTessaronAsyncJob Real = Finish(Call("from_folder", Params({ { "folder_path", (Work / "pack").string() } })));
	ASSERT_EQ(Real.Status, ETessaronAsyncJobStatus::Failed);
	const TSharedPtr<FJsonObject> Error = ParseObject(Real.Error);
	ASSERT_TRUE(Error.IsValid()) << Utf8(Real.Error);
	TArray<FString> Keys;
	Error->Values.GetKeys(Keys);
	EXPECT_EQ(Utf8(FString::Join(Keys, TEXT(","))),
		"error_code,candidate_files,cap,setting_path,config_key,ini_section,ini_file,how_to_raise,alternatives,source");
	EXPECT_EQ(Error->GetIntegerField(TEXT("candidate_files")), 3);
	EXPECT_EQ(Utf8(Error->GetStringField(TEXT("ini_file"))), "Config/DefaultDravik.ini");
	EXPECT_NE(Utf8(Error->GetStringField(TEXT("how_to_raise"))).find("increase to at least 3, then retry. Or edit Config/DefaultDravik.ini"), std::string::npos);
}

TEST_F(ImportActionsTest, FolderImportMakesStampedTexturesAndCountsSkips)
{
	WriteText(Work / "Crate" / "Crate_BaseColor.png", PngBytes());
	WriteText(Work / "Crate" / "sub" / "Crate_Normal.png", PngBytes());
	WriteText(Work / "Crate" / "readme.txt", "hi");
	WriteText(Work / "Crate" / "broken.png", "not a png");
	TSharedPtr<FJsonObject> Call1 = Params({ { "folder_path", (Work / "Crate").string() }, { "destination", "/Game/ImportTests/Local" }, { "license", "CC-BY" } });
	const FTessaronAsyncJob Job = Finish(Call("from_folder", Call1));
	ASSERT_EQ(Job.Status, ETessaronAsyncJobStatus::Completed) << Utf8(Job.Error);
	TArray<FString> Keys;
	Job.Result->Values.GetKeys(Keys);
	EXPECT_EQ(Utf8(FString::Join(Keys, TEXT(","))), "source,original_id,original_url,license,author,chosen_format,local_file,imported_paths,skipped_files,not_imported");
	EXPECT_EQ(Utf8(Job.Result->GetStringField(TEXT("source"))), "local_folder");
	EXPECT_EQ(Job.Result->GetIntegerField(TEXT("skipped_files")), 1);
	const TArray<TSharedPtr<FJsonValue>>& Missing = Job.Result->GetArrayField(TEXT("not_imported"));
	ASSERT_EQ(Missing.Num(), 1) << "the broken image makes nothing, and the result says so";
	EXPECT_EQ(Utf8(Missing[0]->AsObject()->GetStringField(TEXT("file"))), (Work / "Crate" / "broken.png").string());
	const TArray<TSharedPtr<FJsonValue>>& Paths = Job.Result->GetArrayField(TEXT("imported_paths"));
	ASSERT_EQ(Paths.Num(), 2);
	for (const TSharedPtr<FJsonValue>& Path : Paths)
	{
		EXPECT_EQ(Utf8(Path->AsString()).rfind("/Game/ImportTests/Local/Crate/Crate_", 0), 0u) << Utf8(Path->AsString());
		UObject* Asset = StaticFindObject(UObject::StaticClass(), nullptr, *Path->AsString());
		ASSERT_NE(Asset, nullptr);
		const FMetaData& Meta = Asset->GetOutermost()->GetMetaData();
		EXPECT_EQ(Utf8(Meta.GetValue(Asset, TEXT("TessaronImport.License"))), "CC-BY");
		EXPECT_EQ(Utf8(Meta.GetValue(Asset, TEXT("TessaronImport.Source"))), "local_folder");
		EXPECT_FALSE(Meta.HasValue(Asset, TEXT("TessaronImport.OriginalId")));
	}
}

TEST_F(ImportActionsTest, AFolderImportNamesEveryFileItCouldNotImport)
{
	// Files at the top of a folder are listed before those of its sub-folders: the broken ones come first. A
	// folder that imports in part completes with what it imported and names each file it did not, with why;
	// local_file and chosen_format describe a file that was imported.
	const std::string Good = PngBytes();
	struct FCase
	{
		const char* Name;
		std::vector<std::pair<std::string, std::string>> Files;
		std::vector<std::string> NotImported;
		std::vector<std::string> Imported;
	};
	const FCase Cases[] = {
		{ "a good image and two that are not", { { "Fake.glb", "glTF but not really" }, { "Fake.png", "not a png" }, { "sub/T_Good.png", Good } },
			{ "Fake.glb", "Fake.png" }, { "T_Good" } },
		{ "only good images", { { "T_Wall.png", Good }, { "sub/T_Good.png", Good } }, {}, { "T_Wall", "T_Good" } },
	};
	int32 Index = 0;
	for (const FCase& Case : Cases)
	{
		SCOPED_TRACE(Case.Name);
		const fs::path Folder = Work / ("Mixed" + std::to_string(Index));
		for (const auto& [Name, Bytes] : Case.Files)
		{
			WriteText(Folder / Name, Bytes);
		}
		const std::string Destination = "/Game/ImportTests/Mixed" + std::to_string(Index++);
		const FTessaronAsyncJob Job = Finish(Call("from_folder", Params({ { "folder_path", Folder.string() }, { "destination", Destination } })));
		ASSERT_EQ(Job.Status, ETessaronAsyncJobStatus::Completed) << Utf8(Job.Error);
		std::vector<std::string> Imported;
		for (const TSharedPtr<FJsonValue>& Path : Job.Result->GetArrayField(TEXT("imported_paths")))
		{
			Imported.push_back(Utf8(FPackageName::GetShortName(FPackageName::ObjectPathToPackageName(Path->AsString()))));
		}
		std::sort(Imported.begin(), Imported.end());
		std::vector<std::string> Wanted = Case.Imported;
		std::sort(Wanted.begin(), Wanted.end());
		EXPECT_EQ(Imported, Wanted);
		std::vector<std::string> NotImported;
		for (const TSharedPtr<FJsonValue>& Entry : Job.Result->GetArrayField(TEXT("not_imported")))
		{
			const std::string File = Utf8(Entry->AsObject()->GetStringField(TEXT("file")));
			NotImported.push_back(fs::path(File).filename().string());
			EXPECT_NE(Utf8(Entry->AsObject()->GetStringField(TEXT("reason"))).find(File), std::string::npos)
				<< "the reason names the file: " << Utf8(Entry->AsObject()->GetStringField(TEXT("reason")));
		}
		std::sort(NotImported.begin(), NotImported.end());
		EXPECT_EQ(NotImported, Case.NotImported);
		EXPECT_EQ(Job.Result->GetIntegerField(TEXT("skipped_files")), 0);
		const std::string LocalFile = Utf8(Job.Result->GetStringField(TEXT("local_file")));
		EXPECT_NE(std::find(Wanted.begin(), Wanted.end(), fs::path(LocalFile).stem().string()), Wanted.end()) << LocalFile;
		EXPECT_EQ(Utf8(Job.Result->GetStringField(TEXT("chosen_format"))), "png");
	}
}

// A folder's files are read where they lie, so a link or a FIFO among them is passed over; each one that would be
// imported or walked (a recognised extension, a link to a folder) is named in not_imported with why and what to do,
// in the result of a folder that imports in part, in a dry run's plan and in the failure of a folder with nothing
// else, whose refusal names them too. A link of another extension counts as skipped, as a file of it would. They
// stand beside the files the import itself could not take, in a result and in a failure.
TEST_F(ImportActionsTest, AFolderImportNamesTheLinksAndFifosItPassesOver)
{
	const std::string Good = PngBytes();
	WriteText(Work / "elsewhere" / "T_Outside.png", Good);
	WriteText(Work / "elsewhere" / "notes.txt", "hi");
	enum class EEntry
	{
		Image,
		BrokenImage,
		LinkToImage,
		LinkToFolder,
		LinkToText,
		LinkToNothing,
		Fifo,
	};
	enum class EEnd
	{
		Completes,
		// The walk found nothing to import: the dry run and the import fail alike.
		WalkFails,
		// The plan completes; the import fails, as no file it tried was imported.
		ImportFails,
	};
	const std::string LinkReason = "' is a symbolic link, not a regular file, and links in the folder are not followed: put a copy of the file it "
		"leads to in its place";
	const std::string FolderReason = "' is a symbolic link to a folder, which the walk does not enter: put a copy of the folder in its place, or "
		"import the folder it leads to by that folder's own path when it lies inside the project";
	const std::string FifoReason = "' is a FIFO, socket or device, not a regular file, and is never read: put the file itself in its place";
	const std::string DanglingReason = "' is a symbolic link that leads to nothing: put the file itself in its place";
	// A file the import tried and could not take: its reason is the importer's, which names the file.
	const std::string ImportReason = "<the importer's reason>";
	struct FCase
	{
		const char* Name;
		std::vector<std::pair<std::string, EEntry>> Entries;
		std::vector<std::string> Imported;
		// File name and the reason's text after the quoted path.
		std::vector<std::pair<std::string, std::string>> NotImported;
		int32 Skipped;
		EEnd End;
	};
	const FCase Cases[] = {
		{"an image beside a link to an image and a FIFO", {{"a.png", EEntry::Image}, {"b.png", EEntry::LinkToImage}, {"c.png", EEntry::Fifo}},
			{"a"}, {{"b.png", LinkReason}, {"c.png", FifoReason}}, 0, EEnd::Completes},
		{"an image beside a link to a folder of images", {{"a.png", EEntry::Image}, {"More", EEntry::LinkToFolder}}, {"a"}, {{"More", FolderReason}}, 0,
			EEnd::Completes},
		{"only a link", {{"b.png", EEntry::LinkToImage}}, {}, {{"b.png", LinkReason}}, 0, EEnd::WalkFails},
		{"a link of another extension, counted as skipped", {{"a.png", EEntry::Image}, {"notes.txt", EEntry::LinkToText}}, {"a"}, {}, 1,
			EEnd::Completes},
		{"a link beside an image that imports and one that does not", {{"a.png", EEntry::Image}, {"bad.png", EEntry::BrokenImage},
			{"b.png", EEntry::LinkToImage}}, {"a"}, {{"b.png", LinkReason}, {"bad.png", ImportReason}}, 0, EEnd::Completes},
		{"a link beside only an image that does not import", {{"bad.png", EEntry::BrokenImage}, {"b.png", EEntry::LinkToImage}}, {},
			{{"b.png", LinkReason}, {"bad.png", ImportReason}}, 0, EEnd::ImportFails},
		{"an image beside a link that leads to nothing", {{"a.png", EEntry::Image}, {"gone.png", EEntry::LinkToNothing}}, {"a"},
			{{"gone.png", DanglingReason}}, 0, EEnd::Completes},
		{"only images", {{"a.png", EEntry::Image}, {"d.png", EEntry::Image}}, {"a", "d"}, {}, 0, EEnd::Completes},
	};
	int32 Index = 0;
	for (const FCase& Case : Cases)
	{
		SCOPED_TRACE(Case.Name);
		const fs::path Folder = Work / ("Passed" + std::to_string(Index));
		fs::create_directories(Folder);
		for (const auto& [Name, Kind] : Case.Entries)
		{
			switch (Kind)
			{
			case EEntry::Image:
				WriteText(Folder / Name, Good);
				break;
			case EEntry::BrokenImage:
				WriteText(Folder / Name, "not a png");
				break;
			case EEntry::LinkToImage:
				fs::create_symlink(Work / "elsewhere" / "T_Outside.png", Folder / Name);
				break;
			case EEntry::LinkToFolder:
				fs::create_directory_symlink(Work / "elsewhere", Folder / Name);
				break;
			case EEntry::LinkToText:
				fs::create_symlink(Work / "elsewhere" / "notes.txt", Folder / Name);
				break;
			case EEntry::LinkToNothing:
				fs::create_symlink(Work / "elsewhere" / "never-made.png", Folder / Name);
				break;
			case EEntry::Fifo:
				ASSERT_EQ(::mkfifo((Folder / Name).c_str(), 0600), 0);
				break;
			}
		}
		// The plan names what the walk passed over; the import adds the files it tried and could not take.
		std::vector<std::string> WantedInPlan;
		std::vector<std::string> WantedNotImported;
		for (const auto& [Name, Reason] : Case.NotImported)
		{
			const std::string File = (Folder / Name).string();
			if (Reason == ImportReason)
			{
				WantedNotImported.push_back(File + " -> " + ImportReason);
				continue;
			}
			WantedInPlan.push_back(File + " -> '" + File + Reason);
			WantedNotImported.push_back(WantedInPlan.back());
		}
		std::sort(WantedInPlan.begin(), WantedInPlan.end());
		std::sort(WantedNotImported.begin(), WantedNotImported.end());
		auto NamedIn = [&](const TSharedPtr<FJsonObject>& Result)
		{
			std::vector<std::string> Named;
			const TArray<TSharedPtr<FJsonValue>>* Entries = nullptr;
			if (Result.IsValid() && Result->TryGetArrayField(TEXT("not_imported"), Entries))
			{
				for (const TSharedPtr<FJsonValue>& Entry : *Entries)
				{
					const std::string File = Utf8(Entry->AsObject()->GetStringField(TEXT("file")));
					std::string Reason = Utf8(Entry->AsObject()->GetStringField(TEXT("reason")));
					const bool bTried = std::any_of(Case.NotImported.begin(), Case.NotImported.end(),
						[&](const auto& Wanted) { return Wanted.second == ImportReason && (Folder / Wanted.first).string() == File; });
					if (bTried && Reason.find(File) != std::string::npos)
					{
						Reason = ImportReason;
					}
					Named.push_back(File + " -> " + Reason);
				}
			}
			std::sort(Named.begin(), Named.end());
			return Named;
		};

		// The dry run's plan names them as the import will.
		TSharedPtr<FJsonObject> Dry = Params({ { "folder_path", Folder.string() } });
		Dry->SetBoolField(TEXT("dry_run"), true);
		const FTessaronAsyncJob Plan = Finish(Call("from_folder", Dry));
		if (Case.End != EEnd::WalkFails)
		{
			ASSERT_EQ(Plan.Status, ETessaronAsyncJobStatus::Completed) << Utf8(Plan.Error);
			EXPECT_EQ(NamedIn(Plan.Result), WantedInPlan);
			EXPECT_EQ(Plan.Result->GetIntegerField(TEXT("skipped_files")), Case.Skipped);
		}

		const std::string Destination = "/Game/ImportTests/Passed" + std::to_string(Index++);
		const FTessaronAsyncJob Job = Finish(Call("from_folder", Params({ { "folder_path", Folder.string() }, { "destination", Destination } })));
		EXPECT_EQ(NamedIn(Job.Result), WantedNotImported);
		if (Case.End == EEnd::WalkFails)
		{
			ASSERT_EQ(Job.Status, ETessaronAsyncJobStatus::Failed);
			EXPECT_EQ(Utf8(Job.Error),
				"No importable meshes or textures found under " + Folder.string() + " (walked 0 file(s); recognised extensions: .fbx/.glb/.gltf/.obj "
				"(mesh), .png/.jpg/.jpeg/.bmp/.tga/.dds/.exr/.hdr/.psd/.tif/.tiff (texture), .wav/.mp3/.ogg/.flac (audio)). 1 entry was passed over, "
				"each named in not_imported: '" + (Folder / "b.png").string() + LinkReason + ".");
			EXPECT_EQ(Plan.Status, ETessaronAsyncJobStatus::Failed);
			EXPECT_EQ(Plan.Error, Job.Error);
			continue;
		}
		if (Case.End == EEnd::ImportFails)
		{
			ASSERT_EQ(Job.Status, ETessaronAsyncJobStatus::Failed);
			EXPECT_EQ(Utf8(Job.Error).rfind("Pack import: no files succeeded.", 0), 0u) << Utf8(Job.Error);
			continue;
		}
		ASSERT_EQ(Job.Status, ETessaronAsyncJobStatus::Completed) << Utf8(Job.Error);
		EXPECT_EQ(Job.Result->GetIntegerField(TEXT("skipped_files")), Case.Skipped);
		std::vector<std::string> Imported;
		for (const TSharedPtr<FJsonValue>& Path : Job.Result->GetArrayField(TEXT("imported_paths")))
		{
			Imported.push_back(Utf8(FPackageName::GetShortName(FPackageName::ObjectPathToPackageName(Path->AsString()))));
		}
		std::sort(Imported.begin(), Imported.end());
		EXPECT_EQ(Imported, Case.Imported);
	}
	EXPECT_TRUE(fs::is_regular_file(Work / "elsewhere" / "T_Outside.png"));
}

TEST_F(ImportActionsTest, ZipWithAnEscapingEntryFailsNamingIt)
{
	FFakeWindowsTools Tools(Work / "calls.log");
	ZipFixture::Write((Work / "evil.zip").string(), ZipFixture::Make({ { "a.png", PngBytes() }, { "../x", "escaped" } }));
	const FTessaronAsyncJob Job = Finish(Call("from_zip", Params({ { "zip_path", (Work / "evil.zip").string() } })));
	ASSERT_EQ(Job.Status, ETessaronAsyncJobStatus::Failed);
	EXPECT_EQ(Utf8(Job.Error).rfind("Zip extraction failed: Refused to extract", 0), 0u) << Utf8(Job.Error);
	EXPECT_NE(Utf8(Job.Error).find("zip entry '../x' refused"), std::string::npos);
	EXPECT_EQ(Tools.Calls(), "");
}

TEST_F(ImportActionsTest, ZipDryRunExtractsAndPlans)
{
	ASSERT_TRUE(HaveBsdtar()) << "bsdtar is missing: install libarchive-tools";
	FFakeWindowsTools Tools(Work / "calls.log");
	ZipFixture::Write((Work / "KitPack.ZIP").string(), ZipFixture::Make({ { "Kit/a.png", PngBytes() }, { "Kit/readme.txt", "x" } }));
	TSharedPtr<FJsonObject> Dry = Params({ { "zip_path", (Work / "KitPack.ZIP").string() } });
	Dry->SetBoolField(TEXT("dry_run"), true);
	const FTessaronAsyncJob Job = Finish(Call("from_zip", Dry));
	ASSERT_EQ(Job.Status, ETessaronAsyncJobStatus::Completed) << Utf8(Job.Error);
	EXPECT_EQ(Job.Result->GetIntegerField(TEXT("count")), 1);
	EXPECT_EQ(Job.Result->GetIntegerField(TEXT("skipped_files")), 1);
	const std::string ExtractDir = Utf8(Job.Result->GetStringField(TEXT("extract_dir")));
	EXPECT_TRUE(fs::exists(fs::path(ExtractDir) / "Kit" / "a.png")) << ExtractDir;
}

TEST_F(ImportActionsTest, UrlAudioAndDownloadFailures)
{
	FLoopbackFileServer Server;
	Server.Serve("/sounds/beep.wav", WavBytes(22050), 200, "audio/wav");
	TSharedPtr<FJsonObject> Audio = Params({ { "url", Server.Url("/sounds/beep.wav?x=1#frag") }, { "destination", "/Game/ImportTests/Audio" } });
	const FTessaronActionResult Reply = Call("from_url", Audio);
	ASSERT_TRUE(Reply.bSuccess) << Utf8(Reply.ErrorMessage);
	EXPECT_EQ(Utf8(Reply.Result->GetStringField(TEXT("route"))), "generic_url");
	const FTessaronAsyncJob Job = Finish(Reply);
	ASSERT_EQ(Job.Status, ETessaronAsyncJobStatus::Completed) << Utf8(Job.Error);
	EXPECT_EQ(Utf8(Job.Result->GetStringField(TEXT("route"))), "generic_url_audio");
	EXPECT_EQ(Job.Result->GetIntegerField(TEXT("sample_rate")), 22050);
	EXPECT_EQ(Utf8(Job.Result->GetStringField(TEXT("asset_path"))), "/Game/ImportTests/Audio/beep");
	// The sound import takes every parameter the URL import sends, and saves the sound as asked.
	EXPECT_FALSE(Job.Result->HasField(TEXT("warnings"))) << Utf8(Job.Result->GetArrayField(TEXT("warnings"))[0]->AsString());
	EXPECT_TRUE(fs::exists(Utf8(FPackageName::LongPackageNameToFilename(TEXT("/Game/ImportTests/Audio/beep"), TEXT(".uasset")))));

	struct FCase
	{
		const char* Action;
		const char* Param;
		std::string Url;
		std::string Error;
	};
	const FCase Cases[] = {
		{ "from_url", "url", Server.Url("/missing.glb"), "Direct URL download HTTP 404 for " + Server.Url("/missing.glb") },
		{ "pack_zip", "zip_url", Server.Url("/missing.zip"), "Pack download failed: Direct URL download HTTP 404 for " + Server.Url("/missing.zip") },
		{ "from_url", "url", Server.Url("/page"), "No provider claimed URL and extension '' is not directly importable." },
	};
	for (const FCase& Case : Cases)
	{
		const FTessaronAsyncJob Failed = Finish(Call(Case.Action, Params({ { Case.Param, Case.Url } })));
		EXPECT_EQ(Failed.Status, ETessaronAsyncJobStatus::Failed) << Case.Url;
		EXPECT_EQ(Utf8(Failed.Error).rfind(Case.Error, 0), 0u) << Utf8(Failed.Error);
	}
}

TEST_F(ImportActionsTest, AUrlSoundIsImportedFromItsFileAndNeverHeldWhole)
{
	// 4 MiB of samples: the download streams to the job's staging file, the sound import reads that file (not a
	// copy of it in memory or as text), the sound is saved once as bytes, and the staging file is removed.
	FLoopbackFileServer Server;
	constexpr uint32_t DataSize = 4u << 20;
	const std::string Served = WavBytes(8000, DataSize);
	Server.Serve("/sounds/long.wav", Served, 200, "audio/wav");
	StandIn::HttpClient::ResetLargestBodyHeld();
	StandIn::ResetLargestWholeFileRead();
	const FTessaronAsyncJob Job = Finish(Call("from_url", Params({ { "url", Server.Url("/sounds/long.wav") }, { "destination", "/Game/ImportTests/LongAudio" } })));
	ASSERT_EQ(Job.Status, ETessaronAsyncJobStatus::Completed) << Utf8(Job.Error);
	EXPECT_LT(StandIn::HttpClient::LargestBodyHeld(), 64 * 1024) << "a response held the sound in memory";
	EXPECT_LT(StandIn::LargestWholeFileRead(), 1 << 20) << "a step read the sound's file whole";
	EXPECT_NEAR(Job.Result->GetNumberField(TEXT("duration_seconds")), DataSize / (8000.0 * 2.0), 1e-3);
	const std::string Saved = Utf8(FPackageName::LongPackageNameToFilename(TEXT("/Game/ImportTests/LongAudio/long"), TEXT(".uasset")));
	ASSERT_TRUE(fs::exists(Saved));
	EXPECT_GE(fs::file_size(Saved), Served.size());
	EXPECT_LT(fs::file_size(Saved), Served.size() + 64 * 1024) << "the package holds the sound once, as bytes";
	TArray<FString> Left;
	IFileManager::Get().FindFilesRecursive(Left, *FPaths::ProjectIntermediateDir(), TEXT("long.wav*"), true, false);
	EXPECT_TRUE(Left.IsEmpty()) << Utf8(FString::Join(Left, TEXT(", ")));
	const USoundWave* Sound = LoadObject<USoundWave>(nullptr, TEXT("/Game/ImportTests/LongAudio/long.long"));
	ASSERT_NE(Sound, nullptr);
	const TArray<uint8> Kept = Sound->GetStandInFile();
	EXPECT_EQ(std::string(reinterpret_cast<const char*>(Kept.GetData()), Kept.Num()) == Served, true) << "the sound is the served file";
}

TEST_F(ImportActionsTest, PackZipDownloadsExtractsAndImports)
{
	ASSERT_TRUE(HaveBsdtar()) << "bsdtar is missing: install libarchive-tools";
	FFakeWindowsTools Tools(Work / "calls.log");
	FLoopbackFileServer Server;
	Server.Serve("/packs/Kit.zip", ZipFixture::Make({ { "Kit/tex.png", PngBytes() }, { "Kit/a.wav", WavBytes(8000) }, { "Kit/n.txt", "x" } }));
	TSharedPtr<FJsonObject> Pack = Params({ { "zip_url", Server.Url("/packs/Kit.zip") }, { "destination", "/Game/ImportTests/Packs" } });
	const FTessaronAsyncJob Job = Finish(Call("pack_zip", Pack));
	ASSERT_EQ(Job.Status, ETessaronAsyncJobStatus::Completed) << Utf8(Job.Error);
	const TArray<TSharedPtr<FJsonValue>>& Paths = Job.Result->GetArrayField(TEXT("imported_paths"));
	ASSERT_EQ(Paths.Num(), 1);
	EXPECT_EQ(Utf8(Paths[0]->AsString()), "/Game/ImportTests/Packs/Kit/tex.tex");
	EXPECT_EQ(Job.Result->GetIntegerField(TEXT("skipped_files")), 1);
	EXPECT_EQ(Utf8(Job.Result->GetStringField(TEXT("source"))), "pack_zip");
}

// Each model format the routes accept imports end to end, by URL and from a folder: a static mesh named after
// the file, saved, with the file's triangles. A Wavefront OBJ is imported as the engine imports it.
TEST_F(ImportActionsTest, EveryModelFormatImportsByUrlAndFromAFolder)
{
	fake_meshy::GlbSpec Spec;
	Spec.triangles = 4;
	const std::string Glb = fake_meshy::MakeGlb(Spec);
	nlohmann::json Gltf;
	std::string Bin;
	ASSERT_TRUE(fake_meshy::SplitGlb(Glb, Gltf, Bin));
	Gltf["buffers"][0]["uri"] = "data:application/octet-stream;base64," + Utf8(FBase64::Encode(reinterpret_cast<const uint8*>(Bin.data()), Bin.size()));
	// As Blender writes one: a named object, texture coordinates and normals, corners "v/vt/vn", a quad.
	const std::string Obj = "# Blender OBJ\no Panel\nv 0 0 0\nv 1 0 0\nv 1 1 0\nv 0 1 0\nv 0 1 1\nvt 0 0\nvn 0 0 1\ns off\n"
							"f 1/1/1 2/1/1 3/1/1 4/1/1\nf 3/1/1 4/1/1 5/1/1\n";
	struct FCase
	{
		const char* Extension;
		std::string Bytes;
		int32 Triangles;
	};
	const FCase Cases[] = {
		{ "glb", Glb, 4 },
		{ "gltf", Gltf.dump(), 4 },
		{ "fbx", fake_meshy::MakeAsciiFbx(4, false, {}), 4 },
		{ "obj", Obj, 3 },
	};
	FLoopbackFileServer Server;
	const std::string Destination = "/Game/ImportTests/Formats";
	for (const FCase& Case : Cases)
	{
		const std::string UrlName = std::string("Url_") + Case.Extension;
		const std::string FolderName = std::string("Folder_") + Case.Extension;
		Server.Serve("/models/" + UrlName + "." + Case.Extension, Case.Bytes);
		const fs::path Loose = Work / Case.Extension / (FolderName + "." + Case.Extension);
		fs::create_directories(Loose.parent_path());
		std::ofstream(Loose, std::ios::binary) << Case.Bytes;
		const std::pair<const char*, TSharedPtr<FJsonObject>> Routes[] = {
			{ "from_url", Params({ { "url", Server.Url("/models/" + UrlName + "." + Case.Extension) }, { "destination", Destination } }) },
			{ "from_folder", Params({ { "folder_path", Loose.string() }, { "destination", Destination } }) },
		};
		for (const auto& [Route, Request] : Routes)
		{
			SCOPED_TRACE(std::string(Case.Extension) + " " + Route);
			const std::string Name = std::string(Route) == "from_url" ? UrlName : FolderName;
			const FTessaronAsyncJob Job = Finish(Call(Route, Request));
			ASSERT_EQ(Job.Status, ETessaronAsyncJobStatus::Completed) << Utf8(Job.Error);
			std::vector<std::string> Paths;
			for (const TSharedPtr<FJsonValue>& Value : Job.Result->GetArrayField(TEXT("imported_paths")))
			{
				Paths.push_back(Utf8(Value->AsString()));
			}
			// A URL's model lands in the destination, a folder's in a folder of its own below it.
			const std::string Leaf = "/" + Name + "." + Name;
			const auto Found = std::find_if(Paths.begin(), Paths.end(), [&](const std::string& Path) {
				return Path.rfind(Destination + "/", 0) == 0 && Path.size() > Leaf.size() && Path.compare(Path.size() - Leaf.size(), Leaf.size(), Leaf) == 0;
			});
			ASSERT_NE(Found, Paths.end()) << (Paths.empty() ? std::string("nothing imported") : Paths[0]);
			const std::string Expected = *Found;
			if (std::string(Route) == "from_url")
			{
				EXPECT_EQ(Expected, Destination + Leaf);
			}
			const TArray<TSharedPtr<FJsonValue>>* NotImported = nullptr;
			if (Job.Result->TryGetArrayField(TEXT("not_imported"), NotImported))
			{
				EXPECT_EQ(NotImported->Num(), 0);
			}
			UStaticMesh* Mesh = FindObject<UStaticMesh>(nullptr, *Str(Expected));
			ASSERT_NE(Mesh, nullptr);
			EXPECT_EQ(Mesh->GetNumTriangles(0), Case.Triangles);
			EXPECT_TRUE(fs::exists(Utf8(FPackageName::LongPackageNameToFilename(FPackageName::ObjectPathToPackageName(Str(Expected)), TEXT(".uasset")))));
		}
	}
}

TEST_F(ImportActionsTest, RepeatedUrlImportsKeepEveryAsset)
{
	// Each model is named after its URL's file; a name another address already used gets the next "_N",
	// the same address again replaces its own asset, and a repeated sound takes "_1" instead of failing.
	const std::string Glb = ReadText(fs::path(DRAVIK_IMPORT_SAMPLES_DIR) / "Crate" / "Crate.glb");
	ASSERT_FALSE(Glb.empty());
	FLoopbackFileServer Server;
	for (const char* Path : { "/shop/chair.glb", "/shop/table.glb", "/a/model.glb", "/b/model.glb", "/c/Big Chair (v2).glb" })
	{
		Server.Serve(Path, Glb);
	}
	Server.Serve("/sounds/beep.wav", WavBytes(8000));
	Server.Serve("/sounds/Door Slam.wav", WavBytes(8000));
	const std::string Destination = "/Game/ImportTests/UrlNames";
	struct FCase
	{
		std::string Path;
		std::string Asset; // the object path that must appear in imported_paths
	};
	const FCase Cases[] = {
		{ "/shop/chair.glb", Destination + "/chair.chair" },
		{ "/shop/table.glb", Destination + "/table.table" },
		{ "/a/model.glb", Destination + "/model.model" },
		{ "/b/model.glb", Destination + "/model_1.model_1" },
		{ "/a/model.glb?v=2", Destination + "/model_2.model_2" },
		{ "/a/model.glb", Destination + "/model.model" },
		{ "/c/Big%20Chair%20(v2).glb", Destination + "/Big_Chair__v2_.Big_Chair__v2_" },
	};
	for (const FCase& Case : Cases)
	{
		SCOPED_TRACE(Case.Path);
		const FTessaronAsyncJob Job = Finish(Call("from_url", Params({ { "url", Server.Url(Case.Path) }, { "destination", Destination } })));
		ASSERT_EQ(Job.Status, ETessaronAsyncJobStatus::Completed) << Utf8(Job.Error);
		std::vector<std::string> Paths;
		for (const TSharedPtr<FJsonValue>& Value : Job.Result->GetArrayField(TEXT("imported_paths")))
		{
			Paths.push_back(Utf8(Value->AsString()));
		}
		EXPECT_NE(std::find(Paths.begin(), Paths.end(), Case.Asset), Paths.end()) << (Paths.empty() ? std::string() : Paths[0]);
	}
	for (const char* Name : { "chair", "table", "model", "model_1", "model_2" })
	{
		SCOPED_TRACE(Name);
		const FString Package = Str(Destination + "/" + Name);
		EXPECT_TRUE(fs::exists(Utf8(FPackageName::LongPackageNameToFilename(Package, TEXT(".uasset")))));
		UObject* Asset = StaticFindObject(UObject::StaticClass(), nullptr, *(Package + TEXT(".") + Str(Name)));
		ASSERT_NE(Asset, nullptr);
		EXPECT_EQ(Utf8(Asset->GetOutermost()->GetMetaData().GetValue(Asset, TEXT("TessaronImport.OriginalUrl"))).find("model.glb?v=2") != std::string::npos,
			std::string(Name) == "model_2");
	}

	std::vector<std::string> Sounds;
	for (const char* Path : { "/sounds/beep.wav", "/sounds/beep.wav", "/sounds/Door%20Slam.wav" })
	{
		const FTessaronAsyncJob Job = Finish(Call("from_url", Params({ { "url", Server.Url(Path) }, { "destination", Destination } })));
		ASSERT_EQ(Job.Status, ETessaronAsyncJobStatus::Completed) << Path << ": " << Utf8(Job.Error);
		Sounds.push_back(Utf8(Job.Result->GetStringField(TEXT("asset_path"))));
	}
	EXPECT_EQ(Sounds, (std::vector<std::string> { Destination + "/beep", Destination + "/beep_1", Destination + "/Door_Slam" }));
}

namespace
{
	// Streams Total bytes of zeros in small pieces and counts what the client took before it hung up.
	class FEndlessBodyServer
	{
	public:
		explicit FEndlessBodyServer(size_t InTotal)
			: Total(InTotal)
		{
			Server.Get(".*", [this](const httplib::Request&, httplib::Response& Response)
			{
				Response.set_content_provider(Total, "model/gltf-binary", [this](size_t, size_t Length, httplib::DataSink& Sink)
				{
					static const std::string Piece(64 * 1024, '\0');
					const size_t Size = std::min(Length, Piece.size());
					if (!Sink.write(Piece.data(), Size))
					{
						return false;
					}
					Sent += Size;
					return true;
				});
			});
			Port = Server.bind_to_any_port("127.0.0.1");
			Thread = std::thread([this] { Server.listen_after_bind(); });
			while (!Server.is_running())
			{
				std::this_thread::yield();
			}
		}

		~FEndlessBodyServer()
		{
			Server.stop();
			Thread.join();
		}

		std::string Url(const std::string& Path) const { return "http://127.0.0.1:" + std::to_string(Port) + Path; }

		const size_t Total;
		std::atomic<size_t> Sent{ 0 };

	private:
		httplib::Server Server;
		std::thread Thread;
		int Port = 0;
	};
}

TEST_F(ImportActionsTest, UrlDownloadsStopWhileTheyComeInPastTheCapOrOnceTheJobIsCanceled)
{
	// A body held in memory must not be taken whole before it is found too large, nor after its job is gone.
	constexpr size_t Total = 48u * 1024 * 1024;
	struct FCase
	{
		const char* Name;
		bool bProvider; // the providers' download rather than the direct one
		int64 MaxBytes;
		bool bCancel;
		std::string Error;
	};
	const FCase Cases[] = {
		{ "past the cap", false, 256 * 1024, false, "Direct URL download of " },
		{ "canceled job", false, TessaronAssetImport::MaxDownloadBytes, true, "Direct URL download stopped: its job was canceled" },
		{ "provider download past the cap", true, 256 * 1024, false, "Download of " },
	};
	for (const FCase& Case : Cases)
	{
		SCOPED_TRACE(Case.Name);
		FEndlessBodyServer Server(Total);
		const FString JobId = FTessaronAsyncJobRegistry::Get().CreateJob(TEXT("import"), TEXT("from_url"));
		if (Case.bCancel)
		{
			FTessaronAsyncJobRegistry::Get().CancelJob(JobId, TEXT("test"));
		}
		struct FOutcome
		{
			int32 Calls = 0;
			bool bOk = false;
			FString Error;
		};
		auto Out = MakeShared<FOutcome>();
		auto Record = [Out](bool bOk, const FString& Error)
		{
			++Out->Calls;
			Out->bOk = bOk;
			Out->Error = Error;
		};
		StandIn::HttpClient::ResetLargestBodyHeld();
		const FString Target = FPaths::ConvertRelativePathToFull(FPaths::ProjectIntermediateDir() / TEXT("url_cap_test") / TEXT("huge.glb"));
		if (Case.bProvider)
		{
			AssetImportHttp::GetBytes(Str(Server.Url("/huge.zip")), {}, [Record](bool bOk, const TArray<uint8>&, const FString&, const FString& Error)
			{
				Record(bOk, Error);
			}, Case.MaxBytes);
		}
		else
		{
			TessaronAssetImport::DownloadUrlToFile(Str(Server.Url("/huge.glb")), Target, [Record](bool bOk, const FString& Error)
			{
				Record(bOk, Error);
			}, JobId, Case.MaxBytes);
		}
		const auto Limit = std::chrono::steady_clock::now() + std::chrono::seconds(60);
		while (Out->Calls == 0 && std::chrono::steady_clock::now() < Limit)
		{
			StandIn::WaitForGameThreadWork(0.01);
			StandIn::PumpGameThread();
		}
		ASSERT_EQ(Out->Calls, 1);
		EXPECT_FALSE(Out->bOk);
		EXPECT_EQ(Utf8(Out->Error).rfind(Case.Error, 0), 0u) << Utf8(Out->Error);
		EXPECT_LT(Server.Sent.load(), Total / 2) << "the whole body was taken before the download stopped";
		EXPECT_LT(StandIn::HttpClient::LargestBodyHeld(), 64 * 1024) << "the body went to memory, not to a file";
		EXPECT_FALSE(FPaths::FileExists(Target));
		EXPECT_FALSE(FPaths::FileExists(Target + TEXT(".part"))) << "a stopped download leaves no part file";
	}
}

TEST_F(ImportActionsTest, ACanceledImportJobAddsNothingToTheProject)
{
	// The files of a canceled job that arrive at the import are left alone; a job behind it still imports,
	// and as imports run in the order they were handed over, its end shows the canceled one was passed.
	const fs::path Samples = fs::path(DRAVIK_IMPORT_SAMPLES_DIR) / "Crate";
	const std::string Destination = "/Game/ImportTests/CanceledJob";
	FTessaronAsyncJobRegistry& Jobs = FTessaronAsyncJobRegistry::Get();
	auto MeshResult = [&Samples]()
	{
		FAssetImportDownloadResult Result;
		Result.bSuccess = true;
		Result.Kind = EAssetImportPayloadKind::Mesh;
		Result.Files.Add({ Str((Samples / "Crate.glb").string()), TEXT("mesh") });
		return Result;
	};
	const FString Canceled = Jobs.CreateJob(TEXT("import"), TEXT("from_url"));
	Jobs.CancelJob(Canceled, TEXT("test"));
	TessaronAssetImport::ScheduleImportOnGameThread(Canceled, MeshResult(), Str(Destination + "/A"), TEXT("url"), FString(), TEXT("https://a.test/Crate.glb"), 0);
	const FString Kept = Jobs.CreateJob(TEXT("import"), TEXT("from_url"));
	TessaronAssetImport::ScheduleImportOnGameThread(Kept, MeshResult(), Str(Destination + "/B"), TEXT("url"), FString(), TEXT("https://b.test/Crate.glb"), 0);
	const FTessaronAsyncJob Done = WaitForJob(Kept);
	ASSERT_EQ(Done.Status, ETessaronAsyncJobStatus::Completed) << Utf8(Done.Error);
	EXPECT_TRUE(fs::exists(Utf8(FPackageName::LongPackageNameToFilename(Str(Destination + "/B/Crate"), TEXT(".uasset")))));
	EXPECT_FALSE(fs::exists(Utf8(FPackageName::LongPackageNameToFilename(Str(Destination + "/A/Crate"), TEXT(".uasset")))));
	EXPECT_EQ(FindPackage(nullptr, *Str(Destination + "/A/Crate")), nullptr);
	FTessaronAsyncJob After;
	ASSERT_TRUE(Jobs.GetJob(Canceled, After));
	EXPECT_EQ(After.Status, ETessaronAsyncJobStatus::Canceled);
}

TEST(ImportExtensions, TablesAndUrlExtensions)
{
	using namespace TessaronAssetImport;
	struct FCase
	{
		const char* Extension;
		const char* Class;
		bool bDirect;
	};
	const FCase Cases[] = {
		{ "GLB", "mesh", true }, { "obj", "mesh", true }, { "Png", "texture", false }, { "hdr", "texture", false },
		{ "wav", "audio", true }, { "usdz", "", true }, { "vrm", "", true }, { ".glb", "", false }, { "txt", "", false },
	};
	for (const FCase& Case : Cases)
	{
		EXPECT_EQ(Utf8(ClassifyImportExtension(Str(Case.Extension))), Case.Class) << Case.Extension;
		EXPECT_EQ(IsDirectlyImportableExtension(Str(Case.Extension)), Case.bDirect) << Case.Extension;
	}
	struct FUrlCase
	{
		const char* Url;
		const char* Extension;
	};
	const FUrlCase Urls[] = {
		{ "https://cdn.test/m/Model.GLB?sig=a.b#part.c", "glb" },
		{ "https://cdn.test", "" },
		{ "https://cdn.test/dir.v2/file", "" },
		{ "https://cdn.test/.mp3", "mp3" },
	};
	for (const FUrlCase& Case : Urls)
	{
		EXPECT_EQ(Utf8(ExtractUrlExtension(Str(Case.Url))), Case.Extension) << Case.Url;
	}
	const FUrlCase Names[] = {
		{ "chair", "chair" },
		{ "Big Chair (v2)", "Big_Chair__v2_" },
		{ "..", "model" },
		{ "", "model" },
		{ "a/b\\c:d", "a_b_c_d" },
		{ "caf\u00e9-1", "caf_-1" },
		{ "x123456789x123456789x123456789x123456789x123456789x123456789x123456789", "x123456789x123456789x123456789x123456789x123456789x123456789x123" },
	};
	for (const FUrlCase& Case : Names)
	{
		EXPECT_EQ(Utf8(MakeSafeAssetName(Str(Case.Url), TEXT("model"))), Case.Extension) << Case.Url;
	}
	const FUrlCase Stems[] = {
		{ "https://cdn.test/m/Big%20Chair%28v2%29.glb?sig=1#x", "Big Chair(v2)" },
		{ "https://cdn.test/m/caf%C3%A9.glb", "caf\u00e9" },
		{ "https://cdn.test/m/100%.glb", "100%" },
		{ "https://cdn.test/m/", "" },
	};
	for (const FUrlCase& Case : Stems)
	{
		EXPECT_EQ(Utf8(UrlFileStem(Str(Case.Url))), Case.Extension) << Case.Url;
	}
}

TEST_F(ImportActionsTest, EveryImportRouteFailsWhenWhatItImportedCannotBeSaved)
{
	// A folder name longer than a file name may be: every route imports in memory, but no package can be written.
	// An asset left in memory is gone with the next editor start, so the job fails and names what was not saved.
	ASSERT_TRUE(HaveBsdtar()) << "bsdtar is missing: install libarchive-tools";
	FFakeWindowsTools Tools(Work / "calls.log");
	const std::string Glb = ReadText(fs::path(DRAVIK_IMPORT_SAMPLES_DIR) / "Crate" / "Crate.glb");
	ASSERT_FALSE(Glb.empty());
	FLoopbackFileServer Server;
	Server.Serve("/shop/Sofa.glb", Glb);
	Server.Serve("/packs/Kit.zip", ZipFixture::Make({ { "Kit/tex.png", PngBytes() } }));
	WriteText(Work / "Loose" / "Plank.png", PngBytes());
	ZipFixture::Write((Work / "Kit.zip").string(), ZipFixture::Make({ { "Kit/tex.png", PngBytes() } }));
	struct FCase
	{
		const char* Action;
		const char* Param;
		std::string Source;
	};
	const FCase Cases[] = {
		{ "from_url", "url", Server.Url("/shop/Sofa.glb") },
		{ "from_folder", "folder_path", (Work / "Loose").string() },
		{ "from_zip", "zip_path", (Work / "Kit.zip").string() },
		{ "pack_zip", "zip_url", Server.Url("/packs/Kit.zip") },
	};
	int32 Index = 0;
	for (const FCase& Case : Cases)
	{
		SCOPED_TRACE(Case.Action);
		const std::string Folder = "/Game/U" + std::to_string(Index++) + std::string(300, 'u');
		const FTessaronAsyncJob Job = Finish(Call(Case.Action, Params({ { Case.Param, Case.Source }, { "destination", Folder } })));
		ASSERT_EQ(Job.Status, ETessaronAsyncJobStatus::Failed);
		// A model is tried in a staging folder below the destination first, so its failure may name that package.
		EXPECT_NE(Utf8(Job.Error).find("not saved: could not save " + Folder + "/"), std::string::npos) << Utf8(Job.Error);
		// A failed import lists no assets the project does not keep; a folder or archive names its files.
		EXPECT_TRUE(!Job.Result.IsValid() || !Job.Result->HasField(TEXT("imported_paths")));
		std::error_code TooLong;
		EXPECT_FALSE(fs::exists(Utf8(FPackageName::LongPackageNameToFilename(Str(Folder), TEXT(""))), TooLong));
	}
}

TEST_F(ImportActionsTest, AUrlSoundThatCannotReplaceTheEarlierOneLeavesItWhole)
{
	// replace_existing onto an earlier sound: with its file writable the new one takes its place; read-only
	// (not checked out) the job fails, the file stays byte for byte and the editor holds the earlier sound with
	// nothing to save.
	FLoopbackFileServer Server;
	Server.Serve("/sounds/door.wav", WavBytes(22050), 200, "audio/wav");
	int32 Index = 0;
	for (const bool bReadOnly : { false, true })
	{
		SCOPED_TRACE(bReadOnly ? "read-only" : "writable");
		const std::string Folder = "/Game/ImportTests/SoundAgain" + std::to_string(Index++);
		const FString Package = Str(Folder + "/door");
		const FString File = FPaths::ConvertRelativePathToFull(FPackageName::LongPackageNameToFilename(Package, FPackageName::GetAssetPackageExtension()));
		USoundWave* Earlier = NewObject<USoundWave>(CreatePackage(*Package), TEXT("door"), RF_Public | RF_Standalone);
		Earlier->SampleRate = 8000;
		FAssetRegistryModule::AssetCreated(Earlier);
		FSavePackageArgs Args;
		Args.TopLevelFlags = RF_Public | RF_Standalone;
		ASSERT_TRUE(UPackage::SavePackage(Earlier->GetOutermost(), Earlier, *File, Args));
		const std::string Before = ReadText(Utf8(File));
		FPlatformFileManager::Get().GetPlatformFile().SetReadOnly(*File, bReadOnly);
		TSharedPtr<FJsonObject> Request = Params({ { "url", Server.Url("/sounds/door.wav") }, { "destination", Folder } });
		Request->SetBoolField(TEXT("replace_existing"), true);
		const FTessaronAsyncJob Job = Finish(Call("from_url", Request));
		FPlatformFileManager::Get().GetPlatformFile().SetReadOnly(*File, false);
		USoundWave* Held = LoadObject<USoundWave>(nullptr, *(Package + TEXT(".door")));
		ASSERT_NE(Held, nullptr);
		if (!bReadOnly)
		{
			ASSERT_EQ(Job.Status, ETessaronAsyncJobStatus::Completed) << Utf8(Job.Error);
			EXPECT_EQ(Held->SampleRate, 22050);
			continue;
		}
		ASSERT_EQ(Job.Status, ETessaronAsyncJobStatus::Failed);
		EXPECT_EQ(ReadText(Utf8(File)), Before);
		EXPECT_EQ(Held->SampleRate, 8000) << "the editor holds the earlier sound";
		EXPECT_FALSE(Held->GetOutermost()->IsDirty());
	}
}

TEST_F(ImportActionsTest, NoFileOfAFolderOrArchiveReplacesWhatAnotherFileOfItMade)
{
	// A model whose own texture is named T_<model>_Tex0 beside a picture of that name, through every route that
	// imports a folder of files: each keeps an asset of its own, every asset is listed once, and the same import
	// again keeps each in its slot. One picture (the model's own bytes, or the file a .gltf names) stays one asset;
	// a folder without such a clash, and a hand-made asset, are as before. A picture of the model's own name (in
	// any letter case) takes the next one, and the result names the model that has it.
	ASSERT_TRUE(HaveBsdtar()) << "bsdtar is missing: install libarchive-tools";
	FFakeWindowsTools Tools(Work / "calls.log");
	FLoopbackFileServer Server;
	const std::string ModelsPicture = PngBytes(3);
	const std::string UsersPicture = PngBytes(90);
	fake_meshy::GlbSpec Spec;
	Spec.materials = 1;
	Spec.images = { { "image/png", ModelsPicture, "Tex0" } };
	const std::string Model = fake_meshy::MakeGlb(Spec);
	fake_meshy::GlbSpec Plain;
	const std::string PlainModel = fake_meshy::MakeGlb(Plain);
	// A .gltf that names the picture beside it, its geometry inline.
	nlohmann::json Gltf;
	std::string Bin;
	ASSERT_TRUE(fake_meshy::SplitGlb(PlainModel, Gltf, Bin));
	Gltf["buffers"][0]["uri"] = "data:application/octet-stream;base64," + Utf8(FBase64::Encode(reinterpret_cast<const uint8*>(Bin.data()), Bin.size()));
	Gltf["images"] = { { { "name", "Tex0" }, { "uri", "T_Tree_Tex0.png" } } };

	using FFiles = std::vector<std::pair<std::string, std::string>>;
	struct FCase
	{
		const char* Name;
		const char* Route;
		FFiles Files;
		const char* Model;
		// Each texture the import keeps, with the picture it shows.
		FFiles Pictures;
		// Packages that must not exist.
		std::vector<std::string> Absent;
		// What renamed_assets gives as the reason the picture took another name (empty: nothing was renamed).
		std::string Because;
		// A hand-made texture at this name before the import, kept as it was.
		std::string HandMade;
	};
	const FCase Cases[] = {
		{ "a folder whose picture is listed first", "from_folder", { { "Tree.glb", Model }, { "T_Tree_Tex0.png", UsersPicture } }, "Tree",
			{ { "T_Tree_Tex0", ModelsPicture }, { "T_Tree_Tex0_1", UsersPicture } }, { "Tree_1", "T_Tree_Tex0_2" }, "the model Tree.glb of this import" },
		{ "a folder whose model is listed first", "from_folder", { { "Bark.glb", Model }, { "T_Bark_Tex0.png", UsersPicture } }, "Bark",
			{ { "T_Bark_Tex0", ModelsPicture }, { "T_Bark_Tex0_1", UsersPicture } }, { "Bark_1", "T_Bark_Tex0_2" }, "the model Bark.glb of this import" },
		{ "a zip", "from_zip", { { "Tree.glb", Model }, { "T_Tree_Tex0.png", UsersPicture } }, "Tree",
			{ { "T_Tree_Tex0", ModelsPicture }, { "T_Tree_Tex0_1", UsersPicture } }, { "Tree_1", "T_Tree_Tex0_2" }, "the model Tree.glb of this import" },
		{ "a pack from the web", "pack_zip", { { "Bark.glb", Model }, { "T_Bark_Tex0.png", UsersPicture } }, "Bark",
			{ { "T_Bark_Tex0", ModelsPicture }, { "T_Bark_Tex0_1", UsersPicture } }, { "Bark_1", "T_Bark_Tex0_2" }, "the model Bark.glb of this import" },
		{ "the model's own picture beside it", "from_folder", { { "Tree.glb", Model }, { "T_Tree_Tex0.png", ModelsPicture } }, "Tree",
			{ { "T_Tree_Tex0", ModelsPicture } }, { "Tree_1", "T_Tree_Tex0_1" } },
		{ "a .gltf with the picture it names beside it", "from_folder", { { "Tree.gltf", Gltf.dump() }, { "T_Tree_Tex0.png", ModelsPicture } }, "Tree",
			{ { "T_Tree_Tex0", ModelsPicture } }, { "Tree_1", "T_Tree_Tex0_1" } },
		{ "a folder without a clash", "from_folder", { { "Crate.glb", PlainModel }, { "Plank.png", UsersPicture } }, "Crate",
			{ { "Plank", UsersPicture } }, { "Crate_1", "Plank_1" } },
		{ "a hand-made asset of the picture's name", "from_folder", { { "Crate.glb", PlainModel }, { "Plank.png", UsersPicture } }, "Crate",
			{ { "Plank_1", UsersPicture } }, { "Crate_1", "Plank_2" }, "an asset this job did not make", "Plank" },
		{ "a folder of a model and a picture of its name", "from_folder", { { "Rock.glb", PlainModel }, { "Rock.png", UsersPicture } }, "Rock",
			{ { "Rock_1", UsersPicture } }, { "Rock_2" }, "the model Rock.glb of this import made an asset of that name" },
		{ "a zip of a model and a picture of its name in other letter case", "from_zip", { { "Crate.glb", PlainModel }, { "crate.png", UsersPicture } },
			"Crate", { { "crate_1", UsersPicture } }, { "crate_2" }, "the model Crate.glb of this import made an asset of that name" },
	};
	auto PictureAt = [](const std::string& Path)
	{
		const UTexture2D* Texture = FindObject<UTexture2D>(nullptr, *Str(Path));
		const TArray<uint8> Bytes = Texture ? Texture->Source.GetStandInFile() : TArray<uint8>();
		return std::string(reinterpret_cast<const char*>(Bytes.GetData()), Bytes.Num());
	};
	int32 Index = 0;
	for (const FCase& Case : Cases)
	{
		SCOPED_TRACE(Case.Name);
		const std::string Destination = "/Game/ImportTests/OneFileEach" + std::to_string(Index);
		const std::string Folder = Destination + "/Forest/";
		auto Object = [&Folder](const std::string& Name) { return Folder + Name + "." + Name; };
		const fs::path Source = Work / ("case" + std::to_string(Index++));
		std::vector<ZipFixture::FEntry> Entries;
		for (const auto& [Name, Bytes] : Case.Files)
		{
			WriteText(Source / "Forest" / Name, Bytes);
			Entries.push_back({ Name, Bytes });
		}
		const std::string Zip = ZipFixture::Make(Entries);
		ZipFixture::Write((Source / "Forest.zip").string(), Zip);
		const std::string Url = "/packs/" + Source.filename().string() + "/Forest.zip";
		Server.Serve(Url, Zip);
		std::string HandMadeFile;
		std::string HandMadeBefore;
		if (!Case.HandMade.empty())
		{
			const FString Package = Str(Folder + Case.HandMade);
			UTexture2D* Theirs = NewObject<UTexture2D>(CreatePackage(*Package), FName(*Str(Case.HandMade)), RF_Public | RF_Standalone);
			ASSERT_TRUE(TessaronAssetImport::SaveImportedAsset(Theirs));
			HandMadeFile = Utf8(FPackageName::LongPackageNameToFilename(Package, FPackageName::GetAssetPackageExtension()));
			HandMadeBefore = ReadText(HandMadeFile);
		}
		const std::string Route = Case.Route;
		TSharedPtr<FJsonObject> Request = Route == "from_folder" ? Params({ { "folder_path", (Source / "Forest").string() } })
			: Route == "from_zip"                                 ? Params({ { "zip_path", (Source / "Forest.zip").string() } })
																  : Params({ { "zip_url", Server.Url(Url) } });
		Request->SetStringField(TEXT("destination"), Str(Destination));

		std::vector<std::string> FirstPaths;
		for (int Round = 0; Round < 2; ++Round)
		{
			SCOPED_TRACE(Round == 0 ? "first import" : "the same import again");
			const FTessaronAsyncJob Job = Finish(Call(Case.Route, Request));
			ASSERT_EQ(Job.Status, ETessaronAsyncJobStatus::Completed) << Utf8(Job.Error);
			std::vector<std::string> Paths;
			for (const TSharedPtr<FJsonValue>& Value : Job.Result->GetArrayField(TEXT("imported_paths")))
			{
				Paths.push_back(Utf8(Value->AsString()));
			}
			std::sort(Paths.begin(), Paths.end());
			const auto Twice = std::adjacent_find(Paths.begin(), Paths.end());
			EXPECT_TRUE(Twice == Paths.end()) << "listed twice: " << *Twice;
			EXPECT_EQ(Job.Result->GetArrayField(TEXT("not_imported")).Num(), 0);
			EXPECT_NE(FindObject<UStaticMesh>(nullptr, *Str(Object(Case.Model))), nullptr) << "the model keeps its own name";
			for (const auto& [Name, Picture] : Case.Pictures)
			{
				EXPECT_NE(std::find(Paths.begin(), Paths.end(), Object(Name)), Paths.end()) << Name;
				EXPECT_TRUE(PictureAt(Object(Name)) == Picture) << Name << " shows the picture it was made of";
			}
			for (const std::string& Name : Case.Absent)
			{
				EXPECT_FALSE(FPackageName::DoesPackageExist(Str(Folder + Name))) << Name;
			}
			if (!HandMadeFile.empty())
			{
				EXPECT_EQ(ReadText(HandMadeFile), HandMadeBefore) << "the hand-made asset is untouched";
			}
			const TArray<TSharedPtr<FJsonValue>>* Renamed = nullptr;
			std::string Reasons;
			if (Job.Result->TryGetArrayField(TEXT("renamed_assets"), Renamed))
			{
				for (const TSharedPtr<FJsonValue>& Entry : *Renamed)
				{
					Reasons += Utf8(Entry->AsObject()->GetStringField(TEXT("reason"))) + ";";
				}
			}
			EXPECT_EQ(Reasons.empty(), Case.Because.empty()) << Reasons;
			EXPECT_NE(Reasons.find(Case.Because), std::string::npos) << Reasons;
			if (Round == 0)
			{
				FirstPaths = Paths;
			}
			else
			{
				EXPECT_EQ(Paths, FirstPaths) << "each asset keeps its slot";
			}
		}
	}
}

TEST_F(ImportActionsTest, EveryModelOfAFolderOrArchiveIsImportedWhateverNamesInsideTheirFilesTheyShare)
{
	// The models of a pack share names inside their files (a material "Wood", an atlas "colormap"), after which the
	// engine names their assets. Through every route that imports a folder of files, each model is imported, the
	// later model's shared assets take the next free names saying which model made the name, and the same import
	// again lands in the same slots with nothing new.
	ASSERT_TRUE(HaveBsdtar()) << "bsdtar is missing: install libarchive-tools";
	FFakeWindowsTools Tools(Work / "calls.log");
	FLoopbackFileServer Server;
	const FAssetNamesFromFile Naming(true);
	const std::vector<std::pair<std::string, std::string>> Files = {
		{ "Fern.glb", ModelWithNamedParts({ "Wood", "Leaf" }, { { "colormap", PngBytes(3) } }) },
		{ "Oak.glb", ModelWithNamedParts({ "Bark", "Wood" }, { { "colormap", PngBytes(90) } }) },
	};
	const std::vector<std::pair<std::string, UClass*>> Assets = { { "Fern", UStaticMesh::StaticClass() }, { "Wood", UMaterial::StaticClass() },
		{ "Leaf", UMaterial::StaticClass() }, { "colormap", UTexture2D::StaticClass() }, { "Oak", UStaticMesh::StaticClass() },
		{ "Bark", UMaterial::StaticClass() }, { "Wood_1", UMaterial::StaticClass() }, { "colormap_1", UTexture2D::StaticClass() } };
	const std::string ByFern = "the model Fern.glb of this import made an asset of that name";
	const std::vector<std::string> Renames = { "Wood -> Wood_1: " + ByFern, "colormap -> colormap_1: " + ByFern };
	int32 Index = 0;
	for (const std::string Route : { "from_folder", "from_zip", "pack_zip" })
	{
		SCOPED_TRACE(Route);
		const std::string Destination = "/Game/ImportTests/SharedNames" + std::to_string(Index);
		const std::string Folder = Destination + "/Forest/";
		const fs::path Source = Work / ("shared" + std::to_string(Index++));
		std::vector<ZipFixture::FEntry> Entries;
		for (const auto& [Name, Bytes] : Files)
		{
			WriteText(Source / "Forest" / Name, Bytes);
			Entries.push_back({ Name, Bytes });
		}
		const std::string Zip = ZipFixture::Make(Entries);
		ZipFixture::Write((Source / "Forest.zip").string(), Zip);
		const std::string Url = "/packs/" + Source.filename().string() + "/Forest.zip";
		Server.Serve(Url, Zip);
		TSharedPtr<FJsonObject> Request = Route == "from_folder" ? Params({ { "folder_path", (Source / "Forest").string() } })
			: Route == "from_zip"                                 ? Params({ { "zip_path", (Source / "Forest.zip").string() } })
																  : Params({ { "zip_url", Server.Url(Url) } });
		Request->SetStringField(TEXT("destination"), Str(Destination));
		std::vector<std::string> Expected;
		std::vector<std::string> Packages;
		for (const auto& [Name, Class] : Assets)
		{
			Expected.push_back(Folder + Name + "." + Name);
			Packages.push_back(Name + ".uasset");
		}
		std::sort(Expected.begin(), Expected.end());
		std::sort(Packages.begin(), Packages.end());
		const fs::path OnDisk = Utf8(FPaths::GetPath(FPackageName::LongPackageNameToFilename(Str(Folder + "x"), FPackageName::GetAssetPackageExtension())));

		for (const char* Round : { "first import", "the same import again" })
		{
			SCOPED_TRACE(Round);
			const FTessaronAsyncJob Job = Finish(Call(Route.c_str(), Request));
			ASSERT_EQ(Job.Status, ETessaronAsyncJobStatus::Completed) << Utf8(Job.Error);
			EXPECT_EQ(Job.Result->GetArrayField(TEXT("not_imported")).Num(), 0) << "every model is imported";
			std::vector<std::string> Paths;
			for (const TSharedPtr<FJsonValue>& Value : Job.Result->GetArrayField(TEXT("imported_paths")))
			{
				Paths.push_back(Utf8(Value->AsString()));
			}
			std::sort(Paths.begin(), Paths.end());
			EXPECT_EQ(Paths, Expected);
			for (const auto& [Name, Class] : Assets)
			{
				const UObject* Asset = FindObject<UObject>(nullptr, *Str(Folder + Name + "." + Name));
				EXPECT_TRUE(Asset && Asset->IsA(Class)) << Name << " is " << (Asset ? Utf8(Asset->GetClass()->GetName()) : std::string("missing"));
			}
			std::vector<std::string> Written;
			for (const auto& Entry : fs::directory_iterator(OnDisk))
			{
				Written.push_back(Entry.path().filename().string());
			}
			std::sort(Written.begin(), Written.end());
			EXPECT_EQ(Written, Packages) << "each asset in its slot, nothing more";
			EXPECT_EQ(RenamesSaid(Job.Result), Renames);
		}
	}
}

namespace
{
	// The picture a texture was made of, as its source holds it.
	std::string PictureShown(const std::string& ObjectPath)
	{
		const UTexture2D* Texture = FindObject<UTexture2D>(nullptr, *Str(ObjectPath));
		const TArray<uint8> Bytes = Texture ? Texture->Source.GetStandInFile() : TArray<uint8>();
		return std::string(reinterpret_cast<const char*>(Bytes.GetData()), Bytes.Num());
	}
}

TEST_F(ImportActionsTest, ALinkIsImportedBesideAnotherLinksOrTheUsersAssetOfANameInsideItsFile)
{
	// The engine names a model's materials and pictures after the names inside its file, which models of other
	// links share (an exporter's default material, a vendor's picture names). A link into a folder where another
	// link or the user has an asset of such a name is imported: that asset stays as it is, the clashing asset alone
	// takes the next free name, said in renamed_assets, and the same link again lands in the slots it got. With the
	// default naming (after the file's base) nothing clashes; another source's asset at the model's own name moves
	// the model on, as before.
	FLoopbackFileServer Server;
	struct FStep
	{
		const char* Link;
		// The shade of the link's picture: another shade is the same link with its picture changed.
		uint8 Shade;
		std::vector<std::string> Names;
		const char* Picture;
		std::vector<std::string> Renames;
	};
	struct FCase
	{
		const char* Name;
		bool bFromFile;
		std::vector<std::pair<std::string, UClass*>> HandMade;
		std::vector<FStep> Steps;
	};
	const std::vector<std::string> TableMoved = { "Mat -> Mat_1: " + NotMadeByThisJob, "Tex0 -> Tex0_1: " + NotMadeByThisJob };
	const FCase Cases[] = {
		{ "a link into a folder another link filled", true, {},
			{ { "Chair", 10, { "Chair", "Mat", "Tex0" }, "Tex0", {} },
				{ "Table", 20, { "Table", "Mat_1", "Tex0_1" }, "Tex0_1", TableMoved },
				{ "Chair", 30, { "Chair", "Mat", "Tex0" }, "Tex0", {} },
				{ "Table", 40, { "Table", "Mat_1", "Tex0_1" }, "Tex0_1", TableMoved } } },
		{ "the same links with the default naming", false, {},
			{ { "Chair", 10, { "Chair", "M_Chair_Mat", "T_Chair_Tex0" }, "T_Chair_Tex0", {} },
				{ "Table", 20, { "Table", "M_Table_Mat", "T_Table_Tex0" }, "T_Table_Tex0", {} },
				{ "Chair", 30, { "Chair", "M_Chair_Mat", "T_Chair_Tex0" }, "T_Chair_Tex0", {} },
				{ "Table", 40, { "Table", "M_Table_Mat", "T_Table_Tex0" }, "T_Table_Tex0", {} } } },
		{ "a link into a folder holding the user's asset of a name inside its file", true, { { "Mat", UMaterial::StaticClass() } },
			{ { "Chair", 10, { "Chair", "Mat_1", "Tex0" }, "Tex0", { "Mat -> Mat_1: " + NotMadeByThisJob } },
				{ "Chair", 30, { "Chair", "Mat_1", "Tex0" }, "Tex0", { "Mat -> Mat_1: " + NotMadeByThisJob } } } },
		{ "a link into a folder holding the user's asset at the model's own name", true, { { "Chair", UStaticMesh::StaticClass() } },
			{ { "Chair", 10, { "Chair_1", "Mat", "Tex0" }, "Tex0", { "Chair -> Chair_1: " + NotMadeByThisJob } },
				{ "Chair", 30, { "Chair_1", "Mat", "Tex0" }, "Tex0", { "Chair -> Chair_1: " + NotMadeByThisJob } } } },
	};
	int32 Index = 0;
	for (const FCase& Case : Cases)
	{
		SCOPED_TRACE(Case.Name);
		const FAssetNamesFromFile Naming(Case.bFromFile);
		const std::string Destination = "/Game/ImportTests/Props" + std::to_string(Index);
		const std::string Shop = "/shop" + std::to_string(Index++) + "/";
		for (const auto& [Name, Class] : Case.HandMade)
		{
			SaveHandMade(Destination + "/" + Name, Class);
		}
		for (const FStep& Step : Case.Steps)
		{
			SCOPED_TRACE(std::string(Step.Link) + " with the picture of shade " + std::to_string(Step.Shade));
			const std::string Picture = PngBytes(Step.Shade);
			Server.Serve(Shop + Step.Link + ".glb", ModelWithNamedParts({ "Mat" }, { { "Tex0", Picture } }));
			const std::map<std::string, std::string> Before = PackageFilesIn(FolderOnDisk(Destination));
			const FTessaronAsyncJob Job = Finish(Call("from_url", Params({ { "url", Server.Url(Shop + Step.Link + ".glb") }, { "destination", Destination } })));
			EXPECT_EQ(Job.Status, ETessaronAsyncJobStatus::Completed) << Utf8(Job.Error);
			if (Job.Status != ETessaronAsyncJobStatus::Completed)
			{
				break;
			}
			EXPECT_EQ(NamesImported(Job), Sorted(Step.Names));
			EXPECT_EQ(RenamesSaid(Job.Result), Sorted(Step.Renames));
			EXPECT_EQ(PictureShown(Destination + "/" + Step.Picture + "." + Step.Picture), Picture) << "the model's picture is the one of this import";
			EXPECT_EQ(FilesChangedBesides(Before, PackageFilesIn(FolderOnDisk(Destination)), Step.Names), std::vector<std::string>())
				<< "every other asset is kept byte for byte, and nothing more is written";
		}
	}
}

TEST_F(ImportActionsTest, AFolderIsImportedBesideTheUsersAssetsAndListsOnlyTheRenamesOfWhatItImported)
{
	// The models of a folder share names inside their files ("Wood", "colormap"), after which the engine names
	// their assets. Into a destination where the user has an asset of such a name, every model is imported: the
	// user's asset stays as it is and each model's asset of that name takes the next free one. renamed_assets lists
	// only what was renamed: nothing of a model that then was not imported. The same folder again lands in the same
	// slots.
	const std::string Fern = ModelWithNamedParts({ "Wood", "Leaf" }, { { "colormap", PngBytes(3) } });
	const std::string Oak = ModelWithNamedParts({ "Bark", "Wood" }, { { "colormap", PngBytes(90) } });
	// A model that shares no name with a failed Fern, whose names are then free.
	const std::string Bare = ModelWithNamedParts({ "Bark" }, { { "colormap", PngBytes(90) } });
	const std::string ByFern = "the model Fern.glb of this import made an asset of that name";
	using FNames = std::vector<std::string>;
	struct FCase
	{
		const char* Name;
		bool bFromFile;
		std::vector<std::pair<std::string, std::string>> Files;
		std::vector<std::pair<std::string, UClass*>> HandMade;
		// A folder where this package's file belongs: its save fails.
		std::string Blocked;
		FNames Names;
		FNames Renames;
		FNames NotImported;
	};
	const FCase Cases[] = {
		{ "the user's material at a name inside both models", true, { { "Fern.glb", Fern }, { "Oak.glb", Oak } }, { { "Wood", UMaterial::StaticClass() } }, "",
			{ "Bark", "Fern", "Leaf", "Oak", "Wood_1", "Wood_2", "colormap", "colormap_1" },
			{ "Wood -> Wood_1: " + NotMadeByThisJob, "Wood -> Wood_2: " + NotMadeByThisJob, "colormap -> colormap_1: " + ByFern }, {} },
		{ "the user's mesh at a model's own name", true, { { "Fern.glb", Fern }, { "Oak.glb", Oak } }, { { "Fern", UStaticMesh::StaticClass() } }, "",
			{ "Bark", "Fern_1", "Leaf", "Oak", "Wood", "Wood_1", "colormap", "colormap_1" },
			{ "Fern -> Fern_1: " + NotMadeByThisJob, "Wood -> Wood_1: " + ByFern, "colormap -> colormap_1: " + ByFern }, {} },
		{ "the user's asset at a name no model makes", true, { { "Fern.glb", Fern }, { "Oak.glb", Oak } }, { { "Stone", UMaterial::StaticClass() } }, "",
			{ "Bark", "Fern", "Leaf", "Oak", "Wood", "Wood_1", "colormap", "colormap_1" },
			{ "Wood -> Wood_1: " + ByFern, "colormap -> colormap_1: " + ByFern }, {} },
		{ "a file that is no model, at the name of the user's mesh", true, { { "Fern.glb", "not a model" }, { "Oak.glb", Oak } },
			{ { "Fern", UStaticMesh::StaticClass() } }, "", { "Bark", "Oak", "Wood", "colormap" }, {}, { "Fern.glb" } },
		{ "a model whose material moved on alone and which cannot be saved", true, { { "Fern.glb", Fern }, { "Oak.glb", Bare } },
			{ { "Wood", UMaterial::StaticClass() } }, "Wood_1", { "Bark", "Oak", "colormap" }, {}, { "Fern.glb" } },
		{ "a model that moved on whole and cannot be saved", false, { { "Fern.glb", Fern }, { "Oak.glb", Oak } },
			{ { "M_Fern_Wood", UMaterial::StaticClass() } }, "Fern_1", { "M_Oak_Bark", "M_Oak_Wood", "Oak", "T_Oak_colormap" }, {}, { "Fern.glb" } },
		{ "a model that moved on whole and is saved", false, { { "Fern.glb", Fern }, { "Oak.glb", Oak } }, { { "M_Fern_Wood", UMaterial::StaticClass() } }, "",
			{ "Fern_1", "M_Fern_1_Leaf", "M_Fern_1_Wood", "M_Oak_Bark", "M_Oak_Wood", "Oak", "T_Fern_1_colormap", "T_Oak_colormap" },
			{ "Fern -> Fern_1: " + MovedOnBy("{folder}/M_Fern_Wood"), "M_Fern_Leaf -> M_Fern_1_Leaf: " + MovedOnBy("{folder}/M_Fern_Wood"),
				"M_Fern_Wood -> M_Fern_1_Wood: " + NotMadeByThisJob, "T_Fern_colormap -> T_Fern_1_colormap: " + MovedOnBy("{folder}/M_Fern_Wood") },
			{} },
	};
	auto FileOf = [](const std::string& Package) { return fs::path(Utf8(FPackageName::LongPackageNameToFilename(Str(Package), FPackageName::GetAssetPackageExtension()))); };
	std::vector<fs::path> Blockers;
	int32 Index = 0;
	for (const FCase& Case : Cases)
	{
		SCOPED_TRACE(Case.Name);
		const FAssetNamesFromFile Naming(Case.bFromFile);
		const std::string Destination = "/Game/ImportTests/UsersFolder" + std::to_string(Index);
		const std::string Folder = Destination + "/Forest";
		const fs::path Source = Work / ("users" + std::to_string(Index++)) / "Forest";
		for (const auto& [Name, Bytes] : Case.Files)
		{
			WriteText(Source / Name, Bytes);
		}
		for (const auto& [Name, Class] : Case.HandMade)
		{
			SaveHandMade(Folder + "/" + Name, Class);
		}
		if (!Case.Blocked.empty())
		{
			Blockers.push_back(FileOf(Folder + "/" + Case.Blocked));
			fs::create_directories(Blockers.back());
		}
		for (const char* Round : { "first import", "the same folder again" })
		{
			SCOPED_TRACE(Round);
			const std::map<std::string, std::string> Before = PackageFilesIn(FolderOnDisk(Folder));
			const FTessaronAsyncJob Job = Finish(Call("from_folder", Params({ { "folder_path", Source.string() }, { "destination", Destination } })));
			EXPECT_EQ(Job.Status, ETessaronAsyncJobStatus::Completed) << Utf8(Job.Error);
			if (Job.Status != ETessaronAsyncJobStatus::Completed)
			{
				break;
			}
			EXPECT_EQ(NamesImported(Job), Sorted(Case.Names));
			EXPECT_EQ(RenamesSaid(Job.Result), Sorted(InFolder(Case.Renames, Folder)));
			FNames NotImported;
			for (const TSharedPtr<FJsonValue>& Entry : Job.Result->GetArrayField(TEXT("not_imported")))
			{
				NotImported.push_back(fs::path(Utf8(Entry->AsObject()->GetStringField(TEXT("file")))).filename().string());
			}
			EXPECT_EQ(NotImported, Case.NotImported);
			EXPECT_EQ(FilesChangedBesides(Before, PackageFilesIn(FolderOnDisk(Folder)), Case.Names), std::vector<std::string>())
				<< "the user's assets are kept byte for byte, each model's in its slot, nothing more";
		}
	}
	for (const fs::path& Blocker : Blockers)
	{
		std::error_code Ignored;
		fs::remove_all(Blocker, Ignored);
	}
}
