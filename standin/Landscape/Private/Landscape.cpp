// The landscape classes: a flat grid of vertices, its edit layers and its paint-layer weights.
#include "Landscape.h"
#include "LandscapeComponent.h"
#include "LandscapeEdit.h"
#include "LandscapeEditLayer.h"
#include "LandscapeInfo.h"
#include "LandscapeLayerInfoObject.h"
#include "LandscapeProxy.h"

#include "Modules/ModuleManager.h"
#include "StandIn/LineTrace.h"
#include "StandIn/Reflection.h"
#include "UObject/UObjectGlobals.h"

STANDIN_BEGIN_CLASS(ULandscapeLayerInfoObject, UObject, "/Script/Landscape")
	STANDIN_PROPERTY(LayerName, CPF_Edit | CPF_EditConst, "Category=LandscapeLayerInfoObject");
STANDIN_END_CLASS()

STANDIN_BEGIN_CLASS(ULandscapeEditLayerBase, UObject, "/Script/Landscape")
	STANDIN_PROPERTY(Guid, CPF_None);
	STANDIN_PROPERTY(LayerName, CPF_Edit, "Category=General");
STANDIN_END_CLASS()

STANDIN_BEGIN_STRUCT(FLandscapeLayer, "/Script/Landscape")
	STANDIN_PROPERTY(EditLayer, CPF_InstancedReference | CPF_ExportObject);
STANDIN_END_STRUCT()

STANDIN_BEGIN_STRUCT(FLandscapeEditorLayerSettings, "/Script/Landscape")
	STANDIN_PROPERTY(LayerInfoObj, CPF_None);
STANDIN_END_STRUCT()

STANDIN_BEGIN_STRUCT(FStandInLandscapeWeights, "/Script/Landscape")
	STANDIN_PROPERTY(EditLayerGuid, CPF_None);
	STANDIN_PROPERTY(LayerInfo, CPF_None);
	STANDIN_PROPERTY(Weights, CPF_None);
STANDIN_END_STRUCT()

STANDIN_BEGIN_CLASS(ULandscapeComponent, UPrimitiveComponent, "/Script/Landscape")
	static_cast<void>(sizeof(ThisType));
STANDIN_END_CLASS()

STANDIN_BEGIN_CLASS(ALandscapeProxy, AActor, "/Script/Landscape")
	STANDIN_CLASS_FLAGS(CLASS_Abstract);
	STANDIN_PROPERTY(EditorLayerSettings, CPF_None);
	STANDIN_PROPERTY(StandInVertsX, CPF_None);
	STANDIN_PROPERTY(StandInVertsY, CPF_None);
	STANDIN_PROPERTY(StandInWeights, CPF_None);
	STANDIN_PROPERTY(LandscapeComponent, CPF_InstancedReference | CPF_ExportObject);
STANDIN_END_CLASS()

STANDIN_BEGIN_CLASS(ALandscape, ALandscapeProxy, "/Script/Landscape")
	STANDIN_PROPERTY(LandscapeEditLayers, CPF_None);
STANDIN_END_CLASS()

STANDIN_BEGIN_CLASS(ULandscapeInfo, UObject, "/Script/Landscape")
	STANDIN_CLASS_FLAGS(CLASS_Transient);
STANDIN_END_CLASS()

IMPLEMENT_MODULE(FDefaultModuleImpl, Landscape)

ALandscapeProxy::ALandscapeProxy()
{
	LandscapeComponent = CreateDefaultSubobject<ULandscapeComponent>(TEXT("LandscapeComponent0"));
	SetRootComponent(LandscapeComponent);
}

ULandscapeInfo* ALandscapeProxy::GetLandscapeInfo() const
{
	if (!Info)
	{
		Info = NewObject<ULandscapeInfo>(GetTransientPackage(), NAME_None, RF_Transient);
		Info->Proxy = const_cast<ALandscapeProxy*>(this);
	}
	Info->Layers.Reset();
	for (const FLandscapeEditorLayerSettings& Settings : EditorLayerSettings)
	{
		FLandscapeInfoLayerSettings& Layer = Info->Layers.AddDefaulted_GetRef();
		Layer.LayerInfoObj = Settings.LayerInfoObj;
		Layer.LayerName = Settings.LayerInfoObj ? Settings.LayerInfoObj->LayerName : NAME_None;
	}
	return Info;
}

void ALandscapeProxy::SetStandInSize(int32 VertsX, int32 VertsY)
{
	StandInVertsX = FMath::Max(VertsX, 0);
	StandInVertsY = FMath::Max(VertsY, 0);
	for (FStandInLandscapeWeights& Layer : StandInWeights)
	{
		Layer.Weights.SetNumZeroed(StandInVertsX * StandInVertsY);
	}
}

FStandInLandscapeWeights* ALandscapeProxy::FindOrAddStandInWeights(const FGuid& EditLayerGuid, ULandscapeLayerInfoObject* LayerInfo)
{
	if (!LayerInfo)
	{
		return nullptr;
	}
	for (FStandInLandscapeWeights& Layer : StandInWeights)
	{
		if (Layer.EditLayerGuid == EditLayerGuid && Layer.LayerInfo == LayerInfo)
		{
			return &Layer;
		}
	}
	FStandInLandscapeWeights& Made = StandInWeights.AddDefaulted_GetRef();
	Made.EditLayerGuid = EditLayerGuid;
	Made.LayerInfo = LayerInfo;
	Made.Weights.SetNumZeroed(StandInVertsX * StandInVertsY);
	return &Made;
}

ULandscapeEditLayerBase* ALandscape::AddStandInEditLayer(FName Name)
{
	ULandscapeEditLayerBase* Layer = NewObject<ULandscapeEditLayerBase>(this, NAME_None, RF_Transactional);
	Layer->Guid = FGuid::NewGuid();
	Layer->LayerName = Name;
	LandscapeEditLayers.Add(FLandscapeLayer{Layer});
	return Layer;
}

bool ULandscapeComponent::LineTraceComponent(FHitResult& OutHit, const FVector Start, const FVector End, const FCollisionQueryParams& Params)
{
	const ALandscapeProxy* Landscape = Cast<ALandscapeProxy>(GetOwner());
	if (!Landscape || Landscape->StandInVertsX < 2 || Landscape->StandInVertsY < 2)
	{
		return false;
	}
	const FBox Surface(FVector(0.0, 0.0, 0.0), FVector(Landscape->StandInVertsX - 1, Landscape->StandInVertsY - 1, 0.0));
	return StandIn::LineTraceBox(GetComponentTransform(), Surface, Start, End, this, OutHit);
}

FName FLandscapeInfoLayerSettings::GetLayerName() const
{
	return LayerInfoObj ? LayerInfoObj->LayerName : LayerName;
}

bool ULandscapeInfo::GetLandscapeExtent(int32& MinX, int32& MinY, int32& MaxX, int32& MaxY) const
{
	if (!Proxy || Proxy->StandInVertsX < 2 || Proxy->StandInVertsY < 2)
	{
		return false;
	}
	MinX = 0;
	MinY = 0;
	MaxX = Proxy->StandInVertsX - 1;
	MaxY = Proxy->StandInVertsY - 1;
	return true;
}

FLandscapeEditDataInterface::FLandscapeEditDataInterface(ULandscapeInfo* InLandscapeInfo, bool bInUploadTextureChangesToGPU)
	: LandscapeInfo(InLandscapeInfo)
{
}

void FLandscapeEditDataInterface::GetWeightDataFast(ULandscapeLayerInfoObject* LayerInfo, const int32 X1, const int32 Y1, const int32 X2,
	const int32 Y2, TMap<FIntPoint, uint8>& SparseData)
{
	const ALandscapeProxy* Proxy = LandscapeInfo ? LandscapeInfo->GetLandscapeProxy() : nullptr;
	if (!Proxy || !LayerInfo)
	{
		return;
	}
	// One edit layer, or all of them added together (clamped), as the final weight map shows them.
	TArray<const FStandInLandscapeWeights*> Sources;
	for (const FStandInLandscapeWeights& Layer : Proxy->StandInWeights)
	{
		if (Layer.LayerInfo == LayerInfo && (!EditLayerGuid.IsValid() || Layer.EditLayerGuid == EditLayerGuid))
		{
			Sources.Add(&Layer);
		}
	}
	if (Sources.Num() == 0)
	{
		return;
	}
	const int32 VertsX = Proxy->StandInVertsX;
	for (int32 Y = FMath::Max(Y1, 0); Y <= FMath::Min(Y2, Proxy->StandInVertsY - 1); ++Y)
	{
		for (int32 X = FMath::Max(X1, 0); X <= FMath::Min(X2, VertsX - 1); ++X)
		{
			int32 Sum = 0;
			for (const FStandInLandscapeWeights* Source : Sources)
			{
				const int32 Index = Y * VertsX + X;
				Sum += Source->Weights.IsValidIndex(Index) ? Source->Weights[Index] : 0;
			}
			SparseData.Add(FIntPoint(X, Y), static_cast<uint8>(FMath::Min(Sum, 255)));
		}
	}
}

void ULandscapeInfo::AddReferencedObjects(UObject* InThis, FReferenceCollector& Collector)
{
	ULandscapeInfo* This = static_cast<ULandscapeInfo*>(InThis);
	Collector.AddReferencedObject(This->Proxy, This);
	UObject::AddReferencedObjects(InThis, Collector);
}

void ALandscapeProxy::AddReferencedObjects(UObject* InThis, FReferenceCollector& Collector)
{
	ALandscapeProxy* This = static_cast<ALandscapeProxy*>(InThis);
	Collector.AddReferencedObject(This->Info, This);
	AActor::AddReferencedObjects(InThis, Collector);
}
