// The foliage classes: types, instances and the foliage actor of a level.
#include "FoliageType.h"
#include "FoliageType_InstancedStaticMesh.h"
#include "InstancedFoliage.h"
#include "InstancedFoliageActor.h"

#include "Components/SceneComponent.h"
#include "Engine/Level.h"
#include "Engine/StaticMesh.h"
#include "Engine/World.h"
#include "Modules/ModuleManager.h"
#include "StandIn/Reflection.h"
#include "UObject/UObjectGlobals.h"

STANDIN_BEGIN_BASE_STRUCT(FFloatInterval, "/Script/CoreUObject")
	STANDIN_PROPERTY(Min, CPF_Edit);
	STANDIN_PROPERTY(Max, CPF_Edit);
STANDIN_END_STRUCT()

STANDIN_BEGIN_BASE_STRUCT(FInt32Interval, "/Script/CoreUObject")
	STANDIN_PROPERTY(Min, CPF_Edit);
	STANDIN_PROPERTY(Max, CPF_Edit);
STANDIN_END_STRUCT()

STANDIN_BEGIN_STRUCT(FFoliageInstance, "/Script/Foliage")
	STANDIN_PROPERTY(Location, CPF_None);
	STANDIN_PROPERTY(Rotation, CPF_None);
	STANDIN_PROPERTY(PreAlignRotation, CPF_None);
	STANDIN_PROPERTY(DrawScale3D, CPF_None);
	STANDIN_PROPERTY(ZOffset, CPF_None);
	STANDIN_PROPERTY(Flags, CPF_None);
	STANDIN_PROPERTY(ProceduralGuid, CPF_None);
STANDIN_END_STRUCT()

STANDIN_BEGIN_STRUCT(FFoliageInfo, "/Script/Foliage")
	STANDIN_PROPERTY(Instances, CPF_None);
STANDIN_END_STRUCT()

STANDIN_BEGIN_CLASS(UFoliageType, UObject, "/Script/Foliage")
	STANDIN_CLASS_FLAGS(CLASS_Abstract);
	STANDIN_PROPERTY(Density, CPF_Edit, "Category=Painting");
	STANDIN_PROPERTY(ScaleX, CPF_Edit, "Category=InstanceSettings");
	STANDIN_PROPERTY(ScaleY, CPF_Edit, "Category=InstanceSettings");
	STANDIN_PROPERTY(ScaleZ, CPF_Edit, "Category=InstanceSettings");
	STANDIN_PROPERTY(ZOffset, CPF_Edit, "Category=Placement");
	STANDIN_BITFIELD_PROPERTY(AlignToNormal, CPF_Edit, "Category=Placement");
	STANDIN_BITFIELD_PROPERTY(RandomYaw, CPF_Edit, "Category=Placement");
	STANDIN_PROPERTY(GroundSlopeAngle, CPF_Edit, "Category=Placement");
	STANDIN_PROPERTY(CullDistance, CPF_Edit, "Category=InstanceSettings");
STANDIN_END_CLASS()

STANDIN_BEGIN_CLASS(UFoliageType_InstancedStaticMesh, UFoliageType, "/Script/Foliage")
	STANDIN_PROPERTY(Mesh, CPF_Edit, "Category=Mesh");
STANDIN_END_CLASS()

STANDIN_BEGIN_CLASS(AInstancedFoliageActor, AActor, "/Script/Foliage")
	STANDIN_PROPERTY(FoliageInfos, CPF_None);
STANDIN_END_CLASS()

IMPLEMENT_MODULE(FDefaultModuleImpl, Foliage)

UFoliageType::UFoliageType()
	: AlignToNormal(true)
	, RandomYaw(true)
{
}

void FFoliageInfo::RemoveInstances(TArrayView<const int32> InInstancesToRemove, bool RebuildFoliageTree)
{
	TArray<int32> Sorted(InInstancesToRemove.GetData(), InInstancesToRemove.Num());
	Sorted.Sort([](int32 A, int32 B) { return A > B; });
	int32 Previous = INDEX_NONE;
	for (int32 Index : Sorted)
	{
		if (Index != Previous && Instances.IsValidIndex(Index))
		{
			Instances.RemoveAtSwap(Index);
		}
		Previous = Index;
	}
}

AInstancedFoliageActor::AInstancedFoliageActor()
{
	SetRootComponent(CreateDefaultSubobject<USceneComponent>(TEXT("RootComponent")));
}

AInstancedFoliageActor* AInstancedFoliageActor::GetInstancedFoliageActorForCurrentLevel(UWorld* InWorld, bool bCreateIfNone)
{
	return InWorld ? GetInstancedFoliageActorForLevel(InWorld->GetCurrentLevel(), bCreateIfNone) : nullptr;
}

AInstancedFoliageActor* AInstancedFoliageActor::GetInstancedFoliageActorForLevel(ULevel* InLevel, bool bCreateIfNone)
{
	if (!InLevel)
	{
		return nullptr;
	}
	for (AActor* Actor : InLevel->Actors)
	{
		if (IsValid(Actor) && Actor->IsA(StaticClass()))
		{
			return static_cast<AInstancedFoliageActor*>(Actor);
		}
	}
	if (!bCreateIfNone || !InLevel->GetWorld())
	{
		return nullptr;
	}
	FActorSpawnParameters Params;
	Params.OverrideLevel = InLevel;
	return InLevel->GetWorld()->SpawnActor<AInstancedFoliageActor>(Params);
}

FFoliageInfo* AInstancedFoliageActor::FindOrAddMesh(UFoliageType* InType)
{
	if (!InType)
	{
		return nullptr;
	}
	return &FoliageInfos.FindOrAdd(InType);
}

FFoliageInfo* AInstancedFoliageActor::FindInfo(const UFoliageType* InType)
{
	return FoliageInfos.Find(const_cast<UFoliageType*>(InType));
}

void AInstancedFoliageActor::ForEachFoliageInfo(TFunctionRef<bool(UFoliageType* FoliageType, FFoliageInfo& FoliageInfo)> Operation)
{
	for (auto& Pair : FoliageInfos)
	{
		if (!Operation(Pair.Key, Pair.Value))
		{
			return;
		}
	}
}

void AInstancedFoliageActor::AddReferencedObjects(UObject* InThis, FReferenceCollector& Collector)
{
	AInstancedFoliageActor* This = static_cast<AInstancedFoliageActor*>(InThis);
	for (TPair<UFoliageType*, FFoliageInfo>& Pair : This->FoliageInfos)
	{
		for (FFoliageInstance& Instance : Pair.Value.Instances)
		{
			Collector.AddReferencedObject(Instance.BaseComponent, This);
		}
	}
	AActor::AddReferencedObjects(InThis, Collector);
}
