// Downloaded results imported by kind on the game thread: texture sets as textures with their role's
// settings plus one material instance of the right parent.
#include "AssetImport/TessaronAssetImportInternal.h"
#include "AssetImport/TessaronModelPictures.h"
#include "Engine/StaticMesh.h"
#include "Engine/Texture2D.h"
#include "Engine/TextureCube.h"
#include "Features/IModularFeatures.h"
#include "ImportTestSupport.h"
#include "Materials/MaterialInstanceConstant.h"
#include "Misc/Base64.h"
#include "Misc/PackageName.h"
#include "Misc/Paths.h"
#include "Materials/Material.h"
#include "ModelFiles.h"
#include "NamedPartsModel.h"
#include "StandIn/FileCopies.h"
#include "StandIn/GameThread.h"
#include "StandIn/MediaFiles.h"
#include "StandIn/PackageFiles.h"
#include "TessaronAsyncJobRegistry.h"
#include "TessaronVrmImporter.h"
#include "UObject/Package.h"
#include "UObject/UObjectGlobals.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <fcntl.h>
#include <filesystem>
#include <future>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>
#include <vector>

using namespace ImportTest;
namespace fs = std::filesystem;

namespace
{
	// Sixteen equal bytes (2 * 2 * 4) become the picture, so two calls with different values give
	// different picture bytes. The length is passed to the string explicitly because PNG data
	// holds zero bytes, and a plain char pointer would end the string at the first of them.
	std::string PngOf(uint8 Value)
	{
		TArray<uint8> Rgba;
		Rgba.Init(Value, 2 * 2 * 4);
		const TArray<uint8> Png = StandIn::EncodePng(2, 2, Rgba);
		return std::string(reinterpret_cast<const char*>(Png.GetData()), Png.Num());
	}

	// Flattens a JSON array of strings into a standard vector, so that a test can compare a whole
	// list with == and gtest can print both sides. The order is kept, and several tests depend on
	// it.
	std::vector<std::string> Strings(const TArray<TSharedPtr<FJsonValue>>& Values)
	{
		std::vector<std::string> Out;
		for (const TSharedPtr<FJsonValue>& Value : Values)
		{
			Out.push_back(Utf8(Value->AsString()));
		}
		return Out;
	}

	// The names are joined in the order the map hands them out, without sorting. An expectation
	// written against this therefore fixes the order of the result's fields as well as which
	// fields are there, and a new field in the importer's result shows up here as a mismatch.
	std::string Keys(const TSharedPtr<FJsonObject>& Object)
	{
		TArray<FString> Names;
		Object->Values.GetKeys(Names);
		return Utf8(FString::Join(Names, TEXT(",")));
	}
}

// Base of the tests here that import files. It gives each test a work folder for its fake
// downloads, and Run takes a finished download through a real job. Assets go to packages below
// /Game, which TearDown does not touch, so tests and rows keep apart by using destinations or file
// names of their own.
class ImportByKindTest : public ::testing::Test
{
protected:
	void SetUp() override
	{
		StandIn::BecomeGameThread();
		Work = MakeTestWorkFolder("ImportByKind");
	}

	void TearDown() override
	{
		std::error_code Ignored;
		// With the error_code overload a folder that cannot be removed is passed over instead of
		// throwing out of TearDown.
		fs::remove_all(Work, Ignored);
	}

	// Writes one fake download below the work folder and returns its path as the importer will see
	// it. The name may carry sub-folders, as in pack/Old/Crate.png. A second call with the same
	// name puts new bytes under the old path, which is how a test offers changed content from an
	// unchanged file.
	std::string File(const std::string& Name, const std::string& Bytes)
	{
		WriteText(Work / Name, Bytes);
		return (Work / Name).string();
	}

	// Hands the result to the game thread and pumps it until the job has ended.
	FTessaronAsyncJob Run(const FAssetImportDownloadResult& Result, const char* Destination, const char* ModelId, int32 Skipped = 0,
		const char* Vendor = "demolib", const char* OriginalUrl = "https://x.test/a")
	{
		// The job is created first because the import reports through its id. Vendor and
		// OriginalUrl end up in the asset's provenance, which later decides whether a new import
		// may replace it, so tests of repeated imports pass both with care. Skipped comes back as
		// skipped_files in the result.
		const FString JobId = FTessaronAsyncJobRegistry::Get().CreateJob(TEXT("import"), TEXT("test"));
		TessaronAssetImport::ScheduleImportOnGameThread(JobId, Result, Str(Destination), Str(Vendor), Str(ModelId), Str(OriginalUrl), Skipped);
		return WaitForJob(JobId);
	}

	// Builds a successful texture set from pairs of path and role. The pairs stay in the order
	// given, and the texture tests rely on that when they read imported_paths by index. Meta.Name
	// stays empty, so the assets land directly in the destination folder.
	static FAssetImportDownloadResult Set(std::initializer_list<std::pair<std::string, std::string>> Files)
	{
		FAssetImportDownloadResult Result;
		Result.bSuccess = true;
		Result.Kind = EAssetImportPayloadKind::TextureSet;
		Result.Meta.License = TEXT("CC0");
		Result.Meta.Author = TEXT("Demo");
		for (const auto& [Path, Role] : Files)
		{
			Result.Files.Add({ Str(Path), Str(Role) });
		}
		return Result;
	}

	fs::path Work;
};

// Runs one opaque and one masked set through the import, then looks at the result fields, the live
// instance and the saved package in turn. An opacity map is what makes the difference: without it
// the parent is the standard material, with it the masked one.
TEST_F(ImportByKindTest, TextureSetBecomesTexturesAndAnInstanceOfTheRightParent)
{
	struct FCase
	{
		const char* Name;
		bool bOpacity;
		const char* Parent;
	};
	const FCase Cases[] = {
		{ "Rock", false, "/Game/Dravik/Materials/M_Dravik_PBR_Standard.M_Dravik_PBR_Standard" },
		{ "Leaves", true, "/Game/Dravik/Materials/M_Dravik_PBR_Masked.M_Dravik_PBR_Masked" },
	};
	for (const FCase& Case : Cases)
	{
		SCOPED_TRACE(Case.Name);
		const std::string N = Case.Name;
		// The colour map is listed first and the normal map second, so they are Paths[0] and
		// Paths[1] below. The roles are spelled in mixed letter case on purpose of the later check
		// on the Normal parameter.
		FAssetImportDownloadResult Result = Set({ { File(N + "_Color.png", PngOf(200)), "baseColor" }, { File(N + "_Normal.png", PngOf(128)), "NORMAL" },
			{ File(N + "_Roughness.png", PngOf(90)), "roughness" } });
		if (Case.bOpacity)
		{
			// Appended after the other maps, so the indexes of colour and normal are the same in
			// both rows.
			Result.Files.Add({ Str(File(N + "_Opacity.png", PngOf(255))), TEXT("Opacity") });
		}
		// A flag of the download is carried over into the result under its own name, where it
		// follows masked in the list of keys.
		Result.Flags.Add(TEXT("alpha_merged"), true);
		const std::string Destination = "/Game/ImportTests/Sets/" + N;
		const FTessaronAsyncJob Job = Run(Result, Destination.c_str(), Case.Name);
		ASSERT_EQ(Job.Status, ETessaronAsyncJobStatus::Completed) << Utf8(Job.Error);
		// Neither warnings nor skipped_files appears here, since the download has no warnings and
		// Run passes 0 skipped files. The pack test sets both and finds the two fields.
		EXPECT_EQ(Keys(Job.Result), "source,original_id,original_url,license,author,chosen_format,local_file,imported_paths,masked,alpha_merged");
		EXPECT_EQ(Job.Result->GetBoolField(TEXT("masked")), Case.bOpacity);
		EXPECT_EQ(Utf8(Job.Result->GetStringField(TEXT("chosen_format"))), "png");

		const std::vector<std::string> Paths = Strings(Job.Result->GetArrayField(TEXT("imported_paths")));
		// Three maps and the instance make four paths for Rock; the opacity map makes it five for
		// Leaves.
		ASSERT_EQ(Paths.size(), size_t(Case.bOpacity ? 5 : 4));
		EXPECT_EQ(Paths.back(), Destination + "/MI_" + N + ".MI_" + N) << "the instance comes last";
		auto* Instance = FindObject<UMaterialInstanceConstant>(nullptr, *Str(Paths.back()));
		ASSERT_NE(Instance, nullptr);
		ASSERT_NE(Instance->Parent, nullptr);
		EXPECT_EQ(Utf8(Instance->Parent->GetPathName()), Case.Parent);
		EXPECT_EQ(Utf8(Instance->GetOutermost()->GetMetaData().GetValue(Instance, TEXT("TessaronImport.Source"))), "demolib");

		// Reads the texture an instance has for a parameter, and gives null where the set brought
		// no map for it. The checks below use that for Opacity in the Rock row and for Metallic in
		// both.
		auto Bound = [&](const char* Parameter) { return Instance->GetTextureParameterValueEditorOnly(FMaterialParameterInfo(FName(Parameter))); };
		auto* Normal = FindObject<UTexture2D>(nullptr, *Str(Paths[1]));
		ASSERT_NE(Normal, nullptr);
		// Compared as pointers: the instance must refer to the very asset listed in
		// imported_paths, not to some other texture that looks the same.
		EXPECT_EQ(Bound("BaseColor"), FindObject<UTexture2D>(nullptr, *Str(Paths[0])));
		EXPECT_EQ(Bound("Normal"), Normal) << "roles match without regard to case";
		EXPECT_EQ(Bound("Opacity") != nullptr, Case.bOpacity);
		EXPECT_EQ(Bound("Metallic"), nullptr);
		// The normal map carries its row's settings, so the parent's Normal sampler accepts it.
		EXPECT_FALSE(Normal->SRGB);
		EXPECT_EQ(Normal->CompressionSettings, TC_Normalmap);
		EXPECT_EQ(Normal->LODGroup, TEXTUREGROUP_WorldNormalMap);

		// The instance is on disk with its parent, its textures and its provenance.
		const std::string Saved = ReadText(Utf8(FPackageName::LongPackageNameToFilename(Instance->GetOutermost()->GetName(), TEXT(".uasset"))));
		// The package file is searched as raw bytes. That shows what was written at the last save,
		// while the checks above see just the objects in memory, which could have been changed
		// after it.
		EXPECT_NE(Saved.find(Case.bOpacity ? "M_Dravik_PBR_Masked" : "M_Dravik_PBR_Standard"), std::string::npos);
		EXPECT_NE(Saved.find(N + "_Normal"), std::string::npos);
		EXPECT_NE(Saved.find("TessaronImport.License"), std::string::npos);
	}
}

TEST_F(ImportByKindTest, ATextureSetImportedAgainUpdatesItsInstanceAndAnotherSourceGetsItsOwn)
{
	// The instance is named after the model id: the same set again must not fail on the instance it made
	// itself, and a set of another source with the same id must not take over the first one's instance.
	const std::string Destination = "/Game/ImportTests/SetAgain";
	struct FCase
	{
		const char* Vendor;
		uint8 Shade;
		std::string Instance;
		std::string Color;
	};
	// The rows build on each other and must run in this order. The first makes MI_Brick and
	// Brick_Color, the second finds both as its own and reuses the names, and the third comes from
	// another vendor, so it has to move on to the _1 names for the texture and the instance alike.
	const FCase Cases[] = {
		{ "demolib", 10, Destination + "/MI_Brick.MI_Brick", Destination + "/Brick_Color.Brick_Color" },
		{ "demolib", 20, Destination + "/MI_Brick.MI_Brick", Destination + "/Brick_Color.Brick_Color" },
		{ "otherlib", 30, Destination + "/MI_Brick_1.MI_Brick_1", Destination + "/Brick_Color_1.Brick_Color_1" },
	};
	for (const FCase& Case : Cases)
	{
		SCOPED_TRACE(std::string(Case.Vendor) + " " + std::to_string(Case.Shade));
		// The file name is the same in all three rows and just the shade changes, so the asset
		// names the importer would like are the same each time and the vendor alone decides who
		// gets them.
		const FTessaronAsyncJob Job = Run(Set({ { File("Brick_Color.png", PngOf(Case.Shade)), "baseColor" } }), Destination.c_str(), "Brick", 0, Case.Vendor);
		ASSERT_EQ(Job.Status, ETessaronAsyncJobStatus::Completed) << Utf8(Job.Error);
		// The whole list is compared: the texture, then the instance, and nothing besides.
		EXPECT_EQ(Strings(Job.Result->GetArrayField(TEXT("imported_paths"))), (std::vector<std::string> { Case.Color, Case.Instance }));
		auto* Instance = FindObject<UMaterialInstanceConstant>(nullptr, *Str(Case.Instance));
		ASSERT_NE(Instance, nullptr);
		EXPECT_EQ(Instance->GetTextureParameterValueEditorOnly(FMaterialParameterInfo(FName("BaseColor"))), FindObject<UTexture2D>(nullptr, *Str(Case.Color)));
		EXPECT_EQ(Utf8(Instance->GetOutermost()->GetMetaData().GetValue(Instance, TEXT("TessaronImport.Source"))), Case.Vendor);
	}
	// The first source's instance still shows its own texture.
	auto* First = FindObject<UMaterialInstanceConstant>(nullptr, *Str(Cases[0].Instance));
	// Looked up after the last row because the import from otherlib is the one that could have
	// bound its own Brick_Color_1 to this instance.
	ASSERT_NE(First, nullptr);
	EXPECT_EQ(First->GetTextureParameterValueEditorOnly(FMaterialParameterInfo(FName("BaseColor"))), FindObject<UTexture2D>(nullptr, *Str(Cases[0].Color)));
}

// Two ways for a set to fail: no file has a role the material knows, or one of the maps is no
// picture. Both must leave neither textures nor an instance behind.
TEST_F(ImportByKindTest, TextureSetFailures)
{
	struct FCase
	{
		const char* Name;
		FAssetImportDownloadResult Result;
		std::string Error;
	};
	// One good file serves several entries. If it were imported, its asset would be named good
	// after the file, which is the name looked for after the failure.
	const std::string Good = File("good.png", PngOf(10));
	const std::string Broken = File("broken.png", "not an image");
	// In the second row a good map stands before the broken one and another after it. An import
	// that made its textures one by one would already have created the first when it met the
	// broken file, so the order is what gives the row its worth.
	const FCase Cases[] = {
		{ "unknown roles", Set({ { Good, "hdri" }, { Good, "" } }),
			"Texture set import: no role-mapped textures produced; cannot build MaterialInstance." },
		{ "a broken map ends the import", Set({ { Good, "baseColor" }, { Broken, "normal" }, { Good, "roughness" } }),
			"Texture import produced no UTexture2D (file: " + Broken + ")" },
	};
	int32 Index = 0;
	for (const FCase& Case : Cases)
	{
		SCOPED_TRACE(Case.Name);
		// Each row has its own folder, so an asset left by one row cannot be taken for the work of
		// the next.
		const std::string Destination = "/Game/ImportTests/Failing" + std::to_string(Index++);
		const FTessaronAsyncJob Job = Run(Case.Result, Destination.c_str(), "Bad");
		ASSERT_EQ(Job.Status, ETessaronAsyncJobStatus::Failed);
		EXPECT_EQ(Utf8(Job.Error), Case.Error);
		// A set is imported whole or not at all: a texture made before the failure would be left behind,
		// listed nowhere, in memory only.
		EXPECT_EQ(FindObject<UTexture2D>(nullptr, *Str(Destination + "/good.good")), nullptr);
		// FindObject sees what is in memory, while this asks for the package itself, so a texture
		// that had been saved would be noticed too.
		EXPECT_FALSE(FPackageName::DoesPackageExist(Str(Destination + "/good")));
		EXPECT_EQ(FindObject<UMaterialInstanceConstant>(nullptr, *Str(Destination + "/MI_Bad.MI_Bad")), nullptr);
	}
}

namespace
{
	// Builds a small Radiance picture: the magic line, a format line, the empty line that ends the
	// header, then the size with the height first, and four bytes for each pixel. For 16 by 8 the
	// size line reads "-Y 8 +X 16" and 512 bytes follow.
	std::string RadianceBytes(int Width, int Height)
	{
		return "#?RADIANCE\nFORMAT=32-bit_rle_rgbe\n\n-Y " + std::to_string(Height) + " +X " + std::to_string(Width) + "\n"
			+ std::string(size_t(Width * Height * 4), '\x80');
	}

	// Builds the start of an OpenEXR file: eight bytes of magic and version, then attributes
	// stored as name, type, byte count and value, a zero byte that ends the header, and 64 zero
	// bytes after it. The explicit string lengths matter because names and types end in zero bytes
	// that a plain literal would be cut at.
	std::string ExrBytes(int Width, int Height)
	{
		std::string Out("\x76\x2f\x31\x01\x02\0\0\0", 8);
		// EXR stores its numbers little-endian, so copying the bytes of an int32 as they lie in
		// memory fits a little-endian host.
		auto Put32 = [&Out](int32_t Value) { Out.append(reinterpret_cast<const char*>(&Value), 4); };
		// The count 24 is 11 letters and a zero, twice. The attribute's value is one byte, 0,
		// which stands for no compression.
		Out += std::string("compression\0compression\0", 24);
		Put32(1);
		Out.push_back('\0');
		// Here 17 is 10 + 1 + 5 + 1. The value is four int32, hence the 16 that follows.
		Out += std::string("dataWindow\0box2i\0", 17);
		Put32(16);
		Put32(0);
		Put32(0);
		// The window's corners are inclusive, so the largest x is one less than the width: a
		// picture of 32 by 16 is stored as 0, 0, 31, 15.
		Put32(Width - 1);
		Put32(Height - 1);
		Out.push_back('\0');
		return Out + std::string(64, '\0');
	}
}

// Two readable formats and two unreadable files go through the HDRI route, then a result with no
// file at all. A readable one must give exactly one cube texture that survives being unloaded.
TEST_F(ImportByKindTest, HdriBecomesACubeTexture)
{
	struct FCase
	{
		const char* Name;
		std::string FileName;
		std::string Bytes;
		bool bImported;
	};
	// The last two rows have the right extension and the wrong content. A PNG named .hdr has to be
	// refused by its bytes, and the cut file stops before the empty line and the size that a
	// Radiance header needs.
	const FCase Cases[] = {
		{ "radiance", "Sky_Radiance.hdr", RadianceBytes(16, 8), true },
		{ "openexr", "Sky_Exr.exr", ExrBytes(32, 16), true },
		{ "png bytes behind .hdr", "Sky_Fake.hdr", PngOf(1), false },
		{ "truncated radiance header", "Sky_Cut.hdr", "#?RADIANCE\nFORMAT=32-bit_rle_rgbe\n", false },
	};
	for (const FCase& Case : Cases)
	{
		SCOPED_TRACE(Case.Name);
		FAssetImportDownloadResult Result;
		Result.bSuccess = true;
		Result.Kind = EAssetImportPayloadKind::Hdri;
		Result.Meta.License = TEXT("CC0");
		Result.Files.Add({ Str(File(Case.FileName, Case.Bytes)), TEXT("hdri") });
		// The rows share the destination and the id, but their file names differ.
		const FTessaronAsyncJob Job = Run(Result, "/Game/ImportTests/Hdri", "sky");
		if (!Case.bImported)
		{
			ASSERT_EQ(Job.Status, ETessaronAsyncJobStatus::Failed);
			EXPECT_EQ(Utf8(Job.Error), "HDRI import produced no objects (source: " + (Work / Case.FileName).string() + ")");
			// A failed job has no imported paths to look at, so the rest of the loop is for the
			// rows that completed.
			continue;
		}
		ASSERT_EQ(Job.Status, ETessaronAsyncJobStatus::Completed) << Utf8(Job.Error);
		EXPECT_EQ(Keys(Job.Result), "source,original_id,original_url,license,author,chosen_format,local_file,imported_paths");
		const std::vector<std::string> Paths = Strings(Job.Result->GetArrayField(TEXT("imported_paths")));
		// The cube is the sole asset: this route makes no material instance as a texture set does.
		ASSERT_EQ(Paths.size(), 1u);
		auto* Cube = FindObject<UTextureCube>(nullptr, *Str(Paths[0]));
		ASSERT_NE(Cube, nullptr) << Paths[0];
		EXPECT_EQ(Cube->CompressionSettings, TC_HDR);
		EXPECT_EQ(Utf8(Cube->GetOutermost()->GetMetaData().GetValue(Cube, TEXT("TessaronImport.License"))), "CC0");
		// Saved as a cube texture that loads back with its source.
		const FString PackageName = Cube->GetOutermost()->GetName();
		// Without this, LoadObject would hand back the object that is still in memory and the test
		// would say nothing about the file. Cube must not be used from here on, which is why the
		// package name was copied beforehand.
		StandIn::DiscardPackage(Cube->GetOutermost());
		auto* Loaded = LoadObject<UTextureCube>(nullptr, *Str(Paths[0]));
		ASSERT_NE(Loaded, nullptr) << Utf8(PackageName);
		EXPECT_TRUE(Loaded->Source.IsValid());
	}

	// The list of files is empty, so the import has to notice that before it looks for a first
	// file.
	FAssetImportDownloadResult Empty;
	Empty.Kind = EAssetImportPayloadKind::Hdri;
	const FTessaronAsyncJob Job = Run(Empty, "/Game/ImportTests/Hdri", "none");
	EXPECT_EQ(Utf8(Job.Error), "HDRI import: result has no file.");
}

TEST_F(ImportByKindTest, PlainTextureFactoryKeepsHdrImagesFlat)
{
	// Only the HDRI route asks for a cube; a folder import of a .hdr makes a 2D texture.
	FAssetImportDownloadResult Result;
	Result.bSuccess = true;
	Result.Kind = EAssetImportPayloadKind::Pack;
	// The same kind of bytes becomes a cube in the HDRI test. What differs here is the kind of the
	// result and the role of the file.
	Result.Files.Add({ Str(File("Flat.hdr", RadianceBytes(4, 4))), TEXT("texture") });
	const FTessaronAsyncJob Job = Run(Result, "/Game/ImportTests/FlatHdr", "");
	ASSERT_EQ(Job.Status, ETessaronAsyncJobStatus::Completed) << Utf8(Job.Error);
	// The pack has no Meta.Name, so the asset lies directly in the destination. With a name there
	// is a folder of that name in between, as the tests with Props, Forest and Kit show.
	EXPECT_NE(FindObject<UTexture2D>(nullptr, TEXT("/Game/ImportTests/FlatHdr/Flat.Flat")), nullptr);
}

// Sends one download of each of four kinds through the import and then reads the package file of
// every asset the job lists, so that assets made along the way, such as a material instance, are
// held to the same rule as the files themselves.
TEST_F(ImportByKindTest, ProvenanceReachesTheSavedPackageOnEveryRoute)
{
	// Task-made assets are saved before they are stamped; the stamp must be saved as well.
	const std::string Glb = ReadText(fs::path(DRAVIK_IMPORT_SAMPLES_DIR) / "Crate" / "Crate.glb");
	// Stops at once when the sample model is missing, before the mesh and pack rows fail for a
	// reason that has nothing to do with provenance.
	ASSERT_FALSE(Glb.empty());
	struct FCase
	{
		const char* Name;
		EAssetImportPayloadKind Kind;
		std::vector<std::pair<std::string, std::string>> Files;
	};
	const FCase Cases[] = {
		{ "mesh", EAssetImportPayloadKind::Mesh, { { "Box.glb", "mesh" } } },
		{ "pack", EAssetImportPayloadKind::Pack, { { "Barrel.glb", "mesh" }, { "Plank.png", "texture" } } },
		{ "texture set", EAssetImportPayloadKind::TextureSet, { { "Moss_Color.png", "baseColor" }, { "Moss_Normal.png", "normal" } } },
		{ "hdri", EAssetImportPayloadKind::Hdri, { { "Dusk.hdr", "hdri" } } },
	};
	for (const FCase& Case : Cases)
	{
		SCOPED_TRACE(Case.Name);
		FAssetImportDownloadResult Result;
		Result.bSuccess = true;
		Result.Kind = Case.Kind;
		Result.Meta.License = TEXT("CC-BY-4.0");
		Result.Meta.Author = TEXT("Ann");
		for (const auto& [Name, Role] : Case.Files)
		{
			const std::string Extension = fs::path(Name).extension().string();
			// The content is chosen by the extension in the table: the sample model for .glb, an 8
			// by 4 Radiance picture for .hdr, and a small PNG for the rest.
			const std::string Bytes = Extension == ".glb" ? Glb : Extension == ".hdr" ? RadianceBytes(8, 4) : PngOf(40);
			Result.Files.Add({ Str(File(Name, Bytes)), Str(Role) });
		}
		const std::string Destination = std::string("/Game/ImportTests/Provenance/") + (Case.Kind == EAssetImportPayloadKind::Mesh ? "Mesh"
			: Case.Kind == EAssetImportPayloadKind::Pack ? "Pack" : Case.Kind == EAssetImportPayloadKind::Hdri ? "Hdri" : "Set");
		const FTessaronAsyncJob Job = Run(Result, Destination.c_str(), "prov-1");
		ASSERT_EQ(Job.Status, ETessaronAsyncJobStatus::Completed) << Utf8(Job.Error);
		const std::vector<std::string> Paths = Strings(Job.Result->GetArrayField(TEXT("imported_paths")));
		// At least one asset for each file, but there may be more: the texture set adds its
		// instance, and a model can bring materials and textures of its own.
		ASSERT_GE(Paths.size(), Case.Files.size());
		for (const std::string& Path : Paths)
		{
			SCOPED_TRACE(Path);
			UObject* Asset = FindObject<UObject>(nullptr, *Str(Path));
			ASSERT_NE(Asset, nullptr);
			// A stamp written after the last save would leave the package dirty, so a clean
			// package together with the tags found below shows that the save came last.
			EXPECT_FALSE(Asset->GetOutermost()->IsDirty()) << "nothing of the import is left unsaved";
			const std::string Saved = ReadText(Utf8(FPackageName::LongPackageNameToFilename(Asset->GetOutermost()->GetName(), TEXT(".uasset"))));
			// Keys and values are both searched for, so a tag saved without its value would not
			// pass for the source and the license.
			for (const char* Tag : { "TessaronImport.Source", "demolib", "TessaronImport.OriginalUrl", "TessaronImport.License", "CC-BY-4.0",
					 "TessaronImport.Author" })
			{
				EXPECT_NE(Saved.find(Tag), std::string::npos) << Tag;
			}
		}
	}
}

// Runs packs and single meshes with good, broken and unsupported files through one loop. The rows
// fall into three groups that the loop handles in turn: the unknown kind, the rows with an
// expected error, and the rows that complete.
TEST_F(ImportByKindTest, PackAndMeshRoutes)
{
	const std::string Glb = ReadText(fs::path(DRAVIK_IMPORT_SAMPLES_DIR) / "Crate" / "Crate.glb");
	const std::string Png = File("Plank.png", PngOf(70));
	const std::string Broken = File("Broken.png", "not an image");
	const std::string BrokenMesh = File("Broken.glb", "glTF but not really");
	const std::string Mesh = File("Barrel.glb", Glb);
	// One picture and the eleven sound files added below make twelve files, of which one can be
	// imported.
	std::vector<std::pair<std::string, std::string>> Twelve { { Png, "texture" } };
	for (int Index = 1; Index < 12; ++Index)
	{
		Twelve.push_back({ File("a" + std::to_string(Index) + ".wav", "RIFF"), "audio" });
	}
	struct FCase
	{
		const char* Name;
		EAssetImportPayloadKind Kind;
		std::vector<std::pair<std::string, std::string>> Files;
		std::string Error; // empty: the job completes
		// Just the first entry is looked up in the result, and that with front(), so a row that is
		// expected to complete must name at least one asset here.
		std::vector<std::string> Imported;
		std::string Message;
		// The files named in not_imported, in order.
		std::vector<std::string> NotImported;
		// The file local_file names.
		std::string LocalFile;
	};
	// The sound files in their listed order, skipping the picture at index 0. This is the list the
	// first row expects back as not_imported.
	std::vector<std::string> Audio;
	for (size_t Index = 1; Index < Twelve.size(); ++Index)
	{
		Audio.push_back(Twelve[Index].first);
	}
	// The position of a row is part of its expectation, because the destination is built from the
	// row's index: row 0 expects its asset below P0 and row 3 below P3. A row inserted or moved
	// changes those paths. Rows without a LocalFile leave it empty, which suits them as they do
	// not complete.
	const FCase Cases[] = {
		{ "pack of twelve", EAssetImportPayloadKind::Pack, Twelve, "", { "/Game/ImportTests/Routes/P0/Plank.Plank" }, "completed", Audio, Png },
		{ "pack of audio only", EAssetImportPayloadKind::Pack, { { Twelve[1].first, "audio" } }, "Pack import: no recognised files.", {}, "",
			{ Twelve[1].first } },
		{ "pack whose only texture is broken", EAssetImportPayloadKind::Pack, { { Broken, "TEXTURE" }, { Twelve[1].first, "audio" } },
			"Pack import: no files succeeded. First error: Texture import produced no UTexture2D (file: " + Broken + ")", {}, "",
			{ Broken, Twelve[1].first } },
		// The broken file comes first: local_file and chosen_format describe the mesh that was imported.
		{ "pack with a good mesh and a broken texture", EAssetImportPayloadKind::Pack, { { Broken, "texture" }, { Mesh, "Mesh" } }, "",
			{ "/Game/ImportTests/Routes/P3/Barrel.Barrel" }, "completed", { Broken }, Mesh },
		{ "mesh without files", EAssetImportPayloadKind::Mesh, {}, "Mesh import: no files in result.", {}, "" },
		{ "mesh the importer cannot read", EAssetImportPayloadKind::Mesh, { { BrokenMesh, "mesh" } },
			"Import produced no objects (source: " + BrokenMesh + ")", {}, "" },
		{ "unknown kind", EAssetImportPayloadKind(9), { { Png, "texture" } }, "", {}, "" },
	};
	int32 Index = 0;
	for (const FCase& Case : Cases)
	{
		SCOPED_TRACE(Case.Name);
		FAssetImportDownloadResult Result;
		Result.bSuccess = true;
		Result.Kind = Case.Kind;
		// The warning is given to every row, but it is looked for only where the job completes and
		// has a full result.
		Result.Warnings.Add(TEXT("alpha merge failed"));
		for (const auto& [Path, Role] : Case.Files)
		{
			Result.Files.Add({ Str(Path), Str(Role) });
		}
		const std::string Destination = "/Game/ImportTests/Routes/P" + std::to_string(Index++);
		// The 7 is an arbitrary count of skipped files that has to come back unchanged as
		// skipped_files.
		const FTessaronAsyncJob Job = Run(Result, Destination.c_str(), "", 7);
		// This has to come before the test on Case.Error. The row's expected error is empty, and
		// further down an empty error means that the job completes, while an unknown kind in fact
		// fails without a message.
		if (Case.Kind == EAssetImportPayloadKind(9))
		{
			ASSERT_EQ(Job.Status, ETessaronAsyncJobStatus::Failed);
			EXPECT_EQ(Utf8(Job.Error), "");
			continue;
		}
		// Every file that was not imported is named, with its reason, whether the pack completes or not.
		auto NotImported = [](const TSharedPtr<FJsonObject>& Result)
		{
			std::vector<std::string> Files;
			for (const TSharedPtr<FJsonValue>& Value : Result->GetArrayField(TEXT("not_imported")))
			{
				Files.push_back(Utf8(Value->AsObject()->GetStringField(TEXT("file"))));
				// A missing reason is reported by EXPECT, since gtest's ASSERT macros return
				// without a value and cannot be used in a lambda that returns a vector.
				EXPECT_FALSE(Value->AsObject()->GetStringField(TEXT("reason")).IsEmpty()) << Files.back();
			}
			return Files;
		};
		if (!Case.Error.empty())
		{
			ASSERT_EQ(Job.Status, ETessaronAsyncJobStatus::Failed);
			EXPECT_EQ(Utf8(Job.Error), Case.Error);
			// The mesh rows fail without a list of files, and for them nothing is claimed about
			// the result. The pack rows must have one.
			if (!Case.NotImported.empty())
			{
				ASSERT_TRUE(Job.Result.IsValid());
				// Stopping here keeps the two checks below from reading through a result that is
				// not there.
				EXPECT_EQ(Keys(Job.Result), "not_imported") << "a failed import names files, never assets";
				EXPECT_EQ(NotImported(Job.Result), Case.NotImported);
			}
			continue;
		}
		ASSERT_EQ(Job.Status, ETessaronAsyncJobStatus::Completed) << Utf8(Job.Error);
		EXPECT_EQ(Keys(Job.Result), "source,original_id,original_url,license,author,chosen_format,local_file,imported_paths,warnings,skipped_files,not_imported");
		const std::vector<std::string> Paths = Strings(Job.Result->GetArrayField(TEXT("imported_paths")));
		// The path has to be among those imported, not alone: the Barrel row may list the model's
		// material or textures as well.
		EXPECT_NE(std::find(Paths.begin(), Paths.end(), Case.Imported.front()), Paths.end()) << Paths.size();
		EXPECT_EQ(Strings(Job.Result->GetArrayField(TEXT("warnings"))), std::vector<std::string> { "alpha merge failed" });
		EXPECT_EQ(NotImported(Job.Result), Case.NotImported);
		EXPECT_EQ(Utf8(Job.Result->GetStringField(TEXT("local_file"))), Case.LocalFile);
		// The expected format is the extension without its dot. Barrel.glb gives "glb", although
		// Broken.png is the first file of that pack.
		EXPECT_EQ(Utf8(Job.Result->GetStringField(TEXT("chosen_format"))), fs::path(Case.LocalFile).extension().string().substr(1));
		EXPECT_EQ(Job.Result->GetIntegerField(TEXT("skipped_files")), 7);
		EXPECT_EQ(Utf8(Job.Message), Case.Message);
	}
}

// Imports one pack three times over: fresh, again after its packages were unloaded, and in a
// cut-down form from another folder. Three files want the name Crate, so the suffixes tell which
// file owns which asset.
TEST_F(ImportByKindTest, SameStemFilesAndOtherSourcesKeepTheirOwnAssets)
{
	// One folder of a pack: a mesh and its texture share a stem, and a sub-folder repeats it. Each file
	// becomes its own asset; importing the same pack again replaces only what it made itself, also after
	// its packages were unloaded; another source never replaces them.
	const std::string Glb = ReadText(fs::path(DRAVIK_IMPORT_SAMPLES_DIR) / "Crate" / "Crate.glb");
	ASSERT_FALSE(Glb.empty());
	FAssetImportDownloadResult Pack;
	Pack.bSuccess = true;
	Pack.Kind = EAssetImportPayloadKind::Pack;
	// The pack's name becomes a folder below the destination, which is why Folder ends in Props.
	Pack.Meta.Name = TEXT("Props");
	// Listed texture first: the names follow the paths, not the listing.
	Pack.Files.Add({ Str(File("pack/Crate.png", PngOf(10))), TEXT("texture") });
	Pack.Files.Add({ Str(File("pack/Crate.glb", Glb)), TEXT("mesh") });
	Pack.Files.Add({ Str(File("pack/Old/Crate.png", PngOf(20))), TEXT("texture") });
	const std::string Folder = "/Game/ImportTests/SameStem/Props/";
	auto Object = [&Folder](const std::string& Name) { return Folder + Name + "." + Name; };
	// Picks the assets whose path starts with the wanted name and sorts them, so that materials or
	// textures the model brings under other names do not disturb the comparison. The prefix test
	// also takes in Crate_1 and its like, which is what the numbering checks need.
	auto Owned = [&](const FTessaronAsyncJob& Job)
	{
		std::vector<std::string> Paths = Strings(Job.Result->GetArrayField(TEXT("imported_paths")));
		std::vector<std::string> Top;
		for (const std::string& Path : Paths)
		{
			if (Path.rfind(Folder + "Crate", 0) == 0)
			{
				Top.push_back(Path);
			}
		}
		std::sort(Top.begin(), Top.end());
		return Top;
	};
	// The mesh gets the plain name although it is listed second, pack/Crate.png gets _1 and
	// pack/Old/Crate.png gets _2.
	const std::vector<std::string> Expected = { Object("Crate"), Object("Crate_1"), Object("Crate_2") };

	const FTessaronAsyncJob First = Run(Pack, "/Game/ImportTests/SameStem", "", 0, "local_folder", "/work/pack");
	ASSERT_EQ(First.Status, ETessaronAsyncJobStatus::Completed) << Utf8(First.Error);
	EXPECT_EQ(Owned(First), Expected);
	// Searched as a plain UObject, so that an asset of the wrong class is still found and the
	// message can name its class. A search for a static mesh would just say that nothing was
	// there.
	UObject* Mesh = StaticFindObject(UObject::StaticClass(), nullptr, *Str(Object("Crate")));
	ASSERT_NE(Mesh, nullptr);
	EXPECT_TRUE(Mesh->IsA<UStaticMesh>()) << Utf8(Mesh->GetClass()->GetName());
	EXPECT_NE(FindObject<UTexture2D>(nullptr, *Str(Object("Crate_1"))), nullptr) << "pack/Crate.png";
	EXPECT_NE(FindObject<UTexture2D>(nullptr, *Str(Object("Crate_2"))), nullptr) << "pack/Old/Crate.png";

	// Unloaded, as after an editor restart: the provenance comes back with the packages.
	for (const std::string& Path : Expected)
	{
		UObject* Asset = FindObject<UObject>(nullptr, *Str(Path));
		ASSERT_NE(Asset, nullptr) << Path;
		// The next import must now learn from the saved packages who made these assets, since no
		// live object is left to ask.
		StandIn::DiscardPackage(Asset->GetOutermost());
	}
	// The vendor and the address are those of the first run, and together they make this the same
	// source.
	const FTessaronAsyncJob Again = Run(Pack, "/Game/ImportTests/SameStem", "", 0, "local_folder", "/work/pack");
	ASSERT_EQ(Again.Status, ETessaronAsyncJobStatus::Completed) << Utf8(Again.Error);
	EXPECT_EQ(Owned(Again), Expected) << "the same pack again replaces its own assets";
	UObject* Replaced = FindObject<UObject>(nullptr, *Str(Object("Crate")));
	ASSERT_NE(Replaced, nullptr);
	EXPECT_TRUE(Replaced->IsA<UStaticMesh>());

	FAssetImportDownloadResult Other = Pack;
	// One file is left, pack/Crate.png. It wants the name Crate, but Crate, Crate_1 and Crate_2
	// belong to /work/pack, so the next free name is Crate_3. Had the address not been compared,
	// it would have replaced one of them.
	Other.Files.SetNum(1);
	const FTessaronAsyncJob Elsewhere = Run(Other, "/Game/ImportTests/SameStem", "", 0, "local_folder", "/work/another-pack");
	ASSERT_EQ(Elsewhere.Status, ETessaronAsyncJobStatus::Completed) << Utf8(Elsewhere.Error);
	EXPECT_EQ(Owned(Elsewhere), std::vector<std::string> { Object("Crate_3") });
	for (const std::string& Path : Expected)
	{
		EXPECT_NE(FindObject<UObject>(nullptr, *Str(Path)), nullptr) << Path;
	}
}

// Each row imports the same file twice into a fresh folder under two addresses. Whether the second
// import lands on Sofa or on Sofa_1 tells if the importer took the addresses for the same.
TEST_F(ImportByKindTest, AUrlReplacesOnlyWhatTheSameAddressImported)
{
	// Two from_url imports whose files share a name: the second replaces the first's mesh only when both
	// addresses name the same file. Scheme and host ignore case; path and query do not.
	const std::string Glb = ReadText(fs::path(DRAVIK_IMPORT_SAMPLES_DIR) / "Crate" / "Crate.glb");
	ASSERT_FALSE(Glb.empty());
	FAssetImportDownloadResult Mesh;
	Mesh.bSuccess = true;
	Mesh.Kind = EAssetImportPayloadKind::Mesh;
	Mesh.Files.Add({ Str(File("url/Sofa.glb", Glb)), TEXT("mesh") });
	struct FCase
	{
		const char* First;
		const char* Second;
		bool bReplaces;
	};
	// In the second row the two spellings differ in scheme and host alone. The next three differ
	// in the case of a file name, a query value and a folder. The last differs by a closing slash,
	// which counts as another address.
	const FCase Cases[] = {
		{ "https://x.test/d/Sofa.glb", "https://x.test/d/Sofa.glb", true },
		{ "https://x.test/d/Sofa.glb", "HTTPS://X.Test/d/Sofa.glb", true },
		{ "https://x.test/d/Sofa.glb", "https://x.test/d/sofa.glb", false },
		{ "https://x.test/get?id=Ab", "https://x.test/get?id=aB", false },
		{ "https://x.test/D/Sofa.glb", "https://x.test/d/Sofa.glb", false },
		{ "https://x.test", "https://x.test/", false },
	};
	int Index = 0;
	for (const FCase& Case : Cases)
	{
		SCOPED_TRACE(std::string(Case.First) + " then " + Case.Second);
		const std::string Destination = "/Game/ImportTests/UrlCase" + std::to_string(Index++);
		const FTessaronAsyncJob First = Run(Mesh, Destination.c_str(), "", 0, "url", Case.First);
		ASSERT_EQ(First.Status, ETessaronAsyncJobStatus::Completed) << Utf8(First.Error);
		const FTessaronAsyncJob Second = Run(Mesh, Destination.c_str(), "", 0, "url", Case.Second);
		ASSERT_EQ(Second.Status, ETessaronAsyncJobStatus::Completed) << Utf8(Second.Error);
		const std::string Kept = Destination + "/Sofa.Sofa";
		const std::string Own = Destination + "/Sofa_1.Sofa_1";
		// The list has one entry in either case, so the sample's import into this folder must also
		// give one asset and no second copy.
		EXPECT_EQ(Strings(Second.Result->GetArrayField(TEXT("imported_paths"))), std::vector<std::string> { Case.bReplaces ? Kept : Own });
		const UObject* Earlier = FindObject<UObject>(nullptr, *Str(Kept));
		ASSERT_NE(Earlier, nullptr);
		EXPECT_EQ(Utf8(Earlier->GetOutermost()->GetMetaData().GetValue(Earlier, TEXT("TessaronImport.OriginalUrl"))),
			Case.bReplaces ? Case.Second : Case.First);
	}
}

TEST_F(ImportByKindTest, AFailedSaveFailsTheJobNamingThePackage)
{
	// A folder where the instance's package file belongs makes its save fail: the textures are on disk, the
	// instance only in memory, gone with the next editor start. A provider's import is not done then.
	const fs::path Blocker = Utf8(FPackageName::LongPackageNameToFilename(TEXT("/Game/ImportTests/SaveFail/MI_sf"), TEXT(".uasset")));
	// The folder itself gets the name MI_sf.uasset, so the file of that name cannot be written.
	// The texture's own file is not in its way.
	fs::create_directories(Blocker);
	FAssetImportDownloadResult Result = Set({ { File("Sf_Color.png", PngOf(9)), "baseColor" } });
	// The error is compared whole further down, so a warning of the provider must not slip into
	// it.
	Result.Warnings.Add(TEXT("from the provider"));
	const FTessaronAsyncJob Job = Run(Result, "/Game/ImportTests/SaveFail", "sf");
	std::error_code Ignored;
	// Removed before the first assertion, because an ASSERT that fails leaves the test at once,
	// and TearDown clears nothing but the work folder.
	fs::remove_all(Blocker, Ignored);
	ASSERT_EQ(Job.Status, ETessaronAsyncJobStatus::Failed);
	EXPECT_EQ(Utf8(Job.Error), "Import not saved: could not save /Game/ImportTests/SaveFail/MI_sf: '" + Blocker.string()
		+ "' could not be written (see LogSavePackage in the editor log)");
}

namespace
{
	// An outside .vrm importer: makes one asset under the destination, and fails afterwards when told to.
	class FFakeVrmImporter : public ITessaronVrmImporter
	{
	public:
		// The asset is added to OutObjects before the outcome is decided, so a caller can receive
		// objects and false together. Error decides alone: empty means success, anything else is
		// handed out as the message.
		bool Import(const FString& SourceFile, const FString& DestinationPath, TArray<UObject*>& OutObjects, FString& OutError) override
		{
			Sources.Add(SourceFile);
			const FString Name = FPaths::GetBaseFilename(SourceFile);
			// The package and the asset in it share the file's base name, so Avatar.VRM becomes
			// Avatar.Avatar below the destination. RF_Standalone keeps the object alive through a
			// garbage collection although nothing refers to it.
			UTexture2D* Asset = NewObject<UTexture2D>(CreatePackage(*(DestinationPath / Name)), FName(*Name), RF_Public | RF_Standalone);
			OutObjects.Add(Asset);
			OutError = Error;
			return Error.IsEmpty();
		}
		// Set by the test before the import runs. An empty text makes Import succeed.
		FString Error;
		// The paths Import was called with, in order of the calls, so a test can tell how often it
		// ran and on what.
		TArray<FString> Sources;
	};
}

// Starts without an importer, then registers a fake one that succeeds and one that fails after it
// has made its asset.
TEST_F(ImportByKindTest, VrmFilesGoToTheRegisteredImporter)
{
	FAssetImportDownloadResult Result;
	Result.bSuccess = true;
	Result.Kind = EAssetImportPayloadKind::Mesh;
	Result.Meta.License = TEXT("VRoid-Hub");
	// The extension is in capitals, so the file must be recognised without regard to case; the
	// result still reports the format as "vrm".
	Result.Files.Add({ Str(File("Avatar.VRM", "glTF")), TEXT("mesh") });

	// This run has to come before the loop, while no importer is registered yet.
	const FTessaronAsyncJob Missing = Run(Result, "/Game/ImportTests/Vrm", "avatar");
	ASSERT_EQ(Missing.Status, ETessaronAsyncJobStatus::Failed);
	EXPECT_EQ(Utf8(Missing.Error).rfind("Cannot import .vrm: ", 0), 0u) << Utf8(Missing.Error);
	EXPECT_EQ(Utf8(Missing.Error).find("Docs/"), std::string::npos) << "no pointer at a file that does not ship";

	struct FCase
	{
		const char* Name;
		const char* Error;
	};
	const FCase Cases[] = { { "imported", "" }, { "importer fails after making an asset", "bad rig" } };
	for (const FCase& Case : Cases)
	{
		SCOPED_TRACE(Case.Name);
		// Made anew for each row, so Sources starts empty and the count of 1 below belongs to this
		// run alone.
		FFakeVrmImporter Importer;
		Importer.Error = Str(Case.Error);
		// The registry is given the address of a local object. It has to be taken out again before
		// the object goes out of scope at the end of the row.
		IModularFeatures::Get().RegisterModularFeature(ITessaronVrmImporter::GetModularFeatureName(), &Importer);
		// Taken right before the run, so that the comparison below counts exactly the one
		// collection this import causes, whether the importer succeeds or fails.
		const int32 Collections = StandIn::GetGarbageCollectionCount();
		const FTessaronAsyncJob Job = Run(Result, "/Game/ImportTests/Vrm", "avatar");
		// Placed ahead of the assertions on purpose of order: an ASSERT that fails would leave the
		// test with the registry still pointing at an importer that no longer exists.
		IModularFeatures::Get().UnregisterModularFeature(ITessaronVrmImporter::GetModularFeatureName(), &Importer);

		ASSERT_EQ(Importer.Sources.Num(), 1);
		EXPECT_EQ(Importer.Sources[0], Result.Files[0].Path);
		EXPECT_EQ(StandIn::GetGarbageCollectionCount(), Collections + 1);
		UTexture2D* Made = FindObject<UTexture2D>(nullptr, TEXT("/Game/ImportTests/Vrm/Avatar.Avatar"));
		ASSERT_NE(Made, nullptr);
		// What the importer made is stamped and saved even when it then fails.
		const std::string Saved = ReadText(Utf8(FPackageName::LongPackageNameToFilename(TEXT("/Game/ImportTests/Vrm/Avatar"), TEXT(".uasset"))));
		// The license text can get into the package just through the stamp, as the fake importer
		// never writes it.
		EXPECT_NE(Saved.find("VRoid-Hub"), std::string::npos);
		if (*Case.Error)
		{
			ASSERT_EQ(Job.Status, ETessaronAsyncJobStatus::Failed);
			EXPECT_EQ(Utf8(Job.Error), Case.Error);
			continue;
		}
		ASSERT_EQ(Job.Status, ETessaronAsyncJobStatus::Completed) << Utf8(Job.Error);
		EXPECT_EQ(Strings(Job.Result->GetArrayField(TEXT("imported_paths"))), std::vector<std::string> { "/Game/ImportTests/Vrm/Avatar.Avatar" });
		EXPECT_EQ(Utf8(Job.Result->GetStringField(TEXT("chosen_format"))), "vrm");
	}
}

// Tests of content that is already in package form and is copied into the project's content folder
// as files. These copies lie outside the work folder, so the fixture clears them itself, both
// before a test and after it.
class InstalledContentTest : public ImportByKindTest
{
protected:
	void SetUp() override
	{
		ImportByKindTest::SetUp();
		// The process id is part of the name, so two runs at the same time do not write into the
		// same pack folder.
		Pack = "FabTest" + std::to_string(::getpid());
		// A full path, since it is compared with the destinations of the recorded copies as text.
		Content = Utf8(FPaths::ConvertRelativePathToFull(FPaths::ProjectContentDir()));
		// Leftovers would change the outcome: a file that already exists is counted as skipped,
		// not as copied.
		Clean();
	}
	void TearDown() override
	{
		Clean();
		ImportByKindTest::TearDown();
	}
	// Removes what the tests may have put into the content folder, including the escape files that
	// a role leading out of its folder would have produced. Missing files are no error here.
	void Clean()
	{
		std::error_code Ignored;
		fs::remove_all(Content / Pack, Ignored);
		fs::remove_all(Content / "ImportTests" / "Fab", Ignored);
		fs::remove(Content / "escape.uasset", Ignored);
		fs::remove(Content.parent_path() / "escape.uasset", Ignored);
	}

	// Makes an installed build whose roles are the paths inside the content tree. The local file
	// is named by its index and the role's extension, such as install/0.umap, so the target path
	// can come from the role alone, and an odd role cannot affect where the source file is
	// written. The content repeats the role, which lets a test tell the copies apart.
	FAssetImportDownloadResult Installed(const char* Name, std::initializer_list<std::string> Roles)
	{
		FAssetImportDownloadResult Result;
		Result.bSuccess = true;
		Result.Kind = EAssetImportPayloadKind::UnrealContent;
		Result.Meta.Name = Str(Name);
		for (const std::string& Role : Roles)
		{
			Result.Files.Add({ Str(File("install/" + std::to_string(Result.Files.Num()) + fs::path(Role).extension().string(), "package " + Role)), Str(Role) });
		}
		return Result;
	}

	// Name of the top folder the copied pack gets in the content folder.
	std::string Pack;
	// Full path of the project's content folder, where /Game packages are stored.
	fs::path Content;
};

// Imports the same build twice with /Game as the destination. The first run has to copy both files
// to the paths their roles give, and the second must leave them alone while it still completes.
TEST_F(InstalledContentTest, CopiesIntoTheAuthoredLayoutAndKeepsWhatExists)
{
	const FAssetImportDownloadResult Result = Installed("Rocks", { Pack + "/Maps/Demo.umap", Pack + "/Meshes/SM_Rock.uasset" });
	// Clears the record, so that the count below starts with this import.
	StandIn::ResetRecordedFileCopies();
	const FTessaronAsyncJob First = Run(Result, "/Game", "fab-1");
	ASSERT_EQ(First.Status, ETessaronAsyncJobStatus::Completed) << Utf8(First.Error);
	// A pack's files may be hundreds of MB: they are copied on a worker while the editor goes on.
	int32 Copies = 0;
	for (const StandIn::FRecordedFileCopy& Copy : StandIn::GetRecordedFileCopies())
	{
		// Takes just the copies that go into this pack's folder, so others recorded in the
		// meantime do not count.
		if (Utf8(Copy.Destination).rfind((Content / Pack).string() + "/", 0) == 0)
		{
			++Copies;
			EXPECT_FALSE(Copy.bOnGameThread) << Utf8(Copy.Destination);
		}
	}
	EXPECT_EQ(Copies, 2);
	// There is no warning field, because the content keeps the paths it was authored with. The
	// next test moves it elsewhere and gets one.
	EXPECT_EQ(Keys(First.Result), "source,original_id,original_url,license,author,chosen_format,local_file,imported_paths,content_root,copied_files,existing_skipped");
	EXPECT_EQ(Utf8(First.Result->GetStringField(TEXT("content_root"))), "/Game");
	EXPECT_EQ(First.Result->GetIntegerField(TEXT("copied_files")), 2);
	// Package names without the object part: /Game/<pack>/Maps/Demo, not Demo.Demo as on the other
	// routes.
	EXPECT_EQ(Strings(First.Result->GetArrayField(TEXT("imported_paths"))),
		(std::vector<std::string> { "/Game/" + Pack + "/Maps/Demo", "/Game/" + Pack + "/Meshes/SM_Rock" }));
	EXPECT_EQ(ReadText(Content / Pack / "Meshes" / "SM_Rock.uasset"), "package " + Pack + "/Meshes/SM_Rock.uasset");

	// Changes one of the two copies, so that overwriting it could not go unnoticed.
	WriteText(Content / Pack / "Maps" / "Demo.umap", "edited in the project");
	const FTessaronAsyncJob Second = Run(Result, "/Game", "fab-1");
	ASSERT_EQ(Second.Status, ETessaronAsyncJobStatus::Completed) << Utf8(Second.Error);
	EXPECT_EQ(Second.Result->GetIntegerField(TEXT("copied_files")), 0);
	EXPECT_EQ(Second.Result->GetIntegerField(TEXT("existing_skipped")), 2);
	// The files that were skipped are still listed, so a caller gets the full set of assets
	// whether or not they had to be copied.
	EXPECT_EQ(Strings(Second.Result->GetArrayField(TEXT("imported_paths"))).size(), 2u);
	EXPECT_EQ(ReadText(Content / Pack / "Maps" / "Demo.umap"), "edited in the project") << "existing files are never overwritten";
}

// A destination other than /Game puts the pack in a folder named after it. The space and the
// exclamation mark of "Stylized Rocks!" are dropped, which gives StylizedRocks, and the roles keep
// their shape below it.
TEST_F(InstalledContentTest, ReRootsUnderAnotherDestinationWithAWarning)
{
	const FTessaronAsyncJob Job = Run(Installed("Stylized Rocks!", { "Meshes/SM_A.uasset", "Top.uasset" }), "/Game/ImportTests/Fab", "fab-2");
	ASSERT_EQ(Job.Status, ETessaronAsyncJobStatus::Completed) << Utf8(Job.Error);
	EXPECT_EQ(Keys(Job.Result),
		"source,original_id,original_url,license,author,chosen_format,local_file,imported_paths,warning,content_root,copied_files,existing_skipped");
	EXPECT_EQ(Utf8(Job.Result->GetStringField(TEXT("content_root"))), "/Game/ImportTests/Fab/StylizedRocks");
	// Just the beginning of the warning is compared, so the advice after it can be reworded
	// without touching the test.
	EXPECT_EQ(Utf8(Job.Result->GetStringField(TEXT("warning"))).rfind("Content re-rooted under /Game/ImportTests/Fab/StylizedRocks: packs hard-reference", 0), 0u);
	EXPECT_TRUE(fs::exists(Content / "ImportTests" / "Fab" / "StylizedRocks" / "Meshes" / "SM_A.uasset"));
	EXPECT_TRUE(fs::exists(Content / "ImportTests" / "Fab" / "StylizedRocks" / "Top.uasset"));
}

// Tries each role alone and then beside a good file, and at the end looks on disk for files that
// got out of their folder.
TEST_F(InstalledContentTest, RolesThatLeaveTheContentFolderAreBadPackagePaths)
{
	struct FCase
	{
		const char* Role;
	};
	// The rows cover parent steps at the start and behind a folder, an absolute path, a drive with
	// and without a slash, and parent steps written with backslashes.
	const FCase Cases[] = { { "../../escape.uasset" }, { "Meshes/../../../escape.uasset" }, { "/tmp/escape.uasset" }, { "C:/escape.uasset" },
		{ "Meshes\\..\\..\\..\\escape.uasset" }, { "C:escape.uasset" } };
	for (const FCase& Case : Cases)
	{
		SCOPED_TRACE(Case.Role);
		const FTessaronAsyncJob Alone = Run(Installed("Evil", { Case.Role }), "/Game/ImportTests/Fab", "fab-3");
		ASSERT_EQ(Alone.Status, ETessaronAsyncJobStatus::Failed);
		// With no other file to copy, the refusal of this one becomes the error of the whole job,
		// and it quotes the role as it was given.
		EXPECT_EQ(Utf8(Alone.Error), std::string("Fab content: nothing copied. First error: bad package path for ") + Case.Role);

		// Beside a good file the import completes and the bad one is still not written.
		const FTessaronAsyncJob Mixed = Run(Installed("Evil", { Case.Role, "Ok.uasset" }), "/Game/ImportTests/Fab", "fab-3");
		ASSERT_EQ(Mixed.Status, ETessaronAsyncJobStatus::Completed) << Utf8(Mixed.Error);
		// The sum is compared because the rows share one destination. The first row copies
		// Ok.uasset (1 + 0), and the later ones find it there and skip it (0 + 1). The bad role
		// adds to neither count.
		EXPECT_EQ(Mixed.Result->GetIntegerField(TEXT("copied_files")) + Mixed.Result->GetIntegerField(TEXT("existing_skipped")), 1);
	}
	EXPECT_FALSE(fs::exists(Content / "escape.uasset"));
	EXPECT_FALSE(fs::exists(Content.parent_path() / "escape.uasset"));
	// This is where the plain steps would lead: from ImportTests/Fab/Evil, "../../escape.uasset"
	// goes up twice and ends in ImportTests, and so does "Meshes/../../../escape.uasset".
	EXPECT_FALSE(fs::exists(Content / "ImportTests" / "escape.uasset"));
	EXPECT_FALSE(fs::exists("/tmp/escape.uasset"));

	// The role ends in a slash, so it names a folder and no file. Nothing is left to import, which
	// is reported in other words than a refused path.
	FAssetImportDownloadResult Nothing = Installed("Empty", { "Folder/" });
	const FTessaronAsyncJob Empty = Run(Nothing, "/Game/ImportTests/Fab", "fab-4");
	EXPECT_EQ(Utf8(Empty.Error), "Fab content: no importable files in the installed build.") << "a role without a base name is passed over";
}

// Feeds whole byte strings to the reader of HDR headers, without an import around it. Good headers
// must give the right size, and damaged ones must be refused with a message.
TEST(HdrImageHeaders, SizesAndRefusals)
{
	struct FCase
	{
		const char* Name;
		std::string Bytes;
		bool bRead;
		// The format the reader is expected to recognise. It is filled in for refused files too,
		// as long as their first bytes show the format, and stays empty for the PNG.
		const char* Extension;
		int32 Width;
		int32 Height;
	};
	std::string HugeExr = ExrBytes(1, 1);
	// The name, type and byte count of dataWindow take 17 + 4 = 21 bytes, and the smallest x and y
	// take 8 more, so the four bytes replaced are the largest x. It becomes 2147483647, and adding
	// one to get the width would overflow an int32.
	HugeExr.replace(HugeExr.find("dataWindow") + 21 + 8, 4, std::string("\xff\xff\xff\x7f", 4));
	std::string OverlongAttribute = ExrBytes(4, 4);
	// The search is given its length, 23, since the text has a zero byte in the middle. The byte
	// count of the attribute comes 24 bytes after the match; set to 2147483647 it points far past
	// the end of the data.
	OverlongAttribute.replace(OverlongAttribute.find("compression\0compression", 0, 23) + 24, 4, std::string("\xff\xff\xff\x7f", 4));
	// In the second row 6 by 3 pixels need 72 bytes, and the width must be found although x comes
	// first. The rows with a zero size and with two Y axes do have bytes after the header, so a
	// lack of pixels is not what gets them refused. The EXR cut at 30 bytes ends inside its first
	// attribute, which would reach to byte 32 with name and type alone.
	const FCase Cases[] = {
		{ "radiance", RadianceBytes(8, 4), true, "hdr", 8, 4 },
		{ "radiance, x first", "#?RGBE\n\n+X 6 -Y 3\n" + std::string(72, 'x'), true, "hdr", 6, 3 },
		{ "openexr", ExrBytes(32, 16), true, "exr", 32, 16 },
		{ "radiance without pixels", "#?RADIANCE\n\n-Y 2 +X 2\n", false, "hdr", 0, 0 },
		{ "radiance zero size", "#?RADIANCE\n\n-Y 0 +X 2\nxxxx", false, "hdr", 0, 0 },
		{ "radiance two Y axes", "#?RADIANCE\n\n-Y 2 +Y 2\nxxxx", false, "hdr", 0, 0 },
		{ "exr window past the limit", HugeExr, false, "exr", 0, 0 },
		{ "exr attribute past the end", OverlongAttribute, false, "exr", 0, 0 },
		{ "exr cut in its header", ExrBytes(4, 4).substr(0, 30), false, "exr", 0, 0 },
		{ "png", PngOf(3), false, "", 0, 0 },
	};
	for (const FCase& Case : Cases)
	{
		SCOPED_TRACE(Case.Name);
		TArray<uint8> Bytes;
		Bytes.Append(reinterpret_cast<const uint8*>(Case.Bytes.data()), int32(Case.Bytes.size()));
		StandIn::FImageFileInfo Info;
		FString Extension;
		FString Error;
		EXPECT_EQ(StandIn::ReadHdrImageFile(Bytes, Info, Extension, Error), Case.bRead) << Utf8(Error);
		// Checked for refused files as well: a damaged EXR is still known to be an EXR.
		EXPECT_EQ(Utf8(Extension), Case.Extension);
		if (Case.bRead)
		{
			EXPECT_EQ(Info.Width, Case.Width);
			EXPECT_EQ(Info.Height, Case.Height);
		}
		else
		{
			EXPECT_FALSE(Error.IsEmpty());
		}
	}
}

// First finds out under which name the sample's material or texture is made, then lets an asset of
// another source hold that name in a second folder and imports the model there twice.
TEST_F(ImportByKindTest, AModelsMaterialsAndTexturesNeverReplaceAnotherSourcesAssets)
{
	// The model's material and texture are named after it. An asset of another class that another source
	// made holds the material's name: the whole model takes the next free name and says so; the same address
	// again lands in that slot.
	fake_meshy::GlbSpec Spec;
	Spec.materials = 1;
	Spec.images = { { "image/png", PngOf(3), "base" } };
	FAssetImportDownloadResult Mesh;
	Mesh.bSuccess = true;
	Mesh.Kind = EAssetImportPayloadKind::Mesh;
	Mesh.Files.Add({ Str(File("url/Sofa.glb", fake_meshy::MakeGlb(Spec))), TEXT("mesh") });
	// The probe goes to a folder of its own, so that what it makes does not occupy names in the
	// folder of the real test.
	const FTessaronAsyncJob Probe = Run(Mesh, "/Game/ImportTests/SubProbe", "", 0, "url", "https://x.test/Sofa.glb");
	ASSERT_EQ(Probe.Status, ETessaronAsyncJobStatus::Completed) << Utf8(Probe.Error);
	// Ends up as the last name in the list that is not the mesh's own. Reading it from a result
	// keeps the test free of the importer's naming rule.
	std::string Held;
	for (const std::string& Path : Strings(Probe.Result->GetArrayField(TEXT("imported_paths"))))
	{
		const std::string Name = Utf8(FPackageName::GetShortName(FPackageName::ObjectPathToPackageName(Str(Path))));
		if (Name != "Sofa")
		{
			Held = Name;
		}
	}
	ASSERT_FALSE(Held.empty()) << "the sample makes a material or texture besides its mesh";

	const FString Folder = TEXT("/Game/ImportTests/SubHeld");
	const FString Other = Folder / Str(Held);
	// A static mesh is put where the model wants a material or a texture. The stamp below gives it
	// another source, and it is saved so that its file can be compared byte for byte.
	UPackage* Package = CreatePackage(*Other);
	UStaticMesh* Theirs = NewObject<UStaticMesh>(Package, FName(*FPackageName::GetShortName(Other)), RF_Public | RF_Standalone);
	TessaronAssetImport::StampImportMetadata(Theirs, TEXT("polyhaven"), TEXT("sofa"), TEXT("https://polyhaven.test/sofa"), TEXT("CC0"), TEXT("PH"));
	ASSERT_TRUE(TessaronAssetImport::SaveImportedAsset(Theirs));
	// The file of the held asset, read now and again after each import.
	const std::string TheirFile = Utf8(FPackageName::LongPackageNameToFilename(Other, FPackageName::GetAssetPackageExtension()));
	const std::string Before = ReadText(TheirFile);

	for (int Round = 0; Round < 2; ++Round)
	{
		SCOPED_TRACE(Round == 0 ? "first import" : "the same address again");
		const FTessaronAsyncJob Job = Run(Mesh, Utf8(Folder).c_str(), "", 0, "url", "https://x.test/Sofa.glb");
		ASSERT_EQ(Job.Status, ETessaronAsyncJobStatus::Completed) << Utf8(Job.Error);
		const std::vector<std::string> Paths = Strings(Job.Result->GetArrayField(TEXT("imported_paths")));
		// The model was called Sofa and nobody holds that name here, yet the mesh moves to Sofa_1,
		// because the model and its parts change names together.
		EXPECT_NE(std::find(Paths.begin(), Paths.end(), Utf8(Folder) + "/Sofa_1.Sofa_1"), Paths.end());
		for (const std::string& Path : Paths)
		{
			// The dot closes the name, so a path that merely starts the same way, such as one
			// ending in _1, does not count as a hit.
			EXPECT_EQ(Path.find(Utf8(Other) + "."), std::string::npos) << Path;
		}
		EXPECT_EQ(Job.Result->HasField(TEXT("renamed_assets")), true);
		EXPECT_EQ(ReadText(TheirFile), Before) << "the other source's asset is kept byte for byte";
		// Besides the file, the object itself is looked at: it must still be there and still be a
		// mesh, not a material made in its place.
		UObject* Kept = LoadObject<UObject>(nullptr, *(Other + TEXT(".") + FPackageName::GetShortName(Other)));
		ASSERT_NE(Kept, nullptr);
		EXPECT_TRUE(Kept->IsA<UStaticMesh>());
	}
}

// Runs two files that want the same texture name through a pack, with both listing orders and both
// kinds of picture, and imports each pack twice to see that the slots stay.
TEST_F(ImportByKindTest, AFileOfAPackNeverReplacesWhatAnotherFileOfItMade)
{
	// A model's own texture is named T_<model>_Tex0, and a picture beside it has that name too. Each keeps an
	// asset of its own whatever the file order, the result lists every asset once, and the same pack again
	// leaves each in its slot. Where the picture is the model's own (the same bytes), one asset stays.
	const std::string ModelsPicture = PngOf(3);
	const std::string UsersPicture = PngOf(200);
	// The image is called Tex0 inside the file, from which the importer makes T_<model>_Tex0, the
	// very name the picture file gets in each row.
	auto Model = [&ModelsPicture]()
	{
		fake_meshy::GlbSpec Spec;
		Spec.materials = 1;
		Spec.images = { { "image/png", ModelsPicture, "Tex0" } };
		return fake_meshy::MakeGlb(Spec);
	};
	struct FCase
	{
		const char* Name;
		std::string Stem;
		bool bModelFirst;
		std::string Picture;
		// The picture is the model's own: no second asset.
		bool bOnePicture;
	};
	const FCase Cases[] = {
		{ "the picture listed first", "Tree", false, UsersPicture, false },
		{ "the model listed first", "Tree", true, UsersPicture, false },
		{ "another model, listed first", "Bark", true, UsersPicture, false },
		{ "another model, listed last", "Bark", false, UsersPicture, false },
		{ "the model's own picture beside it, listed first", "Tree", false, ModelsPicture, true },
		{ "the model's own picture beside it, listed last", "Tree", true, ModelsPicture, true },
	};
	int32 Index = 0;
	for (const FCase& Case : Cases)
	{
		SCOPED_TRACE(Case.Name);
		// The same number goes into the source folder here and into the destination below, where
		// it is raised. Taking it after that point would pair a folder with the wrong row.
		const std::string Sub = "clash" + std::to_string(Index) + "/";
		const FString Mesh = Str(File(Sub + Case.Stem + ".glb", Model()));
		const FString Picture = Str(File(Sub + "T_" + Case.Stem + "_Tex0.png", Case.Picture));
		FAssetImportDownloadResult Pack;
		Pack.bSuccess = true;
		Pack.Kind = EAssetImportPayloadKind::Pack;
		Pack.Meta.Name = TEXT("Forest");
		// Path and role are switched by the same flag, so each file keeps its role whichever is
		// listed first.
		Pack.Files.Add({ Case.bModelFirst ? Mesh : Picture, Case.bModelFirst ? TEXT("mesh") : TEXT("texture") });
		Pack.Files.Add({ Case.bModelFirst ? Picture : Mesh, Case.bModelFirst ? TEXT("texture") : TEXT("mesh") });
		const std::string Destination = "/Game/ImportTests/Clash" + std::to_string(Index++);
		const std::string Folder = Destination + "/Forest/";
		auto Object = [&Folder](const std::string& Name) { return Folder + Name + "." + Name; };
		const std::string ModelsTexture = Object("T_" + Case.Stem + "_Tex0");
		const std::string UsersTexture = Object("T_" + Case.Stem + "_Tex0_1");
		// Returns the bytes of the picture a texture was made from, or an empty string when there
		// is no such texture. An absent asset thus fails the comparison with real PNG bytes
		// instead of crashing on a null pointer.
		auto PictureAt = [](const std::string& Path)
		{
			const UTexture2D* Texture = FindObject<UTexture2D>(nullptr, *Str(Path));
			const TArray<uint8> Bytes = Texture ? Texture->Source.GetStandInFile() : TArray<uint8>();
			return std::string(reinterpret_cast<const char*>(Bytes.GetData()), Bytes.Num());
		};

		std::vector<std::string> FirstPaths;
		for (int Round = 0; Round < 2; ++Round)
		{
			SCOPED_TRACE(Round == 0 ? "first import" : "the same pack again");
			const FTessaronAsyncJob Job = Run(Pack, Destination.c_str(), "", 0, "local_folder", "/work/forest");
			ASSERT_EQ(Job.Status, ETessaronAsyncJobStatus::Completed) << Utf8(Job.Error);
			std::vector<std::string> Paths = Strings(Job.Result->GetArrayField(TEXT("imported_paths")));
			// Sorting brings equal paths next to each other, which adjacent_find needs, and makes
			// the lists of the two rounds comparable.
			std::sort(Paths.begin(), Paths.end());
			const auto Twice = std::adjacent_find(Paths.begin(), Paths.end());
			// The message reads *Twice, which is valid because gtest evaluates it just when the
			// check fails, and then Twice is not the end.
			EXPECT_TRUE(Twice == Paths.end()) << "listed twice: " << *Twice;
			EXPECT_EQ(Job.Result->GetArrayField(TEXT("not_imported")).Num(), 0);
			EXPECT_NE(FindObject<UStaticMesh>(nullptr, *Str(Object(Case.Stem))), nullptr) << "the model keeps its own name";
			EXPECT_FALSE(FPackageName::DoesPackageExist(Str(Folder + Case.Stem + "_1")));
			EXPECT_EQ(PictureAt(ModelsTexture), ModelsPicture) << "the model's texture shows the model's picture";
			EXPECT_NE(std::find(Paths.begin(), Paths.end(), ModelsTexture), Paths.end());
			if (Case.bOnePicture)
			{
				EXPECT_EQ(FindObject<UObject>(nullptr, *Str(UsersTexture)), nullptr) << "one picture, one asset";
				// Looks for the package as well as the object, so a second copy that was saved but
				// is not in memory would be found too.
				EXPECT_FALSE(FPackageName::DoesPackageExist(Str(Folder + "T_" + Case.Stem + "_Tex0_1")));
			}
			else
			{
				EXPECT_EQ(PictureAt(UsersTexture), UsersPicture) << "the user's picture has an asset of its own";
				EXPECT_NE(std::find(Paths.begin(), Paths.end(), UsersTexture), Paths.end());
				EXPECT_TRUE(Job.Result->HasField(TEXT("renamed_assets"))) << "the result says the picture took another name";
			}
			// A further number would mean that the second round did not recognise its own assets
			// and went on to a new name.
			EXPECT_FALSE(FPackageName::DoesPackageExist(Str(Folder + "T_" + Case.Stem + "_Tex0_2")));
			if (Round == 0)
			{
				// Kept from the first round as the measure for the second.
				FirstPaths = Paths;
			}
			else
			{
				EXPECT_EQ(Paths, FirstPaths) << "each asset keeps its slot";
			}
		}
	}
}

// Each row is a small pack with the full outcome written out: the assets with their classes and
// the renames with their reasons. The pack is imported twice, and both rounds are held to the same
// lists, in the result, in memory and on disk.
TEST_F(ImportByKindTest, EveryModelOfAPackIsImportedWhateverNamesInsideTheirFilesTheyShare)
{
	// The engine names a model's materials and textures after the names inside the file, and the models of one
	// pack share them (a material "Wood", an atlas "colormap"). Every model is imported: a later model's shared
	// asset takes the next free name, never one kept for another model of the pack, and the result says which file
	// made the name; a model keeps its own name, whatever names inside another model's file hold; the same pack
	// again lands in the same slots, each rename saying the same. A file that wanted the name of another file of
	// the import says which file has it; and the ordinary cases of the importer's own naming are as before.
	const std::string Atlas = PngOf(3);
	const std::string Other = PngOf(200);
	// A model with one material and one picture. Without names taken from the file, they become
	// M_Tree_Material0 and T_Tree_Tex0 for a model called Tree.
	auto Tree = [&Atlas]() { return ModelWithNamedParts({ "Material0" }, { { "Tex0", Atlas } }); };
	// A model without materials and pictures, for rows in which the mesh's own name is all that
	// matters.
	const std::string Plain = ModelWithNamedParts({}, {});
	// The reason names the file that holds the wanted name, not the one that had to give way.
	auto ByModel = [](const std::string& File) { return ": the model " + File + " of this import made an asset of that name"; };
	using FFiles = std::vector<std::pair<std::string, std::string>>;
	struct FCase
	{
		const char* Name;
		// True gives the assets the names that stand inside the file, such as Wood. False uses the
		// importer's own scheme, which puts the model's name into them, as in M_Tree_Material0.
		bool bNamesFromFile;
		// The pack's files below its folder, in the order listed.
		FFiles Files;
		// Every asset the import keeps in the pack's folder, with its class.
		std::vector<std::pair<std::string, UClass*>> Assets;
		// renamed_assets, "wanted -> given: reason" below the folder, sorted.
		std::vector<std::string> Renames;
	};
	UClass* const Mesh = UStaticMesh::StaticClass();
	UClass* const Material = UMaterial::StaticClass();
	UClass* const Texture = UTexture2D::StaticClass();
	// A free name must also be clear of names other files of the pack will need. With the models
	// Rock_1, Rock_2 and Rock_3 sharing a material Rock, the second material skips to Rock_4 and
	// the third to Rock_5. In the Bush row the material Rock gives way to the model Rock.glb and
	// takes Rock_1, so Rock.png goes on to Rock_2.
	const FCase Cases[] = {
		{ "two models sharing a material and a picture", true,
			{ { "A.glb", ModelWithNamedParts({ "Wood", "Bark" }, { { "colormap", Atlas } }) },
				{ "B.glb", ModelWithNamedParts({ "Wood", "Leaf" }, { { "colormap", Atlas } }) } },
			{ { "A", Mesh }, { "Wood", Material }, { "Bark", Material }, { "colormap", Texture }, { "B", Mesh }, { "Wood_1", Material },
				{ "Leaf", Material }, { "colormap_1", Texture } },
			{ "Wood -> Wood_1" + ByModel("A.glb"), "colormap -> colormap_1" + ByModel("A.glb") } },
		{ "two models sharing a material and a picture, listed the other way round", true,
			{ { "B.glb", ModelWithNamedParts({ "Wood", "Leaf" }, { { "colormap", Atlas } }) },
				{ "A.glb", ModelWithNamedParts({ "Wood", "Bark" }, { { "colormap", Atlas } }) } },
			{ { "A", Mesh }, { "Wood", Material }, { "Bark", Material }, { "colormap", Texture }, { "B", Mesh }, { "Wood_1", Material },
				{ "Leaf", Material }, { "colormap_1", Texture } },
			{ "Wood -> Wood_1" + ByModel("A.glb"), "colormap -> colormap_1" + ByModel("A.glb") } },
		{ "three models sharing a material and a picture", true,
			{ { "A.glb", ModelWithNamedParts({ "Wood", "Bark" }, { { "colormap", Atlas } }) },
				{ "B.glb", ModelWithNamedParts({ "Wood", "Leaf" }, { { "colormap", Other } }) },
				{ "C.glb", ModelWithNamedParts({ "Moss", "Wood" }, { { "colormap", Atlas } }) } },
			{ { "A", Mesh }, { "Wood", Material }, { "Bark", Material }, { "colormap", Texture }, { "B", Mesh }, { "Wood_1", Material },
				{ "Leaf", Material }, { "colormap_1", Texture }, { "C", Mesh }, { "Moss", Material }, { "Wood_2", Material }, { "colormap_2", Texture } },
			{ "Wood -> Wood_1" + ByModel("A.glb"), "Wood -> Wood_2" + ByModel("A.glb"), "colormap -> colormap_1" + ByModel("A.glb"),
				"colormap -> colormap_2" + ByModel("A.glb") } },
		{ "models in sub-folders sharing a material", true,
			{ { "rocks/Rock.glb", ModelWithNamedParts({ "Stone" }, {}) }, { "walls/Wall.glb", ModelWithNamedParts({ "Stone" }, {}) } },
			{ { "Rock", Mesh }, { "Stone", Material }, { "Wall", Mesh }, { "Stone_1", Material } }, { "Stone -> Stone_1" + ByModel("Rock.glb") } },
		{ "a model and a picture of its name", false, { { "Rock.glb", Plain }, { "Rock.png", Other } }, { { "Rock", Mesh }, { "Rock_1", Texture } },
			{ "Rock -> Rock_1" + ByModel("Rock.glb") } },
		{ "a model and a picture of its name in other letter case", false, { { "Crate.glb", Plain }, { "crate.png", Other } },
			{ { "Crate", Mesh }, { "crate_1", Texture } }, { "crate -> crate_1" + ByModel("Crate.glb") } },
		{ "one model's name in two sub-folders", false, { { "a/Tree.glb", Tree() }, { "b/Tree.glb", Tree() } },
			{ { "Tree", Mesh }, { "M_Tree_Material0", Material }, { "T_Tree_Tex0", Texture }, { "Tree_1", Mesh }, { "M_Tree_1_Material0", Material },
				{ "T_Tree_1_Tex0", Texture } },
			{ "Tree -> Tree_1" + ByModel("Tree.glb") } },
		{ "one picture's name in two sub-folders", false, { { "a/Rock.png", Other }, { "b/Rock.png", Atlas } }, { { "Rock", Texture }, { "Rock_1", Texture } },
			{ "Rock -> Rock_1: the picture Rock.png of this import made an asset of that name" } },
		{ "a model and another picture of its texture's name", false, { { "Tree.glb", Tree() }, { "T_Tree_Tex0.png", Other } },
			{ { "Tree", Mesh }, { "M_Tree_Material0", Material }, { "T_Tree_Tex0", Texture }, { "T_Tree_Tex0_1", Texture } },
			{ "T_Tree_Tex0 -> T_Tree_Tex0_1" + ByModel("Tree.glb") } },
		{ "a model and its own picture", false, { { "Tree.glb", Tree() }, { "T_Tree_Tex0.png", Atlas } },
			{ { "Tree", Mesh }, { "M_Tree_Material0", Material }, { "T_Tree_Tex0", Texture } }, {} },
		{ "three models numbered like the material they share", true,
			{ { "Rock_1.glb", ModelWithNamedParts({ "Rock" }, { { "RockTex", Atlas } }) },
				{ "Rock_2.glb", ModelWithNamedParts({ "Rock" }, { { "RockTex", Atlas } }) },
				{ "Rock_3.glb", ModelWithNamedParts({ "Rock" }, { { "RockTex", Atlas } }) } },
			{ { "Rock_1", Mesh }, { "Rock", Material }, { "RockTex", Texture }, { "Rock_2", Mesh }, { "Rock_4", Material }, { "RockTex_1", Texture },
				{ "Rock_3", Mesh }, { "Rock_5", Material }, { "RockTex_2", Texture } },
			{ "Rock -> Rock_4" + ByModel("Rock_1.glb"), "Rock -> Rock_5" + ByModel("Rock_1.glb"), "RockTex -> RockTex_1" + ByModel("Rock_1.glb"),
				"RockTex -> RockTex_2" + ByModel("Rock_1.glb") } },
		{ "two models whose material and picture hold one model's name as a word", true,
			{ { "Alder.glb", ModelWithNamedParts({ "Tree_Bark" }, { { "Tree_Leaves", Atlas } }) },
				{ "Tree.glb", ModelWithNamedParts({ "Tree_Bark" }, { { "Tree_Leaves", Atlas } }) } },
			{ { "Alder", Mesh }, { "Tree_Bark", Material }, { "Tree_Leaves", Texture }, { "Tree", Mesh }, { "Tree_Bark_1", Material },
				{ "Tree_Leaves_1", Texture } },
			{ "Tree_Bark -> Tree_Bark_1" + ByModel("Alder.glb"), "Tree_Leaves -> Tree_Leaves_1" + ByModel("Alder.glb") } },
		{ "a model whose material has a later model's name", true,
			{ { "Alder.glb", ModelWithNamedParts({ "Tree" }, {}) }, { "Tree.glb", ModelWithNamedParts({ "Bark" }, {}) } },
			{ { "Alder", Mesh }, { "Tree_1", Material }, { "Tree", Mesh }, { "Bark", Material } },
			{ "Tree -> Tree_1: the name is kept for the model Tree.glb of this import" } },
		{ "a model whose material moves on to the slot given to another model's picture", true,
			{ { "Bush.glb", ModelWithNamedParts({ "Rock" }, {}) }, { "Rock.glb", ModelWithNamedParts({ "Stone" }, {}) }, { "Rock.png", Other } },
			{ { "Bush", Mesh }, { "Rock_1", Material }, { "Rock", Mesh }, { "Stone", Material }, { "Rock_2", Texture } },
			{ "Rock -> Rock_1: the name is kept for the model Rock.glb of this import", "Rock -> Rock_2" + ByModel("Rock.glb") } },
		{ "a model and another picture of its material's name", true,
			{ { "Crate.glb", ModelWithNamedParts({ "CrateMat" }, {}) }, { "CrateMat.png", Other } },
			{ { "Crate", Mesh }, { "CrateMat", Material }, { "CrateMat_1", Texture } }, { "CrateMat -> CrateMat_1" + ByModel("Crate.glb") } },
	};
	int32 Index = 0;
	for (const FCase& Case : Cases)
	{
		SCOPED_TRACE(Case.Name);
		// Lives until the end of the row, so both rounds run under the same naming.
		const FAssetNamesFromFile Naming(Case.bNamesFromFile);
		const std::string Sub = "shared" + std::to_string(Index) + "/";
		FAssetImportDownloadResult Pack;
		Pack.bSuccess = true;
		Pack.Kind = EAssetImportPayloadKind::Pack;
		Pack.Meta.Name = TEXT("Kit");
		for (const auto& [Name, Bytes] : Case.Files)
		{
			Pack.Files.Add({ Str(File(Sub + Name, Bytes)), fs::path(Name).extension() == ".glb" ? TEXT("mesh") : TEXT("texture") });
		}
		const std::string Destination = "/Game/ImportTests/Shared" + std::to_string(Index++);
		const std::string Folder = Destination + "/Kit/";
		auto Object = [&Folder](const std::string& Name) { return Folder + Name + "." + Name; };
		// Built from one table: the object paths the job must list, and the package files that
		// must lie in the folder.
		std::vector<std::string> Expected;
		std::vector<std::string> Files;
		for (const auto& [Name, Class] : Case.Assets)
		{
			Expected.push_back(Object(Name));
			Files.push_back(Name + ".uasset");
		}
		std::sort(Expected.begin(), Expected.end());
		std::sort(Files.begin(), Files.end());
		// The conversion works on package names, so a made-up package x in the folder is converted
		// and its file name cut off, which leaves the folder on disk.
		const fs::path OnDisk = Utf8(FPaths::GetPath(FPackageName::LongPackageNameToFilename(Str(Folder + "x"), FPackageName::GetAssetPackageExtension())));

		for (const char* Round : { "first import", "the same pack again" })
		{
			SCOPED_TRACE(Round);
			const FTessaronAsyncJob Job = Run(Pack, Destination.c_str(), "", 0, "local_folder", "/work/kit");
			ASSERT_EQ(Job.Status, ETessaronAsyncJobStatus::Completed) << Utf8(Job.Error);
			EXPECT_EQ(Job.Result->GetArrayField(TEXT("not_imported")).Num(), 0) << "every model is imported";
			std::vector<std::string> Paths = Strings(Job.Result->GetArrayField(TEXT("imported_paths")));
			std::sort(Paths.begin(), Paths.end());
			// Both lists are sorted, so the order of import is left open, but an asset too many,
			// too few or listed twice fails the row.
			EXPECT_EQ(Paths, Expected);
			for (const auto& [Name, Class] : Case.Assets)
			{
				// Found as a plain object first, so that the message can tell an asset of the
				// wrong class from one that is missing.
				const UObject* Asset = FindObject<UObject>(nullptr, *Str(Object(Name)));
				EXPECT_TRUE(Asset && Asset->IsA(Class)) << Name << " is " << (Asset ? Utf8(Asset->GetClass()->GetName()) : std::string("missing"));
			}
			std::vector<std::string> Written;
			// Listing the folder catches packages that the result does not mention, for example
			// one saved under a first name before the asset was moved to another.
			for (const auto& Entry : fs::directory_iterator(OnDisk))
			{
				Written.push_back(Entry.path().filename().string());
			}
			std::sort(Written.begin(), Written.end());
			EXPECT_EQ(Written, Files) << "each asset in its slot, nothing more";
			std::vector<std::string> Renames;
			const TArray<TSharedPtr<FJsonValue>>* Renamed = nullptr;
			// The field may be absent, as the model with its own picture needs no rename. The list
			// then stays empty and is compared with an empty expectation.
			if (Job.Result->TryGetArrayField(TEXT("renamed_assets"), Renamed))
			{
				for (const TSharedPtr<FJsonValue>& Entry : *Renamed)
				{
					const TSharedPtr<FJsonObject> Rename = Entry->AsObject();
					// Brings a rename into the form of the table, with the folder cut off, for
					// instance "Wood -> Wood_1: the model A.glb of this import made an asset of
					// that name".
					Renames.push_back(Utf8(FPackageName::GetShortName(Rename->GetStringField(TEXT("wanted")))) + " -> "
						+ Utf8(FPackageName::GetShortName(Rename->GetStringField(TEXT("given")))) + ": " + Utf8(Rename->GetStringField(TEXT("reason"))));
				}
			}
			// Sorted by bytes, which puts capitals ahead of small letters. The expected lists in
			// the table have to follow that: Wood stands before colormap.
			std::sort(Renames.begin(), Renames.end());
			EXPECT_EQ(Renames, Case.Renames);
		}
	}
}

// Calls IsPictureOfModel directly, with a model and a picture on disk for each row, and no import
// job.
TEST_F(ImportByKindTest, APictureIsAModelsOwnWhenItNamesTheFileOrHoldsItsBytes)
{
	// Whether a picture beside a model is one the model makes a texture of: an image whose uri names the file
	// (relative, escaped or in a sub-folder), or an image the model holds (its binary chunk, a data URI, a buffer
	// file) with exactly the picture's bytes. A buffer file counts only as a regular file inside the model's own
	// folder: a downloaded model may name any path, and a FIFO would hold the editor's thread for ever.
	const std::string Picture = "picture bytes 0123456789";
	// Differs from Picture in its last character and has the same length, so comparing sizes is
	// not enough to tell them apart.
	const std::string Other = "picture bytes 0123456780";
	auto Glb = [](const std::string& Bytes)
	{
		fake_meshy::GlbSpec Spec;
		Spec.images = { { "image/png", Bytes, "Tex0" } };
		return fake_meshy::MakeGlb(Spec);
	};
	// Writes a minimal .gltf text around a list of images. Extra is merged in at the top level and
	// is how buffers and buffer views are added.
	auto Gltf = [](const nlohmann::json& Images, const nlohmann::json& Extra = nlohmann::json::object())
	{
		nlohmann::json Document = { { "asset", { { "version", "2.0" } } }, { "images", Images } };
		Document.update(Extra);
		return Document.dump();
	};
	// A .gltf whose one image is the picture's bytes at Offset in the buffer file BufferUri names.
	auto GltfOfBin = [&](const std::string& BufferUri, size_t Offset = 4)
	{
		// The image refers to view 0, which takes Picture.size() bytes from Offset in the buffer.
		// The default of 4 steps over the word "head" that the small buffer files begin with.
		const nlohmann::json ViewOfBin = { { "bufferViews", { { { "buffer", 0 }, { "byteOffset", Offset }, { "byteLength", Picture.size() } } } },
			{ "buffers", { { { "uri", BufferUri }, { "byteLength", Picture.size() + Offset } } } } };
		return Gltf({ { { "bufferView", 0 } } }, ViewOfBin);
	};
	const std::string Base64 = Utf8(FBase64::Encode(reinterpret_cast<const uint8*>(Picture.data()), Picture.size()));
	// Holds the right bytes at the right place, but outside the model's folder, so a refusal can
	// come from its location alone.
	const std::string Elsewhere = File("elsewhere/data.bin", "head" + Picture);
	std::string Truncated = Glb(Picture);
	// A .glb starts with a 12-byte header and an 8-byte chunk header, so 30 bytes end ten bytes
	// into the JSON chunk.
	Truncated.resize(30);
	struct FCase
	{
		const char* Name;
		std::string ModelFile;
		std::string ModelBytes;
		std::string PictureFile;
		bool bOwn;
	};
	// The two views into large.bin differ by one byte. At 200000 the view is exactly the picture;
	// at 199999 it starts with an x and misses the last character. The rows on location name files
	// that hold the right bytes, so their path or link decides, while a path through bin and back
	// stays inside and is accepted.
	const FCase Cases[] = {
		{ "a .glb holding the picture's bytes", "m/Tree.glb", Glb(Picture), "m/T_Tree_Tex0.png", true },
		{ "a .glb holding other bytes of the same length", "m/Tree.glb", Glb(Other), "m/T_Tree_Tex0.png", false },
		{ "a .glb holding the picture and more", "m/Tree.glb", Glb(Picture + "x"), "m/T_Tree_Tex0.png", false },
		{ "a .gltf naming the file", "m/Tree.gltf", Gltf({ { { "uri", "T_Tree_Tex0.png" } } }), "m/T_Tree_Tex0.png", true },
		{ "a .gltf naming it escaped, in a sub-folder", "m/Tree.gltf", Gltf({ { { "uri", "tex/Bark%20Tex.png" } } }), "m/tex/Bark Tex.png", true },
		{ "a .gltf naming it from a sub-folder", "m/sub/Tree.gltf", Gltf({ { { "uri", "../T_Tree_Tex0.png" } } }), "m/T_Tree_Tex0.png", true },
		{ "a .gltf naming another file", "m/Tree.gltf", Gltf({ { { "uri", "T_Other.png" } } }), "m/T_Tree_Tex0.png", false },
		{ "a .gltf holding the bytes in a data URI", "m/Tree.gltf", Gltf({ { { "uri", "data:image/png;base64," + Base64 } } }), "m/T_Tree_Tex0.png", true },
		{ "a .gltf holding the bytes in its buffer file", "m/Tree.gltf", GltfOfBin("data.bin"), "m/T_Tree_Tex0.png", true },
		{ "a view far into its buffer file", "m/Tree.gltf", GltfOfBin("large.bin", 200000), "m/T_Tree_Tex0.png", true },
		{ "a view far into its buffer file, of other bytes", "m/Tree.gltf", GltfOfBin("large.bin", 199999), "m/T_Tree_Tex0.png", false },
		{ "a buffer file in a sub-folder", "m/Tree.gltf", GltfOfBin("bin/data.bin"), "m/T_Tree_Tex0.png", true },
		{ "a buffer file named through a sub-folder and back", "m/Tree.gltf", GltfOfBin("bin/../data.bin"), "m/T_Tree_Tex0.png", true },
		{ "a buffer file reached through a link inside the folder", "m/Tree.gltf", GltfOfBin("inner.bin"), "m/T_Tree_Tex0.png", true },
		{ "a buffer file named by an absolute path", "m/Tree.gltf", GltfOfBin(Elsewhere), "m/T_Tree_Tex0.png", false },
		{ "a buffer file above the model's folder", "m/Tree.gltf", GltfOfBin("../outside.bin"), "m/T_Tree_Tex0.png", false },
		{ "a buffer file above the model's folder, escaped", "m/Tree.gltf", GltfOfBin("%2E%2E/outside.bin"), "m/T_Tree_Tex0.png", false },
		{ "a buffer file linked to one outside the folder", "m/Tree.gltf", GltfOfBin("link.bin"), "m/T_Tree_Tex0.png", false },
		{ "a buffer file that is a FIFO", "m/Tree.gltf", GltfOfBin("pipe.bin"), "m/T_Tree_Tex0.png", false },
		{ "a damaged .glb", "m/Tree.glb", Truncated, "m/T_Tree_Tex0.png", false },
		{ "an .fbx", "m/Tree.fbx", fake_meshy::MakeAsciiFbx(2, false, {}), "m/T_Tree_Tex0.png", false },
	};
	int32 Index = 0;
	for (const FCase& Case : Cases)
	{
		SCOPED_TRACE(Case.Name);
		const std::string Sub = "own" + std::to_string(Index++) + "/";
		const std::string Model = File(Sub + Case.ModelFile, Case.ModelBytes);
		const std::string Beside = File(Sub + Case.PictureFile, Picture);
		// Every row gets the full set of buffer files, whether it uses them or not. A row that
		// expects false is then refused by a rule, not because its file happens to be missing.
		File(Sub + "m/data.bin", "head" + Picture);
		File(Sub + "m/bin/data.bin", "head" + Picture);
		// The picture starts right after the 200000 filler bytes, at the offset the row gives.
		File(Sub + "m/large.bin", std::string(200000, 'x') + Picture);
		File(Sub + "outside.bin", "head" + Picture);
		const fs::path Pipe = Work / Sub / "m/pipe.bin";
		// Made after the files above, since mkfifo creates no folders and needs m to be there.
		ASSERT_EQ(::mkfifo(Pipe.c_str(), 0600), 0);
		// A link's target is relative to the folder the link lies in, so this one leads from m up
		// to outside.bin, while the next stays inside m.
		fs::create_symlink("../outside.bin", Work / Sub / "m/link.bin");
		fs::create_symlink("data.bin", Work / Sub / "m/inner.bin");

		// On a thread of its own, waited for with a generous bound: a call held on the FIFO fails the row
		// instead of hanging the suite.
		std::promise<bool> Answer;
		std::future<bool> Answered = Answer.get_future();
		// The lambda holds references to Answer, Model, Beside and to the row, so the thread has
		// to be joined before the row ends.
		std::thread Call([&] { Answer.set_value(TessaronAssetImport::IsPictureOfModel(Str(Model), Str(Beside))); });
		if (Answered.wait_for(std::chrono::seconds(60)) != std::future_status::ready)
		{
			ADD_FAILURE() << "the call did not return: it waits on the FIFO";
			// A reader blocked on opening a FIFO goes on once a writer opens it, and closing the
			// writer gives it the end of the file. O_NONBLOCK keeps this thread from waiting in
			// its turn: if nobody is reading, the open fails and nothing needs closing.
			const int Writer = ::open(Pipe.c_str(), O_WRONLY | O_NONBLOCK);
			if (Writer >= 0)
			{
				::close(Writer);
			}
		}
		// Needed on both paths, since destroying a thread that was not joined ends the process.
		// After it the answer is set, so get() below does not wait.
		Call.join();
		EXPECT_EQ(Answered.get(), Case.bOwn);
	}
	// The model is sound and holds the picture's bytes, but the picture file was never written, so
	// there is nothing to compare them with.
	EXPECT_FALSE(TessaronAssetImport::IsPictureOfModel(Str(File("gone/Tree.glb", Glb(Picture))), Str((Work / "gone" / "missing.png").string())))
		<< "a picture that cannot be read is no model's";
}
