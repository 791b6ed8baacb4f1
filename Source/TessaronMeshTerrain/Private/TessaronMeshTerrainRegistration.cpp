#include "TessaronMeshTerrainActions.h"
#include "TessaronParamSchema.h"
#include "TessaronToolRegistry.h"

#include <initializer_list>

const TCHAR* const TessaronMeshTerrain::Namespace = TEXT("meshterrain");
const TCHAR* const TessaronMeshTerrain::ModifierTypeList = TEXT("remesh, tessellate, noise, boolean, mesh_project, texture_patch, patch, ")
														   TEXT("instanced_patch, spline, spline_remesh, brush, lattice, instanced_projection, ")
														   TEXT("simple_write, weight_utility");

namespace TessaronMeshTerrainRegistration
{
	struct FParam
	{
		const TCHAR* Name;
		const TCHAR* Type;
		bool bRequired;
		const TCHAR* Default;
		ETessaronParamKind Kind;
		const TCHAR* Description;
	};

	constexpr ETessaronParamKind NoKind = ETessaronParamKind::None;
	constexpr ETessaronParamKind Asset = ETessaronParamKind::AssetPath;
	constexpr ETessaronParamKind Disk = ETessaronParamKind::DiskPath;

	TSharedPtr<FJsonObject> MakeSchema(std::initializer_list<FParam> Params)
	{
		TSharedPtr<FJsonObject> Schema = MakeShared<FJsonObject>();
		for (const FParam& Param : Params)
		{
			const FString Default = Param.Default;
			Tessaron::AddSchemaParam(Schema, Param.Name, Param.Type, Param.Description, Param.bRequired, Default, !Default.IsEmpty(), {}, Param.Kind);
		}
		return Schema;
	}

	void Register(FTessaronToolRegistry& Registry, const TCHAR* Action, const FString& Description,
		FTessaronActionResult (*Handler)(const TSharedPtr<FJsonObject>&), const TSharedPtr<FJsonObject>& Schema)
	{
		Registry.RegisterAction(TessaronMeshTerrain::Namespace, Action, Description, FTessaronActionHandler::CreateStatic(Handler), Schema, FString());
	}
}

void FTessaronMeshTerrainActions::RegisterActions(FTessaronToolRegistry& Registry)
{
	using namespace TessaronMeshTerrainRegistration;
	const FParam Terrain{TEXT("terrain"), TEXT("string"), false, TEXT(""), NoKind, TEXT("Terrain actor label (omit if only one terrain exists)")};
	const FParam TerrainShort{TEXT("terrain"), TEXT("string"), false, TEXT(""), NoKind, TEXT("Terrain actor label")};
	const FParam Definition{TEXT("definition"), TEXT("string"), false, TEXT(""), Asset, TEXT("Mesh Partition Definition (MPD) asset to assign")};
	const FParam Location{TEXT("location"), TEXT("object"), false, TEXT(""), NoKind, TEXT("World location {x,y,z} or [x,y,z] in cm (default origin)")};
	const TCHAR* const ModifierId =
		TEXT("Modifier host-actor label (preferred, unique) or component name (errors if ambiguous across modifiers)");

	Register(Registry, TEXT("list_terrains"),
		TEXT("List all Mesh Terrain (MegaMesh / AMeshPartition) actors in the level with their definition, material and modifier count."),
		&HandleListTerrains, MakeShared<FJsonObject>());
	Register(Registry, TEXT("list_modifiers"), TEXT("List the modifier stack of a mesh terrain (type, layer, sub-priority, enabled, host actor)."),
		&HandleListModifiers, MakeSchema({Terrain}));
	Register(Registry, TEXT("create_terrain"),
		TEXT("Create a new flat Mesh Terrain (AMeshPartition + editor component + base rectangle mesh). World-Partition levels only. Optionally ")
		TEXT("assign a Mesh Partition Definition (MPD)."),
		&HandleCreateTerrain,
		MakeSchema({
			{TEXT("name"), TEXT("string"), false, TEXT(""), NoKind, TEXT("Actor label for the new terrain")},
			{TEXT("size_x"), TEXT("number"), false, TEXT("6400"), NoKind, TEXT("World size along X in cm (default 6400)")},
			{TEXT("size_y"), TEXT("number"), false, TEXT("6400"), NoKind, TEXT("World size along Y in cm (default 6400)")},
			{TEXT("vertex_count_x"), TEXT("integer"), false, TEXT("65"), NoKind, TEXT("Vertices along X (default 65 = ~1m/vertex over 64m)")},
			{TEXT("vertex_count_y"), TEXT("integer"), false, TEXT("65"), NoKind, TEXT("Vertices along Y (default 65)")},
			Definition,
			Location,
		}));
	Register(Registry, TEXT("import_heightmap_terrain"),
		TEXT("Create a Mesh Terrain from a heightmap image file via FHeightmapImporter (partitioned MegaMesh). Runs synchronously and returns the ")
		TEXT("created actor."),
		&HandleImportHeightmapTerrain,
		MakeSchema({
			{TEXT("heightmap_file"), TEXT("string"), true, TEXT(""), Disk, TEXT("Path on disk to a heightmap image (PNG/16-bit)")},
			{TEXT("size_x"), TEXT("number"), false, TEXT("51200"), NoKind, TEXT("World size X in cm (default 51200)")},
			{TEXT("size_y"), TEXT("number"), false, TEXT("51200"), NoKind, TEXT("World size Y in cm (default 51200)")},
			{TEXT("size_z"), TEXT("number"), false, TEXT("5120"), NoKind, TEXT("World height range in cm (default 5120)")},
			{TEXT("vertex_count_x"), TEXT("integer"), false, TEXT("505"), NoKind, TEXT("Vertices along X (default 505)")},
			{TEXT("vertex_count_y"), TEXT("integer"), false, TEXT("505"), NoKind, TEXT("Vertices along Y (default 505)")},
			{TEXT("sections_x"), TEXT("integer"), false, TEXT("1"), NoKind, TEXT("Partition sections along X (default 1)")},
			{TEXT("sections_y"), TEXT("integer"), false, TEXT("1"), NoKind, TEXT("Partition sections along Y (default 1)")},
			{TEXT("name"), TEXT("string"), false, TEXT(""), NoKind,
				TEXT("Actor label for the terrain (default: the engine's 'MeshPartition'). Its base section actor(s) are relabelled '<name>_Base'.")},
			{TEXT("location"), TEXT("array"), false, TEXT("[0,0,0]"), NoKind,
				TEXT("World location [x,y,z] (or {x,y,z}) in cm of the terrain CENTRE (default origin). The importer builds at the origin; the ")
				TEXT("terrain + its base section actors are moved here afterwards.")},
		}));
	Register(Registry, TEXT("convert_mesh_to_terrain"),
		TEXT("Convert a static mesh into a Mesh Terrain: its LOD0 geometry becomes the terrain base layer so all modifiers can edit it. Replicates ")
		TEXT("the editor Convert tool."),
		&HandleConvertMeshToTerrain,
		MakeSchema({
			{TEXT("static_mesh"), TEXT("string"), true, TEXT(""), Asset, TEXT("UStaticMesh asset to convert")},
			{TEXT("name"), TEXT("string"), false, TEXT(""), NoKind, TEXT("Actor label for the new terrain")},
			Definition,
			Location,
		}));
	Register(Registry, TEXT("create_definition"),
		TEXT("Create a new Mesh Partition Definition (MPD) UDataAsset as a copy of the engine's /MeshPartition/DataAssets/MPD_Default (build ")
		TEXT("variants, per-platform runtime settings, channel map, preview variant), optionally assigning its material."),
		&HandleCreateDefinition,
		MakeSchema({
			{TEXT("save_path"), TEXT("string"), true, TEXT(""), Asset, TEXT("Destination asset path, e.g. /Game/MeshTerrain/MPD_Terrain")},
			{TEXT("material"), TEXT("string"), false, TEXT(""), Asset, TEXT("UMaterialInterface to assign to the definition")},
		}));
	Register(Registry, TEXT("set_terrain_definition"),
		TEXT("Assign a Mesh Partition Definition (MPD) to a terrain (AMeshPartition::SetMeshPartitionDefinition)."), &HandleSetTerrainDefinition,
		MakeSchema({
			{TEXT("definition"), TEXT("string"), true, TEXT(""), Asset, TEXT("MPD asset path")},
			Terrain,
		}));
	Register(Registry, TEXT("set_definition_material"),
		TEXT("Set the Material on a Mesh Partition Definition (MPD). The MPD's Material field has no public setter, so it is set via reflection. ")
		TEXT("Pass 'definition' (the MPD) and/or 'terrain' to refresh a terrain using it."),
		&HandleSetDefinitionMaterial,
		MakeSchema({
			{TEXT("material"), TEXT("string"), true, TEXT(""), Asset, TEXT("UMaterialInterface to assign")},
			{TEXT("definition"), TEXT("string"), false, TEXT(""), Asset, TEXT("MPD asset path (or omit and pass 'terrain' to use its definition)")},
			{TEXT("terrain"), TEXT("string"), false, TEXT(""), NoKind, TEXT("Terrain actor label whose definition to edit / refresh")},
		}));
	Register(Registry, TEXT("add_modifier"),
		FString::Printf(TEXT("Add a non-destructive modifier to a terrain's stack and wire it (SetAffectedMeshPartition auto-registers it). ")
						TEXT("modifier_type one of: %s. Per-type settings go in 'params' (reflected onto the UPROPERTYs, e.g. remesh ")
						TEXT("target_edge_length, boolean boolean_op=Subtract, noise intensity/FBMOctaves, tessellate tessellation_level). Ordered by ")
						TEXT("layer 'type' + 'priority'. The host actor is labelled <Terrain>_<type> (then _2, _3 ...); pass that label as the ")
						TEXT("modifier id to set_modifier_params / remove_modifier."),
			TessaronMeshTerrain::ModifierTypeList),
		&HandleAddModifier,
		MakeSchema({
			{TEXT("modifier_type"), TEXT("string"), true, TEXT(""), NoKind, TEXT("One of the modifier type keys")},
			Terrain,
			{TEXT("location"), TEXT("object"), false, TEXT(""), NoKind, TEXT("World location {x,y,z} in cm of the modifier volume")},
			{TEXT("scale"), TEXT("object"), false, TEXT(""), NoKind,
				TEXT("World scale {x,y,z} of the modifier host (sizes the coverage volume). Coverage: boolean / mesh_project = source mesh bounds x ")
				TEXT("scale; remesh / tessellate / noise = a (+-1000, +-1000, +-5000) cm box x scale (scale 36 -> +-36000 cm).")},
			{TEXT("priority"), TEXT("number"), false, TEXT(""), NoKind, TEXT("Sub-priority (double) \u2014 higher applies later within its layer")},
			{TEXT("type"), TEXT("string"), false, TEXT(""), NoKind, TEXT("Priority layer name (FPriorityLayerName)")},
			{TEXT("static_mesh"), TEXT("string"), false, TEXT(""), Asset, TEXT("For boolean / mesh_project: source UStaticMesh")},
			{TEXT("params"), TEXT("object"), false, TEXT(""), NoKind, TEXT("Per-type UPROPERTY overrides (snake_case or exact names)")},
		}));
	Register(Registry, TEXT("set_modifier_params"),
		TEXT("Update UPROPERTY values on an existing modifier (by host-actor label, or component name if unambiguous) and rebuild."),
		&HandleSetModifierParams,
		MakeSchema({
			{TEXT("modifier"), TEXT("string"), true, TEXT(""), NoKind, ModifierId},
			{TEXT("params"), TEXT("object"), true, TEXT(""), NoKind, TEXT("UPROPERTY overrides")},
			Terrain,
		}));
	Register(Registry, TEXT("set_modifier_priority"),
		TEXT("Reorder a modifier within the stack by setting its sub-priority and/or priority-layer type."), &HandleSetModifierPriority,
		MakeSchema({
			{TEXT("modifier"), TEXT("string"), true, TEXT(""), NoKind, ModifierId},
			{TEXT("priority"), TEXT("number"), false, TEXT(""), NoKind, TEXT("New sub-priority (double)")},
			{TEXT("type"), TEXT("string"), false, TEXT(""), NoKind, TEXT("New priority-layer name")},
			TerrainShort,
		}));
	Register(Registry, TEXT("remove_modifier"), TEXT("Remove a modifier from a terrain (destroys its host actor) and rebuild."), &HandleRemoveModifier,
		MakeSchema({
			{TEXT("modifier"), TEXT("string"), true, TEXT(""), NoKind, ModifierId},
			TerrainShort,
		}));
	Register(Registry, TEXT("rebuild_terrain"),
		TEXT("Force a rebuild of all terrain sections (ForceRebuildAllSections). Nanite mesh generation runs on subsequent editor ticks."),
		&HandleRebuildTerrain, MakeSchema({Terrain}));
}
