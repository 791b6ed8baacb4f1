// Stand-in for the engine's Editor.h: the global editor engine.
#pragma once

#include "CoreMinimal.h"
#include "Editor/EditorEngine.h"

#ifndef UNREALED_API
#define UNREALED_API
#endif

// Null until the stand-in's editor engine is started (StandIn/EditorEngine.h), as in a program without an editor.
extern UNREALED_API UEditorEngine* GEditor;

// Editor-wide events.
struct UNREALED_API FEditorDelegates
{
	DECLARE_MULTICAST_DELEGATE_OneParam(FOnPIEEvent, const bool);

	// A play session is starting (before its world exists); the argument says whether it simulates.
	static FOnPIEEvent PreBeginPIE;
	static FOnPIEEvent BeginPIE;
	// The play world exists and GEditor->PlayWorld points at it.
	static FOnPIEEvent PostPIEStarted;
	static FOnPIEEvent PrePIEEnded;
	// The session is ending; the play world is still there.
	static FOnPIEEvent EndPIE;
};
