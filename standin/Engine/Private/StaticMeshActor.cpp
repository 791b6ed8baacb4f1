// AStaticMeshActor: an actor whose root is its static mesh component.
#include "Engine/StaticMeshActor.h"

#include "StandIn/Reflection.h"

STANDIN_BEGIN_CLASS(AStaticMeshActor, AActor, "/Script/Engine")
	STANDIN_PROPERTY(StaticMeshComponent,
		CPF_Edit | CPF_EditConst | CPF_BlueprintVisible | CPF_BlueprintReadOnly | CPF_InstancedReference | CPF_ExportObject,
		"Category=StaticMeshActor");
STANDIN_END_CLASS()

AStaticMeshActor::AStaticMeshActor()
{
	StaticMeshComponent = CreateDefaultSubobject<UStaticMeshComponent>(TEXT("StaticMeshComponent0"));
	RootComponent = StaticMeshComponent;
}
