// The GLB clean-up on generated files (WebP textures through the fake PowerShell on PATH) and the
// imports of model fixtures through the asset tools.
#include "AssetGen/TessaronAssetGen3DActions.h"
#include "AssetGen/TessaronGlbSanitizer.h"
#include "AssetGen/TessaronModelImport.h"
#include "Animation/Skeleton.h"
#include "ImportWaits.h"
#include "MeshyTestSupport.h"
#include "Engine/StaticMesh.h"
#include "Engine/Texture2D.h"
#include "StandIn/FileReads.h"
#include "StandIn/PackageFiles.h"
#include "StandIn/ProcessLaunches.h"

#include <cstdlib>
#include <map>

using namespace AssetGenTest;

namespace
{
	class GlbCleanUp : public FMeshyFixture
	{
	protected:
		void SetUp() override
		{
			FMeshyFixture::SetUp();
			OldPath = std::getenv("PATH") ? std::getenv("PATH") : "";
			const std::string Fakes = std::string(DRAVIK_SOURCE_DIR) + "/tests/fakes/fake_meshy/webp";
			setenv("PATH", (Fakes + ":" + OldPath).c_str(), 1);
			Log = Root / "powershell.log";
			setenv("FAKE_POWERSHELL_LOG", Log.string().c_str(), 1);
		}

		void TearDown() override
		{
			setenv("PATH", OldPath.c_str(), 1);
			unsetenv("FAKE_POWERSHELL_LOG");
			FMeshyFixture::TearDown();
		}

		// Writes the GLB into the project and sanitises it; the note, or "<false>".
		std::string Sanitize(const std::string& Glb, std::string& OutAfter)
		{
			const std::filesystem::path File = ProjectDir / "Intermediate/model.glb";
			WriteBytes(File, Glb);
			FString Note;
			const bool bOk = TessaronAssetGen::SanitizeGlb(Path(File), Note);
			OutAfter = ReadBytes(File);
			return bOk ? Utf8(Note) : "<false>";
		}

		std::string OldPath;
		std::filesystem::path Log;
	};

	fake_meshy::GlbImage Webp(char Fill, const std::string& Marker = std::string())
	{
		std::string Bytes = fake_meshy::FakeWebp(40, Fill);
		Bytes.replace(20, Marker.size(), Marker);
		return {"image/webp", Bytes, ""};
	}
}

TEST_F(GlbCleanUp, WebpTexturesBecomePngOrTheTexturesGo)
{
	StandIn::UseRealClock();
	std::string After;

	// Only in extensionsUsed, converting: rewritten with a PNG in a new view, the extension struck.
	fake_meshy::GlbSpec One;
	One.images = {Webp('a')};
	One.webp_used = true;
	One.materials = 1;
	EXPECT_EQ(Sanitize(fake_meshy::MakeGlb(One), After), "Converted 1 WebP texture(s) to PNG (UE can't import EXT_texture_webp).");
	nlohmann::json Json;
	std::string Bin;
	ASSERT_TRUE(fake_meshy::SplitGlb(After, Json, Bin));
	EXPECT_FALSE(Json.contains("extensionsUsed"));
	EXPECT_EQ(Json["images"][0]["mimeType"], "image/png");
	const int View = Json["images"][0]["bufferView"];
	EXPECT_EQ(View, int(Json["bufferViews"].size()) - 1);
	const size_t Offset = Json["bufferViews"][View]["byteOffset"];
	EXPECT_EQ(Offset % 4, 0u);
	EXPECT_EQ(Bin.substr(Offset, 8), std::string("\x89PNG\r\n\x1a\n"));
	const size_t Declared = Json["buffers"][0]["byteLength"];
	EXPECT_EQ(Bin.size(), (Declared + 3) / 4 * 4);
	EXPECT_EQ(Declared, Offset + size_t(Json["bufferViews"][View]["byteLength"]));
	EXPECT_EQ(Json["textures"][0]["source"], 0);
	EXPECT_FALSE(Json["textures"][0].contains("extensions"));

	// Two images, one failing: every texture reference goes.
	fake_meshy::GlbSpec Two;
	Two.images = {Webp('a'), Webp('b', "FAIL")};
	Two.webp_required = true;
	Two.materials = 2;
	EXPECT_EQ(Sanitize(fake_meshy::MakeGlb(Two), After), "1 WebP texture(s) could not be converted to PNG on this host — imported without textures.");
	ASSERT_TRUE(fake_meshy::SplitGlb(After, Json, Bin));
	for (const char* Gone : {"images", "textures", "samplers", "extensionsRequired", "extensionsUsed"})
	{
		EXPECT_FALSE(Json.contains(Gone)) << Gone;
	}
	EXPECT_FALSE(Json["materials"][1].contains("normalTexture"));
	EXPECT_FALSE(Json["materials"][1]["pbrMetallicRoughness"].contains("baseColorTexture"));

	// Declared without a WebP image: still rewritten.
	fake_meshy::GlbSpec None;
	None.webp_required = true;
	EXPECT_EQ(Sanitize(fake_meshy::MakeGlb(None), After), "Converted 0 WebP texture(s) to PNG (UE can't import EXT_texture_webp).");

	// The fake checked the argument vector and read both quoted paths through the project's "'".
	EXPECT_NE(ReadBytes(Log).find("-NoProfile"), std::string::npos);
	EXPECT_TRUE(std::filesystem::is_empty(ProjectDir / "Intermediate/TessaronAssetGen/webp"));
}

TEST_F(GlbCleanUp, FilesLeftAloneOrRefused)
{
	StandIn::UseRealClock();
	std::string After;
	const std::string Plain = fake_meshy::MakeGlb(fake_meshy::GlbSpec{});
	EXPECT_EQ(Sanitize(Plain, After), "");
	EXPECT_EQ(After, Plain);
	EXPECT_EQ(Sanitize(std::string("{\"asset\":{\"version\":\"2.0\"}}"), After), "");

	std::string BadType = fake_meshy::MakeGlb(fake_meshy::GlbSpec{});
	BadType[16] = 'X';
	EXPECT_EQ(Sanitize(BadType, After), "<false>");
	EXPECT_EQ(After, BadType);
	std::string TooLong = fake_meshy::MakeGlb(fake_meshy::GlbSpec{});
	TooLong[15] = '\x7F';
	EXPECT_EQ(Sanitize(TooLong, After), "<false>");
	EXPECT_EQ(After, TooLong);
	// A length whose 32-bit sum with the header wraps to a small number.
	std::string Wraps = fake_meshy::MakeGlb(fake_meshy::GlbSpec{});
	Wraps.replace(12, 4, std::string("\xF0\xFF\xFF\xFF", 4));
	EXPECT_EQ(Sanitize(Wraps, After), "<false>");
	EXPECT_EQ(After, Wraps);

	// Offsets near 2^32 must not wrap into the binary data: the image counts as failed.
	fake_meshy::GlbSpec Far;
	Far.images = {Webp('a')};
	Far.webp_required = true;
	nlohmann::json Json;
	std::string Bin;
	fake_meshy::SplitGlb(fake_meshy::MakeGlb(Far), Json, Bin);
	Json["bufferViews"][2]["byteOffset"] = 4294967290u;
	Json["bufferViews"][2]["byteLength"] = 16;
	EXPECT_EQ(Sanitize(fake_meshy::WrapGlb(Json.dump(), Bin), After), "1 WebP texture(s) could not be converted to PNG on this host — imported without textures.");
}

TEST_F(GlbCleanUp, ARewriteThatCannotBeSavedLeavesTheFileWhole)
{
	StandIn::UseRealClock();
	fake_meshy::GlbSpec One;
	One.images = {Webp('a')};
	One.webp_required = true;
	const std::string Before = fake_meshy::MakeGlb(One);
	const std::filesystem::path File = ProjectDir / "Intermediate/model.glb";
	WriteBytes(File, Before);
	unsetenv("FAKE_POWERSHELL_LOG");
	FString Note;
	bool bOk = true;
	{
		// The rewrite grows by the PNG (less the extension entries): a disk that takes only the old size breaks the save off.
		FFileSizeLimit Full(Before.size());
		bOk = TessaronAssetGen::SanitizeGlb(Path(File), Note);
	}
	EXPECT_FALSE(bOk);
	EXPECT_EQ(ReadBytes(File), Before);
	EXPECT_EQ(std::distance(std::filesystem::directory_iterator(File.parent_path()), std::filesystem::directory_iterator()), 2) << "only model.glb and the webp folder";
}

TEST_F(GlbCleanUp, AConversionThatNeverEndsIsStopped)
{
	// Virtual clock: the wait's sleeps move it, so the 60 s limit passes without waiting for real.
	fake_meshy::GlbSpec Hang;
	Hang.images = {Webp('a', "HANG")};
	Hang.webp_required = true;
	std::string After;
	EXPECT_EQ(Sanitize(fake_meshy::MakeGlb(Hang), After), "1 WebP texture(s) could not be converted to PNG on this host — imported without textures.");
}

TEST_F(GlbCleanUp, DataUrisTypeModelsAsOctetStreams)
{
	WriteBytes(ProjectDir / "mesh.GLB", "glTF");
	WriteBytes(ProjectDir / "pic.png", fake_meshy::MakePng(2, 2));
	FString Reason;
	EXPECT_EQ(Utf8(TessaronAssetGen::MakeDataUri(Path(ProjectDir / "mesh.GLB"), 64, Reason)), "data:application/octet-stream;base64,Z2xURg==");
	EXPECT_EQ(Utf8(TessaronAssetGen::MakeDataUri(Path(ProjectDir / "pic.png"), 1024, Reason)).rfind("data:image/png;base64,", 0), 0u);
	WriteBytes(ProjectDir / "empty.png", "");
	EXPECT_TRUE(TessaronAssetGen::MakeDataUri(Path(ProjectDir / "empty.png"), 64, Reason).IsEmpty());
	EXPECT_EQ(Utf8(Reason), "the file is empty");
}

TEST_F(GlbCleanUp, ImportsSortWhatTheFilesMake)
{
	fake_meshy::GlbSpec Textured;
	Textured.materials = 2;
	Textured.images = {{"image/png", fake_meshy::MakePng(4, 4), "a"}, {"image/png", fake_meshy::MakePng(4, 4), "b"}, {"image/png", fake_meshy::MakePng(4, 4), "c"}};
	WriteBytes(ProjectDir / "In/textured.glb", fake_meshy::MakeGlb(Textured));
	FTessaronModelImportResult Result = ImportModelAndWait(Path(ProjectDir / "In/textured.glb"), TEXT("/Game/Gen"), TEXT("SM_Box"), true, true);
	ASSERT_TRUE(Result.bSuccess) << Utf8(Result.Error);
	EXPECT_EQ(Utf8(Result.StaticMeshPath), "/Game/Gen/SM_Box.SM_Box");
	EXPECT_EQ(Result.OtherAssetPaths.Num(), 5);
	EXPECT_EQ(Result.AnimationPaths.Num(), 0);
	TSharedPtr<FJsonObject> Written = MakeShared<FJsonObject>();
	TessaronAssetGen::WriteImportResult(Result, Written);
	EXPECT_EQ(Utf8(FTessaronJsonUtils::Serialize(Written)).find("skeleton_path"), std::string::npos);
	EXPECT_EQ(Written->GetArrayField(TEXT("created_assets")).Num(), 5);

	// Required extensions the importer does not know fail the import, as glTF asks.
	fake_meshy::GlbSpec Webp;
	Webp.webp_required = true;
	WriteBytes(ProjectDir / "In/webp.glb", fake_meshy::MakeGlb(Webp));
	Result = ImportModelAndWait(Path(ProjectDir / "In/webp.glb"), TEXT("/Game/Gen2"), TEXT("SM_W"), false, false);
	EXPECT_FALSE(Result.bSuccess);
	EXPECT_NE(Utf8(Result.Error).find("import produced no mesh/animation (source: "), std::string::npos);

	// An FBX with the skeletal flag: skeletal mesh, its skeleton and its animations.
	WriteBytes(ProjectDir / "In/hero.fbx", fake_meshy::MakeAsciiFbx(24, true, {"Idle", "Run"}));
	Result = ImportModelAndWait(Path(ProjectDir / "In/hero.fbx"), TEXT("/Game/Chars"), TEXT("SK_Hero"), true, true);
	ASSERT_TRUE(Result.bSuccess) << Utf8(Result.Error);
	EXPECT_EQ(Utf8(Result.SkeletalMeshPath), "/Game/Chars/SK_Hero.SK_Hero");
	EXPECT_EQ(Utf8(Result.SkeletonPath), "/Game/Chars/SK_Hero_Skeleton.SK_Hero_Skeleton");
	EXPECT_EQ(Result.AnimationPaths.Num(), 2);

	// Animation only: onto the skeleton just made; no skeleton is refused before importing.
	USkeleton* Skeleton = LoadObject<USkeleton>(nullptr, *Result.SkeletonPath);
	FString Error;
	WriteBytes(ProjectDir / "In/clips.fbx", fake_meshy::MakeAsciiFbx(24, true, {"Wave"}));
	const TArray<FString> Clips = ImportAnimationAndWait(Path(ProjectDir / "In/clips.fbx"), TEXT("/Game/Clips"), TEXT("Hero"), Skeleton, Error);
	ASSERT_EQ(Clips.Num(), 1) << Utf8(Error);
	EXPECT_EQ(Utf8(Clips[0]), "/Game/Clips/Hero_Wave.Hero_Wave");
	EXPECT_TRUE(ImportAnimationAndWait(Path(ProjectDir / "In/clips.fbx"), TEXT("/Game/Clips"), TEXT("Hero"), nullptr, Error).IsEmpty());
	EXPECT_EQ(Utf8(Error), "no skeleton to bind the animation to");

	// Accessors whose count times stride passes 2^64 are refused, not read past the buffer.
	struct FWrap
	{
		double Count;
		double Stride;
	};
	const FWrap Wraps[] = {{2147483648.0, 8589934592.0}, {3.0, 9.0e15}, {2147483649.0, 12.0}};
	for (const FWrap& Row : Wraps)
	{
		nlohmann::json Json;
		std::string Bin;
		ASSERT_TRUE(fake_meshy::SplitGlb(fake_meshy::MakeGlb(fake_meshy::GlbSpec{}), Json, Bin));
		Json["accessors"][0]["count"] = Row.Count;
		Json["bufferViews"][0]["byteStride"] = Row.Stride;
		WriteBytes(ProjectDir / "In/wraps.glb", fake_meshy::WrapGlb(Json.dump(), Bin));
		Result = ImportModelAndWait(Path(ProjectDir / "In/wraps.glb"), TEXT("/Game/Wraps"), TEXT("SM_Wrap"), false, false);
		EXPECT_FALSE(Result.bSuccess) << Row.Count << " × " << Row.Stride;
	}

	// Binary FBX is refused clearly.
	WriteBytes(ProjectDir / "In/binary.fbx", std::string("Kaydara FBX Binary  \0\x1a\0", 23));
	Result = ImportModelAndWait(Path(ProjectDir / "In/binary.fbx"), TEXT("/Game/Bin"), TEXT("SM_B"), false, false);
	EXPECT_FALSE(Result.bSuccess);
}

TEST_F(GlbCleanUp, AModelsLargeTexturesAreNeverReadWhole)
{
	// A vendor's model is mostly its textures: the import reads the file's JSON and mesh, and each texture keeps
	// its image copied from the file, out of memory, byte for byte. A small model, first imported and then
	// again into its slot, the same way.
	struct FCase
	{
		const char* Name;
		size_t Padding;
		int Rounds;
	};
	const FCase Cases[] = {
		{"a model with two 2 MB textures", 2 << 20, 1},
		{"a small model, imported twice", 0, 2},
	};
	int32 Index = 0;
	for (const FCase& Case : Cases)
	{
		SCOPED_TRACE(Case.Name);
		fake_meshy::GlbSpec Spec;
		Spec.materials = 1;
		Spec.images = {{"image/png", fake_fal::FakeFal::MakePng(16, 16, Case.Padding), "base"},
			{"image/png", fake_fal::FakeFal::MakePng(8, 8, Case.Padding), "normal"}};
		const std::filesystem::path File = ProjectDir / "In" / ("large" + std::to_string(Index) + ".glb");
		WriteBytes(File, fake_meshy::MakeGlb(Spec));
		const FString Folder = FString::Printf(TEXT("/Game/Large%d"), Index++);
		for (int Round = 0; Round < Case.Rounds; ++Round)
		{
			StandIn::ResetLargestWholeFileRead();
			const FTessaronModelImportResult Result = ImportModelAndWait(Path(File), Folder, TEXT("SM_Vendor"), false, false);
			ASSERT_TRUE(Result.bSuccess) << Utf8(Result.Error);
			EXPECT_LT(StandIn::LargestWholeFileRead(), 1 << 20) << "the model file was read whole";
			int32 Textures = 0;
			for (const FString& Path : Result.OtherAssetPaths)
			{
				const UTexture2D* Texture = LoadObject<UTexture2D>(nullptr, *Path);
				if (!Texture)
				{
					continue;
				}
				++Textures;
				const std::string Expected = Spec.images[Path.Contains(TEXT("normal")) ? 1 : 0].bytes;
				EXPECT_EQ(Texture->Source.GetStandInPayload().Num(), int64(Expected.size()));
				const TArray<uint8> Kept = Texture->Source.GetStandInFile();
				EXPECT_TRUE(std::string(reinterpret_cast<const char*>(Kept.GetData()), Kept.Num()) == Expected) << Utf8(Path);
				EXPECT_EQ(Texture->Source.GetStandInPayload().IsInMemory(), Case.Padding == 0) << "a large image stays out of memory";
			}
			EXPECT_EQ(Textures, 2);
			// On disk under their names: once the editor forgets them, each texture loads from its package with
			// its image whole.
			for (const FString& Path : Result.ImportedPaths)
			{
				StandIn::DiscardPackage(FindPackage(nullptr, *FPackageName::ObjectPathToPackageName(Path)));
			}
			for (const FString& Path : Result.OtherAssetPaths)
			{
				if (const UTexture2D* Texture = LoadObject<UTexture2D>(nullptr, *Path))
				{
					const TArray<uint8> Loaded = Texture->Source.GetStandInFile();
					EXPECT_TRUE(std::string(reinterpret_cast<const char*>(Loaded.GetData()), Loaded.Num())
						== Spec.images[Path.Contains(TEXT("normal")) ? 1 : 0].bytes) << Utf8(Path);
				}
			}
			const UStaticMesh* Mesh = LoadObject<UStaticMesh>(nullptr, *Result.StaticMeshPath);
			ASSERT_NE(Mesh, nullptr);
			EXPECT_EQ(Mesh->GetNumTriangles(0), Spec.triangles);
		}
	}
}

TEST_F(GlbCleanUp, AFailedRegenerationLeavesTheEarlierModelWhole)
{
	// A second model under the same asset_name writes materials and textures of the same names. When it
	// makes no mesh it fails, and the first model's material and texture, which its mesh still uses, stay
	// as they were; when it succeeds, it replaces them.
	const auto Glb = OneMaterialGlb;
	const std::filesystem::path Folder = ProjectDir / "Content" / "Regen";
	auto Snapshot = [&Folder]()
	{
		std::map<std::string, std::string> Files;
		for (const auto& Entry : std::filesystem::recursive_directory_iterator(Folder))
		{
			Files[std::filesystem::relative(Entry.path(), Folder).string()] = Entry.is_regular_file() ? ReadBytes(Entry.path()) : "<folder>";
		}
		return Files;
	};
	WriteBytes(ProjectDir / "In/first.glb", Glb(12, 4));
	const FTessaronModelImportResult First = ImportModelAndWait(Path(ProjectDir / "In/first.glb"), TEXT("/Game/Regen"), TEXT("SM_Chair"), false, false);
	ASSERT_TRUE(First.bSuccess) << Utf8(First.Error);
	const std::map<std::string, std::string> Before = Snapshot();
	ASSERT_EQ(Before.size(), 3u) << "mesh, material and texture";

	WriteBytes(ProjectDir / "In/broken.glb", Glb(0, 8));
	const FTessaronModelImportResult Broken = ImportModelAndWait(Path(ProjectDir / "In/broken.glb"), TEXT("/Game/Regen"), TEXT("SM_Chair"), false, false);
	EXPECT_FALSE(Broken.bSuccess);
	EXPECT_NE(Utf8(Broken.Error).find("import produced no mesh/animation"), std::string::npos) << Utf8(Broken.Error);
	EXPECT_TRUE(Broken.NewAssetPaths.IsEmpty());
	TessaronAssetGen::RemoveNewAssets(Broken);
	EXPECT_EQ(Snapshot(), Before) << "the earlier model's files, byte for byte, and no staging folder";

	WriteBytes(ProjectDir / "In/second.glb", Glb(12, 8));
	const FTessaronModelImportResult Second = ImportModelAndWait(Path(ProjectDir / "In/second.glb"), TEXT("/Game/Regen"), TEXT("SM_Chair"), false, false);
	ASSERT_TRUE(Second.bSuccess) << Utf8(Second.Error);
	EXPECT_EQ(Second.StaticMeshPath, First.StaticMeshPath);
	EXPECT_EQ(Second.OtherAssetPaths, First.OtherAssetPaths);
	const std::map<std::string, std::string> After = Snapshot();
	ASSERT_EQ(After.size(), Before.size());
	EXPECT_NE(After, Before) << "a model that imports replaces the earlier one's texture";
}

TEST_F(GlbCleanUp, AllTheImagesOfOneFileShareOneTimeLimit)
{
	// Virtual clock: the waits move it, so the limit passes without waiting for real.
	fake_meshy::GlbSpec Hangs;
	Hangs.images = {Webp('a', "HANG"), Webp('b', "HANG"), Webp('c', "HANG")};
	Hangs.webp_required = true;
	const double Start = StandIn::ClockSeconds();
	StandIn::ResetRecordedProcLaunches();
	std::string After;
	EXPECT_EQ(Sanitize(fake_meshy::MakeGlb(Hangs), After), "3 WebP texture(s) could not be converted to PNG on this host — imported without textures.");
	EXPECT_LT(StandIn::ClockSeconds() - Start, TessaronAssetGen::WebpConversionTimeoutSeconds + 5.0) << "one limit for the file, not one per image";
	EXPECT_EQ(StandIn::GetRecordedProcLaunches().Num(), 1) << "no conversion starts once the file's time is used up";
}

TEST_F(GlbCleanUp, TheGameThreadStaysFreeWhileAModelsTexturesConvert)
{
	StandIn::UseRealClock();
	const std::filesystem::path Release = Root / "release";
	setenv("FAKE_POWERSHELL_RELEASE", Release.string().c_str(), 1);
	fake_meshy::GlbSpec Slow;
	Slow.images = {Webp('a', "WAIT")};
	Slow.webp_required = true;
	Slow.materials = 1;
	const std::filesystem::path File = ProjectDir / "Intermediate/slow.glb";
	WriteBytes(File, fake_meshy::MakeGlb(Slow));
	const FString JobId = FTessaronAsyncJobRegistry::Get().CreateJob(TEXT("asset"), TEXT("generate_3d"));
	TessaronAssetGen3D::ImportModelOnGameThread(Path(File), JobId, TEXT("/Game/Slow"), TEXT("SM_Slow"), 7, 7, nullptr);

	// The conversion is under way and holds on; the game thread keeps running meanwhile.
	ASSERT_TRUE(PumpUntil([&] { return std::filesystem::exists(Log) && !ReadBytes(Log).empty(); }, 30.0));
	for (int32 Pump = 0; Pump < 5; ++Pump)
	{
		StandIn::PumpGameThread();
	}
	EXPECT_FALSE(FTessaronAsyncJobRegistry::IsTerminal(Job(JobId).Status)) << "the import waits for the conversion, off the game thread";

	WriteBytes(Release, "go");
	ASSERT_TRUE(PumpUntil([&] { return FTessaronAsyncJobRegistry::IsTerminal(Job(JobId).Status); }, 30.0));
	unsetenv("FAKE_POWERSHELL_RELEASE");
	const FTessaronAsyncJob Done = Job(JobId);
	ASSERT_EQ(Done.Status, ETessaronAsyncJobStatus::Completed) << Utf8(Done.Error);
	EXPECT_EQ(Utf8(Done.Result->GetStringField(TEXT("note"))), "Converted 1 WebP texture(s) to PNG (UE can't import EXT_texture_webp).");
	EXPECT_EQ(Utf8(Done.Result->GetStringField(TEXT("static_mesh_path"))), "/Game/Slow/SM_Slow.SM_Slow");
}
