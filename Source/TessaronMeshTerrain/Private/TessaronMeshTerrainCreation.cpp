#include "TessaronMeshTerrainActions.h"
#include "TessaronMeshTerrainCommon.h"

#include "Async/Async.h"
#include "DynamicMesh/DynamicMesh3.h"
#include "Engine/StaticMesh.h"
#include "Engine/World.h"
#include "EngineUtils.h"
#include "Generators/RectangleMeshGenerator.h"
#include "HeightmapImporter.h"
#include "MeshDescription.h"
#include "MeshDescriptionToDynamicMesh.h"
#include "MeshPartition.h"
#include "MeshPartitionDefinition.h"
#include "MeshPartitionEditorComponent.h"
#include "MeshPartitionModifiers.h"
#include "Misc/Paths.h"
#include "Misc/ScopeExit.h"
#include "ScopedTransaction.h"
#include "TessaronAsyncJobRegistry.h"
#include "TessaronOutputPath.h"
#include "TessaronPersistence.h"
#include "UObject/SoftObjectPath.h"
#include "UObject/UObjectGlobals.h"

#include <atomic>
#include <cmath>

#define LOCTEXT_NAMESPACE "TessaronMeshTerrain"

using namespace TessaronMeshTerrainCommon;
using UE::Geometry::FDynamicMesh3;

namespace TessaronMeshTerrainCreation
{
	// A count rounded half away from zero as the JSON reader converts integers, raised to Min; false with
	// OutError when it is above Max (checked on the double, so a huge number never reaches an int32).
	bool ReadCount(const TSharedPtr<FJsonObject>& Params, const TCHAR* Name, int32 Default, int32 Min, int32 Max, const TCHAR* Unit, int32& OutValue,
		FString& OutError)
	{
		double Number = Default;
		Params->TryGetNumberField(Name, Number);
		const double Rounded = std::round(Number);
		if (Rounded > double(Max))
		{
			OutError = FString::Printf(TEXT("%s %s is above the limit of %d %s per axis"), Name, *FString::SanitizeFloat(Number, 0), Max, Unit);
			return false;
		}
		OutValue = Rounded < double(Min) ? Min : int32(Rounded);
		return true;
	}

	double ReadSize(const TSharedPtr<FJsonObject>& Params, const TCHAR* Name, double Default)
	{
		double Number = Default;
		return Params->TryGetNumberField(Name, Number) ? Number : Default;
	}

	void RelabelBaseActor(const AMeshPartition* Terrain, AActor* BaseActor, const FString& Suffix)
	{
		BaseActor->SetActorLabel(Terrain->GetActorLabel() + TEXT("_Base") + Suffix, true);
	}

	// Spawns the terrain with its editor component and optional definition, inside the caller's transaction.
	AMeshPartition* SpawnTerrain(UWorld* World, const FString& Name, const FString& DefinitionPath, const FTransform& Transform)
	{
		AMeshPartition* Terrain = Cast<AMeshPartition>(World->SpawnActor(AMeshPartition::StaticClass(), &Transform));
		if (!Terrain)
		{
			return nullptr;
		}
		Tessaron::Persistence::MarkSpawnedActorDirty(Terrain);
		if (!Name.IsEmpty())
		{
			Terrain->SetActorLabel(Name);
		}
		UMeshPartitionEditorComponent* Editor = NewObject<UMeshPartitionEditorComponent>(Terrain, TEXT("MegaMeshEditorComponent"), RF_NoFlags);
		Terrain->SetMeshPartitionComponent(Editor);
		if (!DefinitionPath.IsEmpty())
		{
			if (UMeshPartitionDefinition* Definition = Cast<UMeshPartitionDefinition>(FSoftObjectPath(DefinitionPath).TryLoad()))
			{
				Terrain->SetMeshPartitionDefinition(Definition);
			}
		}
		return Terrain;
	}

	// Spawns the base layer from Mesh and answers the creation result.
	FTessaronActionResult FinishWithBase(AMeshPartition* Terrain, FDynamicMesh3&& Mesh, const FTransform& Transform, TSharedPtr<FJsonObject> Result)
	{
		AActor* Base = GetEditorComponent(Terrain)->SpawnBaseModifier(MoveTemp(Mesh), {}, Transform, true);
		if (Base)
		{
			RelabelBaseActor(Terrain, Base, FString());
		}
		Result->SetStringField(TEXT("terrain"), Terrain->GetActorLabel());
		Result->SetStringField(TEXT("actor"), Terrain->GetName());
		Result->SetStringField(TEXT("base_actor"), Base ? Base->GetActorLabel() : FString());
		return FTessaronActionResult::Success(Result);
	}

	const TCHAR* const CreateNote = TEXT("Nanite sections build over subsequent editor ticks; fly the camera to refresh virtual shadows.");

	FDynamicMesh3 GenerateFlatBase(double SizeX, double SizeY, int32 VerticesX, int32 VerticesY)
	{
		UE::Geometry::FRectangleMeshGenerator Generator;
		Generator.Width = SizeX;
		Generator.Height = SizeY;
		Generator.WidthVertexCount = VerticesX;
		Generator.HeightVertexCount = VerticesY;
		Generator.Generate();
		return FDynamicMesh3(&Generator);
	}

	// What create_terrain spawns, read on the game thread before any of it is built.
	struct FFlatTerrainRequest
	{
		FString Name;
		FString DefinitionPath;
		FVector Location = FVector::ZeroVector;
	};

	// Spawns the terrain and its base layer in one transaction; the creation result, or the error.
	FTessaronActionResult SpawnFlatTerrain(UWorld* World, const FFlatTerrainRequest& Request, FDynamicMesh3&& Mesh)
	{
		FScopedTransaction Transaction(LOCTEXT("CreateMeshTerrain", "Create Mesh Terrain"), true);
		const FTransform Transform(FQuat::Identity, Request.Location, FVector(1.0, 1.0, 1.0));
		AMeshPartition* Terrain = SpawnTerrain(World, Request.Name, Request.DefinitionPath, Transform);
		if (!Terrain)
		{
			return Fail(TEXT("SpawnActor<AMeshPartition> failed"));
		}
		TSharedPtr<FJsonObject> Result = OkResult();
		FTessaronActionResult Answer = FinishWithBase(Terrain, MoveTemp(Mesh), Transform, Result);
		Result->SetStringField(TEXT("note"), CreateNote);
		return Answer;
	}

	// The game thread's half of a large create_terrain: the mesh is built, now spawn (unless the job was
	// cancelled or the editor moved on to a play session meanwhile).
	std::atomic<int32> BuildsInFlight{0};

	void FinishFlatTerrainJob(const FString& JobId, const FFlatTerrainRequest& Request, FDynamicMesh3&& Mesh)
	{
		ON_SCOPE_EXIT
		{
			--BuildsInFlight;
		};
		FTessaronAsyncJobRegistry& Jobs = FTessaronAsyncJobRegistry::Get();
		FTessaronAsyncJob Job;
		if (!Jobs.GetJob(JobId, Job) || FTessaronAsyncJobRegistry::IsTerminal(Job.Status))
		{
			return;
		}
		if (IsPlayInEditorRunning())
		{
			Jobs.FailJob(JobId, TEXT("Cannot create mesh terrain during PIE. Exit PIE first."));
			return;
		}
		UWorld* World = FTessaronMeshTerrainActions::GetEditorWorld();
		if (!World)
		{
			Jobs.FailJob(JobId, TEXT("No editor world available"));
			return;
		}
		const int32 Vertices = Mesh.VertexCount();
		const FTessaronActionResult Answer = SpawnFlatTerrain(World, Request, MoveTemp(Mesh));
		if (Answer.bSuccess)
		{
			// The spawning runs within this one tick, so a poller only ever sees the job's last message.
			Jobs.UpdateProgress(JobId, 1.f, FString::Printf(TEXT("Created the terrain with a base mesh of %d vertices"), Vertices));
			Jobs.CompleteJob(JobId, Answer.Result);
		}
		else
		{
			Jobs.FailJob(JobId, Answer.ErrorMessage);
		}
	}

	// A base mesh this large held the game thread for a minute and more: the grid is generated on a worker
	// thread (plain geometry, no engine objects, which the engine allows anywhere) and only the spawning,
	// which touches the level, comes back to the game thread. The caller polls the job.
	FTessaronActionResult StartFlatTerrainJob(const FFlatTerrainRequest& Request, double SizeX, double SizeY, int32 VerticesX, int32 VerticesY)
	{
		FTessaronAsyncJobRegistry& Jobs = FTessaronAsyncJobRegistry::Get();
		const FString JobId = Jobs.CreateJob(TessaronMeshTerrain::Namespace, TEXT("create_terrain"));
		Jobs.UpdateProgress(JobId, 0.f, FString::Printf(TEXT("Generating the %d x %d vertex base mesh off the game thread"), VerticesX, VerticesY));
		++BuildsInFlight;
		AsyncTask(ENamedThreads::AnyBackgroundThreadNormalTask, [JobId, Request, SizeX, SizeY, VerticesX, VerticesY]() {
			TSharedRef<FDynamicMesh3, ESPMode::ThreadSafe> Mesh = MakeShared<FDynamicMesh3, ESPMode::ThreadSafe>(GenerateFlatBase(SizeX, SizeY, VerticesX, VerticesY));
			AsyncTask(ENamedThreads::GameThread, [JobId, Request, Mesh]() { FinishFlatTerrainJob(JobId, Request, MoveTemp(*Mesh)); });
		});
		TSharedPtr<FJsonObject> Result = OkResult();
		Result->SetStringField(TEXT("async_job_id"), JobId);
		Result->SetStringField(TEXT("poll_with"), TEXT("dravik_get_async_job"));
		Result->SetNumberField(TEXT("vertex_count_x"), VerticesX);
		Result->SetNumberField(TEXT("vertex_count_y"), VerticesY);
		Result->SetStringField(TEXT("note"), FString::Printf(TEXT("More than %lld vertices: the base mesh is generated off the game thread and the terrain ")
			TEXT("is spawned on a later editor tick. The job's result is the usual create_terrain result (terrain, actor, base_actor)."),
			static_cast<long long>(TessaronMeshTerrain::MaxGameThreadCreateVertices)));
		return FTessaronActionResult::Success(Result);
	}

	TSet<AActor*> CollectMeshProviderActors(UWorld* World)
	{
		TSet<AActor*> Actors;
		if (!World)
		{
			return Actors;
		}
		for (TActorIterator<AActor> It(World); It; ++It)
		{
			if (It->FindComponentByClass(UMeshProviderModifier::StaticClass()))
			{
				Actors.Add(*It);
			}
		}
		return Actors;
	}

	TArray<AActor*> CollectAndPlaceBaseSectionActors(AMeshPartition* Terrain, const FVector& Centre, const TSet<AActor*>& Before)
	{
		TArray<AActor*> Sections;
		for (TActorIterator<AActor> It(Terrain->GetWorld()); It; ++It)
		{
			if (Before.Contains(*It))
			{
				continue;
			}
			const UMeshProviderModifier* Provider = Cast<UMeshProviderModifier>(It->FindComponentByClass(UMeshProviderModifier::StaticClass()));
			if (Provider && Provider->GetAffectedMeshPartition() == Terrain)
			{
				Sections.Add(*It);
			}
		}
		const FVector OldLocation = RootLocation(Terrain);
		const FVector Delta = Centre - OldLocation;
		const double Tolerance = double(1e-4f);
		if (FMath::Abs(Delta.X) <= Tolerance && FMath::Abs(Delta.Y) <= Tolerance && FMath::Abs(Delta.Z) <= Tolerance)
		{
			return Sections;
		}
		TArray<FVector> Remembered;
		for (const AActor* Section : Sections)
		{
			Remembered.Add(RootLocation(Section));
		}
		Terrain->Modify();
		Terrain->SetActorLocation(Centre, false, nullptr, ETeleportType::None);
		for (int32 Index = 0; Index < Sections.Num(); ++Index)
		{
			const FVector Now = RootLocation(Sections[Index]);
			const FVector Moved = Now - Remembered[Index];
			// Attached sections followed the terrain; only those left behind are shifted.
			if (FMath::Abs(Moved.X) > 0.01 || FMath::Abs(Moved.Y) > 0.01 || FMath::Abs(Moved.Z) > 0.01)
			{
				continue;
			}
			Sections[Index]->Modify();
			Sections[Index]->SetActorLocation(Remembered[Index] + Delta, false, nullptr, ETeleportType::None);
		}
		return Sections;
	}
}

int32 TessaronMeshTerrain::NumTerrainBuildsInFlight()
{
	return TessaronMeshTerrainCreation::BuildsInFlight.load();
}

FTessaronActionResult FTessaronMeshTerrainActions::HandleCreateTerrain(const TSharedPtr<FJsonObject>& Params)
{
	using namespace TessaronMeshTerrainCreation;
	if (IsPlayInEditorRunning())
	{
		return Fail(TEXT("Cannot create mesh terrain during PIE. Exit PIE first."));
	}
	UWorld* World = GetEditorWorld();
	if (!World)
	{
		return Fail(TEXT("No editor world available"));
	}
	const double SizeX = ReadSize(Params, TEXT("size_x"), 6400.0);
	const double SizeY = ReadSize(Params, TEXT("size_y"), 6400.0);
	int32 VerticesX = 0;
	int32 VerticesY = 0;
	FString Error;
	if (!ReadCount(Params, TEXT("vertex_count_x"), 65, 2, TessaronMeshTerrain::MaxCreateVerticesPerAxis, TEXT("vertices"), VerticesX, Error)
		|| !ReadCount(Params, TEXT("vertex_count_y"), 65, 2, TessaronMeshTerrain::MaxCreateVerticesPerAxis, TEXT("vertices"), VerticesY, Error))
	{
		return Fail(Error);
	}
	FFlatTerrainRequest Request;
	Request.Name = StringParam(Params, TEXT("name"));
	Request.DefinitionPath = StringParam(Params, TEXT("definition"));
	if (FString VectorError; !ReadVectorParam(Params, TEXT("location"), Request.Location, VectorError))
	{
		return Fail(VectorError);
	}
	if (int64(VerticesX) * VerticesY > TessaronMeshTerrain::MaxGameThreadCreateVertices)
	{
		return StartFlatTerrainJob(Request, SizeX, SizeY, VerticesX, VerticesY);
	}
	return SpawnFlatTerrain(World, Request, GenerateFlatBase(SizeX, SizeY, VerticesX, VerticesY));
}

FTessaronActionResult FTessaronMeshTerrainActions::HandleConvertMeshToTerrain(const TSharedPtr<FJsonObject>& Params)
{
	using namespace TessaronMeshTerrainCreation;
	if (IsPlayInEditorRunning())
	{
		return Fail(TEXT("Cannot convert to mesh terrain during PIE. Exit PIE first."));
	}
	UWorld* World = GetEditorWorld();
	if (!World)
	{
		return Fail(TEXT("No editor world available"));
	}
	const FString MeshPath = StringParam(Params, TEXT("static_mesh"));
	if (MeshPath.IsEmpty())
	{
		return Fail(TEXT("Missing required param: static_mesh"));
	}
	UStaticMesh* Mesh = Cast<UStaticMesh>(FSoftObjectPath(MeshPath).TryLoad());
	if (!Mesh)
	{
		return Fail(FString::Printf(TEXT("static_mesh '%s' is not a UStaticMesh"), *MeshPath));
	}
	const FMeshDescription* Description = Mesh->GetMeshDescription(0);
	if (!Description)
	{
		return Fail(TEXT("Static mesh has no LOD0 mesh description"));
	}
	FDynamicMesh3 Converted;
	FMeshDescriptionToDynamicMesh Converter;
	Converter.Convert(Description, Converted, false);
	if (Converted.TriangleCount() == 0)
	{
		return Fail(TEXT("Converted mesh has no triangles"));
	}
	FVector Location = FVector::ZeroVector;
	if (FString VectorError; !ReadVectorParam(Params, TEXT("location"), Location, VectorError))
	{
		return Fail(VectorError);
	}

	FScopedTransaction Transaction(LOCTEXT("ConvertMeshTerrain", "Convert Mesh to Mesh Terrain"), true);
	const FTransform Transform(FQuat::Identity, Location, FVector(1.0, 1.0, 1.0));
	AMeshPartition* Terrain = SpawnTerrain(World, StringParam(Params, TEXT("name")), StringParam(Params, TEXT("definition")), Transform);
	if (!Terrain)
	{
		return Fail(TEXT("SpawnActor<AMeshPartition> failed"));
	}
	TSharedPtr<FJsonObject> Result = OkResult();
	FTessaronActionResult Answer = FinishWithBase(Terrain, MoveTemp(Converted), Transform, Result);
	Result->SetStringField(TEXT("source_mesh"), Mesh->GetPathName());
	return Answer;
}

FTessaronActionResult FTessaronMeshTerrainActions::HandleImportHeightmapTerrain(const TSharedPtr<FJsonObject>& Params)
{
	using namespace TessaronMeshTerrainCreation;
	if (IsPlayInEditorRunning())
	{
		return Fail(TEXT("Cannot import mesh terrain during PIE. Exit PIE first."));
	}
	UWorld* World = GetEditorWorld();
	if (!World)
	{
		return Fail(TEXT("No editor world available"));
	}
	const FString HeightmapFile = StringParam(Params, TEXT("heightmap_file"));
	if (HeightmapFile.IsEmpty())
	{
		return Fail(TEXT("Missing required param: heightmap_file"));
	}
	// A client path may only read inside the project: relative paths start there and ".." may not climb out; the
	// user's linked folders on the way are followed, a link at the file's own name is not.
	FString FullPath;
	FString PathError;
	if (!Tessaron::OutputPath::ResolveInsideProject(HeightmapFile, FullPath, PathError, [](const FString& ProjectRoot)
		{
			return FString::Printf(TEXT("it must lie inside the project folder '%s'"), *ProjectRoot);
		}))
	{
		return Fail(FString::Printf(TEXT("heightmap_file '%s' is refused: %s"), *HeightmapFile, *PathError));
	}
	if (!FPaths::FileExists(FullPath))
	{
		return Fail(FString::Printf(TEXT("Heightmap file not found: %s"), *HeightmapFile));
	}
	const double SizeX = ReadSize(Params, TEXT("size_x"), 51200.0);
	const double SizeY = ReadSize(Params, TEXT("size_y"), 51200.0);
	const double SizeZ = ReadSize(Params, TEXT("size_z"), 5120.0);
	int32 VerticesX = 0;
	int32 VerticesY = 0;
	int32 SectionsX = 0;
	int32 SectionsY = 0;
	FString Error;
	if (!ReadCount(Params, TEXT("vertex_count_x"), 505, 2, TessaronMeshTerrain::MaxImportVerticesPerAxis, TEXT("vertices"), VerticesX, Error)
		|| !ReadCount(Params, TEXT("vertex_count_y"), 505, 2, TessaronMeshTerrain::MaxImportVerticesPerAxis, TEXT("vertices"), VerticesY, Error)
		|| !ReadCount(Params, TEXT("sections_x"), 1, 1, TessaronMeshTerrain::MaxSectionsPerAxis, TEXT("sections"), SectionsX, Error)
		|| !ReadCount(Params, TEXT("sections_y"), 1, 1, TessaronMeshTerrain::MaxSectionsPerAxis, TEXT("sections"), SectionsY, Error))
	{
		return Fail(Error);
	}
	const FHeightmapImportParams ImportParams{World, FullPath, VerticesX, VerticesY, SizeX, SizeY, SizeZ, SectionsX, SectionsY, false, 1, 1};
	FVector Location = FVector::ZeroVector;
	if (FString VectorError; !ReadVectorParam(Params, TEXT("location"), Location, VectorError))
	{
		return Fail(VectorError);
	}

	FScopedTransaction Transaction(LOCTEXT("ImportMeshTerrain", "Import Mesh Terrain Heightmap"), true);
	const TSet<AActor*> Before = CollectMeshProviderActors(World);
	FHeightmapImporter Importer(ImportParams);
	if (!Importer.Import(nullptr))
	{
		return Fail(FString::Printf(TEXT("Heightmap import failed: %s"), *Importer.GetErrorMessage()));
	}
	AMeshPartition* Terrain = Importer.GetMeshPartition();
	if (!Terrain)
	{
		return Fail(TEXT("Importer succeeded but returned no MegaMesh"));
	}
	const FString Name = StringParam(Params, TEXT("name"));
	if (!Name.IsEmpty())
	{
		Terrain->SetActorLabel(Name);
	}
	const TArray<AActor*> Sections = CollectAndPlaceBaseSectionActors(Terrain, Location, Before);
	TArray<FString> Labels;
	for (AActor* Section : Sections)
	{
		RelabelBaseActor(Terrain, Section, Sections.Num() == 1 ? FString() : TEXT("_") + Section->GetActorLabel());
		Labels.Add(Section->GetActorLabel());
	}
	const FVector Final = RootLocation(Terrain);
	TSharedPtr<FJsonObject> Result = OkResult();
	Result->SetStringField(TEXT("terrain"), Terrain->GetActorLabel());
	Result->SetStringField(TEXT("actor"), Terrain->GetName());
	Result->SetStringField(TEXT("base_actor"), Labels.IsEmpty() ? FString() : Labels[0]);
	Result->SetArrayField(TEXT("base_actors"), ToJsonStrings(Labels));
	Result->SetArrayField(TEXT("location"),
		{MakeShared<FJsonValueNumber>(Final.X), MakeShared<FJsonValueNumber>(Final.Y), MakeShared<FJsonValueNumber>(Final.Z)});
	return FTessaronActionResult::Success(Result);
}

#undef LOCTEXT_NAMESPACE
