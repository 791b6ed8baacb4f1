// Stand-in for the engine's LevelSequenceFactoryNew: makes new level sequence assets.
#pragma once

#include "CoreMinimal.h"
#include "Factories/Factory.h"

#ifndef LEVELSEQUENCEEDITOR_API
#define LEVELSEQUENCEEDITOR_API
#endif

UCLASS()
class LEVELSEQUENCEEDITOR_API ULevelSequenceFactoryNew : public UFactory
{
	GENERATED_BODY()

public:
	ULevelSequenceFactoryNew();

	// A sequence with its movie scene: tick resolution 24000/1, display rate 30/1, playback range empty at 0.
	UObject* FactoryCreateNew(UClass* InClass, UObject* InParent, FName InName, EObjectFlags Flags, UObject* Context, FFeedbackContext* Warn) override;
};
