// What every Blender action shares: the forwarded keys, the timeout, inputs turned into local files (and kept
// inside the project), the import options, and the imports of meshes and baked textures into the project.
#include "pipeline_fixture.h"

#include "BlenderActionUtils.h"
#include "EditorFramework/AssetImportData.h"
#include "Engine/Texture2D.h"
#include "HAL/PlatformProcess.h"
#include "Misc/PackageName.h"
#include "Misc/Paths.h"
#include "StandIn/MediaFiles.h"
#include "TessaronImportNames.h"
#include "UObject/Package.h"
#include "UObject/SavePackage.h"
#include "UObject/UObjectGlobals.h"

#include <stdlib.h>

#include <fstream>
#include <iterator>

namespace
{
	using namespace BlenderTest;

	// Strips Root from the front of Path, and returns a path that is not below Root unchanged. The
	// slash belongs to the comparison: with Root /j/a, the path /j/a/x becomes x, while /j/ab/x
	// stays as it is.
	std::string Relative(const std::string& Path, const std::string& Root)
	{
		return Path.rfind(Root + "/", 0) == 0 ? Path.substr(Root.size() + 1) : Path;
	}

	TEST(BlenderActionUtils, FilterForwardedParamsWithholdsTheEditorsKeysInAnyLetterCase)
	{
		struct FCase
		{
			const char* Name;
			const char* Params;
			const char* Forwarded;
		};
		// Only keys at the top level are withheld: the destination nested under inputs in the
		// second row goes through. The comparison is on the JSON text, so the remaining keys must
		// also keep their order.
		const FCase Cases[] = {
			{"every consumed key, mixed case",
				"{\"input\":\"a.obj\",\"Timeout_S\":5,\"DEBUG\":true,\"destination\":\"/Game/X\",\"Then_Import\":false,\"ratio\":0.5,"
				"\"_tessaron_session_id\":\"s\",\"MATERIAL_IMPORT\":\"skip\",\"Auto_Launch\":true,\"replace_existing\":true,\"Destination_Name\":\"n\"}",
				"{\"input\":\"a.obj\",\"ratio\":0.5}"},
			{"unknown keys go through unchanged", "{\"code\":\"x\",\"inputs\":{\"destination\":1}}", "{\"code\":\"x\",\"inputs\":{\"destination\":1}}"},
			{"nothing", "{}", "{}"},
		};
		for (const FCase& Case : Cases)
		{
			SCOPED_TRACE(Case.Name);
			EXPECT_EQ(Text(BlenderActionUtils::FilterForwardedParams(Json(Case.Params))), Case.Forwarded);
		}
		// No parameters at all give an empty object, not null, so the result can be used without a
		// check.
		EXPECT_EQ(Text(BlenderActionUtils::FilterForwardedParams(nullptr)), "{}");
	}

	TEST(BlenderActionUtils, GetTimeoutSecondsClampsToOneAndTheActionsCeiling)
	{
		struct FCase
		{
			const char* Params;
			double Expected;
		};
		// Called with a default of 3600 and a ceiling of 14400. Numbers are clamped into 1 to
		// 14400, so 0 and -20 both give 1 and 99999 gives 14400. A missing value, or one that is
		// not a number such as the string "30", gives the default.
		const FCase Cases[] = {
			{"{}", 3600.0},
			{"{\"timeout_s\":0}", 1.0},
			{"{\"timeout_s\":-20}", 1.0},
			{"{\"timeout_s\":99999}", 14400.0},
			{"{\"timeout_s\":12.5}", 12.5},
			{"{\"timeout_s\":\"30\"}", 3600.0},
		};
		for (const FCase& Case : Cases)
		{
			SCOPED_TRACE(Case.Params);
			EXPECT_DOUBLE_EQ(BlenderActionUtils::GetTimeoutSeconds(Json(Case.Params), 3600.0, 14400.0), Case.Expected);
		}
		EXPECT_DOUBLE_EQ(BlenderActionUtils::GetTimeoutSeconds(nullptr, 300.0, 1800.0), 300.0);
	}

	TEST(BlenderActionUtils, ParseImportOptions)
	{
		struct FCase
		{
			const char* Name;
			const char* Params;
			const char* Options; // "<null>" for no import
		};
		// Without a usable then_import object, just the known import keys are copied, so ratio is
		// dropped, and they come out in a fixed order whatever the order of the request. An object
		// that has its own destination replaces the outer keys completely: /Game/B is used and
		// nothing of /Game/A is merged in.
		const FCase Cases[] = {
			{"no destination", "{\"input\":\"a\"}", "<null>"},
			{"empty destination", "{\"destination\":\"\"}", "<null>"},
			{"destination alone", "{\"destination\":\"/Game/A\",\"ratio\":1}", "{\"destination\":\"/Game/A\"}"},
			{"the import keys are copied as given",
				"{\"destination\":\"/Game/A\",\"material_import\":\"skip\",\"destination_name\":\"N\",\"replace_existing\":false}",
				"{\"destination\":\"/Game/A\",\"destination_name\":\"N\",\"replace_existing\":false,\"material_import\":\"skip\"}"},
			{"then_import false wins over destination", "{\"destination\":\"/Game/A\",\"then_import\":false}", "<null>"},
			{"then_import true changes nothing", "{\"destination\":\"/Game/A\",\"then_import\":true}", "{\"destination\":\"/Game/A\"}"},
			{"a then_import object is passed whole", "{\"destination\":\"/Game/A\",\"then_import\":{\"destination\":\"/Game/B\",\"lod\":2}}",
				"{\"destination\":\"/Game/B\",\"lod\":2}"},
			{"a then_import object without destination is ignored", "{\"destination\":\"/Game/A\",\"then_import\":{\"lod\":2}}",
				"{\"destination\":\"/Game/A\"}"},
		};
		for (const FCase& Case : Cases)
		{
			SCOPED_TRACE(Case.Name);
			EXPECT_EQ(Text(BlenderActionUtils::ParseImportOptions(Json(Case.Params))), Case.Options);
		}
	}

	TEST(BlenderActionUtils, TheImportRequestListsTheFilesThenTheOptions)
	{
		struct FCase
		{
			const char* Name;
			TArray<FString> Files;
			const char* Options;
			bool bSkeletal;
			const char* Request;
		};
		// The list of files is written first and the options are laid over it, which is why a
		// files member among the options wins. The replace_existing default is added only where
		// the options leave it out, and import_as_skeletal appears only when the flag is set.
		const FCase Cases[] = {
			{"replace_existing defaults to true", {TEXT("/j/a.fbx")}, "{\"destination\":\"/Game/A\"}", false,
				"{\"files\":[\"/j/a.fbx\"],\"destination\":\"/Game/A\",\"replace_existing\":true}"},
			{"the caller's replace_existing stays, skeletal is added", {TEXT("/j/a.fbx"), TEXT("/j/b.fbx")},
				"{\"destination\":\"/Game/A\",\"replace_existing\":false}", true,
				"{\"files\":[\"/j/a.fbx\",\"/j/b.fbx\"],\"destination\":\"/Game/A\",\"replace_existing\":false,\"import_as_skeletal\":true}"},
			{"a files member of the options replaces the list", {TEXT("/j/a.fbx")}, "{\"files\":[\"/x.obj\"],\"destination\":\"/Game/A\"}", false,
				"{\"files\":[\"/x.obj\"],\"destination\":\"/Game/A\",\"replace_existing\":true}"},
		};
		for (const FCase& Case : Cases)
		{
			SCOPED_TRACE(Case.Name);
			EXPECT_EQ(Text(BlenderActionUtils::BuildImportRequest(Case.Files, Json(Case.Options), Case.bSkeletal)), Case.Request);
		}
	}

	// A fresh folder in the engine's base folder (the test's working folder), removed at the end.
	struct FBaseDirFolder
	{
		// Stays empty when the folder could not be created; the test that uses it asserts on that
		// before it writes anything.
		std::string Path;
		FBaseDirFolder()
		{
			std::string Template = (std::filesystem::path(U8(FPlatformProcess::BaseDir())) / "dravik-resolve-XXXXXX").string();
			// mkdtemp overwrites the six X characters in place, so it needs the string's own
			// writable buffer, and Template holds the real name afterwards.
			if (mkdtemp(Template.data()))
			{
				Path = Template;
			}
		}
		~FBaseDirFolder()
		{
			// The overload with an error code keeps a failed removal from throwing out of the
			// destructor, which would end the program.
			std::error_code Ignored;
			std::filesystem::remove_all(Path, Ignored);
		}
	};

	class FActionUtilsTest : public FPipelineTest
	{
	protected:
		// A small PNG as Blender's bake writes it, under Saved/bake/.
		std::string BakedPng(const std::string& Name)
		{
			TArray<uint8> Rgba;
			// Two by two pixels of four channels, 16 bytes, each at the middle value 128.
			Rgba.Init(128, 2 * 2 * 4);
			const TArray<uint8> Png = StandIn::EncodePng(2, 2, Rgba);
			// The length is passed along because PNG data contains zero bytes, at which a string
			// built from the pointer alone would end.
			return ProjectFile("Saved/bake/" + Name, std::string(reinterpret_cast<const char*>(Png.GetData()), Png.Num()));
		}
	};

	TEST_F(FActionUtilsTest, ResolveInputsGivesLocalFilesInsideTheProject)
	{
		// Two assets with the same name in different folders, so that their exports compete for
		// one file name in the job folder.
		MakeMeshAsset(TEXT("/Game/ResolveA/SM_Box"));
		MakeMeshAsset(TEXT("/Game/ResolveB/SM_Box"));
		const std::string Rock = ProjectFile("SourceArt/Rock.obj", BoxObj);
		const std::string Outside = Temp.Path("Outside/x.obj");
		std::filesystem::create_directories(Temp.Path("Outside"));
		OsTest::WriteBytes(Outside, BoxObj);
		// Two kinds of link are planted. This one is a folder on the way to a file, which is
		// accepted; the next sits at the file's own name and is refused, although both lead to the
		// same file outside.
		std::filesystem::create_directory_symlink(Temp.Path("Outside"), ProjectDir + "/Linked");
		std::filesystem::create_symlink(Outside, ProjectDir + "/SourceArt/Planted.obj");
		const std::string Root = U8(FPaths::ConvertRelativePathToFull(FPaths::ProjectDir()));
		// A file only the engine's base folder has at this relative name. (A path from the base folder back to a
		// project file is no test: past the root its dot-dots may land on that same file from the project too.)
		const FBaseDirFolder BaseOnly;
		ASSERT_FALSE(BaseOnly.Path.empty());
		OsTest::WriteBytes(BaseOnly.Path + "/Rock.obj", BoxObj);
		const std::string FromBase = std::filesystem::path(BaseOnly.Path).filename().string() + "/Rock.obj";
		// Root ends in a slash that the message leaves out, so its last character is cut.
		const std::string Confined = "is not inside the project folder " + Root.substr(0, Root.size() - 1);

		struct FCase
		{
			const char* Name;
			std::string Params;
			bool bRequired;
			std::vector<std::string> Files; // "in/..." are under the job folder
			std::string Error;              // a part of the message when it fails
		};
		// Being inside the project is decided before existence: a missing file outside gets the
		// Confined message, a missing one inside gets "input not found". In the dot-dot row, the
		// first step only undoes SourceArt and the next two climb out of the project. The later
		// row enters Linked and steps back twice, which also ends outside, so going through the
		// linked folder gains nothing.
		const std::vector<FCase> Cases = {
			{"an asset is exported under its own name", "{\"input\":\"/Game/ResolveA/SM_Box\"}", true, {"in/SM_Box.glb"}, ""},
			{"an object path works as well", "{\"input\":\"/Game/ResolveA/SM_Box.SM_Box\"}", true, {"in/SM_Box.glb"}, ""},
			{"two assets of one name keep apart", "{\"input\":[\"/Game/ResolveA/SM_Box\",\"/Game/ResolveB/SM_Box\"]}", true,
				{"in/SM_Box.glb", "in/SM_Box_2.glb"}, ""},
			{"empty and non-string members are skipped", "{\"input\":[\"\",5,null,\"" + Rock + "\"]}", true, {Rock}, ""},
			{"only skipped members count as none", "{\"input\":[\"\",5]}", true, {},
				"'input' is required: a mesh file path, a UE asset path (/Game/...), or a list of them"},
			{"an optional input may be left out", "{}", false, {}, ""},
			{"an asset that does not load", "{\"input\":\"/Game/Missing\"}", true, {}, "could not load asset /Game/Missing"},
			{"a file that is not there", "{\"input\":\"" + ProjectDir + "/nope.obj\"}", true, {},
				"input not found: " + ProjectDir + "/nope.obj (neither a file nor an existing UE asset)"},
			{"relative paths count from the project folder", "{\"input\":\"SourceArt/Rock.obj\"}", true, {Rock}, ""},
			{"not from the engine's base folder", "{\"input\":\"" + FromBase + "\"}", true, {}, "input not found: " + FromBase},
			{"a missing file inside the project", "{\"input\":\"SourceArt/Nope.obj\"}", true, {}, "input not found: SourceArt/Nope.obj"},
			{"a file outside the project", "{\"input\":\"" + Outside + "\"}", true, {}, Confined},
			{"a missing file outside the project", "{\"input\":\"" + Temp.Path("Outside/nope.obj") + "\"}", true, {}, Confined},
			{"dot-dot out of the project", "{\"input\":\"" + ProjectDir + "/SourceArt/../../../Outside/x.obj\"}", true, {}, Confined},
			// A folder the user linked into the project is the project's, wherever it leads.
			{"a folder the user linked elsewhere", "{\"input\":\"" + ProjectDir + "/Linked/x.obj\"}", true, {ProjectDir + "/Linked/x.obj"}, ""},
			{"dot-dot out through the linked folder", "{\"input\":\"Linked/../../Outside/x.obj\"}", true, {}, Confined},
			{"a link at the file's own name", "{\"input\":\"SourceArt/Planted.obj\"}", true, {},
				"'SourceArt/Planted.obj' names the symbolic link '" + ProjectDir + "/SourceArt/Planted.obj'; a path a client names may lead through folders "
				"the user linked, but never through a link at its own name"},
		};
		for (const FCase& Case : Cases)
		{
			SCOPED_TRACE(Case.Name);
			// Each case gets a job folder of its own. In a shared one, the SM_Box.glb of an
			// earlier case would already be there and the expected names could turn into
			// SM_Box_2.glb.
			const FString JobDir = BlenderActionUtils::MakeJobDir(TEXT("resolve"));
			TArray<FString> Files;
			FString Error;
			const bool bOk = BlenderActionUtils::ResolveInputs(Json(Case.Params.c_str()), TEXT("input"), JobDir, Case.bRequired, Files, Error);
			EXPECT_EQ(bOk, Case.Error.empty()) << U8(Error);
			if (!Case.Error.empty())
			{
				EXPECT_NE(U8(Error).find(Case.Error), std::string::npos) << U8(Error);
				continue;
			}
			std::vector<std::string> Got;
			for (const FString& File : Files)
			{
				// Exports lose the job folder's prefix and read in/SM_Box.glb, because the
				// folder's name differs from run to run. Files that were already local, such as
				// Rock, lie elsewhere and stay absolute.
				Got.push_back(Relative(U8(File), U8(JobDir)));
				// The check follows links, so it also holds for the file reached through the
				// Linked folder.
				EXPECT_TRUE(std::filesystem::is_regular_file(U8(File))) << U8(File);
			}
			EXPECT_EQ(Got, Case.Files);
		}
	}

	// Outside the project the answer is the same whether or not the file is there: an agent cannot probe the disk.
	TEST_F(FActionUtilsTest, PathsOutsideTheProjectGetOneAnswerWhetherOrNotTheFileExists)
	{
		std::filesystem::create_directories(Temp.Path("Outside"));
		OsTest::WriteBytes(Temp.Path("Outside/there.obj"), BoxObj);
		const std::string Root = U8(FPaths::ConvertRelativePathToFull(FPaths::ProjectDir()));
		const std::string Tail = " is not inside the project folder " + Root.substr(0, Root.size() - 1);
		struct FCase
		{
			std::string There;
			std::string Missing;
		};
		// Three spellings of places outside: a plain absolute path, an absolute path that leaves
		// the project by dot-dot, and a relative path counted from the project folder.
		const FCase Cases[] = {
			{Temp.Path("Outside/there.obj"), Temp.Path("Outside/missing.obj")},
			{ProjectDir + "/../../Outside/there.obj", ProjectDir + "/../../Outside/missing.obj"},
			{"../../Outside/there.obj", "../../Outside/missing.obj"},
		};
		for (const FCase& Case : Cases)
		{
			SCOPED_TRACE(Case.There);
			std::string Errors[2];
			for (int32 Which = 0; Which < 2; ++Which)
			{
				const std::string& Path = Which == 0 ? Case.There : Case.Missing;
				TArray<FString> Files;
				FString Error;
				EXPECT_FALSE(BlenderActionUtils::ResolveInputs(Json(("{\"input\":\"" + Path + "\"}").c_str()), TEXT("input"),
					BlenderActionUtils::MakeJobDir(TEXT("resolve")), true, Files, Error));
				// The message repeats the path as the client wrote it, not the resolved one, so it
				// gives away nothing about where the path leads.
				EXPECT_EQ(U8(Error), Path + Tail + " (after resolving ..); Blender reads and writes files only there");
				// The two paths differ by their file names, so the path is cut off the front and
				// only the wording after it is compared.
				Errors[Which] = U8(Error).substr(Path.size());
			}
			EXPECT_EQ(Errors[0], Errors[1]);
		}
	}

	TEST_F(FActionUtilsTest, JobFoldersAreNamedAfterTheActionUnderSaved)
	{
		const std::string Dir = U8(BlenderActionUtils::MakeJobDir(TEXT("analyze_mesh")));
		const std::string Jobs = ProjectDir + "/Saved/Dravik/Blender/jobs/";
		ASSERT_EQ(Dir.rfind(Jobs, 0), 0u) << Dir;
		const std::string Name = Dir.substr(Jobs.size());
		// analyze_mesh_YYYYmmdd_HHMMSS_XXXXXX
		EXPECT_EQ(Name.size(), std::string("analyze_mesh_20260101_120000_ABCDEF").size()) << Name;
		EXPECT_EQ(Name.rfind("analyze_mesh_", 0), 0u);
		EXPECT_TRUE(std::filesystem::is_directory(Dir));
		// Two calls can fall into the same second, so the ending has to keep the folders apart.
		EXPECT_NE(Dir, U8(BlenderActionUtils::MakeJobDir(TEXT("analyze_mesh"))));
	}

	TEST_F(FActionUtilsTest, ImportMeshesRunsMeshImportAndPointsExistingAssetsAtTheNewFile)
	{
		const std::string First = ProjectFile("Saved/one/Crate.obj", BoxObj);
		TSharedPtr<FJsonObject> Result;
		FString Error;
		ASSERT_TRUE(BlenderActionUtils::ImportMeshes({F(First)}, Json("{\"destination\":\"/Game/Imported\"}"), false, Result, Error)) << U8(Error);
		// The whole reply is compared, with object paths in Package.Asset form. The box has six
		// faces of two triangles each, which gives the 12.
		EXPECT_EQ(Text(Result), "{\"asset_paths\":[\"/Game/Imported/Crate.Crate\"],\"files\":[{\"file\":\"" + First
									+ "\",\"assets\":[{\"path\":\"/Game/Imported/Crate.Crate\",\"class\":\"StaticMesh\",\"triangles\":12}]}]}");
		UStaticMesh* Crate = FindObject<UStaticMesh>(nullptr, TEXT("/Game/Imported/Crate.Crate"));
		ASSERT_NE(Crate, nullptr);
		ASSERT_NE(Crate->AssetImportData, nullptr);
		// The pointer to the first import's record is kept so that the second import's effect on
		// that very record can be checked after the asset has been replaced.
		UAssetImportData* OldRecord = Crate->AssetImportData;
		EXPECT_EQ(OldRecord->GetStandInUpdateCount(), 1);

		// A second result of the same name: the existing asset learns its new source before it is replaced,
		// once per candidate path (asset name and base name are the same here).
		const std::string Second = ProjectFile("Saved/two/Crate.obj", BoxObj);
		ASSERT_TRUE(BlenderActionUtils::ImportMeshes({F(Second)}, Json("{\"destination\":\"/Game/Imported\"}"), false, Result, Error)) << U8(Error);
		EXPECT_EQ(U8(OldRecord->GetFirstFilename()), Second);
		// One update from the first import plus two from the second, one for each candidate path,
		// although both name the same asset here.
		EXPECT_EQ(OldRecord->GetStandInUpdateCount(), 3);
		const TArray<FString> Requests = StandIn::MeshImport::GetRequests();
		ASSERT_EQ(Requests.Num(), 2);
		// The caller gave just a destination; replace_existing was filled in on the way to the
		// import tool.
		EXPECT_EQ(U8(Requests[1]), "{\"files\":[\"" + Second + "\"],\"destination\":\"/Game/Imported\",\"replace_existing\":true}");

		// With the import tool gone the call must return false, and its error must open with the
		// step that failed.
		StandIn::MeshImport::Unregister();
		EXPECT_FALSE(BlenderActionUtils::ImportMeshes({F(Second)}, Json("{\"destination\":\"/Game/Imported\"}"), false, Result, Error));
		EXPECT_EQ(U8(Error).rfind("import into Unreal failed: ", 0), 0u) << U8(Error);
	}

	TEST_F(FActionUtilsTest, BakedTexturesGetTheirRolesSettings)
	{
		const std::string Normal = BakedPng("T_Rock_normal.png");
		const std::string Ao = BakedPng("T_Rock_ao.png");
		const std::string Color = BakedPng("T_Rock_base_color.png");
		const std::string Broken = ProjectFile("Saved/bake/T_Rock_roughness.png", "not a png");

		TArray<FString> Paths;
		FString Warning;
		// Roles match in any letter case: Normal and AO are used here, normal further down.
		ASSERT_TRUE(BlenderActionUtils::ImportBakedTextures(
			{{TEXT("Normal"), F(Normal)}, {TEXT("AO"), F(Ao)}, {TEXT("base_color"), F(Color)}}, TEXT("/Game/Baked"), Paths, Warning));
		EXPECT_EQ(U8(Warning), "");
		ASSERT_EQ(Paths.Num(), 3);
		struct FExpect
		{
			const TCHAR* Path;
			TextureCompressionSettings Compression;
			bool bSRGB;
		};
		// Normals and occlusion are data, not colours, so sRGB is off for them; decoding them as
		// sRGB would bend the values. The base colour is a picture and keeps it on.
		const FExpect Expected[] = {
			{TEXT("/Game/Baked/T_Rock_normal.T_Rock_normal"), TC_Normalmap, false},
			{TEXT("/Game/Baked/T_Rock_ao.T_Rock_ao"), TC_Masks, false},
			{TEXT("/Game/Baked/T_Rock_base_color.T_Rock_base_color"), TC_Default, true},
		};
		for (int32 Index = 0; Index < 3; ++Index)
		{
			SCOPED_TRACE(U8(Expected[Index].Path));
			EXPECT_EQ(U8(Paths[Index]), U8(Expected[Index].Path));
			// FindObject looks only at objects in memory and loads nothing, so a hit shows that
			// the import itself created the texture.
			const UTexture2D* Texture = FindObject<UTexture2D>(nullptr, Expected[Index].Path);
			ASSERT_NE(Texture, nullptr);
			EXPECT_EQ(Texture->CompressionSettings, Expected[Index].Compression);
			EXPECT_EQ(Texture->SRGB, Expected[Index].bSRGB);
			EXPECT_FALSE(Texture->GetPackage()->IsDirty()) << "saved";
		}
		// The /Game root maps to the project's Content folder, so the texture's package must be
		// found there on disk.
		EXPECT_TRUE(std::filesystem::is_regular_file(ProjectDir + "/Content/Baked/T_Rock_normal.uasset"));

		Paths.Reset();
		// One good file is enough for success, and the warning then tells how many came through.
		// When none does, as in the next call, the result is false with the same form of warning.
		EXPECT_TRUE(BlenderActionUtils::ImportBakedTextures({{TEXT("normal"), F(Normal)}, {TEXT("roughness"), F(Broken)}}, TEXT("/Game/Baked2"), Paths, Warning));
		EXPECT_EQ(U8(Warning), "imported 1 of 2 baked textures");
		Paths.Reset();
		Warning.Reset();
		EXPECT_FALSE(BlenderActionUtils::ImportBakedTextures({{TEXT("roughness"), F(Broken)}}, TEXT("/Game/Baked3"), Paths, Warning));
		EXPECT_EQ(U8(Warning), "imported 0 of 1 baked textures");

		// A bake again replaces its own texture; a texture it did not make keeps its name and the bake takes the
		// next free one.
		const std::string Kept = ProjectDir + "/Content/Baked/T_Rock_ao.uasset";
		// Emptied before each call so that Paths[0] is this call's texture and not one from an
		// earlier bake.
		Paths.Reset();
		ASSERT_TRUE(BlenderActionUtils::ImportBakedTextures({{TEXT("normal"), F(Normal)}}, TEXT("/Game/Baked"), Paths, Warning));
		EXPECT_EQ(U8(Paths[0]), "/Game/Baked/T_Rock_normal.T_Rock_normal");
		// The texture at T_Rock_ao now records another tool as its maker.
		UTexture2D* Old = FindObject<UTexture2D>(nullptr, TEXT("/Game/Baked/T_Rock_ao.T_Rock_ao"));
		ASSERT_NE(Old, nullptr);
		UPackage* Hand = Old->GetOutermost();
		TessaronImportNames::Stamp(Old, FTessaronImportSource{TEXT("another_tool"), TEXT("rock"), {}, {}, {}});
		FSavePackageArgs Args;
		Args.TopLevelFlags = RF_Public | RF_Standalone;
		Args.SaveFlags = SAVE_NoError;
		// Stamping changes only the texture in memory. Saving puts the new maker into the file as
		// well, so memory and disk agree before the next bake looks at the name.
		ASSERT_TRUE(UPackage::SavePackage(Hand, Old, *FPackageName::LongPackageNameToFilename(TEXT("/Game/Baked/T_Rock_ao"), FPackageName::GetAssetPackageExtension()), Args));
		// Read after the save, so the comparison at the end covers the file with the other maker's
		// stamp in it.
		const std::string Before = OsTest::ReadBytes(Kept);
		Paths.Reset();
		ASSERT_TRUE(BlenderActionUtils::ImportBakedTextures({{TEXT("AO"), F(Ao)}}, TEXT("/Game/Baked"), Paths, Warning));
		// The name T_Rock_ao is taken by another maker, so the bake moves on to the suffix _1 and
		// the kept file stays the same to the byte.
		EXPECT_EQ(U8(Paths[0]), "/Game/Baked/T_Rock_ao_1.T_Rock_ao_1");
		EXPECT_EQ(OsTest::ReadBytes(Kept), Before);
	}

	TEST_F(FActionUtilsTest, ABakedTextureThatCannotBeSavedIsNamed)
	{
		namespace fs = std::filesystem;
		const std::string Normal = BakedPng("T_Stone_normal.png");
		const std::string File = ProjectDir + "/Content/BakedSave/T_Stone_normal.uasset";
		struct FCase
		{
			const char* Name;
			bool bWritable;
			std::string Warning;
		};
		// The first bake makes the texture; each row bakes it again over its earlier file.
		const FCase Cases[] = {
			{"first bake", true, ""},
			{"again, the earlier file writable", true, ""},
			{"again, the earlier file read-only", false,
				"could not save /Game/BakedSave/T_Stone_normal: '" + File + "' is read-only (see LogSavePackage in the editor log)"},
			{"again, writable once more", true, ""},
		};
		for (const FCase& Case : Cases)
		{
			SCOPED_TRACE(Case.Name);
			const fs::perms Write = fs::perms::owner_write | fs::perms::group_write | fs::perms::others_write;
			// Before the first bake there is no file whose permissions could be changed.
			if (fs::exists(File))
			{
				// Adding needs just the owner's write bit, while removing takes the bit from
				// owner, group and others, so that no one is left with write access.
				fs::permissions(File, Case.bWritable ? fs::perms::owner_write : Write,
					Case.bWritable ? fs::perm_options::add : fs::perm_options::remove);
			}
			const std::string Before = fs::exists(File) ? OsTest::ReadBytes(File) : std::string();
			TArray<FString> Paths;
			// Filled with old text on purpose: the rows that expect an empty warning pass only if
			// the call clears what it was handed.
			FString Warning = TEXT("left from before");
			// A save that fails does not fail the import. The call still returns true and lists
			// the texture's path, and the trouble shows in the warning alone.
			ASSERT_TRUE(BlenderActionUtils::ImportBakedTextures({{TEXT("normal"), F(Normal)}}, TEXT("/Game/BakedSave"), Paths, Warning));
			ASSERT_EQ(Paths.Num(), 1);
			EXPECT_EQ(U8(Paths[0]), "/Game/BakedSave/T_Stone_normal.T_Stone_normal");
			EXPECT_EQ(U8(Warning), Case.Warning);
			EXPECT_TRUE(fs::is_regular_file(File));
			if (!Case.bWritable)
			{
				// The refused save must leave the earlier file whole, not cut short or half
				// replaced.
				EXPECT_EQ(OsTest::ReadBytes(File), Before);
			}
		}
	}
}
