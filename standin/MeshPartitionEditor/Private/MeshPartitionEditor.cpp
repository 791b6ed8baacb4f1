// The mesh-partition editor module: the editor component with its modifier stack, the modifier classes
// and the heightmap importer.
#include "HeightmapImporter.h"
#include "MeshPartition.h"
#include "MeshPartitionEditorComponent.h"
#include "MeshPartitionModifierComponent.h"
#include "MeshPartitionModifiers.h"

#include "Engine/StaticMesh.h"
#include "Engine/World.h"
#include "Generators/RectangleMeshGenerator.h"
#include "Misc/FileHelper.h"
#include "Modules/ModuleManager.h"
#include "StandIn/MediaFiles.h"
#include "StandIn/Objects.h"
#include "StandIn/Reflection.h"
#include "UObject/UObjectGlobals.h"
#include "UObject/UObjectHash.h"

STANDIN_BEGIN_ENUM(ERemeshOperation, "/Script/MeshPartitionEditor")
	STANDIN_ENUM_VALUE(Remesh);
	STANDIN_ENUM_VALUE(Tessellate);
STANDIN_END_ENUM()

STANDIN_BEGIN_ENUM(EBooleanModifierOp, "/Script/MeshPartitionEditor")
	STANDIN_ENUM_VALUE(Union);
	STANDIN_ENUM_VALUE(Subtract);
	STANDIN_ENUM_VALUE(Intersect);
STANDIN_END_ENUM()

STANDIN_BEGIN_STRUCT(FPriorityLayerName, "/Script/MeshPartitionEditor")
	STANDIN_PROPERTY(Name, CPF_Edit, "Category=Priority");
STANDIN_END_STRUCT()

STANDIN_BEGIN_CLASS(UModifierComponent, USceneComponent, "/Script/MeshPartitionEditor")
	STANDIN_CLASS_FLAGS(CLASS_Abstract);
	STANDIN_PROPERTY(PriorityLayer, CPF_Edit, "Category=Priority");
	STANDIN_PROPERTY(SubPriority, CPF_Edit, "Category=Priority");
	STANDIN_PROPERTY(bEnabled, CPF_Edit, "Category=Modifier");
	STANDIN_PROPERTY(AffectedMeshPartition, CPF_None);
STANDIN_END_CLASS()

STANDIN_BEGIN_CLASS(UMeshProviderModifier, UModifierComponent, "/Script/MeshPartitionEditor")
	STANDIN_PROPERTY(VertexCount, CPF_Edit | CPF_EditConst, "Category=Mesh");
	STANDIN_PROPERTY(TriangleCount, CPF_Edit | CPF_EditConst, "Category=Mesh");
STANDIN_END_CLASS()

STANDIN_BEGIN_CLASS(URemeshModifier, UModifierComponent, "/Script/MeshPartitionEditor")
	STANDIN_PROPERTY(TargetEdgeLength, CPF_Edit, "Category=Remesh");
	STANDIN_PROPERTY(CurrentOperation, CPF_Edit, "Category=Remesh");
	STANDIN_PROPERTY(TessellationLevel, CPF_Edit, "Category=Remesh");
STANDIN_END_CLASS()

STANDIN_BEGIN_CLASS(UNoiseModifier, UModifierComponent, "/Script/MeshPartitionEditor")
	STANDIN_PROPERTY(Intensity, CPF_Edit, "Category=Noise");
	STANDIN_PROPERTY(FBMOctaves, CPF_Edit, "Category=Noise");
STANDIN_END_CLASS()

STANDIN_BEGIN_CLASS(UMeshBasedModifierBase, UModifierComponent, "/Script/MeshPartitionEditor")
	STANDIN_CLASS_FLAGS(CLASS_Abstract);
	STANDIN_PROPERTY(bUseStaticMesh, CPF_Edit, "Category=Source");
	STANDIN_PROPERTY(SourceStaticMesh, CPF_Edit, "Category=Source");
STANDIN_END_CLASS()

STANDIN_BEGIN_CLASS(UBooleanModifier, UMeshBasedModifierBase, "/Script/MeshPartitionEditor")
	STANDIN_PROPERTY(BooleanOp, CPF_Edit, "Category=Boolean");
STANDIN_END_CLASS()

STANDIN_BEGIN_CLASS(UMeshProjectModifier, UMeshBasedModifierBase, "/Script/MeshPartitionEditor")
	STANDIN_PROPERTY(ProjectionDistance, CPF_Edit, "Category=Project");
STANDIN_END_CLASS()

#define STANDIN_REGISTER_PLAIN_MODIFIER(ClassName)                                 \
	STANDIN_BEGIN_CLASS(ClassName, UModifierComponent, "/Script/MeshPartitionEditor") \
		static_cast<void>(sizeof(ThisType));                                        \
	STANDIN_END_CLASS()

STANDIN_REGISTER_PLAIN_MODIFIER(UTexturePatchModifier)
STANDIN_REGISTER_PLAIN_MODIFIER(UPatchModifier)
STANDIN_REGISTER_PLAIN_MODIFIER(UInstancedPatchModifier)
STANDIN_REGISTER_PLAIN_MODIFIER(USplineModifier)
STANDIN_REGISTER_PLAIN_MODIFIER(USplineRemeshModifier)
STANDIN_REGISTER_PLAIN_MODIFIER(UProjectMeshLayersModifier)
STANDIN_REGISTER_PLAIN_MODIFIER(ULatticeModifier)
STANDIN_REGISTER_PLAIN_MODIFIER(UInstancedProjectionModifier)
STANDIN_REGISTER_PLAIN_MODIFIER(USimpleWriteModifier)
STANDIN_REGISTER_PLAIN_MODIFIER(UWeightUtilityModifier)

#undef STANDIN_REGISTER_PLAIN_MODIFIER

STANDIN_BEGIN_CLASS(UMeshPartitionEditorComponent, UMeshPartitionComponent, "/Script/MeshPartitionEditor")
	static_cast<void>(sizeof(ThisType));
STANDIN_END_CLASS()

IMPLEMENT_MODULE(FDefaultModuleImpl, MeshPartitionEditor)

void UModifierComponent::PostInitProperties()
{
	USceneComponent::PostInitProperties();
	SetFlags(RF_Transactional);
}

void UMeshPartitionEditorComponent::ForAllCurrentModifiers(TFunctionRef<bool(UModifierComponent*)> Func) const
{
	AMeshPartition* Terrain = Cast<AMeshPartition>(GetOwner());
	if (!Terrain)
	{
		return;
	}
	TArray<UObject*> Objects;
	GetObjectsOfClass(UModifierComponent::StaticClass(), Objects, true);
	TArray<UModifierComponent*> Stack;
	for (UObject* Object : Objects)
	{
		UModifierComponent* Modifier = static_cast<UModifierComponent*>(Object);
		if (!IsValid(Modifier) || Modifier->GetAffectedMeshPartition() != Terrain || Modifier->HasAnyFlags(RF_ClassDefaultObject))
		{
			continue;
		}
		// A destroyed host takes its modifiers out of the stack.
		AActor* Host = Modifier->GetOwner();
		if (Host && (!IsValid(Host) || !Host->GetLevel()))
		{
			continue;
		}
		Stack.Add(Modifier);
	}
	Stack.Sort([](const UModifierComponent& A, const UModifierComponent& B) {
		const bool bBaseA = A.IsA(UMeshProviderModifier::StaticClass());
		const bool bBaseB = B.IsA(UMeshProviderModifier::StaticClass());
		if (bBaseA != bBaseB)
		{
			return bBaseA;
		}
		const int32 Layer = A.PriorityLayer.Name.ToString().Compare(B.PriorityLayer.Name.ToString(), ESearchCase::IgnoreCase);
		if (Layer != 0)
		{
			return Layer < 0;
		}
		if (A.SubPriority != B.SubPriority)
		{
			return A.SubPriority < B.SubPriority;
		}
		return StandIn::GetConstructionSerial(&A) < StandIn::GetConstructionSerial(&B);
	});
	for (UModifierComponent* Modifier : Stack)
	{
		if (!Func(Modifier))
		{
			return;
		}
	}
}

AActor* UMeshPartitionEditorComponent::SpawnBaseModifier(UE::Geometry::FDynamicMesh3&& Mesh, const TArray<UMaterialInterface*>& Materials,
	const FTransform& Transform, bool bInAttachToMeshPartition)
{
	static_cast<void>(Materials);
	AMeshPartition* Terrain = Cast<AMeshPartition>(GetOwner());
	UWorld* World = Terrain ? Terrain->GetWorld() : nullptr;
	if (!World)
	{
		return nullptr;
	}
	AActor* Host = World->SpawnActor(AActor::StaticClass(), &Transform);
	if (!Host)
	{
		return nullptr;
	}
	USceneComponent* Root = NewObject<USceneComponent>(Host, TEXT("SceneComponent"));
	Host->SetRootComponent(Root);
	Root->SetRelativeTransform(Transform);
	Root->RegisterComponent();
	UMeshProviderModifier* Provider = NewObject<UMeshProviderModifier>(Host, TEXT("MeshProviderModifier"));
	Provider->VertexCount = Mesh.VertexCount();
	Provider->TriangleCount = Mesh.TriangleCount();
	Provider->AttachToComponent(Root, FAttachmentTransformRules::KeepRelativeTransform);
	Host->AddInstanceComponent(Provider);
	Provider->SetAffectedMeshPartition(Terrain);
	Provider->RegisterComponent();
	if (bInAttachToMeshPartition && Terrain->GetRootComponent())
	{
		Root->AttachToComponent(Terrain->GetRootComponent(), FAttachmentTransformRules::KeepWorldTransform);
	}
	Mesh.Clear();
	return Host;
}

void UMeshPartitionEditorComponent::ForceRebuildAllSections(int32 ChangeType)
{
	static_cast<void>(ChangeType);
	++StandInRebuildCount;
}

bool FHeightmapImporter::Import(FSourceControlHelper* SourceControlHelper)
{
	static_cast<void>(SourceControlHelper);
	if (!Params.World)
	{
		ErrorMessage = TEXT("No world to import into");
		return false;
	}
	TArray<uint8> Bytes;
	if (!FFileHelper::LoadFileToArray(Bytes, *Params.HeightmapFilePath))
	{
		ErrorMessage = FString::Printf(TEXT("Could not read '%s'"), *Params.HeightmapFilePath);
		return false;
	}
	StandIn::FImageFileInfo Info;
	FString Reason;
	if (!StandIn::ReadImageFile(Bytes, Info, Reason) || Info.Format != ETextureSourceCompressionFormat::TSCF_PNG)
	{
		ErrorMessage = FString::Printf(TEXT("'%s' is not a PNG heightmap%s%s"), *Params.HeightmapFilePath, Reason.IsEmpty() ? TEXT("") : TEXT(": "),
			*Reason);
		return false;
	}
	const FTransform Origin = FTransform::Identity;
	AMeshPartition* Terrain = static_cast<AMeshPartition*>(Params.World->SpawnActor(AMeshPartition::StaticClass(), &Origin));
	if (!Terrain)
	{
		ErrorMessage = TEXT("Could not spawn the terrain actor");
		return false;
	}
	UMeshPartitionEditorComponent* Editor = NewObject<UMeshPartitionEditorComponent>(Terrain, TEXT("MeshPartitionEditorComponent"));
	Terrain->SetMeshPartitionComponent(Editor);
	const int32 SectionsX = FMath::Max(1, Params.SectionCountX);
	const int32 SectionsY = FMath::Max(1, Params.SectionCountY);
	for (int32 Y = 0; Y < SectionsY; ++Y)
	{
		for (int32 X = 0; X < SectionsX; ++X)
		{
			UE::Geometry::FRectangleMeshGenerator Generator;
			Generator.Width = Params.SizeX / SectionsX;
			Generator.Height = Params.SizeY / SectionsY;
			Generator.WidthVertexCount = FMath::Max(2, Params.VertexCountX / SectionsX + 1);
			Generator.HeightVertexCount = FMath::Max(2, Params.VertexCountY / SectionsY + 1);
			Generator.Generate();
			const FVector Centre(((X + 0.5) / SectionsX - 0.5) * Params.SizeX, ((Y + 0.5) / SectionsY - 0.5) * Params.SizeY, 0.0);
			FTransform Transform(Centre);
			// Heights are not sampled: the stand-in's sections stay flat. Sections on the even diagonal
			// squares are attached to the terrain, the others stand alone, so callers meet both kinds.
			AActor* Section = Editor->SpawnBaseModifier(UE::Geometry::FDynamicMesh3(&Generator), {}, Transform, (X + Y) % 2 == 0);
			if (Section)
			{
				Section->SetActorLabel(FString::Printf(TEXT("Section_%d_%d"), X, Y));
			}
		}
	}
	MeshPartition = Terrain;
	return true;
}
