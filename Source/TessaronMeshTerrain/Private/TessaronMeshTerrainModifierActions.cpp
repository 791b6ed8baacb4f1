#include "TessaronMeshTerrainActions.h"
#include "TessaronMeshTerrainCommon.h"

#include "Components/SceneComponent.h"
#include "Engine/StaticMesh.h"
#include "Engine/World.h"
#include "MeshPartition.h"
#include "MeshPartitionEditorComponent.h"
#include "MeshPartitionModifierComponent.h"
#include "MeshPartitionModifiers.h"
#include "ScopedTransaction.h"
#include "TessaronPersistence.h"
#include "UObject/SoftObjectPath.h"

#define LOCTEXT_NAMESPACE "TessaronMeshTerrain"

using namespace TessaronMeshTerrainCommon;

namespace TessaronMeshTerrainModifierActions
{
	const TCHAR* const PieMessage = TEXT("Cannot edit mesh terrain during PIE. Exit PIE first.");

	// The lookups every action on an existing modifier starts with, in the order their failures are reported.
	struct FModifierTarget
	{
		AMeshPartition* Terrain = nullptr;
		UMeshPartitionEditorComponent* Editor = nullptr;
		UModifierComponent* Modifier = nullptr;
	};

	bool ResolveModifierTarget(const TSharedPtr<FJsonObject>& Params, bool bNeedModifier, FModifierTarget& OutTarget, FString& OutError)
	{
		OutTarget.Terrain = FTessaronMeshTerrainActions::FindMeshTerrain(FTessaronMeshTerrainActions::GetEditorWorld(), StringParam(Params, TEXT("terrain")),
			OutError);
		if (!OutTarget.Terrain)
		{
			return false;
		}
		OutTarget.Editor = GetEditorComponent(OutTarget.Terrain);
		if (!OutTarget.Editor)
		{
			OutError = TEXT("Terrain has no editor component");
			return false;
		}
		if (!bNeedModifier)
		{
			return true;
		}
		const FString ModifierId = StringParam(Params, TEXT("modifier"));
		if (ModifierId.IsEmpty())
		{
			OutError = TEXT("Missing required param: modifier");
			return false;
		}
		OutTarget.Modifier = FTessaronMeshTerrainActions::FindModifier(OutTarget.Editor, ModifierId, OutError);
		return OutTarget.Modifier != nullptr;
	}

	// The play-in-editor refusal and the lookups of the actions that change one modifier; false with the answer.
	bool BeginModifierEdit(const TSharedPtr<FJsonObject>& Params, FModifierTarget& OutTarget, FTessaronActionResult& OutFailure)
	{
		if (IsPlayInEditorRunning())
		{
			OutFailure = Fail(PieMessage);
			return false;
		}
		FString Error;
		if (!ResolveModifierTarget(Params, true, OutTarget, Error))
		{
			OutFailure = Fail(Error);
			return false;
		}
		return true;
	}

	// The change notification and rebuild that end an edit of a modifier in place.
	void FinishModifierEdit(const FModifierTarget& Target)
	{
		Target.Modifier->PostEditChange();
		Target.Editor->ForceRebuildAllSections(0);
	}

	// "<terrain>_<type>", or the first "<that>_<N>" (N from 2) that no current modifier host of the terrain bears.
	FString ChooseHostLabel(const AMeshPartition* Terrain, const FString& ModifierType)
	{
		TSet<FString> Taken;
		if (const UMeshPartitionEditorComponent* Editor = GetEditorComponent(Terrain))
		{
			Editor->ForAllCurrentModifiers([&Taken](UModifierComponent* Modifier) {
				if (const AActor* Host = Modifier ? Modifier->GetOwner() : nullptr)
				{
					Taken.Add(Host->GetActorLabel().ToLower());
				}
				return true;
			});
		}
		const FString Base = FString::Printf(TEXT("%s_%s"), *Terrain->GetActorLabel(), *ModifierType);
		if (!Taken.Contains(Base.ToLower()))
		{
			return Base;
		}
		for (int32 Suffix = 2;; ++Suffix)
		{
			const FString Candidate = FString::Printf(TEXT("%s_%d"), *Base, Suffix);
			if (!Taken.Contains(Candidate.ToLower()))
			{
				return Candidate;
			}
		}
	}

	void WritePriority(const TSharedPtr<FJsonObject>& Params, UModifierComponent* Modifier)
	{
		double Priority = 0.0;
		if (Params->TryGetNumberField(TEXT("priority"), Priority))
		{
			Modifier->SubPriority = Priority;
		}
		const FString Layer = StringParam(Params, TEXT("type"));
		if (!Layer.IsEmpty())
		{
			Modifier->PriorityLayer.Name = FName(*Layer);
		}
	}

	void AddParamLists(const TSharedPtr<FJsonObject>& Result, const TArray<FString>& Applied, const TArray<FString>& Unknown)
	{
		Result->SetArrayField(TEXT("applied_params"), ToJsonStrings(Applied));
		if (!Unknown.IsEmpty())
		{
			Result->SetArrayField(TEXT("unknown_params"), ToJsonStrings(Unknown));
		}
	}
}

FTessaronActionResult FTessaronMeshTerrainActions::HandleListModifiers(const TSharedPtr<FJsonObject>& Params)
{
	using namespace TessaronMeshTerrainModifierActions;
	FModifierTarget Target;
	FString Error;
	if (!ResolveModifierTarget(Params, false, Target, Error))
	{
		return Fail(Error);
	}
	TArray<TSharedPtr<FJsonValue>> Modifiers;
	Target.Editor->ForAllCurrentModifiers([&Modifiers](UModifierComponent* Modifier) { return ModifierToJson(Modifiers, Modifier); });
	TSharedPtr<FJsonObject> Result = OkResult();
	Result->SetStringField(TEXT("terrain"), Target.Terrain->GetActorLabel());
	Result->SetArrayField(TEXT("modifiers"), Modifiers);
	Result->SetNumberField(TEXT("count"), Modifiers.Num());
	return FTessaronActionResult::Success(Result);
}

FTessaronActionResult FTessaronMeshTerrainActions::HandleAddModifier(const TSharedPtr<FJsonObject>& Params)
{
	using namespace TessaronMeshTerrainModifierActions;
	if (IsPlayInEditorRunning())
	{
		return Fail(PieMessage);
	}
	FString Error;
	UWorld* World = GetEditorWorld();
	AMeshPartition* Terrain = FindMeshTerrain(World, StringParam(Params, TEXT("terrain")), Error);
	if (!Terrain)
	{
		return Fail(Error);
	}
	const FString ModifierType = StringParam(Params, TEXT("modifier_type"));
	if (ModifierType.IsEmpty())
	{
		return Fail(TEXT("Missing required param: modifier_type"));
	}
	UClass* ModifierClass = ResolveModifierClass(ModifierType.ToLower());
	if (!ModifierClass)
	{
		return Fail(FString::Printf(TEXT("Unknown modifier_type '%s'. One of: %s"), *ModifierType, TessaronMeshTerrain::ModifierTypeList));
	}
	FVector Location = FVector::ZeroVector;
	FVector Scale(1.0, 1.0, 1.0);
	if (FString VectorError; !ReadVectorParam(Params, TEXT("location"), Location, VectorError))
	{
		return Fail(VectorError);
	}
	if (FString VectorError; !ReadVectorParam(Params, TEXT("scale"), Scale, VectorError))
	{
		return Fail(VectorError);
	}
	// The source mesh is checked before anything is spawned, so a refusal leaves the level as it was.
	const FString MeshPath = StringParam(Params, TEXT("static_mesh"));
	UStaticMesh* SourceMesh = nullptr;
	if (!MeshPath.IsEmpty())
	{
		if (!ModifierClass->IsChildOf(UMeshBasedModifierBase::StaticClass()))
		{
			return Fail(FString::Printf(TEXT("modifier_type '%s' does not accept a static_mesh"), *ModifierType));
		}
		SourceMesh = Cast<UStaticMesh>(FSoftObjectPath(MeshPath).TryLoad());
		if (!SourceMesh)
		{
			return Fail(FString::Printf(TEXT("static_mesh '%s' is not a UStaticMesh"), *MeshPath));
		}
	}

	FScopedTransaction Transaction(LOCTEXT("AddMeshTerrainModifier", "Add Mesh Terrain Modifier"), true);
	const FTransform HostTransform(FQuat::Identity, Location, Scale);
	AActor* Host = World->SpawnActor(AActor::StaticClass(), &HostTransform);
	if (!Host)
	{
		return Fail(TEXT("Failed to spawn modifier host actor"));
	}
	Tessaron::Persistence::MarkSpawnedActorDirty(Host);
	Host->SetActorLabel(ChooseHostLabel(Terrain, ModifierType), true);
	USceneComponent* Root = NewObject<USceneComponent>(Host, TEXT("SceneComponent"), RF_NoFlags);
	Host->SetRootComponent(Root);
	Root->SetRelativeTransform(HostTransform);
	Root->RegisterComponent();
	UModifierComponent* Modifier = NewObject<UModifierComponent>(Host, ModifierClass, NAME_None, RF_NoFlags);
	if (!Modifier)
	{
		// Nothing half-made stays behind.
		World->DestroyActor(Host);
		return Fail(TEXT("NewObject<UModifierComponent> returned null"));
	}
	Modifier->SetWorldLocation(Location);
	Modifier->SetWorldScale3D(Scale);
	if (ModifierType.Equals(TEXT("tessellate"), ESearchCase::IgnoreCase))
	{
		if (FProperty* Operation = FindParamProperty(ModifierClass, TEXT("CurrentOperation")))
		{
			Operation->ImportText_Direct(TEXT("Tessellate"), Operation->ContainerPtrToValuePtr<void>(Modifier, 0), Modifier, 0);
		}
	}
	if (SourceMesh)
	{
		UMeshBasedModifierBase* MeshBased = static_cast<UMeshBasedModifierBase*>(Modifier);
		MeshBased->SetUseStaticMeshSource(true);
		MeshBased->SetSourceStaticMesh(SourceMesh);
	}
	WritePriority(Params, Modifier);
	TArray<FString> Applied;
	TArray<FString> Unknown;
	const TSharedPtr<FJsonObject>* ParamsObject = nullptr;
	if (Params->TryGetObjectField(TEXT("params"), ParamsObject) && ParamsObject && ParamsObject->IsValid())
	{
		ApplyParamsToObject(Modifier, *ParamsObject, Applied, Unknown);
	}
	Host->AddInstanceComponent(Modifier);
	Modifier->SetAffectedMeshPartition(Terrain);
	Modifier->AttachToComponent(Root, FAttachmentTransformRules::KeepWorldTransform);
	Modifier->RegisterComponent();

	TSharedPtr<FJsonObject> Result = OkResult();
	Result->SetStringField(TEXT("terrain"), Terrain->GetActorLabel());
	Result->SetStringField(TEXT("modifier"), Host->GetActorLabel());
	Result->SetStringField(TEXT("component"), Modifier->GetName());
	Result->SetStringField(TEXT("modifier_type"), ModifierType);
	Result->SetStringField(TEXT("class"), ModifierClass->GetName());
	Result->SetNumberField(TEXT("priority"), Modifier->SubPriority);
	AddParamLists(Result, Applied, Unknown);
	return FTessaronActionResult::Success(Result);
}

FTessaronActionResult FTessaronMeshTerrainActions::HandleSetModifierParams(const TSharedPtr<FJsonObject>& Params)
{
	using namespace TessaronMeshTerrainModifierActions;
	FModifierTarget Target;
	FTessaronActionResult Failure;
	if (!BeginModifierEdit(Params, Target, Failure))
	{
		return Failure;
	}
	const TSharedPtr<FJsonObject>* Overrides = nullptr;
	if (!Params->TryGetObjectField(TEXT("params"), Overrides) || !Overrides || !Overrides->IsValid())
	{
		return Fail(TEXT("Missing required param: params (object)"));
	}
	FScopedTransaction Transaction(LOCTEXT("SetMeshTerrainModifierParams", "Set Mesh Terrain Modifier Params"), true);
	Target.Modifier->Modify(true);
	TArray<FString> Applied;
	TArray<FString> Unknown;
	ApplyParamsToObject(Target.Modifier, *Overrides, Applied, Unknown);
	FinishModifierEdit(Target);
	TSharedPtr<FJsonObject> Result = OkResult();
	Result->SetStringField(TEXT("modifier"), StringParam(Params, TEXT("modifier")));
	AddParamLists(Result, Applied, Unknown);
	return FTessaronActionResult::Success(Result);
}

FTessaronActionResult FTessaronMeshTerrainActions::HandleSetModifierPriority(const TSharedPtr<FJsonObject>& Params)
{
	using namespace TessaronMeshTerrainModifierActions;
	FModifierTarget Target;
	FTessaronActionResult Failure;
	if (!BeginModifierEdit(Params, Target, Failure))
	{
		return Failure;
	}
	FScopedTransaction Transaction(LOCTEXT("SetMeshTerrainModifierPriority", "Set Mesh Terrain Modifier Priority"), true);
	Target.Modifier->Modify(true);
	WritePriority(Params, Target.Modifier);
	FinishModifierEdit(Target);
	TSharedPtr<FJsonObject> Result = OkResult();
	Result->SetStringField(TEXT("modifier"), StringParam(Params, TEXT("modifier")));
	Result->SetNumberField(TEXT("priority"), Target.Modifier->SubPriority);
	Result->SetStringField(TEXT("layer_type"), Target.Modifier->PriorityLayer.Name.ToString());
	return FTessaronActionResult::Success(Result);
}

FTessaronActionResult FTessaronMeshTerrainActions::HandleRemoveModifier(const TSharedPtr<FJsonObject>& Params)
{
	using namespace TessaronMeshTerrainModifierActions;
	FModifierTarget Target;
	FTessaronActionResult Failure;
	if (!BeginModifierEdit(Params, Target, Failure))
	{
		return Failure;
	}
	AActor* Host = Target.Modifier->GetOwner();
	FScopedTransaction Transaction(LOCTEXT("RemoveMeshTerrainModifier", "Remove Mesh Terrain Modifier"), true);
	// Recorded first, so that undoing the removal hooks the modifier to its terrain again.
	Target.Modifier->Modify();
	Target.Modifier->SetAffectedMeshPartition(nullptr);
	bool bDestroyed = false;
	if (Host)
	{
		bDestroyed = GetEditorWorld()->DestroyActor(Host, false, true);
	}
	Target.Editor->ForceRebuildAllSections(0);
	TSharedPtr<FJsonObject> Result = OkResult();
	Result->SetStringField(TEXT("modifier"), StringParam(Params, TEXT("modifier")));
	Result->SetBoolField(TEXT("host_destroyed"), bDestroyed);
	return FTessaronActionResult::Success(Result);
}

#undef LOCTEXT_NAMESPACE
