// The image generation demo content: /Game/Demo/NS_Sparks, a Niagara system with the emitter "Sparks" and one
// renderer, for generate_vfx_texture to assign its particle material to.
#pragma once

#include "CoreMinimal.h"

class UPackage;

namespace DemoImageContent
{
	// The packages to save.
	TArray<UPackage*> MakeAssets();
}
