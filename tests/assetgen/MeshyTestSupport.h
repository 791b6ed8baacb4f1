// Set-up of the Meshy and 3D tests: a temporary project with the editor engine running, the Meshy fake
// (and the fal fake of the shared fixture) on loopback, a Meshy key, and helpers to run jobs to the end.
#pragma once

#include "AssetGen/Providers/MeshyAssetGenProvider.h"
#include "AssetGen/TessaronAssetGen3DActions.h"
#include "AssetGenTestSupport.h"
#include "AssetRegistry/AssetRegistryModule.h"
#include "Exporters/GLTFStaticMeshExporter.h"
#include "FakeMeshy.h"
#include "Misc/FileHelper.h"
#include "ModelFiles.h"
#include "StandIn/EditorEngine.h"
#include "StandIn/PackageFiles.h"
#include "StandIn/Project.h"
#include "TessaronJsonUtils.h"
#include "TessaronToolRegistry.h"
#include "UObject/Package.h"
#include "UObject/UObjectHash.h"

#include <filesystem>
#include <fstream>
#include <unistd.h>

namespace AssetGenTest
{
	inline FString Path(const std::filesystem::path& P)
	{
		return Str(P.string());
	}

	inline void WriteBytes(const std::filesystem::path& P, const std::string& Bytes)
	{
		std::filesystem::create_directories(P.parent_path());
		std::ofstream(P, std::ios::binary) << Bytes;
	}

	inline std::string ReadBytes(const std::filesystem::path& P)
	{
		std::ifstream In(P, std::ios::binary);
		return std::string(std::istreambuf_iterator<char>(In), std::istreambuf_iterator<char>());
	}

	// A GLB model of one material whose one PNG image is ImageSize square: two of different sizes make a
	// re-import that replaces every part of the first.
	inline std::string OneMaterialGlb(int Triangles, int ImageSize)
	{
		fake_meshy::GlbSpec Spec;
		Spec.triangles = Triangles;
		Spec.materials = 1;
		Spec.images = {{"image/png", fake_meshy::MakePng(ImageSize, ImageSize), "base"}};
		return fake_meshy::MakeGlb(Spec);
	}

	class FMeshyFixture : public FFalFixture
	{
	protected:
		void SetUp() override
		{
			FFalFixture::SetUp();
			// A quote in the project folder's name reaches the PowerShell literals.
			Root = std::filesystem::temp_directory_path() / ("dravik_meshy_" + std::to_string(::getpid()));
			std::filesystem::remove_all(Root);
			ProjectDir = Root / "Proj's";
			std::filesystem::create_directories(ProjectDir / "Content");
			WriteBytes(ProjectDir / "Proj.uproject", "{\"FileVersion\": 3}\n");
			StandIn::SetProjectFile(Path(ProjectDir / "Proj.uproject"));
			StandIn::StartEditorEngine();
			FAssetRegistryModule::GetRegistry();
			// Keeps the glTF exporter's registration linked in.
			ASSERT_NE(UGLTFStaticMeshExporter::StaticClass(), nullptr);
			ASSERT_GT(Meshy.Start(), 0);
			setenv("DRAVIK_MESHY_API_URL", Meshy.BaseUrl().c_str(), 1);
			UTessaronSettings* Settings = GetMutableDefault<UTessaronSettings>();
			Settings->MeshyApiKey = TEXT("msy_test_key");
			Settings->MeshyImageModel = ETessaronMeshyImageModel::NanoBananaPro;
			Settings->Meshy3DModel = ETessaronMeshy3DModel::Meshy6Lite;
			Settings->MeshyTopology = ETessaronMeshyTopology::Quad;
			Settings->MeshyTargetPolycount = 30000;
			Settings->AssetGenContentRoot = TEXT("/Game/Generated");
			Settings->AssetGenSessionCreditCap = 0;
			FTessaronAssetGenRegistry::Get().RegisterProvider(MakeUnique<FMeshyAssetGenProvider>());
			FTessaronAssetGen3DActions::Register(FTessaronToolRegistry::Get());
			FMeshyAssetGenProvider::ResetAnimationLibraryCache();
		}

		void TearDown() override
		{
			PumpUntil([] { return StandIn::HttpClient::NumRequestsInFlight() == 0; });
			StandIn::PumpGameThread();
			Meshy.Stop();
			unsetenv("DRAVIK_MESHY_API_URL");
			StandIn::StopEditorEngine();
			TArray<UObject*> Packages;
			GetObjectsOfClass(UPackage::StaticClass(), Packages);
			for (UObject* Package : Packages)
			{
				if (!Package->GetOuter() && Package->GetName().StartsWith(TEXT("/Game/")))
				{
					StandIn::DiscardPackage(static_cast<UPackage*>(Package));
				}
			}
			StandIn::ResetProjectAndEngineDirs();
			std::filesystem::remove_all(Root);
			FFalFixture::TearDown();
		}

		FTessaronActionResult Call(const TCHAR* Action, const FString& Json)
		{
			return FTessaronToolRegistry::Get().ExecuteAction(TEXT("asset"), Action, FTessaronJsonUtils::Parse(Json));
		}

		// Runs the virtual clock until the job has ended.
		FTessaronAsyncJob Finish(const FString& JobId)
		{
			RunClockUntil([&] { return Job(JobId).Status != ETessaronAsyncJobStatus::Queued && Job(JobId).Status != ETessaronAsyncJobStatus::Running; }, 1.0, 4000.0);
			return Job(JobId);
		}

		std::filesystem::path Root;
		std::filesystem::path ProjectDir;
		fake_meshy::FakeMeshy Meshy;
	};
}
