// The glTF 2.0 document: engine space converted to glTF space, one binary buffer, JSON or GLB output.
#include "GLTFBuilder.h"

#include "Dom/JsonObject.h"
#include "Engine/StaticMesh.h"
#include "HAL/FileManager.h"
#include "HAL/PlatformProcess.h"
#include "Misc/Base64.h"
#include "Misc/FileHelper.h"
#include "Misc/Paths.h"
#include "Policies/CondensedJsonPrintPolicy.h"
#include "Serialization/JsonSerializer.h"
#include "Serialization/JsonWriter.h"
#include "StandIn/StringInterop.h"

#include <cstring>
#include <string>

namespace
{
	constexpr int32 FloatComponent = 5126;
	constexpr int32 UnsignedIntComponent = 5125;
	constexpr int32 ArrayBufferTarget = 34962;
	constexpr int32 ElementArrayBufferTarget = 34963;
	constexpr uint32 GlbMagic = 0x46546C67;
	constexpr uint32 GlbJsonChunk = 0x4E4F534A;
	constexpr uint32 GlbBinChunk = 0x004E4942;

	// Engine (X forward, Y right, Z up; left-handed) to glTF (Y up; right-handed).
	FVector ToGltf(const FVector& V)
	{
		return FVector(V.Y, V.Z, -V.X);
	}

	// The glTF quaternion (x, y, z, w) of an engine rotation: the rotation matrix taken into glTF space.
	TArray<double> ToGltfQuaternion(const FRotator& Rotation)
	{
		const StandIn::Math::FRotationAxes Axes = StandIn::Math::GetAxes(Rotation);
		// Columns: the images of glTF's x, y and z axes (engine Y, Z and -X).
		const FVector C0 = ToGltf(Axes.Y);
		const FVector C1 = ToGltf(Axes.Z);
		const FVector C2 = ToGltf(-Axes.X);
		const double M00 = C0.X, M10 = C0.Y, M20 = C0.Z;
		const double M01 = C1.X, M11 = C1.Y, M21 = C1.Z;
		const double M02 = C2.X, M12 = C2.Y, M22 = C2.Z;
		double X, Y, Z, W;
		const double Trace = M00 + M11 + M22;
		if (Trace > 0.0)
		{
			const double S = FMath::Sqrt(Trace + 1.0) * 2.0;
			W = 0.25 * S;
			X = (M21 - M12) / S;
			Y = (M02 - M20) / S;
			Z = (M10 - M01) / S;
		}
		else if (M00 > M11 && M00 > M22)
		{
			const double S = FMath::Sqrt(1.0 + M00 - M11 - M22) * 2.0;
			W = (M21 - M12) / S;
			X = 0.25 * S;
			Y = (M01 + M10) / S;
			Z = (M02 + M20) / S;
		}
		else if (M11 > M22)
		{
			const double S = FMath::Sqrt(1.0 + M11 - M00 - M22) * 2.0;
			W = (M02 - M20) / S;
			X = (M01 + M10) / S;
			Y = 0.25 * S;
			Z = (M12 + M21) / S;
		}
		else
		{
			const double S = FMath::Sqrt(1.0 + M22 - M00 - M11) * 2.0;
			W = (M10 - M01) / S;
			X = (M02 + M20) / S;
			Y = (M12 + M21) / S;
			Z = 0.25 * S;
		}
		return {X, Y, Z, W};
	}

	template <typename T>
	TArray<TSharedPtr<FJsonValue>> Numbers(const TArray<T>& Values)
	{
		TArray<TSharedPtr<FJsonValue>> Result;
		for (double Value : Values)
		{
			Result.Add(MakeShared<FJsonValueNumber>(Value));
		}
		return Result;
	}

	TArray<TSharedPtr<FJsonValue>> Numbers(const FVector& V)
	{
		return Numbers(TArray<double>{V.X, V.Y, V.Z});
	}

	void AppendUint32(TArray<uint8>& Out, uint32 Value)
	{
		for (int32 Shift = 0; Shift < 32; Shift += 8)
		{
			Out.Add(static_cast<uint8>((Value >> Shift) & 0xFF));
		}
	}

	void PadTo4(TArray<uint8>& Bytes, uint8 Pad)
	{
		while (Bytes.Num() % 4 != 0)
		{
			Bytes.Add(Pad);
		}
	}
}

int32 FGLTFBuilder::AddView(const void* Data, int32 Length, int32 Target)
{
	PadTo4(Buffer, 0);
	const int32 Offset = Buffer.Num();
	Buffer.AddUninitialized(Length);
	std::memcpy(Buffer.GetData() + Offset, Data, static_cast<size_t>(Length));
	Views.Add({Offset, Length, Target});
	return Views.Num() - 1;
}

int32 FGLTFBuilder::AddMesh(const UStaticMesh* Mesh)
{
	if (!Mesh)
	{
		return INDEX_NONE;
	}
	for (int32 Index = 0; Index < Meshes.Num(); ++Index)
	{
		if (Meshes[Index].Source == Mesh)
		{
			return Index;
		}
	}
	const StandIn::FMeshGeometry& Geometry = Mesh->GetStandInGeometry();
	if (Geometry.NumTriangles() == 0 || !Geometry.IsValid())
	{
		return INDEX_NONE;
	}

	TArray<float> Positions;
	TArray<double> Min = {TNumericLimits<double>::Max(), TNumericLimits<double>::Max(), TNumericLimits<double>::Max()};
	TArray<double> Max = {TNumericLimits<double>::Lowest(), TNumericLimits<double>::Lowest(), TNumericLimits<double>::Lowest()};
	for (const FVector& Position : Geometry.Positions)
	{
		const FVector Converted = ToGltf(Position) * Scale;
		const float Components[3] = {static_cast<float>(Converted.X), static_cast<float>(Converted.Y), static_cast<float>(Converted.Z)};
		for (int32 Axis = 0; Axis < 3; ++Axis)
		{
			Positions.Add(Components[Axis]);
			Min[Axis] = FMath::Min(Min[Axis], static_cast<double>(Components[Axis]));
			Max[Axis] = FMath::Max(Max[Axis], static_cast<double>(Components[Axis]));
		}
	}
	FMesh Entry{Mesh, Mesh->GetName(), INDEX_NONE, INDEX_NONE, INDEX_NONE};
	Accessors.Add({AddView(Positions.GetData(), Positions.Num() * 4, ArrayBufferTarget), Geometry.Positions.Num(), FloatComponent, TEXT("VEC3"), Min, Max});
	Entry.Position = Accessors.Num() - 1;

	if (Geometry.Normals.Num() == Geometry.Positions.Num())
	{
		TArray<float> Normals;
		for (const FVector& Normal : Geometry.Normals)
		{
			const FVector Converted = ToGltf(Normal);
			Normals.Append({static_cast<float>(Converted.X), static_cast<float>(Converted.Y), static_cast<float>(Converted.Z)});
		}
		Accessors.Add({AddView(Normals.GetData(), Normals.Num() * 4, ArrayBufferTarget), Geometry.Normals.Num(), FloatComponent, TEXT("VEC3"), {}, {}});
		Entry.Normal = Accessors.Num() - 1;
	}

	// The change of handedness mirrors the triangles, so their corners are listed the other way round to
	// keep them facing their normals.
	TArray<uint32> Indices;
	for (int32 Triangle = 0; Triangle < Geometry.NumTriangles(); ++Triangle)
	{
		Indices.Append({static_cast<uint32>(Geometry.Indices[Triangle * 3]), static_cast<uint32>(Geometry.Indices[Triangle * 3 + 2]),
			static_cast<uint32>(Geometry.Indices[Triangle * 3 + 1])});
	}
	Accessors.Add({AddView(Indices.GetData(), Indices.Num() * 4, ElementArrayBufferTarget), Indices.Num(), UnsignedIntComponent, TEXT("SCALAR"), {}, {}});
	Entry.Indices = Accessors.Num() - 1;
	Meshes.Add(MoveTemp(Entry));
	return Meshes.Num() - 1;
}

int32 FGLTFBuilder::AddNode(const FString& Name, const FTransform& Transform, int32 Mesh, int32 Parent)
{
	Nodes.Add({Name, Transform, Mesh, {}});
	const int32 Index = Nodes.Num() - 1;
	if (Nodes.IsValidIndex(Parent))
	{
		Nodes[Parent].Children.Add(Index);
	}
	else
	{
		Roots.Add(Index);
	}
	return Index;
}

FString FGLTFBuilder::MakeJson(bool bEmbedBuffer) const
{
	TSharedRef<FJsonObject> Root = MakeShared<FJsonObject>();
	TSharedRef<FJsonObject> Asset = MakeShared<FJsonObject>();
	Asset->SetStringField(TEXT("version"), TEXT("2.0"));
	Asset->SetStringField(TEXT("generator"), TEXT("Dravik stand-in glTF exporter"));
	Root->SetObjectField(TEXT("asset"), Asset);
	Root->SetNumberField(TEXT("scene"), 0);

	TSharedRef<FJsonObject> Scene = MakeShared<FJsonObject>();
	Scene->SetArrayField(TEXT("nodes"), Numbers(Roots));
	Root->SetArrayField(TEXT("scenes"), {MakeShared<FJsonValueObject>(Scene)});

	TArray<TSharedPtr<FJsonValue>> NodeValues;
	for (const FNode& Node : Nodes)
	{
		TSharedRef<FJsonObject> Value = MakeShared<FJsonObject>();
		Value->SetStringField(TEXT("name"), Node.Name);
		if (Node.Mesh != INDEX_NONE)
		{
			Value->SetNumberField(TEXT("mesh"), Node.Mesh);
		}
		Value->SetArrayField(TEXT("translation"), Numbers(ToGltf(Node.Transform.GetLocation()) * Scale));
		Value->SetArrayField(TEXT("rotation"), Numbers(ToGltfQuaternion(Node.Transform.Rotator())));
		const FVector NodeScale = Node.Transform.GetScale3D();
		Value->SetArrayField(TEXT("scale"), Numbers(FVector(NodeScale.Y, NodeScale.Z, NodeScale.X)));
		if (Node.Children.Num() > 0)
		{
			Value->SetArrayField(TEXT("children"), Numbers(Node.Children));
		}
		NodeValues.Add(MakeShared<FJsonValueObject>(Value));
	}
	Root->SetArrayField(TEXT("nodes"), NodeValues);

	if (Meshes.Num() > 0)
	{
		TArray<TSharedPtr<FJsonValue>> MeshValues;
		for (const FMesh& Mesh : Meshes)
		{
			TSharedRef<FJsonObject> Attributes = MakeShared<FJsonObject>();
			Attributes->SetNumberField(TEXT("POSITION"), Mesh.Position);
			if (Mesh.Normal != INDEX_NONE)
			{
				Attributes->SetNumberField(TEXT("NORMAL"), Mesh.Normal);
			}
			TSharedRef<FJsonObject> Primitive = MakeShared<FJsonObject>();
			Primitive->SetObjectField(TEXT("attributes"), Attributes);
			Primitive->SetNumberField(TEXT("indices"), Mesh.Indices);
			Primitive->SetNumberField(TEXT("mode"), 4);
			TSharedRef<FJsonObject> Value = MakeShared<FJsonObject>();
			Value->SetStringField(TEXT("name"), Mesh.Name);
			Value->SetArrayField(TEXT("primitives"), {MakeShared<FJsonValueObject>(Primitive)});
			MeshValues.Add(MakeShared<FJsonValueObject>(Value));
		}
		Root->SetArrayField(TEXT("meshes"), MeshValues);

		TArray<TSharedPtr<FJsonValue>> AccessorValues;
		for (const FAccessor& Accessor : Accessors)
		{
			TSharedRef<FJsonObject> Value = MakeShared<FJsonObject>();
			Value->SetNumberField(TEXT("bufferView"), Accessor.BufferView);
			Value->SetNumberField(TEXT("componentType"), Accessor.ComponentType);
			Value->SetNumberField(TEXT("count"), Accessor.Count);
			Value->SetStringField(TEXT("type"), Accessor.Type);
			if (Accessor.Min.Num() > 0)
			{
				Value->SetArrayField(TEXT("min"), Numbers(Accessor.Min));
				Value->SetArrayField(TEXT("max"), Numbers(Accessor.Max));
			}
			AccessorValues.Add(MakeShared<FJsonValueObject>(Value));
		}
		Root->SetArrayField(TEXT("accessors"), AccessorValues);

		TArray<TSharedPtr<FJsonValue>> ViewValues;
		for (const FBufferView& View : Views)
		{
			TSharedRef<FJsonObject> Value = MakeShared<FJsonObject>();
			Value->SetNumberField(TEXT("buffer"), 0);
			Value->SetNumberField(TEXT("byteOffset"), View.Offset);
			Value->SetNumberField(TEXT("byteLength"), View.Length);
			Value->SetNumberField(TEXT("target"), View.Target);
			ViewValues.Add(MakeShared<FJsonValueObject>(Value));
		}
		Root->SetArrayField(TEXT("bufferViews"), ViewValues);

		TSharedRef<FJsonObject> BufferValue = MakeShared<FJsonObject>();
		BufferValue->SetNumberField(TEXT("byteLength"), Buffer.Num());
		if (bEmbedBuffer)
		{
			BufferValue->SetStringField(TEXT("uri"), TEXT("data:application/octet-stream;base64,") + FBase64::Encode(Buffer));
		}
		Root->SetArrayField(TEXT("buffers"), {MakeShared<FJsonValueObject>(BufferValue)});
	}

	FString Text;
	const TSharedRef<TJsonWriter<TCHAR, TCondensedJsonPrintPolicy<TCHAR>>> Writer = TJsonWriterFactory<TCHAR, TCondensedJsonPrintPolicy<TCHAR>>::Create(&Text);
	FJsonSerializer::Serialize(Root, Writer);
	return Text;
}

bool FGLTFBuilder::Write(const FString& Filename, FString& OutError) const
{
	const bool bBinary = FPaths::GetExtension(Filename).Equals(TEXT("glb"), ESearchCase::IgnoreCase);
	const std::string Json = StandIn::ToUtf8(MakeJson(!bBinary));
	TArray<uint8> Bytes;
	if (bBinary)
	{
		TArray<uint8> JsonChunk;
		JsonChunk.Append(reinterpret_cast<const uint8*>(Json.data()), static_cast<int32>(Json.size()));
		PadTo4(JsonChunk, ' ');
		TArray<uint8> BinChunk = Buffer;
		PadTo4(BinChunk, 0);
		const uint32 Total = 12 + 8 + JsonChunk.Num() + (BinChunk.Num() > 0 ? 8 + BinChunk.Num() : 0);
		AppendUint32(Bytes, GlbMagic);
		AppendUint32(Bytes, 2);
		AppendUint32(Bytes, Total);
		AppendUint32(Bytes, JsonChunk.Num());
		AppendUint32(Bytes, GlbJsonChunk);
		Bytes.Append(JsonChunk);
		if (BinChunk.Num() > 0)
		{
			AppendUint32(Bytes, BinChunk.Num());
			AppendUint32(Bytes, GlbBinChunk);
			Bytes.Append(BinChunk);
		}
	}
	else
	{
		Bytes.Append(reinterpret_cast<const uint8*>(Json.data()), static_cast<int32>(Json.size()));
	}

	IFileManager& FileManager = IFileManager::Get();
	const FString Temp = FString::Printf(TEXT("%s.%u.tmp"), *Filename, FPlatformProcess::GetCurrentProcessId());
	if (!FFileHelper::SaveArrayToFile(Bytes, *Temp))
	{
		OutError = FString::Printf(TEXT("cannot write '%s'"), *Temp);
		return false;
	}
	if (!FileManager.Move(*Filename, *Temp, true, false))
	{
		FileManager.Delete(*Temp, false, true, true);
		OutError = FString::Printf(TEXT("cannot replace '%s'"), *Filename);
		return false;
	}
	return true;
}
