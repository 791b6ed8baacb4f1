/*
 * Registers Blender mesh actions as tools and runs them against a headless Blender worker. One
 * table of specs drives both halves: registration builds each action's parameter schema from it,
 * and a call is handled by one shared routine that checks inputs, confines paths, exports assets
 * into a job folder and builds the request. From there a job action returns a job id at once and
 * continues on its own thread, while a synchronous one waits for Blender's answer. Job results
 * that are to be imported go back to the game thread for that last step. Job state passes through
 * the async job registry, and the job folder has to be removed whenever the request never reached
 * Blender.
 */
#include "BlenderPipelineActions.h"

#include "Async/Async.h"
#include "BlenderActionUtils.h"
#include "BlenderSession.h"
#include "Containers/Ticker.h"
#include "Misc/Paths.h"
#include "TessaronAsyncJobRegistry.h"
#include "TessaronJsonUtils.h"
#include "TessaronParamSchema.h"
#include "TessaronToolRegistry.h"

namespace BlenderPipeline
{
	namespace BlenderPipelineLocal
	{
		// Used both for registering the actions and for creating jobs, so a job is filed under the
		// same namespace as the action that started it.
		const TCHAR* const Namespace = TEXT("blender");
		// Time limits in seconds: a job gets one hour unless the caller passes timeout_s, with
		// four hours as the maximum handed to GetTimeoutSeconds. Synchronous calls get five
		// minutes and a maximum of thirty, because their caller is kept waiting.
		constexpr double JobDefaultSeconds = 3600.0;
		constexpr double JobMaxSeconds = 14400.0;
		constexpr double SyncDefaultSeconds = 300.0;
		constexpr double SyncMaxSeconds = 1800.0;
		// How long a synchronous call waits for a worker that is busy with something else. It is
		// kept short because the caller is blocked meanwhile; a job waits up to its whole timeout
		// instead.
		constexpr double SyncLockWaitSeconds = 5.0;

		// Everything a job needs once HandlePipelineAction has returned. It is moved into the
		// thread's lambda, so it must own its data and hold no references to the call's locals.
		struct FPipelineJob
		{
			FString JobId;
			TSharedPtr<FJsonObject> OpRequest;
			double TimeoutSeconds = JobDefaultSeconds;
			// Null means the job only writes files: RunPipelineJob then completes without an
			// import step.
			TSharedPtr<FJsonObject> ImportOptions;
			EBlenderImportKind ImportKind = EBlenderImportKind::None;
			FString JobDir;
			// The inputs exported into JobDir: taken back with it when Blender never gets the job.
			TArray<FString> Exports;
			// Used in the failure message, so that a failed job names the action that failed.
			FString ActionName;
		};

		// One schema parameter. Rows are brace-initialised by position, so the field order is part
		// of every table below: a row that sets bRequired or Kind has to spell out the fields
		// before it, usually with nullptr for Default. Reordering the fields would silently change
		// or break the tables.
		struct FParamRow
		{
			const TCHAR* Name;
			const TCHAR* Type;
			const TCHAR* Description;
			// The default as text, even for numbers and booleans. nullptr means the parameter has
			// no default, which is different from an empty one.
			const TCHAR* Default = nullptr;
			bool bRequired = false;
			ETessaronParamKind Kind = ETessaronParamKind::None;
		};

		// Turns table rows into schema entries, in the order given. The default is passed twice,
		// as text and as a flag saying whether there is one, because a null Default becomes an
		// empty string and the text alone could not tell the two apart.
		void AddRows(TSharedPtr<FJsonObject>& Schema, std::initializer_list<FParamRow> Rows)
		{
			for (const FParamRow& Row : Rows)
			{
				Tessaron::AddSchemaParam(Schema, Row.Name, Row.Type, Row.Description, Row.bRequired, Row.Default ? FString(Row.Default) : FString(),
					Row.Default != nullptr, {}, Row.Kind);
			}
		}

		// Adds the mandatory input parameter. Actions whose input is optional must not get this
		// group; they declare their own input row in AddOwnParams, and UsesInputGroup keeps the
		// two apart.
		void AddPipelineInputParam(TSharedPtr<FJsonObject>& Schema)
		{
			AddRows(Schema, {{TEXT("input"), TEXT("string|array"),
								TEXT("Mesh file(s) (.fbx .glb .gltf .obj .stl .ply .usd* .abc .blend) or UE asset path(s) /Game/... (exported to GLB first)"),
								nullptr, true}});
		}

		// Adds the file output parameters for actions that write a mesh. The name and output
		// values declared here are the ones ConfineForwardedPaths checks before anything is sent
		// to Blender.
		void AddPipelineOutputParams(TSharedPtr<FJsonObject>& Schema, const TCHAR* DefaultFormat)
		{
			AddRows(Schema, {
				{TEXT("format"), TEXT("string"), TEXT("fbx | glb | gltf | obj | stl | usd | blend (fbx uses the Unreal preset: Smoothing=Face, applied rotation/scale)"), DefaultFormat},
				{TEXT("output"), TEXT("string"), TEXT("Output file (default: job dir)"), nullptr, false, ETessaronParamKind::DiskPath},
				{TEXT("name"), TEXT("string"), TEXT("Output file stem")},
				{TEXT("origin"), TEXT("string"), TEXT("keep | bottom | center \u2014 pivot before export"), TEXT("keep")},
				{TEXT("move_to_origin"), TEXT("boolean"), TEXT("With origin: move the object to world 0,0,0"), TEXT("false")},
			});
		}

		// Adds what the actions share. The import parameters appear only when the spec has an
		// import kind, matching HandlePipelineAction, which parses import options under the same
		// condition; analyze_mesh, render_preview and run_script therefore offer just timeout_s
		// from here.
		void AddPipelineCommonParams(TSharedPtr<FJsonObject>& Schema, const FBlenderPipelineActionSpec& Spec)
		{
			if (Spec.ImportKind != EBlenderImportKind::None)
			{
				AddRows(Schema, {
					{TEXT("destination"), TEXT("string"), TEXT("Import the result into this /Game folder (omit = only write files)"), nullptr, false,
						ETessaronParamKind::AssetPath},
					{TEXT("destination_name"), TEXT("string"), TEXT("Asset name for the import (single output)")},
					{TEXT("replace_existing"), TEXT("boolean"), TEXT("Replace existing assets on import"), TEXT("true")},
					{TEXT("material_import"), TEXT("string"), TEXT("create_new | find_existing | skip"), TEXT("create_new")},
					{TEXT("then_import"), TEXT("object|boolean"), TEXT("Full mesh.import_mesh options {destination, ...}; false disables the import")},
				});
			}
			AddRows(Schema, {{TEXT("timeout_s"), TEXT("number"), TEXT("Max seconds Blender may take")}});
		}

		// Adds the parameters particular to one action, chosen by name. A name without a branch,
		// such as analyze_mesh, adds nothing and is not an error, so a mistyped name here shows up
		// only as missing parameters in the schema.
		void AddOwnParams(TSharedPtr<FJsonObject>& Schema, const FString& Action)
		{
			if (Action == TEXT("cleanup_mesh"))
			{
				AddRows(Schema, {
					{TEXT("merge_distance"), TEXT("number"), TEXT("Merge-by-distance in meters (0 = off)"), TEXT("0.0001")},
					{TEXT("delete_loose"), TEXT("boolean"), TEXT("Delete loose verts/edges"), TEXT("true")},
					{TEXT("dissolve_degenerate"), TEXT("number"), TEXT("Dissolve degenerate threshold (0 = off)"), TEXT("0.0001")},
					{TEXT("recalc_normals"), TEXT("string"), TEXT("outside | inside | none"), TEXT("outside")},
					{TEXT("fill_holes"), TEXT("integer"), TEXT("Fill holes up to N sides (0 = off)"), TEXT("0")},
					{TEXT("triangulate"), TEXT("boolean"), TEXT("Triangulate"), TEXT("false")},
					{TEXT("apply_transforms"), TEXT("boolean"), TEXT("Apply rotation+scale"), TEXT("true")},
					{TEXT("join"), TEXT("boolean"), TEXT("Join all meshes into one"), TEXT("false")},
					{TEXT("shade"), TEXT("string"), TEXT("smooth_by_angle | smooth | flat | keep"), TEXT("smooth_by_angle")},
					{TEXT("smooth_angle"), TEXT("number"), TEXT("Degrees for smooth_by_angle"), TEXT("30")},
					{TEXT("clear_custom_normals"), TEXT("boolean"), TEXT("Drop imported custom normals (always done when merging)"), TEXT("false")},
				});
			}
			else if (Action == TEXT("remesh"))
			{
				// voxel_size has no default in the table because its value depends on
				// target_faces; a fixed number here would tell the caller something untrue.
				AddRows(Schema, {
					{TEXT("mode"), TEXT("string"), TEXT("quadriflow (clean quads, auto-voxelises non-manifold input first) | voxel"), TEXT("quadriflow")},
					{TEXT("target_faces"), TEXT("integer"), TEXT("Target face count"), TEXT("5000")},
					{TEXT("voxel_size"), TEXT("number"), TEXT("Voxel size in meters (voxel mode; default derived from target_faces)")},
					{TEXT("shrinkwrap"), TEXT("boolean"), TEXT("Project the result back onto the source surface"), TEXT("true")},
					{TEXT("uv_unwrap"), TEXT("string"), TEXT("smart | lightmap | cube | none \u2014 remesh drops UVs"), TEXT("smart")},
					{TEXT("preserve_sharp"), TEXT("boolean"), TEXT("Quadriflow: keep sharp edges"), TEXT("false")},
					{TEXT("symmetry"), TEXT("boolean"), TEXT("Quadriflow: X symmetry"), TEXT("false")},
					{TEXT("shade"), TEXT("string"), TEXT("smooth | smooth_by_angle | flat | keep"), TEXT("smooth")},
				});
			}
			else if (Action == TEXT("decimate"))
			{
				// target_tris is left without a default on purpose of meaning: it overrides ratio,
				// so a stated value would make the ratio default of 0.5 pointless.
				AddRows(Schema, {
					{TEXT("mode"), TEXT("string"), TEXT("collapse | planar | unsubdiv"), TEXT("collapse")},
					{TEXT("ratio"), TEXT("number"), TEXT("Collapse ratio 0-1"), TEXT("0.5")},
					{TEXT("target_tris"), TEXT("integer"), TEXT("Collapse to about this many triangles (overrides ratio)")},
					{TEXT("planar_angle"), TEXT("number"), TEXT("Planar: angle limit in degrees"), TEXT("5")},
					{TEXT("iterations"), TEXT("integer"), TEXT("Unsubdiv iterations"), TEXT("2")},
					{TEXT("preserve_uv_seams"), TEXT("boolean"), TEXT("Planar: delimit by UV/material/sharp (collapse always keeps UV islands)"), TEXT("true")},
					{TEXT("triangulate"), TEXT("boolean"), TEXT("Collapse: triangulate"), TEXT("false")},
					{TEXT("symmetry"), TEXT("boolean"), TEXT("Collapse: symmetric"), TEXT("false")},
				});
			}
			else if (Action == TEXT("uv_unwrap"))
			{
				AddRows(Schema, {
					{TEXT("method"), TEXT("string"), TEXT("smart | lightmap | cube | seams (existing seams) | sharp (seams from edge angle)"), TEXT("smart")},
					{TEXT("uv_channel"), TEXT("integer"), TEXT("UV channel index (created if missing; 1 = typical lightmap channel)"), TEXT("0")},
					{TEXT("uv_channel_name"), TEXT("string"), TEXT("Rename the channel")},
					{TEXT("angle_limit"), TEXT("number"), TEXT("smart: angle limit degrees"), TEXT("66")},
					{TEXT("island_margin"), TEXT("number"), TEXT("Island margin"), TEXT("0.02")},
					{TEXT("seam_angle"), TEXT("number"), TEXT("sharp: seam angle degrees"), TEXT("45")},
					{TEXT("lightmap_margin"), TEXT("number"), TEXT("lightmap: margin div"), TEXT("0.2")},
					{TEXT("pack"), TEXT("boolean"), TEXT("Pack islands afterwards")},
				});
			}
			else if (Action == TEXT("bake_maps"))
			{
				// The high parameter is a second mesh input: it is also listed in the spec's
				// InputKeys, so /Game assets given there are exported like those in input. The
				// default for maps is a JSON array written as text, since defaults are carried as
				// strings.
				AddRows(Schema, {
					{TEXT("high"), TEXT("string|array"), TEXT("High-poly source (file or /Game asset). Omit to self-bake the low mesh (AO etc.)")},
					{TEXT("maps"), TEXT("array"), TEXT("normal | ao | base_color | roughness | emission | combined"), TEXT("[\"normal\",\"ao\"]")},
					{TEXT("resolution"), TEXT("integer"), TEXT("Texture size"), TEXT("2048")},
					{TEXT("normal_convention"), TEXT("string"), TEXT("directx (Unreal, green down) | opengl"), TEXT("directx")},
					{TEXT("cage_extrusion"), TEXT("number"), TEXT("Ray cage extrusion in meters"), TEXT("0.02")},
					{TEXT("max_ray_distance"), TEXT("number"), TEXT("0 = unlimited"), TEXT("0")},
					{TEXT("samples"), TEXT("integer"), TEXT("Cycles samples"), TEXT("32")},
					{TEXT("margin"), TEXT("integer"), TEXT("Bake margin px"), TEXT("16")},
					{TEXT("device"), TEXT("string"), TEXT("CPU | GPU"), TEXT("CPU")},
					{TEXT("normal_16bit"), TEXT("boolean"), TEXT("16-bit float normal image"), TEXT("false")},
					{TEXT("export_low"), TEXT("boolean"), TEXT("Also export the (auto-unwrapped) low mesh"), TEXT("true")},
				});
			}
			else if (Action == TEXT("auto_rig"))
			{
				AddRows(Schema, {
					{TEXT("rig_type"), TEXT("string"), TEXT("basic_human | human | basic_quadruped | cat | horse | wolf | bird | shark (Rigify metarigs) | chain"),
						TEXT("basic_human")},
					{TEXT("bones"), TEXT("integer"), TEXT("chain: bone count along the longest axis"), TEXT("4")},
				});
			}
			else if (Action == TEXT("convert"))
			{
				AddRows(Schema, {
					{TEXT("apply_transforms"), TEXT("boolean"), TEXT("Apply rotation+scale"), TEXT("true")},
					{TEXT("join"), TEXT("boolean"), TEXT("Join meshes"), TEXT("false")},
				});
			}
			else if (Action == TEXT("split_blend"))
			{
				AddRows(Schema, {
					{TEXT("by"), TEXT("string"), TEXT("object (top-level objects) | collection (.blend only)"), TEXT("object")},
					{TEXT("filter"), TEXT("string"), TEXT("Only names containing this")},
					{TEXT("recenter"), TEXT("boolean"), TEXT("Pivot to bottom-center and move to origin"), TEXT("true")},
					{TEXT("limit"), TEXT("integer"), TEXT("Max outputs"), TEXT("200")},
				});
			}
			else if (Action == TEXT("geometry_nodes"))
			{
				// The input row is declared here and not through AddPipelineInputParam because a
				// node group can run without a base mesh. This has to agree with the false
				// bFirstInputRequired in the action's spec, or the schema and the check in
				// FindInputs would contradict each other.
				AddRows(Schema, {
					{TEXT("library"), TEXT("string"), TEXT(".blend containing the Geometry Nodes group"), nullptr, true, ETessaronParamKind::DiskPath},
					{TEXT("node_group"), TEXT("string"), TEXT("Node group name"), nullptr, true},
					{TEXT("inputs"), TEXT("object"), TEXT("{input name or identifier: value}; Object/Collection/Material inputs take datablock names")},
					{TEXT("input"), TEXT("string|array"), TEXT("Optional base mesh (file or /Game asset); default: empty mesh")},
					{TEXT("list_inputs"), TEXT("boolean"), TEXT("Only list the group's inputs (names, types, defaults)"), TEXT("false")},
				});
			}
			else if (Action == TEXT("render_preview"))
			{
				AddRows(Schema, {
					{TEXT("views"), TEXT("integer"), TEXT("Number of turntable views"), TEXT("4")},
					{TEXT("resolution"), TEXT("integer"), TEXT("Square px"), TEXT("512")},
					{TEXT("engine"), TEXT("string"), TEXT("eevee | workbench | cycles (falls back to workbench)"), TEXT("eevee")},
					{TEXT("samples"), TEXT("integer"), TEXT("Render samples"), TEXT("32")},
					{TEXT("background"), TEXT("string"), TEXT("transparent | #rrggbb"), TEXT("transparent")},
					{TEXT("elevation"), TEXT("number"), TEXT("Camera elevation degrees"), TEXT("20")},
					{TEXT("start_angle"), TEXT("number"), TEXT("First view azimuth; -90 = front (-Y)"), TEXT("-90")},
				});
			}
			else if (Action == TEXT("run_script"))
			{
				// The names input and inputs are two different things: input is listed in
				// InputKeys, so its files and assets go through FindInputs and ExportInputs, while
				// inputs is free JSON that does not take that route.
				AddRows(Schema, {
					{TEXT("code"), TEXT("string"), TEXT("bpy code; globals: inputs (dict), output_dir, outputs (dict to fill), progress(fraction, msg)"), nullptr, true},
					{TEXT("inputs"), TEXT("object"), TEXT("Arbitrary JSON handed to the script as `inputs`")},
					{TEXT("input"), TEXT("string|array"), TEXT("Files / /Game assets imported into the scene before the script runs")},
					{TEXT("clear_scene"), TEXT("boolean"), TEXT("Start from an empty scene"), TEXT("true")},
				});
			}
		}

		// Looks the text up in a table built on first use. The returned pointer refers to a string
		// literal, so it stays valid for good; an unknown action gives an empty string and not
		// null.
		const TCHAR* DescriptionOf(const FString& Action)
		{
			static const TMap<FString, const TCHAR*> Descriptions = {
				{TEXT("analyze_mesh"), TEXT("Read-only mesh QA in headless Blender: tris/verts/ngons, loose parts, non-manifold/boundary edges, loose verts, zero-area faces, flipped-normal edges, watertight, UV layers/islands/out-of-0-1, dimensions (cm), applied transforms, materials, plus an `issues` list. Synchronous.")},
				{TEXT("cleanup_mesh"), TEXT("Repair messy meshes (AI-generated, scans, downloads) headlessly: merge by distance, delete loose, dissolve degenerate, recalc normals, fill holes, triangulate, apply transforms, pivot, shading. Returns before/after stats. Async job; pass destination to import into /Game.")},
				{TEXT("remesh"), TEXT("Retopologise to a target face count (Quadriflow quads or voxel), shrinkwrapped to the source, re-unwrapped, materials kept. UE has no quad remesher. Async job; pass destination to import.")},
				{TEXT("decimate"), TEXT("Reduce polycount (collapse to ratio/target_tris, planar dissolve, un-subdivide) keeping UV islands. Async job; pass destination to import.")},
				{TEXT("uv_unwrap"), TEXT("UV unwrap into a chosen channel: smart project, lightmap pack, cube, existing seams, or seams from sharp edges; reports islands. Async job; pass destination to import.")},
				{TEXT("bake_maps"), TEXT("Cycles texture bake high\u2192low (or self-bake): tangent normal (DirectX/UE by default), AO, base color, roughness, emission. Auto-unwraps a UV-less low mesh. With destination: imports the low mesh + T_* textures (normal = TC_Normalmap, masks linear). Async job.")},
				{TEXT("auto_rig"), TEXT("Rig an unrigged mesh: fit a Rigify metarig (bounds-based; mesh standing on the ground, facing -Y, humanoids in T/A-pose) or a bone chain, skin with automatic weights (envelope fallback), export FBX with deform bones only. With destination: imports as SkeletalMesh + Skeleton. For humanoids that must retarget to the UE mannequin prefer Meshy's rigging. Async job.")},
				{TEXT("convert"), TEXT("Convert anything Blender imports (.blend .obj .glb/.gltf .usd* .stl .ply .abc .fbx) to FBX/GLB/OBJ/USD with the Unreal preset. Several inputs \u2192 several outputs. Async job; pass destination to import.")},
				{TEXT("split_blend"), TEXT("Split one file (kitbash .blend, multi-object FBX/GLB) into one asset per object or collection, recentred. Async job; pass destination to import them all.")},
				{TEXT("geometry_nodes"), TEXT("Run a Geometry Nodes group from a .blend library with typed input overrides, realize/apply, export \u2014 procedural prop variants. list_inputs:true shows the interface. Async job; pass destination to import.")},
				{TEXT("render_preview"), TEXT("Turntable thumbnails of a mesh file or /Game asset (review before importing). Returns PNG paths \u2014 open them to look. Async job.")},
				{TEXT("run_script"), TEXT("Headless escape hatch: run bpy code in the worker with declared inputs; the script writes files to output_dir and returns them in `outputs`. Same error contract as execute_blender_code. Async job.")},
			};
			const TCHAR* const* Found = Descriptions.Find(Action);
			return Found ? *Found : TEXT("");
		}

		// Actions named here take an optional input and declare it themselves in AddOwnParams;
		// adding the shared group as well would declare input a second time, as required.
		bool UsesInputGroup(const FString& Action) { return Action != TEXT("geometry_nodes") && Action != TEXT("run_script"); }
		// Works by exclusion: a newly added action gets the mesh output parameters unless its name
		// is listed here.
		bool WritesMesh(const FString& Action)
		{
			return Action != TEXT("analyze_mesh") && Action != TEXT("render_preview") && Action != TEXT("run_script");
		}

		// Moves work from a job thread to the game thread. The core ticker runs there, and a delay
		// of zero means its next tick.
		void RunOnGameThreadNextTick(TFunction<void()> Callable)
		{
			FTSTicker::GetCoreTicker().AddTicker(FTickerDelegate::CreateLambda([Callable = MoveTemp(Callable)](float) {
				Callable();
				// Returning false removes the ticker after one call; true would repeat the work on
				// every tick.
				return false;
			}), 0.0f);
		}

		// Last step of a job with an import, run on the game thread. Exactly one of CompleteJob
		// and FailJob is called, so the job cannot stay pending after this point.
		void FinishPipelineJob(const FString& JobId, const TSharedPtr<FJsonObject>& OpResult, const TSharedPtr<FJsonObject>& ImportOptions,
			EBlenderImportKind Kind)
		{
			TSharedPtr<FJsonObject> Imported;
			FString Error;
			if (ImportPipelineOutputs(Kind, OpResult, ImportOptions, Imported, Error))
			{
				OpResult->SetObjectField(TEXT("imported"), Imported);
				FTessaronAsyncJobRegistry::Get().CompleteJob(JobId, OpResult);
			}
			else
			{
				// The Blender result goes along with the error, so the caller still learns which
				// files were written although the import failed.
				FTessaronAsyncJobRegistry::Get().FailJob(JobId, Error, OpResult);
			}
		}

		// Body of the job thread. It fetches the worker, sends the request and blocks until the
		// answer comes, then completes the job directly or hands it to the game thread for
		// importing. Each early return first reports the job's outcome to the registry; a return
		// without that would leave a poller waiting forever.
		void RunPipelineJob(const FPipelineJob& Job)
		{
			FTessaronAsyncJobRegistry& Jobs = FTessaronAsyncJobRegistry::Get();
			// Set below 0.05, the lowest value MapOpProgress can give, so progress does not step
			// back when Blender's first report arrives.
			Jobs.UpdateProgress(Job.JobId, 0.02f, TEXT("starting Blender worker"));
			FString Error;
			FBlenderSessionManager& Sessions = FBlenderSessionManager::Get();
			// A job Blender never got leaves nothing: its folder and exports are taken back before it fails.
			const TSharedPtr<FBlenderSession> Worker = Sessions.GetWorker(true, Error);
			if (!Worker.IsValid())
			{
				BlenderActionUtils::RemoveUnsentJobDir(Job.JobDir, Job.Exports);
				Jobs.FailJob(Job.JobId, Error);
				return;
			}
			// A separate copy for the lambdas below. The one queued for the game thread can run
			// after this thread has ended and Job is gone, so it must not refer to Job.
			const FString JobId = Job.JobId;
			TSharedPtr<FJsonObject> OpResult;
			bool bSent = false;
			// The timeout is passed twice: once as the limit for the operation and once as the
			// wait for a busy worker. Queued jobs can thus wait their turn behind a long one,
			// where a synchronous call gives up after SyncLockWaitSeconds.
			const bool bOk = Sessions.SendCommand(Worker, TEXT("op"), Job.OpRequest, Job.TimeoutSeconds, OpResult, Error,
				[JobId](float Progress, const FString& Message) { FTessaronAsyncJobRegistry::Get().UpdateProgress(JobId, MapOpProgress(Progress), Message); },
				Job.TimeoutSeconds, &bSent);
			if (!bOk)
			{
				// Only an unsent request lets the folder go. After sending, Blender may have
				// written files there that are worth keeping.
				if (!bSent)
				{
					BlenderActionUtils::RemoveUnsentJobDir(Job.JobDir, Job.Exports);
				}
				Jobs.FailJob(Job.JobId, FString::Printf(TEXT("%s failed in Blender: %s"), *Job.ActionName, *Error));
				return;
			}
			OpResult->SetStringField(TEXT("job_dir"), Job.JobDir);
			// Without import options nothing needs the game thread, so the job is completed from
			// this thread.
			if (!Job.ImportOptions.IsValid())
			{
				Jobs.CompleteJob(Job.JobId, OpResult);
				return;
			}
			// Lies above 0.85, the highest value MapOpProgress gives, so the import shows as a
			// step forward after Blender has reported being done.
			Jobs.UpdateProgress(Job.JobId, 0.9f, TEXT("importing into Unreal"));
			// Importing creates assets, which belongs on the game thread. The lambda holds its own
			// references to the result and the options, which keeps them alive until the tick.
			RunOnGameThreadNextTick([JobId, OpResult, Options = Job.ImportOptions, Kind = Job.ImportKind]() { FinishPipelineJob(JobId, OpResult, Options, Kind); });
		}

		// Disk paths Blender reads or writes that are not mesh inputs: confined to the project like the inputs.
		bool ConfineForwardedPaths(const TSharedPtr<FJsonObject>& Forwarded, FString& OutError)
		{
			// The add-on joins the stem to the output folder: a folder or drive in it would write elsewhere.
			FString Stem;
			// A missing name passes, as the lookup fails first. For example "chair" is accepted,
			// while "props/chair", "C:chair" and ".." are refused.
			if (Forwarded->TryGetStringField(TEXT("name"), Stem)
				&& (Stem.Contains(TEXT("/")) || Stem.Contains(TEXT("\\")) || Stem.Contains(TEXT(":")) || Stem == TEXT(".") || Stem == TEXT("..")))
			{
				OutError = FString::Printf(TEXT("name: %s is not a plain file stem (no folders, drives or ..); use output for another folder inside the project"), *Stem);
				return false;
			}
			// Absent or empty paths are skipped, leaving the choice of default to the receiver. A
			// path that passes is replaced in Forwarded by its full form, so what Blender receives
			// is exactly the path that was checked.
			for (const TCHAR* Key : {TEXT("library"), TEXT("output")})
			{
				FString Path;
				if (!Forwarded->TryGetStringField(Key, Path) || Path.IsEmpty())
				{
					continue;
				}
				FString Full;
				// The library is a .blend Blender reads; output is the file it writes.
				const Tessaron::OutputPath::EClientUse Use = FCString::Strcmp(Key, TEXT("output")) == 0 ? Tessaron::OutputPath::EClientUse::WriteFile
																									  : Tessaron::OutputPath::EClientUse::ReadFile;
				if (!BlenderActionUtils::ConfineToProject(Path, Use, Full, OutError))
				{
					// Puts the parameter's name in front of the message, since the same check
					// serves both keys and the caller has to know which one to correct.
					OutError = FString::Printf(TEXT("%s: %s"), Key, *OutError);
					return false;
				}
				Forwarded->SetStringField(Key, Full);
			}
			return true;
		}

		// These two set the error code that tells the caller whose side the problem is on:
		// InvalidParams for something in the call to correct, Internal for a worker that is
		// unavailable or an operation that failed.
		FTessaronActionResult InvalidParams(const FString& Message) { return FTessaronActionResult::Error(Message, FTessaronJsonUtils::ErrInvalidParams); }
		FTessaronActionResult Internal(const FString& Message) { return FTessaronActionResult::Error(Message, FTessaronJsonUtils::ErrInternalError); }
	}

	// The table that registration and HandlePipelineAction both work from. Each row gives the
	// name, whether it runs as a job, the import kind, the parameters holding mesh inputs, and
	// whether the first of those is required. A new action also needs a text in DescriptionOf, its
	// parameters in AddOwnParams, and a look at UsesInputGroup and WritesMesh, which go by name.
	const TArray<FBlenderPipelineActionSpec>& GetActionSpecs()
	{
		using K = EBlenderImportKind;
		static const TArray<FBlenderPipelineActionSpec> Specs = {
			{TEXT("analyze_mesh"), false, K::None, {TEXT("input")}, true},
			{TEXT("cleanup_mesh"), true, K::StaticMesh, {TEXT("input")}, true},
			{TEXT("remesh"), true, K::StaticMesh, {TEXT("input")}, true},
			{TEXT("decimate"), true, K::StaticMesh, {TEXT("input")}, true},
			{TEXT("uv_unwrap"), true, K::StaticMesh, {TEXT("input")}, true},
			{TEXT("bake_maps"), true, K::MeshWithTextures, {TEXT("input"), TEXT("high")}, true},
			{TEXT("auto_rig"), true, K::SkeletalMesh, {TEXT("input")}, true},
			{TEXT("convert"), true, K::StaticMesh, {TEXT("input")}, true},
			{TEXT("split_blend"), true, K::StaticMesh, {TEXT("input")}, true},
			{TEXT("geometry_nodes"), true, K::StaticMesh, {TEXT("input")}, false},
			{TEXT("render_preview"), true, K::None, {TEXT("input")}, true},
			{TEXT("run_script"), true, K::None, {TEXT("input")}, false},
		};
		return Specs;
	}

	// Squeezes Blender's own 0 to 1 into the middle of the job's range, leaving room for the
	// start-up before it and the import after it: 0 becomes 0.05, 0.5 becomes 0.45 and 1 becomes
	// 0.85. Values outside 0 to 1 are clamped first.
	float MapOpProgress(float BlenderProgress)
	{
		return FMath::Clamp(BlenderProgress, 0.0f, 1.0f) * 0.8f + 0.05f;
	}

	// Reads the output paths from either shape of result. {"outputs": [{"output": "a.fbx"},
	// {"output": "b.fbx"}]} gives two files, and {"output": "a.fbx"} gives one. A null result
	// gives an empty list, which callers must treat as nothing to import.
	TArray<FString> CollectOpOutputFiles(const TSharedPtr<FJsonObject>& OpResult)
	{
		TArray<FString> Files;
		if (!OpResult.IsValid())
		{
			return Files;
		}
		const TArray<TSharedPtr<FJsonValue>>* Outputs = nullptr;
		if (OpResult->TryGetArrayField(TEXT("outputs"), Outputs))
		{
			for (const TSharedPtr<FJsonValue>& Entry : *Outputs)
			{
				const TSharedPtr<FJsonObject>* Object = nullptr;
				FString Output;
				// Entries that are not objects or have no output string are skipped without
				// failing the rest.
				if (Entry.IsValid() && Entry->TryGetObject(Object) && (*Object)->TryGetStringField(TEXT("output"), Output))
				{
					Files.Add(Output);
				}
			}
		}
		FString Single;
		// The single form counts only when the array gave nothing, so a result carrying both does
		// not list a file twice.
		if (Files.Num() == 0 && OpResult->TryGetStringField(TEXT("output"), Single) && !Single.IsEmpty())
		{
			Files.Add(Single);
		}
		return Files;
	}

	// Imports the meshes and, for baked results, their textures. A false return comes with
	// OutError set here or handed to ImportMeshes to fill. ImportOptions must be valid, since it
	// is dereferenced below; RunPipelineJob sees to that by finishing earlier when there are none.
	bool ImportPipelineOutputs(EBlenderImportKind Kind, const TSharedPtr<FJsonObject>& OpResult, const TSharedPtr<FJsonObject>& ImportOptions,
		TSharedPtr<FJsonObject>& OutImported, FString& OutError)
	{
		const TArray<FString> Files = CollectOpOutputFiles(OpResult);
		static const TSet<FString> MeshExtensions = {TEXT("fbx"), TEXT("glb"), TEXT("gltf"), TEXT("obj"), TEXT("usd")};
		// The extension is lowered before the lookup, so "Chair.FBX" matches. Formats outside the
		// set, such as stl and blend, can be written by an action but end here with an error when
		// an import was asked for.
		if (Files.Num() == 0 || !MeshExtensions.Contains(FPaths::GetExtension(Files[0]).ToLower()))
		{
			OutError = TEXT("nothing importable in the op result (use format fbx/glb/obj)");
			return false;
		}
		TSharedPtr<FJsonObject> Meshes;
		// The flag asks for a skeletal import; the other kinds import as static meshes. Meshes
		// come first, and if they fail no textures are imported.
		if (!BlenderActionUtils::ImportMeshes(Files, ImportOptions, Kind == EBlenderImportKind::SkeletalMesh, Meshes, OutError))
		{
			return false;
		}
		OutImported = MakeShared<FJsonObject>();
		OutImported->SetObjectField(TEXT("meshes"), Meshes);
		const TSharedPtr<FJsonObject>* Maps = nullptr;
		if (Kind == EBlenderImportKind::MeshWithTextures && OpResult->TryGetObjectField(TEXT("maps"), Maps))
		{
			TArray<TPair<FString, FString>> Images;
			for (const TPair<FString, TSharedPtr<FJsonValue>>& Member : (*Maps)->Values)
			{
				FString Path;
				// Takes plain values as image paths and passes over nested objects, arrays and
				// nulls. The member's key travels with the path, so a pair looks like "normal"
				// with its file.
				if (Member.Value.IsValid() && Member.Value->Type != EJson::Object && Member.Value->Type != EJson::Array
					&& Member.Value->Type != EJson::Null && Member.Value->TryGetString(Path))
				{
					Images.Emplace(Member.Key, Path);
				}
			}
			FString Destination;
			ImportOptions->TryGetStringField(TEXT("destination"), Destination);
			TArray<FString> Textures;
			FString Warning;
			// Texture trouble does not fail the import: the meshes are already in, so it is
			// reported as texture_warning beside whatever textures were imported.
			BlenderActionUtils::ImportBakedTextures(Images, Destination, Textures, Warning);
			TArray<TSharedPtr<FJsonValue>> TextureValues;
			for (const FString& Texture : Textures)
			{
				TextureValues.Add(MakeShared<FJsonValueString>(Texture));
			}
			OutImported->SetArrayField(TEXT("textures"), TextureValues);
			if (!Warning.IsEmpty())
			{
				OutImported->SetStringField(TEXT("texture_warning"), Warning);
			}
		}
		return true;
	}

	// Shared handler for the actions in the table. The order matters: inputs and paths are checked
	// first, then a synchronous call makes sure of its worker, and only then is anything created
	// on disk. Refusals in the early steps therefore leave nothing to clean up.
	FTessaronActionResult HandlePipelineAction(const FBlenderPipelineActionSpec& Spec, const TSharedPtr<FJsonObject>& Params)
	{
		using namespace BlenderPipelineLocal;
		TArray<TArray<BlenderActionUtils::FBlenderInput>> InputsByKey;
		for (int32 Index = 0; Index < Spec.InputKeys.Num(); ++Index)
		{
			FString Error;
			// An entry is added for each key, even an optional one the caller left out, so
			// InputsByKey and Spec.InputKeys share their indices in the export loop below. Only
			// the first key can be required: for bake_maps that is input, while high may be
			// missing.
			if (!BlenderActionUtils::FindInputs(Params, Spec.InputKeys[Index], Spec.bFirstInputRequired && Index == 0, InputsByKey.AddDefaulted_GetRef(), Error))
			{
				return InvalidParams(Error);
			}
		}
		// Later steps write into this object: first the confined paths, then the exported input
		// files, which replace what the caller passed under the same keys.
		TSharedPtr<FJsonObject> Forwarded = BlenderActionUtils::FilterForwardedParams(Params);
		FString PathError;
		if (!ConfineForwardedPaths(Forwarded, PathError))
		{
			return InvalidParams(PathError);
		}

		// The editor's thread never waits for the worker to start: it starts in the background, and a call that
		// needs its answer now is refused until it is up. It is refused before its job folder and exports are made:
		// the agent retries, and each retry would leave its own.
		FBlenderSessionManager& Sessions = FBlenderSessionManager::Get();
		TSharedPtr<FBlenderSession> Worker;
		// Jobs skip this and leave Worker null, because RunPipelineJob gets the worker on its own
		// thread, where waiting for a start does no harm.
		if (!Spec.bRunsAsJob)
		{
			FString Error;
			Worker = Sessions.GetWorkerOrStartIt(Error);
			// A worker busy with a job refuses the call, before anything is made for it, for the same reason.
			if (!Worker.IsValid() || !Sessions.CanSendCommand(Worker, SyncLockWaitSeconds, Error))
			{
				return Internal(Error);
			}
		}

		// From here on the folder and the exports exist, so each failure path must call
		// RemoveUnsentJobDir unless Blender has received the request.
		const FString JobDir = BlenderActionUtils::MakeJobDir(Spec.Name);
		TArray<FString> Exports;
		for (int32 Index = 0; Index < Spec.InputKeys.Num(); ++Index)
		{
			TArray<FString> Files;
			FString Error;
			// Exports collects what was made for all keys together, so when the second key fails,
			// the files from the first are taken back too.
			if (!BlenderActionUtils::ExportInputs(InputsByKey[Index], JobDir, Files, Error, &Exports))
			{
				BlenderActionUtils::RemoveUnsentJobDir(JobDir, Exports);
				return InvalidParams(Error);
			}
			// One file is sent as a string and several as an array, the two forms the schema
			// declares for input. With no files the key is left as it stands in Forwarded.
			if (Files.Num() == 1)
			{
				Forwarded->SetStringField(Spec.InputKeys[Index], Files[0]);
			}
			else if (Files.Num() > 1)
			{
				TArray<TSharedPtr<FJsonValue>> Values;
				for (const FString& File : Files)
				{
					Values.Add(MakeShared<FJsonValueString>(File));
				}
				Forwarded->SetArrayField(Spec.InputKeys[Index], Values);
			}
		}
		// Null for kinds that never import. The same pointer decides will_import in the reply and
		// the import step in RunPipelineJob, so the two agree.
		const TSharedPtr<FJsonObject> ImportOptions =
			Spec.ImportKind != EBlenderImportKind::None ? BlenderActionUtils::ParseImportOptions(Params) : nullptr;
		// The request has the form {"name": "decimate", "params": {...}, "job_dir": "..."}; the
		// job and the synchronous path send the same one.
		TSharedPtr<FJsonObject> OpRequest = MakeShared<FJsonObject>();
		OpRequest->SetStringField(TEXT("name"), Spec.Name);
		OpRequest->SetObjectField(TEXT("params"), Forwarded);
		OpRequest->SetStringField(TEXT("job_dir"), JobDir);

		if (Spec.bRunsAsJob)
		{
			FPipelineJob Job;
			// The job is created before the thread starts, so the id in the reply can be polled at
			// once, even if the thread has not yet run.
			Job.JobId = FTessaronAsyncJobRegistry::Get().CreateJob(Namespace, Spec.Name);
			Job.OpRequest = OpRequest;
			Job.TimeoutSeconds = BlenderActionUtils::GetTimeoutSeconds(Params, JobDefaultSeconds, JobMaxSeconds);
			Job.ImportOptions = ImportOptions;
			Job.ImportKind = Spec.ImportKind;
			Job.JobDir = JobDir;
			Job.Exports = Exports;
			Job.ActionName = Spec.Name;
			// The reply is filled in before the thread starts because it reads Job.JobId, and Job
			// is moved away into the lambda below.
			TSharedPtr<FJsonObject> Reply = MakeShared<FJsonObject>();
			Reply->SetStringField(TEXT("job_id"), Job.JobId);
			Reply->SetStringField(TEXT("status"), TEXT("queued"));
			Reply->SetStringField(TEXT("job_dir"), JobDir);
			Reply->SetBoolField(TEXT("will_import"), ImportOptions.IsValid());
			Reply->SetStringField(TEXT("poll_hint"), TEXT("dravik_get_async_job(job_id) every 2-5 s (first call also starts the headless worker, ~1 s)"));
			// A thread of its own and not a pool task: the job blocks while Blender works,
			// possibly for hours, and would otherwise tie up a shared pool thread.
			Async(EAsyncExecution::Thread, [Job = MoveTemp(Job)]() { RunPipelineJob(Job); });
			return FTessaronActionResult::Success(Reply);
		}

		FString Error;
		TSharedPtr<FJsonObject> OpResult;
		bool bSent = false;
		// Blocks the caller until Blender answers or the time is up. The empty callback means no
		// progress is reported, as there is no job to report it to.
		if (!Sessions.SendCommand(Worker, TEXT("op"), OpRequest, BlenderActionUtils::GetTimeoutSeconds(Params, SyncDefaultSeconds, SyncMaxSeconds),
				OpResult, Error, FBlenderProgressCallback(), SyncLockWaitSeconds, &bSent))
		{
			// Busy by now after all, or not reached: what the call made is taken back. One Blender got keeps its folder.
			if (!bSent)
			{
				BlenderActionUtils::RemoveUnsentJobDir(JobDir, Exports);
			}
			return Internal(Error);
		}
		OpResult->SetStringField(TEXT("job_dir"), JobDir);
		return FTessaronActionResult::Success(OpResult);
	}
}

// Registers the table's actions and then the two round-trip actions. Schemas are put together from
// groups according to the same name tests and spec fields that the handler relies on, so what is
// advertised follows what is accepted.
void RegisterBlenderPipelineActions(FTessaronToolRegistry& Registry)
{
	using namespace BlenderPipeline;
	using namespace BlenderPipeline::BlenderPipelineLocal;
	for (const FBlenderPipelineActionSpec& Spec : GetActionSpecs())
	{
		const FString Action = Spec.Name;
		TSharedPtr<FJsonObject> Schema = MakeShared<FJsonObject>();
		if (UsesInputGroup(Action))
		{
			AddPipelineInputParam(Schema);
		}
		AddOwnParams(Schema, Action);
		if (WritesMesh(Action))
		{
			AddPipelineOutputParams(Schema, TEXT("fbx"));
		}
		AddPipelineCommonParams(Schema, Spec);
		Registry.RegisterAction(Namespace, Action, DescriptionOf(Action),
			FTessaronActionHandler::CreateLambda([Spec](const TSharedPtr<FJsonObject>& Params) { return HandlePipelineAction(Spec, Params); }), Schema,
			TEXT("Pipeline"));
	}

	// The round-trip actions work with the interactive Blender and have handlers of their own, so
	// they are absent from the table and do not pass through HandlePipelineAction.
	TSharedPtr<FJsonObject> Send = MakeShared<FJsonObject>();
	AddRows(Send, {
		{TEXT("assets"), TEXT("string|array"), TEXT("/Game asset paths or mesh files"), nullptr, true},
		{TEXT("collection"), TEXT("string"), TEXT("Target collection"), TEXT("Unreal")},
		{TEXT("clear_scene"), TEXT("boolean"), TEXT("Empty the Blender scene first"), TEXT("false")},
		{TEXT("auto_launch"), TEXT("boolean"), TEXT("Launch Blender if needed"), TEXT("true")},
	});
	Registry.RegisterAction(Namespace, TEXT("send_to_blender"),
		TEXT("Export UE asset(s) (or mesh files) to glTF and import them into the interactive Blender (collection 'Unreal') for manual or scripted editing. Then pull_from_blender."),
		FTessaronActionHandler::CreateStatic(&HandleSendToBlender), Send, TEXT("Round trip"));

	TSharedPtr<FJsonObject> Pull = MakeShared<FJsonObject>();
	// Unlike the table's actions, destination is required here, because importing is the purpose
	// of the call. auto_launch also differs from send_to_blender: it is off by default, so pulling
	// does not start Blender unless asked.
	AddRows(Pull, {
		{TEXT("destination"), TEXT("string"), TEXT("/Game folder"), nullptr, true, ETessaronParamKind::AssetPath},
		{TEXT("object_names"), TEXT("array"), TEXT("Objects to export (default: selection, else all meshes)")},
		{TEXT("collection"), TEXT("string"), TEXT("Export a whole collection")},
		{TEXT("selection_only"), TEXT("boolean"), TEXT("Use the selection when no names are given"), TEXT("true")},
		{TEXT("name"), TEXT("string"), TEXT("Export file stem")},
		{TEXT("destination_name"), TEXT("string"), TEXT("Asset name (single object)")},
		{TEXT("replace_existing"), TEXT("boolean"), TEXT("Replace existing assets"), TEXT("true")},
		{TEXT("material_import"), TEXT("string"), TEXT("create_new | find_existing | skip"), TEXT("create_new")},
		{TEXT("format"), TEXT("string"), TEXT("fbx | glb"), TEXT("fbx")},
		{TEXT("auto_launch"), TEXT("boolean"), TEXT("Launch Blender if needed"), TEXT("false")},
	});
	Registry.RegisterAction(Namespace, TEXT("pull_from_blender"),
		TEXT("Export objects from the interactive Blender (Unreal FBX preset; transforms applied on copies, the Blender scene is untouched) and import them into /Game. Armatures import as SkeletalMesh. replace_existing:true updates assets sent with send_to_blender."),
		FTessaronActionHandler::CreateStatic(&HandlePullFromBlender), Pull, TEXT("Round trip"));
}
