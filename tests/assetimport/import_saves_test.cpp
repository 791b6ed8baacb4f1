// What an import writes: exactly the packages it made or replaced, each once; the user's unsaved work in the
// same folder is never saved, checked or failed on; and an import that fails puts every earlier file back,
// on disk and in memory.
#include "AssetGen/TessaronSoundFileImport.h"
#include "AssetImport/TessaronAssetImportInternal.h"
#include "EditorAssetLibrary.h"
#include "Engine/StaticMesh.h"
#include "Engine/Texture.h"
#include "Engine/Texture2D.h"
#include "Engine/TextureCube.h"
#include "FileHelpers.h"
#include "ImportNamesSupport.h"
#include "ImportTestSupport.h"
#include "Misc/PackageName.h"
#include "StandIn/FileCopies.h"
#include "StandIn/MediaFiles.h"
#include "StandIn/PackageFiles.h"
#include "TessaronAsyncJobRegistry.h"
#include "UObject/Package.h"
#include "UObject/SavePackage.h"
#include "UObject/UObjectGlobals.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <functional>
#include <map>
#include <vector>

using namespace ImportTest;
namespace fs = std::filesystem;

namespace
{
	std::string Png(int32 Size, uint8 Value)
	{
		TArray<uint8> Rgba;
		Rgba.Init(Value, Size * Size * 4);
		const TArray<uint8> Bytes = StandIn::EncodePng(Size, Size, Rgba);
		return std::string(reinterpret_cast<const char*>(Bytes.GetData()), Bytes.Num());
	}

	std::string Radiance(int Width, int Height)
	{
		return "#?RADIANCE\nFORMAT=32-bit_rle_rgbe\n\n-Y " + std::to_string(Height) + " +X " + std::to_string(Width) + "\n"
			+ std::string(size_t(Width * Height * 4), '\x80');
	}

	// A 16-bit mono 8 kHz WAV of Samples samples of Value.
	std::string Wav(int32 Samples, uint8 Value)
	{
		auto Put = [](std::string& Out, uint32 Number, int Bytes)
		{
			for (int Index = 0; Index < Bytes; ++Index)
			{
				Out.push_back(char(Number >> (8 * Index)));
			}
		};
		std::string Out = "RIFF";
		Put(Out, uint32(36 + Samples * 2), 4);
		Out += "WAVEfmt ";
		Put(Out, 16, 4);
		Put(Out, 1, 2);
		Put(Out, 1, 2);
		Put(Out, 8000, 4);
		Put(Out, 16000, 4);
		Put(Out, 2, 2);
		Put(Out, 16, 2);
		Out += "data";
		Put(Out, uint32(Samples * 2), 4);
		return Out + std::string(size_t(Samples * 2), char(Value));
	}

	fs::path FileOf(const std::string& Package)
	{
		return Utf8(FPaths::ConvertRelativePathToFull(FPackageName::LongPackageNameToFilename(Str(Package), TEXT(".uasset"))));
	}

	// Every file under the content folder of Folder, by name below it.
	std::map<std::string, std::string> Snapshot(const std::string& Folder)
	{
		std::map<std::string, std::string> Out;
		const fs::path Root = FileOf(Folder + "/x").parent_path();
		for (const auto& Entry : fs::recursive_directory_iterator(Root))
		{
			if (Entry.is_regular_file())
			{
				Out[fs::relative(Entry.path(), Root).string()] = ReadText(Entry.path());
			}
		}
		return Out;
	}

	void SetWritable(const fs::path& File, bool bWritable)
	{
		const fs::perms Write = fs::perms::owner_write | fs::perms::group_write | fs::perms::others_write;
		fs::permissions(File, bWritable ? fs::perms::owner_write : Write, bWritable ? fs::perm_options::add : fs::perm_options::remove);
	}

	// The packages under Folder that hold changes not on disk.
	std::vector<std::string> DirtyUnder(const std::string& Folder)
	{
		std::vector<std::string> Out;
		TArray<UPackage*> Dirty;
		FEditorFileUtils::GetDirtyContentPackages(Dirty, [](UPackage*) { return false; });
		for (const UPackage* Package : Dirty)
		{
			const std::string Name = Utf8(Package->GetName());
			if (Name.rfind(Folder + "/", 0) == 0)
			{
				Out.push_back(Name);
			}
		}
		std::sort(Out.begin(), Out.end());
		return Out;
	}
}

class ImportSavesTest : public ::testing::Test
{
protected:
	void SetUp() override
	{
		StandIn::BecomeGameThread();
		Work = MakeTestWorkFolder("ImportSaves");
	}

	void TearDown() override
	{
		for (const fs::path& File : Locked)
		{
			SetWritable(File, true);
		}
		std::error_code Ignored;
		fs::remove_all(Work, Ignored);
	}

	std::string File(const std::string& Name, const std::string& Bytes)
	{
		WriteText(Work / Name, Bytes);
		return (Work / Name).string();
	}

	FTessaronAsyncJob Run(const FAssetImportDownloadResult& Result, const std::string& Destination, const char* ModelId = "set")
	{
		const FString JobId = FTessaronAsyncJobRegistry::Get().CreateJob(TEXT("import"), TEXT("test"));
		TessaronAssetImport::ScheduleImportOnGameThread(JobId, Result, Str(Destination), TEXT("demolib"), Str(ModelId), TEXT("https://x.test/set"), 0);
		return WaitForJob(JobId);
	}

	static FAssetImportDownloadResult Payload(EAssetImportPayloadKind Kind, std::initializer_list<std::pair<std::string, std::string>> Files)
	{
		FAssetImportDownloadResult Result;
		Result.bSuccess = true;
		Result.Kind = Kind;
		Result.Meta.License = TEXT("CC0");
		for (const auto& [Path, Role] : Files)
		{
			Result.Files.Add({ Str(Path), Str(Role) });
		}
		return Result;
	}

	// An asset the user saved once and then changed without saving again; its file read-only when it is under
	// revision control and not checked out.
	void UserEdit(const std::string& Package, bool bReadOnly)
	{
		UPackage* Outer = CreatePackage(*Str(Package));
		UObject* Asset = NewObject<UObject>(Outer, UStaticMesh::StaticClass(), FName(*FPackageName::GetShortName(Str(Package))), RF_Public | RF_Standalone);
		FSavePackageArgs Args;
		Args.TopLevelFlags = RF_Public | RF_Standalone;
		Args.SaveFlags = SAVE_NoError;
		ASSERT_TRUE(UPackage::SavePackage(Outer, Asset, *Str(FileOf(Package).string()), Args));
		Asset->MarkPackageDirty();
		if (bReadOnly)
		{
			SetWritable(FileOf(Package), false);
			Locked.push_back(FileOf(Package));
		}
	}

	void Lock(const std::string& Package)
	{
		SetWritable(FileOf(Package), false);
		Locked.push_back(FileOf(Package));
	}

	fs::path Work;
	std::vector<fs::path> Locked;
};

TEST_F(ImportSavesTest, AnImportSavesAndChecksOnlyThePackagesItMade)
{
	// FT_Grass was edited and not saved, its file read-only (not checked out); FT_Moss was edited and not
	// saved. An import into their folder is none of their business: it completes, both stay unsaved, and
	// neither file changes. The same import into a folder of its own completes the same way.
	const std::string Glb = ReadText(fs::path(DRAVIK_IMPORT_SAMPLES_DIR) / "Crate" / "Crate.glb");
	ASSERT_FALSE(Glb.empty());
	struct FCase
	{
		const char* Name;
		FAssetImportDownloadResult Result;
	};
	const FCase Cases[] = {
		{ "model", Payload(EAssetImportPayloadKind::Mesh, { { File("Crate.glb", Glb), "mesh" } }) },
		{ "texture set", Payload(EAssetImportPayloadKind::TextureSet, { { File("Moss_Color.png", Png(2, 50)), "baseColor" }, { File("Moss_Normal.png", Png(2, 128)), "normal" } }) },
		{ "hdri", Payload(EAssetImportPayloadKind::Hdri, { { File("Sky.hdr", Radiance(16, 8)), "hdri" } }) },
		{ "pack", Payload(EAssetImportPayloadKind::Pack, { { File("Kit/Plank.png", Png(2, 70)), "texture" }, { File("Kit/Barrel.glb", Glb), "mesh" } }) },
	};
	int32 Index = 0;
	for (const FCase& Case : Cases)
	{
		for (const bool bUserWork : { false, true })
		{
			SCOPED_TRACE(std::string(Case.Name) + (bUserWork ? " beside the user's unsaved assets" : " into a folder of its own"));
			const std::string Folder = "/Game/ImportTests/Foliage" + std::to_string(Index++);
			std::map<std::string, std::string> Before;
			if (bUserWork)
			{
				UserEdit(Folder + "/FT_Grass", true);
				UserEdit(Folder + "/FT_Moss", false);
				Before = Snapshot(Folder);
			}
			const FTessaronAsyncJob Job = Run(Case.Result, Folder);
			ASSERT_EQ(Job.Status, ETessaronAsyncJobStatus::Completed) << Utf8(Job.Error);
			EXPECT_FALSE(Job.Result->GetArrayField(TEXT("imported_paths")).IsEmpty());
			if (!bUserWork)
			{
				EXPECT_TRUE(DirtyUnder(Folder).empty()) << "what the import made is on disk";
				continue;
			}
			EXPECT_EQ(DirtyUnder(Folder), (std::vector<std::string> { Folder + "/FT_Grass", Folder + "/FT_Moss" }))
				<< "the user's edits stay unsaved, and nothing the import made is left unsaved";
			const std::map<std::string, std::string> After = Snapshot(Folder);
			EXPECT_EQ(After.at("FT_Grass.uasset"), Before.at("FT_Grass.uasset"));
			EXPECT_EQ(After.at("FT_Moss.uasset"), Before.at("FT_Moss.uasset"));
		}
	}
}

TEST_F(ImportSavesTest, TexturesAreWrittenOnce)
{
	// A texture's settings and provenance are in its package before it is saved: one write per package.
	std::map<std::string, int> Writes;
	const FDelegateHandle Handle = UPackage::PackageSavedWithContextEvent.AddLambda([&Writes](const FString&, UPackage* Package, FObjectPostSaveContext)
	{
		++Writes[Utf8(Package->GetName())];
	});
	struct FCase
	{
		const char* Name;
		FAssetImportDownloadResult Result;
		std::vector<std::string> Packages;
	};
	const FCase Cases[] = {
		{ "texture set", Payload(EAssetImportPayloadKind::TextureSet, { { File("Bark_Color.png", Png(2, 40)), "baseColor" }, { File("Bark_Normal.png", Png(2, 128)), "normal" } }),
			{ "Bark_Color", "Bark_Normal", "MI_set" } },
		{ "hdri", Payload(EAssetImportPayloadKind::Hdri, { { File("Dawn.hdr", Radiance(16, 8)), "hdri" } }), { "Dawn" } },
		{ "pack", Payload(EAssetImportPayloadKind::Pack, { { File("Loose/Tile.png", Png(2, 90)), "texture" } }), { "Tile" } },
	};
	int32 Index = 0;
	for (const FCase& Case : Cases)
	{
		SCOPED_TRACE(Case.Name);
		Writes.clear();
		const std::string Folder = "/Game/ImportTests/Once" + std::to_string(Index++);
		const FTessaronAsyncJob Job = Run(Case.Result, Folder);
		ASSERT_EQ(Job.Status, ETessaronAsyncJobStatus::Completed) << Utf8(Job.Error);
		std::map<std::string, int> Wanted;
		for (const std::string& Name : Case.Packages)
		{
			Wanted[Name] = 1;
		}
		std::map<std::string, int> Seen;
		for (const auto& [Package, Count] : Writes)
		{
			// The shared parent material is made once for every set; only what the import itself made counts.
			if (Package.rfind(Folder + "/", 0) == 0)
			{
				Seen[Utf8(FPackageName::GetShortName(Str(Package)))] = Count;
			}
		}
		EXPECT_EQ(Seen, Wanted);
	}
	UPackage::PackageSavedWithContextEvent.Remove(Handle);
}

TEST_F(ImportSavesTest, AFailedReImportPutsEveryEarlierFileBack)
{
	enum class EAgain
	{
		Writable,
		Locked,
		Damaged,
	};
	// The same source imported again, first into writable files (it lands in its slots), then with one earlier
	// file read-only (not checked out), then with one new file damaged: the import fails naming that file,
	// every earlier file is as it was, and the editor holds the earlier assets, unchanged and with nothing left
	// to save. A pack fails only that file and imports the rest.
	struct FCase
	{
		const char* Name;
		EAssetImportPayloadKind Kind;
		// Source files (name, role) of the first import at size 2, of the second at size 4.
		std::vector<std::pair<std::string, std::string>> Files;
		std::string Locked;
		// The package of each texture whose size tells the imports apart.
		std::vector<std::string> Textures;
	};
	const FCase Cases[] = {
		{ "texture set", EAssetImportPayloadKind::TextureSet, { { "Rock_Color.png", "baseColor" }, { "Rock_Normal.png", "normal" }, { "Rock_Rough.png", "roughness" } },
			"Rock_Rough", { "Rock_Color", "Rock_Normal", "Rock_Rough" } },
		{ "hdri", EAssetImportPayloadKind::Hdri, { { "Noon.hdr", "hdri" } }, "Noon", { "Noon" } },
		{ "pack", EAssetImportPayloadKind::Pack, { { "Brick.png", "texture" }, { "Slate.png", "texture" } }, "Slate", { "Slate" } },
	};
	int32 Index = 0;
	for (const FCase& Case : Cases)
	{
		for (const EAgain Again : { EAgain::Writable, EAgain::Locked, EAgain::Damaged })
		{
			const bool bLocked = Again == EAgain::Locked;
			const bool bDamaged = Again == EAgain::Damaged;
			SCOPED_TRACE(std::string(Case.Name) + (bLocked ? " with an earlier file read-only" : bDamaged ? " with a damaged file" : " into writable files"));
			const std::string Folder = "/Game/ImportTests/Again" + std::to_string(Index++);
			auto Import = [&](int32 Size)
			{
				FAssetImportDownloadResult Result = Payload(Case.Kind, {});
				for (const auto& [Name, Role] : Case.Files)
				{
					std::string Bytes = Case.Kind == EAssetImportPayloadKind::Hdri ? Radiance(Size * 8, Size * 4) : Png(Size, uint8(Size * 10));
					if (bDamaged && Size > 2 && fs::path(Name).stem() == Case.Locked)
					{
						// Cut short after its first bytes, as a download that stopped early.
						Bytes.resize(12);
					}
					Result.Files.Add({ Str(File(std::to_string(Size) + "/" + Name, Bytes)), Str(Role) });
				}
				return Run(Result, Folder);
			};
			const FTessaronAsyncJob First = Import(2);
			ASSERT_EQ(First.Status, ETessaronAsyncJobStatus::Completed) << Utf8(First.Error);
			const std::map<std::string, std::string> Before = Snapshot(Folder);
			std::string LockedPackage;
			for (const auto& [Name, Bytes] : Before)
			{
				if (fs::path(Name).stem() == Case.Locked)
				{
					LockedPackage = Folder + "/" + fs::path(Name).replace_extension().generic_string();
				}
			}
			ASSERT_FALSE(LockedPackage.empty());
			if (bLocked)
			{
				Lock(LockedPackage);
			}
			auto SizeOf = [&](const std::string& Texture)
			{
				for (const auto& [Name, Bytes] : Before)
				{
					if (fs::path(Name).stem() == Texture)
					{
						const FString Package = Str(Folder + "/" + fs::path(Name).replace_extension().generic_string());
						const UTexture* Asset = LoadObject<UTexture>(nullptr, *(Package + TEXT(".") + FPackageName::GetShortName(Package)));
						return Asset ? Asset->Source.GetSizeX() : -1;
					}
				}
				return -2;
			};
			std::map<std::string, int32> Sizes;
			for (const std::string& Texture : Case.Textures)
			{
				Sizes[Texture] = SizeOf(Texture);
				ASSERT_GT(Sizes[Texture], 0) << Texture;
			}
			const FTessaronAsyncJob Second = Import(4);
			if (Again == EAgain::Writable)
			{
				ASSERT_EQ(Second.Status, ETessaronAsyncJobStatus::Completed) << Utf8(Second.Error);
				EXPECT_EQ(Snapshot(Folder).size(), Before.size()) << "the second import lands in the first one's slots";
				for (const std::string& Texture : Case.Textures)
				{
					EXPECT_NE(SizeOf(Texture), Sizes[Texture]) << Texture;
				}
				continue;
			}
			const std::string Named = bLocked ? LockedPackage + ": '" + FileOf(LockedPackage).string() + "' is read-only"
											  : Case.Locked + "." + (Case.Kind == EAssetImportPayloadKind::Hdri ? "hdr" : "png");
			if (Case.Kind == EAssetImportPayloadKind::Pack)
			{
				ASSERT_EQ(Second.Status, ETessaronAsyncJobStatus::Completed) << Utf8(Second.Error);
				const TArray<TSharedPtr<FJsonValue>>& Missing = Second.Result->GetArrayField(TEXT("not_imported"));
				ASSERT_EQ(Missing.Num(), 1);
				EXPECT_NE(Utf8(Missing[0]->AsObject()->GetStringField(TEXT("reason"))).find(Named), std::string::npos)
					<< Utf8(Missing[0]->AsObject()->GetStringField(TEXT("reason")));
			}
			else
			{
				ASSERT_EQ(Second.Status, ETessaronAsyncJobStatus::Failed);
				EXPECT_NE(Utf8(Second.Error).find(Named), std::string::npos) << Utf8(Second.Error);
			}
			const std::map<std::string, std::string> After = Snapshot(Folder);
			for (const auto& [Name, Bytes] : Before)
			{
				const bool bBelongsToTheFailure = Case.Kind != EAssetImportPayloadKind::Pack || fs::path(Name).stem() == Case.Locked;
				if (bBelongsToTheFailure)
				{
					EXPECT_EQ(After.count(Name) ? After.at(Name) : std::string(), Bytes) << "the earlier file, byte for byte: " << Name;
				}
			}
			for (const std::string& Texture : Case.Textures)
			{
				EXPECT_EQ(SizeOf(Texture), Sizes[Texture]) << "the editor holds the earlier " << Texture;
			}
			EXPECT_TRUE(DirtyUnder(Folder).empty()) << "a later save of all would write the failed import over the earlier assets";
		}
	}
}

TEST_F(ImportSavesTest, EarlierFilesAreCopiedAsideAndPutBackOffTheGameThread)
{
	// A re-import copies each earlier package aside before it writes it, and a failed one writes the earlier
	// files back: hundreds of MB for a texture, an HDRI, a model's textures or a sound, so never on the editor's
	// game thread, which answers meanwhile. Each route imports the same source twice; the texture set's second
	// time meets a read-only earlier file (not checked out) after its other maps were saved, so those go back.
	const std::string Glb = ReadText(fs::path(DRAVIK_IMPORT_SAMPLES_DIR) / "Crate" / "Crate.glb");
	ASSERT_FALSE(Glb.empty());
	struct FCase
	{
		const char* Name;
		EAssetImportPayloadKind Kind;
		// Source files (name, role) and their bytes at each round.
		std::vector<std::pair<std::string, std::string>> Files;
		std::function<std::string(int32 Round)> Bytes;
		// A package name below the folder whose earlier file is read-only at the second round; empty: none.
		std::string Locked;
		bool bSound = false;
	};
	const FCase Cases[] = {
		{ "texture set", EAssetImportPayloadKind::TextureSet, { { "Bark_Color.png", "baseColor" }, { "Bark_Normal.png", "normal" } },
			[](int32 Round) { return Png(2 * Round, uint8(Round * 30)); }, "" },
		{ "texture set that cannot save one map", EAssetImportPayloadKind::TextureSet, { { "Moss_Color.png", "baseColor" }, { "Moss_Rough.png", "roughness" } },
			[](int32 Round) { return Png(2 * Round, uint8(Round * 30)); }, "Moss_Rough" },
		{ "hdri", EAssetImportPayloadKind::Hdri, { { "Dusk.hdr", "hdri" } }, [](int32 Round) { return Radiance(8 * Round, 4 * Round); }, "" },
		{ "texture of a pack", EAssetImportPayloadKind::Pack, { { "Tile.png", "texture" } }, [](int32 Round) { return Png(2 * Round, 90); }, "" },
		{ "model", EAssetImportPayloadKind::Mesh, { { "Crate.glb", "mesh" } }, [&Glb](int32) { return Glb; }, "" },
		{ "sound asked to replace", EAssetImportPayloadKind::Mesh, { { "Door.wav", "" } }, [](int32 Round) { return Wav(800 * Round, 7); }, "", true },
	};
	int32 Index = 0;
	for (const FCase& Case : Cases)
	{
		SCOPED_TRACE(Case.Name);
		const std::string Folder = "/Game/ImportTests/Aside" + std::to_string(Index++);
		const std::string Content = FileOf(Folder + "/x").parent_path().string();
		auto Import = [&](int32 Round)
		{
			if (Case.bSound)
			{
				TOptional<FTessaronActionResult> Done;
				TessaronAssetGen::ImportSoundFileAndSave(Str(File(std::to_string(Round) + "/" + Case.Files[0].first, Case.Bytes(Round))),
					Str(Folder + "/S_Door"), false, true, [&Done](const FTessaronActionResult& Result) { Done = Result; });
				const auto Limit = std::chrono::steady_clock::now() + std::chrono::seconds(20);
				while (!Done.IsSet() && std::chrono::steady_clock::now() < Limit)
				{
					StandIn::WaitForGameThreadWork(0.01);
					StandIn::PumpGameThread();
				}
				return Done.IsSet() && Done.GetValue().bSuccess;
			}
			FAssetImportDownloadResult Result = Payload(Case.Kind, {});
			for (const auto& [Name, Role] : Case.Files)
			{
				Result.Files.Add({ Str(File(std::to_string(Round) + "/" + Name, Case.Bytes(Round))), Str(Role) });
			}
			return Run(Result, Folder).Status == ETessaronAsyncJobStatus::Completed;
		};
		ASSERT_TRUE(Import(1));
		const std::map<std::string, std::string> Before = Snapshot(Folder);
		if (!Case.Locked.empty())
		{
			Lock(Folder + "/" + Case.Locked);
		}
		StandIn::ResetRecordedFileCopies();
		EXPECT_EQ(Import(2), Case.Locked.empty());

		int32 Aside = 0;
		int32 Back = 0;
		for (const StandIn::FRecordedFileCopy& Copy : StandIn::GetRecordedFileCopies())
		{
			const bool bFromContent = Utf8(Copy.Source).rfind(Content + "/", 0) == 0;
			const bool bToContent = Utf8(Copy.Destination).rfind(Content + "/", 0) == 0;
			if (!bFromContent && !bToContent)
			{
				continue;
			}
			Aside += bFromContent ? 1 : 0;
			Back += bToContent ? 1 : 0;
			EXPECT_FALSE(Copy.bOnGameThread) << Utf8(Copy.Source) << " -> " << Utf8(Copy.Destination);
		}
		EXPECT_EQ(Aside, int32(Before.size())) << "each earlier file is copied aside once";
		if (!Case.Locked.empty())
		{
			EXPECT_GT(Back, 0) << "the maps that were saved go back";
			EXPECT_EQ(Snapshot(Folder), Before) << "every earlier file, byte for byte";
		}
	}
}

TEST_F(ImportSavesTest, ImportsOfOneNameAtOnceTakeTurns)
{
	// Two imports of one name queued at once, while the earlier files of the first are being copied aside: the
	// second chooses its names once the first has written its own. The same library model lands in the same
	// slot both times; another library's texture set under the same name moves on to "_1", and the first set's
	// files are the ones the first import wrote.
	struct FCase
	{
		const char* Name;
		const char* SecondSource;
		std::vector<std::string> Files;
		// Clay_Color's size afterwards: the second import's when it landed in the slot, the first's when it moved on.
		int32 ColorSize;
	};
	const FCase Cases[] = {
		{ "the same source twice", "demolib", { "Clay_Color.uasset", "Clay_Normal.uasset", "MI_set.uasset" }, 8 },
		{ "another source second", "otherlib",
			{ "Clay_Color.uasset", "Clay_Color_1.uasset", "Clay_Normal.uasset", "Clay_Normal_1.uasset", "MI_set.uasset", "MI_set_1.uasset" }, 4 },
	};
	int32 Index = 0;
	for (const FCase& Case : Cases)
	{
		SCOPED_TRACE(Case.Name);
		const std::string Folder = "/Game/ImportTests/Turns" + std::to_string(Index++);
		auto Set = [&](int32 Size)
		{
			return Payload(EAssetImportPayloadKind::TextureSet, { { File(std::to_string(Size) + "/Clay_Color.png", Png(Size, 60)), "baseColor" },
				{ File(std::to_string(Size) + "/Clay_Normal.png", Png(Size, 128)), "normal" } });
		};
		ASSERT_EQ(Run(Set(2), Folder).Status, ETessaronAsyncJobStatus::Completed);
		const FString First = FTessaronAsyncJobRegistry::Get().CreateJob(TEXT("import"), TEXT("test"));
		const FString Second = FTessaronAsyncJobRegistry::Get().CreateJob(TEXT("import"), TEXT("test"));
		TessaronAssetImport::ScheduleImportOnGameThread(First, Set(4), Str(Folder), TEXT("demolib"), TEXT("set"), TEXT("https://x.test/set"), 0);
		TessaronAssetImport::ScheduleImportOnGameThread(Second, Set(8), Str(Folder), Str(Case.SecondSource), TEXT("set"), TEXT("https://x.test/set"), 0);
		const FTessaronAsyncJob FirstJob = WaitForJob(First);
		const FTessaronAsyncJob SecondJob = WaitForJob(Second);
		ASSERT_EQ(FirstJob.Status, ETessaronAsyncJobStatus::Completed) << Utf8(FirstJob.Error);
		ASSERT_EQ(SecondJob.Status, ETessaronAsyncJobStatus::Completed) << Utf8(SecondJob.Error);
		std::vector<std::string> Files;
		for (const auto& [Name, Bytes] : Snapshot(Folder))
		{
			Files.push_back(Name);
		}
		EXPECT_EQ(Files, Case.Files);
		const UTexture* Color = LoadObject<UTexture>(nullptr, *Str(Folder + "/Clay_Color.Clay_Color"));
		ASSERT_NE(Color, nullptr);
		EXPECT_EQ(Color->Source.GetSizeX(), Case.ColorSize);
	}
}

TEST_F(ImportSavesTest, AnAssetTheUserSavesUnderAPicturesNameWhileItsEarlierFileIsCopiedAsideIsKept)
{
	// A picture imported again first copies its earlier file aside on a worker, and the editor goes on meanwhile. A
	// user who then deletes that picture and saves an asset of their own under its name keeps theirs, byte for byte:
	// the picture takes the next free name, said in renamed_assets, and the job completes. Nobody taking the name, the
	// picture lands in its slot. Through each route that imports pictures.
	struct FCase
	{
		const char* Name;
		FAssetImportDownloadResult Payload;
		// The picture's name; whether the user takes it while the earlier file is copied aside.
		std::string Picture;
		bool bTaken;
	};
	const FCase Cases[] = {
		{ "a texture set's map taken", Payload(EAssetImportPayloadKind::TextureSet, { { File("Wait1/Bark_Color.png", Png(2, 40)), "baseColor" },
			{ File("Wait1/Bark_Normal.png", Png(2, 128)), "normal" } }), "Bark_Color", true },
		{ "a texture set, nothing taken", Payload(EAssetImportPayloadKind::TextureSet, { { File("Wait2/Bark_Color.png", Png(2, 40)), "baseColor" },
			{ File("Wait2/Bark_Normal.png", Png(2, 128)), "normal" } }), "Bark_Color", false },
		{ "an hdri taken", Payload(EAssetImportPayloadKind::Hdri, { { File("Wait3/Dawn.hdr", Radiance(16, 8)), "hdri" } }), "Dawn", true },
		{ "a pack's picture taken", Payload(EAssetImportPayloadKind::Pack, { { File("Wait4/Tile.png", Png(2, 90)), "texture" } }), "Tile", true },
		{ "a pack's picture, nothing taken", Payload(EAssetImportPayloadKind::Pack, { { File("Wait5/Tile.png", Png(2, 90)), "texture" } }), "Tile", false },
	};
	int32 Index = 0;
	for (const FCase& Case : Cases)
	{
		SCOPED_TRACE(Case.Name);
		const std::string Folder = "/Game/ImportTests/Waiting" + std::to_string(Index++);
		const std::string Package = Folder + "/" + Case.Picture;
		ASSERT_EQ(Run(Case.Payload, Folder).Status, ETessaronAsyncJobStatus::Completed);
		const std::map<std::string, std::string> Before = Snapshot(Folder);
		ASSERT_TRUE(PumpGameThreadUntil([] { return StandIn::NumQueuedGameThreadTasks() == 0 && StandIn::NumWorkerTasksInFlight() == 0; }));

		const FString JobId = FTessaronAsyncJobRegistry::Get().CreateJob(TEXT("import"), TEXT("test"));
		TessaronAssetImport::ScheduleImportOnGameThread(JobId, Case.Payload, Str(Folder), TEXT("demolib"), TEXT("set"), TEXT("https://x.test/set"), 0);
		// The import starts and copies the earlier file aside; the game thread is not pumped until it is copied.
		StandIn::PumpGameThread();
		const auto Limit = std::chrono::steady_clock::now() + std::chrono::seconds(20);
		while ((StandIn::NumWorkerTasksInFlight() > 0 || StandIn::NumQueuedGameThreadTasks() == 0) && std::chrono::steady_clock::now() < Limit)
		{
			StandIn::WaitForGameThreadWork(0.01);
		}
		FTessaronAsyncJob Waiting;
		ASSERT_TRUE(FTessaronAsyncJobRegistry::Get().GetJob(JobId, Waiting));
		ASSERT_FALSE(FTessaronAsyncJobRegistry::IsTerminal(Waiting.Status)) << "the import waits for its copy";
		std::string Theirs;
		if (Case.bTaken)
		{
			ASSERT_TRUE(UEditorAssetLibrary::DeleteAsset(Str(Package)));
			UObject* Asset = NewObject<UObject>(CreatePackage(*Str(Package)), UStaticMesh::StaticClass(), FName(*Str(Case.Picture)), RF_Public | RF_Standalone);
			ASSERT_TRUE(TessaronAssetImport::SaveImportedAsset(Asset));
			Theirs = ReadText(FileOf(Package));
		}

		const FTessaronAsyncJob Job = WaitForJob(JobId);
		if (Case.bTaken)
		{
			EXPECT_EQ(ReadText(FileOf(Package)), Theirs) << "the user's asset is kept byte for byte";
			const UObject* Kept = FindObject<UObject>(nullptr, *Str(Package + "." + Case.Picture));
			EXPECT_TRUE(Kept && Kept->IsA<UStaticMesh>() && !Kept->GetOutermost()->IsDirty()) << "the user's asset, as they saved it";
		}
		EXPECT_EQ(Job.Status, ETessaronAsyncJobStatus::Completed) << Utf8(Job.Error);
		if (Job.Status != ETessaronAsyncJobStatus::Completed)
		{
			continue;
		}
		const std::string Given = Case.bTaken ? Case.Picture + "_1" : Case.Picture;
		EXPECT_NE(FindObject<UTexture>(nullptr, *Str(Folder + "/" + Given + "." + Given)), nullptr) << "the picture is imported as " << Given;
		EXPECT_EQ(RenamesSaid(Job.Result),
			Case.bTaken ? std::vector<std::string>{ Case.Picture + " -> " + Given + ": an asset this job did not make already had the name" }
						: std::vector<std::string>());
		if (!Case.bTaken)
		{
			std::vector<std::string> FilesBefore;
			std::vector<std::string> FilesAfter;
			for (const auto& [Name, Bytes] : Before)
			{
				FilesBefore.push_back(Name);
			}
			for (const auto& [Name, Bytes] : Snapshot(Folder))
			{
				FilesAfter.push_back(Name);
			}
			EXPECT_EQ(FilesAfter, FilesBefore) << "each picture in its slot, nothing more";
		}
	}
}
