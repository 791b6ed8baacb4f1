// Collects the nodes and meshes of one glTF export and writes the document.
#pragma once

#include "CoreMinimal.h"

class UStaticMesh;

class FGLTFBuilder
{
public:
	// Scale from centimetres to the file's units.
	explicit FGLTFBuilder(double InScale)
		: Scale(InScale)
	{
	}

	// The index of the mesh (each mesh once); INDEX_NONE for a mesh without triangles.
	int32 AddMesh(const UStaticMesh* Mesh);
	// A node with a transform relative to its parent (INDEX_NONE: a root of the scene); Mesh may be INDEX_NONE.
	int32 AddNode(const FString& Name, const FTransform& Transform, int32 Mesh, int32 Parent);
	int32 NumNodes() const { return Nodes.Num(); }

	// ".glb" writes the binary container, ".gltf" JSON with the buffer as a data URI; through a temporary
	// file renamed into place.
	bool Write(const FString& Filename, FString& OutError) const;

private:
	struct FNode
	{
		FString Name;
		FTransform Transform;
		int32 Mesh = INDEX_NONE;
		TArray<int32> Children;
	};
	struct FAccessor
	{
		int32 BufferView;
		int32 Count;
		int32 ComponentType;
		const TCHAR* Type;
		TArray<double> Min;
		TArray<double> Max;
	};
	struct FBufferView
	{
		int32 Offset;
		int32 Length;
		int32 Target;
	};
	struct FMesh
	{
		const UStaticMesh* Source;
		FString Name;
		int32 Position;
		int32 Normal;
		int32 Indices;
	};

	int32 AddView(const void* Data, int32 Length, int32 Target);
	FString MakeJson(bool bEmbedBuffer) const;

	double Scale;
	TArray<FNode> Nodes;
	TArray<int32> Roots;
	TArray<FMesh> Meshes;
	TArray<FAccessor> Accessors;
	TArray<FBufferView> Views;
	TArray<uint8> Buffer;
};
