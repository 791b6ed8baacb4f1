// Asset utilities on a real project folder: loose names normalised, assets found through the registry, memory
// and the loader, packages read back from disk, and client paths that name no content refused.
#include <gtest/gtest.h>

#include "AssetRegistry/AssetRegistryModule.h"
#include "EditingTestTypes.h"
#include "Engine/StaticMeshActor.h"
#include "Engine/World.h"
#include "Misc/PackageName.h"
#include "StandIn/EditorEngine.h"
#include "StandIn/LogCapture.h"
#include "StandIn/PackageFiles.h"
#include "StandIn/Project.h"
#include "TessaronAssetUtils.h"
#include "TessaronTestUtils.h"
#include "UObject/Package.h"
#include "UObject/UObjectGlobals.h"
#include "world_test_helpers.h"

#include <filesystem>

using namespace TessaronTest;

namespace
{
	// Everything these tests make lives under this folder.
	const TCHAR* const TestRoot = TEXT("/Game/AssetUtilsTest/");

	// Runs at both ends of each test. Packages are found by name across the whole process, so a
	// leftover Crate or Barrel would be picked up by the next test and spoil the checks that
	// expect FindPackage to return null.
	void DiscardTestPackages()
	{
		WorldTest::DiscardPackagesUnder({TestRoot});
	}

	// A project of its own with a running editor: /Game/AssetUtilsTest/Props/Crate (UEdValAsset) saved and
	// dropped from memory, Barrel (UEdValAsset) and Lid (UEdValSubAsset) only in memory.
	class AssetUtils : public testing::Test
	{
	protected:
		void SetUp() override
		{
			DiscardTestPackages();
			// The Content folder and the project file exist before the project is set, so that
			// /Game leads into this temp folder when Crate is saved further down.
			std::filesystem::create_directories(Temp.Path("Proj/Content"));
			OsTest::WriteBytes(Temp.Path("Proj/Proj.uproject"), "{\"FileVersion\": 3}\n");
			StandIn::SetProjectFile(Temp.File("Proj/Proj.uproject"));
			StandIn::StartEditorEngine();
			// The editor runs its asset registry from the start.
			FAssetRegistryModule::GetRegistry();

			UEdValAsset* Crate = MakeAsset<UEdValAsset>(TEXT("/Game/AssetUtilsTest/Props/Crate"));
			Crate->MarkPackageDirty();
			// A failed save ends SetUp here, and gtest then skips the test body, so no test runs
			// with Barrel and Lid still null.
			ASSERT_TRUE(WorldTest::SaveLikeTheEditor(Crate->GetPackage()));
			// The object goes but the file stays, so from here Crate can be reached only through
			// its registry record or by reading the file. The local pointer must not be used after
			// this.
			StandIn::DiscardPackage(Crate->GetPackage());
			Barrel = MakeAsset<UEdValAsset>(TEXT("/Game/AssetUtilsTest/Other/Barrel"));
			Lid = MakeAsset<UEdValSubAsset>(TEXT("/Game/AssetUtilsTest/Props/Lid"));
		}

		void TearDown() override
		{
			// Temp is a member, so it is destroyed only after TearDown, when the engine has
			// stopped and the project directories no longer point into its folder. Keep the reset
			// in here for that reason.
			StandIn::StopEditorEngine();
			DiscardTestPackages();
			StandIn::ResetProjectAndEngineDirs();
		}

		// Names the object after the last part of its package, so
		// "/Game/AssetUtilsTest/Props/Crate" holds the object "Crate" and its object path ends in
		// "Crate.Crate". RF_Public matters: a later test makes a Helper object without it and
		// expects the registry not to list that one.
		template <typename T>
		static T* MakeAsset(const TCHAR* PackageName)
		{
			return NewObject<T>(CreatePackage(PackageName), FName(*FPackageName::GetShortName(PackageName)), RF_Public | RF_Standalone);
		}

		static int32 Warnings(const StandIn::FLogCapture& Log)
		{
			int32 Count = 0;
			for (const StandIn::FLogCapture::FLine& Line : Log.GetLines())
			{
				// Lower verbosity values are more severe, so errors are counted along with
				// warnings, while display and plain log lines are not.
				Count += Line.Verbosity <= ELogVerbosity::Warning ? 1 : 0;
			}
			return Count;
		}

		OsTest::FTempDir Temp;
		UEdValAsset* Barrel = nullptr;
		UEdValSubAsset* Lid = nullptr;
	};
}

TEST(AssetUtilsPaths, ResolveAssetPath)
{
	struct FCase
	{
		const char* Path;
		const char* Resolved;
	};
	// Together the rows pin the rules: outer whitespace goes, backslashes become slashes, a
	// leading /Content/ in any letter case becomes /Game/, and text without a leading slash goes
	// under /Game/. For example "\Content\Props\Crate.uasset" ends as "/Game/Props/Crate". An
	// object suffix such as ".Crate" is no file extension and stays.
	const FCase Cases[] = {
		{"Hero", "/Game/Hero"},
		{"  /Game/Props/Crate \t", "/Game/Props/Crate"},
		{"Props\\Crate", "/Game/Props/Crate"},
		{"\\Content\\Props\\Crate.uasset", "/Game/Props/Crate"},
		{"/content/Props/Crate", "/Game/Props/Crate"},
		{"/CONTENT/Maps/Arena.UMAP", "/Game/Maps/Arena"},
		{"/Content/Maps/Arena.umap", "/Game/Maps/Arena"},
		// Only the form with the leading slash is the content root.
		{"Content/Maps/Arena.umap", "/Game/Content/Maps/Arena"},
		{"/Game/Props/Crate.uasset", "/Game/Props/Crate"},
		{"/Game/Props/Crate.Crate", "/Game/Props/Crate.Crate"},
		{"/Engine/BasicShapes/Cube", "/Engine/BasicShapes/Cube"},
		{"/MyPlugin/Things/Widget.uasset", "/MyPlugin/Things/Widget"},
		// One extension is removed, not two.
		{"/Game/A.uasset.uasset", "/Game/A.uasset"},
		{"", "/Game/"},
	};
	for (const FCase& Case : Cases)
	{
		SCOPED_TRACE(Case.Path);
		EXPECT_EQ(Utf8(FTessaronAssetUtils::ResolveAssetPath(Str(Case.Path))), Case.Resolved);
	}
}

TEST(AssetUtilsPaths, GetAssetNameIsTheShortNameOfTheTextAsPassed)
{
	EXPECT_EQ(Utf8(FTessaronAssetUtils::GetAssetName(TEXT("/Game/Props/Crate"))), "Crate");
	EXPECT_EQ(Utf8(FTessaronAssetUtils::GetAssetName(TEXT("Crate"))), "Crate");
	// The text is not normalised first. ResolveAssetPath turns this same input into
	// "/Game/Maps/Arena", but here the extension is kept as part of the name.
	EXPECT_EQ(Utf8(FTessaronAssetUtils::GetAssetName(TEXT("/Content/Maps/Arena.umap"))), "Arena.umap");
}

TEST_F(AssetUtils, AssetExistsInFilesAndInMemory)
{
	struct FCase
	{
		const char* Path;
		bool bExists;
	};
	// Crate is known only from its file, Barrel and Lid only from memory. "Crate.Other" is false
	// because a matching package is not enough: the named object must be in it. The bare "Crate"
	// is false because it means "/Game/Crate"; there is no search by short name across folders.
	const FCase Cases[] = {
		{"/Game/AssetUtilsTest/Props/Crate.Crate", true},
		// The package name stands for its asset of the same name.
		{"/Game/AssetUtilsTest/Props/Crate", true},
		{"AssetUtilsTest/Props/Crate.uasset", true},
		{"/Content/AssetUtilsTest/Props/Crate", true},
		{"AssetUtilsTest\\Other\\Barrel", true},
		{"/Game/AssetUtilsTest/Props/Lid.Lid", true},
		{"/Game/AssetUtilsTest/Props/Crate.Other", false},
		{"/Game/AssetUtilsTest/Props/Missing", false},
		{"Crate", false},
	};
	for (const FCase& Case : Cases)
	{
		SCOPED_TRACE(Case.Path);
		EXPECT_EQ(FTessaronAssetUtils::AssetExists(Str(Case.Path)), Case.bExists);
	}
	// Checked after the loop, so it covers each Crate lookup above.
	EXPECT_EQ(FindPackage(nullptr, TEXT("/Game/AssetUtilsTest/Props/Crate")), nullptr) << "a record is found without loading";
}

TEST_F(AssetUtils, GetAssetsByClassListsThatClassOnly)
{
	// Joins the object paths in the order returned, each followed by a space, so the expected
	// texts also fix the order (Other before Props). Assets outside the test folder are left out,
	// because the search without a folder may return some that other code made.
	const auto Names = [](const TArray<FAssetData>& Assets) {
		std::string Text;
		for (const FAssetData& Asset : Assets)
		{
			if (Asset.PackageName.ToString().StartsWith(TestRoot))
			{
				Text += Utf8(Asset.GetObjectPathString()) + " ";
			}
		}
		return Text;
	};
	const FTopLevelAssetPath AssetClass = UEdValAsset::StaticClass()->GetClassPathName();

	// An empty folder text means no folder limit.
	const TArray<FAssetData> Everywhere = FTessaronAssetUtils::GetAssetsByClass(AssetClass, FString());
	EXPECT_EQ(Names(Everywhere), "/Game/AssetUtilsTest/Other/Barrel.Barrel /Game/AssetUtilsTest/Props/Crate.Crate ");
	for (const FAssetData& Asset : Everywhere)
	{
		// Lid is a UEdValSubAsset, which derives from this class, so a search that took in
		// subclasses would return it and fail here.
		EXPECT_EQ(Asset.AssetClassPath, AssetClass) << Utf8(Asset.GetObjectPathString()) << " is of a subclass";
	}
	EXPECT_EQ(Names(FTessaronAssetUtils::GetAssetsByClass(AssetClass, TEXT("/Game/AssetUtilsTest/Props"))), "/Game/AssetUtilsTest/Props/Crate.Crate ");
	// Subfolders are searched too: none of the assets lies directly in this folder, yet both are
	// found below it.
	EXPECT_EQ(Names(FTessaronAssetUtils::GetAssetsByClass(AssetClass, TEXT("/Game/AssetUtilsTest"))),
		"/Game/AssetUtilsTest/Other/Barrel.Barrel /Game/AssetUtilsTest/Props/Crate.Crate ");
	EXPECT_EQ(Names(FTessaronAssetUtils::GetAssetsByClass(UEdValSubAsset::StaticClass()->GetClassPathName(), TEXT("/Game/AssetUtilsTest"))),
		"/Game/AssetUtilsTest/Props/Lid.Lid ");
	EXPECT_EQ(FTessaronAssetUtils::GetAssetsByClass(AssetClass, TEXT("/Game/AssetUtilsTest/Nowhere")).Num(), 0);
	// A folder with ".." in it matches nothing; it is not collapsed into some other folder.
	EXPECT_EQ(FTessaronAssetUtils::GetAssetsByClass(AssetClass, TEXT("/Game/../AssetUtilsTest")).Num(), 0);
}

TEST_F(AssetUtils, LoadsFromTheRegistryMemoryAndLoader)
{
	// Registry: the record of a file whose package is not in memory; the asset is read from disk.
	StandIn::FLogCapture Log;
	// SetUp dropped Crate from memory, so this call has to read the file. The next two must return
	// the very same object, whatever spelling of the path is used and whether the class is left
	// out or null.
	UObject* Crate = FTessaronAssetUtils::LoadAssetByPath(UEdValAsset::StaticClass(), TEXT("AssetUtilsTest/Props/Crate"));
	ASSERT_NE(Crate, nullptr);
	EXPECT_TRUE(IsValid(Crate));
	EXPECT_EQ(Utf8(Crate->GetPathName()), "/Game/AssetUtilsTest/Props/Crate.Crate");
	EXPECT_EQ(FTessaronAssetUtils::LoadAssetByPath(TEXT("/Game/AssetUtilsTest/Props/Crate.Crate")), Crate);
	EXPECT_EQ(FTessaronAssetUtils::LoadAssetByPath(nullptr, TEXT("/Content/AssetUtilsTest/Props/Crate.uasset")), Crate);
	// A subclass asset passes for its base class.
	EXPECT_EQ(FTessaronAssetUtils::LoadAssetByPath(UEdValAsset::StaticClass(), TEXT("/Game/AssetUtilsTest/Props/Lid")), Lid);

	// Memory: an object the registry does not list (not public), found inside its loaded package.
	UEdValAsset* Helper = NewObject<UEdValAsset>(Barrel->GetPackage(), TEXT("Helper"));
	// Confirms the setup for the next line: with no registry record for Helper, a successful load
	// can only come from the package in memory.
	EXPECT_FALSE(IAssetRegistry::GetChecked().GetAssetByObjectPath(FSoftObjectPath(TEXT("/Game/AssetUtilsTest/Other/Barrel.Helper"))).IsValid());
	EXPECT_EQ(FTessaronAssetUtils::LoadAssetByPath(UEdValAsset::StaticClass(), TEXT("/Game/AssetUtilsTest/Other/Barrel.Helper")), Helper);

	// Loader: a sub-object path that neither the registry nor a package of that name knows.
	UWorld* World = UWorld::CreateWorld(EWorldType::Editor, false, NAME_None, CreatePackage(TEXT("/Game/AssetUtilsTest/Maps/Arena")));
	// The spawn name is fixed because it becomes the last part of the object path looked up below;
	// otherwise the engine would choose one.
	FActorSpawnParameters Parameters;
	Parameters.Name = TEXT("Hero");
	AStaticMeshActor* Hero = World->SpawnActor<AStaticMeshActor>(FVector::ZeroVector, FRotator::ZeroRotator, Parameters);
	EXPECT_EQ(FTessaronAssetUtils::LoadAssetByPath(AStaticMeshActor::StaticClass(), TEXT("/Game/AssetUtilsTest/Maps/Arena.Arena:PersistentLevel.Hero")), Hero);
	// The capture has been open since the first load, so this covers all three routes.
	EXPECT_EQ(Warnings(Log), 0) << "nothing was missing";
}

TEST_F(AssetUtils, ClassMismatchIsSilentMissingAssetWarnsOnce)
{
	// Needed by the "Barrel.Helper" row, which must fail on the class and not because the object
	// is missing.
	UEdValAsset* Helper = NewObject<UEdValAsset>(Barrel->GetPackage(), TEXT("Helper"));
	ASSERT_NE(Helper, nullptr);
	struct FCase
	{
		const char* Path;
		UClass* Class;
		const char* Warning; // empty: none
	};
	const FCase Cases[] = {
		// Found by the registry (from the file) or in memory, but of another class: null, no warning.
		{"/Game/AssetUtilsTest/Props/Crate", UEdValOtherAsset::StaticClass(), ""},
		{"/Game/AssetUtilsTest/Other/Barrel", UEdValSubAsset::StaticClass(), ""},
		{"/Game/AssetUtilsTest/Other/Barrel.Helper", UEdValOtherAsset::StaticClass(), ""},
		// Found nowhere: one warning with the text as passed and the object path that was tried.
		{"AssetUtilsTest/Props/Missing", nullptr, "Failed to load asset: AssetUtilsTest/Props/Missing (tried: /Game/AssetUtilsTest/Props/Missing.Missing)"},
		{"/Game/AssetUtilsTest/Props/Crate.Nope", UEdValAsset::StaticClass(),
			"Failed to load asset: /Game/AssetUtilsTest/Props/Crate.Nope (tried: /Game/AssetUtilsTest/Props/Crate.Nope)"},
		{"/Game/Nowhere/Thing", UEdValAsset::StaticClass(), "Failed to load asset: /Game/Nowhere/Thing (tried: /Game/Nowhere/Thing.Thing)"},
	};
	for (const FCase& Case : Cases)
	{
		SCOPED_TRACE(Case.Path);
		// A new capture for each row keeps an earlier warning out of this row's count.
		StandIn::FLogCapture Log;
		EXPECT_EQ(FTessaronAssetUtils::LoadAssetByPath(Case.Class, Str(Case.Path)), nullptr);
		if (*Case.Warning)
		{
			// The total and the exact text are both checked, so a second warning from a lower
			// layer would fail the test even when the expected one is there.
			EXPECT_EQ(Warnings(Log), 1);
			EXPECT_EQ(Log.Count(Str(Case.Warning)), 1);
		}
		else
		{
			EXPECT_EQ(Warnings(Log), 0);
		}
	}
	StandIn::FLogCapture Log;
	// ResolveAssetPath turns empty text into "/Game/", yet an empty path gives null without the
	// warning that a missing asset gets.
	EXPECT_EQ(FTessaronAssetUtils::LoadAssetByPath(UEdValAsset::StaticClass(), FString()), nullptr);
	EXPECT_EQ(Warnings(Log), 0) << "an empty path is no request";
}

TEST_F(AssetUtils, LoadPackageReadsASavedPackageBackFromDisk)
{
	// Without this check, a package left in memory could make the load below pass without touching
	// the disk.
	ASSERT_EQ(FindPackage(nullptr, TEXT("/Game/AssetUtilsTest/Props/Crate")), nullptr);
	UPackage* Package = FTessaronAssetUtils::LoadPackageByPath(TEXT("/Content/AssetUtilsTest/Props/Crate.uasset"));
	ASSERT_NE(Package, nullptr);
	EXPECT_EQ(Utf8(Package->GetName()), "/Game/AssetUtilsTest/Props/Crate");
	// StaticFindObject looks only in memory, so finding Crate shows that loading the package also
	// brought in its contents.
	UObject* Crate = StaticFindObject(UEdValAsset::StaticClass(), Package, TEXT("Crate"));
	ASSERT_NE(Crate, nullptr);
	EXPECT_EQ(FTessaronAssetUtils::LoadPackageByPath(TEXT("AssetUtilsTest/Props/Crate")), Package) << "the loaded package is reused";

	StandIn::FLogCapture Log;
	EXPECT_EQ(FTessaronAssetUtils::LoadPackageByPath(TEXT("AssetUtilsTest/Props/Missing")), nullptr);
	// This message carries the resolved path, unlike the one from LoadAssetByPath, which starts
	// with the text as passed.
	EXPECT_EQ(Log.Count(TEXT("Failed to load package: /Game/AssetUtilsTest/Props/Missing")), 1);
}

TEST_F(AssetUtils, PathsOutsideTheContentRootsAreRefusedWithoutALookup)
{
	// A package file outside Content and the saved crate, both reachable as disk paths.
	std::filesystem::create_directories(Temp.Path("Proj/Outside"));
	// A copy of a real package, so a refusal below cannot be explained by the file being absent or
	// unreadable.
	std::filesystem::copy_file(Temp.Path("Proj/Content/AssetUtilsTest/Props/Crate.uasset"), Temp.Path("Proj/Outside/Secret.uasset"));
	const std::string CrateFile = Temp.Path("Proj/Content/AssetUtilsTest/Props/Crate.uasset");
	// The disk paths end in ".uasset" twice because resolving removes one extension:
	// "Secret.uasset.uasset" becomes "Secret.uasset", a file that does exist. Likewise
	// "Props/../Props/Crate" would name the saved Crate if it were collapsed, and must still be
	// refused.
	const std::string Bad[] = {
		"/Game/../Outside/Secret",
		"../Outside/Secret",
		"/Game/AssetUtilsTest/Props/../Props/Crate",
		"/Game/AssetUtilsTest/Props/..",
		"C:/Windows/System32/config",
		"/Game/Asset:Utils/Crate",
		"/NotMounted/Crate",
		"//Game/AssetUtilsTest/Props/Crate",
		Temp.Path("Proj/Outside/Secret.uasset.uasset"),
		// A disk path into Content is no content path either: only package names are looked up.
		CrateFile + ".uasset",
	};
	for (const std::string& Path : Bad)
	{
		SCOPED_TRACE(Path);
		EXPECT_FALSE(FTessaronAssetUtils::AssetExists(Str(Path)));
		{
			StandIn::FLogCapture Log;
			EXPECT_EQ(FTessaronAssetUtils::LoadPackageByPath(Str(Path)), nullptr);
			EXPECT_EQ(Warnings(Log), 1) << "only the refusal's warning";
			EXPECT_EQ(Log.Count(TEXT("Failed to load package: ") + FTessaronAssetUtils::ResolveAssetPath(Str(Path))), 1);
		}
		{
			StandIn::FLogCapture Log;
			EXPECT_EQ(FTessaronAssetUtils::LoadAssetByPath(Str(Path)), nullptr);
			EXPECT_EQ(Warnings(Log), 1) << "only the refusal's warning";
			EXPECT_EQ(Log.Count(TEXT("Failed to load asset: ") + Str(Path)), 1);
		}
	}
	// Several of the paths above lead to Crate in one way or another, so a lookup that slipped
	// through would leave its package in memory.
	EXPECT_EQ(FindPackage(nullptr, TEXT("/Game/AssetUtilsTest/Props/Crate")), nullptr) << "nothing was loaded";
}
