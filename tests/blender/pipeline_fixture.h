// The Blender test project with what the pipeline needs: mesh.import_mesh, the glTF exporter, static mesh
// assets made in memory, mesh files on disk, and a wait for a job to end.
#pragma once

#include "blender_test_fixture.h"

#include "Engine/StaticMesh.h"
#include "Exporters/GLTFStaticMeshExporter.h"
#include "Factories/TextureFactory.h"
#include "BlenderLifecycleActions.h"
#include "BlenderPipelineActions.h"
#include "BlenderSceneActions.h"
#include "Misc/PackageName.h"
#include "StandIn/GameThread.h"
#include "StandIn/MeshImportAction.h"
#include "TessaronAsyncJobRegistry.h"
#include "TessaronToolRegistry.h"
#include "UObject/Package.h"
#include "UObject/UObjectGlobals.h"

#include <algorithm>
#include <chrono>
#include <thread>
#include <utility>
#include <vector>

namespace BlenderTest
{
	// A box of 12 triangles, 8 positions.
	inline constexpr const char* BoxObj =
		"v -1 -1 -1\nv -1 -1 1\nv -1 1 -1\nv -1 1 1\nv 1 -1 -1\nv 1 -1 1\nv 1 1 -1\nv 1 1 1\n"
		"f 1 2 4 3\nf 5 7 8 6\nf 1 5 6 2\nf 3 4 8 7\nf 1 3 7 5\nf 2 6 8 4\n";

	class FPipelineTest : public FBlenderTest
	{
	protected:
		void SetUp() override
		{
			FBlenderTest::SetUp();
			// Naming one class of each links the exporter and the importers in, which registers them.
			ASSERT_NE(UGLTFStaticMeshExporter::StaticClass(), nullptr);
			ASSERT_NE(UTextureFactory::StaticClass(), nullptr);
			StandIn::MeshImport::Register();
			StandIn::MeshImport::ResetRequests();
		}

		void TearDown() override
		{
			StandIn::MeshImport::Unregister();
			FBlenderTest::TearDown();
		}

		// A static mesh asset in memory at PackageName, made of a 100 cm cube.
		static UStaticMesh* MakeMeshAsset(const TCHAR* PackageName)
		{
			UPackage* Package = CreatePackage(PackageName);
			UStaticMesh* Mesh = NewObject<UStaticMesh>(Package, FName(*FPackageName::GetShortName(PackageName)), RF_Public | RF_Standalone);
			Mesh->SetStandInGeometry(StandIn::MakeCubeGeometry());
			return Mesh;
		}

		// Writes Text to <project>/Relative and returns the absolute path.
		std::string ProjectFile(const std::string& Relative, const std::string& Text) const
		{
			const std::string Path = ProjectDir + "/" + Relative;
			std::filesystem::create_directories(std::filesystem::path(Path).parent_path());
			OsTest::WriteBytes(Path, Text);
			return Path;
		}

		// The names of the per-call job folders under the project's Saved/, sorted.
		std::vector<std::string> JobFolders() const
		{
			std::vector<std::string> Names;
			const std::filesystem::path Jobs = ProjectDir + "/Saved/Dravik/Blender/jobs";
			if (std::filesystem::is_directory(Jobs))
			{
				for (const std::filesystem::directory_entry& Entry : std::filesystem::directory_iterator(Jobs))
				{
					Names.push_back(Entry.path().filename().string());
				}
			}
			std::sort(Names.begin(), Names.end());
			return Names;
		}

		// The job folders made since Before, and how many exported inputs ("in/*.glb") they hold.
		std::pair<size_t, size_t> MadeSince(const std::vector<std::string>& Before) const
		{
			size_t Folders = 0;
			size_t Exports = 0;
			for (const std::string& Name : JobFolders())
			{
				if (std::find(Before.begin(), Before.end(), Name) != Before.end())
				{
					continue;
				}
				++Folders;
				const std::filesystem::path In = ProjectDir + "/Saved/Dravik/Blender/jobs/" + Name + "/in";
				if (std::filesystem::is_directory(In))
				{
					for (const std::filesystem::directory_entry& Entry : std::filesystem::directory_iterator(In))
					{
						Exports += Entry.path().extension() == ".glb" ? 1 : 0;
					}
				}
			}
			return {Folders, Exports};
		}

		// Pumps the game thread until the job is finished (the op runs in the fake on real time).
		static FTessaronAsyncJob WaitForJob(const FString& JobId)
		{
			FTessaronAsyncJob Job;
			for (int32 Round = 0; Round < 6000; ++Round)
			{
				StandIn::PumpGameThread();
				if (FTessaronAsyncJobRegistry::Get().GetJob(JobId, Job) && FTessaronAsyncJobRegistry::IsTerminal(Job.Status))
				{
					return Job;
				}
				std::this_thread::sleep_for(std::chrono::milliseconds(20));
			}
			ADD_FAILURE() << "job " << U8(JobId) << " did not end";
			return Job;
		}
	};

	// The same with every blender action registered, called through the tool registry as the editor calls them.
	class FBlenderActionsTest : public FPipelineTest
	{
	protected:
		void SetUp() override
		{
			FPipelineTest::SetUp();
			FTessaronToolRegistry& Registry = FTessaronToolRegistry::Get();
			Registry.UnregisterNamespace(TEXT("blender"));
			FBlenderLifecycleActions::RegisterActions(Registry);
			FTessaronBlenderSceneActions::RegisterActions(Registry);
			RegisterBlenderPipelineActions(Registry);
		}

		void TearDown() override
		{
			FTessaronToolRegistry::Get().UnregisterNamespace(TEXT("blender"));
			FPipelineTest::TearDown();
		}
	};
}
