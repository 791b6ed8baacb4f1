// What the editor holds while and after a model is imported: garbage collected while an import runs frees nothing
// still in use, parts of a model that share a name import into the destination and nowhere else, and an undo after
// a re-import brings back the model on disk; a staged model deleted before it takes its place replaces nothing, and
// a re-import that fails leaves the editor holding the earlier mesh.
#include "AssetGen/TessaronModelImport.h"
#include "Components/StaticMeshComponent.h"
#include "EditorAssetLibrary.h"
#include "Engine/StaticMesh.h"
#include "Editor.h"
#include "Editor/EditorEngine.h"
#include "ImportWaits.h"
#include "Misc/PackageName.h"
#include "ScopedTransaction.h"
#include "MeshyTestSupport.h"
#include "UObject/Package.h"

#include <functional>
#include <map>

using namespace AssetGenTest;

namespace
{
	class ModelReimportMemory : public FMeshyFixture
	{
	protected:
		FString WriteModel(const std::string& Bytes)
		{
			const std::filesystem::path File = ProjectDir / "In" / ("r" + std::to_string(++ModelFiles) + ".glb");
			WriteBytes(File, Bytes);
			return Path(File);
		}

		// Imports and pumps the game thread, collecting garbage after every pump when bCollect.
		FTessaronModelImportResult ImportCollecting(const std::string& Bytes, const FString& Folder, const FString& Name, bool bCollect)
		{
			TOptional<FTessaronModelImportResult> Out;
			TessaronAssetGen::ImportModelFile(WriteModel(Bytes), Folder, Name, false, false,
				[&Out](const FTessaronModelImportResult& Result) { Out = Result; });
			const bool bEnded = PumpUntil([&Out, bCollect]
			{
				if (bCollect)
				{
					CollectGarbage(GARBAGE_COLLECTION_KEEPFLAGS);
				}
				return Out.IsSet();
			}, 120.0);
			EXPECT_TRUE(bEnded) << "the import never ended";
			return Out.IsSet() ? Out.GetValue() : FTessaronModelImportResult();
		}

		std::map<std::string, std::string> ContentOf(const std::string& Folder)
		{
			std::map<std::string, std::string> Out;
			for (const auto& Entry : std::filesystem::recursive_directory_iterator(ProjectDir / "Content" / Folder))
			{
				if (Entry.is_regular_file())
				{
					Out[std::filesystem::relative(Entry.path(), ProjectDir / "Content" / Folder).string()] = ReadBytes(Entry.path());
				}
			}
			return Out;
		}

		int ModelFiles = 0;
	};
}

TEST_F(ModelReimportMemory, GarbageCollectedWhileAReimportRunsFreesNothingInUse)
{
	// A component shows the model; garbage is collected after every tick while the model is imported again,
	// once into its slot and once failing (its texture read-only). The component shows a live mesh each time,
	// with the triangles of the model the editor holds.
	const FTessaronModelImportResult First = ImportCollecting(OneMaterialGlb(12, 4), TEXT("/Game/Collected"), TEXT("SM_Lamp"), true);
	ASSERT_TRUE(First.bSuccess) << Utf8(First.Error);
	UStaticMeshComponent* Component = NewObject<UStaticMeshComponent>(CreatePackage(TEXT("/Game/Level/Hall")), TEXT("Lamp"), RF_Transactional);
	Component->SetStaticMesh(LoadObject<UStaticMesh>(nullptr, *First.StaticMeshPath));
	ASSERT_NE(Component->GetStaticMesh(), nullptr);

	const FTessaronModelImportResult Second = ImportCollecting(OneMaterialGlb(20, 8), TEXT("/Game/Collected"), TEXT("SM_Lamp"), true);
	ASSERT_TRUE(Second.bSuccess) << Utf8(Second.Error);
	ASSERT_TRUE(IsValid(Component->GetStaticMesh()));
	EXPECT_EQ(Component->GetStaticMesh()->GetNumTriangles(0), 20);

	std::filesystem::path Texture;
	for (const auto& [Name, Bytes] : ContentOf("Collected"))
	{
		Texture = Name.rfind("T_", 0) == 0 ? ProjectDir / "Content" / "Collected" / Name : Texture;
	}
	ASSERT_FALSE(Texture.empty());
	std::filesystem::permissions(Texture, std::filesystem::perms::owner_write | std::filesystem::perms::group_write | std::filesystem::perms::others_write,
		std::filesystem::perm_options::remove);
	const FTessaronModelImportResult Third = ImportCollecting(OneMaterialGlb(30, 16), TEXT("/Game/Collected"), TEXT("SM_Lamp"), true);
	std::filesystem::permissions(Texture, std::filesystem::perms::owner_write, std::filesystem::perm_options::add);
	EXPECT_FALSE(Third.bSuccess);
	TessaronAssetGen::RemoveNewAssets(Third);
	CollectGarbage(GARBAGE_COLLECTION_KEEPFLAGS);
	const UStaticMesh* Held = LoadObject<UStaticMesh>(nullptr, *First.StaticMeshPath);
	ASSERT_NE(Held, nullptr);
	EXPECT_EQ(Held->GetNumTriangles(0), 20) << "the editor holds the model of the second import again";
	ASSERT_NE(Component->GetStaticMesh(), nullptr);
	// The component's mesh may be the one the put-back loaded, or a garbage one the stand-in keeps alive for it;
	// either way its memory is still there to read.
	EXPECT_GT(Component->GetStaticMesh()->GetNumTriangles(0), 0);
	StandIn::DiscardPackage(Component->GetOutermost());
}

TEST_F(ModelReimportMemory, AModelWhosePartsShareANameImports)
{
	// glTF names need not be unique: two meshes or two images of one name are an ordinary file. Whatever the
	// importer makes of them, the import completes in the destination and never reaches outside it (the
	// transient package where a replaced object goes is no asset of the model's to save).
	fake_meshy::GlbSpec Spec;
	Spec.triangles = 12;
	Spec.materials = 1;
	Spec.images = {{"image/png", fake_meshy::MakePng(4, 4), "base"}, {"image/png", fake_meshy::MakePng(8, 8), "normal"}};
	nlohmann::json Json;
	std::string Bin;
	ASSERT_TRUE(fake_meshy::SplitGlb(fake_meshy::MakeGlb(Spec), Json, Bin));
	struct FCase
	{
		const char* Name;
		std::function<void(nlohmann::json&)> Edit;
	};
	const FCase Cases[] = {
		{"two meshes of distinct names", [](nlohmann::json& J)
			{
				J["meshes"].push_back(J["meshes"][0]);
				J["meshes"][0]["name"] = "Seat";
				J["meshes"][1]["name"] = "Back";
				J["nodes"].push_back({{"mesh", 1}});
			}},
		{"two meshes of one name", [](nlohmann::json& J)
			{
				J["meshes"].push_back(J["meshes"][0]);
				J["meshes"][0]["name"] = "Part";
				J["meshes"][1]["name"] = "Part";
				J["nodes"].push_back({{"mesh", 1}});
			}},
		{"two images of one name", [](nlohmann::json& J)
			{
				J["images"][0]["name"] = "Tex";
				J["images"][1]["name"] = "Tex";
			}},
	};
	int32 Index = 0;
	for (const FCase& Case : Cases)
	{
		SCOPED_TRACE(Case.Name);
		nlohmann::json Edited = Json;
		Case.Edit(Edited);
		const FString Destination = FString::Printf(TEXT("/Game/Shared%d"), Index++);
		const FTessaronModelImportResult Result = ImportCollecting(fake_meshy::WrapGlb(Edited.dump(), Bin), Destination, TEXT("SM_Chair"), false);
		EXPECT_TRUE(Result.bSuccess) << Utf8(Result.Error);
		for (const FString& Path : Result.ImportedPaths)
		{
			EXPECT_TRUE(Path.StartsWith(Destination + TEXT("/"))) << Utf8(Path) << " is outside the destination";
		}
	}
}

TEST_F(ModelReimportMemory, UndoAfterAReimportBringsBackAMeshOnDisk)
{
	// The user had changed a lamp from SM_Lamp to the demo crate (one undoable step); the model SM_Lamp is then
	// imported again into its slot. Undoing the change shows SM_Lamp again: the model on disk, not the earlier
	// object the re-import retired to the transient package.
	const FTessaronModelImportResult First = ImportCollecting(OneMaterialGlb(12, 4), TEXT("/Game/Undone"), TEXT("SM_Lamp"), false);
	ASSERT_TRUE(First.bSuccess) << Utf8(First.Error);
	const FTessaronModelImportResult Other = ImportCollecting(OneMaterialGlb(6, 4), TEXT("/Game/Undone"), TEXT("SM_Other"), false);
	ASSERT_TRUE(Other.bSuccess) << Utf8(Other.Error);
	UStaticMeshComponent* Component = NewObject<UStaticMeshComponent>(CreatePackage(TEXT("/Game/Level/Porch")), TEXT("Lamp"), RF_Transactional);
	Component->SetStaticMesh(LoadObject<UStaticMesh>(nullptr, *First.StaticMeshPath));
	{
		FScopedTransaction Transaction(FText::FromString(TEXT("Swap the lamp")));
		Component->Modify();
		Component->SetStaticMesh(LoadObject<UStaticMesh>(nullptr, *Other.StaticMeshPath));
	}
	const FTessaronModelImportResult Second = ImportCollecting(OneMaterialGlb(20, 8), TEXT("/Game/Undone"), TEXT("SM_Lamp"), false);
	ASSERT_TRUE(Second.bSuccess) << Utf8(Second.Error);
	ASSERT_TRUE(GEditor->UndoTransaction());
	CollectGarbage(GARBAGE_COLLECTION_KEEPFLAGS);
	ASSERT_NE(Component->GetStaticMesh(), nullptr);
	EXPECT_EQ(Utf8(Component->GetStaticMesh()->GetPathName()), Utf8(First.StaticMeshPath)) << "the lamp shows the model on disk";
	EXPECT_TRUE(IsValid(Component->GetStaticMesh()));
	StandIn::DiscardPackage(Component->GetOutermost());
}

TEST_F(ModelReimportMemory, ASkinWhoseJointsAreNotNodesImportsItsMesh)
{
	// A skin's joints name nodes by index; a damaged file may give any JSON value there. Those that name no node
	// are passed over, as an index past the end is, and the skinned mesh imports.
	fake_meshy::GlbSpec Spec;
	Spec.triangles = 12;
	Spec.skinned = true;
	nlohmann::json Json;
	std::string Bin;
	ASSERT_TRUE(fake_meshy::SplitGlb(fake_meshy::MakeGlb(Spec), Json, Bin));
	const nlohmann::json Cases[] = {
		nlohmann::json::array({1, 2}),
		nlohmann::json::array({1, 99}),
		nlohmann::json::array({1, 1e300, -1e300, "2", nullptr, nlohmann::json::object()}),
	};
	int32 Index = 0;
	for (const nlohmann::json& Joints : Cases)
	{
		SCOPED_TRACE(Joints.dump());
		nlohmann::json Edited = Json;
		Edited["skins"][0]["joints"] = Joints;
		const FTessaronModelImportResult Result = ImportCollecting(fake_meshy::WrapGlb(Edited.dump(), Bin),
			FString::Printf(TEXT("/Game/Joints%d"), Index++), TEXT("SK_Hero"), false);
		EXPECT_TRUE(Result.bSuccess) << Utf8(Result.Error);
		EXPECT_FALSE(Result.SkeletalMeshPath.IsEmpty());
	}
}

TEST_F(ModelReimportMemory, AStagedModelDeletedWhileEarlierFilesAreCopiedIsNotPlaced)
{
	// While a re-import's earlier files are copied aside, the user deletes staged assets (clears the staging
	// folder, or one asset in it). The import then places nothing, says why, and the earlier model stays whole;
	// left alone, the staged model takes its slot.
	struct FCase
	{
		const char* Name;
		// Which staged assets the user deletes: none, every one, or those whose name starts so.
		enum class EDelete { None, All, Textures } Delete;
	};
	const FCase Cases[] = {
		{"nothing deleted", FCase::EDelete::None},
		{"the staging folder cleared", FCase::EDelete::All},
		{"only the staged texture deleted", FCase::EDelete::Textures},
	};
	int32 Index = 0;
	for (const FCase& Case : Cases)
	{
		SCOPED_TRACE(Case.Name);
		const std::string Folder = "Cleared" + std::to_string(Index++);
		const FString Destination = Str("/Game/" + Folder);
		const FTessaronModelImportResult First = ImportCollecting(OneMaterialGlb(12, 4), Destination, TEXT("SM_Desk"), false);
		ASSERT_TRUE(First.bSuccess) << Utf8(First.Error);
		const std::map<std::string, std::string> Before = ContentOf(Folder);
		// Shared with the callback, which may run after a failed assertion has left the test.
		const TSharedRef<TOptional<FTessaronModelImportResult>> Out = MakeShared<TOptional<FTessaronModelImportResult>>();
		TessaronAssetGen::ImportModelFile(WriteModel(OneMaterialGlb(20, 8)), Destination, TEXT("SM_Desk"), false, false,
			[Out](const FTessaronModelImportResult& Result) { *Out = Result; });
		const FString StagingRoot = Destination + TEXT("/_TessaronStaging/");
		const auto StagedAssets = [&StagingRoot]()
		{
			TArray<UObject*> Packages;
			GetObjectsOfClass(UPackage::StaticClass(), Packages);
			TArray<UObject*> Assets;
			for (UObject* Package : Packages)
			{
				const FString Name = Package->GetName();
				UObject* Asset = Name.StartsWith(StagingRoot)
					? StaticFindObject(UObject::StaticClass(), nullptr, *(Name + TEXT(".") + FPackageName::GetShortName(Name))) : nullptr;
				if (IsValid(Asset))
				{
					Assets.Add(Asset);
				}
			}
			return Assets;
		};
		// The import's turn comes on a later tick; its model is staged then, and the copies aside end no sooner
		// than the tick after.
		PumpUntil([&] { return Out->IsSet() || !StagedAssets().IsEmpty(); }, 120.0);
		ASSERT_FALSE(Out->IsSet()) << "the earlier files are being copied aside: " << Utf8((*Out)->Error);
		int32 Deleted = 0;
		for (UObject* Asset : StagedAssets())
		{
			const bool bDelete = Case.Delete == FCase::EDelete::All
				|| (Case.Delete == FCase::EDelete::Textures && Asset->GetName().StartsWith(TEXT("T_")));
			Deleted += bDelete && UEditorAssetLibrary::DeleteLoadedAsset(Asset) ? 1 : 0;
		}
		EXPECT_EQ(Deleted > 0, Case.Delete != FCase::EDelete::None) << "the staged model was there to delete";
		ASSERT_TRUE(PumpUntil([&Out] { return Out->IsSet(); }, 120.0)) << "the import never ended";
		EXPECT_TRUE(StagedAssets().IsEmpty()) << "nothing staged is left behind";
		const UStaticMesh* Held = LoadObject<UStaticMesh>(nullptr, *First.StaticMeshPath);
		EXPECT_NE(Held, nullptr) << "the editor holds a mesh in the slot";
		if (!Held)
		{
			continue;
		}
		if (Case.Delete == FCase::EDelete::None)
		{
			EXPECT_TRUE((*Out)->bSuccess) << Utf8((*Out)->Error);
			EXPECT_EQ(Held->GetNumTriangles(0), 20) << "the new model took its slot";
			continue;
		}
		EXPECT_FALSE((*Out)->bSuccess);
		EXPECT_NE(Utf8((*Out)->Error).find("deleted"), std::string::npos) << Utf8((*Out)->Error);
		EXPECT_EQ(ContentOf(Folder), Before) << "the earlier files, byte for byte";
		EXPECT_EQ(Held->GetNumTriangles(0), 12) << "the editor holds the earlier mesh";
		EXPECT_FALSE(Held->GetOutermost()->IsDirty()) << "nothing was moved over it";
	}
}

TEST_F(ModelReimportMemory, AFailedReimportLeavesTheEditorHoldingTheEarlierMesh)
{
	// One earlier file is read-only (not checked out), so the re-import cannot save it and fails, the mesh's own or
	// the texture's (the mesh and material are then saved and their files put back). Whether the user had left the
	// earlier mesh unsaved or not, the editor holds the earlier mesh object itself afterwards, never the failed
	// import's nor a reload of its file: a later save of all would write the failed model over the earlier one, and
	// a reload would lose the user's edit. A level that showed it shows it, live, and has nothing new to save.
	enum class ELocked
	{
		Mesh,
		Texture,
	};
	struct FCase
	{
		const char* Name;
		ELocked Locked;
		bool bUnsavedEdit;
	};
	const FCase Cases[] = {
		{"the mesh's file read-only, the earlier mesh saved", ELocked::Mesh, false},
		{"the mesh's file read-only, the earlier mesh with the user's unsaved edit", ELocked::Mesh, true},
		{"the texture's file read-only, the earlier mesh saved", ELocked::Texture, false},
		{"the texture's file read-only, the earlier mesh with the user's unsaved edit", ELocked::Texture, true},
	};
	int32 Index = 0;
	for (const FCase& Case : Cases)
	{
		SCOPED_TRACE(Case.Name);
		const std::string Folder = "Held" + std::to_string(Index++);
		const FString Destination = Str("/Game/" + Folder);
		const FTessaronModelImportResult First = ImportCollecting(OneMaterialGlb(12, 4), Destination, TEXT("SM_Chair"), false);
		ASSERT_TRUE(First.bSuccess) << Utf8(First.Error);
		UStaticMesh* Earlier = LoadObject<UStaticMesh>(nullptr, *First.StaticMeshPath);
		ASSERT_NE(Earlier, nullptr);
		UStaticMeshComponent* Component = NewObject<UStaticMeshComponent>(CreatePackage(*(TEXT("/Game/Level/") + Str(Folder))), TEXT("Chair"), RF_Transactional);
		Component->SetStaticMesh(Earlier);
		// The level was saved: a failed import leaves it so.
		Component->GetOutermost()->SetDirtyFlag(false);
		if (Case.bUnsavedEdit)
		{
			Earlier->Modify();
			Earlier->MarkPackageDirty();
		}
		const std::map<std::string, std::string> Before = ContentOf(Folder);
		std::filesystem::path Locked;
		for (const auto& [Name, Bytes] : Before)
		{
			const bool bWanted = Case.Locked == ELocked::Mesh ? Name == "SM_Chair.uasset" : Name.rfind("T_", 0) == 0;
			Locked = bWanted ? ProjectDir / "Content" / Folder / Name : Locked;
		}
		ASSERT_FALSE(Locked.empty());
		std::filesystem::permissions(Locked, std::filesystem::perms::owner_write | std::filesystem::perms::group_write | std::filesystem::perms::others_write,
			std::filesystem::perm_options::remove);

		const FTessaronModelImportResult Second = ImportCollecting(OneMaterialGlb(20, 8), Destination, TEXT("SM_Chair"), false);
		std::filesystem::permissions(Locked, std::filesystem::perms::owner_write, std::filesystem::perm_options::add);
		EXPECT_FALSE(Second.bSuccess);
		TessaronAssetGen::RemoveNewAssets(Second);
		EXPECT_EQ(ContentOf(Folder), Before) << "the earlier files, byte for byte";
		UStaticMesh* Held = LoadObject<UStaticMesh>(nullptr, *First.StaticMeshPath);
		ASSERT_NE(Held, nullptr);
		EXPECT_EQ(Held->GetNumTriangles(0), 12) << "the editor holds the earlier mesh, not the failed import's";
		EXPECT_EQ(Held, Earlier) << "the earlier object is back at its name, not a reload of its file";
		EXPECT_EQ(Held->GetOutermost()->IsDirty(), Case.bUnsavedEdit) << "unsaved only when the user had left it so";
		EXPECT_TRUE(IsValid(Component->GetStaticMesh())) << "the level shows a live mesh";
		EXPECT_EQ(Component->GetStaticMesh(), Held) << "the level shows the mesh in the slot";
		EXPECT_FALSE(Component->GetOutermost()->IsDirty()) << "the level has no change to save";
		StandIn::DiscardPackage(Component->GetOutermost());
	}
}
