// The mesh-partition actor, its component base and the definition asset, with the engine's default
// definition built in memory.
#include "MeshPartition.h"
#include "MeshPartitionComponent.h"
#include "MeshPartitionDefinition.h"

#include "Components/SceneComponent.h"
#include "Misc/PackageName.h"
#include "Misc/Paths.h"
#include "Modules/ModuleManager.h"
#include "StandIn/PackageFiles.h"
#include "StandIn/Reflection.h"
#include "UObject/Package.h"
#include "UObject/UObjectGlobals.h"

STANDIN_BEGIN_CLASS(UMeshPartitionComponent, UPrimitiveComponent, "/Script/MeshPartition")
	static_cast<void>(sizeof(ThisType));
STANDIN_END_CLASS()

STANDIN_BEGIN_CLASS(UMeshPartitionDefinition, UObject, "/Script/MeshPartition")
	STANDIN_PROPERTY(CompiledSectionBuildVariants, CPF_Edit, "Category=Build");
	STANDIN_PROPERTY(Material, CPF_Edit, "Category=Rendering");
STANDIN_END_CLASS()

STANDIN_BEGIN_CLASS(AMeshPartition, AActor, "/Script/MeshPartition")
	STANDIN_PROPERTY(MegaMeshComponent, CPF_InstancedReference | CPF_ExportObject);
	STANDIN_PROPERTY(MegaMeshDefinition, CPF_Edit, "Category=MeshPartition");
	STANDIN_PROPERTY(SceneRoot, CPF_InstancedReference | CPF_ExportObject);
STANDIN_END_CLASS()

IMPLEMENT_MODULE(FDefaultModuleImpl, MeshPartition)

AMeshPartition::AMeshPartition()
{
	SceneRoot = CreateDefaultSubobject<USceneComponent>(TEXT("SceneRoot"));
	SetRootComponent(SceneRoot);
}

void AMeshPartition::SetMeshPartitionComponent(UMeshPartitionComponent* InComponent)
{
	MegaMeshComponent = InComponent;
	if (InComponent && GetRootComponent() && InComponent != GetRootComponent())
	{
		InComponent->AttachToComponent(GetRootComponent(), FAttachmentTransformRules::KeepRelativeTransform);
	}
}

void AMeshPartition::SetMeshPartitionDefinition(UMeshPartitionDefinition* InDefinition)
{
	MegaMeshDefinition = InDefinition;
	++StandInDefinitionAssignments;
}

namespace MeshPartitionStandIn
{
	void BuildDefaultDefinition(UPackage* Package)
	{
		UMeshPartitionDefinition* Definition =
			NewObject<UMeshPartitionDefinition>(Package, TEXT("MPD_Default"), RF_Public | RF_Standalone | RF_Transactional);
		Definition->CompiledSectionBuildVariants = {FName(TEXT("Nanite")), FName(TEXT("Collision"))};
	}

	const StandIn::Reflection::FAutoRegister AutoRegisterDefaultDefinition([] {
		// The plug-in's content root, as the engine mounts it when the plug-in is enabled.
		FPackageName::RegisterMountPoint(TEXT("/MeshPartition/"), FPaths::EngineDir() / TEXT("Plugins/Experimental/MeshPartition/Content"));
		StandIn::RegisterBuiltInPackage(StandIn::MeshPartition::DefaultDefinitionPackage, &BuildDefaultDefinition);
	});
}

namespace StandIn::MeshPartition
{
	void SetDefaultDefinitionAvailable(bool bAvailable)
	{
		if (UPackage* Loaded = FindPackage(nullptr, DefaultDefinitionPackage))
		{
			StandIn::DiscardPackage(Loaded);
		}
		if (bAvailable)
		{
			StandIn::RegisterBuiltInPackage(DefaultDefinitionPackage, &MeshPartitionStandIn::BuildDefaultDefinition);
		}
		else
		{
			StandIn::UnregisterBuiltInPackage(DefaultDefinitionPackage);
		}
	}
}
