/*
 * Creates foliage type assets and edits a chosen set of their fields from JSON parameters. One
 * table names those fields with the kind of value each takes; it drives both the check for whether
 * a call carries any of them and the writing itself, so the two agree on what counts as given.
 * Creating and editing share that writing step, then mark the package dirty and save it. A failed
 * save does not fail the call: the answer carries saved as false with a reason, and the object
 * stays changed in memory.
 */
#include "TessaronFoliageActions.h"
#include "TessaronFoliageCommon.h"
#include "TessaronFoliageHelpers.h"

#include "AssetRegistry/AssetRegistryModule.h"
#include "EditorAssetLibrary.h"
#include "Engine/StaticMesh.h"
#include "FoliageType.h"
#include "FoliageType_InstancedStaticMesh.h"
#include "TessaronContentDestination.h"
#include "TessaronLog.h"
#include "TessaronPackageSave.h"
#include "UObject/Package.h"
#include "UObject/UObjectGlobals.h"

using namespace TessaronFoliageCommon;

namespace TessaronFoliageTypeActions
{
	// These constants are compared by address in ApplyCuratedFields, so the table and the branches
	// there must use the constant itself and not a second literal with the same text.
	const TCHAR* const Density = TEXT("density");
	const TCHAR* const CullDistance = TEXT("cull_distance");
	const TCHAR* const RandomScale = TEXT("random_scale");
	const TCHAR* const AlignToNormal = TEXT("align_to_normal");
	const TCHAR* const RandomYaw = TEXT("random_yaw");
	const TCHAR* const ZOffset = TEXT("z_offset");
	const TCHAR* const GroundSlopeAngle = TEXT("ground_slope_angle");

	// The curated keys in the order they are written and listed.
	enum class ECuratedKind
	{
		Number,
		Range,
		Bool,
	};
	struct FCuratedField
	{
		const TCHAR* Key;
		ECuratedKind Kind;
	};
	// A new field needs an entry here, a branch in ApplyCuratedFields and an entry in both
	// schemas; an entry without a branch would be reported as written though nothing was.
	const FCuratedField CuratedFields[] = {
		{Density, ECuratedKind::Number},
		{CullDistance, ECuratedKind::Range},
		{RandomScale, ECuratedKind::Range},
		{AlignToNormal, ECuratedKind::Bool},
		{RandomYaw, ECuratedKind::Bool},
		{ZOffset, ECuratedKind::Range},
		{GroundSlopeAngle, ECuratedKind::Range},
	};

	// A value that cannot be read as the field's kind counts as absent, so a range given as a
	// plain number is skipped without an error. What is read here is thrown away.
	bool IsPresent(const TSharedPtr<FJsonObject>& Params, const FCuratedField& Field)
	{
		double Number = 0.0;
		bool Flag = false;
		const TSharedPtr<FJsonObject>* Object = nullptr;
		switch (Field.Kind)
		{
		case ECuratedKind::Number:
			return Params->TryGetNumberField(Field.Key, Number);
		case ECuratedKind::Bool:
			return Params->TryGetBoolField(Field.Key, Flag);
		case ECuratedKind::Range:
			// Asks only for the object itself; its min and max are looked at later by ReadRange.
			return Params->TryGetObjectField(Field.Key, Object);
		}
		return false;
	}

	// Writes the bounds that the range object holds as numbers; the others keep their values.
	template <typename T, typename FConvert>
	void ReadRange(const TSharedPtr<FJsonObject>& Params, const TCHAR* Key, T& Min, T& Max, FConvert Convert)
	{
		const TSharedPtr<FJsonObject>* Range = nullptr;
		if (!Params->TryGetObjectField(Key, Range))
		{
			return;
		}
		double Value = 0.0;
		// Each bound is handled on its own: a max of 2 alone, on a stored range of 1 to 1, gives 1
		// to 2. The two bounds are not compared with each other.
		if ((*Range)->TryGetNumberField(TEXT("min"), Value))
		{
			Min = Convert(Value);
		}
		if ((*Range)->TryGetNumberField(TEXT("max"), Value))
		{
			Max = Convert(Value);
		}
	}

	// A double beyond float's range has no float value (the conversion is undefined); the nearest finite one is kept.
	float ToFloat(double Value)
	{
		return static_cast<float>(FMath::Clamp(Value, double(-MAX_flt), double(MAX_flt)));
	}

	// The fraction is cut off, so 1500.9 becomes 1500, and values beyond int32 stop at its limits.
	int32 ToInt(double Value)
	{
		return TessaronFoliage::TruncateClamped(Value, MIN_int32, MAX_int32);
	}

	// The scatter code compares these limits with an angle from acos, which lies in 0 to 180; an
	// input of 200 becomes 180.
	float ToSlope(double Value)
	{
		return static_cast<float>(FMath::Clamp(Value, 0.0, 180.0));
	}

	// Why "saved" is false, worded as the product's other saves word it: the file that was not written, and that the
	// editor log says why. What stays in memory is lost with the editor unless saved.
	FString NotSavedReason(const FString& PackageName, const TCHAR* WhatIsUnsaved)
	{
		// WhatIsUnsaved is the subject of the sentence's last clause, so it has to be a noun
		// phrase such as "the change".
		return FString::Printf(TEXT("could not save %s (see LogSavePackage in the editor log); %s is in this editor session only until it is saved"),
			*TessaronCore::DescribeUnsavedPackage(PackageName), WhatIsUnsaved);
	}

	// An empty list gives an empty array, so applied_params is in the answer even when nothing was
	// applied.
	TArray<TSharedPtr<FJsonValue>> ToJsonStrings(const TArray<FString>& Strings)
	{
		TArray<TSharedPtr<FJsonValue>> Values;
		for (const FString& String : Strings)
		{
			Values.Add(MakeShared<FJsonValueString>(String));
		}
		return Values;
	}
}

// Ties the two action names to their handlers. The keys in the schemas are plain literals,
// separate from the constants above, and must match what the handlers read.
void FTessaronFoliageTypeActions::RegisterActions(FTessaronToolRegistry& Registry)
{
	Register(Registry, TEXT("create_foliage_type"),
		TEXT("Create a UFoliageType_InstancedStaticMesh asset from a static mesh. Saves to disk. Returns the foliage_type path to use in scatter ")
		TEXT("actions. Pass curated fields (density, cull_distance, random_scale, align_to_normal, random_yaw, z_offset, ground_slope_angle) at ")
		TEXT("the top level to initialize the type in one call; or call set_foliage_type_params after."),
		&CreateFoliageType,
		Tessaron::MakeSchema({
			{TEXT("static_mesh"), TEXT("string"), true, TEXT(""), TEXT("UStaticMesh asset path, e.g. /Game/Meshes/SM_Oak.SM_Oak")},
			{TEXT("save_path"), TEXT("string"), true, TEXT(""), TEXT("Where to save the new FoliageType, e.g. /Game/Foliage/FT_Oak")},
			{TEXT("density"), TEXT("number"), false, TEXT(""), TEXT("Initial density (optional \u2014 same semantics as set_foliage_type_params)")},
			{TEXT("align_to_normal"), TEXT("bool"), false, TEXT(""), TEXT("Initial align_to_normal")},
			{TEXT("random_yaw"), TEXT("bool"), false, TEXT(""), TEXT("Initial random_yaw")},
			{TEXT("cull_distance"), TEXT("object"), false, TEXT(""), TEXT("{min,max} int pair")},
			{TEXT("random_scale"), TEXT("object"), false, TEXT(""), TEXT("{min,max} number pair \u2014 uniform scale")},
			{TEXT("z_offset"), TEXT("object"), false, TEXT(""), TEXT("{min,max} number pair")},
			{TEXT("ground_slope_angle"), TEXT("object"), false, TEXT(""), TEXT("{min,max} number pair, degrees")},
		}));
	Register(Registry, TEXT("set_foliage_type_params"),
		TEXT("Update curated UFoliageType fields. Pass any subset of the curated list at the top level of params. Auto-saves."), &SetFoliageTypeParams,
		Tessaron::MakeSchema({
			{TEXT("foliage_type"), TEXT("string"), true, TEXT(""), TEXT("UFoliageType asset path")},
			{TEXT("density"), TEXT("number"), false, TEXT(""), TEXT("Foliage density")},
			{TEXT("align_to_normal"), TEXT("bool"), false, TEXT(""), TEXT("Align instance up to surface normal")},
			{TEXT("random_yaw"), TEXT("bool"), false, TEXT(""), TEXT("Randomize yaw at placement")},
			{TEXT("cull_distance"), TEXT("object"), false, TEXT(""), TEXT("{min,max} int pair \u2014 per-instance cull distance range")},
			{TEXT("random_scale"), TEXT("object"), false, TEXT(""),
				TEXT("{min,max} number pair \u2014 uniform scale range (writes ScaleX, mirrors into Y/Z)")},
			{TEXT("z_offset"), TEXT("object"), false, TEXT(""), TEXT("{min,max} number pair \u2014 random Z offset at spawn")},
			{TEXT("ground_slope_angle"), TEXT("object"), false, TEXT(""),
				TEXT("{min,max} number pair \u2014 degrees (0-90), used by scatter to reject steep samples")},
		}));
}

// Answers without writing, which lets SetFoliageTypeParams refuse a call before it touches the
// type. Null parameters count as having no field.
bool FTessaronFoliageTypeActions::HasCuratedField(const TSharedPtr<FJsonObject>& Params)
{
	using namespace TessaronFoliageTypeActions;
	if (!Params.IsValid())
	{
		return false;
	}
	for (const FCuratedField& Field : CuratedFields)
	{
		if (IsPresent(Params, Field))
		{
			return true;
		}
	}
	return false;
}

// Returns the written keys in table order, whatever their order in the JSON. Marking the package
// dirty and saving it are left to the caller.
TArray<FString> FTessaronFoliageTypeActions::ApplyCuratedFields(UFoliageType* Type, const TSharedPtr<FJsonObject>& Params)
{
	using namespace TessaronFoliageTypeActions;
	TArray<FString> Written;
	if (!Type || !Params.IsValid())
	{
		return Written;
	}
	for (const FCuratedField& Field : CuratedFields)
	{
		if (!IsPresent(Params, Field))
		{
			continue;
		}
		Written.Add(Field.Key);
		if (Field.Key == Density)
		{
			// The read cannot miss here, as IsPresent has already read the same key as a number.
			Type->Density = ToFloat(Params->GetNumberField(Density));
		}
		else if (Field.Key == CullDistance)
		{
			ReadRange(Params, CullDistance, Type->CullDistance.Min, Type->CullDistance.Max, &ToInt);
		}
		else if (Field.Key == RandomScale)
		{
			ReadRange(Params, RandomScale, Type->ScaleX.Min, Type->ScaleX.Max, &ToFloat);
			// Copied after the range is read, so a call that gives just min or max still leaves
			// the three axes equal.
			Type->ScaleY = Type->ScaleX;
			Type->ScaleZ = Type->ScaleX;
		}
		else if (Field.Key == AlignToNormal)
		{
			Type->AlignToNormal = Params->GetBoolField(AlignToNormal);
		}
		else if (Field.Key == RandomYaw)
		{
			Type->RandomYaw = Params->GetBoolField(RandomYaw);
		}
		else if (Field.Key == ZOffset)
		{
			ReadRange(Params, ZOffset, Type->ZOffset.Min, Type->ZOffset.Max, &ToFloat);
		}
		else if (Field.Key == GroundSlopeAngle)
		{
			ReadRange(Params, GroundSlopeAngle, Type->GroundSlopeAngle.Min, Type->GroundSlopeAngle.Max, &ToSlope);
		}
	}
	return Written;
}

// The input checks come before CreatePackage, so a refused call leaves no empty package behind.
FTessaronActionResult FTessaronFoliageTypeActions::CreateFoliageType(const TSharedPtr<FJsonObject>& Params)
{
	using namespace TessaronFoliageTypeActions;
	if (TessaronFoliage::IsPlayInEditorRunning())
	{
		return Fail(TEXT("Cannot create foliage type during PIE. Exit PIE first."));
	}
	FString MeshPath;
	if (!Params->TryGetStringField(TEXT("static_mesh"), MeshPath) || MeshPath.IsEmpty())
	{
		return Fail(TEXT("Missing required param: static_mesh"));
	}
	FString SavePath;
	if (!Params->TryGetStringField(TEXT("save_path"), SavePath) || SavePath.IsEmpty())
	{
		return Fail(TEXT("Missing required param: save_path (e.g. /Game/Foliage/FT_Oak)"));
	}
	const FString PathError = Tessaron::ContentDestination::ValidateInPlace(SavePath);
	if (!PathError.IsEmpty())
	{
		return Fail(PathError);
	}
	FString Error;
	UStaticMesh* Mesh = TessaronFoliage::ResolveStaticMesh(MeshPath, Error);
	if (!Mesh)
	{
		return Fail(Error);
	}
	int32 LastSlash = INDEX_NONE;
	// A slash at index 0 is refused too, because /FT_Oak has no folder. In /Game/Foliage/FT_Oak
	// the last slash is at 13, which gives the folder /Game/Foliage and the name FT_Oak.
	if (!SavePath.FindLastChar(TEXT('/'), LastSlash) || LastSlash <= 0)
	{
		return Fail(FString::Printf(TEXT("save_path '%s' is malformed. Expected form /Game/Foliage/FT_Name"), *SavePath));
	}
	const FString Folder = SavePath.Left(LastSlash);
	const FString AssetName = SavePath.Mid(LastSlash + 1);
	// A path that ends in a slash, such as /Game/Foliage/, has nothing after it to name the asset.
	if (AssetName.IsEmpty())
	{
		return Fail(TEXT("save_path is missing an asset name"));
	}
	const FString PackagePath = Folder + TEXT("/") + AssetName;
	// Loading, and not just looking in memory, also finds an asset that exists only on disk.
	if (StaticLoadObject(UObject::StaticClass(), nullptr, *PackagePath, nullptr, LOAD_None))
	{
		return Fail(FString::Printf(TEXT("Asset already exists at '%s'. Delete it first or pick another save_path."), *PackagePath));
	}
	UPackage* Package = CreatePackage(*PackagePath);
	if (!Package)
	{
		return Fail(FString::Printf(TEXT("Failed to create package '%s'"), *PackagePath));
	}
	Package->FullyLoad();
	// Standalone keeps the object from being garbage collected while nothing refers to it, Public
	// lets other packages refer to it, and Transactional lets undo record it.
	UFoliageType_InstancedStaticMesh* Type =
		NewObject<UFoliageType_InstancedStaticMesh>(Package, FName(*AssetName), RF_Public | RF_Standalone | RF_Transactional);
	if (!Type)
	{
		return Fail(TEXT("NewObject<UFoliageType_InstancedStaticMesh> returned null"));
	}
	Type->SetStaticMesh(Mesh);
	const TArray<FString> Applied = ApplyCuratedFields(Type, Params);
	// Tells the asset registry of the new asset, since it was made in memory and not found by a
	// scan of the disk.
	FAssetRegistryModule::AssetCreated(Type);
	Type->MarkPackageDirty();
	// The false asks for a save whether or not the package is dirty.
	const bool bSaved = UEditorAssetLibrary::SaveAsset(PackagePath, false);
	if (!bSaved)
	{
		UE_LOG(LogTessaron, Warning, TEXT("TessaronFoliage: create_foliage_type: SaveAsset failed for '%s' (asset still created in-memory)"), *PackagePath);
	}
	TSharedPtr<FJsonObject> Result = MakeShared<FJsonObject>();
	Result->SetBoolField(TEXT("ok"), true);
	Result->SetStringField(TEXT("foliage_type"), Type->GetPathName());
	Result->SetStringField(TEXT("static_mesh"), Mesh->GetPathName());
	Result->SetBoolField(TEXT("saved"), bSaved);
	if (!bSaved)
	{
		Result->SetStringField(TEXT("not_saved_reason"), NotSavedReason(PackagePath, TEXT("the new foliage type")));
	}
	Result->SetArrayField(TEXT("applied_params"), ToJsonStrings(Applied));
	return FTessaronActionResult::Success(Result);
}

// Unlike creation, where the curated fields are optional extras, a call without any of them is an
// error here, since there would be nothing to change.
FTessaronActionResult FTessaronFoliageTypeActions::SetFoliageTypeParams(const TSharedPtr<FJsonObject>& Params)
{
	using namespace TessaronFoliageTypeActions;
	if (TessaronFoliage::IsPlayInEditorRunning())
	{
		return Fail(TEXT("Cannot edit foliage type during PIE. Exit PIE first."));
	}
	FString TypePath;
	if (!Params->TryGetStringField(TEXT("foliage_type"), TypePath) || TypePath.IsEmpty())
	{
		return Fail(TEXT("Missing required param: foliage_type"));
	}
	FString Error;
	UFoliageType* Type = TessaronFoliage::ResolveFoliageType(TypePath, Error);
	if (!Type)
	{
		return Fail(Error);
	}
	// Checked before Modify, so that a call with nothing to write leaves the type's package clean.
	if (!HasCuratedField(Params))
	{
		return Fail(TEXT("No recognized fields provided. Pass any subset of: density, cull_distance, random_scale, align_to_normal, random_yaw, ")
					TEXT("z_offset, ground_slope_angle"));
	}
	Type->Modify();
	const TArray<FString> Applied = ApplyCuratedFields(Type, Params);
	// SaveAsset is told below to save only a dirty package, so the mark has to come first.
	Type->MarkPackageDirty();
	const bool bSaved = UEditorAssetLibrary::SaveAsset(Type->GetPathName(), true);
	TSharedPtr<FJsonObject> Result = MakeShared<FJsonObject>();
	Result->SetBoolField(TEXT("ok"), true);
	Result->SetStringField(TEXT("foliage_type"), Type->GetPathName());
	Result->SetBoolField(TEXT("saved"), bSaved);
	if (!bSaved)
	{
		// Passes the package name, such as /Game/Foliage/FT_Oak, where the object's path would be
		// /Game/Foliage/FT_Oak.FT_Oak.
		Result->SetStringField(TEXT("not_saved_reason"), NotSavedReason(Type->GetPackage()->GetName(), TEXT("the change")));
	}
	Result->SetArrayField(TEXT("applied_params"), ToJsonStrings(Applied));
	return FTessaronActionResult::Success(Result);
}
