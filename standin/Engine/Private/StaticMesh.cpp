// UStaticMesh: the stand-in geometry, its place in package files and the engine's basic shapes.
#include "Engine/StaticMesh.h"
#include "EditorFramework/AssetImportData.h"
#include "MeshDescription.h"

#include "Dom/JsonObject.h"
#include "StandIn/PackageFiles.h"
#include "StandIn/Reflection.h"
#include "UObject/AssetRegistryTagsContext.h"
#include "UObject/Package.h"
#include "UObject/UObjectGlobals.h"

STANDIN_BEGIN_CLASS(UStaticMesh, UObject, "/Script/Engine")
	STANDIN_PROPERTY(AssetImportData, CPF_Edit | CPF_EditConst | CPF_InstancedReference | CPF_ExportObject, "Category=ImportSettings");
STANDIN_END_CLASS()

namespace
{
	TArray<TSharedPtr<FJsonValue>> VectorsToJson(const TArray<FVector>& Vectors)
	{
		TArray<TSharedPtr<FJsonValue>> Values;
		for (const FVector& V : Vectors)
		{
			Values.Add(MakeShared<FJsonValueNumber>(V.X));
			Values.Add(MakeShared<FJsonValueNumber>(V.Y));
			Values.Add(MakeShared<FJsonValueNumber>(V.Z));
		}
		return Values;
	}

	bool JsonToVectors(const FJsonObject& Data, const TCHAR* Field, TArray<FVector>& Out, FString& OutError)
	{
		const TArray<TSharedPtr<FJsonValue>>* Values = nullptr;
		if (!Data.TryGetArrayField(Field, Values))
		{
			return true;
		}
		if (Values->Num() % 3 != 0)
		{
			OutError = FString::Printf(TEXT("\"%s\" does not hold whole vectors"), Field);
			return false;
		}
		for (int32 Index = 0; Index < Values->Num(); Index += 3)
		{
			Out.Add(FVector((*Values)[Index]->AsNumber(), (*Values)[Index + 1]->AsNumber(), (*Values)[Index + 2]->AsNumber()));
		}
		return true;
	}

	TSharedPtr<FJsonObject> SaveGeometry(const UObject& Object)
	{
		const StandIn::FMeshGeometry& Geometry = static_cast<const UStaticMesh&>(Object).GetStandInGeometry();
		if (Geometry.Positions.Num() == 0)
		{
			return nullptr;
		}
		TSharedPtr<FJsonObject> Data = MakeShared<FJsonObject>();
		Data->SetArrayField(TEXT("positions"), VectorsToJson(Geometry.Positions));
		if (Geometry.Normals.Num() > 0)
		{
			Data->SetArrayField(TEXT("normals"), VectorsToJson(Geometry.Normals));
		}
		TArray<TSharedPtr<FJsonValue>> Indices;
		for (int32 Index : Geometry.Indices)
		{
			Indices.Add(MakeShared<FJsonValueNumber>(Index));
		}
		Data->SetArrayField(TEXT("indices"), Indices);
		return Data;
	}

	bool LoadGeometry(UObject& Object, const FJsonObject& Data, FString& OutError)
	{
		StandIn::FMeshGeometry Geometry;
		if (!JsonToVectors(Data, TEXT("positions"), Geometry.Positions, OutError) || !JsonToVectors(Data, TEXT("normals"), Geometry.Normals, OutError))
		{
			return false;
		}
		const TArray<TSharedPtr<FJsonValue>>* Indices = nullptr;
		if (Data.TryGetArrayField(TEXT("indices"), Indices))
		{
			for (const TSharedPtr<FJsonValue>& Index : *Indices)
			{
				Geometry.Indices.Add(static_cast<int32>(Index->AsNumber()));
			}
		}
		if (!Geometry.IsValid(&OutError))
		{
			return false;
		}
		static_cast<UStaticMesh&>(Object).SetStandInGeometry(MoveTemp(Geometry));
		return true;
	}

	void AddQuad(StandIn::FMeshGeometry& Geometry, const FVector& Centre, const FVector& U, const FVector& V)
	{
		const int32 First = Geometry.Positions.Num();
		const FVector Normal = FVector::CrossProduct(U, V) * (1.0 / (U.Size() * V.Size()));
		Geometry.Positions.Add(Centre - U - V);
		Geometry.Positions.Add(Centre + U - V);
		Geometry.Positions.Add(Centre + U + V);
		Geometry.Positions.Add(Centre - U + V);
		for (int32 Corner = 0; Corner < 4; ++Corner)
		{
			Geometry.Normals.Add(Normal);
		}
		Geometry.Indices.Append({First, First + 1, First + 2, First, First + 2, First + 3});
	}

	void BuildShape(UPackage* Package, const TCHAR* Name, StandIn::FMeshGeometry Geometry)
	{
		UStaticMesh* Mesh = NewObject<UStaticMesh>(Package, FName(Name), (EObjectFlags)(RF_Public | RF_Standalone));
		Mesh->SetStandInGeometry(MoveTemp(Geometry));
	}

	void BuildCube(UPackage* Package)
	{
		BuildShape(Package, TEXT("Cube"), StandIn::MakeCubeGeometry());
	}

	void BuildPlane(UPackage* Package)
	{
		BuildShape(Package, TEXT("Plane"), StandIn::MakePlaneGeometry());
	}

	const StandIn::Reflection::FAutoRegister StandInAutoRegister_StaticMeshData([] {
		StandIn::RegisterObjectData(UStaticMesh::StaticClass(), {&SaveGeometry, &LoadGeometry});
		StandIn::RegisterBuiltInPackage(TEXT("/Engine/BasicShapes/Cube"), &BuildCube);
		StandIn::RegisterBuiltInPackage(TEXT("/Engine/BasicShapes/Plane"), &BuildPlane);
	});
}

namespace StandIn
{
	bool FMeshGeometry::IsValid(FString* OutReason) const
	{
		auto Fail = [OutReason](const FString& Reason) {
			if (OutReason)
			{
				*OutReason = Reason;
			}
			return false;
		};
		if (Indices.Num() % 3 != 0)
		{
			return Fail(TEXT("the indices do not make whole triangles"));
		}
		if (Normals.Num() != 0 && Normals.Num() != Positions.Num())
		{
			return Fail(TEXT("there is not one normal per position"));
		}
		for (int32 Index : Indices)
		{
			if (Index < 0 || Index >= Positions.Num())
			{
				return Fail(FString::Printf(TEXT("index %d names no position"), Index));
			}
		}
		return true;
	}

	FMeshGeometry MakeCubeGeometry(double Size)
	{
		const double Half = Size * 0.5;
		FMeshGeometry Geometry;
		AddQuad(Geometry, FVector(Half, 0, 0), FVector(0, Half, 0), FVector(0, 0, Half));
		AddQuad(Geometry, FVector(-Half, 0, 0), FVector(0, 0, Half), FVector(0, Half, 0));
		AddQuad(Geometry, FVector(0, Half, 0), FVector(0, 0, Half), FVector(Half, 0, 0));
		AddQuad(Geometry, FVector(0, -Half, 0), FVector(Half, 0, 0), FVector(0, 0, Half));
		AddQuad(Geometry, FVector(0, 0, Half), FVector(Half, 0, 0), FVector(0, Half, 0));
		AddQuad(Geometry, FVector(0, 0, -Half), FVector(0, Half, 0), FVector(Half, 0, 0));
		return Geometry;
	}

	FMeshGeometry MakePlaneGeometry(double Size)
	{
		const double Half = Size * 0.5;
		FMeshGeometry Geometry;
		AddQuad(Geometry, FVector::ZeroVector, FVector(Half, 0, 0), FVector(0, Half, 0));
		return Geometry;
	}
}

void UStaticMesh::GetAssetRegistryTags(FAssetRegistryTagsContext Context) const
{
	UObject::GetAssetRegistryTags(Context);
	Context.AddTag(FAssetRegistryTag(TEXT("Vertices"), FString::FromInt(GetNumVertices(0)), FAssetRegistryTag::TT_Numerical));
	Context.AddTag(FAssetRegistryTag(TEXT("Triangles"), FString::FromInt(GetNumTriangles(0)), FAssetRegistryTag::TT_Numerical));
	Context.AddTag(FAssetRegistryTag(TEXT("LODs"), FString::FromInt(GetNumLODs()), FAssetRegistryTag::TT_Numerical));
}

FMeshDescription* UStaticMesh::GetMeshDescription(int32 LodIndex) const
{
	if (LodIndex != 0 || Geometry.Positions.Num() == 0)
	{
		return nullptr;
	}
	if (!MeshDescription.IsValid())
	{
		MeshDescription = MakeShared<FMeshDescription>();
	}
	MeshDescription->Geometry = Geometry;
	return MeshDescription.Get();
}
