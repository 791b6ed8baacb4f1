// The slots an import's assets keep across later imports and removals: a source lands again in the names it holds
// though an earlier name is free by now; a model keeps its free name when a name inside another source's file merely
// holds it as a word, and every rename says why; a picture whose name another import took while it waited moves on
// instead of being lost.
#include "AssetGen/TessaronPackageBackup.h"
#include "AssetImport/TessaronAssetImportInternal.h"
#include "EditorAssetLibrary.h"
#include "Engine/StaticMesh.h"
#include "Engine/Texture2D.h"
#include "ImportActionsFixture.h"
#include "ImportNamesSupport.h"
#include "ImportTestSupport.h"
#include "LoopbackFileServer.h"
#include "Materials/Material.h"
#include "Misc/PackageName.h"
#include "NamedPartsModel.h"
#include "StandIn/GameThread.h"
#include "StandIn/MediaFiles.h"
#include "TessaronAsyncJobRegistry.h"
#include "UObject/Package.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <map>

using namespace ImportTest;
namespace fs = std::filesystem;

// The import actions' fixture, with what these tests do besides: a user's deletions, links, and packs handed over
// as from_folder hands them.
class ImportSlotsTest : public ImportActionsTest
{
protected:
	static std::string Png(uint8 Shade)
	{
		TArray<uint8> Rgba;
		Rgba.Init(Shade, 2 * 2 * 4);
		const TArray<uint8> Encoded = StandIn::EncodePng(2, 2, Rgba);
		return std::string(reinterpret_cast<const char*>(Encoded.GetData()), Encoded.Num());
	}

	// The files of a finished import that were not imported.
	static int32 NotImported(const FTessaronAsyncJob& Job)
	{
		const TArray<TSharedPtr<FJsonValue>>* Values = nullptr;
		return Job.Result.IsValid() && Job.Result->TryGetArrayField(TEXT("not_imported"), Values) ? Values->Num() : 0;
	}

	// What the user does in the content browser: deletes the assets, packages and files.
	static void DeleteAssets(const std::vector<std::string>& ObjectPaths)
	{
		for (const std::string& Path : ObjectPaths)
		{
			EXPECT_TRUE(UEditorAssetLibrary::DeleteAsset(Str(Path))) << Path;
		}
	}

	// import.from_url of Url into Destination, run to its end.
	FTessaronAsyncJob Link(const std::string& Url, const std::string& Destination)
	{
		return Finish(Call("from_url", Params({ { "url", Url }, { "destination", Destination } })));
	}

	// A pack of a local folder as from_folder hands it over: Files (name below Folder, bytes) written under Work,
	// models by their extension, everything else a picture.
	FAssetImportDownloadResult Pack(const std::string& Folder, const std::vector<std::pair<std::string, std::string>>& Files)
	{
		FAssetImportDownloadResult Result;
		Result.bSuccess = true;
		Result.Kind = EAssetImportPayloadKind::Pack;
		Result.Meta.Name = Str(fs::path(Folder).filename().string());
		Result.Meta.ViewerUrl = Str((Work / Folder).string());
		for (const auto& [Name, Bytes] : Files)
		{
			WriteText(Work / Folder / Name, Bytes);
			Result.Files.Add({ Str((Work / Folder / Name).string()), fs::path(Name).extension() == ".glb" ? TEXT("mesh") : TEXT("texture") });
		}
		return Result;
	}

	// Hands a pack of Folder (as Pack made it) to the game thread as from_folder does; the job's id.
	FString Schedule(const FAssetImportDownloadResult& Result, const std::string& Folder, const std::string& Destination)
	{
		const FString JobId = FTessaronAsyncJobRegistry::Get().CreateJob(TEXT("import"), TEXT("from_folder"));
		TessaronAssetImport::ScheduleImportOnGameThread(JobId, Result, Str(Destination), TEXT("local_folder"), FString(), Str((Work / Folder).string()), 0);
		return JobId;
	}
};

TEST_F(ImportSlotsTest, ALinkKeepsItsSlotsWhenAnotherLinksAssetsAreRemoved)
{
	// Chair and Table name their material "Wood" and their picture "colormap", as the engine names such assets after
	// the names inside the file; two shops both sell a Tree. By link into one folder the later link takes the next
	// free names. The user then deletes the earlier link's assets: the later link again lands in the slots it got,
	// so whatever uses them goes on showing it, no copy is left behind that no re-import updates, and its renames say
	// it keeps its slots. Once the user deleted its own assets too, the link takes the free names again. With the
	// default naming (after the file's base) only models of one name clash.
	const std::string Chair = ModelWithNamedParts({ "Wood" }, { { "colormap", Png(10) } });
	const std::string Table = ModelWithNamedParts({ "Wood" }, { { "colormap", Png(20) } });
	struct FStep
	{
		// The link imported (its path at the shop), after the user deleted the assets of the links in Removed.
		std::string Link;
		std::vector<std::string> Removed;
		std::vector<std::string> Names;
		std::vector<std::string> Renames;
	};
	struct FCase
	{
		const char* Name;
		bool bFromFile;
		std::vector<std::pair<std::string, std::string>> Served;
		std::vector<FStep> Steps;
	};
	const FCase Cases[] = {
		{ "Chair then Table, Chair removed", true, { { "Chair.glb", Chair }, { "Table.glb", Table } },
			{ { "Chair.glb", {}, { "Chair", "Wood", "colormap" }, {} },
				{ "Table.glb", {}, { "Table", "Wood_1", "colormap_1" }, { "Wood -> Wood_1: " + NotMadeByThisJob, "colormap -> colormap_1: " + NotMadeByThisJob } },
				{ "Table.glb", { "Chair.glb" }, { "Table", "Wood_1", "colormap_1" }, { "Wood -> Wood_1: " + KeptBySource, "colormap -> colormap_1: " + KeptBySource } },
				{ "Table.glb", {}, { "Table", "Wood_1", "colormap_1" }, { "Wood -> Wood_1: " + KeptBySource, "colormap -> colormap_1: " + KeptBySource } },
				{ "Table.glb", { "Table.glb" }, { "Table", "Wood", "colormap" }, {} } } },
		{ "the same links with the default naming", false, { { "Chair.glb", Chair }, { "Table.glb", Table } },
			{ { "Chair.glb", {}, { "Chair", "M_Chair_Wood", "T_Chair_colormap" }, {} },
				{ "Table.glb", {}, { "Table", "M_Table_Wood", "T_Table_colormap" }, {} },
				{ "Table.glb", { "Chair.glb" }, { "Table", "M_Table_Wood", "T_Table_colormap" }, {} } } },
		{ "two shops' Tree, the first removed", true, { { "a/Tree.glb", Chair }, { "b/Tree.glb", Table } },
			{ { "a/Tree.glb", {}, { "Tree", "Wood", "colormap" }, {} },
				{ "b/Tree.glb", {}, { "Tree_1", "Wood_1", "colormap_1" },
					{ "Tree -> Tree_1: " + NotMadeByThisJob, "Wood -> Wood_1: " + NotMadeByThisJob, "colormap -> colormap_1: " + NotMadeByThisJob } },
				{ "b/Tree.glb", { "a/Tree.glb" }, { "Tree_1", "Wood_1", "colormap_1" },
					{ "Tree -> Tree_1: " + KeptBySource, "Wood -> Wood_1: " + KeptBySource, "colormap -> colormap_1: " + KeptBySource } },
				{ "b/Tree.glb", { "b/Tree.glb" }, { "Tree", "Wood", "colormap" }, {} } } },
		{ "two shops' Tree with the default naming, the first removed", false, { { "a/Tree.glb", Chair }, { "b/Tree.glb", Table } },
			{ { "a/Tree.glb", {}, { "Tree", "M_Tree_Wood", "T_Tree_colormap" }, {} },
				{ "b/Tree.glb", {}, { "Tree_1", "M_Tree_1_Wood", "T_Tree_1_colormap" }, { "Tree -> Tree_1: " + NotMadeByThisJob } },
				{ "b/Tree.glb", { "a/Tree.glb" }, { "Tree_1", "M_Tree_1_Wood", "T_Tree_1_colormap" },
					{ "Tree -> Tree_1: " + KeptBySource, "M_Tree_Wood -> M_Tree_1_Wood: " + KeptBySource, "T_Tree_colormap -> T_Tree_1_colormap: " + KeptBySource } },
				{ "b/Tree.glb", {}, { "Tree_1", "M_Tree_1_Wood", "T_Tree_1_colormap" },
					{ "Tree -> Tree_1: " + KeptBySource, "M_Tree_Wood -> M_Tree_1_Wood: " + KeptBySource, "T_Tree_colormap -> T_Tree_1_colormap: " + KeptBySource } } } },
	};
	FLoopbackFileServer Server;
	int32 Index = 0;
	for (const FCase& Case : Cases)
	{
		SCOPED_TRACE(Case.Name);
		const FAssetNamesFromFile Naming(Case.bFromFile);
		const std::string Destination = "/Game/NameSlots/Links" + std::to_string(Index);
		const std::string Shop = "/shop" + std::to_string(Index++) + "/";
		for (const auto& [Path, Bytes] : Case.Served)
		{
			Server.Serve(Shop + Path, Bytes);
		}
		// What each link imported last: what the user deletes.
		std::map<std::string, std::vector<std::string>> Imported;
		for (const FStep& Step : Case.Steps)
		{
			SCOPED_TRACE(Step.Link + (Step.Removed.empty() ? std::string() : " after the user deleted what " + Step.Removed[0] + " imported"));
			for (const std::string& Removed : Step.Removed)
			{
				DeleteAssets(Imported[Removed]);
			}
			const std::map<std::string, std::string> Before = PackageFilesIn(FolderOnDisk(Destination));
			const FTessaronAsyncJob Job = Link(Server.Url(Shop + Step.Link), Destination);
			ASSERT_EQ(Job.Status, ETessaronAsyncJobStatus::Completed) << Utf8(Job.Error);
			Imported[Step.Link] = PathsImported(Job);
			EXPECT_EQ(NamesImported(Job), Sorted(Step.Names));
			EXPECT_EQ(RenamesSaid(Job.Result), Sorted(Step.Renames));
			EXPECT_EQ(FilesChangedBesides(Before, PackageFilesIn(FolderOnDisk(Destination)), Step.Names), std::vector<std::string>())
				<< "the link's assets in their slots, every other asset kept byte for byte, and nothing more";
		}
	}
}

TEST_F(ImportSlotsTest, AModelKeepsItsFreeNameWhenOnlyANameInsideAnotherFileHoldsIt)
{
	// Oak's and Tree's files name their material "Tree_Bark" and their picture "Tree_Leaves". Named so inside the
	// file, as the engine names them, those names are not made from the model's name Tree: the later model keeps
	// its free name and only its clashing assets take the next free names. With the default naming the names made
	// from the model's name ("M_Tree_…") are: the user's asset at one moves the whole model on, and each rename says
	// what it is: the held name itself was another's, the others moved with the model because of that asset.
	// An artist's names inside the file may look made from the model's name ("M_Tree_Bark", "T_Tree_Leaves" beside
	// the model Tree) without being so: they are told apart by what the importer made from the name it was given.
	struct FStep
	{
		std::string Link;
		std::vector<std::string> Names;
		std::vector<std::string> Renames;
	};
	struct FCase
	{
		const char* Name;
		bool bFromFile;
		std::vector<std::pair<std::string, UClass*>> HandMade;
		std::vector<FStep> Steps;
		std::string Material = "Tree_Bark";
		std::string Picture = "Tree_Leaves";
	};
	const std::vector<std::string> Moved = { "Tree -> Tree_1: " + MovedOnBy("{folder}/M_Tree_Tree_Bark"), "M_Tree_Tree_Bark -> M_Tree_1_Tree_Bark: " + NotMadeByThisJob,
		"T_Tree_Tree_Leaves -> T_Tree_1_Tree_Leaves: " + MovedOnBy("{folder}/M_Tree_Tree_Bark") };
	const FCase Cases[] = {
		{ "Oak then Tree, named inside their files", true, {},
			{ { "Oak.glb", { "Oak", "Tree_Bark", "Tree_Leaves" }, {} },
				{ "Tree.glb", { "Tree", "Tree_Bark_1", "Tree_Leaves_1" }, { "Tree_Bark -> Tree_Bark_1: " + NotMadeByThisJob, "Tree_Leaves -> Tree_Leaves_1: " + NotMadeByThisJob } },
				{ "Tree.glb", { "Tree", "Tree_Bark_1", "Tree_Leaves_1" }, { "Tree_Bark -> Tree_Bark_1: " + NotMadeByThisJob, "Tree_Leaves -> Tree_Leaves_1: " + NotMadeByThisJob } } } },
		{ "Oak then Tree with the default naming", false, {},
			{ { "Oak.glb", { "Oak", "M_Oak_Tree_Bark", "T_Oak_Tree_Leaves" }, {} },
				{ "Tree.glb", { "Tree", "M_Tree_Tree_Bark", "T_Tree_Tree_Leaves" }, {} } } },
		{ "the user's material at a name made from the model's name", false, { { "M_Tree_Tree_Bark", UMaterial::StaticClass() } },
			{ { "Tree.glb", { "Tree_1", "M_Tree_1_Tree_Bark", "T_Tree_1_Tree_Leaves" }, Moved },
				{ "Tree.glb", { "Tree_1", "M_Tree_1_Tree_Bark", "T_Tree_1_Tree_Leaves" }, Moved } } },
		{ "the user's material at a name inside the file", true, { { "Tree_Bark", UMaterial::StaticClass() } },
			{ { "Tree.glb", { "Tree", "Tree_Bark_1", "Tree_Leaves" }, { "Tree_Bark -> Tree_Bark_1: " + NotMadeByThisJob } } } },
		{ "Oak then Tree, named inside their files as if after the model", true, {},
			{ { "Oak.glb", { "Oak", "M_Tree_Bark", "T_Tree_Leaves" }, {} },
				{ "Tree.glb", { "Tree", "M_Tree_Bark_1", "T_Tree_Leaves_1" },
					{ "M_Tree_Bark -> M_Tree_Bark_1: " + NotMadeByThisJob, "T_Tree_Leaves -> T_Tree_Leaves_1: " + NotMadeByThisJob } } },
			"M_Tree_Bark", "T_Tree_Leaves" },
		{ "Tree whose material is named as the model inside its file", true, {},
			{ { "Tree.glb", { "Tree", "Tree_1", "Tree_Leaves" }, { "Tree -> Tree_1: " + SameModelHasIt } },
				{ "Tree.glb", { "Tree", "Tree_1", "Tree_Leaves" }, { "Tree -> Tree_1: " + SameModelHasIt } } },
			"Tree", "Tree_Leaves" },
		{ "Tree alone, named inside its file as if after the model", true, {},
			{ { "Tree.glb", { "Tree", "M_Tree_Bark", "T_Tree_Leaves" }, {} }, { "Tree.glb", { "Tree", "M_Tree_Bark", "T_Tree_Leaves" }, {} } },
			"M_Tree_Bark", "T_Tree_Leaves" },
	};
	FLoopbackFileServer Server;
	int32 Index = 0;
	for (const FCase& Case : Cases)
	{
		SCOPED_TRACE(Case.Name);
		const FAssetNamesFromFile Naming(Case.bFromFile);
		const std::string Destination = "/Game/NameSlots/Words" + std::to_string(Index);
		const std::string Shop = "/words" + std::to_string(Index++) + "/";
		Server.Serve(Shop + "Oak.glb", ModelWithNamedParts({ Case.Material }, { { Case.Picture, Png(30) } }));
		Server.Serve(Shop + "Tree.glb", ModelWithNamedParts({ Case.Material }, { { Case.Picture, Png(40) } }));
		for (const auto& [Name, Class] : Case.HandMade)
		{
			SaveHandMade(Destination + "/" + Name, Class);
		}
		for (const FStep& Step : Case.Steps)
		{
			SCOPED_TRACE(Step.Link);
			const std::map<std::string, std::string> Before = PackageFilesIn(FolderOnDisk(Destination));
			const FTessaronAsyncJob Job = Link(Server.Url(Shop + Step.Link), Destination);
			ASSERT_EQ(Job.Status, ETessaronAsyncJobStatus::Completed) << Utf8(Job.Error);
			EXPECT_EQ(NamesImported(Job), Sorted(Step.Names));
			EXPECT_EQ(RenamesSaid(Job.Result), Sorted(InFolder(Step.Renames, Destination)));
			EXPECT_EQ(FilesChangedBesides(Before, PackageFilesIn(FolderOnDisk(Destination)), Step.Names), std::vector<std::string>())
				<< "every other asset kept byte for byte, and nothing more";
		}
	}
}

TEST_F(ImportSlotsTest, TwoPacksIntoOneFolderKeepTheirSlotsWhenTheFirstIsRemoved)
{
	// Two packs whose folders share a name land in one folder ("Props"); their models share names inside their files
	// ("Wood", "colormap") and each pack has a loose picture "Decal". The user deletes the first pack's assets and
	// the second is imported again: every model's asset and every picture lands in the slot it had, none moving down
	// into a slot the first pack freed, no copy is left behind, and the renames say the source keeps its slots. The
	// same pack again with nothing removed stays so. With the default naming only the pictures share a name.
	const auto Model = [](uint8 Shade) { return ModelWithNamedParts({ "Wood" }, { { "colormap", Png(Shade) } }); };
	const std::vector<std::pair<std::string, std::string>> First = { { "Chair.glb", Model(1) }, { "Desk.glb", Model(2) }, { "Decal.png", Png(3) } };
	const std::vector<std::pair<std::string, std::string>> Second = { { "Shelf.glb", Model(4) }, { "Stool.glb", Model(5) }, { "Table.glb", Model(6) },
		{ "Decal.png", Png(7) } };
	const std::string ByChair = "the model Chair.glb of this import made an asset of that name";
	const auto SecondRenames = [](const std::string& Reason)
	{
		std::vector<std::string> Renames = { "Decal -> Decal_1: " + Reason };
		for (const char* Slot : { "_2", "_3", "_4" })
		{
			Renames.push_back("Wood -> Wood" + std::string(Slot) + ": " + Reason);
			Renames.push_back("colormap -> colormap" + std::string(Slot) + ": " + Reason);
		}
		return Renames;
	};
	struct FStep
	{
		const char* Name;
		bool bSecond;
		// The user deleted what the first pack imported before this step.
		bool bFirstRemoved;
		std::vector<std::string> Names;
		std::vector<std::string> Renames;
	};
	struct FCase
	{
		const char* Name;
		bool bFromFile;
		std::vector<FStep> Steps;
	};
	const std::vector<std::string> SecondNamed = { "Shelf", "Stool", "Table", "Wood_2", "Wood_3", "Wood_4", "colormap_2", "colormap_3", "colormap_4", "Decal_1" };
	const std::vector<std::string> SecondPlain = { "Shelf", "M_Shelf_Wood", "T_Shelf_colormap", "Stool", "M_Stool_Wood", "T_Stool_colormap", "Table",
		"M_Table_Wood", "T_Table_colormap", "Decal_1" };
	const FCase Cases[] = {
		{ "names inside the files", true,
			{ { "the first pack", false, false, { "Chair", "Desk", "Wood", "Wood_1", "colormap", "colormap_1", "Decal" },
				  { "Wood -> Wood_1: " + ByChair, "colormap -> colormap_1: " + ByChair } },
				{ "the second pack", true, false, SecondNamed, SecondRenames(NotMadeByThisJob) },
				{ "the second pack again, the first removed", true, true, SecondNamed, SecondRenames(KeptBySource) },
				{ "the second pack again", true, false, SecondNamed, SecondRenames(KeptBySource) } } },
		{ "the default naming", false,
			{ { "the first pack", false, false, { "Chair", "M_Chair_Wood", "T_Chair_colormap", "Desk", "M_Desk_Wood", "T_Desk_colormap", "Decal" }, {} },
				{ "the second pack", true, false, SecondPlain, { "Decal -> Decal_1: " + NotMadeByThisJob } },
				{ "the second pack again, the first removed", true, true, SecondPlain, { "Decal -> Decal_1: " + KeptBySource } } } },
	};
	int32 Index = 0;
	for (const FCase& Case : Cases)
	{
		SCOPED_TRACE(Case.Name);
		const FAssetNamesFromFile Naming(Case.bFromFile);
		const std::string Destination = "/Game/NameSlots/Packs" + std::to_string(Index);
		const std::string Folder = Destination + "/Props";
		const std::string Sub = "packs" + std::to_string(Index++) + "/";
		std::vector<std::string> FirstImported;
		for (const FStep& Step : Case.Steps)
		{
			SCOPED_TRACE(Step.Name);
			if (Step.bFirstRemoved)
			{
				DeleteAssets(FirstImported);
			}
			const std::string Source = Sub + (Step.bSecond ? "b/Props" : "a/Props");
			const std::map<std::string, std::string> Before = PackageFilesIn(FolderOnDisk(Folder));
			const FTessaronAsyncJob Job = WaitForJob(Schedule(Pack(Source, Step.bSecond ? Second : First), Source, Destination));
			ASSERT_EQ(Job.Status, ETessaronAsyncJobStatus::Completed) << Utf8(Job.Error);
			if (!Step.bSecond)
			{
				FirstImported = PathsImported(Job);
			}
			EXPECT_EQ(NotImported(Job), 0);
			EXPECT_EQ(NamesImported(Job), Sorted(Step.Names));
			EXPECT_EQ(RenamesSaid(Job.Result), Sorted(Step.Renames));
			EXPECT_EQ(FilesChangedBesides(Before, PackageFilesIn(FolderOnDisk(Folder)), Step.Names), std::vector<std::string>())
				<< "the pack's assets in their slots, every other asset kept byte for byte, and nothing more";
		}
	}
}

TEST_F(ImportSlotsTest, APictureWhoseNameALinkTookWhileThePackWaitedMovesOn)
{
	// A pack and a link are started together into one folder while another import is under way. The pack gives its
	// files their names at once; the link's model is imported between two of the pack's files and takes names the
	// pack gave its pictures (the model "Trim", a picture named "Decal" inside the file). Each such picture moves on
	// to the next free name, its rename saying an asset the job did not make had the name; nothing is lost and
	// nothing of the link is written over; the pack again lands in the same slots. With the default naming only the
	// model's own name clashes; a link that shares no name leaves the pack's names as they are.
	struct FCase
	{
		const char* Name;
		bool bFromFile;
		std::string Link;
		// The picture inside the link's model.
		std::string Picture;
		std::vector<std::string> LinkNames;
		std::vector<std::string> PackNames;
		std::vector<std::string> Renames;
	};
	const FCase Cases[] = {
		{ "names inside the file", true, "Trim.glb", "Decal", { "Trim", "Mat", "Decal" }, { "Crate", "Wood", "Decal_1", "Trim_1" },
			{ "Decal -> Decal_1: " + NotMadeByThisJob, "Trim -> Trim_1: " + NotMadeByThisJob } },
		{ "the default naming", false, "Trim.glb", "Decal", { "Trim", "M_Trim_Mat", "T_Trim_Decal" }, { "Crate", "M_Crate_Wood", "Decal", "Trim_1" },
			{ "Trim -> Trim_1: " + NotMadeByThisJob } },
		{ "a link that shares no name", true, "Lamp.glb", "Shade", { "Lamp", "Mat", "Shade" }, { "Crate", "Wood", "Decal", "Trim" }, {} },
	};
	int32 Index = 0;
	for (const FCase& Case : Cases)
	{
		SCOPED_TRACE(Case.Name);
		const FAssetNamesFromFile Naming(Case.bFromFile);
		const std::string Destination = "/Game/NameSlots/Together" + std::to_string(Index);
		const std::string Folder = Destination + "/Props";
		const std::string Source = "together" + std::to_string(Index++) + "/Props";
		const FAssetImportDownloadResult Files = Pack(Source, { { "Crate.glb", ModelWithNamedParts({ "Wood" }, {}) }, { "Decal.png", Png(50) }, { "Trim.png", Png(60) } });
		FAssetImportDownloadResult Model;
		Model.bSuccess = true;
		Model.Kind = EAssetImportPayloadKind::Mesh;
		WriteText(Work / "shop" / Case.Link, ModelWithNamedParts({ "Mat" }, { { Case.Picture, Png(70) } }));
		Model.Files.Add({ Str((Work / "shop" / Case.Link).string()), TEXT("mesh") });

		// Another import holds the turn while both are started: the pack gives out its names and its first file
		// waits, then the link, whose names are chosen when it runs, before the pack's next file.
		TOptional<FTessaronPackageBackup> Turn;
		FTessaronPackageBackup::Begin([&Turn](FTessaronPackageBackup Held) { Turn = Held; });
		ASSERT_TRUE(PumpGameThreadUntil([&Turn] { return Turn.IsSet(); })) << "the earlier test's imports never ended";
		const FString PackJob = Schedule(Files, Source, Destination);
		const FString LinkJob = FTessaronAsyncJobRegistry::Get().CreateJob(TEXT("import"), TEXT("from_url"));
		TessaronAssetImport::ScheduleImportOnGameThread(LinkJob, Model, Str(Folder), TEXT("url"), FString(), Str("https://shop.test/" + Case.Link), 0);
		ASSERT_TRUE(PumpGameThreadUntil([&PackJob]
		{
			FTessaronAsyncJob Job;
			return FTessaronAsyncJobRegistry::Get().GetJob(PackJob, Job) && Job.Message.StartsWith(TEXT("Pack: 1/"));
		})) << "the pack never gave out its names";
		Turn.Reset();
		const FTessaronAsyncJob Packed = WaitForJob(PackJob);
		const FTessaronAsyncJob Linked = WaitForJob(LinkJob);
		ASSERT_EQ(Linked.Status, ETessaronAsyncJobStatus::Completed) << Utf8(Linked.Error);
		EXPECT_EQ(NamesImported(Linked), Sorted(Case.LinkNames));
		ASSERT_EQ(Packed.Status, ETessaronAsyncJobStatus::Completed) << Utf8(Packed.Error);
		EXPECT_EQ(NotImported(Packed), 0) << "every picture is imported";
		EXPECT_EQ(NamesImported(Packed), Sorted(Case.PackNames));
		EXPECT_EQ(RenamesSaid(Packed.Result), Sorted(Case.Renames));

		SCOPED_TRACE("the pack again");
		const std::map<std::string, std::string> Before = PackageFilesIn(FolderOnDisk(Folder));
		const FTessaronAsyncJob Again = WaitForJob(Schedule(Files, Source, Destination));
		ASSERT_EQ(Again.Status, ETessaronAsyncJobStatus::Completed) << Utf8(Again.Error);
		EXPECT_EQ(NamesImported(Again), Sorted(Case.PackNames));
		EXPECT_EQ(RenamesSaid(Again.Result), Sorted(Case.Renames));
		EXPECT_EQ(FilesChangedBesides(Before, PackageFilesIn(FolderOnDisk(Folder)), Case.PackNames), std::vector<std::string>())
			<< "the link's assets kept byte for byte, the pack's in their slots, and nothing more";
	}
}
