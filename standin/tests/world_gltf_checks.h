// Structural checks of glTF 2.0 output shared by the exporter tests: reading .gltf and .glb files and the
// checks a glTF validator makes.
#pragma once

#include "os_test_helpers.h"

#include "Dom/JsonObject.h"
#include "Misc/Base64.h"
#include "Serialization/JsonReader.h"
#include "Serialization/JsonSerializer.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

namespace GltfCheck
{
	using OsTest::F;
	using OsTest::U8;

	// Reads exported glTF files back into a JSON root and a byte buffer, and checks that the two
	// agree. A test calls ReadGltf or ReadGlb to suit the container, then hands both results to
	// ExpectValidGltf, which works down from the node tree to single vertex indices. ReadUint32
	// does no range check, so ReadGlb checks the file size before it reads at an offset. A failed
	// ASSERT leaves only the function it stands in, so the calling test carries on after one.
	inline uint32 ReadUint32(const std::string& Bytes, size_t At)
	{
		uint32 Value = 0;
		// Goes from the highest byte down because the numbers are little-endian: the bytes 02 00
		// 00 00 give 2.
		for (int Byte = 3; Byte >= 0; --Byte)
		{
			// Without the cast to uint8, a byte of 0x80 or more could be sign-extended and
			// overwrite the upper bits.
			Value = (Value << 8) | static_cast<uint8>(Bytes[At + Byte]);
		}
		return Value;
	}

	inline int32 Int(const TSharedPtr<FJsonObject>& Object, const TCHAR* Field)
	{
		return static_cast<int32>(Object->GetNumberField(Field));
	}

	// The checks a glTF 2.0 validator makes on structure: version, scene and node indices, meshes,
	// accessors inside their buffer views, views inside the buffer, indices inside the vertex count.
	inline void ExpectValidGltf(const TSharedPtr<FJsonObject>& Root, const TArray<uint8>& Buffer)
	{
		ASSERT_TRUE(Root.IsValid());
		EXPECT_EQ(U8(Root->GetObjectField(TEXT("asset"))->GetStringField(TEXT("version"))), "2.0");
		const TArray<TSharedPtr<FJsonValue>>& Nodes = Root->GetArrayField(TEXT("nodes"));
		// Stays null when the file has no meshes; a node that names a mesh then fails, and the
		// accessor and buffer checks are skipped.
		const TArray<TSharedPtr<FJsonValue>>* Meshes = nullptr;
		Root->TryGetArrayField(TEXT("meshes"), Meshes);
		const TArray<TSharedPtr<FJsonValue>>& Scenes = Root->GetArrayField(TEXT("scenes"));
		ASSERT_TRUE(Scenes.IsValidIndex(Int(Root, TEXT("scene"))));
		// Counts how often each node is listed, by the scene or by a parent. A count of 0 is a
		// node that nothing lists, and 2 is one with two parents.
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
			// glTF lets a node omit its translation and rotation; these checks are stricter and
			// want both on each node.
			EXPECT_EQ(Node->GetArrayField(TEXT("translation")).Num(), 3);
			const TArray<TSharedPtr<FJsonValue>>& Rotation = Node->GetArrayField(TEXT("rotation"));
			ASSERT_EQ(Rotation.Num(), 4);
			// Sums the squares and skips the root, since a length of 1 has a square of 1: (0,
			// -0.7071, 0, 0.7071) gives 0.5 + 0.5.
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
		// The view checks below measure against Buffer.Num(), so the declared length has to match
		// the bytes that were read.
		ASSERT_EQ(Int(Buffers[0]->AsObject(), TEXT("byteLength")), Buffer.Num());
		for (const TSharedPtr<FJsonValue>& Value : Views)
		{
			const TSharedPtr<FJsonObject> View = Value->AsObject();
			EXPECT_EQ(Int(View, TEXT("buffer")), 0);
			EXPECT_LE(Int(View, TEXT("byteOffset")) + Int(View, TEXT("byteLength")), Buffer.Num());
			// Positions and indices are made of 4-byte values, and glTF wants such data aligned to
			// its component size.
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
				// Three 4-byte components take 12 bytes, and the view may hold nothing else, so
				// positions are tightly packed: 24 vertices need exactly 288 bytes.
				EXPECT_EQ(Int(PositionView, TEXT("byteLength")), VertexCount * 12);

				const TSharedPtr<FJsonObject> Indices = Accessors[Int(Primitive, TEXT("indices"))]->AsObject();
				EXPECT_EQ(Int(Indices, TEXT("componentType")), 5125);
				const int32 IndexCount = Int(Indices, TEXT("count"));
				// Triangles are written as separate index triples.
				EXPECT_EQ(IndexCount % 3, 0);
				const TSharedPtr<FJsonObject> IndexView = Views[Int(Indices, TEXT("bufferView"))]->AsObject();
				ASSERT_EQ(Int(IndexView, TEXT("byteLength")), IndexCount * 4);
				for (int32 Index = 0; Index < IndexCount; ++Index)
				{
					uint32 Value = 0;
					// Copies the bytes because a uint8 array does not promise the alignment that
					// reading through a uint32 pointer needs.
					std::memcpy(&Value, Buffer.GetData() + Int(IndexView, TEXT("byteOffset")) + Index * 4, 4);
					ASSERT_LT(Value, static_cast<uint32>(VertexCount));
				}
			}
		}
	}

	// A .gltf file: JSON with the buffer as a base64 data URI.
	inline void ReadGltf(const std::string& Path, TSharedPtr<FJsonObject>& OutRoot, TArray<uint8>& OutBuffer)
	{
		// Parsing into a local leaves OutRoot untouched if the JSON is malformed.
		TSharedPtr<FJsonObject> Root;
		const TSharedRef<TJsonReader<TCHAR>> Reader = TJsonReaderFactory<TCHAR>::Create(F(OsTest::ReadBytes(Path)));
		ASSERT_TRUE(FJsonSerializer::Deserialize(Reader, Root));
		OutRoot = Root;
		const TArray<TSharedPtr<FJsonValue>>* Buffers = nullptr;
		// A file without geometry may have no buffers; OutBuffer then stays as the caller passed
		// it.
		if (Root->TryGetArrayField(TEXT("buffers"), Buffers))
		{
			const FString Uri = (*Buffers)[0]->AsObject()->GetStringField(TEXT("uri"));
			const FString Prefix = TEXT("data:application/octet-stream;base64,");
			ASSERT_TRUE(Uri.StartsWith(Prefix));
			ASSERT_TRUE(FBase64::Decode(Uri.RightChop(Prefix.Len()), OutBuffer));
		}
	}

	// A .glb file: the header, a JSON chunk and a BIN chunk.
	inline void ReadGlb(const std::string& Path, TSharedPtr<FJsonObject>& OutRoot, TArray<uint8>& OutBuffer)
	{
		const std::string Bytes = OsTest::ReadBytes(Path);
		// The 12-byte header plus the length and type of the first chunk make 20 bytes, which
		// covers the fixed offsets read below.
		ASSERT_GE(Bytes.size(), 20u);
		EXPECT_EQ(Bytes.substr(0, 4), "glTF");
		EXPECT_EQ(ReadUint32(Bytes, 4), 2u);
		EXPECT_EQ(ReadUint32(Bytes, 8), Bytes.size());
		const uint32 JsonLength = ReadUint32(Bytes, 12);
		EXPECT_EQ(ReadUint32(Bytes, 16), 0x4E4F534Au);
		EXPECT_EQ(JsonLength % 4, 0u);
		const TSharedRef<TJsonReader<TCHAR>> Reader = TJsonReaderFactory<TCHAR>::Create(F(Bytes.substr(20, JsonLength)));
		ASSERT_TRUE(FJsonSerializer::Deserialize(Reader, OutRoot));
		// The second chunk follows the JSON text directly: its length is at Bin, its type at Bin +
		// 4 and its data from Bin + 8.
		const size_t Bin = 20 + JsonLength;
		ASSERT_GE(Bytes.size(), Bin + 8);
		EXPECT_EQ(ReadUint32(Bytes, Bin + 4), 0x004E4942u);
		const uint32 BinLength = ReadUint32(Bytes, Bin);
		const int32 Declared = static_cast<int32>(OutRoot->GetArrayField(TEXT("buffers"))[0]->AsObject()->GetNumberField(TEXT("byteLength")));
		// The chunk may be padded to a multiple of 4, so it can be longer than the buffer it
		// carries. Only the declared bytes are kept; with padding included, the length check in
		// ExpectValidGltf would fail.
		ASSERT_LE(static_cast<uint32>(Declared), BinLength);
		// Appends, so OutBuffer must come in empty if it is to match the declared length.
		OutBuffer.Append(reinterpret_cast<const uint8*>(Bytes.data() + Bin + 8), Declared);
	}
}
