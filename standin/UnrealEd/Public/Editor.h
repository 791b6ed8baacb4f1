// Stand-in for the engine's Editor.h: the global editor engine.
#pragma once

#include "CoreMinimal.h"
#include "Editor/EditorEngine.h"

#ifndef UNREALED_API
#define UNREALED_API
#endif

// Null until the stand-in's editor engine is started (StandIn/EditorEngine.h), as in a program without an editor.
extern UNREALED_API UEditorEngine* GEditor;
