// dravik_standin_demo_content <Project.uproject>: writes the example project's content with the stand-in's
// own saver: /Game/Meshes/SM_Hero, the map /Game/Maps/DemoMap with the actors Hero, Cube, Floor and the cine
// camera IntroCam, and the level sequence /Game/Cinematics/LS_Intro (Hero moving, a cut to IntroCam); for the
// foliage tools the 100 m Floor, the landscape DemoLandscape with its "Grass" layer painted on one half, the mesh
// /Game/Meshes/SM_Rock and the foliage type /Game/Foliage/FT_Grass; and the persisted toolset tool
// Content/Python/DravikToolsets/word_count.py.
// DemoLevelSequences adds LS_Director and LS_Plain for the level-sequence index.
// For the generation actions: the texture /Game/Demo/T_Checker (a 64x64 PNG source) and the plain files
// Content/Demo/still.png and Content/Demo/clip.mp4 (a few boxes of an MP4, no playable media).
// DemoMeshyMeshes adds SM_Crate, SM_Dense and SK_Dummy_Skeleton under /Game/Demo for the 3D generation tools.
// DemoImportSamples writes the files of ImportSamples/ (Crate, KitPack.zip, Sounds/beep.wav, Library/) for the import tools.
// DemoImageContent adds the Niagara system /Game/Demo/NS_Sparks; Content/Demo/photo.png is a picture to edit.
// Run it again after a change of the package file format and commit what it writes.

#include "CineCameraActor.h"
#include "DemoLevelSequences.h"
#include "DemoMeshTerrain.h"
#include "DemoImportSamples.h"
#include "DemoImageContent.h"
#include "DemoMeshyMeshes.h"
#include "DemoSourceArt.h"
#include "Components/StaticMeshComponent.h"
#include "Engine/Level.h"
#include "Engine/StaticMesh.h"
#include "Engine/StaticMeshActor.h"
#include "Engine/Texture2D.h"
#include "Engine/World.h"
#include "FileHelpers.h"
#include "FoliageType_InstancedStaticMesh.h"
#include "Landscape.h"
#include "LandscapeLayerInfoObject.h"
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

#include "Dom/JsonObject.h"
#include "InputAction.h"
#include "Misc/FileHelper.h"
#include "Serialization/JsonSerializer.h"
#include "Serialization/JsonWriter.h"

#include <cstdio>

namespace
{
	// A persisted toolset tool: the toolset module registers it at start-up, no register call needed.
	const TCHAR* const WordCountTool =
		TEXT("@dravik_tool(\n")
		TEXT("    name=\"word_count\",\n")
		TEXT("    description=\"Counts the words of a text, and how many of them are distinct (letter case ignored).\",\n")
		TEXT("    params={\"text\": {\"type\": \"string\", \"required\": True, \"description\": \"The text to count.\"}},\n")
		TEXT(")\n")
		TEXT("def word_count(params):\n")
		TEXT("    words = params[\"text\"].split()\n")
		TEXT("    return {\"words\": len(words), \"distinct\": len({word.lower() for word in words})}\n");

	FString WriteWordCountTool()
	{
		const FString Path = FPaths::ConvertRelativePathToFull(FPaths::Combine(FPaths::ProjectContentDir(), TEXT("Python/DravikToolsets/word_count.py")));
		return FFileHelper::SaveStringToFile(WordCountTool, *Path, FFileHelper::EEncodingOptions::ForceUTF8WithoutBOM) ? Path : FString();
	}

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

		const FGuid HeroGuid = DemoLevelSequences::AddPossessable(*MovieScene, DemoLevelSequences::FixedGuid(1, 1), Hero->GetActorLabel(), Hero->GetClass());
		Sequence->BindPossessableObject(HeroGuid, *Hero, Hero->GetWorld());
		UMovieScene3DTransformTrack* Track = MovieScene->AddTrack<UMovieScene3DTransformTrack>(HeroGuid);
		UMovieSceneSection* Section = Track->CreateNewSection();
		Section->SetRange(MovieScene->GetPlaybackRange());
		Track->AddSection(*Section);
		KeyTransform(*Section, FFrameNumber(0), Hero->GetActorLocation(), Hero->GetActorRotation());
		KeyTransform(*Section, FFrameNumber(48000), FVector(250, 300, 0), Hero->GetActorRotation());

		const FGuid CameraGuid = DemoLevelSequences::AddPossessable(*MovieScene, DemoLevelSequences::FixedGuid(1, 2), Camera->GetActorLabel(), Camera->GetClass());
		Sequence->BindPossessableObject(CameraGuid, *Camera, Camera->GetWorld());
		MovieScene->AddTrack<UMovieSceneCameraCutTrack>()->AddNewCameraCut(UE::MovieScene::FRelativeObjectBindingID(CameraGuid), FFrameNumber(0));
		Package->MarkPackageDirty();
		return Sequence;
	}

	UStaticMesh* MakeRockMesh()
	{
		UStaticMesh* Mesh = NewObject<UStaticMesh>(CreatePackage(TEXT("/Game/Meshes/SM_Rock")), TEXT("SM_Rock"), RF_Public | RF_Standalone);
		Mesh->SetStandInGeometry(StandIn::MakeCubeGeometry(50.0));
		return Mesh;
	}

	// Grass on any slope, at scale 1.
	UFoliageType* MakeGrassType(UStaticMesh* Mesh)
	{
		UFoliageType_InstancedStaticMesh* Type = NewObject<UFoliageType_InstancedStaticMesh>(CreatePackage(TEXT("/Game/Foliage/FT_Grass")),
			TEXT("FT_Grass"), RF_Public | RF_Standalone | RF_Transactional);
		Type->SetStaticMesh(Mesh);
		Type->GroundSlopeAngle = FFloatInterval(0.0f, 90.0f);
		Type->ScaleX = Type->ScaleY = Type->ScaleZ = FFloatInterval(1.0f, 1.0f);
		return Type;
	}

	// 64 x 64 vertices 100 apart from (20000, 0, 0), flat at Z 0; "Grass" painted in the edit layer "Base" where
	// the local X is 31 or less.
	void PlaceLandscape(UWorld* World)
	{
		FActorSpawnParameters Parameters;
		Parameters.Name = FName(TEXT("DemoLandscape"));
		ALandscape* Landscape = World->SpawnActor<ALandscape>(FVector(20000, 0, 0), FRotator::ZeroRotator, Parameters);
		Landscape->SetActorLabel(TEXT("DemoLandscape"));
		Landscape->SetActorScale3D(FVector(100.0));
		Landscape->SetStandInSize(64, 64);
		ULandscapeLayerInfoObject* Grass = NewObject<ULandscapeLayerInfoObject>(Landscape, TEXT("Grass_LayerInfo"));
		Grass->LayerName = TEXT("Grass");
		Landscape->EditorLayerSettings.Add(FLandscapeEditorLayerSettings{Grass});
		ULandscapeEditLayerBase* Base = Landscape->AddStandInEditLayer(TEXT("Base"));
		// A fixed GUID keeps the generated map the same from one run to the next.
		Base->Guid = FGuid(0x5A1D0B45, 0x0E000000, 0x00000000, 0x00000001);
		FStandInLandscapeWeights* Weights = Landscape->FindOrAddStandInWeights(Base->GetGuid(), Grass);
		for (int32 Y = 0; Y < 64; ++Y)
		{
			for (int32 X = 0; X <= 31; ++X)
			{
				Weights->Weights[Y * 64 + X] = 255;
			}
		}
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

namespace DemoPlayContent
{
	UInputAction* MakeInputAction(const TCHAR* PackageName, EInputActionValueType ValueType)
	{
		UPackage* Package = CreatePackage(PackageName);
		UInputAction* Action = NewObject<UInputAction>(Package, *FPackageName::GetShortName(PackageName), RF_Public | RF_Standalone);
		Action->ValueType = ValueType;
		return Action;
	}

	TSharedPtr<FJsonObject> Object(std::initializer_list<TPair<const TCHAR*, TSharedPtr<FJsonValue>>> Fields)
	{
		TSharedPtr<FJsonObject> Result = MakeShared<FJsonObject>();
		for (const TPair<const TCHAR*, TSharedPtr<FJsonValue>>& Field : Fields)
		{
			Result->SetField(Field.Key, Field.Value);
		}
		return Result;
	}

	TSharedPtr<FJsonValue> Number(double Value) { return MakeShared<FJsonValueNumber>(Value); }
	TSharedPtr<FJsonValue> String(const TCHAR* Value) { return MakeShared<FJsonValueString>(Value); }
	TSharedPtr<FJsonValue> Bool(bool bValue) { return MakeShared<FJsonValueBoolean>(bValue); }
	TSharedPtr<FJsonValue> Value(const TSharedPtr<FJsonObject>& Object) { return MakeShared<FJsonValueObject>(Object); }

	TSharedPtr<FJsonValue> Mapping(const TCHAR* Key, const TCHAR* Action, double X, double Y)
	{
		return Value(Object({{TEXT("key"), String(Key)}, {TEXT("action"), String(Action)},
			{TEXT("value"), MakeShared<FJsonValueArray>(TArray<TSharedPtr<FJsonValue>>{Number(X), Number(Y), Number(0)})}}));
	}

	// The play level of the stand-in editor's play-in-editor sessions: a 1280x720 viewport in a native
	// window at (200, 100), a game mode with a spectator class, the pawn BP_DemoCharacter (SpaceBar jumps
	// through IA_Jump, WASD moves through IA_Move; Health 100 of 100 that IA_Damage lowers by its value) and
	// the HUD WBP_DemoHUD (StartButton, a text box that holds the keyboard focus, and HealthBar and
	// HealthText bound to Health over MaxHealth). The input actions are assets; a second IA_Jump under Legacy shares its name.
	bool WritePlayContent(FString& OutLevelFile)
	{
		const TCHAR* Jump = TEXT("/Game/Input/IA_Jump.IA_Jump");
		const TCHAR* Move = TEXT("/Game/Input/IA_Move.IA_Move");
		UInputAction* JumpAction = MakeInputAction(TEXT("/Game/Input/IA_Jump"), EInputActionValueType::Boolean);
		UInputAction* MoveAction = MakeInputAction(TEXT("/Game/Input/IA_Move"), EInputActionValueType::Axis2D);
		UInputAction* LegacyJump = MakeInputAction(TEXT("/Game/Input/Legacy/IA_Jump"), EInputActionValueType::Boolean);
		UInputAction* DamageAction = MakeInputAction(TEXT("/Game/Input/IA_Damage"), EInputActionValueType::Axis1D);
		if (!UEditorLoadingAndSavingUtils::SavePackages({JumpAction->GetPackage(), MoveAction->GetPackage(), LegacyJump->GetPackage(),
				DamageAction->GetPackage()}, false))
		{
			return false;
		}

		// The HUD's attribute bindings, as the widget blueprint compiler would have written them.
		const TCHAR* HudBindings =
			TEXT("((TargetWidgetName=\"HealthBar\",TargetPropertyName=\"Percent\",AttributeSetClassPath=\"/Script/DemoProject.DemoAttributeSet\",")
			TEXT("AttributePropertyName=\"Health\",MaxAttributePropertyName=\"MaxHealth\"),")
			TEXT("(TargetWidgetName=\"HealthText\",TargetPropertyName=\"Text\",AttributeSetClassPath=\"/Script/DemoProject.DemoAttributeSet\",")
			TEXT("AttributePropertyName=\"Health\",MaxAttributePropertyName=\"MaxHealth\",Format=FormatString,FormatPayload=\"{0:int} / {1:int}\"))");
		TSharedPtr<FJsonObject> Level = Object({
			{TEXT("viewport"), Value(Object({{TEXT("width"), Number(1280)}, {TEXT("height"), Number(720)}}))},
			{TEXT("window"), Value(Object({{TEXT("x"), Number(200)}, {TEXT("y"), Number(100)}, {TEXT("native"), Bool(true)}}))},
			{TEXT("game_mode"), Value(Object({{TEXT("spectator_class"), Bool(true)}}))},
			{TEXT("pawn"), Value(Object({{TEXT("name"), String(TEXT("BP_DemoCharacter"))}, {TEXT("jump_action"), String(Jump)},
				{TEXT("abilities"), Value(Object({{TEXT("attribute_set"), String(TEXT("/Script/DemoProject.DemoAttributeSet"))},
					{TEXT("attributes"), Value(Object({{TEXT("Health"), Number(100)}, {TEXT("MaxHealth"), Number(100)}}))},
					{TEXT("damage_action"), String(TEXT("/Game/Input/IA_Damage.IA_Damage"))}, {TEXT("damage_attribute"), String(TEXT("Health"))}}))},
				{TEXT("mappings"), MakeShared<FJsonValueArray>(TArray<TSharedPtr<FJsonValue>>{Mapping(TEXT("SpaceBar"), Jump, 1, 0),
					Mapping(TEXT("W"), Move, 0, 1), Mapping(TEXT("A"), Move, -1, 0), Mapping(TEXT("S"), Move, 0, -1), Mapping(TEXT("D"), Move, 1, 0)})}}))},
			{TEXT("hud"), Value(Object({{TEXT("name"), String(TEXT("WBP_DemoHUD"))},
				{TEXT("buttons"), MakeShared<FJsonValueArray>(TArray<TSharedPtr<FJsonValue>>{Value(Object({{TEXT("name"), String(TEXT("StartButton"))},
					{TEXT("x"), Number(100)}, {TEXT("y"), Number(100)}, {TEXT("width"), Number(200)}, {TEXT("height"), Number(60)}}))})},
				{TEXT("text_box"), Value(Object({{TEXT("name"), String(TEXT("NameBox"))}, {TEXT("x"), Number(100)}, {TEXT("y"), Number(200)},
					{TEXT("width"), Number(300)}, {TEXT("height"), Number(40)}}))},
				{TEXT("widgets"), MakeShared<FJsonValueArray>(TArray<TSharedPtr<FJsonValue>>{
					Value(Object({{TEXT("name"), String(TEXT("HealthBar"))}, {TEXT("class"), String(TEXT("ProgressBar"))}})),
					Value(Object({{TEXT("name"), String(TEXT("HealthText"))}, {TEXT("class"), String(TEXT("TextBlock"))}}))})},
				{TEXT("extension"), Value(Object({{TEXT("class"), String(TEXT("/Script/TessaronGASRuntime.TessaronGASAttributeBindingClassExtension"))},
					{TEXT("properties"), Value(Object({{TEXT("Bindings"), String(HudBindings)}}))}}))}}))},
		});
		FString Text;
		const TSharedRef<TJsonWriter<>> Writer = TJsonWriterFactory<>::Create(&Text);
		FJsonSerializer::Serialize(Level.ToSharedRef(), Writer);
		OutLevelFile = FPaths::Combine(FPaths::ProjectContentDir(), TEXT("StandIn"), TEXT("PlayLevel.json"));
		return FFileHelper::SaveStringToFile(Text + TEXT("\n"), *OutLevelFile);
	}
}

// A spoken-line stand-in for the audio actions: 1.5 s of a 16 kHz mono 16-bit tone under ImportSamples.
namespace DemoAudioSamples
{
	TArray<uint8> Line01Wav()
	{
		const int32 Rate = 16000;
		const int32 Frames = Rate * 3 / 2;
		TArray<uint8> Wav;
		auto Put = [&Wav](uint32 Value, int32 Size)
		{
			for (int32 Byte = 0; Byte < Size; ++Byte)
			{
				Wav.Add(uint8(Value >> (8 * Byte)));
			}
		};
		auto Tag = [&Wav](const char* Text) { Wav.Append(reinterpret_cast<const uint8*>(Text), 4); };
		Tag("RIFF");
		Put(36 + Frames * 2, 4);
		Tag("WAVE");
		Tag("fmt ");
		Put(16, 4);
		Put(1, 2);
		Put(1, 2);
		Put(Rate, 4);
		Put(Rate * 2, 4);
		Put(2, 2);
		Put(16, 2);
		Tag("data");
		Put(Frames * 2, 4);
		for (int32 Frame = 0; Frame < Frames; ++Frame)
		{
			Put(uint16(int16(6000.0 * FMath::Sin(2.0 * UE_DOUBLE_PI * 220.0 * Frame / Rate))), 2);
		}
		return Wav;
	}

	bool Write()
	{
		return FFileHelper::SaveArrayToFile(Line01Wav(), *(FPaths::ProjectDir() / TEXT("ImportSamples/Sounds/line01.wav")));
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
	Place(World, TEXT("Floor"), Plane, FVector(0, 0, 0), FRotator::ZeroRotator, FVector(100, 100, 1));
	AActor* HeroActor = Place(World, TEXT("Hero"), Hero, FVector(250, -100, 0), FRotator(0, 90, 0), FVector::OneVector);
	AActor* CubeActor = Place(World, TEXT("Cube"), Cube, FVector(0, 200, 50), FRotator::ZeroRotator, FVector::OneVector);
	FActorSpawnParameters CameraParameters;
	CameraParameters.Name = FName(TEXT("IntroCam"));
	ACineCameraActor* IntroCam = World->SpawnActor<ACineCameraActor>(FVector(-400, -100, 150), FRotator(-10, 0, 0), CameraParameters);
	IntroCam->SetActorLabel(TEXT("IntroCam"));
	ULevelSequence* Intro = MakeIntroSequence(HeroActor, IntroCam);
	ULevelSequence* DirectorSequence = DemoLevelSequences::MakeDirectorSequence(HeroActor);
	ULevelSequence* PlainSequence = DemoLevelSequences::MakePlainSequence(CubeActor);
	PlaceLandscape(World);
	UStaticMesh* Rock = MakeRockMesh();
	UFoliageType* Grass = MakeGrassType(Rock);

	UTexture2D* Checker = MakeCheckerTexture();
	const FString DemoFiles = FPaths::ProjectContentDir() / TEXT("Demo");
	if (!FFileHelper::SaveArrayToFile(CheckerPng(64, 36), *(DemoFiles / TEXT("still.png"))) || !FFileHelper::SaveArrayToFile(TinyMp4(), *(DemoFiles / TEXT("clip.mp4"))))
	{
		std::fprintf(stderr, "dravik_standin_demo_content: could not write the files under %s\n", StandIn::ToUtf8(DemoFiles).c_str());
		return 1;
	}

	// The mesh-terrain tools' material, flat mesh and heightmap.
	const TArray<UPackage*> TerrainPackages = DemoMeshTerrain::MakeAssets();
	if (!DemoMeshTerrain::WriteHeightmap(FPaths::ProjectDir()) || !UEditorLoadingAndSavingUtils::SavePackages(TerrainPackages, false))
	{
		std::fprintf(stderr, "dravik_standin_demo_content: writing the mesh-terrain content failed (see the log)\n");
		return 1;
	}
	// The 3D generation tools' meshes and skeleton.
	if (!UEditorLoadingAndSavingUtils::SavePackages(DemoMeshyMeshes::MakeAssets(), false))
	{
		std::fprintf(stderr, "dravik_standin_demo_content: writing the 3D generation content failed (see the log)\n");
		return 1;
	}
	// The Blender pipeline's source mesh.
	if (!DemoSourceArt::WriteRock(FPaths::ProjectDir()))
	{
		std::fprintf(stderr, "dravik_standin_demo_content: could not write SourceArt/Rock.obj\n");
		return 1;
	}
	// Image generation: the Niagara system NS_Sparks and the photo that edit_image starts from.
	if (!UEditorLoadingAndSavingUtils::SavePackages(DemoImageContent::MakeAssets(), false)
		|| !FFileHelper::SaveArrayToFile(CheckerPng(96, 64), *(DemoFiles / TEXT("photo.png"))))
	{
		std::fprintf(stderr, "dravik_standin_demo_content: writing the image generation content failed (see the log)\n");
		return 1;
	}
	if (!DemoAudioSamples::Write())
	{
		std::fprintf(stderr, "dravik_standin_demo_content: could not write ImportSamples/Sounds/line01.wav\n");
		return 1;
	}
	// The import tools' samples: Crate/, KitPack.zip, Sounds/beep.wav and the Demo Library's texture sets.
	if (!DemoImportSamples::Write(FPaths::ProjectDir()))
	{
		std::fprintf(stderr, "dravik_standin_demo_content: could not write the files under ImportSamples\n");
		return 1;
	}

	if (!UEditorLoadingAndSavingUtils::SavePackages({Hero->GetPackage(), World->GetPackage(), Intro->GetPackage(), DirectorSequence->GetPackage(),
			PlainSequence->GetPackage(), Rock->GetPackage(), Grass->GetPackage(), Checker->GetPackage()}, false))
	{
		std::fprintf(stderr, "dravik_standin_demo_content: saving failed (see the log)\n");
		return 1;
	}
	const FString ToolPath = WriteWordCountTool();
	if (ToolPath.IsEmpty())
	{
		std::fprintf(stderr, "dravik_standin_demo_content: writing the word_count tool failed\n");
		return 1;
	}
	std::printf("wrote %s\n", StandIn::ToUtf8(ToolPath).c_str());
	std::printf("wrote %s, %s, %s and the Demo folder\n", StandIn::ToUtf8(FPackageName::LongPackageNameToFilename(TEXT("/Game/Meshes/SM_Hero"), TEXT(".uasset"))).c_str(),
		StandIn::ToUtf8(FPackageName::LongPackageNameToFilename(TEXT("/Game/Maps/DemoMap"), TEXT(".umap"))).c_str(),
		StandIn::ToUtf8(FPackageName::LongPackageNameToFilename(TEXT("/Game/Cinematics/LS_Intro"), TEXT(".uasset"))).c_str());

	FString PlayLevel;
	if (!DemoPlayContent::WritePlayContent(PlayLevel))
	{
		std::fprintf(stderr, "dravik_standin_demo_content: writing the play level or its input actions failed (see the log)\n");
		return 1;
	}
	std::printf("wrote the input actions under /Game/Input and %s\n", StandIn::ToUtf8(PlayLevel).c_str());
	return 0;
}
