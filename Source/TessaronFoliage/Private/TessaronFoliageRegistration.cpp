#include "TessaronFoliageActions.h"
#include "TessaronFoliageCommon.h"

const TCHAR* const TessaronFoliage::Namespace = TEXT("foliage");

void TessaronFoliageCommon::Register(FTessaronToolRegistry& Registry, const TCHAR* Action, const TCHAR* Description,
	FTessaronActionResult (*Handler)(const TSharedPtr<FJsonObject>&), const TSharedPtr<FJsonObject>& Schema)
{
	Registry.RegisterAction(TessaronFoliage::Namespace, Action, Description, FTessaronActionHandler::CreateStatic(Handler), Schema, FString());
}

void FTessaronFoliagePlacementActions::RegisterActions(FTessaronToolRegistry& Registry)
{
	using namespace TessaronFoliageCommon;
	const Tessaron::FSchemaParamRow FoliageType{TEXT("foliage_type"), TEXT("string"), true, TEXT(""), TEXT("UFoliageType asset path")};
	const Tessaron::FSchemaParamRow MinSpacing{TEXT("min_spacing"), TEXT("number"), false, TEXT("100"), TEXT("Min distance between instances (default 100)")};
	const Tessaron::FSchemaParamRow Seed{TEXT("seed"), TEXT("integer"), false, TEXT("0"), TEXT("Random seed (0 = random)")};
	const Tessaron::FSchemaParamRow Align{TEXT("align_to_normal"), TEXT("bool"), false, TEXT(""), TEXT("Override type-level align_to_normal")};
	const Tessaron::FSchemaParamRow DryRun{TEXT("dry_run"), TEXT("bool"), false, TEXT("false"), TEXT("Preview only \u2014 no instances placed")};
	const Tessaron::FSchemaParamRow Count{TEXT("count"), TEXT("integer"), true, TEXT(""), TEXT("Target instance count (max 5000)")};

	Register(Registry, TEXT("scatter_foliage"),
		TEXT("Poisson-disk scatter of instanced foliage in a sphere around center. Traces downward to find floor. Undoable."), &ScatterFoliage,
		Tessaron::MakeSchema({
			FoliageType,
			{TEXT("center"), TEXT("array"), true, TEXT(""), TEXT("[x,y,z] world center of scatter region")},
			{TEXT("radius"), TEXT("number"), true, TEXT(""), TEXT("Scatter radius in cm")},
			Count,
			MinSpacing,
			Seed,
			Align,
			{TEXT("trace_height"), TEXT("number"), false, TEXT("10000"), TEXT("Vertical trace range above/below center (default 10000)")},
			DryRun,
			{TEXT("session_id"), TEXT("string"), false, TEXT(""), TEXT("Accepted but ignored in v1 \u2014 foliage instances are not tagged")},
		}));

	Register(Registry, TEXT("scatter_foliage_rect"),
		TEXT("Poisson-disk scatter inside an XY rectangle. Traces downward from the rectangle's top Z to find floor. Undoable."), &ScatterFoliageRect,
		Tessaron::MakeSchema({
			FoliageType,
			{TEXT("min"), TEXT("array"), true, TEXT(""), TEXT("[x,y,z] rect min corner (z = trace bottom)")},
			{TEXT("max"), TEXT("array"), true, TEXT(""), TEXT("[x,y,z] rect max corner (z = trace top)")},
			Count,
			MinSpacing,
			Seed,
			Align,
			DryRun,
			{TEXT("session_id"), TEXT("string"), false, TEXT(""), TEXT("Accepted but ignored in v1")},
		}));

	Register(Registry, TEXT("scatter_foliage_on_layer"),
		TEXT("Poisson-disk scatter of foliage across a landscape, weighted by a weight-map layer. For each candidate, the layer weight at that quad ")
		TEXT("(0..1) is multiplied by 'density' (default 1) and compared against 'threshold' (default 0.3); the sample is also probabilistically ")
		TEXT("gated by weight * density. FloorTrace places the instance on the landscape surface. Undoable, PIE-guarded."),
		&ScatterFoliageOnLayer,
		Tessaron::MakeSchema({
			FoliageType,
			{TEXT("landscape"), TEXT("string"), true, TEXT(""), TEXT("Landscape actor label")},
			{TEXT("layer_name"), TEXT("string"), true, TEXT(""), TEXT("Weight-map layer name (matches the ULandscapeLayerInfoObject's LayerName)")},
			{TEXT("density"), TEXT("number"), false, TEXT("1"), TEXT("Weight multiplier 0..1 (default 1.0)")},
			{TEXT("threshold"), TEXT("number"), false, TEXT("0.3"), TEXT("Minimum effective weight (weight*density) to accept, 0..1 (default 0.3)")},
			{TEXT("min_spacing"), TEXT("number"), false, TEXT("150"), TEXT("Min distance between instances in cm (default 150)")},
			{TEXT("count"), TEXT("integer"), false, TEXT("2000"), TEXT("Target candidate count (default 2000, max 5000)")},
			Seed,
			Align,
			{TEXT("edit_layer_name"), TEXT("string"), false, TEXT(""), TEXT("Read weights from this edit layer; default is the first/default layer")},
			DryRun,
		}));

	Register(Registry, TEXT("add_foliage_instances"),
		TEXT("Add foliage instances with explicit transforms. Validates finite location/scale. Cap 10000/call. Undoable."), &AddFoliageInstances,
		Tessaron::MakeSchema({
			FoliageType,
			{TEXT("instances"), TEXT("array"), true, TEXT(""),
				TEXT("Array of {location:[x,y,z], rotation:[p,y,r], scale:[x,y,z]} objects (rotation+scale optional)")},
		}));

	Register(Registry, TEXT("remove_foliage_in_radius"),
		TEXT("Remove all foliage instances within a sphere. Optionally filtered to one foliage_type. Undoable."), &RemoveFoliageInRadius,
		Tessaron::MakeSchema({
			{TEXT("center"), TEXT("array"), true, TEXT(""), TEXT("[x,y,z] world center")},
			{TEXT("radius"), TEXT("number"), true, TEXT(""), TEXT("Sphere radius in cm")},
			{TEXT("foliage_type"), TEXT("string"), false, TEXT(""), TEXT("If set, only remove this type's instances")},
		}));
}
