// ACineCameraActor: a camera actor placed in levels and bound by sequences.
#include "CineCameraActor.h"

#include "Components/SceneComponent.h"
#include "Modules/ModuleManager.h"
#include "StandIn/Reflection.h"

STANDIN_BEGIN_CLASS(ACineCameraActor, AActor, "/Script/CinematicCamera")
	STANDIN_PROPERTY(SceneComponent,
		CPF_Edit | CPF_EditConst | CPF_BlueprintVisible | CPF_BlueprintReadOnly | CPF_InstancedReference | CPF_ExportObject,
		"Category=CameraActor");
STANDIN_END_CLASS()

ACineCameraActor::ACineCameraActor()
{
	SceneComponent = CreateDefaultSubobject<USceneComponent>(TEXT("SceneComponent"));
	RootComponent = SceneComponent;
}

IMPLEMENT_MODULE(FDefaultModuleImpl, CinematicCamera)
