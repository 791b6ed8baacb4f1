// Stand-in for the engine's UnrealEdGlobals.h: the global editor engine as the full editor class.
#pragma once

#include "CoreMinimal.h"

#ifndef UNREALED_API
#define UNREALED_API
#endif

class UUnrealEdEngine;

// The same object as GEditor while the stand-in's editor engine runs; null otherwise.
extern UNREALED_API UUnrealEdEngine* GUnrealEd;
