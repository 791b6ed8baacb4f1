// The asset registry: records from package files without loading them, the assets in memory, queries.
#include "world_test_helpers.h"

#include "AssetRegistry/AssetRegistryModule.h"
#include "Engine/StaticMesh.h"
#include "Engine/World.h"
#include "StandIn/LogCapture.h"

using namespace WorldTest;

namespace
{
	// Checks what the asset registry reports about package files and about objects in memory, and
	// which of the two wins when they differ. SaveMesh writes packages with known geometry; tests
	// about files then discard the loaded packages, since a loaded asset would answer in place of
	// its file. Queries fill a TArray that is reset before reuse whenever it may hold earlier
	// records, and ObjectPaths turns the records into strings to compare.
	class AssetRegistry : public FWorldTest
	{
	protected:
		void SetUp() override
		{
			FWorldTest::SetUp();
			Registry = &FAssetRegistryModule::GetRegistry();
		}

		// Saves a cube mesh and returns it still loaded, so a caller that wants the file's record
		// has to call DiscardGamePackages first. A failed save is reported as a test failure, but
		// the mesh is returned all the same.
		UStaticMesh* SaveMesh(const TCHAR* PackageName, double Size)
		{
			const FString Name = FPackageName::GetShortName(PackageName);
			UStaticMesh* Mesh = NewObject<UStaticMesh>(CreatePackage(PackageName), FName(*Name), (EObjectFlags)(RF_Public | RF_Standalone));
			Mesh->SetStandInGeometry(StandIn::MakeCubeGeometry(Size));
			EXPECT_TRUE(Save(Mesh->GetPackage()));
			return Mesh;
		}

		// Keeps the order of the records, so comparing the result with a list also fixes the order
		// in which the registry returns them.
		static std::vector<std::string> ObjectPaths(const TArray<FAssetData>& Assets)
		{
			std::vector<std::string> Paths;
			for (const FAssetData& Asset : Assets)
			{
				Paths.push_back(U8(Asset.GetObjectPathString()));
			}
			return Paths;
		}

		IAssetRegistry* Registry = nullptr;
	};
}

TEST_F(AssetRegistry, FindsSavedAssetsByPathClassAndTagWithoutLoadingThem)
{
	SaveMesh(TEXT("/Game/Props/SM_Crate"), 100);
	SaveMesh(TEXT("/Game/Props/Wood/SM_Plank"), 10);
	// No world name is given, yet the record is expected as Arena.Arena, so the world must carry
	// its package's short name once saved.
	UWorld* World = UWorld::CreateWorld(EWorldType::Editor, false, NAME_None, CreatePackage(TEXT("/Game/Maps/Arena")));
	ASSERT_TRUE(Save(World->GetPackage()));
	DiscardGamePackages();
	// If the package were still loaded, nothing below would prove that records come from files.
	ASSERT_EQ(FindPackage(nullptr, TEXT("/Game/Props/SM_Crate")), nullptr);

	TArray<FAssetData> Assets;
	Registry->GetAssetsByPath(TEXT("/Game/Props"), Assets);
	EXPECT_EQ(ObjectPaths(Assets), (std::vector<std::string>{"/Game/Props/SM_Crate.SM_Crate"}));
	Assets.Reset();
	Registry->GetAssetsByPath(TEXT("/Game/Props"), Assets, true);
	EXPECT_EQ(ObjectPaths(Assets), (std::vector<std::string>{"/Game/Props/SM_Crate.SM_Crate", "/Game/Props/Wood/SM_Plank.SM_Plank"}));
	ASSERT_EQ(Assets.Num(), 2);
	EXPECT_EQ(U8(Assets[0].PackagePath.ToString()), "/Game/Props");
	EXPECT_EQ(U8(Assets[0].AssetClassPath.ToString()), "/Script/Engine.StaticMesh");
	EXPECT_FALSE(Assets[0].IsAssetLoaded());
	int32 Triangles = 0;
	EXPECT_TRUE(Assets[0].GetTagValue(TEXT("Triangles"), Triangles));
	// A cube has six faces of two triangles each. The tag is stored as text and converted to a
	// number by GetTagValue.
	EXPECT_EQ(Triangles, 12);

	// (The editor's untitled world under /Temp/ is a world too.)
	FARFilter Worlds;
	Worlds.ClassPaths.Add(FTopLevelAssetPath(UWorld::StaticClass()));
	Worlds.PackagePaths.Add(TEXT("/Game"));
	Worlds.bRecursivePaths = true;
	Assets.Reset();
	Registry->GetAssets(Worlds, Assets);
	EXPECT_EQ(ObjectPaths(Assets), (std::vector<std::string>{"/Game/Maps/Arena.Arena"}));
	EXPECT_TRUE(Assets[0].PackageFlags & PKG_ContainsMap);

	FARFilter ByTag;
	ByTag.PackagePaths.Add(TEXT("/Game"));
	ByTag.bRecursivePaths = true;
	// Path and tag must both match. Both meshes are cubes with four vertices for each of six
	// faces, 24 whatever their size, so two records are expected.
	ByTag.TagsAndValues.Add(TEXT("Vertices"), FString(TEXT("24")));
	Assets.Reset();
	Registry->GetAssets(ByTag, Assets);
	EXPECT_EQ(Assets.Num(), 2);

	// The record of exactly that object path; a package path alone names no asset.
	EXPECT_TRUE(Registry->GetAssetByObjectPath(FSoftObjectPath(TEXT("/Game/Props/SM_Crate.SM_Crate"))).IsValid());
	EXPECT_FALSE(Registry->GetAssetByObjectPath(FSoftObjectPath(TEXT("/Game/Props/SM_Crate"))).IsValid());
	EXPECT_FALSE(Registry->GetAssetByObjectPath(FSoftObjectPath(TEXT("/Game/Props/SM_Crate.Other"))).IsValid());
	EXPECT_EQ(FindPackage(nullptr, TEXT("/Game/Props/SM_Crate")), nullptr) << "queries load nothing";

	// Loading from a record.
	UObject* Loaded = Registry->GetAssetByObjectPath(FSoftObjectPath(TEXT("/Game/Props/SM_Crate.SM_Crate"))).GetAsset();
	ASSERT_NE(Loaded, nullptr);
	EXPECT_TRUE(Loaded->IsA<UStaticMesh>());

	TArray<FString> SubPaths;
	Registry->GetSubPaths(TEXT("/Game"), SubPaths, false);
	EXPECT_TRUE(SubPaths.Contains(TEXT("/Game/Props")));
	EXPECT_TRUE(SubPaths.Contains(TEXT("/Game/Maps")));
	// Without recursion only direct children are listed, and Wood is a grandchild of /Game.
	EXPECT_FALSE(SubPaths.Contains(TEXT("/Game/Props/Wood")));
}

TEST_F(AssetRegistry, SubclassesCountOnlyWhenAsked)
{
	TArray<FAssetData> Assets;
	// The class must match exactly here, and no asset is a plain UObject. The array stays empty,
	// so the next query needs no reset.
	Registry->GetAssetsByClass(FTopLevelAssetPath(UObject::StaticClass()), Assets);
	EXPECT_EQ(Assets.Num(), 0);
	Registry->GetAssetsByClass(FTopLevelAssetPath(UObject::StaticClass()), Assets, true);
	EXPECT_TRUE(Assets.ContainsByPredicate([](const FAssetData& Asset) { return Asset.GetObjectPathString() == TEXT("/Engine/BasicShapes/Cube.Cube"); }));

	FARFilter Filter;
	Filter.ClassPaths.Add(FTopLevelAssetPath(UObject::StaticClass()));
	Filter.bRecursiveClasses = true;
	// Takes static meshes back out of the classes that recursion from UObject brings in; the
	// engine's cube found above would otherwise be among the results.
	Filter.RecursiveClassPathsExclusionSet.Add(FTopLevelAssetPath(UStaticMesh::StaticClass()));
	Assets.Reset();
	Registry->GetAssets(Filter, Assets);
	EXPECT_FALSE(Assets.ContainsByPredicate([](const FAssetData& Asset) { return Asset.AssetClassPath == FTopLevelAssetPath(UStaticMesh::StaticClass()); }));
}

TEST_F(AssetRegistry, MemoryWinsOverFilesAndAnnouncedAssetsCountOnDisk)
{
	UStaticMesh* Mesh = SaveMesh(TEXT("/Game/Props/SM_Grow"), 100);
	// Changed after the save and not saved again, so memory holds a plane of 2 triangles while the
	// file still says 12. The number returned shows which source answered.
	Mesh->SetStandInGeometry(StandIn::MakePlaneGeometry());
	TArray<FAssetData> Assets;
	Registry->GetAssetsByPackageName(TEXT("/Game/Props/SM_Grow"), Assets);
	ASSERT_EQ(Assets.Num(), 1);
	EXPECT_EQ(U8(Assets[0].GetTagValueRef(TEXT("Triangles"))), "2") << "the loaded asset's current tags";
	Assets.Reset();
	Registry->GetAssetsByPackageName(TEXT("/Game/Props/SM_Grow"), Assets, true);
	ASSERT_EQ(Assets.Num(), 1);
	EXPECT_EQ(U8(Assets[0].GetTagValueRef(TEXT("Triangles"))), "12") << "what the file says";

	// A new asset is in memory at once; on disk only once announced.
	UStaticMesh* Fresh = NewObject<UStaticMesh>(CreatePackage(TEXT("/Game/New/SM_Fresh")), TEXT("SM_Fresh"), RF_Public);
	FARFilter OnDisk;
	OnDisk.PackagePaths.Add(TEXT("/Game/New"));
	OnDisk.bIncludeOnlyOnDiskAssets = true;
	Assets.Reset();
	Registry->GetAssets(OnDisk, Assets);
	EXPECT_EQ(Assets.Num(), 0);
	std::vector<std::string> Added;
	const FDelegateHandle Handle = Registry->OnAssetAdded().AddLambda([&Added](const FAssetData& Data) { Added.push_back(U8(Data.GetObjectPathString())); });
	FAssetRegistryModule::AssetCreated(Fresh);
	// The lambda refers to the local Added, so it must not stay registered after the test returns.
	// Added is complete by now because AssetCreated calls the handler before it returns.
	Registry->OnAssetAdded().Remove(Handle);
	EXPECT_EQ(Added, (std::vector<std::string>{"/Game/New/SM_Fresh.SM_Fresh"}));
	Registry->GetAssets(OnDisk, Assets);
	EXPECT_EQ(Assets.Num(), 1);
	// The assets lie in subfolders such as Props and New, none directly in /Game, so only the
	// recursive question is answered with true.
	EXPECT_TRUE(Registry->HasAssets(TEXT("/Game"), true));
	EXPECT_FALSE(Registry->HasAssets(TEXT("/Game"), false));
}

TEST_F(AssetRegistry, UnreadableFilesAreSkippedWithAWarningAndRescansSeeChanges)
{
	SaveMesh(TEXT("/Game/Props/SM_Good"), 100);
	OsTest::WriteBytes(ContentFile("Props/SM_Bad.uasset"), "not json");
	// SM_Good must leave memory too, or it would still be found after its file is removed below.
	DiscardGamePackages();
	StandIn::FLogCapture Log;
	// The argument asks for a synchronous search, so the warning is already in the log when the
	// next line looks for it.
	Registry->SearchAllAssets(true);
	EXPECT_TRUE(Log.Contains(F(ContentFile("Props/SM_Bad.uasset"))));
	TArray<FAssetData> Assets;
	Registry->GetAssetsByPath(TEXT("/Game/Props"), Assets);
	EXPECT_EQ(ObjectPaths(Assets), (std::vector<std::string>{"/Game/Props/SM_Good.SM_Good"}));

	std::filesystem::remove(ContentFile("Props/SM_Good.uasset"));
	// Forces a rescan, since the folder was scanned before and the deletion would otherwise go
	// unnoticed.
	Registry->ScanPathsSynchronous({TEXT("/Game/Props")}, true);
	Assets.Reset();
	Registry->GetAssetsByPath(TEXT("/Game/Props"), Assets);
	EXPECT_EQ(Assets.Num(), 0);
}

TEST_F(AssetRegistry, AnotherProjectIsScannedAfresh)
{
	SaveMesh(TEXT("/Game/Props/SM_First"), 100);
	DiscardGamePackages();
	TArray<FAssetData> Assets;
	Registry->GetAssetsByPath(TEXT("/Game/Props"), Assets);
	// Shows that the registry holds a record of the first project; without this, the empty result
	// at the end would prove nothing.
	ASSERT_EQ(Assets.Num(), 1);

	OsTest::FTempDir Other;
	std::filesystem::create_directories(Other.Path("Next/Content"));
	// No rescan is requested after the switch, so the next query itself has to drop the old
	// records and look at the new, empty content folder.
	StandIn::SetProjectFile(Other.File("Next/Next.uproject"));
	Assets.Reset();
	Registry->GetAssetsByPath(TEXT("/Game/Props"), Assets);
	EXPECT_EQ(Assets.Num(), 0);
}
