// The glTF exporters: files that a glTF 2.0 reader accepts, checked structurally.
#include "world_gltf_checks.h"
#include "world_test_helpers.h"

#include "AssetExportTask.h"
#include "Components/StaticMeshComponent.h"
#include "Engine/StaticMesh.h"
#include "Engine/StaticMeshActor.h"
#include "Engine/World.h"
#include "Exporters/Exporter.h"
#include "Exporters/GLTFExporter.h"
#include "Misc/Base64.h"

#include <cstring>

using namespace GltfCheck;
using namespace WorldTest;

namespace
{
	// Exports meshes and levels to glTF and reads the files back. Mesh makes a cube asset with a
	// given edge length in centimetres, which the tests export directly or through actors that
	// show it; the GltfCheck functions then load the result and check its structure before a few
	// values worked out by hand are compared. The last test covers finding an exporter by
	// extension, and exports that must fail without leaving a file.
	class Gltf : public FWorldTest
	{
	protected:
		UStaticMesh* Mesh(const TCHAR* Name, double Size)
		{
			UStaticMesh* Result = NewObject<UStaticMesh>(CreatePackage(*(FString(TEXT("/Game/Meshes/")) + Name)), Name, RF_Public);
			Result->SetStandInGeometry(StandIn::MakeCubeGeometry(Size));
			return Result;
		}
	};
}

TEST_F(Gltf, StaticMeshExportsAsGltfAndGlb)
{
	UStaticMesh* Crate = Mesh(TEXT("SM_Crate"), 200);
	// The upper-case extension checks that the exporter ignores case when it picks the container.
	for (const char* Name : {"crate.gltf", "crate.GLB"})
	{
		SCOPED_TRACE(Name);
		const std::string Path = Temp.Path(std::string("out/") + Name);
		FGLTFExportMessages Messages;
		ASSERT_TRUE(UGLTFExporter::ExportToGLTF(Crate, F(Path), nullptr, {}, Messages)) << testing::PrintToString(Messages.Errors.Num());
		TSharedPtr<FJsonObject> Root;
		TArray<uint8> Buffer;
		if (std::string(Name).ends_with("gltf"))
		{
			ReadGltf(Path, Root, Buffer);
		}
		else
		{
			ReadGlb(Path, Root, Buffer);
		}
		ExpectValidGltf(Root, Buffer);
		const TSharedPtr<FJsonObject> Position = Root->GetArrayField(TEXT("accessors"))[0]->AsObject();
		// Each of the six faces has four vertices of its own, 6 * 4 = 24, where sharing corners
		// would give 8.
		EXPECT_EQ(Int(Position, TEXT("count")), 24);
		// 200 cm edges become 2 m.
		EXPECT_NEAR(Position->GetArrayField(TEXT("max"))[1]->AsNumber(), 1.0, 1e-6);
		EXPECT_NEAR(Position->GetArrayField(TEXT("min"))[1]->AsNumber(), -1.0, 1e-6);
	}
}

TEST_F(Gltf, LevelExportHasANodePerActorAndSharesMeshes)
{
	UStaticMesh* Crate = Mesh(TEXT("SM_Shared"), 100);
	UWorld* World = UWorld::CreateWorld(EWorldType::Editor, false, NAME_None, CreatePackage(TEXT("/Game/Maps/Export")));
	TSet<AActor*> Chosen;
	for (int32 Index = 0; Index < 3; ++Index)
	{
		AStaticMeshActor* Actor = World->SpawnActor<AStaticMeshActor>(FVector(100.0 * Index, 0, 0), FRotator(0, 90, 0));
		Actor->GetStaticMeshComponent()->SetStaticMesh(Crate);
		Actor->SetActorLabel(FString::Printf(TEXT("Crate%d"), Index));
		// Leaves out Crate0, so the later export of the selection must differ from that of the
		// whole level.
		if (Index > 0)
		{
			Chosen.Add(Actor);
		}
	}
	const std::string Path = Temp.Path("level.gltf");
	ASSERT_TRUE(UGLTFExporter::ExportToGLTF(World, F(Path)));
	TSharedPtr<FJsonObject> Root;
	TArray<uint8> Buffer;
	ReadGltf(Path, Root, Buffer);
	ExpectValidGltf(Root, Buffer);
	EXPECT_EQ(Root->GetArrayField(TEXT("nodes")).Num(), 3);
	// Three actors show the same mesh, so it is written once and the nodes refer to it by index.
	EXPECT_EQ(Root->GetArrayField(TEXT("meshes")).Num(), 1);
	// Crate1 at engine X=100 is 1 m along glTF -Z; yaw 90 turns about glTF +Y by -90 degrees.
	const TSharedPtr<FJsonObject> Node = Root->GetArrayField(TEXT("nodes"))[1]->AsObject();
	EXPECT_EQ(U8(Node->GetStringField(TEXT("name"))), "Crate1");
	EXPECT_NEAR(Node->GetArrayField(TEXT("translation"))[2]->AsNumber(), -1.0, 1e-6);
	// The quaternion is stored as x, y, z, w. Half of -90 degrees is -45, so y is sin(-45) =
	// -0.7071 and w is cos(-45) = 0.7071.
	EXPECT_NEAR(Node->GetArrayField(TEXT("rotation"))[1]->AsNumber(), -0.70710678, 1e-6);
	EXPECT_NEAR(Node->GetArrayField(TEXT("rotation"))[3]->AsNumber(), 0.70710678, 1e-6);

	const std::string Selected = Temp.Path("selected.glb");
	ASSERT_TRUE(UGLTFExporter::ExportToGLTF(World, F(Selected), nullptr, Chosen));
	ReadGlb(Selected, Root, Buffer);
	// One node each for Crate1 and Crate2.
	EXPECT_EQ(Root->GetArrayField(TEXT("nodes")).Num(), 2);
}

TEST_F(Gltf, ExporterLookupAndFailures)
{
	UStaticMesh* Crate = Mesh(TEXT("SM_Lookup"), 100);
	EXPECT_NE(UExporter::FindExporter(Crate, TEXT("GLB")), nullptr);
	EXPECT_NE(UExporter::FindExporter(Crate, TEXT("gltf")), nullptr);
	EXPECT_EQ(UExporter::FindExporter(Crate, TEXT("fbx")), nullptr);
	// The extension alone is not enough: the exporter must also support the object's class, and a
	// bare package has none that fits.
	EXPECT_EQ(UExporter::FindExporter(CreatePackage(TEXT("/Game/Meshes/NotAnAsset")), TEXT("GLB")), nullptr);

	// A mesh without triangles writes no file.
	UStaticMesh* Empty = NewObject<UStaticMesh>(CreatePackage(TEXT("/Game/Meshes/SM_Empty")), TEXT("SM_Empty"), RF_Public);
	// The task names its exporter and file itself, so the failure comes from the mesh, which never
	// had geometry set.
	UAssetExportTask* Task = NewObject<UAssetExportTask>();
	Task->Object = Empty;
	Task->Exporter = UExporter::FindExporter(Empty, TEXT("GLB"));
	Task->Filename = F(Temp.Path("empty.glb"));
	Task->bAutomated = true;
	EXPECT_FALSE(UExporter::RunAssetExportTask(Task));
	EXPECT_EQ(Task->Errors.Num(), 1);
	EXPECT_FALSE(std::filesystem::exists(Temp.Path("empty.glb")));

	// An exporter told to write another format refuses it.
	Task->Object = Crate;
	// The task still carries the GLB exporter. Crate is a mesh that can be exported, so the .fbx
	// file name is the one thing left to refuse.
	Task->Filename = F(Temp.Path("crate.fbx"));
	Task->Errors.Reset();
	EXPECT_FALSE(UExporter::RunAssetExportTask(Task));
	EXPECT_FALSE(std::filesystem::exists(Temp.Path("crate.fbx")));
}
