// The glTF exporters: files that a glTF 2.0 reader accepts, checked structurally.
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

using namespace WorldTest;

namespace
{
	uint32 ReadUint32(const std::string& Bytes, size_t At)
	{
		uint32 Value = 0;
		for (int Byte = 3; Byte >= 0; --Byte)
		{
			Value = (Value << 8) | static_cast<uint8>(Bytes[At + Byte]);
		}
		return Value;
	}

	int32 Int(const TSharedPtr<FJsonObject>& Object, const TCHAR* Field)
	{
		return static_cast<int32>(Object->GetNumberField(Field));
	}

	// The checks a glTF 2.0 validator makes on structure: version, scene and node indices, meshes,
	// accessors inside their buffer views, views inside the buffer, indices inside the vertex count.
	void ExpectValidGltf(const TSharedPtr<FJsonObject>& Root, const TArray<uint8>& Buffer)
	{
		ASSERT_TRUE(Root.IsValid());
		EXPECT_EQ(U8(Root->GetObjectField(TEXT("asset"))->GetStringField(TEXT("version"))), "2.0");
		const TArray<TSharedPtr<FJsonValue>>& Nodes = Root->GetArrayField(TEXT("nodes"));
		const TArray<TSharedPtr<FJsonValue>>* Meshes = nullptr;
		Root->TryGetArrayField(TEXT("meshes"), Meshes);
		const TArray<TSharedPtr<FJsonValue>>& Scenes = Root->GetArrayField(TEXT("scenes"));
		ASSERT_TRUE(Scenes.IsValidIndex(Int(Root, TEXT("scene"))));
		TArray<int32> Parents;
		Parents.Init(0, Nodes.Num());
		for (const TSharedPtr<FJsonValue>& SceneNode : Scenes[0]->AsObject()->GetArrayField(TEXT("nodes")))
		{
			ASSERT_TRUE(Nodes.IsValidIndex(static_cast<int32>(SceneNode->AsNumber())));
			++Parents[static_cast<int32>(SceneNode->AsNumber())];
		}
		for (const TSharedPtr<FJsonValue>& Value : Nodes)
		{
			const TSharedPtr<FJsonObject> Node = Value->AsObject();
			if (Node->HasField(TEXT("mesh")))
			{
				ASSERT_NE(Meshes, nullptr);
				EXPECT_TRUE(Meshes->IsValidIndex(Int(Node, TEXT("mesh"))));
			}
			EXPECT_EQ(Node->GetArrayField(TEXT("translation")).Num(), 3);
			const TArray<TSharedPtr<FJsonValue>>& Rotation = Node->GetArrayField(TEXT("rotation"));
			ASSERT_EQ(Rotation.Num(), 4);
			double Length = 0;
			for (const TSharedPtr<FJsonValue>& Component : Rotation)
			{
				Length += Component->AsNumber() * Component->AsNumber();
			}
			EXPECT_NEAR(Length, 1.0, 1e-6) << "a unit quaternion";
			const TArray<TSharedPtr<FJsonValue>>* Children = nullptr;
			if (Node->TryGetArrayField(TEXT("children"), Children))
			{
				for (const TSharedPtr<FJsonValue>& Child : *Children)
				{
					ASSERT_TRUE(Nodes.IsValidIndex(static_cast<int32>(Child->AsNumber())));
					++Parents[static_cast<int32>(Child->AsNumber())];
				}
			}
		}
		for (int32 Count : Parents)
		{
			EXPECT_EQ(Count, 1) << "every node is a scene root or the child of exactly one node";
		}
		if (!Meshes)
		{
			return;
		}
		const TArray<TSharedPtr<FJsonValue>>& Accessors = Root->GetArrayField(TEXT("accessors"));
		const TArray<TSharedPtr<FJsonValue>>& Views = Root->GetArrayField(TEXT("bufferViews"));
		const TArray<TSharedPtr<FJsonValue>>& Buffers = Root->GetArrayField(TEXT("buffers"));
		ASSERT_EQ(Buffers.Num(), 1);
		ASSERT_EQ(Int(Buffers[0]->AsObject(), TEXT("byteLength")), Buffer.Num());
		for (const TSharedPtr<FJsonValue>& Value : Views)
		{
			const TSharedPtr<FJsonObject> View = Value->AsObject();
			EXPECT_EQ(Int(View, TEXT("buffer")), 0);
			EXPECT_LE(Int(View, TEXT("byteOffset")) + Int(View, TEXT("byteLength")), Buffer.Num());
			EXPECT_EQ(Int(View, TEXT("byteOffset")) % 4, 0);
		}
		for (const TSharedPtr<FJsonValue>& MeshValue : *Meshes)
		{
			for (const TSharedPtr<FJsonValue>& PrimitiveValue : MeshValue->AsObject()->GetArrayField(TEXT("primitives")))
			{
				const TSharedPtr<FJsonObject> Primitive = PrimitiveValue->AsObject();
				const TSharedPtr<FJsonObject> Attributes = Primitive->GetObjectField(TEXT("attributes"));
				const TSharedPtr<FJsonObject> Position = Accessors[Int(Attributes, TEXT("POSITION"))]->AsObject();
				EXPECT_EQ(U8(Position->GetStringField(TEXT("type"))), "VEC3");
				EXPECT_EQ(Int(Position, TEXT("componentType")), 5126);
				EXPECT_EQ(Position->GetArrayField(TEXT("min")).Num(), 3) << "POSITION needs its bounds";
				const int32 VertexCount = Int(Position, TEXT("count"));
				const TSharedPtr<FJsonObject> PositionView = Views[Int(Position, TEXT("bufferView"))]->AsObject();
				EXPECT_EQ(Int(PositionView, TEXT("byteLength")), VertexCount * 12);

				const TSharedPtr<FJsonObject> Indices = Accessors[Int(Primitive, TEXT("indices"))]->AsObject();
				EXPECT_EQ(Int(Indices, TEXT("componentType")), 5125);
				const int32 IndexCount = Int(Indices, TEXT("count"));
				EXPECT_EQ(IndexCount % 3, 0);
				const TSharedPtr<FJsonObject> IndexView = Views[Int(Indices, TEXT("bufferView"))]->AsObject();
				ASSERT_EQ(Int(IndexView, TEXT("byteLength")), IndexCount * 4);
				for (int32 Index = 0; Index < IndexCount; ++Index)
				{
					uint32 Value = 0;
					std::memcpy(&Value, Buffer.GetData() + Int(IndexView, TEXT("byteOffset")) + Index * 4, 4);
					ASSERT_LT(Value, static_cast<uint32>(VertexCount));
				}
			}
		}
	}

	// A .gltf file: JSON with the buffer as a base64 data URI.
	void ReadGltf(const std::string& Path, TSharedPtr<FJsonObject>& OutRoot, TArray<uint8>& OutBuffer)
	{
		TSharedPtr<FJsonObject> Root;
		const TSharedRef<TJsonReader<TCHAR>> Reader = TJsonReaderFactory<TCHAR>::Create(F(OsTest::ReadBytes(Path)));
		ASSERT_TRUE(FJsonSerializer::Deserialize(Reader, Root));
		OutRoot = Root;
		const TArray<TSharedPtr<FJsonValue>>* Buffers = nullptr;
		if (Root->TryGetArrayField(TEXT("buffers"), Buffers))
		{
			const FString Uri = (*Buffers)[0]->AsObject()->GetStringField(TEXT("uri"));
			const FString Prefix = TEXT("data:application/octet-stream;base64,");
			ASSERT_TRUE(Uri.StartsWith(Prefix));
			ASSERT_TRUE(FBase64::Decode(Uri.RightChop(Prefix.Len()), OutBuffer));
		}
	}

	// A .glb file: the header, a JSON chunk and a BIN chunk.
	void ReadGlb(const std::string& Path, TSharedPtr<FJsonObject>& OutRoot, TArray<uint8>& OutBuffer)
	{
		const std::string Bytes = OsTest::ReadBytes(Path);
		ASSERT_GE(Bytes.size(), 20u);
		EXPECT_EQ(Bytes.substr(0, 4), "glTF");
		EXPECT_EQ(ReadUint32(Bytes, 4), 2u);
		EXPECT_EQ(ReadUint32(Bytes, 8), Bytes.size());
		const uint32 JsonLength = ReadUint32(Bytes, 12);
		EXPECT_EQ(ReadUint32(Bytes, 16), 0x4E4F534Au);
		EXPECT_EQ(JsonLength % 4, 0u);
		const TSharedRef<TJsonReader<TCHAR>> Reader = TJsonReaderFactory<TCHAR>::Create(F(Bytes.substr(20, JsonLength)));
		ASSERT_TRUE(FJsonSerializer::Deserialize(Reader, OutRoot));
		const size_t Bin = 20 + JsonLength;
		ASSERT_GE(Bytes.size(), Bin + 8);
		EXPECT_EQ(ReadUint32(Bytes, Bin + 4), 0x004E4942u);
		const uint32 BinLength = ReadUint32(Bytes, Bin);
		const int32 Declared = static_cast<int32>(OutRoot->GetArrayField(TEXT("buffers"))[0]->AsObject()->GetNumberField(TEXT("byteLength")));
		ASSERT_LE(static_cast<uint32>(Declared), BinLength);
		OutBuffer.Append(reinterpret_cast<const uint8*>(Bytes.data() + Bin + 8), Declared);
	}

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
	EXPECT_EQ(Root->GetArrayField(TEXT("meshes")).Num(), 1);
	// Crate1 at engine X=100 is 1 m along glTF -Z; yaw 90 turns about glTF +Y by -90 degrees.
	const TSharedPtr<FJsonObject> Node = Root->GetArrayField(TEXT("nodes"))[1]->AsObject();
	EXPECT_EQ(U8(Node->GetStringField(TEXT("name"))), "Crate1");
	EXPECT_NEAR(Node->GetArrayField(TEXT("translation"))[2]->AsNumber(), -1.0, 1e-6);
	EXPECT_NEAR(Node->GetArrayField(TEXT("rotation"))[1]->AsNumber(), -0.70710678, 1e-6);
	EXPECT_NEAR(Node->GetArrayField(TEXT("rotation"))[3]->AsNumber(), 0.70710678, 1e-6);

	const std::string Selected = Temp.Path("selected.glb");
	ASSERT_TRUE(UGLTFExporter::ExportToGLTF(World, F(Selected), nullptr, Chosen));
	ReadGlb(Selected, Root, Buffer);
	EXPECT_EQ(Root->GetArrayField(TEXT("nodes")).Num(), 2);
}

TEST_F(Gltf, ExporterLookupAndFailures)
{
	UStaticMesh* Crate = Mesh(TEXT("SM_Lookup"), 100);
	EXPECT_NE(UExporter::FindExporter(Crate, TEXT("GLB")), nullptr);
	EXPECT_NE(UExporter::FindExporter(Crate, TEXT("gltf")), nullptr);
	EXPECT_EQ(UExporter::FindExporter(Crate, TEXT("fbx")), nullptr);
	EXPECT_EQ(UExporter::FindExporter(CreatePackage(TEXT("/Game/Meshes/NotAnAsset")), TEXT("GLB")), nullptr);

	// A mesh without triangles writes no file.
	UStaticMesh* Empty = NewObject<UStaticMesh>(CreatePackage(TEXT("/Game/Meshes/SM_Empty")), TEXT("SM_Empty"), RF_Public);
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
	Task->Filename = F(Temp.Path("crate.fbx"));
	Task->Errors.Reset();
	EXPECT_FALSE(UExporter::RunAssetExportTask(Task));
	EXPECT_FALSE(std::filesystem::exists(Temp.Path("crate.fbx")));
}
