// dravik_standin_demo_content <Project.uproject>: writes the example project's content with the stand-in's
// own saver: /Game/Meshes/SM_Hero and the map /Game/Maps/DemoMap with the actors Hero, Cube and Floor.
// Run it again after a change of the package file format and commit what it writes.

#include "Components/StaticMeshComponent.h"
#include "Engine/Level.h"
#include "Engine/StaticMesh.h"
#include "Engine/StaticMeshActor.h"
#include "Engine/World.h"
#include "FileHelpers.h"
#include "Misc/PackageName.h"
#include "Misc/Paths.h"
#include "StandIn/Project.h"
#include "StandIn/StringInterop.h"
#include "UObject/Package.h"
#include "UObject/UObjectGlobals.h"

#include <cstdio>

namespace
{
	UStaticMesh* MakeHeroMesh()
	{
		UPackage* Package = CreatePackage(TEXT("/Game/Meshes/SM_Hero"));
		UStaticMesh* Mesh = NewObject<UStaticMesh>(Package, TEXT("SM_Hero"), (EObjectFlags)(RF_Public | RF_Standalone | RF_Transactional));
		// A standing figure's box: 50 x 50 x 180 cm, feet at the origin.
		StandIn::FMeshGeometry Geometry = StandIn::MakeCubeGeometry(1.0);
		for (FVector& Position : Geometry.Positions)
		{
			Position = FVector(Position.X * 50.0, Position.Y * 50.0, (Position.Z + 0.5) * 180.0);
		}
		Mesh->SetStandInGeometry(MoveTemp(Geometry));
		Package->MarkPackageDirty();
		return Mesh;
	}

	void Place(UWorld* World, const TCHAR* Name, UStaticMesh* Mesh, const FVector& Location, const FRotator& Rotation, const FVector& Scale)
	{
		FActorSpawnParameters Parameters;
		Parameters.Name = FName(Name);
		AStaticMeshActor* Actor = World->SpawnActor<AStaticMeshActor>(Location, Rotation, Parameters);
		Actor->GetStaticMeshComponent()->SetStaticMesh(Mesh);
		Actor->SetActorScale3D(Scale);
		Actor->SetActorLabel(Name);
	}
}

int main(int Argc, char** Argv)
{
	if (Argc != 2)
	{
		std::fprintf(stderr, "usage: dravik_standin_demo_content <Project.uproject>\n");
		return 2;
	}
	StandIn::SetProjectFile(FPaths::ConvertRelativePathToFull(StandIn::FromUtf8(Argv[1])));

	UStaticMesh* Hero = MakeHeroMesh();
	UStaticMesh* Cube = LoadObject<UStaticMesh>(nullptr, TEXT("/Engine/BasicShapes/Cube.Cube"));
	UStaticMesh* Plane = LoadObject<UStaticMesh>(nullptr, TEXT("/Engine/BasicShapes/Plane.Plane"));

	UWorld* World = UWorld::CreateWorld(EWorldType::Editor, false, TEXT("DemoMap"), CreatePackage(TEXT("/Game/Maps/DemoMap")));
	Place(World, TEXT("Floor"), Plane, FVector(0, 0, 0), FRotator::ZeroRotator, FVector(20, 20, 1));
	Place(World, TEXT("Hero"), Hero, FVector(250, -100, 0), FRotator(0, 90, 0), FVector::OneVector);
	Place(World, TEXT("Cube"), Cube, FVector(0, 200, 50), FRotator::ZeroRotator, FVector::OneVector);

	if (!UEditorLoadingAndSavingUtils::SavePackages({Hero->GetPackage(), World->GetPackage()}, false))
	{
		std::fprintf(stderr, "dravik_standin_demo_content: saving failed (see the log)\n");
		return 1;
	}
	std::printf("wrote %s and %s\n", StandIn::ToUtf8(FPackageName::LongPackageNameToFilename(TEXT("/Game/Meshes/SM_Hero"), TEXT(".uasset"))).c_str(),
		StandIn::ToUtf8(FPackageName::LongPackageNameToFilename(TEXT("/Game/Maps/DemoMap"), TEXT(".umap"))).c_str());
	return 0;
}
