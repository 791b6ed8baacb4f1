// The glTF exporters: a static mesh, or a level's actors.
#include "Exporters/GLTFExporter.h"
#include "Exporters/GLTFLevelExporter.h"
#include "Exporters/GLTFStaticMeshExporter.h"
#include "Options/GLTFExportOptions.h"

#include "AssetExportTask.h"
#include "Components/StaticMeshComponent.h"
#include "Engine/StaticMesh.h"
#include "Engine/World.h"
#include "EngineUtils.h"
#include "GLTFBuilder.h"
#include "Misc/Paths.h"
#include "Modules/ModuleManager.h"
#include "StandIn/Reflection.h"
#include "UObject/UObjectGlobals.h"

STANDIN_BEGIN_CLASS(UGLTFExportOptions, UObject, "/Script/GLTFExporter")
	STANDIN_PROPERTY(ExportUniformScale, CPF_Edit | CPF_Config, "Category=General");
STANDIN_END_CLASS()

STANDIN_BEGIN_CLASS(UGLTFExporter, UExporter, "/Script/GLTFExporter")
	STANDIN_CLASS_FLAGS(CLASS_Abstract);
STANDIN_END_CLASS()

STANDIN_BEGIN_CLASS(UGLTFStaticMeshExporter, UGLTFExporter, "/Script/GLTFExporter")
	static_cast<void>(sizeof(ThisType));
STANDIN_END_CLASS()

STANDIN_BEGIN_CLASS(UGLTFLevelExporter, UGLTFExporter, "/Script/GLTFExporter")
	static_cast<void>(sizeof(ThisType));
STANDIN_END_CLASS()

UGLTFExporter::UGLTFExporter()
{
	FormatExtension = {TEXT("gltf"), TEXT("glb")};
	FormatDescription = {TEXT("GL Transmission Format"), TEXT("GL Transmission Format (Binary)")};
}

UGLTFStaticMeshExporter::UGLTFStaticMeshExporter()
{
	SupportedClass = UStaticMesh::StaticClass();
}

UGLTFLevelExporter::UGLTFLevelExporter()
{
	SupportedClass = UWorld::StaticClass();
}

bool UGLTFExporter::ExportToGLTF(UObject* Object, const FString& FilePath, const UGLTFExportOptions* Options, const TSet<AActor*>& InSelectedActors)
{
	FGLTFExportMessages Messages;
	return ExportToGLTF(Object, FilePath, Options, InSelectedActors, Messages);
}

bool UGLTFExporter::ExportToGLTF(UObject* Object, const FString& FilePath, const UGLTFExportOptions* Options, const TSet<AActor*>& InSelectedActors,
	FGLTFExportMessages& OutMessages)
{
	if (!Object)
	{
		OutMessages.Errors.Add(TEXT("No object to export"));
		return false;
	}
	UGLTFExporter* Exporter = Cast<UGLTFExporter>(FindExporter(Object, *FPaths::GetExtension(FilePath)));
	if (!Exporter)
	{
		OutMessages.Errors.Add(FString::Printf(TEXT("No glTF exporter for %s to '%s'"), *Object->GetPathName(), *FilePath));
		return false;
	}
	Exporter->SelectedActors = InSelectedActors;
	UAssetExportTask* Task = NewObject<UAssetExportTask>();
	Task->Object = Object;
	Task->Exporter = Exporter;
	Task->Filename = FilePath;
	Task->bAutomated = true;
	Task->Options = const_cast<UGLTFExportOptions*>(Options);
	const bool bExported = RunAssetExportTask(Task);
	OutMessages.Errors.Append(Task->Errors);
	return bExported;
}

bool UGLTFExporter::ExportToFile(UObject* Object, const FString& Filename, TArray<FString>& OutErrors)
{
	const FString Extension = FPaths::GetExtension(Filename);
	if (!Extension.Equals(TEXT("gltf"), ESearchCase::IgnoreCase) && !Extension.Equals(TEXT("glb"), ESearchCase::IgnoreCase))
	{
		OutErrors.Add(FString::Printf(TEXT("'%s' is not a .gltf or .glb file"), *Filename));
		return false;
	}
	const UGLTFExportOptions* Options = ExportTask ? Cast<UGLTFExportOptions>(ExportTask->Options) : nullptr;
	FGLTFBuilder Builder(Options ? Options->ExportUniformScale : GetDefault<UGLTFExportOptions>()->ExportUniformScale);
	FString Error;
	if (!AddObject(Builder, Object, Error))
	{
		OutErrors.Add(Error);
		return false;
	}
	if (!Builder.Write(Filename, Error))
	{
		OutErrors.Add(Error);
		return false;
	}
	return true;
}

bool UGLTFStaticMeshExporter::AddObject(FGLTFBuilder& Builder, UObject* Object, FString& OutError)
{
	const UStaticMesh* Mesh = Cast<UStaticMesh>(Object);
	const int32 MeshIndex = Builder.AddMesh(Mesh);
	if (MeshIndex == INDEX_NONE)
	{
		OutError = FString::Printf(TEXT("%s has no triangles to export"), Object ? *Object->GetPathName() : TEXT("None"));
		return false;
	}
	Builder.AddNode(Mesh->GetName(), FTransform::Identity, MeshIndex, INDEX_NONE);
	return true;
}

namespace
{
	void AddComponentNodes(FGLTFBuilder& Builder, const USceneComponent* Component, int32 ParentNode)
	{
		for (const USceneComponent* Child : Component->GetAttachChildren())
		{
			if (!IsValid(Child))
			{
				continue;
			}
			const UStaticMeshComponent* MeshComponent = Cast<UStaticMeshComponent>(Child);
			const int32 Mesh = MeshComponent ? Builder.AddMesh(MeshComponent->GetStaticMesh()) : INDEX_NONE;
			const int32 Node = Builder.AddNode(Child->GetName(), Child->GetRelativeTransform(), Mesh, ParentNode);
			AddComponentNodes(Builder, Child, Node);
		}
	}
}

bool UGLTFLevelExporter::AddObject(FGLTFBuilder& Builder, UObject* Object, FString& OutError)
{
	UWorld* World = Cast<UWorld>(Object);
	if (!World)
	{
		OutError = TEXT("not a world");
		return false;
	}
	for (AActor* Actor : TActorRange<AActor>(World))
	{
		if (SelectedActors.Num() > 0 && !SelectedActors.Contains(Actor))
		{
			continue;
		}
		// The actor's node carries the root component (its mesh, its transform); other components hang below.
		const USceneComponent* Root = Actor->GetRootComponent();
		const UStaticMeshComponent* RootMesh = Cast<UStaticMeshComponent>(Root);
		const int32 Mesh = RootMesh ? Builder.AddMesh(RootMesh->GetStaticMesh()) : INDEX_NONE;
		const int32 Node = Builder.AddNode(Actor->GetActorLabel(), Root ? Root->GetRelativeTransform() : FTransform::Identity, Mesh, INDEX_NONE);
		if (Root)
		{
			AddComponentNodes(Builder, Root, Node);
		}
	}
	if (Builder.NumNodes() == 0)
	{
		OutError = FString::Printf(TEXT("%s has no actors to export"), *World->GetPathName());
		return false;
	}
	return true;
}

IMPLEMENT_MODULE(FDefaultModuleImpl, GLTFExporter)

void UGLTFExporter::AddReferencedObjects(UObject* InThis, FReferenceCollector& Collector)
{
	UGLTFExporter* This = static_cast<UGLTFExporter*>(InThis);
	Collector.AddReferencedObjects(This->SelectedActors, This);
	UExporter::AddReferencedObjects(InThis, Collector);
}
