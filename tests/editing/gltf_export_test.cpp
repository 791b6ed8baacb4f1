// glTF export of the demo project's mesh and map into Saved/, and the output paths that are refused.
#include "PackageTestProject.h"
#include "../../standin/tests/world_gltf_checks.h"

#include "Engine/World.h"
#include "Exporters/GLTFStaticMeshExporter.h"
#include "ReflectionFixture.h"
#include "TessaronGltfExport.h"

#include <algorithm>

using namespace PackageTest;

namespace
{
	// The JSON of a .gltf or .glb file, after the structural checks of a glTF 2.0 validator.
	TSharedPtr<FJsonObject> GltfJson(const std::string& File)
	{
		TSharedPtr<FJsonObject> Root;
		TArray<uint8> Buffer;
		const bool bText = File.size() > 5 && U8(F(File.substr(File.size() - 5)).ToLower()) == ".gltf";
		bText ? GltfCheck::ReadGltf(File, Root, Buffer) : GltfCheck::ReadGlb(File, Root, Buffer);
		if (Root.IsValid())
		{
			GltfCheck::ExpectValidGltf(Root, Buffer);
		}
		return Root;
	}

	// Node name → whether it shows a mesh.
	std::map<std::string, bool> NodesOf(const TSharedPtr<FJsonObject>& Root)
	{
		std::map<std::string, bool> Nodes;
		for (const TSharedPtr<FJsonValue>& Node : Root->GetArrayField(TEXT("nodes")))
		{
			Nodes[U8(Node->AsObject()->GetStringField(TEXT("name")))] = Node->AsObject()->HasField(TEXT("mesh"));
		}
		return Nodes;
	}

	class GltfExport : public FPackageTestProject
	{
	protected:
		void SetUp() override
		{
			FPackageTestProject::SetUp();
			// The exporter plug-in is enabled: naming one of its classes links it in, which registers them all.
			ASSERT_NE(UGLTFStaticMeshExporter::StaticClass(), nullptr);
			std::filesystem::copy(std::string(DRAVIK_SOURCE_DIR) + "/examples/DemoProject/Content", Temp.Path("Proj/Content"),
				std::filesystem::copy_options::recursive | std::filesystem::copy_options::overwrite_existing);
			Hero = LoadObject<UStaticMesh>(nullptr, TEXT("/Game/Meshes/SM_Hero.SM_Hero"));
			ASSERT_NE(Hero, nullptr);
		}

		std::string ProjectPath(const std::string& Relative) const { return Temp.Path("Proj/" + Relative); }

		UStaticMesh* Hero = nullptr;
	};
}

TEST_F(GltfExport, DemoMeshIsWrittenIntoSavedAsValidGltf)
{
	struct FCase
	{
		std::string Path; // as the caller gives it
		std::string File; // where it lands, under the project
	};
	const FCase Cases[] = {
		{ "Saved/Exports/SM_Hero.glb", "Saved/Exports/SM_Hero.glb" },
		{ ProjectPath("Saved/Exports/Upper/Hero.GLB"), "Saved/Exports/Upper/Hero.GLB" },
		{ "Saved/Hero.gltf", "Saved/Hero.gltf" },
		{ "Saved/Deep/../Hero2.glb", "Saved/Hero2.glb" },
	};
	for (const FCase& Case : Cases)
	{
		SCOPED_TRACE(Case.Path);
		FString Error = TEXT("untouched");
		ASSERT_TRUE(TessaronGltfExport::ExportObjectToGlb(Hero, F(Case.Path), Error));
		EXPECT_EQ(U8(Error), "untouched") << "written only on failure";
		const TSharedPtr<FJsonObject> Root = GltfJson(ProjectPath(Case.File));
		ASSERT_TRUE(Root.IsValid()) << "a glTF 2.0 document";
		EXPECT_EQ(U8(Root->GetObjectField(TEXT("asset"))->GetStringField(TEXT("version"))), "2.0");
		EXPECT_EQ(NodesOf(Root), (std::map<std::string, bool>{ { "SM_Hero", true } }));
		EXPECT_EQ(Root->GetArrayField(TEXT("meshes")).Num(), 1);
	}
	// The binary files were renamed into place: nothing else is left beside them.
	EXPECT_EQ(Entries(ProjectPath("Saved/Exports")), (std::vector<std::string>{ "SM_Hero.glb", "Upper" }));
	EXPECT_EQ(Entries(ProjectPath("Saved")), (std::vector<std::string>{ "Exports", "Hero.gltf", "Hero2.glb" }));

	// Exporting again replaces the file.
	const std::string Before = OsTest::ReadBytes(ProjectPath("Saved/Exports/SM_Hero.glb"));
	Hero->SetStandInGeometry(StandIn::MakePlaneGeometry());
	FString Error;
	ASSERT_TRUE(TessaronGltfExport::ExportObjectToGlb(Hero, TEXT("Saved/Exports/SM_Hero.glb"), Error));
	EXPECT_NE(OsTest::ReadBytes(ProjectPath("Saved/Exports/SM_Hero.glb")), Before);
	EXPECT_EQ(Entries(ProjectPath("Saved/Exports")), (std::vector<std::string>{ "SM_Hero.glb", "Upper" }));
}

TEST_F(GltfExport, DemoLevelIsWrittenWithOneNodePerActor)
{
	UWorld* World = LoadObject<UWorld>(nullptr, TEXT("/Game/Maps/DemoMap.DemoMap"));
	ASSERT_NE(World, nullptr);
	FString Error;
	ASSERT_TRUE(TessaronGltfExport::ExportObjectToGlb(World, TEXT("Saved/Levels/DemoMap.glb"), Error)) << U8(Error);
	const TSharedPtr<FJsonObject> Root = GltfJson(ProjectPath("Saved/Levels/DemoMap.glb"));
	ASSERT_TRUE(Root.IsValid());
	EXPECT_EQ(NodesOf(Root), (std::map<std::string, bool>{ { "Cube", true }, { "DemoLandscape", false }, { "Floor", true }, { "Hero", true }, { "IntroCam", false } }));
}

TEST_F(GltfExport, RefusedOutputPathsWriteNothing)
{
	const std::string Outside = Temp.Path("Outside");
	std::filesystem::create_directories(Outside);
	std::filesystem::create_directories(ProjectPath("Saved"));
	OsTest::WriteBytes(Outside + "/mine.glb", "the user's own");
	std::filesystem::create_symlink(Outside + "/mine.glb", ProjectPath("Saved/Mine.glb"));
	std::filesystem::create_directory_symlink(Temp.Path("Nowhere"), ProjectPath("Saved/Gone"));
	const std::string Saved = ProjectPath("Saved");
	struct FCase
	{
		std::string Path;
		std::string Error;
	};
	const FCase Cases[] = {
		{ "Saved/Hero.fbx", "output path must end with .glb or .gltf" },
		{ "Saved/Hero", "output path must end with .glb or .gltf" },
		{ "Content/Hero.glb", "output path 'Content/Hero.glb' is outside the allowed folder '" + Saved + "'" },
		{ "Saved/../Content/Hero.glb", "output path 'Saved/../Content/Hero.glb' is outside the allowed folder '" + Saved + "'" },
		{ "../Outside/Hero.glb", "output path '../Outside/Hero.glb' is outside the allowed folder '" + Saved + "'" },
		{ Outside + "/Hero.glb", "output path '" + Outside + "/Hero.glb' is outside the allowed folder '" + Saved + "'" },
		{ "Saved/../../../../../../../../tmp/Hero.glb", "output path 'Saved/../../../../../../../../tmp/Hero.glb' is outside the allowed folder '" + Saved + "'" },
		{ "SavedEvil/Hero.glb", "output path 'SavedEvil/Hero.glb' is outside the allowed folder '" + Saved + "'" },
		{ "Saved/Mine.glb", "output path 'Saved/Mine.glb' names the symbolic link '" + Saved + "/Mine.glb'; a path a client names may lead through "
			"folders the user linked, but never through a link at its own name: name a file inside '" + Saved + "' that is no link (another name "
			"beside it will do)" },
		{ "Saved/Gone/Hero.glb", "output path 'Saved/Gone/Hero.glb' cannot be used: '" + Saved + "/Gone' is a symbolic link that leads to no folder "
			"(to nothing, or to a file); make it lead to a folder, or remove it, and try again; name a path inside '" + Saved + "' whose folders on "
			"the way are folders or links to folders" },
	};
	for (const FCase& Case : Cases)
	{
		SCOPED_TRACE(Case.Path);
		FString Error;
		EXPECT_FALSE(TessaronGltfExport::ExportObjectToGlb(Hero, F(Case.Path), Error));
		EXPECT_EQ(U8(Error), Case.Error);
	}
	EXPECT_EQ(Entries(Outside), std::vector<std::string>{ "mine.glb" }) << "nothing written through the link or outside";
	EXPECT_EQ(OsTest::ReadBytes(Outside + "/mine.glb"), "the user's own");
	EXPECT_EQ(Entries(Saved), (std::vector<std::string>{ "Gone", "Mine.glb" }));
	EXPECT_FALSE(std::filesystem::exists(Temp.Path("Nowhere")));
	EXPECT_FALSE(std::filesystem::exists(ProjectPath("Content/Hero.glb")));
	EXPECT_FALSE(std::filesystem::exists(ProjectPath("SavedEvil")));
}

TEST_F(GltfExport, CallerNamedFolderInsideTheProject)
{
	const std::string Exports = ProjectPath("Exports/Blender");
	FString Error;
	EXPECT_TRUE(TessaronGltfExport::ExportObjectToGlbInFolder(Hero, TEXT("Exports/Blender/Hero.glb"), TEXT("Exports/Blender"), Error)) << U8(Error);
	EXPECT_TRUE(GltfJson(Exports + "/Hero.glb").IsValid());
	EXPECT_TRUE(TessaronGltfExport::ExportObjectToGlbInFolder(Hero, F(Exports + "/Two.gltf"), F(Exports), Error)) << U8(Error);
	EXPECT_TRUE(GltfJson(Exports + "/Two.gltf").IsValid());

	EXPECT_FALSE(TessaronGltfExport::ExportObjectToGlbInFolder(Hero, TEXT("Saved/Hero.glb"), TEXT("Exports/Blender"), Error));
	EXPECT_EQ(U8(Error), "output path 'Saved/Hero.glb' is outside the allowed folder '" + Exports + "'");

	const std::string Outside = Temp.Path("Elsewhere");
	EXPECT_FALSE(TessaronGltfExport::ExportObjectToGlbInFolder(Hero, F(Outside + "/Hero.glb"), TEXT("../Elsewhere"), Error));
	EXPECT_EQ(U8(Error), "output folder '" + Outside + "' is not inside the project folder '" + Temp.Path("Proj") + "'");
	EXPECT_FALSE(std::filesystem::exists(Outside));
	EXPECT_FALSE(TessaronGltfExport::ExportObjectToGlbInFolder(Hero, TEXT("Exports/Blender/../Hero.glb"), TEXT("Exports/Blender"), Error));
	EXPECT_EQ(U8(Error), "output path 'Exports/Blender/../Hero.glb' is outside the allowed folder '" + Exports + "'");
}

// The project's folders are laid out by the user: a Saved/ or an Intermediate/ kept on another disk and linked into
// the project, or a folder below Saved/ linked to a larger disk, is followed, the export landing where the link leads.
// A link at the exported file's own name is still refused (RefusedOutputPathsWriteNothing).
TEST_F(GltfExport, TheUsersLinkedFoldersAreFollowed)
{
	struct FCase
	{
		const char* Name;
		const char* Linked; // below the project, moved to the disk with a link left in its place
		const char* Folder; // the allowed folder; empty: Saved/
		const char* Path;
		const char* OnDisk; // where the file lands, below the disk
	};
	const FCase Cases[] = {
		{"Saved is a link", "Saved", "", "Saved/Exports/Hero.glb", "Exports/Hero.glb"},
		{"Intermediate is a link", "Intermediate", "Intermediate/TessaronAssetGen/meshy_rig/job", "Intermediate/TessaronAssetGen/meshy_rig/job/Hero.glb",
			"TessaronAssetGen/meshy_rig/job/Hero.glb"},
		{"a folder below the linked Saved is a link", "Saved/Exports", "", "Saved/Exports/Props/Hero.glb", "Props/Hero.glb"},
	};
	for (const FCase& Case : Cases)
	{
		SCOPED_TRACE(Case.Name);
		std::string Disk = Temp.Path(std::string("Disk") + Case.Linked);
		std::replace(Disk.begin() + Temp.Path("").size(), Disk.end(), '/', '_');
		std::filesystem::create_directories(ProjectPath(Case.Linked));
		std::filesystem::rename(ProjectPath(Case.Linked), Disk);
		std::filesystem::create_directory_symlink(Disk, ProjectPath(Case.Linked));
		FString Error;
		EXPECT_TRUE(TessaronGltfExport::ExportObjectToGlbInFolder(Hero, F(Case.Path), F(Case.Folder), Error)) << U8(Error);
		EXPECT_TRUE(GltfJson(Disk + "/" + Case.OnDisk).IsValid());
		EXPECT_TRUE(std::filesystem::is_symlink(ProjectPath(Case.Linked)));
	}
}

TEST_F(GltfExport, AssetsThatCannotBeExportedFailClearly)
{
	FString Error;
	EXPECT_FALSE(TessaronGltfExport::ExportObjectToGlb(nullptr, TEXT("Saved/Null.glb"), Error));
	EXPECT_EQ(U8(Error), "null asset");

	// No exporter for the kind: the folder was made before the lookup and stays; no file.
	UTessaronFixtureMaterial* Material = TessaronFixture::FindOrCreateAsset<UTessaronFixtureMaterial>(TEXT("/Game/Fixture/Materials/GltfRock"));
	EXPECT_FALSE(TessaronGltfExport::ExportObjectToGlb(Material, TEXT("Saved/NoExporter/Rock.glb"), Error));
	EXPECT_EQ(Error, FString(TEXT("no glTF exporter found for this asset \u2014 ensure the GLTFExporter plugin is enabled")));
	EXPECT_TRUE(std::filesystem::is_directory(ProjectPath("Saved/NoExporter")));
	EXPECT_EQ(Entries(ProjectPath("Saved/NoExporter")), std::vector<std::string>{});

	// The exporter fails (a mesh without triangles): the message names asset and path; an earlier file
	// under that name is kept and no temporary file is left.
	OsTest::WriteBytes(ProjectPath("Saved/Failed/Empty.glb"), "earlier export");
	UStaticMesh* Empty = NewObject<UStaticMesh>(CreatePackage(TEXT("/Game/Meshes/SM_Empty")), TEXT("SM_Empty"), RF_Public | RF_Standalone);
	EXPECT_FALSE(TessaronGltfExport::ExportObjectToGlb(Empty, TEXT("Saved/Failed/Empty.glb"), Error));
	EXPECT_EQ(U8(Error), "glTF export failed for SM_Empty -> Saved/Failed/Empty.glb");
	EXPECT_EQ(OsTest::ReadBytes(ProjectPath("Saved/Failed/Empty.glb")), "earlier export");
	EXPECT_EQ(Entries(ProjectPath("Saved/Failed")), std::vector<std::string>{ "Empty.glb" });
}
