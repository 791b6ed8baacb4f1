#include "TessaronMeshTerrainActions.h"
#include "TessaronMeshTerrainCommon.h"

#include "Editor.h"
#include "Engine/World.h"
#include "EngineUtils.h"
#include "Materials/MaterialInterface.h"
#include "MeshPartition.h"
#include "MeshPartitionDefinition.h"
#include "MeshPartitionEditorComponent.h"
#include "MeshPartitionModifierComponent.h"
#include "TessaronParamUtils.h"

using namespace TessaronMeshTerrainCommon;

bool TessaronMeshTerrainCommon::IsPlayInEditorRunning()
{
	return GEditor && GEditor->PlayWorld != nullptr;
}

UMeshPartitionEditorComponent* TessaronMeshTerrainCommon::GetEditorComponent(const AMeshPartition* Terrain)
{
	return Terrain ? Cast<UMeshPartitionEditorComponent>(Terrain->GetMeshPartitionComponent()) : nullptr;
}

FVector TessaronMeshTerrainCommon::RootLocation(const AActor* Actor)
{
	return Actor && Actor->GetRootComponent() ? Actor->GetRootComponent()->GetComponentLocation() : FVector::ZeroVector;
}

UWorld* FTessaronMeshTerrainActions::GetEditorWorld()
{
	return TessaronParamUtils::GetEditorWorld();
}

AMeshPartition* FTessaronMeshTerrainActions::FindMeshTerrain(UWorld* World, const FString& TerrainId, FString& OutError)
{
	if (!World)
	{
		OutError = TEXT("No editor world available");
		return nullptr;
	}
	TArray<AMeshPartition*> Terrains;
	for (TActorIterator<AMeshPartition> It(World); It; ++It)
	{
		AMeshPartition* Terrain = *It;
		if (!TerrainId.IsEmpty()
			&& (Terrain->GetActorLabel().Equals(TerrainId, ESearchCase::IgnoreCase) || Terrain->GetName().Equals(TerrainId, ESearchCase::IgnoreCase)))
		{
			return Terrain;
		}
		Terrains.Add(Terrain);
	}
	if (!TerrainId.IsEmpty())
	{
		OutError = FString::Printf(TEXT("Mesh terrain '%s' not found. Use list_terrains."), *TerrainId);
		return nullptr;
	}
	if (Terrains.Num() == 1)
	{
		return Terrains[0];
	}
	OutError = Terrains.Num() == 0 ? TEXT("No mesh terrain in the level. Create one first with create_terrain.")
								   : TEXT("Multiple mesh terrains present \u2014 pass 'terrain' (actor label) to disambiguate.");
	return nullptr;
}

UModifierComponent* FTessaronMeshTerrainActions::FindModifier(UMeshPartitionEditorComponent* Editor, const FString& ModifierId, FString& OutError)
{
	UModifierComponent* LabelMatch = nullptr;
	TArray<UModifierComponent*> NameMatches;
	if (Editor)
	{
		Editor->ForAllCurrentModifiers([&](UModifierComponent* Modifier) {
			if (!Modifier)
			{
				return true;
			}
			const AActor* Host = Modifier->GetOwner();
			if (Host && Host->GetActorLabel().Equals(ModifierId, ESearchCase::IgnoreCase))
			{
				LabelMatch = Modifier;
				return false;
			}
			if (Modifier->GetName().Equals(ModifierId, ESearchCase::IgnoreCase))
			{
				NameMatches.Add(Modifier);
			}
			return true;
		});
	}
	if (LabelMatch)
	{
		return LabelMatch;
	}
	if (NameMatches.Num() == 1)
	{
		return NameMatches[0];
	}
	if (NameMatches.IsEmpty())
	{
		OutError = FString::Printf(TEXT("Modifier '%s' not found on terrain. Use list_modifiers."), *ModifierId);
		return nullptr;
	}
	TArray<FString> Hosts;
	for (const UModifierComponent* Modifier : NameMatches)
	{
		const AActor* Host = Modifier->GetOwner();
		Hosts.Add(Host ? Host->GetActorLabel() : FString(TEXT("<no host>")));
	}
	OutError = FString::Printf(
		TEXT("Modifier '%s' is ambiguous \u2014 component name matches %d modifiers (hosts: %s). Use the host-actor label instead (see list_modifiers)."),
		*ModifierId, NameMatches.Num(), *FString::Join(Hosts, TEXT(", ")));
	return nullptr;
}

bool FTessaronMeshTerrainActions::ParseVectorParam(const TSharedPtr<FJsonObject>& Params, const FString& Name, FVector& OutVector)
{
	const TSharedPtr<FJsonValue> Value = Params.IsValid() ? Params->TryGetField(Name) : nullptr;
	if (!Value.IsValid())
	{
		return false;
	}
	if (Value->Type == EJson::Array)
	{
		const TArray<TSharedPtr<FJsonValue>>& Items = Value->AsArray();
		if (Items.Num() < 3)
		{
			return false;
		}
		OutVector = FVector(Items[0]->AsNumber(), Items[1]->AsNumber(), Items[2]->AsNumber());
		return true;
	}
	if (Value->Type == EJson::Object)
	{
		const TSharedPtr<FJsonObject> Object = Value->AsObject();
		if (!Object.IsValid())
		{
			return false;
		}
		auto Member = [&Object](const TCHAR* Key) {
			double Number = 0.0;
			return Object->TryGetNumberField(Key, Number) ? Number : 0.0;
		};
		OutVector = FVector(Member(TEXT("x")), Member(TEXT("y")), Member(TEXT("z")));
		return true;
	}
	return false;
}

bool TessaronMeshTerrainCommon::ReadVectorParam(const TSharedPtr<FJsonObject>& Params, const TCHAR* Name, FVector& InOutVector, FString& OutError)
{
	// Text, null or an array where a number belongs would otherwise place the terrain or modifier at 0 on that
	// axis (or scale it to 0) and report success.
	const auto IsNumber = [](const TSharedPtr<FJsonValue>& Item)
	{
		double Number = 0.0;
		return Item.IsValid() && Item->TryGetNumber(Number);
	};
	const TSharedPtr<FJsonValue> Value = Params.IsValid() ? Params->TryGetField(Name) : nullptr;
	bool bNumbers = true;
	if (Value.IsValid() && Value->Type == EJson::Array && Value->AsArray().Num() >= 3)
	{
		const TArray<TSharedPtr<FJsonValue>>& Items = Value->AsArray();
		bNumbers = IsNumber(Items[0]) && IsNumber(Items[1]) && IsNumber(Items[2]);
	}
	else if (Value.IsValid() && Value->Type == EJson::Object && Value->AsObject().IsValid())
	{
		const TSharedPtr<FJsonObject> Object = Value->AsObject();
		for (const TCHAR* Axis : {TEXT("x"), TEXT("y"), TEXT("z")})
		{
			const TSharedPtr<FJsonValue> Member = Object->TryGetField(Axis);
			bNumbers = bNumbers && (!Member.IsValid() || IsNumber(Member));
		}
	}
	if (!bNumbers)
	{
		OutError = FString::Printf(TEXT("%s must hold numbers: [x, y, z] or {\"x\": x, \"y\": y, \"z\": z}"), Name);
		return false;
	}
	FTessaronMeshTerrainActions::ParseVectorParam(Params, Name, InOutVector);
	return true;
}

FTessaronActionResult FTessaronMeshTerrainActions::HandleListTerrains(const TSharedPtr<FJsonObject>& Params)
{
	static_cast<void>(Params);
	UWorld* World = GetEditorWorld();
	if (!World)
	{
		return Fail(TEXT("No editor world available"));
	}
	TArray<TSharedPtr<FJsonValue>> Entries;
	for (TActorIterator<AMeshPartition> It(World); It; ++It)
	{
		AMeshPartition* Terrain = *It;
		const UMeshPartitionDefinition* Definition = Terrain->GetMeshPartitionDefinition();
		const UMaterialInterface* Material = Definition ? Definition->GetMaterial() : nullptr;
		UMeshPartitionEditorComponent* Editor = GetEditorComponent(Terrain);
		int32 ModifierCount = 0;
		if (Editor)
		{
			Editor->ForAllCurrentModifiers([&ModifierCount](UModifierComponent*) {
				++ModifierCount;
				return true;
			});
		}
		TSharedPtr<FJsonObject> Entry = MakeShared<FJsonObject>();
		Entry->SetStringField(TEXT("name"), Terrain->GetActorLabel());
		Entry->SetStringField(TEXT("actor"), Terrain->GetName());
		Entry->SetStringField(TEXT("definition"), Definition ? Definition->GetPathName() : FString());
		Entry->SetStringField(TEXT("material"), Material ? Material->GetPathName() : FString());
		Entry->SetNumberField(TEXT("modifier_count"), ModifierCount);
		Entry->SetBoolField(TEXT("has_editor_component"), Editor != nullptr);
		Entries.Add(MakeShared<FJsonValueObject>(Entry));
	}
	TSharedPtr<FJsonObject> Result = OkResult();
	Result->SetArrayField(TEXT("terrains"), Entries);
	Result->SetNumberField(TEXT("count"), Entries.Num());
	return FTessaronActionResult::Success(Result);
}
