// dravik_standin_demo_content <Project.uproject>: writes the example project's content with the stand-in's
// own saver: /Game/Meshes/SM_Hero, the map /Game/Maps/DemoMap with the actors Hero, Cube, Floor and the cine
// camera IntroCam, and the level sequence /Game/Cinematics/LS_Intro (Hero moving, a cut to IntroCam).
// For the generation actions: the texture /Game/Demo/T_Checker (a 64x64 PNG source) and the plain files
// Content/Demo/still.png and Content/Demo/clip.mp4 (a few boxes of an MP4, no playable media).
// Run it again after a change of the package file format and commit what it writes.

#include "CineCameraActor.h"
#include "Components/StaticMeshComponent.h"
#include "Engine/Level.h"
#include "Engine/StaticMesh.h"
#include "Engine/StaticMeshActor.h"
#include "Engine/Texture2D.h"
#include "Engine/World.h"
#include "FileHelpers.h"
#include "LevelSequence.h"
#include "MovieScene.h"
#include "Sections/MovieScene3DTransformSection.h"
#include "Tracks/MovieScene3DTransformTrack.h"
#include "Tracks/MovieSceneCameraCutTrack.h"
#include "Misc/FileHelper.h"
#include "Misc/PackageName.h"
#include "Misc/Paths.h"
#include "StandIn/MediaFiles.h"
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

	// Keys the nine transform channels (location, roll/pitch/yaw, scale) at one frame.
	void KeyTransform(UMovieSceneSection& Section, FFrameNumber Frame, const FVector& Location, const FRotator& Rotation)
	{
		const double Values[9] = {Location.X, Location.Y, Location.Z, Rotation.Roll, Rotation.Pitch, Rotation.Yaw, 1.0, 1.0, 1.0};
		const TArrayView<FMovieSceneDoubleChannel*> Channels = Section.GetChannelProxy().GetChannels<FMovieSceneDoubleChannel>();
		for (int32 Index = 0; Index < Channels.Num() && Index < 9; ++Index)
		{
			Channels[Index]->AddCubicKey(Frame, Values[Index]);
		}
	}

	// 5 s at 24000/1 ticks, shown at 30/1: Hero walks from its place to (250, 300, 0) in 2 s; one cut to IntroCam.
	ULevelSequence* MakeIntroSequence(AActor* Hero, AActor* Camera)
	{
		UPackage* Package = CreatePackage(TEXT("/Game/Cinematics/LS_Intro"));
		ULevelSequence* Sequence = NewObject<ULevelSequence>(Package, TEXT("LS_Intro"), (EObjectFlags)(RF_Public | RF_Standalone | RF_Transactional));
		Sequence->Initialize();
		UMovieScene* MovieScene = Sequence->GetMovieScene();
		MovieScene->SetTickResolutionDirectly(FFrameRate(24000, 1));
		MovieScene->SetDisplayRate(FFrameRate(30, 1));
		MovieScene->SetPlaybackRange(TRange<FFrameNumber>(FFrameNumber(0), FFrameNumber(120000)));

		const FGuid HeroGuid = MovieScene->AddPossessable(Hero->GetActorLabel(), Hero->GetClass());
		Sequence->BindPossessableObject(HeroGuid, *Hero, Hero->GetWorld());
		UMovieScene3DTransformTrack* Track = MovieScene->AddTrack<UMovieScene3DTransformTrack>(HeroGuid);
		UMovieSceneSection* Section = Track->CreateNewSection();
		Section->SetRange(MovieScene->GetPlaybackRange());
		Track->AddSection(*Section);
		KeyTransform(*Section, FFrameNumber(0), Hero->GetActorLocation(), Hero->GetActorRotation());
		KeyTransform(*Section, FFrameNumber(48000), FVector(250, 300, 0), Hero->GetActorRotation());

		const FGuid CameraGuid = MovieScene->AddPossessable(Camera->GetActorLabel(), Camera->GetClass());
		Sequence->BindPossessableObject(CameraGuid, *Camera, Camera->GetWorld());
		MovieScene->AddTrack<UMovieSceneCameraCutTrack>()->AddNewCameraCut(UE::MovieScene::FRelativeObjectBindingID(CameraGuid), FFrameNumber(0));
		Package->MarkPackageDirty();
		return Sequence;
	}

	// Light and dark squares of 8 pixels; the dark ones half transparent.
	TArray<uint8> CheckerPng(int32 Width, int32 Height)
	{
		TArray<uint8> Rgba;
		for (int32 Y = 0; Y < Height; ++Y)
		{
			for (int32 X = 0; X < Width; ++X)
			{
				const bool bLight = ((X / 8) + (Y / 8)) % 2 == 0;
				Rgba.Append({uint8(bLight ? 0xF0 : 0x30), uint8(bLight ? 0xF0 : 0x30), uint8(bLight ? 0xF0 : 0x60), uint8(bLight ? 0xFF : 0x80)});
			}
		}
		return StandIn::EncodePng(Width, Height, Rgba);
	}

	UTexture2D* MakeCheckerTexture()
	{
		UTexture2D* Texture = NewObject<UTexture2D>(CreatePackage(TEXT("/Game/Demo/T_Checker")), TEXT("T_Checker"), RF_Public | RF_Standalone);
		Texture->Source.SetStandInFile(CheckerPng(64, 64), ETextureSourceCompressionFormat::TSCF_PNG, 64, 64);
		return Texture;
	}

	// An MP4's file-type box and an empty media-data box.
	TArray<uint8> TinyMp4()
	{
		const uint8 Boxes[] = {0, 0, 0, 24, 'f', 't', 'y', 'p', 'i', 's', 'o', 'm', 0, 0, 2, 0, 'i', 's', 'o', 'm', 'm', 'p', '4', '1',
			0, 0, 0, 8, 'm', 'd', 'a', 't'};
		TArray<uint8> Out;
		Out.Append(Boxes, sizeof(Boxes));
		return Out;
	}

	AActor* Place(UWorld* World, const TCHAR* Name, UStaticMesh* Mesh, const FVector& Location, const FRotator& Rotation, const FVector& Scale)
	{
		FActorSpawnParameters Parameters;
		Parameters.Name = FName(Name);
		AStaticMeshActor* Actor = World->SpawnActor<AStaticMeshActor>(Location, Rotation, Parameters);
		Actor->GetStaticMeshComponent()->SetStaticMesh(Mesh);
		Actor->SetActorScale3D(Scale);
		Actor->SetActorLabel(Name);
		return Actor;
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
	AActor* HeroActor = Place(World, TEXT("Hero"), Hero, FVector(250, -100, 0), FRotator(0, 90, 0), FVector::OneVector);
	Place(World, TEXT("Cube"), Cube, FVector(0, 200, 50), FRotator::ZeroRotator, FVector::OneVector);
	FActorSpawnParameters CameraParameters;
	CameraParameters.Name = FName(TEXT("IntroCam"));
	ACineCameraActor* IntroCam = World->SpawnActor<ACineCameraActor>(FVector(-400, -100, 150), FRotator(-10, 0, 0), CameraParameters);
	IntroCam->SetActorLabel(TEXT("IntroCam"));
	ULevelSequence* Intro = MakeIntroSequence(HeroActor, IntroCam);

	UTexture2D* Checker = MakeCheckerTexture();
	const FString DemoFiles = FPaths::ProjectContentDir() / TEXT("Demo");
	if (!FFileHelper::SaveArrayToFile(CheckerPng(64, 36), *(DemoFiles / TEXT("still.png"))) || !FFileHelper::SaveArrayToFile(TinyMp4(), *(DemoFiles / TEXT("clip.mp4"))))
	{
		std::fprintf(stderr, "dravik_standin_demo_content: could not write the files under %s\n", StandIn::ToUtf8(DemoFiles).c_str());
		return 1;
	}

	if (!UEditorLoadingAndSavingUtils::SavePackages({Hero->GetPackage(), World->GetPackage(), Intro->GetPackage(), Checker->GetPackage()}, false))
	{
		std::fprintf(stderr, "dravik_standin_demo_content: saving failed (see the log)\n");
		return 1;
	}
	std::printf("wrote %s, %s, %s and the Demo folder\n", StandIn::ToUtf8(FPackageName::LongPackageNameToFilename(TEXT("/Game/Meshes/SM_Hero"), TEXT(".uasset"))).c_str(),
		StandIn::ToUtf8(FPackageName::LongPackageNameToFilename(TEXT("/Game/Maps/DemoMap"), TEXT(".umap"))).c_str(),
		StandIn::ToUtf8(FPackageName::LongPackageNameToFilename(TEXT("/Game/Cinematics/LS_Intro"), TEXT(".uasset"))).c_str());
	return 0;
}
