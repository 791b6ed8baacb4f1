// Downloaded results imported by kind on the game thread: texture sets as textures with their role's
// settings plus one material instance of the right parent.
#include "AssetImport/TessaronAssetImportInternal.h"
#include "Engine/Texture2D.h"
#include "ImportTestSupport.h"
#include "Materials/MaterialInstanceConstant.h"
#include "Misc/PackageName.h"
#include "Misc/Paths.h"
#include "StandIn/GameThread.h"
#include "StandIn/MediaFiles.h"
#include "StandIn/PackageFiles.h"
#include "TessaronAsyncJobRegistry.h"
#include "UObject/Package.h"
#include "UObject/UObjectGlobals.h"

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <vector>

using namespace ImportTest;
namespace fs = std::filesystem;

namespace
{
	std::string PngOf(uint8 Value)
	{
		TArray<uint8> Rgba;
		Rgba.Init(Value, 2 * 2 * 4);
		const TArray<uint8> Png = StandIn::EncodePng(2, 2, Rgba);
		return std::string(reinterpret_cast<const char*>(Png.GetData()), Png.Num());
	}

	std::vector<std::string> Strings(const TArray<TSharedPtr<FJsonValue>>& Values)
	{
		std::vector<std::string> Out;
		for (const TSharedPtr<FJsonValue>& Value : Values)
		{
			Out.push_back(Utf8(Value->AsString()));
		}
		return Out;
	}

	std::string Keys(const TSharedPtr<FJsonObject>& Object)
	{
		TArray<FString> Names;
		Object->Values.GetKeys(Names);
		return Utf8(FString::Join(Names, TEXT(",")));
	}
}

class ImportByKindTest : public ::testing::Test
{
protected:
	void SetUp() override
	{
		StandIn::BecomeGameThread();
		const fs::path Project = Utf8(FPaths::ConvertRelativePathToFull(FPaths::ProjectDir()));
		Work = Project / "Saved" / ("ImportByKind-" + std::to_string(::getpid()) + "-" + ::testing::UnitTest::GetInstance()->current_test_info()->name());
		fs::remove_all(Work);
		fs::create_directories(Work);
	}

	void TearDown() override
	{
		std::error_code Ignored;
		fs::remove_all(Work, Ignored);
	}

	std::string File(const std::string& Name, const std::string& Bytes)
	{
		WriteText(Work / Name, Bytes);
		return (Work / Name).string();
	}

	// Hands the result to the game thread and pumps it until the job has ended.
	FTessaronAsyncJob Run(const FAssetImportDownloadResult& Result, const char* Destination, const char* ModelId, int32 Skipped = 0)
	{
		const FString JobId = FTessaronAsyncJobRegistry::Get().CreateJob(TEXT("import"), TEXT("test"));
		TessaronAssetImport::ScheduleImportOnGameThread(JobId, Result, Str(Destination), TEXT("demolib"), Str(ModelId), TEXT("https://x.test/a"), Skipped);
		FTessaronAsyncJob Job;
		const auto Limit = std::chrono::steady_clock::now() + std::chrono::seconds(20);
		while (std::chrono::steady_clock::now() < Limit)
		{
			StandIn::WaitForGameThreadWork(0.01);
			StandIn::PumpGameThread();
			if (FTessaronAsyncJobRegistry::Get().GetJob(JobId, Job) && FTessaronAsyncJobRegistry::IsTerminal(Job.Status))
			{
				return Job;
			}
		}
		ADD_FAILURE() << "job did not finish";
		return Job;
	}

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
		FAssetImportDownloadResult Result = Set({ { File(N + "_Color.png", PngOf(200)), "baseColor" }, { File(N + "_Normal.png", PngOf(128)), "NORMAL" },
			{ File(N + "_Roughness.png", PngOf(90)), "roughness" } });
		if (Case.bOpacity)
		{
			Result.Files.Add({ Str(File(N + "_Opacity.png", PngOf(255))), TEXT("Opacity") });
		}
		Result.Flags.Add(TEXT("alpha_merged"), true);
		const std::string Destination = "/Game/ImportTests/Sets/" + N;
		const FTessaronAsyncJob Job = Run(Result, Destination.c_str(), Case.Name);
		ASSERT_EQ(Job.Status, ETessaronAsyncJobStatus::Completed) << Utf8(Job.Error);
		EXPECT_EQ(Keys(Job.Result), "source,original_id,original_url,license,author,chosen_format,local_file,imported_paths,masked,alpha_merged");
		EXPECT_EQ(Job.Result->GetBoolField(TEXT("masked")), Case.bOpacity);
		EXPECT_EQ(Utf8(Job.Result->GetStringField(TEXT("chosen_format"))), "png");

		const std::vector<std::string> Paths = Strings(Job.Result->GetArrayField(TEXT("imported_paths")));
		ASSERT_EQ(Paths.size(), size_t(Case.bOpacity ? 5 : 4));
		EXPECT_EQ(Paths.back(), Destination + "/MI_" + N + ".MI_" + N) << "the instance comes last";
		auto* Instance = FindObject<UMaterialInstanceConstant>(nullptr, *Str(Paths.back()));
		ASSERT_NE(Instance, nullptr);
		ASSERT_NE(Instance->Parent, nullptr);
		EXPECT_EQ(Utf8(Instance->Parent->GetPathName()), Case.Parent);
		EXPECT_EQ(Utf8(Instance->GetOutermost()->GetMetaData().GetValue(Instance, TEXT("TessaronImport.Source"))), "demolib");

		auto Bound = [&](const char* Parameter) { return Instance->GetTextureParameterValueEditorOnly(FMaterialParameterInfo(FName(Parameter))); };
		auto* Normal = FindObject<UTexture2D>(nullptr, *Str(Paths[1]));
		ASSERT_NE(Normal, nullptr);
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
		EXPECT_NE(Saved.find(Case.bOpacity ? "M_Dravik_PBR_Masked" : "M_Dravik_PBR_Standard"), std::string::npos);
		EXPECT_NE(Saved.find(N + "_Normal"), std::string::npos);
		EXPECT_NE(Saved.find("TessaronImport.License"), std::string::npos);
	}
}

TEST_F(ImportByKindTest, TextureSetFailures)
{
	struct FCase
	{
		const char* Name;
		FAssetImportDownloadResult Result;
		std::string Error;
	};
	const std::string Good = File("good.png", PngOf(10));
	const std::string Broken = File("broken.png", "not an image");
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
		const std::string Destination = "/Game/ImportTests/Failing" + std::to_string(Index++);
		const FTessaronAsyncJob Job = Run(Case.Result, Destination.c_str(), "Bad");
		ASSERT_EQ(Job.Status, ETessaronAsyncJobStatus::Failed);
		EXPECT_EQ(Utf8(Job.Error), Case.Error);
		EXPECT_NE(FindObject<UTexture2D>(nullptr, *Str(Destination + "/good.good")), nullptr) << "textures made before the failure stay";
		EXPECT_EQ(FindObject<UMaterialInstanceConstant>(nullptr, *Str(Destination + "/MI_Bad.MI_Bad")), nullptr);
	}
}
