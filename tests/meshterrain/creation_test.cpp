// create_terrain, convert_mesh_to_terrain and import_heightmap_terrain.
#include "MeshTerrainTestFixture.h"
#include "Misc/Paths.h"
#include "StandIn/GameThread.h"
#include "StandIn/PlaySession.h"
#include "TessaronAsyncJobRegistry.h"

#include <filesystem>
#include <sys/stat.h>

namespace
{
	using namespace MeshTerrainTest;

	class FMeshTerrainCreation : public FMeshTerrainTest
	{
	protected:
		// Finds the base through its actor's label. The result is null both when no such actor
		// exists and when the actor has no provider modifier, so tests assert on it before they
		// read the counts.
		static const UMeshProviderModifier* BaseOf(const char* Label)
		{
			AActor* Base = ActorLabelled(Label);
			return Base ? Cast<UMeshProviderModifier>(Base->FindComponentByClass(UMeshProviderModifier::StaticClass())) : nullptr;
		}
	};
}

TEST_F(FMeshTerrainCreation, ADefaultTerrainIsA65By65GridAtTheOriginWithItsBaseLabelledAfterIt)
{
	const TSharedPtr<FJsonObject> Result = Ok(&FActions::HandleCreateTerrain, R"({"name":"T"})");
	AMeshPartition* Created = Terrain("T");
	ASSERT_NE(Created, nullptr);
	// The whole answer is compared as text, which pins field order and the note as well. Only the
	// actor's internal name is read from the spawned actor, because the request sets the label and
	// not that name.
	EXPECT_EQ(Text(Result), std::string(R"({"ok":true,"terrain":"T","actor":")") + Utf8(Created->GetName()) +
								R"(","base_actor":"T_Base","note":"Nanite sections build over subsequent editor ticks; fly the camera to refresh virtual shadows."})");
	EXPECT_EQ(Created->GetActorLocation(), FVector::ZeroVector);
	EXPECT_TRUE(Created->GetPackage()->IsDirty());
	EXPECT_EQ(Utf8(Created->GetMeshPartitionComponent()->GetName()), "MegaMeshEditorComponent");
	const UMeshProviderModifier* Base = BaseOf("T_Base");
	ASSERT_NE(Base, nullptr);
	// 65 vertices per side enclose 64 cells, and each cell is split in two: 4225 vertices and 8192
	// triangles.
	EXPECT_EQ(Base->VertexCount, 65 * 65);
	EXPECT_EQ(Base->TriangleCount, 64 * 64 * 2);
	EXPECT_EQ(Base->GetAffectedMeshPartition(), Created);
}

TEST_F(FMeshTerrainCreation, VertexCountsAreRaisedToTwoAndCappedWithAClearRefusal)
{
	// Error is null for rows that must succeed. Rounding comes before the limits: 2.6 and 3.5
	// become 3 and 4, giving 12 vertices, while 4097.4 becomes 4097 and still passes, and -2.5
	// becomes -3 and is raised to 2, giving 8194. Row J asks for 1025 x 1025 vertices, enough to
	// be built as a job, yet it must be refused in the call itself, so the location has to be
	// checked before any job starts.
	const struct
	{
		const char* Params;
		int32 Vertices;
		const char* Error;
	} Cases[] = {
		{R"({"name":"A","vertex_count_x":0,"vertex_count_y":1})", 2 * 2, nullptr},
		{R"({"name":"B","vertex_count_x":-5,"vertex_count_y":3})", 2 * 3, nullptr},
		{R"({"name":"C","vertex_count_x":4097,"vertex_count_y":2})", 4097 * 2, nullptr},
		// Counts are read as integers the way the JSON reader converts them: rounded, half away from zero.
		{R"({"name":"F","vertex_count_x":2.6,"vertex_count_y":3.5})", 3 * 4, nullptr},
		{R"({"name":"G","vertex_count_x":4097.4,"vertex_count_y":-2.5})", 4097 * 2, nullptr},
		{R"({"name":"D","vertex_count_x":4098})", 0, "vertex_count_x 4098 is above the limit of 4097 vertices per axis"},
		{R"({"name":"E","vertex_count_y":1e12})", 0, "vertex_count_y 1000000000000 is above the limit of 4097 vertices per axis"},
		// Words where numbers belong would put the terrain at the origin.
		{R"({"name":"H","location":["a","b","c"]})", 0, "location must hold numbers: [x, y, z] or {\"x\": x, \"y\": y, \"z\": z}"},
		{R"({"name":"I","location":[1,[2],3]})", 0, "location must hold numbers: [x, y, z] or {\"x\": x, \"y\": y, \"z\": z}"},
		{R"({"name":"J","location":{"x":"east"},"vertex_count_x":1025,"vertex_count_y":1025})", 0,
			"location must hold numbers: [x, y, z] or {\"x\": x, \"y\": y, \"z\": z}"},
	};
	for (const auto& Case : Cases)
	{
		// Taken anew for each row, because the terrains of earlier successful rows are still in
		// the world.
		const int32 Before = ActorCount();
		const std::string Got = Answer(&FActions::HandleCreateTerrain, Case.Params);
		if (Case.Error)
		{
			EXPECT_EQ(Got, std::string("error: ") + Case.Error);
			EXPECT_EQ(ActorCount(), Before) << "a refusal spawns nothing";
			continue;
		}
		const std::string Label = Utf8(Json(Case.Params)->GetStringField(TEXT("name")));
		const UMeshProviderModifier* Base = BaseOf((Label + "_Base").c_str());
		ASSERT_NE(Base, nullptr) << Case.Params;
		EXPECT_EQ(Base->VertexCount, Case.Vertices) << Case.Params;
	}
}

namespace
{
	// Runs the game thread until every large creation's game-thread half has run: the worker posts it there
	// once the mesh is built (this waits for that post, not for a deadline).
	FTessaronAsyncJob WaitForJob(const FString& JobId)
	{
		// Waits for all builds in flight, not just the one asked about. The pump limit keeps a
		// build that never finishes from looping forever; the job is then returned as it stands,
		// and the status check in the calling test reports it.
		for (int32 Pump = 0; Pump < 100 && TessaronMeshTerrain::NumTerrainBuildsInFlight() > 0; ++Pump)
		{
			StandIn::WaitForGameThreadWork(120.0);
			StandIn::PumpGameThread();
		}
		FTessaronAsyncJob Job;
		FTessaronAsyncJobRegistry::Get().GetJob(JobId, Job);
		return Job;
	}
}

// A large grid held the editor for a minute and more: above the threshold the call answers with a job at once
// and the terrain appears on a later tick of the game thread.
TEST_F(FMeshTerrainCreation, LargeTerrainsAreBuiltOffTheGameThreadAsAJob)
{
	// At the threshold: still answered in the call.
	EXPECT_EQ(Str(Ok(&FActions::HandleCreateTerrain, R"({"name":"Edge","vertex_count_x":512,"vertex_count_y":512})"), TEXT("terrain")), "Edge");
	// 512 x 512 is exactly 262144 vertices, the largest grid still built within the call.
	EXPECT_EQ(BaseOf("Edge_Base")->VertexCount, 512 * 512);

	// One more column gives 513 x 512 = 262656 vertices, just over the threshold.
	const TSharedPtr<FJsonObject> Reply = Ok(&FActions::HandleCreateTerrain, R"({"name":"Big","vertex_count_x":513,"vertex_count_y":512,"location":[100,0,0]})");
	const FString JobId = Reply->GetStringField(TEXT("async_job_id"));
	EXPECT_EQ(Text(Reply), R"({"ok":true,"async_job_id":")" + Utf8(JobId) + R"(","poll_with":"dravik_get_async_job","vertex_count_x":513,)"
		R"("vertex_count_y":512,"note":"More than 262144 vertices: the base mesh is generated off the game thread and the terrain is spawned on a later )"
		R"(editor tick. The job's result is the usual create_terrain result (terrain, actor, base_actor)."})");
	// The call returned before anything was spawned: the grid is not built on the game thread.
	EXPECT_EQ(Terrain("Big"), nullptr);
	FTessaronAsyncJob Job;
	ASSERT_TRUE(FTessaronAsyncJobRegistry::Get().GetJob(JobId, Job));
	// This does not race with the worker. Even if the mesh is already built, the spawning half
	// needs the game thread, which this test does not pump until WaitForJob.
	EXPECT_EQ(Job.Status, ETessaronAsyncJobStatus::Running);
	EXPECT_EQ(Utf8(Job.Message), "Generating the 513 x 512 vertex base mesh off the game thread");

	// Replaces the earlier state of the job, which was read while it was still running, with the
	// final one.
	Job = WaitForJob(JobId);
	ASSERT_EQ(Job.Status, ETessaronAsyncJobStatus::Completed) << Utf8(Job.Error);
	// A finished job reads as finished.
	EXPECT_EQ(Utf8(Job.Message), "Created the terrain with a base mesh of 262656 vertices");
	EXPECT_EQ(Job.Progress, 1.f);
	AMeshPartition* Big = Terrain("Big");
	ASSERT_NE(Big, nullptr);
	// The job's result has to match what a small terrain's call answers directly, so a client can
	// treat both alike.
	EXPECT_EQ(Text(Job.Result), std::string(R"({"ok":true,"terrain":"Big","actor":")") + Utf8(Big->GetName()) +
									R"(","base_actor":"Big_Base","note":"Nanite sections build over subsequent editor ticks; fly the camera to refresh virtual shadows."})");
	EXPECT_EQ(Big->GetActorLocation(), FVector(100, 0, 0));
	EXPECT_EQ(BaseOf("Big_Base")->VertexCount, 513 * 512);
	// 513 x 512 vertices enclose 512 x 511 cells, which makes 523264 triangles.
	EXPECT_EQ(BaseOf("Big_Base")->TriangleCount, 512 * 511 * 2);
	// One undo step, as the call in one go.
	GEditor->UndoTransaction();
	// A single undo must remove the whole creation although it ran on a later tick. "Edge" came
	// from an earlier call with its own undo step, so it has to survive.
	EXPECT_EQ(Terrain("Big"), nullptr);
	EXPECT_NE(Terrain("Edge"), nullptr);
}

// The world can change between the accepted call and the tick that spawns the terrain. The job
// must therefore look again at that moment, both for a cancellation and for a running play
// session.
TEST_F(FMeshTerrainCreation, ALargeTerrainJobSpawnsNothingOnceCancelledOrDuringPlay)
{
	const struct
	{
		const char* Name;
		bool bCancel;
		ETessaronAsyncJobStatus Status;
		const char* Error;
	} Cases[] = {
		{"cancelled", true, ETessaronAsyncJobStatus::Canceled, ""},
		{"play started meanwhile", false, ETessaronAsyncJobStatus::Failed, "Cannot create mesh terrain during PIE. Exit PIE first."},
	};
	for (const auto& Case : Cases)
	{
		const int32 Before = ActorCount();
		// 1024 x 257 is 263168 vertices, above the threshold, so the answer carries a job id.
		const FString JobId = Ok(&FActions::HandleCreateTerrain, R"({"name":"Late","vertex_count_x":1024,"vertex_count_y":257})")->GetStringField(TEXT("async_job_id"));
		if (Case.bCancel)
		{
			FTessaronAsyncJobRegistry::Get().CancelJob(JobId, TEXT("Cancelled by client (tasks/cancel)"));
		}
		else
		{
			// Play starts only after the call was accepted, so a check made at the call alone
			// would let the terrain through.
			ASSERT_NE(StandIn::StartPlaySession(), nullptr);
		}
		const FTessaronAsyncJob Job = WaitForJob(JobId);
		// A build that ends without a terrain must still be taken off the count, or later waits
		// would keep pumping for it.
		EXPECT_EQ(TessaronMeshTerrain::NumTerrainBuildsInFlight(), 0) << Case.Name;
		EXPECT_EQ(Job.Status, Case.Status) << Case.Name;
		EXPECT_EQ(Utf8(Job.Error), Case.Error) << Case.Name;
		// Comes before the actor count and the next row, so that neither is affected by a session
		// still running. It is called in the cancelled row too, where none was started.
		StandIn::EndPlaySession();
		EXPECT_EQ(ActorCount(), Before) << Case.Name;
	}
}

// The definition is optional, and a bad one does not fail the call: the terrain is created without
// it. Terrain A names an asset that does not exist, terrain B one that exists but is a static
// mesh. B also shows that the rest of its request, the location, still takes effect.
TEST_F(FMeshTerrainCreation, ADefinitionThatDoesNotLoadOrIsAnotherClassIsIgnored)
{
	MakeMesh(TEXT("SM_Rock"), true);
	Ok(&FActions::HandleCreateTerrain, R"({"name":"A","definition":"/Game/Nothing/MPD_X.MPD_X"})");
	Ok(&FActions::HandleCreateTerrain, R"({"name":"B","definition":"/Game/Meshes/SM_Rock.SM_Rock","location":{"x":5,"y":6,"z":7}})");
	EXPECT_EQ(Terrain("A")->GetMeshPartitionDefinition(), nullptr);
	EXPECT_EQ(Terrain("B")->GetMeshPartitionDefinition(), nullptr);
	EXPECT_EQ(Terrain("B")->GetActorLocation(), FVector(5, 6, 7));
}

TEST_F(FMeshTerrainCreation, ConvertRefusesWhatIsNoUsableMeshBeforeSpawningAnything)
{
	MakeMesh(TEXT("SM_Flat"), false);
	MakeMesh(TEXT("SM_Quad"), true);
	// Built by hand because MakeMesh sets geometry on every mesh it makes. This one has none at
	// all, whereas SM_Flat has positions but no triangles, and the two are refused with different
	// messages.
	UPackage* Package = CreatePackage(TEXT("/Game/Meshes/SM_Empty"));
	NewObject<UStaticMesh>(Package, TEXT("SM_Empty"), RF_Public | RF_Standalone);
	const struct
	{
		const char* Params;
		const char* Error;
	} Cases[] = {
		{R"({"static_mesh":"/Game/Missing/SM_X.SM_X"})", "static_mesh '/Game/Missing/SM_X.SM_X' is not a UStaticMesh"},
		{R"({"static_mesh":"/Engine/EngineMaterials/Nothing.Nothing"})", "static_mesh '/Engine/EngineMaterials/Nothing.Nothing' is not a UStaticMesh"},
		{R"({"static_mesh":"/Game/Meshes/SM_Empty.SM_Empty"})", "Static mesh has no LOD0 mesh description"},
		{R"({"static_mesh":"/Game/Meshes/SM_Flat.SM_Flat"})", "Converted mesh has no triangles"},
	};
	for (const auto& Case : Cases)
	{
		// Called by name, so each request has to pass the registry's checks before the handler
		// refuses it.
		EXPECT_EQ(Answer("convert_mesh_to_terrain", Case.Params), std::string("error: ") + Case.Error);
	}
	// The registry asks for a missing mesh first; the handler checks for itself when called directly.
	EXPECT_EQ(Answer(&FActions::HandleConvertMeshToTerrain, "{}"), "error: Missing required param: static_mesh");
	// Both counts are taken before the successful conversion below, which adds actors. An empty
	// undo queue shows that the refusals came before any transaction.
	EXPECT_EQ(ActorCount(), 0);
	EXPECT_EQ(GEditor->Trans->GetQueueLength(), 0) << "no transaction was opened";
	const TSharedPtr<FJsonObject> Result = Ok("convert_mesh_to_terrain", R"({"static_mesh":"/Game/Meshes/SM_Quad.SM_Quad","name":"Q"})");
	EXPECT_EQ(Str(Result, TEXT("base_actor")), "Q_Base");
	EXPECT_EQ(Str(Result, TEXT("source_mesh")), "/Game/Meshes/SM_Quad.SM_Quad");
	// The two triangles of the source quad arrive unchanged in the base mesh.
	EXPECT_EQ(BaseOf("Q_Base")->TriangleCount, 2);
}

TEST_F(FMeshTerrainCreation, ImportRelabelsOneOrManyBaseActorsAfterTheTerrain)
{
	WritePng("Heightmaps/Small.png", 9, 9);
	// Without section counts the import makes a single base, labelled like that of create_terrain,
	// with no section suffix.
	const TSharedPtr<FJsonObject> One = Ok(&FActions::HandleImportHeightmapTerrain, R"({"heightmap_file":"Heightmaps/Small.png","name":"H"})");
	EXPECT_EQ(Str(One, TEXT("base_actor")), "H_Base");
	EXPECT_EQ(Strings(One, TEXT("base_actors")), (std::vector<std::string>{"H_Base"}));
	const TSharedPtr<FJsonObject> Four =
		Ok(&FActions::HandleImportHeightmapTerrain, R"({"heightmap_file":"Heightmaps/Small.png","name":"G","sections_x":2,"sections_y":2})");
	// The suffix is the x index followed by the y index, and x runs fastest in the list. The
	// single base_actor field repeats the first entry.
	EXPECT_EQ(Strings(Four, TEXT("base_actors")),
		(std::vector<std::string>{"G_Base_Section_0_0", "G_Base_Section_1_0", "G_Base_Section_0_1", "G_Base_Section_1_1"}));
	EXPECT_EQ(Str(Four, TEXT("base_actor")), "G_Base_Section_0_0");
	EXPECT_NE(Text(Four).find("\"location\":[0,0,0]"), std::string::npos) << Text(Four);
}

// Each section must move exactly once. A 2000 wide terrain in two sections has their centres at
// -500 and 500, so a move by 1000 puts them at 500 and 1500. Shifting the attached section as well
// would move it twice and also land it at 1500.
TEST_F(FMeshTerrainCreation, ImportMovesTheTerrainAndShiftsOnlyTheSectionsThatDidNotFollowIt)
{
	WritePng("Heightmaps/Small.png", 9, 9);
	const TSharedPtr<FJsonObject> Result = Ok(&FActions::HandleImportHeightmapTerrain,
		R"({"heightmap_file":"Heightmaps/Small.png","name":"H","sections_x":2,"sections_y":1,"size_x":2000,"size_y":1000,"location":{"x":1000,"y":0,"z":0}})");
	EXPECT_NE(Text(Result).find("\"location\":[1000,0,0]"), std::string::npos) << Text(Result);
	EXPECT_EQ(Terrain("H")->GetActorLocation(), FVector(1000, 0, 0));
	// Section 0 is attached to the terrain and follows it; section 1 stands alone and is shifted by the same delta.
	EXPECT_EQ(ActorLabelled("H_Base_Section_0_0")->GetActorLocation(), FVector(500, 0, 0));
	EXPECT_EQ(ActorLabelled("H_Base_Section_1_0")->GetActorLocation(), FVector(1500, 0, 0));
}

TEST_F(FMeshTerrainCreation, ImportRefusesFilesOutsideTheProjectMissingFilesNonPngsAndOversizedGrids)
{
	WritePng("Heightmaps/Small.png", 9, 9);
	// Has the right extension but no image data, so it passes the path checks and fails only in
	// the import.
	OsTest::WriteBytes(Temp.Path("Proj/Heightmaps/Notes.png"), "not an image");
	OsTest::WriteBytes(Temp.Path("Outside.png"), "x");
	const std::string Root = Utf8(FPaths::ConvertRelativePathToFull(FPaths::ProjectDir()));
	// Builds the expected refusal with the path exactly as the client wrote it, while the project
	// folder appears as a full path.
	const auto Refused = [&Root](const std::string& Path) {
		return "error: heightmap_file '" + Path + "' is refused: it must lie inside the project folder '" + Root + "'";
	};
	// The outside file is named both by a relative path with ".." and by its absolute path. The
	// two limit rows go one past the largest allowed value, 8194 against 8193 and 65 against 64;
	// the vertex limit here is higher than the 4097 of create_terrain.
	const struct
	{
		std::string Params;
		std::string Expected;
	} Cases[] = {
		{R"({})", "error: Missing required param: heightmap_file"},
		{R"({"heightmap_file":"../Outside.png"})", Refused("../Outside.png")},
		{"{\"heightmap_file\":\"" + Temp.Path("Outside.png") + "\"}", Refused(Temp.Path("Outside.png"))},
		{R"({"heightmap_file":"Heightmaps/Missing.png"})", "error: Heightmap file not found: Heightmaps/Missing.png"},
		{R"({"heightmap_file":"Heightmaps/Small.png","vertex_count_x":8194})", "error: vertex_count_x 8194 is above the limit of 8193 vertices per axis"},
		{R"({"heightmap_file":"Heightmaps/Small.png","sections_y":65})", "error: sections_y 65 is above the limit of 64 sections per axis"},
	};
	for (const auto& Case : Cases)
	{
		EXPECT_EQ(Answer(&FActions::HandleImportHeightmapTerrain, Case.Params), Case.Expected);
	}
	// One count after the loop is enough, since every row is a refusal and the world began empty.
	EXPECT_EQ(ActorCount(), 0);
	const std::string NotPng = Answer(&FActions::HandleImportHeightmapTerrain, R"({"heightmap_file":"Heightmaps/Notes.png"})");
	// A result of 0 from rfind with start 0 means the text begins with this prefix. Only the start
	// and one phrase are checked, not the whole message.
	EXPECT_EQ(NotPng.rfind("error: Heightmap import failed: ", 0), 0u) << NotPng;
	EXPECT_NE(NotPng.find("is not a PNG heightmap"), std::string::npos) << NotPng;
	EXPECT_EQ(ActorCount(), 0);
}

// A heightmap the user keeps on another disk, in a folder linked into the project, is read through the link, by the
// project's folder as the editor spells it or by its real folder when the project was opened through a link. A link
// at the file's own name is refused naming it and what to do, never as though the file lay outside the project.
TEST_F(FMeshTerrainCreation, ImportReadsAHeightmapThroughTheUsersLinkedFolders)
{
	WritePng("Heightmaps/Small.png", 9, 9);
	std::filesystem::create_directories(Temp.Path("Disk"));
	// The folder has to be moved away first, because the link created next takes over its old
	// name.
	std::filesystem::rename(Temp.Path("Proj/Heightmaps"), Temp.Path("Disk/Heightmaps"));
	std::filesystem::create_directory_symlink(Temp.Path("Disk/Heightmaps"), Temp.Path("Proj/Heightmaps"));
	OsTest::WriteBytes(Temp.Path("Outside.png"), "the user's own");
	// This link lies inside the linked folder and leads out of the project, so the case combines
	// an accepted link on the way with a refused one at the end.
	std::filesystem::create_symlink(Temp.Path("Outside.png"), Temp.Path("Disk/Heightmaps/Planted.png"));
	WritePng("Plain/Small.png", 9, 9);
	// Opening a FIFO for reading normally blocks until something opens it for writing, so the
	// refusal has to come before the file is opened, or the test would hang.
	ASSERT_EQ(::mkfifo(Temp.Path("Proj/Plain/Pipe.png").c_str(), 0600), 0);
	std::filesystem::create_directory_symlink(Temp.Path("Proj"), Temp.Path("Opened"));
	// Resolves links in the temporary folder's own path as well, so this can be spelled
	// differently from Temp.Path.
	const std::string Real = std::filesystem::canonical(Temp.Path("Proj")).string();
	// The rows run in order and share one world and one project. In the last row the ".." steps
	// reach Outside.png whether they are taken as text or followed through the link:
	// Proj/Heightmaps and Disk/Heightmaps both lie two levels below the temporary folder.
	struct FCase
	{
		const char* Name;
		bool bOpenedThroughALink;
		std::string File;
		std::string Refusal; // empty: imported
	};
	// Once a row opens the project through the link, the rows after it keep it so.
	const FCase Cases[] = {
		{"a folder without links", false, "Plain/Small.png", ""},
		{"a linked folder on the way", false, "Heightmaps/Small.png", ""},
		{"a link at the file's own name", false, "Heightmaps/Planted.png",
			"error: heightmap_file 'Heightmaps/Planted.png' is refused: 'Heightmaps/Planted.png' names the symbolic link '" +
				Temp.Path("Proj/Heightmaps/Planted.png") + "'; a path a client names may lead through folders the user linked, but never through a "
				"link at its own name: name a file inside '" + Temp.Path("Proj") + "' that is no link (a copy of what the link leads to will do)"},
		// A FIFO can never be a heightmap, nor can a folder: the refusal asks for a regular file.
		{"a FIFO at the file's name", false, "Plain/Pipe.png",
			"error: heightmap_file 'Plain/Pipe.png' is refused: 'Plain/Pipe.png' names '" + Temp.Path("Proj/Plain/Pipe.png") + "', a FIFO, socket or "
				"device, which is never read or written: name a regular file inside '" + Temp.Path("Proj") + "'"},
		{"the project opened through a link, by its real folder", true, Real + "/Heightmaps/Small.png", ""},
		{"the project opened through a link, as the editor spells it", true, Temp.Path("Opened/Plain/Small.png"), ""},
		{"a path whose .. leaves the project", true, Real + "/Heightmaps/../../Outside.png",
			"error: heightmap_file '" + Real + "/Heightmaps/../../Outside.png' is refused: it must lie inside the project folder '" + Temp.Path("Opened/") + "'"},
	};
	int32 Row = 0;
	for (const FCase& Case : Cases)
	{
		SCOPED_TRACE(Case.Name);
		if (Case.bOpenedThroughALink)
		{
			// Makes the linked folder the project folder, which is why the last row's refusal
			// names "Opened/" and not "Proj".
			StandIn::SetProjectFile(Temp.File("Opened/Proj.uproject"));
		}
		// Each row gets its own terrain name, H1 onwards, so the lookup after a refusal cannot
		// find a terrain that an earlier row imported.
		const std::string Name = "H" + std::to_string(++Row);
		const std::string Params = "{\"heightmap_file\":\"" + Case.File + "\",\"name\":\"" + Name + "\"}";
		if (!Case.Refusal.empty())
		{
			EXPECT_EQ(Answer(&FActions::HandleImportHeightmapTerrain, Params), Case.Refusal);
			EXPECT_EQ(Terrain(Name.c_str()), nullptr);
			continue;
		}
		Ok(&FActions::HandleImportHeightmapTerrain, Params);
		EXPECT_NE(Terrain(Name.c_str()), nullptr);
	}
	// Two of the refused paths lead to this file, so its content is checked at the end to show
	// that the import did not alter it.
	EXPECT_EQ(OsTest::ReadBytes(Temp.Path("Outside.png")), "the user's own");
}
