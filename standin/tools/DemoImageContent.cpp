#include "DemoImageContent.h"

#include "NiagaraSystem.h"
#include "UObject/Package.h"
#include "UObject/UObjectGlobals.h"

namespace DemoImageContent
{
	TArray<UPackage*> MakeAssets()
	{
		UNiagaraSystem* Sparks = NewObject<UNiagaraSystem>(CreatePackage(TEXT("/Game/Demo/NS_Sparks")), TEXT("NS_Sparks"), RF_Public | RF_Standalone);
		Sparks->AddStandInEmitter(TEXT("Sparks"), 1);
		return {Sparks->GetPackage()};
	}
}
